// Scenes of the control desk: the desk of a busy tournament (the tournament
// the benchmarks use), its tables, the result sheet, the
// round scheduling sheet, the print preview and the review of changes from
// the web.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <csignal>

#include "app/kit/convert.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/screens/scenes.hpp"
#include "app/ui/desk/conflicts_sheet.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_server_testing.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/tournament_view.hpp"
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
  // The tables only: two waiting matches of one group and round are listed
  // in the order of the core's random ids, which no two runs share.
  QWidget* window = desk->window();
  QScrollArea* scroll = desk->scrollArea();
  const int above = scroll->viewport()->mapTo(window, QPoint(0, 0)).y();
  window->resize(window->width(), above + tables->height() + 2 * 24);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scroll->verticalScrollBar()->setValue(tables->mapTo(scroll->widget(), QPoint(0, 0)).y() - 24);
  co_return desk;
});

// The result sheet of the first table's match, with the sets typed.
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

// A 3-1 retyped as 0-3: the fourth row, left from before, is struck out and
// says it does not count.
const bool sheetSetAfterTheDecider = addScene("hoja-de-resultado-no-cuenta", [](Stage& s) -> QCoro::Task<QWidget*> {
  const QStringList typed{"5", "11", "7", "11", "9", "11", "11", "8"};
  co_return co_await typedSheet(s, typed);
});

// A winner whose name does not fit the summary line: the name gives way, the
// score stays.
const bool sheetLongWinner = addScene("hoja-nombre-largo", [](Stage& s) -> QCoro::Task<QWidget*> {
  const QString long_ = QStringLiteral("Ágata Ólafsdóttir-Peña-Ólavarría-Échenique de la Peña y Úbeda 105 Ñ");
  kit::testing::SeedPlan plan;
  plan.playersPerCategory = 4;
  plan.bestOfGroups = 5;
  plan.tables = 2;
  plan.status = QStringLiteral("in_progress");
  plan.playerNames = [long_](int i) { return i == 0 ? long_ : kit::testing::playerName(i); };
  ui::ControlDeskView* desk = co_await deskOf(s, plan);
  if (!desk) co_return nullptr;
  for (auto* card : desk->tableCards()) {
    const wire::Match& m = card->table().current;
    const bool first = m.p1.player && kit::qs(m.p1.player->name) == long_;
    if (!first && !(m.p2.player && kit::qs(m.p2.player->name) == long_)) continue;
    card->resultButton()->click();
    ui::ResultSheet* sheet = desk->resultSheet();
    if (!sheet) co_return nullptr;
    const QStringList typed = first ? QStringList{"11", "3", "11", "4", "11", "5"}
                                    : QStringList{"3", "11", "4", "11", "5", "11"};
    for (int i = 0; i < typed.size(); ++i) sheet->field(i / 2, i % 2 + 1)->setText(typed[i]);
    sheet->field(3, 1)->setFocus();
    co_return sheet;
  }
  co_return nullptr;
});

// Sends `sig` to the stage's core (SIGSTOP pauses it, SIGCONT resumes it).
bool signalCore(int sig) {
  QFile lock(QDir(qEnvironmentVariable("QUELVAS_DATA_DIR")).filePath(QStringLiteral("quelvas-core.lock")));
  if (!lock.open(QIODevice::ReadOnly)) return false;
  const pid_t pid = lock.readAll().trimmed().toInt();
  return pid > 0 && ::kill(pid, sig) == 0;
}

// The same sheet while its save waits for a paused core: "Guardando…", and
// its fields read-only (the core resumes a moment after the picture).
const bool sheetSaving = addScene("hoja-guardando", [](Stage& s) -> QCoro::Task<QWidget*> {
  const QStringList typed{"11", "7", "11", "9", "12", "10"};
  ui::ResultSheet* sheet = co_await typedSheet(s, typed);
  if (!sheet || !sheet->saveButton()->isEnabled() || !signalCore(SIGSTOP)) co_return nullptr;
  sheet->saveButton()->click();
  QTimer::singleShot(3000, [] { signalCore(SIGCONT); });
  co_return sheet;
});

