// Scenes of the control desk: the desk of a busy tournament (the tournament
// the benchmarks use), its tables and waiting matches, and the result sheet.
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/kit/testing/seed.hpp"
#include "app/screens/scenes.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/match_row.hpp"
#include "app/ui/desk/result_sheet.hpp"

namespace quelvas::screens {
namespace {

// A window like the application's, holding the desk of a seeded tournament,
// once the desk has loaded.
QCoro::Task<ui::ControlDeskView*> deskOf(Stage& s, kit::testing::SeedPlan plan) {
  auto seeded = co_await kit::testing::seedTournament(s.api(), std::move(plan));
  if (!seeded) {
    qWarning("seed: %s", qPrintable(seeded.error()));
    co_return nullptr;
  }
  auto* window = new QWidget();
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Quelvas ZAV"));
  window->resize(1180, 760);
  auto* path = new ui::TournamentPath(window);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* desk = new ui::ControlDeskView(s.model, seeded->tournamentID, *path, window);
  layout->addWidget(desk);
  window->show();
  if (!settle([desk] { return desk->deskLoaded() && !desk->loading(); })) co_return nullptr;
  co_return desk;
}

const bool desk = addScene("mesa-de-control", [](Stage& s) -> QCoro::Task<QWidget*> {
  co_return co_await deskOf(s, kit::testing::busyDay());
});

const bool deskTables = addScene("mesa-de-control-mesas", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::ControlDeskView* desk = co_await deskOf(s, kit::testing::busyDay());
  if (!desk) co_return nullptr;
  QTest::qWait(100);  // the page's layout settles
  QWidget* tables = desk->tablesSection();
  desk->scrollArea()->verticalScrollBar()->setValue(
      tables->mapTo(desk->scrollArea()->widget(), QPoint(0, 0)).y() - 24);
  co_return desk;
});

const bool sheet = addScene("hoja-de-resultado", [](Stage& s) -> QCoro::Task<QWidget*> {
  kit::testing::SeedPlan plan;
  plan.categories = 3;
  plan.playersPerCategory = 8;
  plan.bestOfGroups = 5;
  plan.tables = 4;
  plan.status = QStringLiteral("in_progress");
  ui::ControlDeskView* desk = co_await deskOf(s, plan);
  if (!desk || desk->tableCards().isEmpty()) co_return nullptr;
  desk->tableCards().front()->resultButton()->click();
  ui::ResultSheet* sheet = desk->resultSheet();
  if (!sheet) co_return nullptr;
  const QStringList typed{"11", "7", "9", "11", "11", "10"};
  for (int i = 0; i < typed.size(); ++i) sheet->field(i / 2, i % 2 + 1)->setText(typed[i]);
  sheet->field(2, 2)->setFocus();
  co_return sheet;
});

}  // namespace
}  // namespace quelvas::screens
