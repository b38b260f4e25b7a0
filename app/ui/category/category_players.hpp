#pragma once
// The players tab: the registrations (pending with approve and reject,
// approved with remove, which asks first for a player who already plays) on
// the left; on the right the catalog search with multi-selection, the chosen
// players named under it whatever the search shows, the enrolment of the
// selected players (through the core's preview and, for a tournament in play
// or a category already drawn, the alert with the core's warnings) and the
// new player sheet. A draft tournament's refusal offers "Abrir inscripciones".
// Every change is guarded while its request runs.
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/kit/category_store.hpp"
#include "app/kit/newest_load.hpp"
#include "app/ui/category/new_player_sheet.hpp"
#include "app/ui/style/keyed_list_model.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class CategoryView;

using PlayerModel = KeyedListModel<wire::Player>;
using RegistrationModel = KeyedListModel<wire::Registration>;

// Paints a player's two lines: the name, then "Club · 1200 pts", each cut
// with "…" when wider than `r`.
void paintPlayerLine(QPainter* p, const QRect& r, const wire::Player& player, bool enabled = true);
// Shows a player's two lines whole in a tooltip when the pointer of `e` is
// over `r` and either is cut there; whether it did.
bool tipPlayerLine(QHelpEvent* e, QAbstractItemView* v, const QRect& r, const wire::Player& player);

// A registration row: an optional seed box, the player's lines, and the
// row's buttons on the trailing side (text buttons, or one icon button). The
// row with the keyboard focus is tinted, its key button ringed.
class RegistrationDelegate : public QStyledItemDelegate, public RowButtons {
  Q_OBJECT

 public:
  enum class Kind { pending, approved };
  RegistrationDelegate(Kind kind, QObject* parent);
  // Whether a registration's buttons are disabled (its request runs).
  std::function<bool(const QString& registrationID)> busy;
  // What the category allows: without reviewing registrations, the rows
  // have no buttons.
  std::function<const kit::CategoryAllows&()> allows;
  // The rect of button `n` of a row.
  QRect buttonRect(const QRect& row, int n) const;
  int buttons() const {
    if (allows && !allows().registrations) return 0;
    return kind_ == Kind::pending ? 2 : 1;
  }
  // "Aprobar" and "Rechazar", or "Quitar de la categoría"; disabled while
  // the registration's request runs.
  QList<Button> rowButtons(const QModelIndex& index) const override;
  void pressRowButton(const QModelIndex& index, int n) override;

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& o, const QModelIndex& i) override;
  bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& o, const QModelIndex& i) override;

 signals:
  // Button `n` of a row was pressed.
  void pressed(int row, int n);

 private:
  // Where the player's lines of `row` stand.
  QRect lineRect(const QRect& row) const;
  Kind kind_;
};

// A catalog row: the player's lines and "inscrito" for an enrolled player.
class SearchDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  SearchDelegate(std::function<bool(const QString&)> enrolled, QObject* parent);
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& o, const QModelIndex& i) override;

 private:
  // Where the player's lines of `row` stand, beside "inscrito" when `enrolled`.
  static QRect lineRect(const QRect& row, bool enrolled);
  std::function<bool(const QString&)> enrolled_;
};

class CategoryPlayers : public QWidget {
  Q_OBJECT

 public:
  // The most characters the search field takes.
  static constexpr int kMaxQuery = 100;

