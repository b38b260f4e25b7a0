// Scenes of the control desk: the desk of a busy tournament (the tournament
// the benchmarks use), its tables, the result sheet, the
// round scheduling sheet, the print preview and the review of changes from
// the web.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/kit/testing/seed.hpp"
#include "app/screens/scenes.hpp"
#include "app/ui/desk/conflicts_sheet.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/match_row.hpp"
#include "app/ui/desk/page_preview.hpp"
#include "app/ui/desk/print_server_testing.hpp"
#include "app/ui/desk/print_sheet.hpp"
#include "app/ui/desk/result_sheet.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "tools/publish/publish.hpp"

namespace quelvas::screens {
namespace testing_print = quelvas::ui::testing;
namespace {

// The same for a tournament seeded first.
QCoro::Task<ui::ControlDeskView*> deskOf(Stage& s, kit::testing::SeedPlan plan) {
  auto seeded = co_await kit::testing::seedTournament(s.api(), std::move(plan));
  if (!seeded) {
    qWarning("seed: %s", qPrintable(seeded.error()));
    co_return nullptr;
  }
  co_return deskFor(s, seeded->tournamentID);
}

const bool desk = addScene("mesa-de-control", [](Stage& s) -> QCoro::Task<QWidget*> {
  co_return co_await deskOf(s, kit::testing::busyDay());
});

const bool deskTables = addScene("mesa-de-control-mesas", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::ControlDeskView* desk = co_await deskOf(s, kit::testing::busyDay());
  if (!desk) co_return nullptr;
  QTest::qWait(100);  // the page's layout settles
  QWidget* tables = desk->tablesSection();
  // The tables only: the waiting matches of one round are listed in the
  // order of the core's random ids, which no two runs share.
  QWidget* window = desk->window();
  QScrollArea* scroll = desk->scrollArea();
  const int above = scroll->viewport()->mapTo(window, QPoint(0, 0)).y();
  window->resize(window->width(), above + tables->height() + 2 * 24);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scroll->verticalScrollBar()->setValue(tables->mapTo(scroll->widget(), QPoint(0, 0)).y() - 24);
  co_return desk;
});

// The result sheet of the first table's match, with three sets typed.
QCoro::Task<ui::ResultSheet*> typedSheet(Stage& s, const QStringList& typed) {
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
  for (int i = 0; i < typed.size(); ++i) sheet->field(i / 2, i % 2 + 1)->setText(typed[i]);
  sheet->field(2, 2)->setFocus();
  co_return sheet;
}

const bool sheet = addScene("hoja-de-resultado", [](Stage& s) -> QCoro::Task<QWidget*> {
  // Named, not braced: g++ 12 mishandles a braced temporary inside co_await.
  const QStringList typed{"11", "7", "9", "11", "11", "10"};
  co_return co_await typedSheet(s, typed);
});

// A pasted "1e3" stays as it is: its row says it has no number.
const bool sheetWithoutANumber = addScene("hoja-de-resultado-sin-numero", [](Stage& s) -> QCoro::Task<QWidget*> {
  const QStringList typed{"11", "7", "1e3", "11", "11", "9"};
  co_return co_await typedSheet(s, typed);
});

// A tournament of three categories of twelve, groups drawn, nothing played.
// Groups of three play one match a round each: the matches of a round are
// then in the order of their groups, where two of one group would follow the
// core's random ids.
kit::testing::SeedPlan threeCategories() {
  kit::testing::SeedPlan plan;
  plan.categories = 3;
  plan.playersPerCategory = 12;
  plan.groupSize = 3;
  return plan;
}

const bool schedule = addScene("programar-ronda", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::ScheduleRoundSheet* sheet = desk->openScheduling();
  if (!settle([sheet] { return sheet->rows()->rowCount() > 0; })) co_return nullptr;
  // One row changed by hand.
  sheet->rows()->setData(sheet->rows()->index(1, ui::RoundRows::tableColumn), 7);
  co_return sheet;
});

const bool print = addScene("imprimir", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::PrintSheet* sheet = desk->openPrinting();
  if (!settle([sheet] { return sheet->html() && sheet->preview()->loaded(); }, 30000)) co_return nullptr;
  co_return sheet;
});

const bool printFailed = addScene("imprimir-sin-llave", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::PrintSheet* sheet = desk->openPrinting();
  sheet->kindButton(ui::PrintSheet::Kind::bracket)->click();
  if (!settle([sheet] { return sheet->banner()->isVisible(); }, 30000)) co_return nullptr;
  co_return sheet;
});

// The print server of the two scenes below: one of the scenes' own (never
// the machine's), stopped or paused.
testing_print::PrintServer& printServer() {
  static testing_print::PrintServer server;
  return server;
}

// The print dialog on the printer "Oficina" (two-sided, a tray of its own),
// with the server of the scenes answering.
const bool printDialog = addScene("imprimir-dialogo", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().resume();
  if (!printServer().addQueue(QStringLiteral("Sala")) || !printServer().addQueue(QStringLiteral("Oficina"), true)) {
    co_return nullptr;
  }
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::PrintSheet* sheet = desk->openPrinting();
  if (!settle([sheet] { return sheet->html() && sheet->preview()->loaded(); }, 30000)) co_return nullptr;
  sheet->printButton()->click();
  ui::PrintDialog* dialog = sheet->printDialog();
  if (!dialog || !settle([dialog] { return dialog->destination()->count() == 3; })) co_return nullptr;
  dialog->destination()->setCurrentIndex(dialog->destination()->findText(QStringLiteral("Oficina")));
  if (!settle([dialog] { return dialog->shows(dialog->twoSided()); })) co_return nullptr;
  dialog->copies()->setValue(3);
  co_return dialog;
});

