#pragma once
// One match in one row, as every list of matches shows it: who plays whom,
// the context (category and group or round), table, time, score, a mark for
// a change not yet published, and the "Resultado"/"Corregir" button that asks
// the host to open the result sheet.
//
// Lists of any length are model/view: a MatchListModel holds the matches, a
// MatchRowDelegate paints each row, and MatchList puts both together in one
// view that, inside a scrolling page, grows to show every row. Hosts give it
// matches with setMatches() (rows whose match did not change stay as they
// are) and listen to resultRequested():
//
//   auto* list = new MatchList(MatchList::Context::withoutCategory, this);
//   connect(list, &MatchList::resultRequested, this, [this](const wire::Match& m) { ... });
//   list->setMatches(group.matches);
#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <vector>

#include "app/ui/style/accessible.hpp"
#include "core/wire/records.hpp"

namespace quelvas::ui {

// The name shown for one side of a match: the player's name, else the text of
// where that player comes from, else "Por definir".
QString sideName(const wire::Slot& slot);

// What a row shows for a match, worked out once; the delegate paints it.
struct MatchRowLook {
  QString context;   // category name (when asked for) and label, joined by " · "
  QString p1;        // side names
  QString p2;
  bool p1Wins = false;  // drawn bold
  bool p2Wins = false;
  QString table;     // "Mesa 3", or empty
  QString time;      // "10:30" in Santiago, or empty
  QString score;     // "2-1", or empty
  bool draft = false;        // "borrador" after the score
  bool pendingSync = false;  // the "Cambio por publicar" mark
  QString action;            // "Resultado" or "Corregir"
  bool actionEnabled = false;  // both players known
  bool operator==(const MatchRowLook&) const = default;
};
MatchRowLook matchRowLook(const wire::Match& match, bool showCategory);

// A list of matches. setMatches() turns the rows it holds into the new list
// with the fewest changes: rows of unchanged matches are left alone, a
// changed match updates its row, and only new, gone or moved matches insert,
// remove or move rows (matches are told apart by id).
class MatchListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit MatchListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole and AccessibleTextRole: the row as one sentence.
  QVariant data(const QModelIndex& index, int role) const override;

  void setMatches(std::vector<wire::Match> matches);
  const std::vector<wire::Match>& matches() const { return matches_; }
  const wire::Match& match(int row) const { return matches_[static_cast<size_t>(row)]; }
  // The row of a match, or -1.
  int rowOf(const QString& matchID) const;

 private:
  std::vector<wire::Match> matches_;
};

// Paints the rows of a MatchListModel and turns a click on a row's button
// into resultRequested (only when the button is enabled). Each row ends with
// a divider line when `dividers` is on. The button of the row that has the
// keyboard focus shows a focus ring.
class MatchRowDelegate : public QStyledItemDelegate, public RowButtons {
  Q_OBJECT

 public:
  MatchRowDelegate(bool showCategory, QObject* parent = nullptr);

  bool showCategory() const { return showCategory_; }
  void setDividers(bool on) { dividers_ = on; }
  // Whether the last row ends with a divider too (on by default; a list on
  // its own block leaves it out).
  void setLastDivider(bool on) { lastDivider_ = on; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The height of every row.
  static int rowHeight();
  // Where the result button stands in a row drawn in `rowRect`.
  static QRect buttonRect(const QRect& rowRect);

  // The result button, by its title, enabled when both players are known.
  QList<Button> rowButtons(const QModelIndex& index) const override;
  void pressRowButton(const QModelIndex& index, int n) override;

 signals:
  void resultRequested(const QModelIndex& index);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  bool showCategory_;
  bool dividers_ = true;
  bool lastDivider_ = true;
  QPersistentModelIndex pressed_;
};

// A view of match rows with its own model and delegate. With `fitsContent`
// (the default) it is as tall as all its rows and never scrolls itself: put
// it in a page that scrolls. Return, Enter or Space on the current row (and a
// double click on a row) press its button when it is enabled; assistive
// technology finds the button as the row's action.
class MatchList : public ButtonRowList {
  Q_OBJECT

 public:
  enum class Context { withCategory, withoutCategory };
  explicit MatchList(Context context, QWidget* parent = nullptr);

  void setMatches(std::vector<wire::Match> matches) { model_->setMatches(std::move(matches)); }
  const std::vector<wire::Match>& matches() const { return model_->matches(); }
  MatchListModel* matchModel() const { return model_; }
  MatchRowDelegate* rowDelegate() const { return delegate_; }

  void setFitsContent(bool on);
  // The result button of a row, in viewport coordinates (empty for no row).
  QRect resultButtonRect(int row) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void resultRequested(const wire::Match& match);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void request(const QModelIndex& index);
  MatchListModel* model_;
  MatchRowDelegate* delegate_;
  bool fitsContent_ = true;
};

}  // namespace quelvas::ui
