// Scenes of the application's window: the sign-in screen, the main view, and
// the main view when its core has stopped or its session has ended.
#include <QDir>
#include <QFile>
#include <QTest>
#include <chrono>
#include <csignal>

#include "app/kit/testing/seed.hpp"
#include "app/screens/scenes.hpp"
#include "app/ui/account/login_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "tools/standin/standin.hpp"

namespace quelvas::screens {
namespace {

const bool login = addScene("inicio-de-sesion", [](Stage& s) -> QCoro::Task<QWidget*> {
  auto* view = qobject_cast<ui::LoginView*>(s.window.root()->current());
  if (!view) co_return nullptr;
  view->emailField()->setText(s.online.email());
  co_return &s.window;
});

const bool main = addScene("vista-principal", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!co_await s.signIn()) co_return nullptr;
  co_return &s.window;
});

// The main view signed in, with a tournament of the day on its desk (its
// groups not drawn: their matches would be listed in the order of the core's
// random ids, which no two runs share).
QCoro::Task<bool> signedInWithATournament(Stage& s) {
  if (!co_await s.signIn()) co_return false;
  kit::testing::SeedPlan plan;
  plan.name = QStringLiteral("Abierto de Otoño");
  plan.generateGroups = false;
  co_return (co_await kit::testing::seedTournament(s.api(), plan)).has_value();
}

// The core killed under the window: the notice with "Reiniciar el núcleo".
const bool coreStopped = addScene("nucleo-detenido", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!co_await signedInWithATournament(s)) co_return nullptr;
  // The seeding's change events read by the screens first: a core stopped
  // while the organiser looks, not halfway through a reload.
  auto* desk = s.window.findChild<ui::ControlDeskView*>();
  if (!settle([desk] { return desk && desk->deskLoaded() && !desk->loading(); })) co_return nullptr;
  QTest::qWait(1000);
  QFile lock(QDir(qEnvironmentVariable("QUELVAS_DATA_DIR")).filePath(QStringLiteral("quelvas-core.lock")));
  if (!lock.open(QIODevice::ReadOnly)) co_return nullptr;
  const pid_t pid = lock.readAll().trimmed().toInt();
  if (pid <= 0 || ::kill(pid, SIGKILL) != 0) co_return nullptr;
  if (!settle([&] { return !s.model.coreFailure().isEmpty(); })) co_return nullptr;
  co_return &s.window;
});

// The account service ends the session: the data stays open, the strip
// offers "Iniciar sesión".
const bool sessionEnded = addScene("sesion-vencida", [](Stage& s) -> QCoro::Task<QWidget*> {
  s.online.accounts().setAccessLifetime(std::chrono::seconds(30));  // every use renews
  if (!co_await signedInWithATournament(s)) co_return nullptr;
  s.online.accounts().setClock([] { return std::chrono::system_clock::now() + std::chrono::days(31); });
  co_await s.model.syncNow();
  if (!settle([&] { return s.model.sessionEnded(); })) co_return nullptr;
  co_return &s.window;
});

}  // namespace
}  // namespace quelvas::screens
