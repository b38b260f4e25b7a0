/*
 * Builds the views of a category's groups and standings from what the store holds. Signals from
 * the store lead to a refresh: group cards are matched by id and kept, standings tables are reused
 * by position, and a draw goes out through the host after its permission is checked. The standings
 * table is painted by hand, so its measuring methods (column widths, row tops, cell rectangles)
 * are shared by painting, tooltips and accessibility and have to stay in agreement. Row 0 is the
 * header there, players start at row 1, and a cell's number is row times nine plus column.
 */
#include "app/ui/category/category_groups.hpp"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>
#include <algorithm>

#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/grid_layout.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

// Names come from data, and a QLabel left to detect its format could take one as rich text; plain
// text shows the characters as they are.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The parameters are taken by value because a coroutine keeps copies of them in its frame;
// references could dangle once it suspends at the await.
QCoro::Task<kit::Done> drawGroups(kit::Api api, QString id, bool force) {
  co_return co_await succeeded(api.generateGroups(id, force));
}

}  // namespace

// ---- GroupCard ----

GroupCard::GroupCard(QWidget* parent) : Card(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(10);
  auto* head = new QHBoxLayout();
  name_ = plainLabel({}, this);
  setTextStyle(name_, TextStyle::headline);
  setTextTone(name_, Tone::ink);
  count_ = plainLabel({}, this);
  setTextStyle(count_, TextStyle::caption);
  setTextTone(count_, Tone::inkMuted);
  head->addWidget(name_);
  head->addStretch();
  head->addWidget(count_);
  col->addLayout(head);
  // Every name shown, wrapped; a name wider than the card breaks where it must.
  auto* members = new ElidedLabel(this);
  members->setMaximumLines(0);
  // The line limit belongs to ElidedLabel while the field is a plain QLabel pointer, so it is set
  // through the local before the type is given up.
  members_ = members;
  setTextStyle(members_, TextStyle::caption);
  setTextTone(members_, Tone::inkMuted);
  col->addWidget(members_);
  // The matches on a rounded block of their own.
  matchesBlock_ = new Surface(Tone::surface2, 8, this);
  auto* block = new QVBoxLayout(matchesBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(0);
  matches_ = new MatchList(MatchList::Context::withoutCategory, matchesBlock_);
  matches_->rowDelegate()->setLastDivider(false);
  block->addWidget(matches_);
  col->addWidget(matchesBlock_);
  connect(matches_, &MatchList::resultRequested, this, &GroupCard::resultRequested);
}

// Refills the existing widgets, so a reload keeps the card itself. With 3 of 6 matches played the
// count reads "3 de 6 jugados".
void GroupCard::setGroup(const wire::Group& g) {
  name_->setText(kit::qs(g.name));
  count_->setText(QStringLiteral("%1 de %2 jugados").arg(kit::playedMatches(g)).arg(g.matches.size()));
  QStringList names;
  for (const auto& m : g.members) names << kit::qs(m.name);
  members_->setText(names.join(QStringLiteral(" · ")));
  // Read back from the label, so the name has to be set before this line.
  matches_->setAccessibleName(name_->text());
  matches_->setMatches(g.matches);
}

// ---- CategoryGroups ----

CategoryGroups::CategoryGroups(CategoryView& host, QWidget* parent) : QWidget(parent), host_(host) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);

  // Two alternative bodies share the column: refresh() shows this one without groups and full_
  // otherwise.
  empty_ = new QWidget(this);
  auto* emptyCol = new QVBoxLayout(empty_);
  emptyCol->setContentsMargins(0, 0, 0, 0);
  emptyCol->setSpacing(10);
  auto* none = plainLabel(QStringLiteral("Todavía no hay grupos."), empty_);
  setTextStyle(none, TextStyle::title3, QFont::DemiBold);
  setTextTone(none, Tone::ink);
  auto* how = plainLabel(
      QStringLiteral("Se arman con los inscritos aprobados, repartidos por ranking (serpentina)."), empty_);
  how->setWordWrap(true);
  setTextTone(how, Tone::inkMuted);
  generate_ = new PrimaryButton(QStringLiteral("Generar grupos"), empty_);
  emptyCol->addWidget(none);
  emptyCol->addWidget(how);
  emptyCol->addWidget(generate_, 0, Qt::AlignLeft);
  col->addWidget(empty_);

  full_ = new QWidget(this);
  auto* fullCol = new QVBoxLayout(full_);
  fullCol->setContentsMargins(0, 0, 0, 0);
  fullCol->setSpacing(16);
  auto* head = new QHBoxLayout();
  count_ = plainLabel({}, full_);
  setTextStyle(count_, TextStyle::title3, QFont::Bold);
  setTextTone(count_, Tone::ink);
  redraw_ = new QPushButton(QStringLiteral("Volver a sortear…"), full_);
  redraw_->setToolTip(QStringLiteral("Rearma los grupos con los inscritos de ahora. Si ya hay resultados, se pierden."));
  head->addWidget(count_);
  head->addStretch();
  head->addWidget(redraw_);
  fullCol->addLayout(head);
  grid_ = new QWidget(full_);
  // Each card at the top of its cell, as tall as its own matches.
  (new AdaptiveGridLayout(420, 16, grid_))->setTopAligned(true);
  fullCol->addWidget(grid_);
  col->addWidget(full_);
  col->addStretch();

  // The lambda fixes force to false; connected directly, the button's checked flag would arrive as
  // the force argument.
  connect(generate_, &QPushButton::clicked, this, [this] { generate(false); });
  connect(redraw_, &QPushButton::clicked, this, &CategoryGroups::askRedraw);
  connect(&host_.store(), &kit::CategoryStore::groupsChanged, this, &CategoryGroups::refresh);
  connect(&host_.store(), &kit::CategoryStore::allowsChanged, this, &CategoryGroups::refresh);
  // Shows what the store already holds, since a signal sent before the connections were made is
  // missed. It comes last because refresh() touches the widgets built above.
  refresh();
}

