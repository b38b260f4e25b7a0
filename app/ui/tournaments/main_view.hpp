#pragma once
// The main view of the signed-in application.
#include <QWidget>

#include "app/kit/app_model.hpp"

namespace quelvas::ui {

class MainView : public QWidget {
  Q_OBJECT

 public:
  explicit MainView(kit::AppModel& model, QWidget* parent = nullptr);

 private:
  kit::AppModel& model_;
};

}  // namespace quelvas::ui
