#include "app/ui/shell/main_window.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <qpa/qwindowsysteminterface_p.h>
#include <csignal>
#include <cstdio>
#include <qcoro/qcorosignal.h>

#include "app/kit/wake.hpp"
#include "app/ui/sheets/click_guard.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/shell/settings_window.hpp"

namespace quelvas::ui {

namespace {

// The desktop's close of a window that a sheet or a question blocks never
// reaches the window: Qt drops it, and the organiser's click on the close
// button does nothing at all. This sees it first and hands it to the main
// window (the desktop's other events go on as always).
class BlockedCloses : public QWindowSystemEventHandler {
 public:
  BlockedCloses() { QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this); }
  ~BlockedCloses() override { QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this); }

  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* e) override {
    if (e->type == QWindowSystemInterfacePrivate::Close) {
      QWindow* window = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(e)->window;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<MainWindow*>(w);
        if (!main || w->windowHandle() != window || !main->blockingDialog()) continue;
        QTimer::singleShot(0, main, &MainWindow::closeOverDialogs);
        e->eventAccepted = false;
        return true;
      }
    }
    return QWindowSystemEventHandler::sendEvent(e);
  }
};

}  // namespace

MainWindow::MainWindow(kit::AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), root_(new RootView(model, this)) {
  setWindowTitle(QStringLiteral("Quelvas ZAV"));
  resize(1180, 760);
  ClickGuard::install();  // for every dialog of every screen
  static BlockedCloses blockedCloses;  // for the life of the application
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
  // A running core, or a start under way, is never started again; one that
  // stopped by itself is restarted only when the organiser asks.
  if (model_.core() || model_.starting() || !model_.coreFailure().isEmpty() || noCoreRun()) return;
  model_.start(kit::AppModel::LaunchConfig::standard());
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (model_.changes().count() > 0 || !LateFailures::instance().unsaid().isEmpty()) {
    e->ignore();
    quitApplication(model_);
    return;
  }
  QMainWindow::closeEvent(e);
}

QDialog* MainWindow::blockingDialog() const {
  for (QDialog* d : findChildren<QDialog*>()) {
    if (d->isWindow() && d->isVisible() && d->isModal()) return d;
  }
  return nullptr;
}

void MainWindow::closeOverDialogs() {
  // A question (or the notice of a quit under way) is answered by the
  // organiser, never on their behalf: it is brought forward. A sheet is closed as Escape closes it; then the window
  // closes as it always does (asking first about changes still on their way).
  for (int i = 0; i < 8; ++i) {
    QDialog* d = blockingDialog();
    if (!d) break;
    if (qobject_cast<QMessageBox*>(d) || qobject_cast<QProgressDialog*>(d)) {
      d->raise();
      d->activateWindow();
      return;
    }
    d->reject();
    if (d->isVisible()) {  // it keeps itself open (its request is on its way)
      d->raise();
      d->activateWindow();
      return;
    }
  }
  if (!blockingDialog()) close();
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

namespace {

std::chrono::milliseconds gQuitWait{5000};

// The main window on screen, if any.
QWidget* shownMainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<MainWindow*>(w) && w->isVisible()) return w;
  }
  return nullptr;
}

// Waits for the changes in flight, with a notice over the main window;
// whether none is left.
QCoro::Task<bool> settleBeforeQuitting(kit::AppModel& model) {
  QPointer<QProgressDialog> notice;
  if (QWidget* window = shownMainWindow()) {
    notice = new QProgressDialog(QStringLiteral("Guardando los últimos cambios…"), QString(), 0, 0, window);
    notice->setWindowTitle(QStringLiteral("Quelvas ZAV"));
    notice->setWindowModality(Qt::WindowModal);
    notice->setCancelButton(nullptr);
    notice->setMinimumDuration(0);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
  }
  const bool settled = co_await model.settleChanges(gQuitWait);
  if (notice) notice->close();
  co_return settled;
}

// Asks whether to quit all the same (`text`, with `detail` below it);
// whether to. "No salir", the safe choice, answers Return and Escape. With
// `settledBy`, the question goes by itself once those changes settle:
// nothing is left to lose, and the quit goes on.
QCoro::Task<bool> askToQuit(QString text, QString detail, const kit::ChangesInFlight* settledBy) {
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Warning, QStringLiteral("Quelvas ZAV"), text, QMessageBox::NoButton, shownMainWindow());
  box->setInformativeText(detail);
  box->setWindowModality(Qt::WindowModal);
  QPushButton* stay = box->addButton(QStringLiteral("No salir"), QMessageBox::RejectRole);
  QAbstractButton* leave = box->addButton(QStringLiteral("Salir igual"), QMessageBox::DestructiveRole);
  box->setDefaultButton(stay);
  box->setEscapeButton(stay);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box goes as it closes: the choice is taken as it is made.
  bool leaving = false;
  kit::Wake wake;
  QObject::connect(box, &QMessageBox::buttonClicked, &wake, [&](QAbstractButton* b) { leaving = b == leave; });
  if (settledBy) {
    QObject::connect(settledBy, &kit::ChangesInFlight::settled, &wake, [&] {
      leaving = true;
      if (box) box->done(QDialog::Accepted);
    });
  }
  wake.on(box.data(), &QDialog::finished).on(box.data(), &QObject::destroyed);
  box->open();
  co_await qCoro(&wake, &kit::Wake::fired);
  co_return leaving;
}