// Reconciles the cards with the store's groups. With cards for A, B and C and groups now B, C and
// D, the cards of B and C are refilled, D gets a new one, A's is deleted, and the grid is laid out
// again.
void CategoryGroups::refresh() {
  const auto& groups = host_.store().groups();
  empty_->setVisible(groups.empty());
  full_->setVisible(!groups.empty());
  count_->setText(QStringLiteral("%1 grupos").arg(groups.size()));
  // A frozen category is not drawn again.
  generate_->setVisible(host_.allows().draw);
  redraw_->setVisible(host_.allows().draw);
  const auto notes = host_.matchNotes();
  // Cards are kept by group: a reload updates them in place, and the grid is
  // laid out again only when the groups themselves changed.
  QHash<QString, GroupCard*> next;
  QList<GroupCard*> order;
  for (const auto& g : groups) {
    QString id = kit::qs(g.id);
    // Taking the card out of the old hash, not just looking it up, is what leaves only the
    // vanished groups there for the deletion below.
    GroupCard* card = byID_.take(id);
    if (!card) {
      card = new GroupCard(grid_);
      // Connected only on creation; doing it for a reused card as well would open the result once
      // more after each reload.
      connect(card, &GroupCard::resultRequested, &host_, &CategoryView::showResult);
    }
    card->setGroup(g);
    card->matches()->setNotes(notes);
    next.insert(id, card);
    order.append(card);
  }
  qDeleteAll(byID_);  // groups that are gone
  byID_ = std::move(next);
  // order_ may still hold addresses of cards just deleted, so the pointers are only compared, not
  // followed. New cards were allocated before the old ones were freed, so a new card cannot have
  // an old one's address and pass for it.
  if (order != order_) {
    // Deleting a layout item leaves its widget alive, so the kept cards can be added again in the
    // new order. A deleted card has already left the layout by itself.
    QLayout* grid = grid_->layout();
    while (QLayoutItem* item = grid->takeAt(0)) delete item;
    for (auto* card : order) grid->addWidget(card);
  }
  order_ = std::move(order);
}

QList<GroupCard*> CategoryGroups::cards() const { return order_; }

