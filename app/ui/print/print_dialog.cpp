#include "app/ui/print/print_dialog.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/print/print_settings.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

using namespace print;

namespace {

// The sheet's margins on every paper.
constexpr qreal kMargin = 28;

// The papers a PDF file is offered on.
const QPageSize::PageSizeId kFilePapers[] = {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3,
                                             QPageSize::A5};

// The paper of the print system's name `key` ("A4", "Letter"...); none when
// it names none this application knows.
std::optional<QPageSize> paperOf(const QString& key) {
  for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
    if (QPageSize::key(QPageSize::PageSizeId(id)) == key) return QPageSize(QPageSize::PageSizeId(id));
  }
  return std::nullopt;
}

QString paperName(const QPageSize& paper) {
  switch (paper.id()) {
    case QPageSize::Letter: return QStringLiteral("Carta");
    case QPageSize::Legal: return QStringLiteral("Legal");
    default: return paper.name();
  }
}

// The paper a PDF file starts on: the local one.
QPageSize localPaper() {
  return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4);
}

// The printer's options the dialog's own fields stand for.
bool ownField(const QString& option) {
  return option == QLatin1String("PageSize") || option == QLatin1String("PageRegion") ||
         option == QLatin1String("Duplex");
}

QString stoppedText() {
  return QStringLiteral(
      "El servicio de impresión (CUPS) no está en marcha: por ahora solo se puede guardar la hoja como PDF. "
      "Para imprimir en papel, ponlo en marcha y vuelve a intentarlo.");
}

QString missingText() {
  return QStringLiteral("Falta el sistema de impresión (CUPS): solo se puede guardar la hoja como PDF.");
}

// A form of the dialog: its labels on the right, its fields as wide as it.
QFormLayout* formOf(QWidget* parent) {
  auto* form = new QFormLayout(parent);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(8);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  return form;
}

ChoiceBox* comboOf(QWidget* parent, std::initializer_list<std::pair<QString, QVariant>> items) {
  auto* box = new ChoiceBox(parent);
  for (const auto& [text, value] : items) box->addItem(text, value);
  return box;
}

// A ChoiceBox as assistive technology reaches it: named by its label, its
// value the choice shown; it opens its list (its one child) on "ShowMenu"
// and "Press".
class AccessibleChoice : public QAccessibleWidget {
 public:
  explicit AccessibleChoice(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return box()->currentText();
    return QAccessibleWidget::text(t);  // the name: the accessible name, else the buddy label's text
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = box()->view()->isVisible();
    return s;
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == box()->view() ? 0 : -1;
  }
  QStringList actionNames() const override { return {showMenuAction(), pressAction(), setFocusAction()}; }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      if (box()->view()->isVisible()) {
        box()->hidePopup();
      } else {
        box()->showPopup();
      }
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// A text of several lines whose height follows its width: the dialog, of a
// fixed size, takes its height from its rows' hints (a plain label's, in a
// form, comes out empty), so the hint is the height at the width it has.
class WrappingLabel : public QLabel {
 public:
  // Its words (a printer's name, the print server's reason) are text.
  explicit WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
  }
  bool hasHeightForWidth() const override { return false; }
  QSize sizeHint() const override { return {QLabel::sizeHint().width(), heightForWidth(shownWidth())}; }
  QSize minimumSizeHint() const override { return {QLabel::minimumSizeHint().width(), heightForWidth(shownWidth())}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    if (e->oldSize().width() != e->size().width()) updateGeometry();
  }

 private:
  int shownWidth() const { return width() > 0 ? width() : QLabel::sizeHint().width(); }
};

QAccessibleInterface* choiceFactory(const QString& key, QObject* object) {
  if (key == QLatin1String(ChoiceBox::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new AccessibleChoice(static_cast<QComboBox*>(object));
  }
  return nullptr;
}

}  // namespace

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(choiceFactory);
    return true;
  }();
  (void)installed;
}

