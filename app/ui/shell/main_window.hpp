#pragma once
// The application's main window ("Quelvas ZAV", 1180 × 760) with its menus,
// and the application's life: the core starts when the window first shows,
// and every quit stops it before the process ends.
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <chrono>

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

  // The sheet or question open over the window, if any.
  QDialog* blockingDialog() const;
  // What the desktop's close of the window does while a dialog blocks it
  // (Qt would drop it): a sheet is closed first, then the window; a question
  // is brought forward to be answered.
  void closeOverDialogs();

 protected:
  void showEvent(QShowEvent* e) override;
  // Closing while changes are on their way to the core quits the one right
  // way, which waits for them with the window shown.
  void closeEvent(QCloseEvent* e) override;

 private:
  kit::AppModel& model_;
  RootView* root_;
  QPointer<SettingsView> settings_;
};

// Quits the application the one right way: first waits for the changes
// still on their way to the core (at most quitWait(), the window shown with a
// notice); when some are left, asks the organiser (`ask`) whether to quit all
// the same ("No salir" keeps the application running), naming each, or
// names them on standard error. Then closes the windows, stops the core (at
// most about 5 s, without freezing) and ends the event loop. Without asking
// (a signal) the whole quit takes at most quitWait(): the core has what the
// changes left of it. Repeated calls while quitting do nothing.
QCoro::Task<> quitApplication(kit::AppModel& model, bool ask = true);

// How long a quit waits for changes in flight (5 s); the tests shorten it.
std::chrono::milliseconds quitWait();
void setQuitWait(std::chrono::milliseconds wait);

// The quit paths of the process: the last window closed, SIGTERM and SIGINT,
// the end of the desktop session, and the event loop's end.
void installQuitPaths(kit::AppModel& model);

// Qt's own texts (the print and file dialogs, standard buttons, the page
// preview's messages) in Spanish, from the system's Qt translations.
void installSpanishTexts();

}  // namespace quelvas::ui
