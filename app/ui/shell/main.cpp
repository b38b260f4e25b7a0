// quelvas-zav: the desktop application.
#include <QApplication>

#include "app/kit/app_model.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/style/symbols.hpp"

// Prepares the process-wide look, texts and accessibility, then runs the event loop over one model
// and window.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvas ZAV"));
  QApplication::setApplicationVersion(QStringLiteral(QUELVAS_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quelvas-zav"));
  quelvas::ui::useAppStyle();
  quelvas::ui::useIconTheme();
  quelvas::ui::installSpanishTexts();
  quelvas::ui::installAccessibility();

  // Declared before the window, which holds a reference to it, so it is destroyed later.
  quelvas::kit::AppModel model;
  // Turns off Qt's own quit on last close; quitApplication ends the loop instead.
  quelvas::ui::installQuitPaths(model);
  quelvas::ui::MainWindow window(model);
  window.show();
  return QApplication::exec();
}