PrintDialog::PrintDialog(QString title, QWidget* parent) : Sheet(parent), title_(std::move(title)) {
  setWindowTitle(QStringLiteral("Imprimir"));
  setBackgroundTone(this, Tone::surface1);
  QVBoxLayout* col = sheetColumn(this, 520, 24, 14);

  auto* heading = new QLabel(QStringLiteral("Imprimir"), this);
  setTextStyle(heading, TextStyle::title2, QFont::Bold);
  col->addWidget(heading);

  // The sections top to bottom, in the keyboard's order: the fields, in an
  // area that scrolls where the whole would not fit the screen, then what is
  // said and the buttons, always in sight.
  fieldsArea_ = new QScrollArea(this);
  fieldsArea_->setFrameShape(QFrame::NoFrame);
  fieldsArea_->setWidgetResizable(true);
  fieldsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The keyboard goes to its fields (the area scrolls to the one reached),
  // not to the area itself.
  fieldsArea_->setFocusPolicy(Qt::NoFocus);
  auto* fields = new QWidget(fieldsArea_);
  setBackgroundTone(fields, Tone::surface1);
  form_ = formOf(fields);
  form_->setContentsMargins(0, 0, 0, 0);
  addDestination();
  addCopies();
  addPages();
  addPageLayout();
  addPrinterOptions();
  fieldsArea_->setWidget(fields);
  col->addWidget(fieldsArea_);
  addMessages(col);
  addButtons(col);

  // Whatever changes the fields' height (a printer's state, its options, a
  // row shown) fits the dialog to the screen again, once laid out.
  fit_.setSingleShot(true);
  fit_.setInterval(0);
  connect(&fit_, &QTimer::timeout, this, &PrintDialog::fitToScreen);
  fields->installEventFilter(this);

  // What the server did not answer, or a server that is not running, is
  // asked again a moment later.
  again_.setSingleShot(true);
  again_.setInterval(polling().askAgain);
  connect(&again_, &QTimer::timeout, this, [this] { askAgain(); });

  destinationChanged();
  readPrinters();
}

void PrintDialog::addRow(const QString& label, QWidget* field, QWidget* named) {
  auto* text = new QLabel(label, this);
  QWidget* target = named ? named : field;
  text->setBuddy(target);
  // A check box keeps its own text as its name.
  if (!qobject_cast<QAbstractButton*>(target)) target->setAccessibleName(label);
  form_->addRow(text, field);
}

void PrintDialog::addDestination() {
  const PrintSettings& settings = PrintSettings::shared();
  printerWanted_ = settings.printerName();
  destination_ = new ChoiceBox(this);
  if (!settings.printerName().isEmpty()) destination_->addItem(settings.printerName(), settings.printerName());
  destination_->addItem(fileEntry());
  destination_->setCurrentIndex(settings.toFile() || settings.printerName().isEmpty() ? destination_->count() - 1 : 0);
  fileChosen_ = settings.toFile();
  addRow(QStringLiteral("Impresora"), destination_);

  state_ = new WrappingLabel(this);
  state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextStyle(state_, TextStyle::callout);
  form_->addRow(QString(), state_);
  form_->setRowVisible(state_, false);

  fileRow_ = new QWidget(this);
  auto* fileLine = new QHBoxLayout(fileRow_);
  fileLine->setContentsMargins(0, 0, 0, 0);
  file_ = new QLineEdit(settings.proposedFile(title_), fileRow_);
  chooseFile_ = new QPushButton(QStringLiteral("Elegir…"), fileRow_);
  chooseFile_->setAccessibleName(QStringLiteral("Elegir archivo"));
  fileLine->addWidget(file_, 1);
  fileLine->addWidget(chooseFile_);
  addRow(QStringLiteral("Archivo"), fileRow_, file_);

  connect(chooseFile_, &QPushButton::clicked, this, &PrintDialog::browse);
  // The rows below follow the destination (destinationChanged(), called
  // first once they are all made).
  connect(destination_, &QComboBox::currentIndexChanged, this, &PrintDialog::destinationChanged);
  connect(destination_, &QComboBox::activated, this, [this] { fileChosen_ = toFile(); });
}

