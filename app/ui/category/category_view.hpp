#pragma once
// The screen of one category, pushed above the control desk. (Until it is
// built it shows the category's name.)
#include <QLabel>
#include <QWidget>

#include "app/kit/app_model.hpp"
#include "app/ui/desk/tournament_route.hpp"

namespace quelvas::ui {

class CategoryView : public QWidget {
  Q_OBJECT

 public:
  CategoryView(kit::AppModel& model, QString categoryID, TournamentPath& path, QWidget* parent = nullptr);
  const QString& categoryID() const { return categoryID_; }

 private:
  QCoro::Task<> load();
  kit::AppModel& model_;
  QString categoryID_;
  TournamentPath& path_;
  QLabel* title_;
};

}  // namespace quelvas::ui
