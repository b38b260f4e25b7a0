#include "app/ui/desk/print_sheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/desk/page_preview.hpp"
#include "app/ui/desk/print_settings.hpp"

namespace quelvas::ui {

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
  categoryPicker_ = new QComboBox(this);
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
  connect(preview_, &PagePreview::printFinished, this, [this](bool, const QString& failure) {
    printFailure_ = failure;
    showState();
    release();
  });
  // A page the view cannot show (its page process could not start, or
  // ended) is said, and cannot be printed; the next choice tries again.
  connect(preview_, &PagePreview::loadFinished, this, [this](bool ok) {
    pageFailed_ = html_.has_value() && !ok;
    showState();
  });

  // The first category is chosen at once, and its round sheet loaded.
  choose();
}

PrintSheet::~PrintSheet() {
  // The web view goes before the printer it may still hold.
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
  print_->setEnabled(html_.has_value() && !pageFailed_);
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
  if (!html_ || preview_->printing()) return;
  // A copy of the shared settings, for this sheet.
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  const PrintSettings& settings = PrintSettings::shared();
  settings.apply(*printer, title());
  // Margins of 28 pt to begin with; the dialog's page settings may change them.
  printer->setPageMargins(QMarginsF(28, 28, 28, 28), QPageLayout::Point);
  auto* dialog = new QPrintDialog(printer.get(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // The dialog's own proposal for a PDF file is "print.pdf" (or nothing,
  // outside X11): its file field gets this sheet's name instead.
  if (printer->outputFileName().isEmpty()) {
    if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
      file->setText(settings.proposedFile(title()));
    }
  }
  printer_ = std::move(printer);
  connect(dialog, &QDialog::accepted, this, [this] {
    PrintSettings::shared().keep(*printer_);
    printTo(printer_.get());
  });
  dialog->open();
}

bool PrintSheet::printTo(const QPrinter* printer) { return print(PrintJob::of(*printer)); }

bool PrintSheet::print(const PrintJob& job) {
  if (!html_ || pageFailed_) return false;
  printFailure_.clear();
  showState();
  // Closing the sheet while it prints only hides it until the print ends.
  hold();
  if (!preview_->print(job)) {
    release();
    return false;
  }
  return true;
}

}  // namespace quelvas::ui
