#pragma once
// quelvas-screens: drives the real application (its windows, the core of
// this build, the stand-in of the online services) to named screens and
// saves each as a PNG, in the light and the dark appearance. Used by
// scripts/screenshots for the README; each screen registers a scene here.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/testing/kit_testing.hpp"

namespace quelvas::ui {
class ControlDeskView;
class MainWindow;
}

namespace quelvas::screens {

// What every scene gets: a running core with a signed-out model, the
// stand-in with its demo account, and the main window showing the model.
struct Stage {
  kit::testing::Online& online;
  kit::AppModel& model;
  ui::MainWindow& window;
  kit::Api api() const { return model.api(); }
  // Signs in with the demo account and waits for the main view.
  QCoro::Task<bool> signIn();
};

// A scene brings the stage to its screen and gives the widget to capture
// (the main window, or a sheet/dialog it opened); nullptr when it failed.
using Scene = std::function<QCoro::Task<QWidget*>(Stage&)>;

struct SceneEntry {
  QString name;
  Scene run;
};

// Every scene, in the order they run (each on a fresh stage).
std::vector<SceneEntry>& scenes();

// Registers a scene at start-up: `static bool added = addScene("name", fn);`
bool addScene(QString name, Scene run);

// Waits until `done` holds, processing events (at most `ms`).
bool settle(const std::function<bool()>& done, int ms = 10000);

// A window like the application's holding the control desk of a tournament,
// once the desk has loaded (none when it does not load).
ui::ControlDeskView* deskFor(Stage& s, const QString& tournamentID);

}  // namespace quelvas::screens
