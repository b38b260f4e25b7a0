#include "app/ui/desk/print_sheet.hpp"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/desk/page_preview.hpp"
#include "app/ui/desk/print_service.hpp"
#include "app/ui/desk/print_settings.hpp"

namespace quelvas::ui {

namespace {

// "El servicio de impresión no responde: …" over `parent`, with the way to a
// PDF (`toPdf`, given back in `pdfButton`) and `stay`, the default and the
// Escape button.
QMessageBox* silentServiceBox(QWidget* parent, const QString& toPdf, const QString& stay, QPushButton** pdfButton) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Imprimir"), printServiceSilent(),
                              QMessageBox::NoButton, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  *pdfButton = box->addButton(toPdf, QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(stay, QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  return box;
}

constexpr PrintSheet::Kind kKinds[] = {PrintSheet::Kind::roundSheet, PrintSheet::Kind::groups,
                                       PrintSheet::Kind::bracket};

// The dialog's list of destinations: its printers, then its PDF file.
QComboBox* destinations(const QPrintDialog* dialog) {
  return dialog->findChild<QComboBox*>(QStringLiteral("printers"));
}

}  // namespace

PrintDialog::PrintDialog(std::unique_ptr<QPrinter> printer, QWidget* parent) : QPrintDialog(printer.get(), parent) {
  // The printer goes once the dialog and everything in it have gone.
  connect(this, &QObject::destroyed, [keep = std::shared_ptr<QPrinter>(std::move(printer))] {});
  // Its "Propiedades" (a dialog of their own, made when first opened or
  // when the dialog prints) lay the page out again from the printer's
  // device, margins and all (a printer that prints to the edge: none):
  // opened, they show 28 pt to begin with. (The printer itself is not
  // touched while the dialog is open: its print device is the dialog's.)
  if (auto* properties = findChild<QPushButton*>(QStringLiteral("properties"))) {
    connect(properties, &QPushButton::pressed, this, [this] {
      QTimer::singleShot(0, this, &PrintDialog::startPropertiesAt28);
    });
  }
}

QDialog* PrintDialog::properties() const {
  for (auto* d : findChildren<QDialog*>()) {
    if (d->findChild<QComboBox*>(QStringLiteral("pagesPerSheetCombo"))) return d;
  }
  return nullptr;
}

void PrintDialog::startPropertiesAt28() {
  QDialog* dialog = properties();
  if (!dialog || dialog == shownProperties_) return;  // as the organiser left them
  shownProperties_ = dialog;
  auto* unit = dialog->findChild<QComboBox*>(QStringLiteral("unitCombo"));
  const auto in = unit ? unit->currentData().value<QPageLayout::Unit>() : QPageLayout::Millimeter;
  const QMarginsF m = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(28, 28, 28, 28),
                                  QPageLayout::Point)
                          .margins(in);
  const std::pair<const char*, qreal> sides[] = {
      {"topMargin", m.top()}, {"bottomMargin", m.bottom()}, {"leftMargin", m.left()}, {"rightMargin", m.right()}};
  for (const auto& [name, value] : sides) {
    if (auto* box = dialog->findChild<QDoubleSpinBox*>(QString::fromLatin1(name))) box->setValue(value);
  }
}

void PrintDialog::keepMargins() {
  // Properties the organiser never saw (made as the dialog printed, or
  // before another printer was chosen) do not decide the margins.
  if (!shownProperties_ || shownProperties_ != properties()) {
    printer()->setPageMargins(QMarginsF(28, 28, 28, 28), QPageLayout::Point);
  }
}

bool PrintDialog::toFile() const {
  const QComboBox* list = destinations(this);
  return !list || list->currentIndex() == list->count() - 1;
}

void PrintDialog::chooseFile() {
  if (QComboBox* list = destinations(this)) list->setCurrentIndex(list->count() - 1);
}

void PrintDialog::accept() {
  // A PDF file needs no print server.
  if (toFile()) {
    QPrintDialog::accept();
    return;
  }
  askThenAccept();
}

QCoro::Task<> PrintDialog::askThenAccept() {
  if (asking_) co_return;
  asking_ = true;
  QPointer<PrintDialog> self(this);
  // Its own buttons (not those of its printer properties).
  auto* buttons = findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
  if (buttons) buttons->setEnabled(false);
  const PrintService service = co_await askPrintService();
  if (!self) co_return;
  asking_ = false;
  if (buttons) buttons->setEnabled(true);
  if (service.state == PrintService::State::silent) {
    emit serviceSilent();
    co_return;
  }
  QPrintDialog::accept();
}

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