// Everything published, so the strip reads the same in every run.
QCoro::Task<bool> published(Stage& s) {
  co_await s.model.syncNow();
  co_return settle([&s] { return s.model.syncStatus() && s.model.syncStatus()->pending_ops == 0; }, 20000);
}

// The desk of `tournamentID` in the application's window (signed in).
QCoro::Task<ui::ControlDeskView*> windowDesk(Stage& s, const QString& tournamentID) {
  auto* main = qobject_cast<ui::MainView*>(s.window.root()->current());
  if (!main) co_return nullptr;
  main->select(tournamentID);
  auto* desk = qobject_cast<ui::ControlDeskView*>(main->tournamentView()->stack()->currentWidget());
  if (!desk || !settle([desk] { return desk->deskLoaded() && !desk->loading(); })) co_return nullptr;
  co_return desk;
}

// Signed in, a tournament in play of eight players at two tables, its desk
// in the window (none when it did not get there).
QCoro::Task<ui::ControlDeskView*> deskInPlay(Stage& s, kit::testing::Seeded& seeded) {
  if (!co_await s.signIn()) co_return nullptr;
  kit::testing::SeedPlan plan;
  plan.playersPerCategory = 8;
  plan.tables = 2;
  plan.status = QStringLiteral("in_progress");
  auto made = co_await kit::testing::seedTournament(s.api(), plan);
  if (!made) co_return nullptr;
  seeded = *made;
  co_return co_await windowDesk(s, seeded.tournamentID);
}

// The result sheet of the match at table `table` (counted from 0), opened
// from its card, with 11-7 11-9 typed.
ui::ResultSheet* typedTableSheet(ui::ControlDeskView* desk, int table) {
  if (desk->tableCards().size() <= table) return nullptr;
  desk->tableCards().at(table)->resultButton()->click();
  ui::ResultSheet* sheet = desk->resultSheet();
  if (!sheet) return nullptr;
  sheet->field(0, 1)->setText(QStringLiteral("11"));
  sheet->field(0, 2)->setText(QStringLiteral("7"));
  sheet->field(1, 1)->setText(QStringLiteral("11"));
  sheet->field(1, 2)->setText(QStringLiteral("9"));
  return sheet;
}

// A result saved and closed with "Cancelar" while it waited; the core then
// refused it (its category was closed meanwhile): the refusal over the desk,
// with "Volver a abrir".
const bool refused = addScene("cambio-rechazado", [](Stage& s) -> QCoro::Task<QWidget*> {
  kit::testing::Seeded seeded;
  ui::ControlDeskView* desk = co_await deskInPlay(s, seeded);
  QPointer<ui::ResultSheet> sheet = desk ? typedTableSheet(desk, 0) : nullptr;
  if (!sheet) co_return nullptr;
  if (!co_await s.api().closeCategory(seeded.categoryIDs.first())) co_return nullptr;
  if (!signalCore(SIGSTOP)) co_return nullptr;
  sheet->saveButton()->click();
  sheet->cancelButton()->click();
  signalCore(SIGCONT);
  ui::LateFailureNotice* notice = s.window.root()->lateFailures();
  if (!settle([notice] { return notice->isVisible(); })) co_return nullptr;
  if (!co_await published(s)) co_return nullptr;
  if (!settle([desk] { return !desk->loading(); })) co_return nullptr;
  // Down to the tables: the waiting list below follows the core's random ids.
  QTest::qWait(100);  // the page's layout settles
  QWidget* tables = desk->tablesSection();
  s.window.resize(s.window.width(), tables->mapTo(&s.window, QPoint(0, tables->height())).y() + 24 + 40);
  co_return &s.window;
});

