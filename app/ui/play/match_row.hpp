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
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <vector>

#include "app/kit/category_rules.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/keyed_list_model.hpp"
#include "core/wire/records.hpp"

namespace quelvas::ui {

// The name shown for one side of a match: the player's name, else the text of
// where that player comes from, else "Por definir".
QString sideName(const wire::Slot& slot);

// What a list knows of a match's category beyond the match: what its play
// allows (a frozen category's row offers no result button and says why)
// and, for a bracket match, a warning that its bracket no longer matches the
// groups.
struct MatchNote {
  kit::CategoryAllows allows;
  QString text;  // said beside the row (a mark with this tooltip) and to assistive technology
  bool operator==(const MatchNote&) const = default;
};

// The note of a match among notes by category id: a frozen category's note
// counts for all its matches, a bracket's warning for its bracket matches.
MatchNote noteFor(const QHash<QString, MatchNote>& notes, const wire::Match& match);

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
  QString action;            // "Resultado" or "Corregir"; empty: no button (the play is frozen)
  bool actionEnabled = false;  // both players known
  QString note;              // the note's mark and tooltip (MatchNote::text), or empty
  bool noteFrozen = false;   // the note is about a frozen category (a lock, not a warning)
  bool operator==(const MatchRowLook&) const = default;
};
MatchRowLook matchRowLook(const wire::Match& match, bool showCategory, const MatchNote& note = {});

// A list of matches, told apart by id; DisplayRole and AccessibleTextRole
// give the row as one sentence.
class MatchListModel : public KeyedListModel<wire::Match> {
 public:
  explicit MatchListModel(QObject* parent = nullptr);
  // Notes by category id (a bracket's warning counts for its bracket matches
  // only); the rows repaint.
  void setNotes(QHash<QString, MatchNote> notes);
  MatchNote noteFor(const wire::Match& match) const;

 private:
  QHash<QString, MatchNote> notes_;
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

  void setMatches(std::vector<wire::Match> matches) { model_->setRows(std::move(matches)); }
  // What the list knows of the matches' categories (MatchNote), by category id.
  void setNotes(QHash<QString, MatchNote> notes) { model_->setNotes(std::move(notes)); }
  const std::vector<wire::Match>& matches() const { return model_->rows(); }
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