void PrintDialog::addCopies() {
  auto* copiesRow = new QWidget(this);
  auto* copiesLine = new QHBoxLayout(copiesRow);
  copiesLine->setContentsMargins(0, 0, 0, 0);
  copies_ = new QSpinBox(copiesRow);
  copies_->setRange(1, 99);
  collate_ = new QCheckBox(QStringLiteral("Intercalar"), copiesRow);
  collate_->setChecked(true);
  collate_->setEnabled(false);
  copiesLine->addWidget(copies_);
  copiesLine->addWidget(collate_);
  copiesLine->addStretch();
  addRow(QStringLiteral("Copias"), copiesRow, copies_);
  connect(copies_, &QSpinBox::valueChanged, this, [this](int n) { collate_->setEnabled(n > 1); });
}

void PrintDialog::addPages() {
  auto* pagesRow = new QWidget(this);
  auto* pagesLine = new QHBoxLayout(pagesRow);
  pagesLine->setContentsMargins(0, 0, 0, 0);
  pages_ = comboOf(pagesRow, {{QStringLiteral("Todas"), false}, {QStringLiteral("Desde la"), true}});
  from_ = new QSpinBox(pagesRow);
  from_->setRange(1, 999);
  from_->setAccessibleName(QStringLiteral("Desde la página"));
  auto* until = new QLabel(QStringLiteral("hasta la"), pagesRow);
  to_ = new QSpinBox(pagesRow);
  to_->setRange(1, 999);
  to_->setAccessibleName(QStringLiteral("Hasta la página"));
  pagesLine->addWidget(pages_);
  pagesLine->addWidget(from_);
  pagesLine->addWidget(until);
  pagesLine->addWidget(to_);
  pagesLine->addStretch();
  // The range's pages show once a range is chosen. The two fields never
  // change each other while typed: the range is judged on "Imprimir".
  auto showRange = [this, until](bool on) {
    for (QWidget* w : {static_cast<QWidget*>(from_), static_cast<QWidget*>(until), static_cast<QWidget*>(to_)}) {
      w->setVisible(on);
    }
  };
  showRange(false);
  addRow(QStringLiteral("Páginas"), pagesRow, pages_);
  connect(pages_, &QComboBox::currentIndexChanged, this,
          [this, showRange] { showRange(pages_->currentData().toBool()); });

  pageSet_ = comboOf(this, {{QStringLiteral("Todas las páginas"), int(PrintJob::PageSet::all)},
                            {QStringLiteral("Solo las impares"), int(PrintJob::PageSet::odd)},
                            {QStringLiteral("Solo las pares"), int(PrintJob::PageSet::even)}});
  addRow(QStringLiteral("Pares o impares"), pageSet_);
}

void PrintDialog::addPageLayout() {
  orientation_ = comboOf(this, {{QStringLiteral("Vertical"), int(QPageLayout::Portrait)},
                                {QStringLiteral("Apaisado"), int(QPageLayout::Landscape)}});
  addRow(QStringLiteral("Orientación"), orientation_);

  paper_ = new ChoiceBox(this);
  addRow(QStringLiteral("Papel"), paper_);

  perSheet_ = new ChoiceBox(this);
  for (int n : {1, 2, 4, 6, 9, 16}) perSheet_->addItem(QString::number(n), n);
  addRow(QStringLiteral("Páginas por hoja"), perSheet_);

  twoSided_ = comboOf(this, {{QStringLiteral("No"), int(PrintJob::Sides::oneSided)},
                             {QStringLiteral("Sí, girando por el borde largo"), int(PrintJob::Sides::longEdge)},
                             {QStringLiteral("Sí, girando por el borde corto"), int(PrintJob::Sides::shortEdge)}});
  addRow(QStringLiteral("A doble cara"), twoSided_);

  color_ = comboOf(this, {{QStringLiteral("En color"), false}, {QStringLiteral("En escala de grises"), true}});
  addRow(QStringLiteral("Color"), color_);

  reverse_ = new QCheckBox(QStringLiteral("La última página primero"), this);
  addRow(QStringLiteral("Orden"), reverse_);
}

