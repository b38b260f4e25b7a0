#pragma once
// The application's main window ("Quelvas ZAV", 1180 × 760) with its menus,
// and the application's life: the core starts when the window first shows,
// and every quit stops it before the process ends.
#include <QMainWindow>
#include <QPointer>

#include "app/kit/app_model.hpp"

namespace quelvas::ui {

class RootView;
class SettingsView;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(kit::AppModel& model, QWidget* parent = nullptr);
  RootView* root() const { return root_; }

  // Whether this run keeps from starting a core: QUELVAS_NO_CORE present and
  // QUELVAS_DATA_DIR absent.
  static bool noCoreRun();

  // The menu commands.
  void syncNow();
  void openSettings();
  void checkForUpdates();
  void showAbout();

  SettingsView* settings() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  kit::AppModel& model_;
  RootView* root_;
  QPointer<SettingsView> settings_;
};

// Quits the application the one right way: closes the windows, stops the
// core (at most about 5 s, without freezing), then ends the event loop.
// Repeated calls while quitting do nothing.
QCoro::Task<> quitApplication(kit::AppModel& model);

// The quit paths of the process: the last window closed, SIGTERM and SIGINT,
// the end of the desktop session, and the event loop's end.
void installQuitPaths(kit::AppModel& model);

}  // namespace quelvas::ui
