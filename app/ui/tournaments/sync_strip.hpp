#pragma once
// The strip along the bottom of the main view: the publication status the
// application model holds, the signed-in user's name, and "Sincronizar",
// which asks the core to publish at once. While the account's session has
// ended it says that publishing waits for a new sign-in, with the account's
// name and "Iniciar sesión"; while the core is down, that nothing is
// published.
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "app/kit/app_model.hpp"
#include "app/ui/style/elided_label.hpp"

namespace quelvas::ui {

class SyncStrip : public QWidget {
  Q_OBJECT

 public:
  explicit SyncStrip(kit::AppModel& model, QWidget* parent = nullptr);

  QLabel* stateSymbol() const { return symbol_; }
  QLabel* stateLabel() const { return state_; }
  QLabel* sinceLabel() const { return since_; }
  ElidedLabel* errorLabel() const { return error_; }
  QLabel* userLabel() const { return user_; }
  QToolButton* syncButton() const { return sync_; }
  QToolButton* signInButton() const { return signIn_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  void openSignIn();

  kit::AppModel& model_;
  QLabel* symbol_;
  QLabel* state_;
  QLabel* since_;
  ElidedLabel* error_;
  QLabel* user_;
  QToolButton* sync_;
  QToolButton* signIn_;
};

}  // namespace quelvas::ui