// Two results saved while the core was paused, their sheets closed, then
// "Archivo > Salir": after the wait, the question names each change (the
// core resumes after the picture).
const bool quitUnconfirmed = addScene("salir-sin-confirmar", [](Stage& s) -> QCoro::Task<QWidget*> {
  kit::testing::Seeded seeded;
  ui::ControlDeskView* desk = co_await deskInPlay(s, seeded);
  if (!desk || desk->tableCards().size() < 2 || !signalCore(SIGSTOP)) co_return nullptr;
  QTimer::singleShot(9000, [] { signalCore(SIGCONT); });
  for (int table = 0; table < 2; ++table) {
    QPointer<ui::ResultSheet> sheet = typedTableSheet(desk, table);
    if (!sheet) co_return nullptr;
    sheet->saveButton()->click();
    sheet->cancelButton()->click();
  }
  for (QAction* a : s.window.findChildren<QAction*>()) {
    if (a->text() == QStringLiteral("Salir")) a->trigger();
  }
  QPointer<QMessageBox> box;
  if (!settle([&] { return (box = s.window.findChild<QMessageBox*>()) && box->isVisible(); })) co_return nullptr;
  co_return box;
});

// A tournament name of 120 characters and player names of 80 at the
// window's default size: cut with "…", every button in the window.
const bool longNames = addScene("nombres-largos", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!co_await s.signIn()) co_return nullptr;
  auto name = [](const QString& words, int length) {
    QString out;
    while (out.size() < length) out += words;
    return out.left(length);
  };
  // One group of four in play, its first round at two tables. The players'
  // names differ only past the cut of a waiting row.
  kit::testing::SeedPlan plan;
  plan.name = name(QStringLiteral("Campeonato Interregional de Tenis de Mesa Copa Aniversario "), 120);
  plan.date = QStringLiteral("2026-03-07");
  plan.playersPerCategory = 4;
  plan.status = QStringLiteral("in_progress");
  plan.tables = 2;
  plan.playerNames = [name](int i) {
    return name(QStringLiteral("María de los Ángeles Wolfeschlegelsteinhausenberger Echeverría Undurraga %1 ").arg(i + 1),
                80);
  };
  auto seeded = co_await kit::testing::seedTournament(s.api(), plan);
  if (!seeded) co_return nullptr;
  ui::ControlDeskView* desk = co_await windowDesk(s, seeded->tournamentID);
  if (!desk || !settle([desk] { return !desk->tableCards().isEmpty(); })) co_return nullptr;
  if (!co_await published(s)) co_return nullptr;
  if (!settle([desk] { return !desk->loading(); })) co_return nullptr;
  co_return &s.window;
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

// The print sheet of the desk of three categories, its page shown.
QCoro::Task<ui::PrintSheet*> printSheetOf(Stage& s) {
  ui::ControlDeskView* desk = co_await deskOf(s, threeCategories());
  if (!desk) co_return nullptr;
  ui::PrintSheet* sheet = desk->openPrinting();
  if (!settle([sheet] { return sheet->html() && sheet->preview()->loaded(); }, 30000)) co_return nullptr;
  co_return sheet;
}

const bool print = addScene("imprimir", [](Stage& s) -> QCoro::Task<QWidget*> { co_return co_await printSheetOf(s); });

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

// The print dialog of the desk's print sheet, on the printer `printer` of
// the scenes' print server, once it is listed.
QCoro::Task<ui::PrintDialog*> printDialogOn(Stage& s, QString printer) {
  ui::PrintSheet* sheet = co_await printSheetOf(s);
  if (!sheet) co_return nullptr;
  sheet->printButton()->click();
  ui::PrintDialog* dialog = sheet->printDialog();
  if (!dialog || !settle([dialog, printer] { return dialog->destination()->findText(printer) >= 0; })) {
    co_return nullptr;
  }
  dialog->destination()->setCurrentIndex(dialog->destination()->findText(printer));
  co_return dialog;
}

// The print dialog on the printer "Oficina" (two-sided, a tray of its own),
// with the server of the scenes answering.
const bool printDialog = addScene("imprimir-dialogo", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().resume();
  if (!printServer().addQueue(QStringLiteral("Sala")) || !printServer().addQueue(QStringLiteral("Oficina"), true)) {
    co_return nullptr;
  }
  ui::PrintDialog* dialog = co_await printDialogOn(s, QStringLiteral("Oficina"));
  if (!dialog || !settle([dialog] { return dialog->shows(dialog->twoSided()); })) co_return nullptr;
  dialog->copies()->setValue(3);
  co_return dialog;
});

