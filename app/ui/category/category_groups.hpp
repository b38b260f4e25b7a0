#pragma once
// "Grupos": a card per group with its members and its matches (result entry
// from the rows), drawing and drawing again; "Posiciones": every group's
// table with the qualifiers marked. Both read the store; a reload updates
// the cards and tables in place.
#include <QGridLayout>
#include <QVBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "app/kit/category_store.hpp"
#include "app/ui/desk/match_row.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class CategoryView;

// One group: its name and played count, its members, its matches.
class GroupCard : public Card {
  Q_OBJECT

 public:
  explicit GroupCard(QWidget* parent = nullptr);
  void setGroup(const wire::Group& group);
  QLabel* nameLabel() const { return name_; }
  QLabel* countLabel() const { return count_; }
  QLabel* membersLabel() const { return members_; }
  MatchList* matches() const { return matches_; }
  // The rounded block the matches stand on.
  Surface* matchesBlock() const { return matchesBlock_; }

 signals:
  void resultRequested(const wire::Match& match);

 private:
  QLabel* name_;
  QLabel* count_;
  QLabel* members_;
  Surface* matchesBlock_;
  MatchList* matches_;
};

class CategoryGroups : public QWidget {
  Q_OBJECT

 public:
  CategoryGroups(CategoryView& host, QWidget* parent = nullptr);

  PrimaryButton* generateButton() const { return generate_; }
  QPushButton* redrawButton() const { return redraw_; }
  QLabel* countLabel() const { return count_; }
  QMessageBox* confirmDialog() const { return confirm_; }
  // The cards shown, in order.
  QList<GroupCard*> cards() const;

  // Draws the groups (again, with `force`).
  void generate(bool force);
  void askRedraw();

 private:
  void refresh();

  CategoryView& host_;
  QWidget* empty_;
  QWidget* full_;
  PrimaryButton* generate_;
  QPushButton* redraw_;
  QLabel* count_;
  QWidget* grid_;
  QHash<QString, GroupCard*> byID_;
  QList<GroupCard*> order_;
  QPointer<QMessageBox> confirm_;
};

// One group's table of the standings: a painted grid on a card (a tooltip
// "Clasifica" over a qualifier's mark). Narrower than its names, the
// players' column gives way: a name cut with "…" is whole in its tooltip.
// For assistive technology it is a table with a header row; Tab reaches it
// and the arrows move over its cells.
class StandingsGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 9;
  explicit StandingsGrid(QWidget* parent = nullptr);
  ~StandingsGrid() override;
  void setRows(std::vector<wire::StandingRow> rows);
  // The cell text at a row (0 is the header) and column.
  QString cell(int row, int column) const;
  // The same as assistive technology reads it (a qualifier's name says so).
  QString accessibleCell(int row, int column) const;
  int rows() const { return static_cast<int>(rows_.size()) + 1; }
  bool qualified(int row) const { return rows_.at(static_cast<size_t>(row - 1)).qualified; }
  // Where a cell stands (0 is the header row).
  QRect cellRect(int row, int column) const;
  // The cell the keyboard is on (a row of players, from 1).
  int currentRow() const { return currentRow_; }
  int currentColumn() const { return currentColumn_; }
  // The interface of a cell (0 is the header row).
  QAccessibleInterface* cellInterface(int row, int column) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The name a row shows (cut with "…" when its column is narrower).
  QString shownName(int row) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  // The columns' widths as their widest cells want them, and as they stand
  // in the grid's width (the players' column narrower when it must).
  QList<int> naturalWidths() const;
  QList<int> columnWidths() const;
  QFont cellFont(int row, int column) const;
  int rowHeight() const;
  int rowTop(int row) const;
  QRect markRect(int row) const;
  void moveTo(int row, int column);
  // The current cell as a child of the table's interface (-1: no players).
  int currentChild() const;
  std::vector<wire::StandingRow> rows_;
  int currentRow_ = 1;
  int currentColumn_ = 1;
  mutable AccessibleParts cells_;
};

class StandingsTable : public QWidget {
  Q_OBJECT

 public:
  explicit StandingsTable(QWidget* parent = nullptr);
  void setGroup(const wire::GroupStandings& group);
  QLabel* heading() const { return heading_; }
  StandingsGrid* grid() const { return grid_; }

 private:
  QLabel* heading_;
  StandingsGrid* grid_;
};

class CategoryStandings : public QWidget {
  Q_OBJECT

 public:
  CategoryStandings(kit::CategoryStore& store, QWidget* parent = nullptr);
  QLabel* note() const { return note_; }
  QWidget* incomplete() const { return incomplete_; }
  QList<StandingsTable*> tables() const { return tables_; }

 private:
  void refresh();

  kit::CategoryStore& store_;
  QLabel* note_;
  QWidget* incomplete_;
  QVBoxLayout* list_;
  QList<StandingsTable*> tables_;
};

}  // namespace quelvas::ui