void PrintDialog::addPrinterOptions() {
  // The printer's own options, as its driver names them, below the rest,
  // under a title of their own.
  extrasTitle_ = new QLabel(QStringLiteral("Opciones de la impresora"), this);
  setTextStyle(extrasTitle_, TextStyle::headline);
  extrasTitle_->setContentsMargins(0, 8, 0, 0);
  form_->addRow(extrasTitle_);
  form_->setRowVisible(extrasTitle_, false);
  firstOption_ = form_->rowCount();
}

void PrintDialog::addMessages(QVBoxLayout* col) {
  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);
  note_ = new WrappingLabel(this);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextStyle(note_, TextStyle::callout);
  setTextTone(note_, Tone::inkMuted);
  note_->hide();
  col->addWidget(note_);
}

void PrintDialog::addButtons(QVBoxLayout* col) {
  cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
  print_ = new PrimaryButton(QStringLiteral("Imprimir"), this);
  col->addLayout(footer({}, {cancel_, print_}));
  setPrimary(print_, QStringLiteral("Comprobando…"));
  bindShortcut(print_, QKeySequence::Print);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(print_, &QPushButton::clicked, this, [this] { send(); });
}

bool PrintDialog::shows(QWidget* field) const {
  // The row's own field: `field`, or the row of fields that holds it.
  QWidget* w = field;
  while (w && form_->indexOf(w) < 0) w = w->parentWidget();
  return w && form_->isRowVisible(w);
}

void PrintDialog::showRow(QWidget* field, bool on) {
  form_->setRowVisible(field, on);
  fit_.start();
}

void PrintDialog::showNote() {
  const bool printer = !toFile();
  // What stands in the way, in the banner; what is under way, below it.
  banner_->setMessage(printer && optionsSilent_ ? printServiceSilent() : serverSays_);
  QString progress;
  if (printer && readingOptions_) {
    progress = QStringLiteral("Leyendo las opciones de «%1»…").arg(destination_->currentData().toString());
  } else if (listing_) {
    progress = QStringLiteral("Buscando impresoras…");
  }
  note_->setText(progress);
  note_->setVisible(!progress.isEmpty());
  // The printer's state, as the server said it last.
  QString state;
  if (printer) {
    const QString name = destination_->currentData().toString();
    const PrinterState said = service_.stateOf(name);
    if (!said.accepting) {
      state = printerRefusesText(name, said.reason);
    } else if (said.stopped) {
      state = printerStoppedText(name, said.reason);
    }
  }
  state_->setText(state);
  form_->setRowVisible(state_, !state.isEmpty());
  // What it says changes the dialog's height.
  fit_.start();
  // Something did not come: asked again in a moment.
  const bool silent = serverAway() || (printer && optionsSilent_);
  if (silent && !again_.isActive()) again_.start();
}

void PrintDialog::clearOptions() {
  while (form_->rowCount() > firstOption_) form_->removeRow(form_->rowCount() - 1);
  extras_.clear();
  form_->setRowVisible(extrasTitle_, false);
  fit_.start();
}

void PrintDialog::destinationChanged() {
  const bool file = toFile();
  // A PDF file holds the pages as they are: what the print system does on
  // paper (copies, odd or even pages, several to a sheet...) is for printers.
  showRow(fileRow_, file);
  for (QWidget* w : {copies_->parentWidget(), static_cast<QWidget*>(pageSet_), static_cast<QWidget*>(perSheet_),
                     static_cast<QWidget*>(color_), static_cast<QWidget*>(reverse_)}) {
    showRow(w, !file);
  }
  showRow(twoSided_, false);  // until the printer says it has it
  clearOptions();
  optionsHeard_ = false;
  if (file) {
    QList<QPageSize> papers;
    for (QPageSize::PageSizeId id : kFilePapers) papers << QPageSize(id);
    setPapers(papers, localPaper());
    ++optionsAsked_;  // an answer for a printer left behind is not shown
    readingOptions_ = false;
    optionsSilent_ = false;
    showNote();
    return;
  }
  printerWanted_ = destination_->currentData().toString();
  // Until the printer's papers come: the local one.
  setPapers({localPaper()}, localPaper());
  readOptions();
}