  CategoryPlayers(CategoryView& host, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListView* searchList() const { return results_; }
  PlayerModel* resultsModel() const { return resultsModel_; }
  ButtonRowList* pendingList() const { return pendingList_; }
  ButtonRowList* approvedList() const { return approvedList_; }
  RegistrationModel* pendingModel() const { return pendingModel_; }
  RegistrationModel* approvedModel() const { return approvedModel_; }
  RegistrationDelegate* pendingDelegate() const { return pendingDelegate_; }
  RegistrationDelegate* approvedDelegate() const { return approvedDelegate_; }
  QLabel* pendingTitle() const { return pendingTitle_; }
  QLabel* approvedTitle() const { return approvedTitle_; }
  QLabel* approvedEmpty() const { return approvedEmpty_; }
  QLabel* searchNote() const { return note_; }
  ErrorBanner* banner() const { return banner_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* newPlayerButton() const { return newPlayer_; }
  PrimaryButton* enrollButton() const { return enroll_; }
  QMessageBox* lateAlert() const { return lateAlert_; }
  // The question before removing a player who already plays.
  QMessageBox* removeQuestion() const { return removeQuestion_; }
  // The line of the chosen players ("Elegidos:"), and the button that drops
  // one of them from the choice.
  QWidget* chosenLine() const { return chosenLine_; }
  QToolButton* dropButton(const QString& playerID) const;
  NewPlayerSheet* newPlayerSheet() const { return sheet_; }
  // The selected players, in the order they were selected.
  const QStringList& selected() const { return selected_; }

  // Enrols players; `confirmLate` skips the preview.
  void enroll(QStringList ids, bool confirmLate);
  void review(const wire::Registration& r, const QString& status);
  // Removes a registration: at once for a player not drawn yet; for one in a
  // group or the bracket, or in a finished category, after asking.
  void remove(const wire::Registration& r);
  void openRegistration();
  void openNewPlayer();

 signals:
  // A search answered and its rows are shown.
  void searched();
  // An enrolment, review, removal or opening ended, its reload included.
  void changeFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showRegistrations();
  void showSearchState();
  void syncSelection();
  void refreshButtons();
  void showChosen();
  // An enrolment's, review's or removal's failure (empty: none).
  void setError(const QString& text, bool offerOpening = false);
  // The banner: an action's failure, else a failed search's with
  // "Reintentar".
  void showBanner();
  void fitList();
  void removeNow(const wire::Registration& r);
  QCoro::Task<> search(QString query);
  QCoro::Task<> runEnroll(QStringList ids, bool confirmLate);
  QCoro::Task<> runChange(QString key, std::function<QCoro::Task<kit::Done>()> call, QString categoryID);
  QCoro::Task<> runOpen(QString tournamentID);
  QCoro::Task<> reloadStore();
  // Asks to confirm an enrolment that the core warns about: a tournament
  // under way (`late`) or a category already drawn.
  void askLate(QStringList ids, QStringList warnings, bool late);

  CategoryView& host_;
  kit::CategoryStore& store_;
  QSet<QString> running_;
  QSet<QString> enrolled_;
  QStringList selected_;
  QHash<QString, QString> names_;  // of the chosen players, by id
  QStringList shownChosen_;
  bool syncing_ = false;
  kit::NewestLoad searches_;
  QTimer debounce_;
  QString actionError_;
  bool offerOpening_ = false;
  QString searchError_;
  bool searchRetry_ = true;  // whether asking again may mend the failed search
  QString answered_;         // the query of the search the list shows

  QLabel* pendingTitle_;
  QWidget* pendingCard_;
  RegistrationModel* pendingModel_;
  RegistrationDelegate* pendingDelegate_;
  ButtonRowList* pendingList_;
  QLabel* approvedTitle_;
  RegistrationModel* approvedModel_;
  RegistrationDelegate* approvedDelegate_;
  ButtonRowList* approvedList_;
  QLabel* approvedEmpty_;
  QLineEdit* search_;
  PlayerModel* resultsModel_;
  QListView* results_;
  QLabel* note_;
  QWidget* chosenLine_;
  QLabel* chosenTitle_;
  QList<QToolButton*> dropButtons_;
  ErrorBanner* banner_;
  QPushButton* open_;
  QPushButton* newPlayer_;
  PrimaryButton* enroll_;
  QPointer<QMessageBox> lateAlert_;
  QPointer<QMessageBox> removeQuestion_;
  QPointer<NewPlayerSheet> sheet_;
};

}  // namespace quelvas::ui
