// quelvas-screens --out DIR [SCENE...]: saves DIR/<scene>-claro.png and
// DIR/<scene>-oscuro.png for each scene (all when none is named).
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/screens/scenes.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::screens {

std::vector<SceneEntry>& scenes() {
  static std::vector<SceneEntry> all;
  return all;
}

bool addScene(QString name, Scene run) {
  scenes().push_back({std::move(name), std::move(run)});
  return true;
}

bool settle(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

QCoro::Task<bool> Stage::signIn() {
  auto r = co_await model.login(online.email(), online.password());
  co_return r && settle([this] { return window.root()->screen() == ui::RootView::Screen::main; });
}

namespace {

// The system's dark appearance, as a desktop's dark theme gives it to Qt.
QPalette darkAppearance() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2a, 0x2e, 0x32));
  p.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
  p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
  p.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
  p.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
  p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
  p.setColor(QPalette::ToolTipText, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
  p.setColor(QPalette::Mid, QColor(0x24, 0x28, 0x2b));
  p.setColor(QPalette::Dark, QColor(0x18, 0x1b, 0x1d));
  return p;
}

QCoro::Task<bool> shoot(const SceneEntry& scene, const QString& out, bool dark) {
  QApplication::setPalette(dark ? darkAppearance() : QApplication::style()->standardPalette());
  QTemporaryDir data;
  kit::testing::Online online;
  kit::AppModel model;
  qputenv("QUELVAS_DATA_DIR", data.path().toUtf8());
  qputenv("QUELVAS_CUENTAS", online.base().toUtf8());
  qputenv("QUELVAS_API", online.api().toUtf8());
  ui::MainWindow window(model);
  window.show();
  if (!settle([&] { return window.root()->screen() == ui::RootView::Screen::login; })) co_return false;
  Stage stage{online, model, window};
  QWidget* shown = co_await scene.run(stage);
  bool ok = false;
  if (shown) {
    QTest::qWait(300);  // let the last paint land
    QString file = QDir(out).filePath(scene.name + (dark ? "-oscuro.png" : "-claro.png"));
    ok = shown->window()->grab().save(file);
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != &window) w->close();
  }
  co_await model.stop();
  co_return ok;
}

}  // namespace
}  // namespace quelvas::screens

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvas ZAV"));
  QApplication::setApplicationVersion(QStringLiteral(QUELVAS_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  quelvas::ui::useIconTheme();
  QStringList args = app.arguments().mid(1);
  QString out = ".";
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
      if (!QCoro::waitFor(quelvas::screens::shoot(scene, out, dark))) {
        std::fprintf(stderr, "scene %s failed\n", qPrintable(scene.name));
        ++failed;
      }
    }
  }
  return failed ? 1 : 0;
}
