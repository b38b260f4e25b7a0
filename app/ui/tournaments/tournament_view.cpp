/*
 * Shows one tournament as a stack of screens that mirrors its path. Navigation changes the path,
 * not the stack: the back button pops the path, whose changed signal runs follow(). The control
 * desk stays at index 0 and shown_ has one entry for each screen above it, so the two must grow
 * and shrink together.
 */
#include "app/ui/tournaments/tournament_view.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

TournamentView::TournamentView(kit::AppModel& model, QString tournamentID, QWidget* parent)
    : QWidget(parent),
      model_(model),
      tournamentID_(std::move(tournamentID)),
      path_(this),
      bar_(new QWidget(this)),
      back_(new QToolButton(bar_)),
      stack_(new QStackedWidget(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(8, 6, 8, 0);
  back_->setText(QStringLiteral("Volver"));
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  back_->setShortcut(QKeySequence::Back);
  auto paintIcon = [this] { back_->setIcon(symbol(u"chevron.left", Palette::ink())); };
  paintIcon();
  connect(&Theme::instance(), &Theme::changed, back_, paintIcon);
  connect(back_, &QToolButton::clicked, &path_, &TournamentPath::pop);
  row->addWidget(back_);
  row->addStretch();
  col->addWidget(bar_);
  col->addWidget(stack_, 1);

  stack_->addWidget(new ControlDeskView(model_, tournamentID_, path_, stack_));
  connect(&path_, &TournamentPath::changed, this, &TournamentView::follow);
  // Run once by hand, since no change has been signalled yet; with an empty path it hides the back
  // bar.
  follow();
}

void TournamentView::follow() {
  const QList<TournamentRoute>& routes = path_.routes();
  // Counts the leading routes that already have a screen, so those keep their state. Going from A,
  // B to A, C gives 1: B is removed and C pushed.
  qsizetype same = 0;
  while (same < shown_.size() && same < routes.size() && shown_[same] == routes[same]) ++same;
  // A screen may be the one that asked to go back: it goes once its event ends.
  while (shown_.size() > same) {
    QWidget* top = stack_->widget(stack_->count() - 1);
    stack_->removeWidget(top);
    top->deleteLater();
    shown_.removeLast();
  }
  for (qsizetype i = same; i < routes.size(); ++i) {
    const TournamentRoute& route = routes[i];
    switch (route.kind) {
      // Each kind must add exactly one widget, because the removal loop above takes one off per
      // route.
      case TournamentRoute::Kind::category: {
        auto* view = new CategoryView(model_, route.id, stack_);
        if (route.tab) view->go(*route.tab);
        stack_->addWidget(view);
        break;
      }
    }
    shown_.append(route);
  }
  stack_->setCurrentIndex(stack_->count() - 1);
  bar_->setVisible(!shown_.isEmpty());
}

}  // namespace quelvas::ui
