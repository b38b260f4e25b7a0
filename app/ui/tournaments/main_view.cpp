/*
 * Shows the tournament list beside a detail area, with the publication strip below. Loads fill the
 * list, and selection_ decides the detail: empty means the EmptyDetail, an id means a
 * TournamentView for it. Choices by the user, by the first load and after a creation all go
 * through select, which rebuilds the detail only when the id changes. Changes reported by the
 * model start a new load, and of overlapping loads only the newest may touch the screen.
 */
#include "app/ui/tournaments/main_view.hpp"

#include <QPainter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/style/widgets.hpp"
#include "app/ui/tournaments/new_tournament_view.hpp"
#include "app/ui/tournaments/sync_strip.hpp"
#include "app/ui/tournaments/sync_text.hpp"
#include "app/ui/tournaments/tournament_list.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

namespace quelvas::ui {

namespace {

constexpr int kSidebarMin = 240;
constexpr int kSidebarPreferred = 280;

// The handle between the columns: the sidebar's surface with a hairline in
// the border colour on its detail side, wide enough to grab.
class Hairline : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Palette::surface1());
    p.fillRect(QRect(width() - 1, 0, 1, height()), Palette::border());
  }
};

// QSplitter makes its handles through the virtual createHandle, so a subclass is needed to give it
// the Hairline.
class Columns : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override {
    auto* h = new Hairline(orientation(), this);
    repaintOnThemeChange(h);
    return h;
  }
};

}  // namespace

// ---- EmptyDetail ----

EmptyDetail::EmptyDetail(bool hasTournaments, QWidget* parent)
    : Placeholder(QStringLiteral("trophy"), QString(), QString(), parent),
      create_(new PrimaryButton(QStringLiteral("Nuevo torneo"), this)) {
  addAction(create_);
  connect(create_, &QPushButton::clicked, this, &EmptyDetail::createRequested);
  has_ = !hasTournaments;  // so the first call takes effect
  setHasTournaments(hasTournaments);
}

// An unchanged value returns early, so this can be called after each load. The button is offered
// only while there are no tournaments.
void EmptyDetail::setHasTournaments(bool has) {
  if (has == has_) return;
  has_ = has;
  setTitle(has ? QStringLiteral("Elige un torneo") : QStringLiteral("Crea tu primer torneo"));
  setDescription(has ? QStringLiteral("Elige uno de la lista para operarlo.") : QString());
  create_->setVisible(!has);
}

// ---- MainView ----

MainView::MainView(kit::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      list_(new TournamentList(this)),
      strip_(new SyncStrip(model, this)),
      splitter_(new Columns(Qt::Horizontal, this)),
      detailArea_(new QWidget(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  strip_->setObjectName(QStringLiteral("publicacion"));
  splitter_->setObjectName(QStringLiteral("columnas"));
  list_->setMinimumWidth(kSidebarMin);
  auto* detailLayout = new QVBoxLayout(detailArea_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  splitter_->addWidget(list_);
  splitter_->addWidget(detailArea_);
  splitter_->setHandleWidth(4);
  splitter_->setChildrenCollapsible(false);
  // With factors 0 and 1 the extra width of a growing window goes to the detail, and the sidebar
  // keeps its width.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kSidebarPreferred, 10000});
  col->addWidget(splitter_, 1);
  col->addWidget(strip_);

  connect(list_, &TournamentList::selectionChosen, this, &MainView::select);
  connect(list_, &TournamentList::createRequested, this, &MainView::openCreation);
  connect(&model_, &kit::AppModel::changeTickChanged, this, [this] { load(); });
  // The rows' publication badges follow the publication.
  connect(&model_, &kit::AppModel::publicationChanged, this, [this] { load(); });
  // And say with the strip what holds all publishing back (the core down,
  // the session ended), at once: no load is needed for that.
  auto held = [this] { list_->model()->setPublishingHeld(publishingHeld(model_)); };
  // Both signals run the same check, which asks the model anew instead of relying on which signal
  // came.
  connect(&model_, &kit::AppModel::coreFailureChanged, this, held);
  connect(&model_, &kit::AppModel::sessionChanged, this, held);
  // The signals report only later changes, so the state at the start is read once here.
  held();
  // Comes before load so that a detail is already in place while the request runs and when its
  // answer updates it.
  showDetail();
  load();
}

QString MainView::loadError() const { return list_->banner()->message(); }

// Tells the kind of detail from the object itself: this and emptyDetail give nullptr while the
// other kind is shown.
TournamentView* MainView::tournamentView() const { return qobject_cast<TournamentView*>(detail_); }

EmptyDetail* MainView::emptyDetail() const { return qobject_cast<EmptyDetail*>(detail_); }

// Each call takes a ticket that makes earlier ones outdated. If two changes start loads A and B,
// A's answer is dropped even if it arrives last. A dropped load does not emit loadFinished either.
QCoro::Task<> MainView::load() {
  auto ticket = loads_.start(this);
  auto r = co_await model_.api().listTournaments();
  if (!ticket.newest()) co_return;  // gone, or a newer load decides
  if (!r) {
    // A cancelled load leaves the list and any earlier error as they are, but still reports
    // loadFinished. Other failures also keep the tournaments already listed.
    if (!r.error().isCancelled()) {
      std::function<void()> retry;
      // `retry` stays empty when kit::retryHelps says that trying again is of no use.
      if (kit::retryHelps(r.error())) retry = [this] { load(); };
      list_->setError(kit::failureText(r.error()), std::move(retry));
    }
  } else {
    list_->setTournaments(std::move(*r));
    list_->setError(QString());
    // The first load that has tournaments chooses the first; a choice once
    // made stays, in the list or not.
    if (selection_.isEmpty() && !list_->model()->isEmpty()) {
      select(kit::qs(list_->model()->at(0).id));
    } else if (auto* empty = emptyDetail()) {
      empty->setHasTournaments(!list_->model()->isEmpty());
    }
  }
  emit loadFinished();
}

void MainView::select(const QString& id) {
  // Done before the early return, so the list is told the selection even when the id is already
  // the current one. The detail is then kept with whatever state it has.
  list_->setSelection(id);
  if (id == selection_) return;
  selection_ = id;
  showDetail();
}

void MainView::showDetail() {
  QWidget* next = nullptr;
  if (selection_.isEmpty()) {
    auto* empty = new EmptyDetail(!list_->model()->isEmpty(), detailArea_);
    connect(empty, &EmptyDetail::createRequested, this, &MainView::openCreation);
    next = empty;
  } else {
    next = new TournamentView(model_, selection_, detailArea_);
  }
  if (detail_) {
    detailArea_->layout()->removeWidget(detail_);
    // deleteLater waits for the event loop, so a call that came from the old detail can still
    // return through it.
    detail_->deleteLater();
  }
  detail_ = next;
  detailArea_->layout()->addWidget(next);
  next->show();
}

void MainView::openCreation() {
  // While a sheet is set, further requests are ignored, whether they come from the list or from
  // the empty detail.
  if (sheet_) return;
  // The sheet keeps the callback, so the callback holds a QPointer and does nothing once this view
  // is gone.
  QPointer<MainView> self(this);
  sheet_ = new NewTournamentView(
      model_,
      [self](const QString& id) {
        if (self) self->onCreated(id);
      },
      this);
  sheet_->open();
}

void MainView::onCreated(const QString& id) {
  // Selecting first opens the new tournament at once, before the list has its row. As selection_
  // is then set, the load that follows brings the row without choosing the first tournament
  // instead.
  select(id);
  load();
}

}  // namespace quelvas::ui