void PrintDialog::setPapers(const QList<QPageSize>& papers, const QPageSize& chosen) {
  paper_->clear();
  for (const QPageSize& p : papers) paper_->addItem(paperName(p), int(p.id()));
  paper_->setCurrentIndex(std::max(0, paper_->findData(int(chosen.id()))));
}

QCoro::Task<> PrintDialog::readPrinters() {
  QPointer<PrintDialog> self(this);
  listing_ = true;
  showNote();
  const PrintService service = co_await askPrintService();
  if (!self) co_return;
  listing_ = false;
  switch (service.state) {
    case PrintService::State::silent:
      // The printer proposed stays: "Imprimir" asks the server again.
      serverSays_ = printServiceSilent();
      break;
    case PrintService::State::answers:
    case PrintService::State::stopped:
    case PrintService::State::unknown: {
      serverSays_.clear();
      service_ = service;
      if (service.state == PrintService::State::stopped) serverSays_ = stoppedText();
      if (service.state == PrintService::State::unknown) serverSays_ = missingText();
      // The list anew, on the same choice where it is still there: the
      // printer proposed, else the system's default, else the first.
      // The PDF file stays where it was proposed (the last print went to
      // one) or chosen; else a printer, where there is one.
      const bool wasFile = toFile();
      const bool keepFile = wasFile && fileChosen_;
      const QString current = wasFile ? QString() : destination_->currentData().toString();
      // Left for the PDF file while the server was away: the printer chosen
      // before comes back.
      QString chosen = wasFile ? printerWanted_ : current;
      if (!service.printers.contains(chosen)) chosen = service.defaultPrinter;
      if (!service.printers.contains(chosen)) chosen = service.printers.value(0);
      {
        const QSignalBlocker quiet(destination_);
        while (destination_->count() > 1) destination_->removeItem(0);
        for (qsizetype i = 0; i < service.printers.size(); ++i) {
          destination_->insertItem(int(i), service.printers[i], service.printers[i]);
        }
        const int at = destination_->findData(chosen);
        destination_->setCurrentIndex(keepFile || at < 0 ? destination_->count() - 1 : at);
      }
      if (wasFile != toFile() || chosen != current) destinationChanged();
      break;
    }
  }
  showNote();
  emit printersRead();
}

QCoro::Task<> PrintDialog::readOptions() {
  QPointer<PrintDialog> self(this);
  const int asked = ++optionsAsked_;
  const QString printer = destination_->currentData().toString();
  if (printer.isEmpty()) co_return;
  readingOptions_ = true;
  optionsSilent_ = false;
  showNote();
  // Its options and its state, asked at once.
  auto stateAsked = askPrintService();
  const PrinterOptions read = co_await askPrinterOptions(printer);
  const PrintService service = co_await stateAsked;
  if (!self || asked != optionsAsked_) co_return;
  readingOptions_ = false;
  if (service.state == PrintService::State::answers) service_.states = service.states;
  showOptions(read);
  showNote();
  emit optionsRead();
}

QCoro::Task<> PrintDialog::askAgain() {
  QPointer<PrintDialog> self(this);
  // Not while "Imprimir" asks, nor over a question under way.
  if (sending_ || listing_ || readingOptions_) {
    again_.start();
    co_return;
  }
  if (serverAway()) {
    co_await readPrinters();
    if (!self) co_return;
    // Still away, or on a new printer (which reads its options itself).
    if (serverAway() || readingOptions_) co_return;
  }
  // The printer's options where they never came.
  if (!toFile() && (optionsSilent_ || !optionsHeard_)) co_await readOptions();
}