// Does nothing without a category or while drawing is not allowed. The id is copied out, because
// the action must not depend on a reference into the store, whose category may be replaced
// meanwhile.
void CategoryGroups::generate(bool force) {
  const auto& c = host_.store().category();
  if (!c || !host_.allows().draw) return;
  kit::Api api = host_.model().api();
  QString id = kit::qs(c->id);
  host_.act(QStringLiteral("groups"), [api, id, force] { return drawGroups(api, id, force); },
            force ? static_cast<QAbstractButton*>(redraw_) : generate_);
}

// Only asks; the draw starts from the confirmation. generate() checks the permission again there,
// since it can be withdrawn while the dialog is open.
void CategoryGroups::askRedraw() {
  if (!host_.allows().draw) return;
  confirm_ = confirmDestructive(
      this, QStringLiteral("¿Volver a sortear los grupos?"),
      QStringLiteral("Se borran los grupos actuales, con sus partidos y resultados, y se arman otra vez con los "
                     "inscritos de ahora."),
      QStringLiteral("Sortear de nuevo"), [this] { generate(true); });
}

// ---- StandingsGrid ----

namespace {

// The order has to match the cases of cell(), and the length has to equal StandingsGrid::kColumns:
// widths are measured over this list, while cell numbers are computed with the constant.
const QStringList kHeaders{"#", "Jugador", "PJ", "PG", "PP", "SF", "SC", "Dif", "Pts"};
constexpr int kColumnGap = 18;
constexpr int kRowGap = 6;
constexpr int kPad = 14;
constexpr int kMark = 14;

// The application's font (DejaVu Sans) draws digits of equal width.
QFont numberFont(QFont f) { return f; }

// One cell of the table: a column header (row 0) or a player's cell.
class StandingsCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  StandingsCellAccessible(StandingsGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}
  StandingsGrid* grid() const { return grid_; }
  int row() const { return row_; }
  int column() const { return column_; }

  // A client can hold a cell after the grid is destroyed or has fewer rows; the QPointer turns
  // null in the first case and the row test catches the second.
  bool isValid() const override { return grid_ && row_ < grid_->rows(); }
  QObject* object() const override { return nullptr; }
  // A cell has no QObject behind it, so the window cannot be found through object() and is given
  // here.
  QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? grid_->accessibleCell(row_, column_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    QRect r = grid_->cellRect(row_, column_);
    // cellRect() is in the grid's own coordinates, while accessibility expects screen coordinates.
    return {grid_->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::Role role() const override { return row_ == 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.readOnly = true;
    if (row_ > 0) {
      s.focusable = true;
      // Cells do not take Qt's focus themselves; one counts as focused when the grid has the focus
      // and its keyboard position is here.
      s.focused = grid_->hasFocus() && grid_->currentRow() == row_ && grid_->currentColumn() == column_;
    }
    if (!grid_->isVisible()) s.invisible = true;
    return s;
  }
  // Header cells do not offer the table cell interface: rowIndex() would give -1 for them.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface && row_ > 0 ? static_cast<QAccessibleTableCellInterface*>(this)
                                                             : nullptr;
  }

  bool isSelected() const override { return false; }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    if (!isValid()) return {};
    return {grid_->cellInterface(0, column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  // Table rows count players only, so grid row 1 is table row 0.
  int rowIndex() const override { return row_ - 1; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QPointer<StandingsGrid> grid_;
  int row_;
  int column_;
};

// The grid as a table: its children are the header cells, then the players'
// cells, row by row.
class StandingsAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit StandingsAccessible(StandingsGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
  StandingsGrid* grid() const { return static_cast<StandingsGrid*>(widget()); }
  static constexpr int kColumns = StandingsGrid::kColumns;

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  // Includes the header: four players make 5 rows and 45 children.
  int childCount() const override { return grid()->rows() * kColumns; }
  // The inverse of indexOfChild(): child 20 is row 2, column 2, as 20 / 9 is 2 with 2 left over.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    return grid()->cellInterface(index / kColumns, index % kColumns);
  }
  // Gives -1 for an interface of another kind, a cell of another grid, or a cell whose row is
  // gone.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const StandingsCellAccessible*>(child);
    return cell && cell->grid() == grid() && cell->isValid() ? cell->row() * kColumns + cell->column() : -1;
  }
  // Tests the same rectangles the painting uses; a point in the gaps between cells or in the
  // padding belongs to no child.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = grid()->mapFromGlobal(QPoint(x, y));
    for (int r = 0; r < grid()->rows(); ++r) {
      for (int c = 0; c < kColumns; ++c) {
        if (grid()->cellRect(r, c).contains(at)) return grid()->cellInterface(r, c);
      }
    }
    return nullptr;
  }
  // With the header alone the current row is still 1, a row that does not exist, so that case is
  // turned away first.
  QAccessibleInterface* focusChild() const override {
    if (!grid()->hasFocus() || grid()->rows() < 2) return nullptr;
    return grid()->cellInterface(grid()->currentRow(), grid()->currentColumn());
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  // The row here counts players from 0, hence the step of one past the header.
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return nullptr;
    return grid()->cellInterface(row + 1, column);
  }
  QString columnDescription(int column) const override { return grid()->cell(0, column); }
  // A row is described by its player's name, which stands in column 1.
  QString rowDescription(int row) const override {
    return row >= 0 && row < rowCount() ? grid()->cell(row + 1, 1) : QString();
  }
  int columnCount() const override { return kColumns; }
  int rowCount() const override { return grid()->rows() - 1; }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  // The table has no selection, so requests to select or unselect are refused and the queries
  // above report nothing selected.
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}
};

