#include "app/ui/print/print_sheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

#include "app/kit/convert.hpp"
#include "app/print/print_settings.hpp"
#include "app/ui/print/page_preview.hpp"

namespace quelvas::ui {

using namespace print;

namespace {

constexpr PrintSheet::Kind kKinds[] = {PrintSheet::Kind::roundSheet, PrintSheet::Kind::groups,
                                       PrintSheet::Kind::bracket};

}  // namespace

QString PrintSheet::rawValue(Kind k) {
  switch (k) {
    case Kind::roundSheet: return QStringLiteral("round-sheet");
    case Kind::groups: return QStringLiteral("groups");
    case Kind::bracket: return QStringLiteral("bracket");
  }
  return {};
}

QString PrintSheet::label(Kind k) {
  switch (k) {
    case Kind::roundSheet: return QStringLiteral("Planilla de ronda");
    case Kind::groups: return QStringLiteral("Grupos");
    case Kind::bracket: return QStringLiteral("Llave");
  }
  return {};
}

std::optional<PrintSheet::Kind> PrintSheet::kindFrom(const QString& raw) {
  for (Kind k : kKinds) {
    if (rawValue(k) == raw) return k;
  }
  return std::nullopt;
}

PrintSheet::PrintSheet(QString tournamentName, const std::vector<wire::Category>& categories, kit::AppModel& model,
                       QWidget* parent)
    : Sheet(parent), model_(model), tournamentName_(std::move(tournamentName)) {
  setWindowTitle(QStringLiteral("Imprimir"));
  setFixedSize(900, 720);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);

  // Header: title, category, kind and round.
  auto* header = new QHBoxLayout();
  header->setSpacing(16);
  auto* title = new QLabel(QStringLiteral("Imprimir"), this);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  header->addWidget(title, 0, Qt::AlignVCenter);
  header->addStretch();

  auto* categoryRow = new QHBoxLayout();
  categoryRow->setSpacing(6);
  auto* categoryLabel = new QLabel(QStringLiteral("Categoría"), this);
  categoryPicker_ = new ChoiceBox(this);
  categoryPicker_->setAccessibleName(categoryLabel->text());
  categoryPicker_->setMaximumWidth(240);
  categoryPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  categoryLabel->setBuddy(categoryPicker_);
  for (const auto& c : categories) categoryPicker_->addItem(kit::qs(c.name), kit::qs(c.id));
  categoryRow->addWidget(categoryLabel);
  categoryRow->addWidget(categoryPicker_);
  header->addLayout(categoryRow);

  // A segmented control: three joined toggles, one of them on.
  kinds_ = new Segmented(this);
  kinds_->setMaximumWidth(320);
  for (Kind k : kKinds) kinds_->addSegment(label(k), int(k));
  kinds_->setValue(int(kind_));
  header->addWidget(kinds_, 0, Qt::AlignVCenter);

  roundStepper_ = new QSpinBox(this);
  roundStepper_->setRange(1, 20);
  roundStepper_->setSingleStep(1);
  roundStepper_->setValue(1);
  roundStepper_->setPrefix(QStringLiteral("Ronda "));
  roundStepper_->setAccessibleName(QStringLiteral("Ronda"));
  roundStepper_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  header->addWidget(roundStepper_, 0, Qt::AlignVCenter);
  col->addLayout(header);

