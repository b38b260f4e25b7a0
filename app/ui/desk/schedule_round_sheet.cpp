/*
 * Shows a dialog that gives each match of a tournament round a table and a starting time, and
 * saves them all in one request. Picking a category loads its rounds, picking a round turns its
 * matches into table rows, and "Repartir" lays tables and times over those rows. The delegate
 * paints each editable cell as a spin box and writes every edit straight back to the row model,
 * which is what save reads. The pickers, the load and the save share the rounds, the chosen key
 * and the error text; refresh turns that state into what is visible and enabled, so it has to run
 * after any of it changes.
 */
#include "app/ui/desk/schedule_round_sheet.hpp"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

constexpr int kWidth = 760;
constexpr int kMargin = 24;
// These bounds hold twice: setData clamps to them, and the spin boxes take them as their range.
constexpr qint64 kFirstTable = 1;
constexpr qint64 kLastTable = 999;
constexpr int kListMin = 260;
constexpr int kListMax = 420;
constexpr int kEmptyMin = 120;
const QString kTimeFormat = QStringLiteral("HH:mm");

QString tableText(qint64 table) { return QStringLiteral("Mesa %1").arg(table); }

// The list of rows: at least 260 high, taller with more rows up to a limit.
class RowsView : public QTableView {
 public:
  using QTableView::QTableView;
  // The height follows the row count between the two limits. With rows 36 high, 3 rows need about
  // 108 and get 260, 10 rows get about 360, and 20 rows stop at 420 and scroll.
  QSize sizeHint() const override {
    int rows = model() ? model()->rowCount() : 0;
    int h = rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
    return {QTableView::sizeHint().width(), std::clamp(h, kListMin, kListMax)};
  }
};

}  // namespace

// ---- RoundRows ----

void RoundRows::setRows(std::vector<Row> rows) {
  // A full reset, not dataChanged, because the number of rows may differ. The modelReset signal it
  // ends with is also what makes the sheet refresh itself.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Overwrites the table and time of every row, hand edits included; the matches and their order
// stay. Row i takes slot i of the plan.
void RoundRows::lay(const kit::RoundPlan& plan) {
  // With no rows the last index below would be row -1, which is no valid range to announce.
  if (rows_.empty()) return;
  for (size_t i = 0; i < rows_.size(); ++i) {
    kit::RoundSlot slot = plan.slot(static_cast<qint64>(i));
    rows_[i].table = slot.table;
    rows_[i].at = slot.at;
  }
  // The row count is unchanged, so announcing the two changed columns is enough, and the view
  // keeps its selection and scroll position.
  emit dataChanged(index(0, tableColumn), index(rowCount() - 1, timeColumn));
}

// The table is flat: a valid parent is a cell, and cells have no children.
int RoundRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RoundRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// Display text is for reading, EditRole gives the raw value for the editors. A time cell without a
// time returns an invalid EditRole value, and flags and the delegate's paint both take that as
// "not editable".
QVariant RoundRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  const bool display = role == Qt::DisplayRole || role == Qt::AccessibleTextRole;
  switch (index.column()) {
    case matchColumn:
      if (display) return sideName(row.match.p1) + QStringLiteral(" vs ") + sideName(row.match.p2);
      break;
    case tableColumn:
      if (display) return tableText(row.table);
      if (role == Qt::EditRole) return row.table;
      break;
    case timeColumn:
      if (display) {
        return row.at ? kit::formatTime(*row.at) : QStringLiteral("sin hora");
      }
      // Read on Santiago's clock, the same one setData writes on, so an edit that changes nothing
      // gives back the same instant.
      if (role == Qt::EditRole && row.at) return row.at->toTimeZone(kit::chile()).time();
      break;
  }
  return {};
}