// The print dialog on a printer of many options of its own (a tray and 25
// more): they scroll inside the dialog, which fits the screen.
const bool printManyOptions = addScene("imprimir-muchas-opciones", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().resume();
  if (!printServer().addQueue(QStringLiteral("Sala")) || !printServer().addQueue(QStringLiteral("Taller"), true, 25)) {
    co_return nullptr;
  }
  ui::PrintDialog* dialog = co_await printDialogOn(s, QStringLiteral("Taller"));
  if (!dialog || !settle([dialog] { return dialog->printerOptions().size() == 26; })) co_return nullptr;
  co_return dialog;
});

// The print dialog on a printer that is stopped: it says so, with the
// server's reason.
const bool printStopped = addScene("imprimir-impresora-detenida", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().resume();
  const QString jammed = QStringLiteral("Bandeja 2 atascada: ábrela y retira la hoja");
  if (!printServer().addQueue(QStringLiteral("Sala")) || !printServer().stopQueue(QStringLiteral("Sala"), jammed)) {
    co_return nullptr;
  }
  ui::PrintDialog* dialog = co_await printDialogOn(s, QStringLiteral("Sala"));
  if (!dialog || !settle([dialog] { return dialog->shows(dialog->printerState()); })) co_return nullptr;
  co_return dialog;
});

// "Imprimir…" with the print server stopped: the dialog says so, and its one
// destination is the PDF file.
const bool printNoService = addScene("imprimir-sin-servicio", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().stop();
  ui::PrintSheet* sheet = co_await printSheetOf(s);
  if (!sheet) co_return nullptr;
  sheet->printButton()->click();
  ui::PrintDialog* dialog = sheet->printDialog();
  if (!dialog || !settle([dialog] { return !dialog->banner()->message().isEmpty(); })) co_return nullptr;
  co_return dialog;
});

// "Imprimir…" with the print server hung: the dialog says so, and offers
// the PDF file.
const bool printHung = addScene("imprimir-no-responde", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!printServer().running() && !printServer().start()) co_return nullptr;
  printServer().resume();
  if (!printServer().addQueue(QStringLiteral("Sala")) || !printServer().pause()) co_return nullptr;
  ui::PrintSheet* sheet = co_await printSheetOf(s);
  if (!sheet) co_return nullptr;
  sheet->printButton()->click();
  ui::PrintDialog* dialog = sheet->printDialog();
  if (!dialog || !settle([dialog] { return dialog->banner()->message() == print::printServiceSilent(); }, 30000)) {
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

// Two changes from the web panel clash with this computer's: a player's
// registration moved to another category while she plays in a group (the
// card says why "Aceptar" waits), and a category deleted with its
// registrations, groups and some results.
const bool conflicts = addScene("cambios-de-la-web", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!co_await s.signIn()) co_return nullptr;
  auto plan = threeCategories();
  plan.playEvery = 4;
  auto seeded = co_await kit::testing::seedTournament(s.api(), plan);
  if (!seeded) co_return nullptr;
  co_await s.model.syncNow();
  if (!settle([&] { return s.model.syncStatus() && s.model.syncStatus()->pending_ops == 0; }, 30000)) {
    co_return nullptr;
  }
  auto t = co_await s.api().getTournament(seeded->tournamentID);
  if (!t) co_return nullptr;
  auto regs = co_await s.api().listRegistrations(kit::qs(t->categories[1].id));
  if (!regs || regs->empty()) co_return nullptr;
  // The registration's row as the site holds it.
  nlohmann::json moved;
  for (const auto& held : s.online.publisher().ops(t->id)) {
    for (const auto& ch : held.op["changes"]) {
      if (ch["table"] == "registrations" && ch["action"] == "upsert" && ch["row"]["id"] == regs->front().id) {
        moved = ch["row"];
      }
    }
  }
  if (!moved.is_object()) co_return nullptr;
  moved["category_id"] = t->categories[0].id;
  s.online.publisher().inject(t->id, "web:1", kit::testing::upsert("registrations", moved), "registration.update");
  s.online.publisher().inject(
      t->id, "web:1",
      nlohmann::json::array({{{"table", "categories"}, {"action", "delete"}, {"key", {{"id", t->categories[2].id}}}}}),
      "category.delete");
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
