#pragma once
// The control desk of one tournament: the root of the tournament's
// navigation stack. (Until the desk is built it shows the tournament's name.)
#include <QLabel>
#include <QWidget>

#include "app/kit/app_model.hpp"
#include "app/ui/desk/tournament_route.hpp"

namespace quelvas::ui {

class ControlDeskView : public QWidget {
  Q_OBJECT

 public:
  ControlDeskView(kit::AppModel& model, QString tournamentID, TournamentPath& path, QWidget* parent = nullptr);
  const QString& tournamentID() const { return tournamentID_; }

 private:
  QCoro::Task<> load();
  kit::AppModel& model_;
  QString tournamentID_;
  TournamentPath& path_;
  QLabel* title_;
};

}  // namespace quelvas::ui