  // The preview, with the spinner over it while a page is awaited.
  auto* stage = new QGridLayout();
  stage->setContentsMargins(0, 0, 0, 0);
  preview_ = new PagePreview(this);
  spinner_ = new QProgressBar(this);
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedWidth(120);
  spinner_->setAccessibleName(QStringLiteral("Cargando"));
  stage->addWidget(preview_, 0, 0);
  stage->addWidget(spinner_, 0, 0, Qt::AlignCenter);
  spinner_->raise();
  col->addLayout(stage, 1);

  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);

  saved_ = new QLabel(this);
  // It names printers and quotes the print server: its words are text.
  saved_->setTextFormat(Qt::PlainText);
  setTextStyle(saved_, TextStyle::caption);
  saved_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  saved_->setWordWrap(true);
  saved_->hide();
  col->addWidget(saved_);

  auto* note = new QLabel(QStringLiteral("Desde el diálogo de impresión también se puede guardar como PDF."), this);
  setTextStyle(note, TextStyle::caption);
  setTextTone(note, Tone::inkMuted);
  close_ = new QPushButton(QStringLiteral("Cerrar"), this);
  print_ = new PrimaryButton(QStringLiteral("Imprimir…"), this);
  col->addLayout(footer({note}, {close_, print_}));

  // Escape closes (the dialog's own cancel key); Ctrl+P prints.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(print_, &QPushButton::clicked, this, &PrintSheet::openPrintDialog);
  bindShortcut(print_, QKeySequence::Print);

  connect(categoryPicker_, &QComboBox::currentIndexChanged, this, &PrintSheet::choose);
  connect(kinds_, &Segmented::chosen, this, [this](int id) {
    if (Kind(id) == kind_) return;
    kind_ = Kind(id);
    choose();
  });
  connect(roundStepper_, &QSpinBox::valueChanged, this, &PrintSheet::choose);
  connect(preview_, &PagePreview::printFinished, this, [this](bool ok, const QString& failure) {
    printFailure_ = failure;
    const Delivery& done = preview_->lastPrint();
    if (ok && sending_) {
      // Only where a print got to is proposed again.
      PrintSettings::shared().keep(*sending_);
      // Where it went is said: the printer and the copies, or the PDF file
      // (with no printer at all, the dialog's only choice is a file the
      // organiser may not have looked at); and what else there is to say
      // (the pages that went of a range past the end, a stopped printer).
      const QString sent = sentText(*sending_);
      saved_->setText(done.note.isEmpty() ? sent : sent + QStringLiteral(". ") + done.note);
      saved_->show();
    } else {
      saved_->hide();  // it said that it was sending
    }
    // Closed meanwhile, a failed print is said by the window, and so is one
    // that waits in a stopped printer's queue.
    if (sending_ && (!ok || done.waits)) {
      failedTitle_ = sending_->title;
      if (printing_) printing_->fail(ok ? done.note : failure);
    }
    sending_.reset();
    showState();
    printing_.reset();
  });
  // A page the view cannot show (its page process could not start, or
  // ended) is said, and cannot be printed; the next choice tries again.
  connect(preview_, &PagePreview::loadFinished, this, [this](bool ok) {
    pageFailed_ = html_.has_value() && !ok;
    showState();
  });

  // Closed while its print dialog checks: the dialog goes from the screen
  // with it, and its check goes on.
  connect(this, &QDialog::finished, this, [this] {
    if (dialog_ && dialog_->checking()) dialog_->hide();
  });

  // The first category is chosen at once, and its round sheet loaded.
  choose();
}

PrintSheet::~PrintSheet() {
  // The print dialog goes first (what it waits for no longer reaches it),
  // then the web view: a print under way ends with it.
  if (dialog_) dialog_->disconnect(this);
  delete dialog_;
  delete preview_;
}

QAbstractButton* PrintSheet::kindButton(Kind k) const { return kinds_->segments().value(int(k)); }

void PrintSheet::choose() {
  int at = categoryPicker_->currentIndex();
  categoryID_ = at >= 0 ? std::optional(categoryPicker_->itemData(at).toString()) : std::nullopt;
  roundStepper_->setVisible(kind_ == Kind::roundSheet);
  load();
}

