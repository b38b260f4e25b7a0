#pragma once
// One tournament as a navigation stack: its control desk at the root and one
// category screen per route of its path above it, with a back control while
// anything is pushed. Choosing another tournament makes a new view, so the
// path always starts empty.
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include "app/kit/app_model.hpp"
#include "app/ui/desk/tournament_route.hpp"

namespace quelvas::ui {

class TournamentView : public QWidget {
  Q_OBJECT

 public:
  TournamentView(kit::AppModel& model, QString tournamentID, QWidget* parent = nullptr);

  const QString& tournamentID() const { return tournamentID_; }
  TournamentPath& path() { return path_; }
  QStackedWidget* stack() const { return stack_; }
  QToolButton* backButton() const { return back_; }

 private:
  // Makes the pushed screens match the path: drops those above the part
  // that still agrees, pushes one per new route.
  void follow();

  kit::AppModel& model_;
  QString tournamentID_;
  TournamentPath path_;
  QWidget* bar_;
  QToolButton* back_;
  QStackedWidget* stack_;
  QList<TournamentRoute> shown_;  // the routes of the pushed screens, bottom first
};

}  // namespace quelvas::ui