// "Imprimir…" with the print server stopped: the dialog's PDF file saved;
// the sheet says where the PDF went.
const bool printNoService = addScene("imprimir-sin-servicio", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().stop();
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::PrintSheet* sheet = desk->openPrinting();
  if (!settle([sheet] { return sheet->html() && sheet->preview()->loaded(); }, 30000)) co_return nullptr;
  sheet->printButton()->click();
  ui::PrintDialog* dialog = sheet->printDialog();
  if (!dialog || !settle([dialog] { return !dialog->banner()->message().isEmpty(); })) {
    co_return nullptr;
  }
  const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("Planilla de ronda 1.pdf"));
  QFile::remove(file);
  dialog->fileField()->setText(file);
  dialog->printButton()->click();
  if (!settle([sheet] { return sheet->savedNote()->isVisible(); }, 30000)) co_return nullptr;
  co_return sheet;
});

// "Imprimir…" with the print server hung: the dialog says so, and offers
// the PDF file.
const bool printHung = addScene("imprimir-no-responde", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().resume();
  if (!printServer().addQueue(QStringLiteral("Sala")) || !printServer().pause()) co_return nullptr;
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::PrintSheet* sheet = desk->openPrinting();
  if (!settle([sheet] { return sheet->html() && sheet->preview()->loaded(); }, 30000)) co_return nullptr;
  sheet->printButton()->click();
  ui::PrintDialog* dialog = sheet->printDialog();
  if (!dialog || !settle([dialog] { return dialog->banner()->message() == ui::printServiceSilent(); }, 30000)) {
    co_return nullptr;
  }
  co_return dialog;
});

// "Finalizar torneo" while categories are still in play: the question.
const bool finish = addScene("finalizar-torneo", [](Stage& s) -> QCoro::Task<QWidget*> {
  kit::testing::SeedPlan plan = threeCategories();
  plan.status = QStringLiteral("in_progress");
  ui::ControlDeskView* desk = co_await deskOf(s, plan);
  if (!desk) co_return nullptr;
  desk->header()->finishButton()->click();
  co_return desk->finishConfirmation();
});

// A finished tournament: "Volver a poner en juego" in the header, and its
// matches at the tables and under "Por jugar" with a lock instead of their
// button.
const bool finished = addScene("torneo-finalizado", [](Stage& s) -> QCoro::Task<QWidget*> {
  kit::testing::SeedPlan plan = threeCategories();
  plan.tables = 4;
  plan.status = QStringLiteral("finished");
  ui::ControlDeskView* desk = co_await deskOf(s, plan);
  if (!desk) co_return nullptr;
  // Down to the tables: the waiting list below follows the core's random ids.
  QTest::qWait(100);  // the page's layout settles
  QWidget* window = desk->window();
  QWidget* tables = desk->tablesSection();
  const int bottom = tables->mapTo(window, QPoint(0, tables->height())).y();
  window->resize(window->width(), bottom + 24);
  co_return desk;
});

// Two changes from the web panel clash with this computer's: a category
// renamed, and another given a new size, longer bracket matches and no
// match for third place.
const bool conflicts = addScene("cambios-de-la-web", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!co_await s.signIn()) co_return nullptr;
  auto seeded = co_await kit::testing::seedTournament(s.api(), threeCategories());
  if (!seeded) co_return nullptr;
  co_await s.model.syncNow();
  if (!settle([&] { return s.model.syncStatus() && s.model.syncStatus()->pending_ops == 0; }, 30000)) {
    co_return nullptr;
  }
  auto t = co_await s.api().getTournament(seeded->tournamentID);
  if (!t) co_return nullptr;
  auto renamed = kit::testing::categoryRow(t->categories[0]);
  renamed["name"] = "Todo competidor adulto";
  s.online.publisher().inject(t->id, "web:1", kit::testing::upsert("categories", renamed), "category.update");
  auto resized = kit::testing::categoryRow(t->categories[1]);
  resized["max_players"] = 24;
  resized["best_of_bracket"] = 5;
  resized["third_place"] = false;
  s.online.publisher().inject(t->id, "web:1", kit::testing::upsert("categories", resized), "category.update");
  co_await s.model.syncNow();
  if (!settle([&] { return s.model.syncStatus() && s.model.syncStatus()->open_conflicts == 2; }, 30000)) {
    co_return nullptr;
  }

  // From the desk's banner.
  ui::ControlDeskView* desk = deskFor(s, seeded->tournamentID);
  if (!desk || !settle([desk] { return desk->conflictsBanner()->isVisible(); })) co_return nullptr;
  desk->conflictsBanner()->click();
  auto* sheet = desk->findChild<ui::ConflictsSheet*>();
  if (!sheet || !settle([sheet] { return sheet->cards().size() == 2; })) co_return nullptr;
  co_return sheet;
});

}  // namespace

ui::ControlDeskView* deskFor(Stage& s, const QString& tournamentID) {
  auto* window = new QWidget();
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Quelvas ZAV"));
  window->resize(1180, 760);
  auto* path = new ui::TournamentPath(window);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* desk = new ui::ControlDeskView(s.model, tournamentID, *path, window);
  layout->addWidget(desk);
  window->show();
  if (!settle([desk] { return desk->deskLoaded() && !desk->loading(); })) return nullptr;
  return desk;
}

}  // namespace quelvas::screens