QCoro::Task<> PrintSheet::load() {
  if (!categoryID_) {
    showState();
    co_return;
  }
  auto ticket = loads_.start(this);
  // The page shown stays, under the spinner, until the next one comes: a
  // switch is one navigation of the view.
  html_.reset();
  showState();

  std::optional<int64_t> round;
  if (kind_ == Kind::roundSheet) round = roundStepper_->value();
  auto r = co_await model_.api().printable(rawValue(kind_), *categoryID_, round);
  if (!ticket.newest()) co_return;
  if (!r) {
    if (r.error().isCancelled()) co_return;
    error_ = kit::failureText(r.error());
    preview_->clear();
  } else {
    html_ = QString::fromUtf8(*r);
    error_.reset();
    preview_->setHtml(*html_);
  }
  pageFailed_ = false;
  printFailure_.clear();
  showState();
  emit loadEnded();
}

void PrintSheet::showState() {
  if (error_) {
    banner_->setMessage(*error_, [this] { load(); });  // a failed load is tried again
  } else if (pageFailed_) {
    banner_->setMessage(QStringLiteral("No se puede mostrar la página."));
  } else {
    banner_->setMessage(printFailure_);
  }
  spinner_->setVisible(!html_ && !error_);
  // While a print goes (the note says so) there is no second one.
  print_->setEnabled(html_.has_value() && !pageFailed_ && !preview_->printing());
}

Sheet::ChangeWords PrintSheet::changeWords() const {
  return {QStringLiteral("imprimió"), QStringLiteral("«%1»").arg(failedTitle_)};
}

QString PrintSheet::title() const {
  QString sheet = label(kind_);
  if (kind_ == Kind::roundSheet) sheet += QStringLiteral(" %1").arg(roundStepper_->value());
  QStringList parts;
  for (const QString& part : {tournamentName_, categoryPicker_->currentText(), sheet}) {
    if (!part.trimmed().isEmpty()) parts << part.trimmed();
  }
  return parts.join(QStringLiteral(" - "));
}

void PrintSheet::openPrintDialog() {
  // One dialog at a time: while one is open the button, its shortcut and
  // its accessible action do nothing.
  if (!html_ || pageFailed_ || preview_->printing() || dialogOpen()) return;
  saved_->hide();
  printFailure_.clear();
  showState();
  // It opens at once: it asks the print server for its printers and their
  // options itself, from processes of their own.
  auto* dialog = new PrintDialog(title(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The pages it counts are this page's, laid out as it will be printed.
  dialog->setPageCounter([preview = preview_](QPageLayout layout) { return preview->pageCount(layout); });
  connect(dialog, &PrintDialog::chosen, this, [this](const PrintJob& job) { print(job); });
  // While it checks, the print is under way: the sheet closed meanwhile
  // stays until the check ends, and the print goes on (or what stopped it
  // is said by the window).
  connect(dialog, &PrintDialog::checkingChanged, this, [this](bool on) {
    if (on == checking_.has_value()) return;
    if (on) {
      checking_.emplace(this, Action::Kind::request);
    } else {
      checking_.reset();
    }
  });
  connect(dialog, &QObject::destroyed, this, [this] { checking_.reset(); });
  connect(dialog, &PrintDialog::stopped, this, [this](const QString& reason) {
    if (!closed()) return;  // the dialog says it
    printFailure_ = reason;
    failedTitle_ = title();
    showState();
    if (checking_) checking_->fail(reason);
    if (dialog_) dialog_->reject();
  });
  dialog_ = dialog;
  dialog->open();
  emit printDialogOpened();
}

bool PrintSheet::print(const PrintJob& job) {
  if (!html_ || pageFailed_ || preview_->printing()) return false;
  printFailure_.clear();
  saved_->hide();
  showState();
  // Closing the sheet while it prints only hides it until the print ends.
  printing_.emplace(this, Action::Kind::request);
  sending_ = job;
  if (!preview_->print(job)) {
    sending_.reset();
    printing_.reset();
    return false;
  }
  // Until the print server has it (lp may wait on it for long), it says so.
  saved_->setText(sendingText(job));
  saved_->show();
  showState();
  return true;
}

}  // namespace quelvas::ui
