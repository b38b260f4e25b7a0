#pragma once
// The main view of the signed-in application: the tournaments of this
// computer in a sidebar, the chosen one in the detail (its control desk and
// category screens), and the sync strip along the bottom. The list loads when
// the view is made and again on every change the core reports; it hosts the
// new-tournament sheet.
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/kit/app_model.hpp"
#include "app/kit/newest_load.hpp"
#include "app/ui/style/placeholder.hpp"
#include "app/ui/tournaments/new_tournament_view.hpp"

namespace quelvas::ui {

class TournamentList;
class SyncStrip;
class TournamentView;

// The detail while no tournament is chosen: "Elige un torneo" while there
// are tournaments, otherwise "Crea tu primer torneo" with "Nuevo torneo".
class EmptyDetail : public Placeholder {
  Q_OBJECT

 public:
  explicit EmptyDetail(bool hasTournaments, QWidget* parent = nullptr);
  void setHasTournaments(bool has);
  bool hasTournaments() const { return has_; }
  QPushButton* createButton() const { return create_; }

 signals:
  void createRequested();

 private:
  bool has_ = false;
  QPushButton* create_;
};

class MainView : public QWidget {
  Q_OBJECT

 public:
  explicit MainView(kit::AppModel& model, QWidget* parent = nullptr);

  // The chosen tournament's id, or empty.
  const QString& selection() const { return selection_; }
  // Chooses a tournament (empty: none); another one replaces the detail.
  void select(const QString& id);
  // The failure text of the last failed load; empty after a good one.
  QString loadError() const;
  // Opens the new-tournament sheet (one at a time).
  void openCreation();
  // Reads the list again; a newer load supersedes an older one.
  QCoro::Task<> load();

  TournamentList* list() const { return list_; }
  // The detail: a TournamentView while one is chosen, else EmptyDetail.
  TournamentView* tournamentView() const;
  EmptyDetail* emptyDetail() const;
  NewTournamentView* sheet() const { return sheet_; }

 signals:
  // A load ended and its outcome is shown (a superseded one says nothing).
  void loadFinished();

 private:
  void showDetail();
  void onCreated(const QString& id);

  kit::AppModel& model_;
  TournamentList* list_;
  SyncStrip* strip_;
  QSplitter* splitter_;
  QWidget* detailArea_;
  QWidget* detail_ = nullptr;
  QString selection_;
  QPointer<NewTournamentView> sheet_;
  kit::NewestLoad loads_;
};

}  // namespace quelvas::ui