void PrintDialog::showOptions(const PrinterOptions& read) {
  optionsSilent_ = read.state == PrinterOptions::State::silent;
  if (optionsSilent_) return;
  optionsHeard_ = true;
  clearOptions();
  if (serverSays_ == printServiceSilent()) serverSays_.clear();  // it answers again
  // Its papers, on the one it proposes.
  if (const PrinterOption* sizes = read.find(QStringLiteral("PageSize"))) {
    QList<QPageSize> papers;
    for (const QString& key : sizes->choices) {
      if (auto p = paperOf(key)) papers << *p;
    }
    if (!papers.isEmpty()) setPapers(papers, paperOf(sizes->chosen).value_or(papers.first()));
  }
  // Two-sided, where it has it.
  if (const PrinterOption* duplex = read.find(QStringLiteral("Duplex"))) {
    const bool both = duplex->choices.contains(QLatin1String("DuplexNoTumble")) ||
                      duplex->choices.contains(QLatin1String("DuplexTumble"));
    showRow(twoSided_, both);
    const int proposed = duplex->chosen == QLatin1String("DuplexNoTumble") ? int(PrintJob::Sides::longEdge)
                         : duplex->chosen == QLatin1String("DuplexTumble") ? int(PrintJob::Sides::shortEdge)
                                                                           : int(PrintJob::Sides::oneSided);
    twoSided_->setCurrentIndex(twoSided_->findData(proposed));
  }
  QWidget* fields = fieldsArea_->widget();
  for (const PrinterOption& o : read.options) {
    if (ownField(o.name)) continue;
    auto* box = new ChoiceBox(fields);
    for (const QString& choice : o.choices) box->addItem(choice, choice);
    box->setCurrentIndex(int(o.choices.indexOf(o.chosen)));
    box->setProperty("option", o.name);
    box->setProperty("proposed", o.chosen);
    box->setAccessibleName(o.text);
    // The driver's words are text.
    auto* label = new QLabel(o.text, fields);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(box);
    form_->addRow(label, box);
    // Shown now (not once the event loop gets to it): the dialog's height
    // counts them.
    label->show();
    box->show();
    extras_ << box;
  }
  form_->setRowVisible(extrasTitle_, !extras_.isEmpty());
  // The keyboard reaches them after the fields above, before the buttons.
  QWidget* before = reverse_;
  for (QComboBox* extra : std::as_const(extras_)) {
    setTabOrder(before, extra);
    before = extra;
  }
  setTabOrder(before, cancel_);
  setTabOrder(cancel_, print_);
  fit_.start();
}

void PrintDialog::showEvent(QShowEvent* e) {
  Sheet::showEvent(e);
  fitToScreen();
}

bool PrintDialog::eventFilter(QObject* watched, QEvent* e) {
  if (watched == fieldsArea_->widget() && e->type() == QEvent::LayoutRequest) fit_.start();
  return Sheet::eventFilter(watched, e);
}

void PrintDialog::fitToScreen() {
  // The fields, the column that holds their area, then the dialog (of a
  // fixed size: its layout's) take their sizes anew.
  QWidget* fields = fieldsArea_->widget();
  auto relayout = [this, fields] {
    fields->layout()->activate();
    fieldsArea_->parentWidget()->layout()->activate();
    layout()->activate();
  };
  // The whole of them where the dialog fits the screen; else only what fits,
  // and they scroll (never fewer than three rows).
  relayout();
  const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on) return;
  const QRect room = on->availableGeometry();
  // The window's frame (its title bar), once it has one; a usual one before.
  const int frame = std::max(frameGeometry().height() - height(), 32);
  const int rest = height() - fieldsArea_->height();
  const int minimum = 3 * (fontMetrics().height() + 16);
  const int fits = std::max(minimum, room.height() - frame - rest);
  const int wanted = std::min(fields->sizeHint().height(), fits);
  if (wanted != fieldsArea_->height()) {
    fieldsArea_->setFixedHeight(wanted);
    relayout();
  }
  // Still on the screen, its top first.
  if (isVisible()) {
    const QRect at = frameGeometry();
    int y = std::min(at.top(), room.bottom() + 1 - at.height());
    y = std::max(y, room.top());
    if (y != at.top()) move(at.left(), y);
  }
}