// Qt asks with the object's own class name and then with those of its base classes; the comparison
// answers only the first. A null result leaves other objects to Qt's remaining factories.
QAccessibleInterface* standingsFactory(const QString& className, QObject* object) {
  auto* grid = qobject_cast<StandingsGrid*>(object);
  if (grid && className == QLatin1String(object->metaObject()->className())) return new StandingsAccessible(grid);
  return nullptr;
}

}  // namespace

StandingsGrid::StandingsGrid(QWidget* parent) : QWidget(parent) {
  // Qt ignores a factory that is already installed, so doing this in each grid's constructor adds
  // it once.
  QAccessible::installFactory(standingsFactory);
  // The height is fixed to sizeHint(), which follows the number of rows; only the width stretches.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  // Tab reaches the grid, but a click does not take the focus.
  setFocusPolicy(Qt::TabFocus);
  repaintOnThemeChange(this);
}

StandingsGrid::~StandingsGrid() = default;

// When the count stays the same the cell interfaces are kept: they store only a row and a column
// and read the text from the new rows when asked.
void StandingsGrid::setRows(std::vector<wire::StandingRow> rows) {
  // The cells' interfaces stand for places: they go when the rows change.
  if (rows.size() != rows_.size()) cells_.clear();
  rows_ = std::move(rows);
  // Keeps the keyboard on a row of players: from row 5, a change to three players moves it to row
  // 3. Without players it rests at 1, so users of it check rows() first. The parameter hides the
  // method's name, hence this->.
  currentRow_ = std::clamp(currentRow_, 1, std::max(1, this->rows() - 1));
  updateGeometry();
  update();
}

// The key is the number the table gives the same child, so child(), currentChild() and this method
// mean the same cell. The cast is needed because a cell keeps a non-const pointer to its grid.
QAccessibleInterface* StandingsGrid::cellInterface(int row, int column) const {
  auto* self = const_cast<StandingsGrid*>(this);
  return cells_.get(row * kColumns + column, [self, row, column] { return new StandingsCellAccessible(self, row, column); });
}

QString StandingsGrid::accessibleCell(int row, int column) const {
  QString text = cell(row, column);
  if (row > 0 && column == 1 && qualified(row)) text += QStringLiteral(", clasifica");
  return text;
}

// Column 2, for example, starts after the padding, the first two widths and two gaps: 14 + w[0] +
// 18 + w[1] + 18. A column out of range gets width 0.
QRect StandingsGrid::cellRect(int row, int column) const {
  auto w = columnWidths();
  int x = kPad;
  for (int c = 0; c < column && c < w.size(); ++c) x += w[c] + kColumnGap;
  return {x, rowTop(row), w.value(column), rowHeight()};
}

