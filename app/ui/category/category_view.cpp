#include "app/ui/category/category_view.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

CategoryView::CategoryView(kit::AppModel& model, QString categoryID, TournamentPath& path, QWidget* parent)
    : QWidget(parent), model_(model), categoryID_(std::move(categoryID)), path_(path), title_(new QLabel(this)) {
  auto* col = new QVBoxLayout(this);
  setTextStyle(title_, TextStyle::title2, QFont::Bold);
  col->addWidget(title_, 0, Qt::AlignCenter);
  load();
}

QCoro::Task<> CategoryView::load() {
  QPointer<CategoryView> self(this);
  auto c = co_await model_.api().getCategory(categoryID_);
  if (self && c) title_->setText(kit::qs(c->name));
}

}  // namespace quelvas::ui