// The only way a single cell changes. It returns true for a value equal to the old one but emits
// nothing then, so no needless repaint follows.
bool RoundRows::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
  Row& row = rows_[static_cast<size_t>(index.row())];
  if (index.column() == tableColumn) {
    bool ok = false;
    qint64 table = value.toLongLong(&ok);
    if (!ok) return false;
    // Out of range values are pulled in, not refused: 0 becomes 1 and 1200 becomes 999. The
    // painted arrows rely on this at both ends.
    table = std::clamp(table, kFirstTable, kLastTable);
    if (table == row.table) return true;
    row.table = table;
  } else if (index.column() == timeColumn) {
    QTime time = value.toTime();
    // Without an earlier time there is no day to put the picked hour on, so the edit is refused.
    // Such a row gets its time from a layout.
    if (!row.at || !time.isValid()) return false;
    // The picked hour and minute, on the day the row's time already had, on
    // Santiago's clock.
    const QDateTime at = kit::chileTime(row.at->toTimeZone(kit::chile()).date(), time);
    if (at == *row.at) return true;
    row.at = at;
  } else {
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags RoundRows::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == tableColumn) f |= Qt::ItemIsEditable;
  // Asks data for the edit value, so a "sin hora" cell can be selected but not edited.
  if (index.column() == timeColumn && index.data(Qt::EditRole).isValid()) f |= Qt::ItemIsEditable;
  return f;
}

// ---- RoundRowDelegate ----

RoundRowDelegate::RoundRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), tableSample_(new QSpinBox()), timeSample_(new QTimeEdit()) {
  // The two samples are never shown; they only tell how large a field wants to be. Their prefix,
  // range and format must match those set in createEditor, or the painted field and the real
  // editor would be sized from different contents.
  tableSample_->setRange(int(kFirstTable), int(kLastTable));
  tableSample_->setPrefix(QStringLiteral("Mesa "));
  timeSample_->setDisplayFormat(kTimeFormat);
}

// A widget cannot have a plain QObject as parent, so the samples have no owner but this delegate
// and are deleted by hand.
RoundRowDelegate::~RoundRowDelegate() {
  delete tableSample_;
  delete timeSample_;
}

// Where the field sits in its cell. Painting, hit testing and the editor's geometry all use it, so
// the editor opens exactly over the drawn field. In a cell 120 by 40 at the origin, a natural size
// of 90 by 32 fits uncut and lands on x 26 to 115 and y 4 to 35.
QRect RoundRowDelegate::fieldRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize natural = index.column() == RoundRows::tableColumn ? tableSample_->sizeHint() : timeSample_->sizeHint();
  natural.setWidth(std::min(natural.width(), option.rect.width() - 8));
  natural.setHeight(std::min(natural.height(), option.rect.height() - 2));
  QRect r(QPoint(0, 0), natural);
  // Centring sets both axes, then the next line replaces the horizontal one only. In the other
  // order the right alignment would be lost.
  r.moveCenter(option.rect.center());
  r.moveRight(option.rect.right() - 4);
  return r;
}

void RoundRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QString text = index.data(Qt::DisplayRole).toString();
  item.text.clear();
  // The style draws only the background and selection here; the text or the field is put on top by
  // hand below.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

  // The view paints many cells with one painter, so the font, pen and translation set here have to
  // be undone before the next cell.
  painter->save();
  painter->setFont(option.font);
  const bool field = index.column() == RoundRows::tableColumn ||
                     (index.column() == RoundRows::timeColumn && index.data(Qt::EditRole).isValid());
  if (index.column() == RoundRows::matchColumn || !field) {
    const bool faint = index.column() != RoundRows::matchColumn;  // "sin hora"
    painter->setPen(faint ? Palette::inkFaint() : Palette::ink());
    QRect r = textRect(option);
    Qt::Alignment align = Qt::AlignVCenter | (faint ? Qt::AlignRight : Qt::AlignLeft);
    painter->drawText(r, int(align), elide(option.font, text, r.width()));
  } else {
    // The stepper (or time field) the editor will be, drawn in place. Styles
    // place a spin box's parts from its own origin.
    const QRect at = fieldRect(option, index);
    painter->translate(at.topLeft());
    QStyleOptionSpinBox box;
    box.initFrom(widget);
    // initFrom has just set the rectangle to the whole widget's, so the field's own size must be
    // put in after it.
    box.rect = QRect(QPoint(0, 0), at.size());
    box.frame = true;
    box.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    box.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown |
                      QStyle::SC_SpinBoxEditField;
    if (index.column() == RoundRows::tableColumn) {
      qint64 table = index.data(Qt::EditRole).toLongLong();
      // The arrows look disabled at the ends of the range: at table 1 only up is live, at 999 only
      // down.
      box.stepEnabled = QAbstractSpinBox::StepNone;
      if (table > kFirstTable) box.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
      if (table < kLastTable) box.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
    } else {
      // Both time arrows are always drawn live. A click on either opens the editor, since
      // editorEvent steps only the table column.
      box.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    }
    style->drawComplexControl(QStyle::CC_SpinBox, &box, painter, widget);
    // The style says where its edit field lies, which keeps the text clear of the arrows.
    QRect edit = style->subControlRect(QStyle::CC_SpinBox, &box, QStyle::SC_SpinBoxEditField, widget);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(edit.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  painter->restore();
}

// Shared by paint and helpEvent, so the tooltip judges the cut on the same width the text was
// drawn in.
QRect RoundRowDelegate::textRect(const QStyleOptionViewItem& option) { return option.rect.adjusted(8, 0, -8, 0); }

bool RoundRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  // A match cut short is said whole.
  const QString text = index.data(Qt::DisplayRole).toString();
  const QRect r = textRect(option);
  // Repeats paint's shortening: if the result equals the full text nothing was cut, and the base
  // class handles the event.
  if (event->type() == QEvent::ToolTip && index.column() == RoundRows::matchColumn &&
      elide(option.font, text, r.width()) != text) {
    QToolTip::showText(event->globalPos(), wholeTextTip(text), view, r);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The taller of the two fields plus 8. fieldRect takes only 2 off the cell height, so a row this
// high never squeezes a field: 28 gives 36, which leaves 34.
int RoundRowDelegate::rowHeight() const {
  return std::max(tableSample_->sizeHint().height(), timeSample_->sizeHint().height()) + 8;
}

QSize RoundRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int h = rowHeight();
  switch (index.column()) {
    // The extra 8 is what fieldRect takes off the cell width, so the field keeps its natural
    // width.
    case RoundRows::tableColumn: return {tableSample_->sizeHint().width() + 8, h};
    case RoundRows::timeColumn:
      // The column must fit both a time field and the words "sin hora". The words get 16 in all,
      // the two margins of 8 that textRect removes, and so are not shortened.
      return {std::max(timeSample_->sizeHint().width(),
                       option.fontMetrics.horizontalAdvance(QStringLiteral("sin hora")) + 8) +
                  8,
              h};
    default: return {QStyledItemDelegate::sizeHint(option, index).width(), h};
  }
}

QWidget* RoundRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Each change of the editor goes to the model at once, not when the editor closes, so a save
  // made with an editor still open sends the value on screen. The cast is needed because
  // createEditor is const and emitting the signal is not.
  auto commit = [this](QWidget* editor) {
    emit const_cast<RoundRowDelegate*>(this)->commitData(editor);
  };
  if (index.column() == RoundRows::tableColumn) {
    auto* box = new QSpinBox(parent);
    box->setRange(int(kFirstTable), int(kLastTable));
    box->setPrefix(QStringLiteral("Mesa "));
    box->setAccessibleName(QStringLiteral("Mesa"));
    box->setFrame(true);
    connect(box, &QSpinBox::valueChanged, box, [commit, box] { commit(box); });
    return box;
  }
  if (index.column() == RoundRows::timeColumn) {
    auto* edit = new QTimeEdit(parent);
    edit->setDisplayFormat(kTimeFormat);
    edit->setAccessibleName(QStringLiteral("Hora"));
    connect(edit, &QTimeEdit::timeChanged, edit, [commit, edit] { commit(edit); });
    return edit;
  }
  return nullptr;
}

void RoundRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* box = qobject_cast<QSpinBox*>(editor)) {
    // Committing changes the model, and the view answers by calling this again. With signals on,
    // setting the value could start another commit from inside the first.
    QSignalBlocker quiet(box);
    box->setValue(int(value.toLongLong()));
  } else if (auto* edit = qobject_cast<QTimeEdit*>(editor)) {
    QSignalBlocker quiet(edit);
    edit->setTime(value.toTime());
  }
}

void RoundRowDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QSpinBox*>(editor)) {
    // Text still being typed is turned into a value first; otherwise value() could return the one
    // before it.
    box->interpretText();
    model->setData(index, box->value());
  } else if (auto* edit = qobject_cast<QTimeEdit*>(editor)) {
    model->setData(index, edit->time());
  }
}

void RoundRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  editor->setGeometry(fieldRect(option, index));
}

// Makes the painted field behave like a real one with no editor open. Returning true keeps the
// event from the default handling; whatever misses the field, or hits a cell that cannot be
// edited, goes to the base class.
bool RoundRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if ((!press && !release) || !(index.flags() & Qt::ItemIsEditable)) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QRect field = fieldRect(option, index);
  if (mouse->button() != Qt::LeftButton || !field.contains(mouse->position().toPoint())) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
  QStyleOptionSpinBox box;
  box.rect = QRect(QPoint(0, 0), field.size());
  box.frame = true;
  box.subControls = QStyle::SC_All;
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  // The hit test works from the field's own origin, as paint does. With the field at (26, 4), a
  // click at (110, 10) is tested as (84, 6).
  QStyle::SubControl part = style->hitTestComplexControl(
      QStyle::CC_SpinBox, &box, mouse->position().toPoint() - field.topLeft(), option.widget);
  if (index.column() == RoundRows::tableColumn &&
      (part == QStyle::SC_SpinBoxUp || part == QStyle::SC_SpinBoxDown)) {
    // The painted arrows step the table, once per click.
    if (release) {
      qint64 table = index.data(Qt::EditRole).toLongLong();
      model->setData(index, table + (part == QStyle::SC_SpinBoxUp ? 1 : -1));
    }
    return true;
  }
  // Anywhere else on the field: its editor opens, to type or step.
  if (release && view) {
    // The editor is opened from the event loop, after the view has finished with this click. The
    // rows may be replaced before then, so a persistent index is kept and checked.
    QPersistentModelIndex at(index);
    QMetaObject::invokeMethod(
        view, [view, at] { if (at.isValid()) view->edit(at); }, Qt::QueuedConnection);
  }
  return true;
}

// ---- ScheduleRoundSheet ----