  saved_ = new QLabel(this);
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
    // Where a PDF went is said (with no printer at all, the dialog's only
    // choice is a file the organiser may not have looked at).
    if (ok && !printFile_.isEmpty()) {
      saved_->setText(QStringLiteral("PDF guardado en %1").arg(QDir::toNativeSeparators(printFile_)));
      saved_->show();
    }
    printFile_.clear();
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
  print_->setEnabled(html_.has_value() && !pageFailed_ && !asking_);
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

QCoro::Task<> PrintSheet::openPrintDialog() {
  // One dialog at a time: while one is open (or on its way) the button, its
  // shortcut and its accessible action do nothing.
  if (!html_ || pageFailed_ || preview_->printing() || dialogOpen() || asking_) co_return;
  QPointer<PrintSheet> self(this);
  asking_ = true;
  saved_->hide();
  printFailure_.clear();
  showState();
  // Making a printer or the dialog asks the print server from this thread,
  // and waits on it: it is asked first, from another process.
  const PrintService service = co_await askPrintService();
  if (!self) co_return;
  asking_ = false;
  showState();
  emit printServiceAsked();
  if (!html_ || pageFailed_ || closed() || dialogOpen()) co_return;
  if (service.state == PrintService::State::silent) {
    offerPdf();
    co_return;
  }
  if (service.state == PrintService::State::stopped) {
    printFailure_ = QStringLiteral(
        "El servicio de impresión (CUPS) no está en marcha: por ahora solo se puede guardar la hoja como PDF. "
        "Para imprimir en papel, ponlo en marcha y vuelve a intentarlo.");
    showState();
  }

  // A fresh copy of the shared settings, for this sheet.
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  const PrintSettings& settings = PrintSettings::shared();
  settings.apply(*printer, title());
  // The printer the dialog will show first (the one kept, else the
  // system's default, else the first): choosing it as it opens would lay
  // the page out again.
  if (printer->outputFormat() == QPrinter::NativeFormat) {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    QString name = printer->printerName();
    if (!names.contains(name)) name = QPrinterInfo::defaultPrinterName();
    if (!names.contains(name)) name = names.value(0);
    if (!name.isEmpty()) printer->setPrinterName(name);
  }
  // Margins of 28 pt to begin with; the dialog's page settings may change them.
  printer->setPageMargins(QMarginsF(28, 28, 28, 28), QPageLayout::Point);
  const bool named = !printer->outputFileName().isEmpty();
  auto* dialog = new PrintDialog(std::move(printer), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // The dialog's own proposal for a PDF file is "print.pdf" (or nothing,
  // outside X11): its file field gets this sheet's name instead.
  if (!named) {
    if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
      file->setText(settings.proposedFile(title()));
    }
  }
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    dialog->keepMargins();
    PrintSettings::shared().keep(*dialog->printer());
    printTo(dialog->printer());
  });
  connect(dialog, &PrintDialog::serviceSilent, this, [dialog] {
    QPushButton* toFile = nullptr;
    QMessageBox* box = silentServiceBox(dialog, QStringLiteral("Guardar como PDF"), QStringLiteral("Cerrar"), &toFile);
    // The dialog's own PDF file: it needs no print server.
    connect(toFile, &QPushButton::clicked, dialog, &PrintDialog::chooseFile);
    box->open();
  });
  dialog_ = dialog;
  dialog->open();
}

void PrintSheet::offerPdf() {
  QPushButton* save = nullptr;
  QMessageBox* box = silentServiceBox(this, QStringLiteral("Guardar PDF…"), QStringLiteral("Cancelar"), &save);
  connect(box, &QDialog::finished, this, [this, box, save] {
    if (box->clickedButton() == save) savePdfAs();
  });
  dialog_ = box;
  box->open();
}

void PrintSheet::savePdfAs() {
  if (dialogOpen() || !html_ || pageFailed_ || preview_->printing()) return;
  // As the export asks: a save dialog on the sheet, proposing the sheet's
  // name in the folder of the last PDF.
  const QString proposed = PrintSettings::shared().proposedFile(title());
  auto* dialog = new QFileDialog(this, QStringLiteral("Guardar PDF"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
  dialog->setDefaultSuffix(QStringLiteral("pdf"));
  dialog->setDirectory(QFileInfo(proposed).absolutePath());
  dialog->selectFile(proposed);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
    if (file.isEmpty()) return;
    // No printer is made (that would ask the print server): the paper is
    // the one a PDF printer proposes here, upright, with margins of 28 pt.
    PrintJob job;
    job.title = title();
    job.file = file;
    const QPageSize paper(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                     : QPageSize::A4);
    job.layout = QPageLayout(paper, QPageLayout::Portrait, QMarginsF(28, 28, 28, 28), QPageLayout::Point);
    print(job);
  });
  dialog_ = dialog;
  dialog->open();
}

bool PrintSheet::printTo(const QPrinter* printer) { return print(PrintJob::of(*printer)); }

bool PrintSheet::print(const PrintJob& job) {
  if (!html_ || pageFailed_ || preview_->printing()) return false;
  printFailure_.clear();
  saved_->hide();
  showState();
  // Closing the sheet while it prints only hides it until the print ends.
  hold();
  printFile_ = job.file;
  if (!preview_->print(job)) {
    printFile_.clear();
    release();
    return false;
  }
  return true;
}

}  // namespace quelvas::ui