// Clamps to the players' cells, so the header cannot be reached. At an edge nothing changes, and
// nothing is repainted or announced.
void StandingsGrid::moveTo(int row, int column) {
  row = std::clamp(row, 1, std::max(1, rows() - 1));
  column = std::clamp(column, 0, kColumns - 1);
  if (row == currentRow_ && column == currentColumn_) return;
  currentRow_ = row;
  currentColumn_ = column;
  update();
  announceFocusedPart(this, currentChild());
}

// Counts the header's nine cells too: row 2, column 3 is child 21.
int StandingsGrid::currentChild() const { return rows() < 2 ? -1 : currentRow_ * kColumns + currentColumn_; }

// The handled keys are consumed even at an edge; others go to QWidget, which leaves them to the
// parent.
void StandingsGrid::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Up: moveTo(currentRow_ - 1, currentColumn_); return;
    case Qt::Key_Down: moveTo(currentRow_ + 1, currentColumn_); return;
    case Qt::Key_Left: moveTo(currentRow_, currentColumn_ + (isRightToLeft() ? 1 : -1)); return;
    case Qt::Key_Right: moveTo(currentRow_, currentColumn_ + (isRightToLeft() ? -1 : 1)); return;
    case Qt::Key_Home: moveTo(currentRow_, 0); return;
    case Qt::Key_End: moveTo(currentRow_, kColumns - 1); return;
    default: QWidget::keyPressEvent(e);
  }
}

void StandingsGrid::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
  // Passes a function, not a number, so the current cell can be worked out at the moment it is
  // needed.
  announceFocusedPartOnFocusIn(this, [this] { return currentChild(); });
}

void StandingsGrid::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

// Row r shows rows_[r - 1], and a row past the end throws from at(). The rank is printed as
// received, not derived from the position; a player without a name shows a dash.
QString StandingsGrid::cell(int row, int column) const {
  if (row == 0) return kHeaders.value(column);
  const auto& r = rows_.at(static_cast<size_t>(row - 1));
  switch (column) {
    case 0: return QString::number(r.rank);
    case 1: return r.player.name.empty() ? QStringLiteral("—") : kit::qs(r.player.name);
    case 2: return QString::number(r.played);
    case 3: return QString::number(r.wins);
    case 4: return QString::number(r.losses);
    case 5: return QString::number(r.sets_for);
    case 6: return QString::number(r.sets_against);
    case 7: return QString::number(r.sets_diff);
    case 8: return QString::number(r.points);
  }
  return {};
}

// Measuring and painting both take their font from here, so bold text gets the room it needs. The
// header returns first because qualified(0) would index before the first player and throw.
QFont StandingsGrid::cellFont(int row, int column) const {
  if (row == 0) return ui::font(TextStyle::caption, QFont::DemiBold);
  QFont f = font();
  if ((column == 1 && qualified(row)) || column == 8) f.setWeight(column == 8 ? QFont::Bold : QFont::DemiBold);
  return column == 1 ? f : numberFont(f);
}

// One height for the whole table, the tallest of the fonts compared; rowTop() relies on it to
// place rows by multiplication.
int StandingsGrid::rowHeight() const {
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  return std::max({lineHeight(font()), lineHeight(bold), lineHeight(cellFont(0, 0))});
}

// The header, the divider with a gap on each side, then the rows.
int StandingsGrid::rowTop(int row) const {
  int h = rowHeight();
  if (row == 0) return kPad;
  // With a row height of 20 the divider's pixel starts at 14 + 20 + 6 = 40, row 1 at 47 and row 2
  // at 73.
  return kPad + h + kRowGap + 1 + kRowGap + (row - 1) * (h + kRowGap);
}

namespace {

// The room a qualifier's name leaves for its mark.
constexpr int kMarkRoom = 6 + kMark;
// The least a name column keeps: a letter and "…", and the mark.
int leastNameWidth(const QFont& f) { return QFontMetrics(f).horizontalAdvance(QStringLiteral("M…")) + kMarkRoom; }

}  // namespace

