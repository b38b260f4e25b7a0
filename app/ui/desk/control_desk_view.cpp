#include "app/ui/desk/control_desk_view.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

ControlDeskView::ControlDeskView(kit::AppModel& model, QString tournamentID, TournamentPath& path, QWidget* parent)
    : QWidget(parent), model_(model), tournamentID_(std::move(tournamentID)), path_(path), title_(new QLabel(this)) {
  auto* col = new QVBoxLayout(this);
  setTextStyle(title_, TextStyle::title2, QFont::Bold);
  col->addWidget(title_, 0, Qt::AlignCenter);
  load();
}

QCoro::Task<> ControlDeskView::load() {
  QPointer<ControlDeskView> self(this);
  auto t = co_await model_.api().getTournament(tournamentID_);
  if (self && t) title_->setText(kit::qs(t->name));
}

}  // namespace quelvas::ui
