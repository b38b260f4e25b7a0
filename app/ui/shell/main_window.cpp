#include "app/ui/shell/main_window.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>

#include "app/ui/shell/root_view.hpp"
#include "app/ui/shell/settings_window.hpp"

namespace quelvas::ui {

MainWindow::MainWindow(kit::AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), root_(new RootView(model, this)) {
  setWindowTitle(QStringLiteral("Quelvas ZAV"));
  resize(1180, 760);
  setCentralWidget(root_);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
  QAction* sync = file->addAction(QStringLiteral("Sincronizar ahora"), this, &MainWindow::syncNow);
  sync->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  sync->setShortcutContext(Qt::ApplicationShortcut);
  file->addSeparator();
  QAction* prefs = file->addAction(QStringLiteral("Preferencias…"), this, &MainWindow::openSettings);
  prefs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  prefs->setMenuRole(QAction::PreferencesRole);
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("Salir"), this, [this] { quitApplication(model_); });
  quit->setShortcut(QKeySequence::Quit);

  QMenu* help = menuBar()->addMenu(QStringLiteral("Ay&uda"));
  help->addAction(QStringLiteral("Acerca de Quelvas ZAV"), this, &MainWindow::showAbout);
  help->addAction(QStringLiteral("Buscar actualizaciones…"), this, &MainWindow::checkForUpdates);
}

bool MainWindow::noCoreRun() {
  return qEnvironmentVariableIsSet("QUELVAS_NO_CORE") && !qEnvironmentVariableIsSet("QUELVAS_DATA_DIR");
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // A running core, or a start under way, is never started again.
  if (model_.core() || model_.starting() || noCoreRun()) return;
  model_.start(kit::AppModel::LaunchConfig::standard());
}

void MainWindow::syncNow() { model_.syncNow(); }

SettingsView* MainWindow::settings() const { return settings_; }

void MainWindow::openSettings() {
  if (!settings_) {
    // A window of its own, in the system's look.
    settings_ = new SettingsView(model_);
    settings_->setAttribute(Qt::WA_DeleteOnClose);
  }
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
}

void MainWindow::checkForUpdates() {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Buscar actualizaciones"),
                              QStringLiteral("Quelvas ZAV %1").arg(SettingsView::appVersion()), QMessageBox::Ok, this);
  box->setInformativeText(QStringLiteral("Esta versión no busca actualizaciones por sí sola: se actualiza con el sistema."));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::showAbout() {
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Acerca de Quelvas ZAV"),
                              QStringLiteral("Quelvas ZAV %1").arg(SettingsView::appVersion()), QMessageBox::Ok, this);
  box->setInformativeText(QStringLiteral("Torneos de tenis de mesa para clubes: grupos, llaves, mesas y resultados."));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QCoro::Task<> quitApplication(kit::AppModel& model) {
  static bool quitting = false;
  if (quitting) co_return;
  quitting = true;
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  co_await model.stop();
  QCoreApplication::quit();
}

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char c = 1;
  (void)!::write(signalPipe[1], &c, 1);
}

}  // namespace

void installQuitPaths(kit::AppModel& model) {
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [&model] { quitApplication(model); });
  // The end of the desktop session and the end of the event loop stop the
  // core too; by then nothing waits asynchronously any more.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [&model](QSessionManager&) { model.stopNow(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [&model] { model.stopNow(); });
  // SIGTERM and SIGINT reach the event loop through a socket pair.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [&model, notifier] {
      char c;
      (void)!::read(signalPipe[0], &c, 1);
      notifier->setEnabled(false);
      quitApplication(model);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
}

}  // namespace quelvas::ui