ScheduleRoundSheet::ScheduleRoundSheet(const std::vector<wire::Category>& categories, kit::AppModel& model,
                                       QWidget* parent)
    : Sheet(parent), model_(model), today_(kit::today()) {
  setWindowTitle(QStringLiteral("Programar una ronda"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  col->setSpacing(16);

  auto* title = new QLabel(QStringLiteral("Programar una ronda"), this);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  col->addWidget(title);

  // The two pickers.
  auto* pickers = new QHBoxLayout();
  pickers->setSpacing(16);
  auto picker = [this, pickers](const QString& label) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* caption = new QLabel(label, this);
    auto* box = new QComboBox(this);
    box->setAccessibleName(label);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumWidth(180);
    caption->setBuddy(box);
    row->addWidget(caption);
    row->addWidget(box);
    pickers->addLayout(row);
    return box;
  };
  categoryPicker_ = picker(QStringLiteral("Categoría"));
  categoryPicker_->setObjectName(QStringLiteral("categoria"));
  roundPicker_ = picker(QStringLiteral("Ronda"));
  roundPicker_->setObjectName(QStringLiteral("ronda"));
  pickers->addStretch();
  // Filled before the signals are connected, so adding the items starts no load. The id travels as
  // item data and the name is only shown.
  for (const auto& c : categories) categoryPicker_->addItem(kit::qs(c.name), kit::qs(c.id));
  col->addLayout(pickers);

  // "Repartir": the settings of the layout and the button that applies them.
  auto* group = new QGroupBox(QStringLiteral("Repartir"), this);
  auto* settings = new QHBoxLayout(group);
  settings->setContentsMargins(6, 6, 6, 6);
  settings->setSpacing(14);
  withTime_ = new QCheckBox(QStringLiteral("Desde las"), group);
  withTime_->setObjectName(QStringLiteral("desde-las"));
  withTime_->setChecked(true);
  start_ = new QTimeEdit(QTime(10, 0), group);
  start_->setDisplayFormat(kTimeFormat);
  start_->setAccessibleName(QStringLiteral("Hora de inicio"));
  start_->setObjectName(QStringLiteral("hora-de-inicio"));
  firstTable_ = new QSpinBox(group);
  firstTable_->setRange(1, 99);
  firstTable_->setValue(1);
  firstTable_->setPrefix(QStringLiteral("Mesa "));
  firstTable_->setAccessibleName(QStringLiteral("Primera mesa"));
  firstTable_->setObjectName(QStringLiteral("primera-mesa"));
  tables_ = new QSpinBox(group);
  tables_->setRange(1, 40);
  tables_->setValue(4);
  tables_->setSuffix(QStringLiteral(" mesas"));
  tables_->setAccessibleName(QStringLiteral("Mesas"));
  tables_->setObjectName(QStringLiteral("mesas"));
  minutes_ = new QSpinBox(group);
  minutes_->setRange(5, 120);
  minutes_->setSingleStep(5);
  minutes_->setValue(25);
  minutes_->setSuffix(QStringLiteral(" min"));
  minutes_->setAccessibleName(QStringLiteral("Minutos por turno"));
  minutes_->setObjectName(QStringLiteral("minutos-por-turno"));
  distribute_ = new QPushButton(QStringLiteral("Repartir"), group);
  distribute_->setObjectName(QStringLiteral("repartir"));
  // Otherwise Enter in the dialog could press this button and overwrite tables and times set by
  // hand.
  distribute_->setAutoDefault(false);
  for (QWidget* w : std::initializer_list<QWidget*>{withTime_, start_, firstTable_, tables_, minutes_}) {
    settings->addWidget(w, 0, Qt::AlignVCenter);
  }
  settings->addStretch();
  settings->addWidget(distribute_, 0, Qt::AlignVCenter);
  col->addWidget(group);

  // The rows, or the line that says why there are none.
  rows_ = new RoundRows(this);
  view_ = new RowsView(this);
  view_->setModel(rows_);
  // The view does not take ownership of a delegate set on it, so the view is made its parent.
  auto* delegate = new RoundRowDelegate(view_);
  view_->setItemDelegate(delegate);
  view_->horizontalHeader()->hide();
  view_->verticalHeader()->hide();
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A single click is not among the triggers: the delegate opens the editor itself, and only for
  // clicks on the field.
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                         QAbstractItemView::DoubleClicked);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setAccessibleName(QStringLiteral("Partidos de la ronda"));
  view_->setObjectName(QStringLiteral("partidos-de-la-ronda"));
  // The hidden header still sets the row height, and RowsView reads the same number for its size
  // hint.
  view_->verticalHeader()->setDefaultSectionSize(delegate->rowHeight());
  view_->horizontalHeader()->setSectionResizeMode(RoundRows::matchColumn, QHeaderView::Stretch);
  view_->horizontalHeader()->setSectionResizeMode(RoundRows::tableColumn, QHeaderView::ResizeToContents);
  view_->horizontalHeader()->setSectionResizeMode(RoundRows::timeColumn, QHeaderView::ResizeToContents);
  view_->setMinimumHeight(kListMin);
  col->addWidget(view_);
  empty_ = new QLabel(this);
  empty_->setObjectName(QStringLiteral("sin-partidos"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(kEmptyMin);
  empty_->setWordWrap(true);
  setTextTone(empty_, Tone::inkMuted);
  col->addWidget(empty_);

  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);

  auto* note = new QLabel(QStringLiteral("Se imprime en la planilla y se ve en la página pública."), this);
  setTextStyle(note, TextStyle::caption);
  setTextTone(note, Tone::inkMuted);
  cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cancel_->setObjectName(QStringLiteral("cancelar"));
  save_ = new PrimaryButton(QStringLiteral("Guardar programación"), this);
  col->addLayout(footer({note}, {cancel_, save_}));

  // Escape cancels (the dialog's own key); Ctrl+Return saves.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &ScheduleRoundSheet::save);
  setPrimary(save_, QStringLiteral("Guardando…"));
  connect(distribute_, &QPushButton::clicked, this, &ScheduleRoundSheet::distribute);
  // Ticking the box only switches the time settings on or off; the rows keep their times until
  // "Repartir" is pressed.
  connect(withTime_, &QCheckBox::toggled, this, &ScheduleRoundSheet::refresh);
  connect(categoryPicker_, &QComboBox::currentIndexChanged, this, [this](int at) {
    categoryID_ = at >= 0 ? std::optional(categoryPicker_->itemData(at).toString()) : std::nullopt;
    reloadRounds();
  });
  connect(roundPicker_, &QComboBox::currentIndexChanged, this, [this](int at) {
    roundKey_ = at >= 0 ? std::optional(roundPicker_->itemData(at).toString()) : std::nullopt;
    rebuildRows();
  });
  connect(rows_, &QAbstractItemModel::modelReset, this, &ScheduleRoundSheet::refresh);

  // The first category is chosen at once, and its rounds loaded.
  if (categoryPicker_->count() > 0) {
    // The picker already stands on item 0, and its signal was connected too late to report it, so
    // the key is set by hand.
    categoryID_ = categoryPicker_->itemData(0).toString();
    reloadRounds();
  }
  // Gives every widget its state now, without waiting for an answer, and also when there are no
  // categories and nothing is loaded.
  refresh();
}

QCoro::Task<> ScheduleRoundSheet::reloadRounds() {
  if (!categoryID_) co_return;
  auto ticket = loads_.start(this);
  // Named, not a braced temporary: g++ 12 destroys such a temporary twice
  // when it stands inside a co_await expression.
  kit::RoundChoice current{rounds_, roundKey_, error_};
  // The choice was copied, not moved, out of the members, so the sheet goes on showing the old
  // rounds while it waits.
  auto next = co_await kit::loadRounds(model_.api(), categoryID_, std::move(current));
  // A later load has taken over, for instance after a second quick change of category, and this
  // answer must not overwrite its result.
  if (!ticket.newest()) co_return;
  const bool loaded = !next.error;
  // A cancelled load leaves the message as it was.
  if (loaded || next.error != error_) roundsFailed_ = !loaded;
  rounds_ = std::move(next.rounds);
  roundKey_ = std::move(next.roundKey);
  // Replaced only after the comparison above, which needs the old message. An unchanged save error
  // thus keeps roundsFailed_ false and gains no retry.
  error_ = std::move(next.error);
  // After a failed load the picker's items and the rows stay as they were.
  if (loaded) {
    // Clearing and filling would fire currentIndexChanged, whose handler overwrites roundKey_ and
    // rebuilds the rows at each step. With it silenced, the key survives and the rows are rebuilt
    // once, by hand.
    QSignalBlocker quiet(roundPicker_);
    roundPicker_->clear();
    for (const auto& option : rounds_) roundPicker_->addItem(option.label, option.id);
    roundPicker_->setCurrentIndex(roundKey_ ? roundPicker_->findData(*roundKey_) : -1);
    rebuildRows();
  }
  // A failed load resets no model, so nothing else would bring its message to the banner.
  refresh();
  emit roundsLoaded();
}

void ScheduleRoundSheet::rebuildRows() {
  const kit::RoundOption* chosen = nullptr;
  for (const auto& option : rounds_) {
    if (roundKey_ && option.id == *roundKey_) {
      chosen = &option;
      break;
    }
  }
  std::vector<RoundRows::Row> rows;
  bool anyTable = false;
  if (chosen) {
    for (const auto& m : chosen->matches) {
      anyTable = anyTable || m.table_no.has_value();
      // A match without a table shows 1. If no match has one, the layout below replaces these; if
      // one has table 3 and another none, the rows read 3 and 1 and no layout runs.
      rows.push_back({m, m.table_no.value_or(1), kit::instant(m.scheduled_at)});
    }
  }
  // The rows go in first because distribute works on the model's rows. With no round chosen the
  // list is empty and the layout does nothing.
  rows_->setRows(std::move(rows));
  // A round that has no table yet is laid out at once; one that has any
  // shows what the core holds.
  if (!anyTable) distribute();
}

void ScheduleRoundSheet::distribute() {
  kit::RoundPlan plan;
  // Without the box ticked the plan has no start. The day is the one on which the sheet was
  // opened, even if it stays open past midnight. The opening settings give 10:00, table 1 first, 4
  // tables and 25 minutes.
  if (withTime_->isChecked()) plan.startsAt = kit::chileTime(today_, start_->time());
  plan.firstTable = firstTable_->value();
  plan.tables = tables_->value();
  plan.slotMinutes = minutes_->value();
  rows_->lay(plan);
}

QCoro::Task<> ScheduleRoundSheet::save() {
  if (busy() || rows_->rows().empty()) co_return;
  // An old load error goes away together with its flag, so a failure of this save is not shown
  // with the retry for loading.
  error_.reset();
  roundsFailed_ = false;
  Action action(this);

  // What is on the sheet now; later edits are not sent.
  wire::ScheduleBody body;
  for (const auto& row : rows_->rows()) {
    wire::ScheduleItem item;
    item.match_id = row.match.id;
    item.table_no = wire::Opt<int64_t>::of(row.table);
    // A row without a time leaves the field unset and sends its table alone.
    if (row.at) item.scheduled_at = wire::Opt<std::string>::of(kit::instantText(*row.at));
    body.items.push_back(std::move(item));
  }
  const kit::Api api = model_.api().about(QStringLiteral("la programación de ") + changeWords().what);
  auto r = co_await api.scheduleRound(body);
  // The sheet may have gone while the answer was on its way, so this is checked before any member
  // is touched.
  if (!action.alive()) co_return;
  if (r) {
    action.finish();
    emit saved();
    accept();
    co_return;
  }
  // A cancelled save leaves no message, though saveFailed is still emitted below.
  if (!r.error().isCancelled()) {
    error_ = kit::failureText(r.error());
    // Closed meanwhile: the window says it, and opens the sheet again; a
    // save whose answer is late is followed to its end.
    action.fail(r.error(), *error_);
  }
  // Finished before refresh, which asks busy() whether the save button may be enabled.
  action.finish();
  refresh();
  emit saveFailed();
}

void ScheduleRoundSheet::lateEnded(const LateEnd& end) {
  if (!end.current) return;  // a press made since says what happens
  if (end.landed == true) emit saved();  // the desk reloads
  // Checked only after saved is emitted, so a late success is reported even when the sheet is
  // already closed.
  if (closed()) return;
  if (end.landed == true) {
    accept();
    return;
  }
  error_ = end.reason;
  refresh();
}

Sheet::ChangeWords ScheduleRoundSheet::changeWords() const {
  // The round and its category as the pickers name them.
  const QString round = roundPicker_->currentIndex() >= 0 ? roundPicker_->currentText() : QStringLiteral("la ronda");
  if (categoryPicker_->currentIndex() < 0) return {QStringLiteral("programó"), QStringLiteral("«%1»").arg(round)};
  // Both names are filled in by one arg call, so a "%2" inside a round's name is left as it is. A
  // round "Final" in category "Juvenil" gives "«Final» de Juvenil".
  return {QStringLiteral("programó"), QStringLiteral("«%1» de %2").arg(round, categoryPicker_->currentText())};
}

// Derives all widget states from the members and the row count, and holds no state itself, so it
// can be called at any time and as often as needed.
void ScheduleRoundSheet::refresh() {
  const bool hasRows = rows_->rowCount() > 0;
  roundPicker_->setEnabled(!rounds_.isEmpty());
  start_->setEnabled(withTime_->isChecked());
  minutes_->setEnabled(withTime_->isChecked());
  distribute_->setEnabled(hasRows);
  view_->setVisible(hasRows);
  empty_->setVisible(!hasRows);
  empty_->setText(rounds_.isEmpty() ? QStringLiteral("Esta categoría no tiene partidos por programar.")
                                    : QStringLiteral("Elige una ronda."));
  // Only a failed load gets a retry action; a failed save is repeated with the save button.
  if (roundsFailed_) {
    banner_->setMessage(error_.value_or(QString()), [this] { reloadRounds(); });
  } else {
    banner_->setMessage(error_.value_or(QString()));
  }
  save_->setEnabled(hasRows && !busy());
  // Comes last, because showing or hiding the list, the empty line or the banner changes the
  // height needed.
  fit();
}

void ScheduleRoundSheet::fit() {
  QLayout* l = layout();
  // Makes the layout take in what was just shown or hidden before it is asked for a size.
  l->activate();
  // Wrapped labels need more height when narrow, so the height is asked for at the fixed width of
  // 760 when the layout supports it.
  const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(kWidth) : l->totalSizeHint().height();
  setFixedSize(kWidth, h);
}

}  // namespace quelvas::ui