// Measures the whole text from cell(), not shownName(): that one depends on columnWidths(), which
// calls this method, and the calls would never end.
QList<int> StandingsGrid::naturalWidths() const {
  QList<int> w;
  for (int c = 0; c < kHeaders.size(); ++c) {
    int m = QFontMetrics(cellFont(0, c)).horizontalAdvance(kHeaders[c]);
    for (int r = 1; r < rows(); ++r) {
      int cw = QFontMetrics(cellFont(r, c)).horizontalAdvance(cell(r, c));
      if (c == 1 && qualified(r)) cw += kMarkRoom;
      m = std::max(m, cw);
    }
    w.append(m);
  }
  return w;
}

// Only the players' column shrinks. If it wants 200 and the grid is 50 too narrow it gets 150; 180
// too narrow with a least width of 40, it stops at 40. The inner minimum keeps a column already
// below the least width from being widened.
QList<int> StandingsGrid::columnWidths() const {
  QList<int> w = naturalWidths();
  const int over = sizeHint().width() - width();
  if (over > 0) w[1] = std::max(std::min(w[1], leastNameWidth(font())), w[1] - over);
  return w;
}

// The fixed part of the width is 2 * 14 + 8 * 18 = 172. With no players the last row is the
// header, so the height is still defined.
QSize StandingsGrid::sizeHint() const {
  auto w = naturalWidths();
  int width = 2 * kPad + kColumnGap * (static_cast<int>(w.size()) - 1);
  for (int x : w) width += x;
  int height = rowTop(rows() - 1) + rowHeight() + kPad;
  return {width, height};
}

// Swaps the players' column for its least width and keeps the rest, the same floor columnWidths()
// stops at.
QSize StandingsGrid::minimumSizeHint() const {
  const QSize natural = sizeHint();
  const int name = naturalWidths().value(1);
  return {natural.width() - name + std::min(name, leastNameWidth(font())), natural.height()};
}

// For rows of players only. A qualifier's name has 20 pixels less than its column, so the mark
// after it stays inside the cell.
QString StandingsGrid::shownName(int row) const {
  const int room = columnWidths().value(1) - (qualified(row) ? kMarkRoom : 0);
  return elide(cellFont(row, 1), cell(row, 1), room);
}

// The mark follows the name as drawn, cut or whole, not the column's edge. It is centred in the
// row: a height of 20 puts it 3 pixels below the top.
QRect StandingsGrid::markRect(int row) const {
  auto w = columnWidths();
  int x = kPad + w[0] + kColumnGap + QFontMetrics(cellFont(row, 1)).horizontalAdvance(shownName(row)) + 6;
  int y = rowTop(row) + (rowHeight() - kMark) / 2;
  return {x, y, kMark, kMark};
}

void StandingsGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half pixel puts the middle of a one-pixel pen on the centre of a pixel, so the border is
  // sharp and not clipped at the widget's edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(shape, Palette::surface1());
  p.setPen(QPen(Palette::border(), 1));
  p.drawPath(shape);

  auto w = columnWidths();
  int h = rowHeight();
  // Drawn before the text so that the tint lies under it. The tint's extra 4 and 2 pixels fit
  // within the column gap of 18 and the row gap of 6.
  if (hasFocus()) {
    p.setPen(QPen(Palette::brandStrong(), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    if (rows() > 1) {
      QColor tint = Palette::brandStrong();
      tint.setAlphaF(0.18f);
      p.fillRect(cellRect(currentRow_, currentColumn_).adjusted(-4, -2, 4, 2), tint);
    }
  }
  p.setPen(QPen(Palette::border(), 1));
  qreal line = kPad + h + kRowGap + 0.5;
  p.drawLine(QPointF(kPad, line), QPointF(width() - kPad, line));
  for (int r = 0; r < rows(); ++r) {
    int x = kPad;
    int y = rowTop(r);
    for (int c = 0; c < w.size(); ++c) {
      p.setFont(cellFont(r, c));
      p.setPen(r == 0 ? Palette::inkMuted() : Palette::ink());
      // The row test has to come first: shownName() asks qualified(), which throws for the header.
      const QString text = r > 0 && c == 1 ? shownName(r) : cell(r, c);
      paintLine(&p, QRect(x, y, w[c], h), c == 1 ? Qt::AlignLeft : Qt::AlignRight, text);
      x += w[c] + kColumnGap;
    }
    // The pixmap is made for the screen's pixel ratio, and its colour is read at paint time, so a
    // repaint is enough after a theme change.
    if (r > 0 && qualified(r)) {
      p.drawPixmap(markRect(r),
                   symbolPixmap(u"arrow.up.right.circle.fill", kMark, Palette::brandStrong(), devicePixelRatioF()));
    }
  }
}

bool StandingsGrid::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    for (int r = 1; r < rows(); ++r) {
      // The mark is tested before the name because it lies inside the name's cell; over a cut
      // qualifier's mark the tip is "Clasifica", and over the rest of the cell the whole name.
      if (qualified(r) && markRect(r).contains(he->pos())) {
        QToolTip::showText(he->globalPos(), QStringLiteral("Clasifica"), this);
        return true;
      }
      // A name cut short is said whole.
      const QRect name = cellRect(r, 1);
      if (name.contains(he->pos()) && shownName(r) != cell(r, 1)) {
        // Given the name's rectangle, Qt hides the tip once the pointer leaves it.
        QToolTip::showText(he->globalPos(), wholeTextTip(cell(r, 1)), this, name);
        return true;
      }
    }
    // Elsewhere in the grid a tip left from another cell is hidden, and the event is ignored so
    // that it is not taken as answered.
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

// ---- StandingsTable ----

StandingsTable::StandingsTable(QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  heading_ = plainLabel({}, this);
  setTextStyle(heading_, TextStyle::headline);
  setTextTone(heading_, Tone::ink);
  grid_ = new StandingsGrid(this);
  col->addWidget(heading_);
  col->addWidget(grid_);
}

void StandingsTable::setGroup(const wire::GroupStandings& g) {
  heading_->setText(QStringLiteral("%1 · %2 de %3 jugados").arg(kit::qs(g.name)).arg(g.played).arg(g.total));
  // The table's accessible name is the heading just set, so it tells the group and its progress as
  // well.
  grid_->setAccessibleName(heading_->text());
  grid_->setRows(g.rows);
}

// ---- CategoryStandings ----

CategoryStandings::CategoryStandings(kit::CategoryStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  note_ = plainLabel(QStringLiteral("Las posiciones aparecen cuando hay grupos."), this);
  setTextTone(note_, Tone::inkMuted);
  col->addWidget(note_);

  incomplete_ = new QWidget(this);
  auto* row = new QHBoxLayout(incomplete_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* icon = new QLabel(incomplete_);
  // The colour is fixed in the pixmap, so a theme change needs a new one. With the icon as the
  // connection's context, the captured pointer is not used after the label is gone.
  auto paintIcon = [icon] { icon->setPixmap(symbolPixmap(u"info.circle", 16, Palette::inkMuted())); };
  paintIcon();
  connect(&Theme::instance(), &Theme::changed, icon, paintIcon);
  auto* text = plainLabel(QStringLiteral("Faltan partidos de grupo: las posiciones pueden cambiar."), incomplete_);
  setTextTone(text, Tone::inkMuted);
  row->addWidget(icon);
  row->addWidget(text);
  row->addStretch();
  col->addWidget(incomplete_);

  // A layout of its own keeps tables added later above the final stretch.
  list_ = new QVBoxLayout();
  list_->setSpacing(16);
  col->addLayout(list_);
  col->addStretch();
  connect(&store_, &kit::CategoryStore::standingsChanged, this, &CategoryStandings::refresh);
  refresh();
}

// Tables carry no id: the first shows whichever group comes first, and setGroup() overwrites its
// contents. Going from four groups to three deletes the last table and refills the others.
void CategoryStandings::refresh() {
  const auto& s = store_.standings();
  note_->setVisible(!s);
  incomplete_->setVisible(s && !s->complete);
  // Without standings this is 0, which removes all the tables and keeps the last loop from reading
  // the absent value.
  size_t n = s ? s->groups.size() : 0;
  while (static_cast<size_t>(tables_.size()) > n) delete tables_.takeLast();
  while (static_cast<size_t>(tables_.size()) < n) {
    tables_.append(new StandingsTable(this));
    list_->addWidget(tables_.last());
  }
  for (size_t i = 0; i < n; ++i) tables_[static_cast<qsizetype>(i)]->setGroup(s->groups[i]);
}

}  // namespace quelvas::ui
