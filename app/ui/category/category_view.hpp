#pragma once
// The screen of one category, pushed above the control desk: the header
// (name, state, plan), the tabs the category's format allows, and what the
// tabs share: the store, the action runner, the result sheet, the notice of
// a bracket that no longer matches the groups and the "Más" menu (close,
// reopen, erase groups and bracket).
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/kit/app_model.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/category_store.hpp"
#include "app/ui/category/confirm_word_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class BracketDriftNotice;
class FrozenNotice;
class SegmentedPicker;
class StatePill;

// A change one of the tabs asks for, run by the view.
using Operation = std::function<QCoro::Task<kit::Done>()>;

// A call whose answer is not used: only whether it went through.
template <class T>
QCoro::Task<kit::Done> succeeded(QCoro::Task<kit::Reply<T>> call) {
  auto r = co_await std::move(call);
  if (!r) co_return std::unexpected(r.error());
  co_return kit::Done{};
}

// Said while a category's play is frozen: why, in the core's words ("La
// categoría está cerrada: …" or "El torneo ya terminó: …"), and the button
// that unfreezes it ("Reabrir categoría" or "Volver a poner en juego").
class FrozenNotice : public QWidget {
  Q_OBJECT

 public:
  explicit FrozenNotice(QWidget* parent = nullptr);
  // Shown, with the category's reason and unfreeze button, while it is frozen.
  void setAllows(const kit::CategoryAllows& allows);
  kit::Frozen frozen() const { return frozen_; }
  QLabel* text() const { return text_; }
  QPushButton* button() const { return button_; }

 signals:
  void unfreeze(kit::Frozen frozen);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  kit::Frozen frozen_ = kit::Frozen::open;
  QLabel* symbol_;
  QLabel* text_;
  QPushButton* button_;
};

class CategoryView : public QWidget {
  Q_OBJECT

 public:
  CategoryView(kit::AppModel& model, QString categoryID, QWidget* parent = nullptr);
  ~CategoryView() override;
  const QString& categoryID() const { return categoryID_; }

  kit::AppModel& model() const { return model_; }
  kit::CategoryStore& store() { return *store_; }
  kit::CategoryTab tab() const { return tab_; }
  QWidget* tabView() const { return tabView_; }
  ErrorBanner* banner() const { return banner_; }
  // The notice, over the summary, groups, standings and bracket tabs, that
  // the bracket no longer matches the groups.
  BracketDriftNotice* driftNotice() const { return drift_; }
  // The notice, over every tab, that the category's play is frozen (closed,
  // or its tournament finished), with the button that unfreezes it.
  FrozenNotice* frozenNotice() const { return frozen_; }
  QAction* resetAction() const { return resetAction_; }
  const QString& actionError() const { return actionError_; }
  QToolButton* moreButton() const { return more_; }
  QMenu* moreMenu() const { return menu_; }
  SegmentedPicker* picker() const { return picker_; }
  QLabel* titleLabel() const { return navTitle_; }
  StatePill* pill() const { return pill_; }

  // What the tabs' match lists know of this category: while its play is
  // frozen, its rows offer no result (the notice above says why).
  QHash<QString, MatchNote> matchNotes() const;
  // What the category's play allows now: every tab offers only that.
  const kit::CategoryAllows& allows() const { return store_->allows(); }
  // The header's plan line, as the core says it.
  QLabel* planLabel() const { return plan_; }

  // Shows a tab (the picker and the summary's next step).
  void go(kit::CategoryTab tab);
  // Runs a change: clears the action error, runs `op`, reloads the store on
  // success and shows the failure otherwise. While it runs (and reloads)
  // `button` is disabled and another action of the same `key` is ignored.
  void act(const QString& key, Operation op, QAbstractButton* button = nullptr);
  // Whether an action of `key` is running.
  bool acting(const QString& key) const { return running_.contains(key); }
  // Opens the result sheet of a match; a save reloads the store.
  void showResult(const wire::Match& match);
  // Opens the confirm-by-typing sheet for a request.
  ConfirmWordSheet* confirmWord(ConfirmWordRequest request);
  // Reads the category again.
  void reload();

  // The menu's actions. "Más" reopens a closed category (`closed_at` set)
  // and closes any other, finished or not.
  void closeOrReopen();
  bool closed() const;
  // "Volver a poner en juego" (a finished tournament): asks first, then
  // moves the tournament back in play.
  QMessageBox* askResume();
  void askReset();
  // "Regenerar llave…" (the bracket tab and the summary's notice): the
  // confirmation by typing "REGENERAR"; the store reloads before it closes.
  ConfirmWordSheet* askRegenerateBracket();

 signals:
  // An action run by act() ended, its reload included (either way).
  void actionFinished(const QString& key);
  // The result sheet opened for a match.
  void resultSheetOpened(QDialog* sheet);

 private:
  QCoro::Task<> runAction(QString key, Operation op, QPointer<QAbstractButton> button);
  void showCategory();
  void showAllows();
  void showDrift();
  void showBanner();
  void setActionError(QString text);

  kit::AppModel& model_;
  QString categoryID_;
  kit::CategoryStore* store_;
  kit::CategoryTab tab_ = kit::CategoryTab::summary;
  QString actionError_;
  QSet<QString> running_;

  QLabel* navTitle_;
  QToolButton* more_;
  QMenu* menu_;
  QAction* closeAction_;
  QAction* resetAction_;
  QLabel* name_;
  StatePill* pill_ = nullptr;
  QLabel* plan_;
  SegmentedPicker* picker_;
  QScrollArea* scroll_;
  QWidget* column_;
  ErrorBanner* banner_;
  BracketDriftNotice* drift_;
  bool driftWanted_ = false;
  bool driftOffer_ = false;
  FrozenNotice* frozen_;
  QPointer<QMessageBox> resumeQuestion_;
  QWidget* tabView_ = nullptr;
};

}  // namespace quelvas::ui
