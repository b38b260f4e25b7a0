#pragma once
// The settings window: who is signed in (with the sign-out), where the data
// lives, and the versions of the application and the core. It keeps the
// system's own look: no palette background, tint or forced locale.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/kit/app_model.hpp"
#include "app/ui/style/widgets.hpp"

class QFormLayout;

namespace quelvas::ui {

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsView(kit::AppModel& model, QWidget* parent = nullptr);

  ErrorBanner* banner() const { return banner_; }
  // The version of this program (from the build).
  static QString appVersion();

  // Asks "¿Cerrar sesión en este equipo?" (window-modal); "Cerrar sesión"
  // signs out.
  void askSignOut();
  QCoro::Task<> signOut();

 signals:
  void signOutFinished();

 private:
  void refresh();

  kit::AppModel& model_;
  QWidget* account_;
  QFormLayout* accountForm_;
  QLabel* folder_;
  QLabel* coreVersion_;
  ErrorBanner* banner_;
};

}  // namespace quelvas::ui
