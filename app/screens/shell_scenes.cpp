// Scenes of the application's window: the sign-in screen and the main view.
#include "app/screens/scenes.hpp"
#include "app/ui/shell/login_view.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"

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

}  // namespace
}  // namespace quelvas::screens