PrintJob PrintDialog::job() const {
  PrintJob job;
  job.title = title_;
  const QPageSize paper = paper_->currentIndex() >= 0
                              ? QPageSize(QPageSize::PageSizeId(paper_->currentData().toInt()))
                              : localPaper();
  job.layout = QPageLayout(paper, QPageLayout::Orientation(orientation_->currentData().toInt()),
                           QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
  // A range that ends before it starts holds no page (send() says so).
  if (pages_->currentData().toBool() && from_->value() <= to_->value()) {
    job.ranges.addRange(from_->value(), to_->value());
  }
  if (toFile()) {
    // The file as typed: send() says which file that is.
    job.file = file_->text().trimmed();
    return job;
  }
  job.printer = destination_->currentData().toString();
  job.copies = copies_->value();
  job.collate = collate_->isChecked();
  job.pageSet = PrintJob::PageSet(pageSet_->currentData().toInt());
  job.pagesPerSheet = perSheet_->currentData().toInt();
  if (form_->isRowVisible(twoSided_)) job.sides = PrintJob::Sides(twoSided_->currentData().toInt());
  job.grayscale = color_->currentData().toBool();
  job.reverse = reverse_->isChecked();
  for (QComboBox* extra : extras_) {
    const QString value = extra->currentData().toString();
    if (value != extra->property("proposed").toString()) {
      job.options << extra->property("option").toString() + u'=' + value;
    }
  }
  return job;
}

QString PrintDialog::rangeProblem() const {
  if (!pages_->currentData().toBool()) return {};
  for (const QSpinBox* field : {from_, to_}) {
    if (!field->hasAcceptableInput()) {
      return QStringLiteral("Escribe en «%1» un número de página, de %2 a %3.")
          .arg(field->accessibleName())
          .arg(field->minimum())
          .arg(field->maximum());
    }
  }
  if (from_->value() > to_->value()) {
    return QStringLiteral(
               "Las páginas elegidas terminan antes de empezar: desde la %1 hasta la %2. Revisa «Desde la página» "
               "y «Hasta la página».")
        .arg(from_->value())
        .arg(to_->value());
  }
  return {};
}

bool PrintDialog::serverAway() const { return serverSays_ == printServiceSilent() || serverSays_ == stoppedText(); }

QCoro::Task<> PrintDialog::send(bool replaceAllowed) {
  if (sending_ || !print_->isEnabled()) co_return;
  if (const QString problem = rangeProblem(); !problem.isEmpty()) {
    banner_->setMessage(problem);
    co_return;
  }
  PrintJob chosenJob = job();
  if (chosenJob.printsNoPage()) {
    banner_->setMessage(printsNoPageText());
    co_return;
  }
  if (toFile()) {
    // The file meant: "~" is the home folder, a bare name goes to the folder
    // proposed, ".pdf" is added; what stands in its way is said here.
    const QString folder = QFileInfo(PrintSettings::shared().proposedFile(title_)).absolutePath();
    chosenJob.file = resolvePdfFile(chosenJob.file, folder);
    if (const QString problem = pdfFileProblem(chosenJob.file); !problem.isEmpty()) {
      banner_->setMessage(problem);
      file_->setFocus();
      co_return;
    }
    file_->setText(QDir::toNativeSeparators(chosenJob.file));
    if (QFileInfo::exists(chosenJob.file) && !replaceAllowed && chosenJob.file != confirmedFile_) {
      askToReplace(chosenJob.file);
      co_return;
    }
  }
  // The server and the printer are asked first (a process of their own, a
  // few seconds at most) rather than lp left to wait on them; meanwhile the
  // sheet's pages are counted on the paper chosen.
  sending_ = true;
  Action action(this);
  emit checkingChanged(true);
  std::optional<QCoro::Task<PrintService>> asking;
  if (!toFile()) asking.emplace(askPrintService());
  int pages = 0;
  if (countPages_) pages = co_await countPages_(chosenJob.layout);
  if (!action.alive()) co_return;
  QString reason;
  if (asking) {
    const PrintService service = co_await *asking;
    if (!action.alive()) co_return;
    // What would make lp fail is said here, and nothing is sent: the dialog
    // stays open with what was chosen.
    switch (service.state) {
      case PrintService::State::silent:
        serverSays_ = printServiceSilent();
        reason = serverSays_;
        break;
      case PrintService::State::stopped:
        // Stopped since the dialog opened: asked again until it runs.
        serverSays_ = stoppedText();
        reason = printServiceStopped();
        break;
      case PrintService::State::unknown:
        serverSays_ = missingText();
        reason = serverSays_;
        break;
      case PrintService::State::answers:
        serverSays_.clear();
        service_.states = service.states;
        if (!service.printers.contains(chosenJob.printer)) {
          // Deleted since the dialog read it.
          reason = printerGone(chosenJob.printer);
        } else if (const PrinterState state = service.stateOf(chosenJob.printer); !state.accepting) {
          // A printer that refuses jobs takes none.
          reason = printerRefusesText(chosenJob.printer, state.reason);
        }
        break;
    }
  }
  if (reason.isEmpty() && pages > 0 && chosenJob.printsNoPageOf(pages)) reason = noPageText(chosenJob, pages);
  endCheck(action, chosenJob, reason);
}

void PrintDialog::endCheck(Action& action, const PrintJob& job, const QString& reason) {
  sending_ = false;
  if (reason.isEmpty()) {
    accept();
    emit chosen(job);
  } else {
    showNote();
    banner_->setMessage(reason);
    emit stopped(reason);
  }
  action.finish();
  emit checkingChanged(false);
}

void PrintDialog::askToReplace(const QString& file) {
  const QFileInfo info(file);
  replaceQuestion_ = confirmDestructive(
      this, QStringLiteral("¿Reemplazar «%1»?").arg(info.fileName()),
      QStringLiteral("Ya hay un archivo con ese nombre en «%1». Si lo reemplazas, se pierde lo que tenía.")
          .arg(QDir::toNativeSeparators(info.absolutePath())),
      QStringLiteral("Reemplazar"), [this, file] {
        // Asked of this file: the same one, still the one chosen, is replaced.
        confirmedFile_ = file;
        send(true);
      });
}

void PrintDialog::browse() {
  auto* files = new QFileDialog(this, QStringLiteral("Guardar PDF"));
  files->setAttribute(Qt::WA_DeleteOnClose);
  files->setWindowModality(Qt::WindowModal);
  files->setAcceptMode(QFileDialog::AcceptSave);
  files->setFileMode(QFileDialog::AnyFile);
  files->setNameFilter(QStringLiteral("PDF (*.pdf)"));
  files->setDefaultSuffix(QStringLiteral("pdf"));
  const QString folder = QFileInfo(PrintSettings::shared().proposedFile(title_)).absolutePath();
  const QString typed = resolvePdfFile(file_->text(), folder);
  const QFileInfo proposed(typed.isEmpty() ? PrintSettings::shared().proposedFile(title_) : typed);
  files->setDirectory(proposed.absolutePath());
  files->selectFile(proposed.fileName());
  connect(files, &QFileDialog::fileSelected, this, [this](const QString& file) {
    if (file.isEmpty()) return;
    // The file dialog has asked already whether to replace one that is there.
    confirmedFile_ = QFileInfo(file).absoluteFilePath();
    file_->setText(QDir::toNativeSeparators(file));
  });
  files->open();
}

}  // namespace quelvas::ui