// `changes`, one line each as sentences (marked when there are several, so
// that a line that wraps is not taken for two), at most five and how many
// more.
QString namedLines(const QStringList& changes) {
  const QString mark = changes.size() > 1 ? QStringLiteral("• ") : QString();
  QStringList named;
  for (const QString& c : changes) {
    if (named.size() == 5) {
      named << QStringLiteral("…y %1 más.").arg(changes.size() - 5);
      break;
    }
    named << mark + c.left(1).toUpper() + c.mid(1) + QStringLiteral(".");
  }
  return named.join(u'\n');
}

// Asks whether to quit with changes the core has not confirmed, naming each
// (a change sent twice, two saves of one match, is one).
QCoro::Task<bool> quitAnyway(kit::AppModel& model) {
  const QStringList waiting = model.changes().waiting();
  if (waiting.isEmpty()) co_return true;
  // Named before the co_await (g++ 12 would destroy a `?:`'s value twice).
  const QString title = waiting.size() == 1
                            ? QStringLiteral("El núcleo no confirmó el último cambio.")
                            : QStringLiteral("El núcleo no confirmó los últimos %1 cambios.").arg(waiting.size());
  const QString detail =
      namedLines(waiting) +
      QStringLiteral("\n\nPuede que no haya quedado guardado. Si sales ahora, revísalo al volver a abrir.");
  co_return co_await askToQuit(title, detail, &model.changes());
}

// Asks whether to quit with changes that failed after their sheet was
// closed and are still unsaid (their lines over the screen), naming them.
// "No salir" keeps the lines, to open them again.
QCoro::Task<bool> quitLosing(const QList<LateFailures::Failure>& unsaid) {
  QStringList changes;
  for (const auto& f : unsaid) changes << f.change;
  const QString title = unsaid.size() == 1 ? QStringLiteral("Queda un cambio sin guardar.")
                                           : QStringLiteral("Quedan %1 cambios sin guardar.").arg(unsaid.size());
  const QString detail = namedLines(changes) +
                         QStringLiteral("\n\nSi sales ahora, se pierde lo que se había escrito. Con «No salir» "
                                        "puedes volver a abrirlo y guardarlo.");
  co_return co_await askToQuit(title, detail, nullptr);
}

}  // namespace

std::chrono::milliseconds quitWait() { return gQuitWait; }
void setQuitWait(std::chrono::milliseconds wait) { gQuitWait = wait; }

QCoro::Task<> quitApplication(kit::AppModel& model, bool ask) {
  static bool quitting = false;
  if (quitting) co_return;
  quitting = true;
  // Without asking (a signal), the whole quit keeps to the one wait: what
  // the changes leave of it is the core's to stop in.
  const QDeadlineTimer deadline(gQuitWait);
  if (model.changes().count() > 0 && !co_await settleBeforeQuitting(model)) {
    if (ask) {
      if (!co_await quitAnyway(model)) {
        quitting = false;
        co_return;
      }
    } else {
      for (const QString& what : model.changes().waiting()) {
        std::fprintf(stderr, "quelvas-zav: el núcleo no confirmó %s\n", qPrintable(what));
      }
    }
  }
  // Changes that failed after their sheet closed are said before they go.
  if (const auto unsaid = LateFailures::instance().unsaid(); !unsaid.isEmpty()) {
    if (ask) {
      if (!co_await quitLosing(unsaid)) {
        quitting = false;
        co_return;
      }
    } else {
      for (const auto& f : unsaid) std::fprintf(stderr, "quelvas-zav: sin guardar: %s\n", qPrintable(f.change));
    }
  }
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  if (ask) {
    co_await model.stop();
  } else {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    co_await model.stop(left);
  }
  QCoreApplication::quit();
  quitting = false;
}

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char c = 1;
  (void)!::write(signalPipe[1], &c, 1);
}

}  // namespace

void installSpanishTexts() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Spanish, QLocale::Chile), QString::fromLatin1(name), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
    } else {
      delete translator;  // not installed: Qt's English texts stay
    }
  }
}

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
      quitApplication(model, false);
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
