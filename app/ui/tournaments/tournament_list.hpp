#pragma once
// The sidebar: the tournaments of this computer, one row each with its date,
// status and publication state, under a failure banner, with the "Nuevo
// torneo" button. It shows what the main view loaded; it reads nothing from
// the core itself.
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <vector>

#include "app/ui/style/keyed_list_model.hpp"
#include "app/ui/style/placeholder.hpp"
#include "app/ui/style/widgets.hpp"
#include "app/ui/tournaments/sync_text.hpp"
#include "core/wire/records.hpp"

class QLabel;

namespace quelvas::ui {

// The tournaments as rows, in the core's order. A reload touches only the
// rows that changed: new ones are inserted, gone ones removed, moved ones
// moved, changed ones repainted. DisplayRole is the name.
class TournamentListModel : public KeyedListModel<wire::TournamentSummary> {
 public:
  enum Role {
    idRole = kKeyRole,
    dateRole,        // the date as shown, or empty
    statusRole,      // the status label
    syncTextRole,
    syncToneRole,    // a Tone, as int
    syncSymbolRole,
  };

  explicit TournamentListModel(QObject* parent = nullptr);

  // What holds the whole application's publishing back (publishingHeld):
  // every row's mark says it instead of the row's own status, as the strip
  // does. Rows repaint when it changes.
  void setPublishingHeld(std::optional<SyncLook> held);

 private:
  SyncLook look(const wire::TournamentSummary& t) const { return describePublication(held_, t.sync); }
  std::optional<SyncLook> held_;
};

// One tournament: its name; the date, a middle dot and the status; the
// publication badge.
class TournamentRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  // Where the name of the row `row` stands.
  static QRect nameRect(const QRect& row);
  QPixmap symbol(const QString& name, int size, const QColor& color, qreal dpr) const;
  mutable QHash<QString, QPixmap> symbols_;
};

class TournamentList : public QWidget {
  Q_OBJECT

 public:
  explicit TournamentList(QWidget* parent = nullptr);

  // The rows of a load; the chosen tournament stays chosen.
  void setTournaments(std::vector<wire::TournamentSummary> list);
  // A failure text above the rows; empty hides it. With `retry` (a failed
  // load), "Reintentar" beside it.
  void setError(const QString& text, std::function<void()> retry = {});
  // The tournament shown as chosen; empty, or one not in the list: none.
  void setSelection(const QString& id);

  TournamentListModel* model() const { return model_; }
  QListView* view() const { return view_; }
  ErrorBanner* banner() const { return banner_; }

 signals:
  // The organiser chose a row, or cleared the choice (empty id).
  void selectionChosen(const QString& id);
  void createRequested();

 private:
  void refresh();
  void showSelection();

  TournamentListModel* model_;
  QListView* view_;
  ErrorBanner* banner_;
  Placeholder* placeholder_;
  QToolButton* newButton_;
  QLabel* header_;
  QString selection_;
  bool applying_ = false;  // rows or selection changing from here, not from the organiser
};

}  // namespace quelvas::ui
