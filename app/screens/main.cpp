// quelvas-screens --out DIR [SCENE...]: saves DIR/<scene>-claro.png and
// DIR/<scene>-oscuro.png for each scene (all when none is named).
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/screens/scenes.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/style/appearance_testing.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::screens {

// The list is built on first use because addScene runs while namespace-scope constants of other
// source files initialise, in an order the language does not fix between files.
std::vector<SceneEntry>& scenes() {
  static std::vector<SceneEntry> all;
  return all;
}

// The result is true in every case; it exists so that a constant's initialiser can make the call.
// Names are not compared, so two scenes of one name would both run and write to the same PNG
// paths.
bool addScene(QString name, Scene run) {
  scenes().push_back({std::move(name), std::move(run)});
  return true;
}

bool settle(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

// A failed login returns at once, without waiting for the main screen.
QCoro::Task<bool> Stage::signIn() {
  auto r = co_await model.login(online.email(), online.password());
  co_return r && settle([this] { return window.root()->screen() == ui::RootView::Screen::main; });
}

namespace {

// The application's style, without text cursors: a cursor blinks, and the
// light and the dark picture of a screen would differ by where it was.
class ScreensStyle : public ui::AppStyle {
 public:
  using ui::AppStyle::AppStyle;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override {
    if (metric == PM_TextCursorWidth) return 0;
    return ui::AppStyle::pixelMetric(metric, option, widget);
  }
};

QCoro::Task<bool> shoot(const SceneEntry& scene, const QString& out, bool dark) {
  ui::useAppearance(dark);
  QTemporaryDir data;
  kit::testing::Online online;
  kit::AppModel model;
  // These variables belong to the whole process, so shots must run one after another. Scenes read
  // QUELVAS_DATA_DIR back to find the lock file of their own core.
  qputenv("QUELVAS_DATA_DIR", data.path().toUtf8());
  qputenv("QUELVAS_CUENTAS", online.base().toUtf8());
  qputenv("QUELVAS_API", online.api().toUtf8());
  ui::MainWindow window(model);
  window.show();
  if (!settle([&] { return window.root()->screen() == ui::RootView::Screen::login; })) co_return false;
  Stage stage{online, model, window};
  // A null widget leaves ok false but still goes through the clean-up below.
  QWidget* shown = co_await scene.run(stage);
  bool ok = false;
  if (shown) {
    QTest::qWait(300);  // let the last paint land
    QString file = QDir(out).filePath(scene.name + (dark ? "-oscuro.png" : "-claro.png"));
    // Grabs the whole top-level window, even when the scene returned a sheet or another child
    // inside it.
    ok = shown->window()->grab().save(file);
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
  }
  // Windows from deskFor use the model, so they close before it stops. The main window is a local
  // of this coroutine and is left to its destructor.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != &window) w->close();
  }
  co_await model.stop();
  // The next scene starts with no line of this one's changes.
  QList<quint64> lines;
  // Ids are collected first, so nothing is dismissed while failures() is being iterated.
  for (const auto& f : ui::LateFailures::instance().failures()) lines << f.id;
  for (quint64 id : lines) ui::LateFailures::instance().dismiss(id);
  co_return ok;
}

}  // namespace
}  // namespace quelvas::screens

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvas ZAV"));
  QApplication::setApplicationVersion(QStringLiteral(QUELVAS_VERSION));
  // Without this, closing a shot's last window could ask the application to quit with scenes still
  // to run.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(new quelvas::screens::ScreensStyle(QStringLiteral("Fusion")));
  quelvas::ui::useIconTheme();
  QStringList args = app.arguments().mid(1);
  QString out = ".";
  // Read only as the first argument: "--out shots imprimir" gives out "shots" and leaves
  // "imprimir" as the one scene.
  if (args.size() >= 2 && args[0] == "--out") {
    out = args[1];
    args = args.mid(2);
  }
  QDir().mkpath(out);
  if (!qEnvironmentVariableIsSet("QUELVAS_CORE_BIN")) {
    qputenv("QUELVAS_CORE_BIN", (QApplication::applicationDirPath() + "/quelvas-core").toUtf8());
  }
  int failed = 0;
  for (const auto& scene : quelvas::screens::scenes()) {
    if (!args.isEmpty() && !args.contains(scene.name)) continue;
    for (bool dark : {false, true}) {
      // waitFor runs an event loop until the shot ends, which is why main has no exec call. A
      // failed shot is counted and the rest still run.
      if (!QCoro::waitFor(quelvas::screens::shoot(scene, out, dark))) {
        std::fprintf(stderr, "scene %s failed\n", qPrintable(scene.name));
        ++failed;
      }
    }
  }
  return failed ? 1 : 0;
}
