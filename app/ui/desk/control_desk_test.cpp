// The control desk against the core of this build: its first load and its
// failures, a category played to its champion through the result sheet with
// the tables, queues and waiting list checked after every save, the category
// cards, reloads on change events, and the export.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <map>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/desk/conflicts_sheet.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/play/bracket_drift_notice.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/widgets.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;

namespace {

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }

QStringList idsOf(const std::vector<wire::Match>& ms) {
  QStringList out;
  for (const auto& m : ms) out << qs(m.id);
  return out;
}

// A desk in a window of its own, with the path it pushes on.
struct Desk {
  TournamentPath path;
  ControlDeskView view;
  Desk(AppModel& model, const QString& id) : view(model, id, path) {
    view.resize(1100, 800);
    view.show();
  }
  // Waits until no load runs and `done` holds.
  bool settle(const std::function<bool()>& done = [] { return true; }) {
    return waitFor([&] { return !view.loading() && done(); });
  }
};

}  // namespace

class ControlDeskTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::Running> run_;
  Api api() { return run_->api(); }

  testing::Seeded seed(testing::SeedPlan plan) {
    auto seeded = testing::await(testing::seedTournament(api(), plan));
    if (!seeded) qWarning("seed: %s", qPrintable(seeded.error()));
    return seeded ? *seeded : testing::Seeded{};
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    run_ = std::make_unique<testing::Running>();
    QVERIFY(run_->start());
  }

  // Before the first load only the progress shows and the two buttons wait;
  // the "En línea" menu works from the start.
  void firstLoad() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Primera carga");
    const auto seeded = seed(plan);
    QVERIFY(!seeded.tournamentID.isEmpty());
    Desk desk(run_->model(), seeded.tournamentID);
    QVERIFY(desk.view.loading());
    QVERIFY(!desk.view.progressIndicator()->isHidden());
    QVERIFY(!desk.view.printAction()->isEnabled());
    QVERIFY(!desk.view.scheduleAction()->isEnabled());
    QVERIFY(desk.view.onlineButton()->isEnabled());
    QVERIFY(desk.view.header()->isHidden());
    QVERIFY(desk.settle());
    QVERIFY(desk.view.progressIndicator()->isHidden());
    QCOMPARE(desk.view.header()->nameLabel()->text(), "Primera carga");
    QCOMPARE(desk.view.header()->detailText(), "8 de marzo 2025 · Gimnasio Municipal · Inscripciones abiertas");
    QVERIFY(desk.view.printAction()->isEnabled());
    QVERIFY(desk.view.scheduleAction()->isEnabled());
    QVERIFY(desk.view.errorText().isEmpty());
    QVERIFY(desk.view.conflictsBanner()->isHidden());  // no changes from the web
    QCOMPARE(desk.view.categoryCards().size(), 1);
    QVERIFY(desk.view.tablesSection()->isHidden());
    QCOMPARE(desk.view.pending().size(), size_t{12});  // two groups of four, nothing played
    QVERIFY(desk.view.pendingEmptyLabel()->isHidden());
    // The waiting matches as the list shows them: in the core's order, round
    // by round and the groups in the draw's order.
    const auto core = testing::await(api().getControlDesk(seeded.tournamentID));
    QVERIFY(core);
    QStringList shown, labels;
    const QAbstractItemModel* rows = desk.view.pendingList()->model();
    for (int i = 0; i < rows->rowCount(); ++i) shown << rows->index(i, 0).data(kKeyRole).toString();
    QCOMPARE(shown, idsOf(core->pending));
    for (const auto& m : desk.view.pending()) labels << qs(m.label);
    QStringList want;
    for (int round = 1; round <= 3; ++round) {
      for (const char* group : {"Grupo A", "Grupo B"}) {
        for (int twice = 0; twice < 2; ++twice) want << QStringLiteral("%1 · Ronda %2").arg(group).arg(round);
      }
    }
    QCOMPARE(labels, want);
  }

  // A double click on "Guardar borrador": the first click saves and closes
  // the sheet; the second lands on the waiting match beneath and opens
  // nothing. The organiser's next click opens its sheet.
  void doubleClickOnSaveOpensNothing() {
    Desk desk(run_->model(), seed(testing::SeedPlan{}).tournamentID);
    QVERIFY(desk.settle());
    MatchList* list = desk.view.pendingList();
    const QPoint result = list->resultButtonRect(0).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, result);
    QPointer<ResultSheet> sheet = desk.view.resultSheet();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->field(0, 1), "11");
    QTest::keyClicks(sheet->field(0, 2), "4");
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, result);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, result);  // as the platform may tell it
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, result);
    QVERIFY(!desk.view.resultSheet());

    QVERIFY(desk.settle());
    QVERIFY(clicksReach(&desk.view));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->resultButtonRect(0).center());
    QVERIFY(desk.view.resultSheet());
    desk.view.resultSheet()->reject();
  }

  // What the desk offers for the matches of one category: the buttons of
  // its waiting rows and of the table cards showing its matches.
  static QStringList offeredFor(Desk& desk, const QString& categoryID) {
    QStringList out;
    MatchList* list = desk.view.pendingList();
    for (int r = 0; r < int(list->matches().size()); ++r) {
      if (qs(list->matches()[size_t(r)].category_id) != categoryID) continue;
      for (const auto& b : list->buttons(r)) out << b.name;
    }
    for (TableCard* card : desk.view.tableCards()) {
      if (qs(card->table().current.category_id) == categoryID && card->resultButton()->isVisibleTo(&desk.view)) {
        out << card->resultButton()->text();
      }
    }
    return out;
  }

  static bool saysFor(Desk& desk, const QString& categoryID, const QString& text) {
    MatchList* list = desk.view.pendingList();
    for (int r = 0; r < int(list->matches().size()); ++r) {
      if (qs(list->matches()[size_t(r)].category_id) == categoryID && !list->rowText(r).contains(text)) return false;
    }
    return true;
  }

  // A closed category's matches offer no result on the desk (rows, tables,
  // the sheet) and say why; its card offers "Reabrir categoría". "Finalizar
  // torneo" asks also when every category is closed; a finished tournament
  // freezes them all and its header offers "Volver a poner en juego", which
  // asks first. Back in play and reopened, a result goes through.
  void closedAndFinishedOfferNoResult() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Cerrado");
    plan.categories = 2;
    plan.tables = 6;  // half of the first category's matches at tables, the rest waiting
    plan.queued = 0;
    plan.status = QStringLiteral("in_progress");
    const auto seeded = seed(plan);
    QCOMPARE(seeded.categoryIDs.size(), 2);
    const QString closed = seeded.categoryIDs[0], other = seeded.categoryIDs[1];
    QVERIFY(testing::await(api().closeCategory(closed)));
    Desk desk(run_->model(), seeded.tournamentID);
    QVERIFY(desk.settle([&] { return desk.view.deskLoaded(); }));
    const QString closedText = QStringLiteral("La categoría está cerrada: reábrela para cambiar sus partidos.");
    const QString finishedText = QStringLiteral("El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.");

    QCOMPARE(offeredFor(desk, closed), QStringList{});
    QVERIFY(saysFor(desk, closed, closedText));
    QVERIFY(offeredFor(desk, other).contains(QStringLiteral("Resultado")));
    bool tableSays = false;
    for (TableCard* card : desk.view.tableCards()) {
      if (qs(card->table().current.category_id) != closed) continue;
      QCOMPARE(card->noteLabel()->text(), closedText);
      tableSays = true;
    }
    QVERIFY(tableSays);
    wire::Match frozenMatch;
    for (const auto& m : desk.view.pending()) {
      if (qs(m.category_id) == closed) frozenMatch = m;
    }
    QVERIFY(!frozenMatch.id.empty());
    QVERIFY(!desk.view.openResult(frozenMatch));
    // Scheduling a round offers the open category only.
    QPointer<ScheduleRoundSheet> scheduling = desk.view.openScheduling();
    QStringList schedulable;
    for (auto* picker : scheduling->findChildren<QComboBox*>()) {
      for (int i = 0; i < picker->count(); ++i) schedulable << picker->itemData(i).toString();
    }
    QVERIFY(!schedulable.contains(closed));
    QVERIFY(schedulable.contains(other));
    scheduling->reject();
    QVERIFY(waitFor([&] { return scheduling.isNull() || !scheduling->isVisible(); }));
    QVERIFY(clicksReach(&desk.view));
    QVERIFY(desk.view.categoryCards()[0]->reopenButton()->isVisibleTo(&desk.view));
    QVERIFY(!desk.view.categoryCards()[1]->reopenButton()->isVisibleTo(&desk.view));

    // "Reabrir categoría" on its card, pressed twice: reopened once.
    QTest::mouseClick(desk.view.categoryCards()[0]->reopenButton(), Qt::LeftButton);
    QTest::mouseClick(desk.view.categoryCards()[0]->reopenButton(), Qt::LeftButton);
    QVERIFY(desk.settle([&] { return !offeredFor(desk, closed).isEmpty(); }));
    QVERIFY(!testing::await(api().getCategory(closed))->closed_at.has_value());
    QCOMPARE(desk.view.errorText(), QString());
    QVERIFY(desk.path.routes().isEmpty());  // the card itself was not pressed

    // Every category closed: "Finalizar torneo" still asks; Return keeps it in play.
    for (const auto& id : seeded.categoryIDs) QVERIFY(testing::await(api().closeCategory(id)));
    QVERIFY(desk.settle([&] { return offeredFor(desk, other).isEmpty(); }));
    auto status = [&] { return testing::await(api().getTournament(seeded.tournamentID))->status; };
    QTest::mouseClick(desk.view.header()->finishButton(), Qt::LeftButton);
    QPointer<QMessageBox> box = desk.view.finishConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("¿Finalizar el torneo?"));
    QVERIFY(!box->informativeText().contains(QStringLiteral("Todavía")));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancelar"));
    ui::pressKey(box, Qt::Key_Return);
    QVERIFY(waitFor([&] { return box.isNull(); }));
    QCOMPARE(status(), wire::TournamentStatus::inProgress);
    QVERIFY(clicksReach(&desk.view));
    QTest::mouseClick(desk.view.header()->finishButton(), Qt::LeftButton);
    box = desk.view.finishConfirmation();
    QVERIFY(box);
    QSignalSpy moved(&desk.view, &ControlDeskView::moveFinished);
    for (auto* b : box->buttons()) {
      if (b->text() == QStringLiteral("Finalizar torneo")) QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(moved.count() > 0 || moved.wait(15000));
    QCOMPARE(status(), wire::TournamentStatus::finished);

    // Finished: every category frozen, said in the tournament's words; the
    // header offers the way back, not the cards.
    QVERIFY(desk.settle([&] { return saysFor(desk, other, finishedText); }));
    for (const auto& id : seeded.categoryIDs) {
      QCOMPARE(offeredFor(desk, id), QStringList{});
      QVERIFY(saysFor(desk, id, finishedText));
    }
    for (auto* card : desk.view.categoryCards()) QVERIFY(!card->reopenButton()->isVisibleTo(&desk.view));
    QCOMPARE(desk.view.header()->moveButtons(), QList<QPushButton*>{desk.view.header()->resumeButton()});

    // "Volver a poner en juego" asks first; Escape keeps it finished.
    QVERIFY(clicksReach(&desk.view));
    QTest::mouseClick(desk.view.header()->resumeButton(), Qt::LeftButton);
    box = desk.view.finishConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("¿Volver a poner en juego el torneo?"));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancelar"));
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancelar"));
    ui::pressKey(box, Qt::Key_Escape);
    QVERIFY(waitFor([&] { return box.isNull(); }));
    QCOMPARE(status(), wire::TournamentStatus::finished);
    QVERIFY(clicksReach(&desk.view));
    QTest::mouseClick(desk.view.header()->resumeButton(), Qt::LeftButton);
    box = desk.view.finishConfirmation();
    QVERIFY(box);
    moved.clear();
    for (auto* b : box->buttons()) {
      if (b->text() == QStringLiteral("Volver a poner en juego")) QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(moved.count() > 0 || moved.wait(15000));
    QCOMPARE(status(), wire::TournamentStatus::inProgress);
    // Its categories are still closed, each with its own way back.
    QVERIFY(desk.settle([&] { return saysFor(desk, other, closedText); }));
    for (auto* card : desk.view.categoryCards()) {
      QVERIFY(card->reopenButton()->isVisibleTo(&desk.view));
      QVERIFY(clicksReach(&desk.view));
      QTest::mouseClick(card->reopenButton(), Qt::LeftButton);
      QVERIFY(desk.settle([&] { return !card->reopenButton()->isVisibleTo(&desk.view); }));
    }

    // The late result, entered from the waiting list.
    QVERIFY(desk.settle([&] { return !offeredFor(desk, other).isEmpty(); }));
    MatchList* list = desk.view.pendingList();
    const wire::Match m = list->matches().front();
    QVERIFY(clicksReach(&desk.view));
    QVERIFY(list->press(0, 0));
    QPointer<ResultSheet> sheet = desk.view.resultSheet();
    QVERIFY(sheet);
    for (int i = 0; i < 2; ++i) {
      QTest::keyClicks(sheet->field(i, 1), "11");
      QTest::keyClicks(sheet->field(i, 2), "8");
    }
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    bool played = false;
    const auto groups = testing::await(api().listGroups(qs(m.category_id)));
    QVERIFY(groups);
    for (const auto& g : *groups) {
      for (const auto& x : g.matches) {
        if (x.id == m.id) played = x.status == wire::MatchStatus::played;
      }
    }
    QVERIFY(played);
  }

  // A group result corrected after the bracket was made, so that another
  // player qualifies, or so that a group's first and second swap (both still
  // in, each in the other's place): the category's card, its bracket rows
  // under "Por jugar", the table showing one of them and the result sheet of
  // a bracket match say it as the category's tabs do, naming who is in and
  // out or who moved; "Ir a la llave" opens the category on its bracket. A
  // result is still taken; the bracket made again, nothing is said.
  void staleBracketIsSaidOnTheDesk_data() {
    QTest::addColumn<bool>("swap");
    QTest::newRow("another player qualifies") << false;
    QTest::newRow("the first and the second swap") << true;
  }
  void staleBracketIsSaidOnTheDesk() {
    QFETCH(bool, swap);
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Llave vieja");
    plan.playEvery = 1;
    plan.status = QStringLiteral("in_progress");
    const auto seeded = seed(plan);
    const QString id = seeded.categoryIDs.value(0);
    QVERIFY(testing::await(api().generateBracket(id)));
    auto bracket = testing::await(api().getBracket(id));
    QVERIFY(bracket);
    const wire::Match semi = bracket->rounds.at(0).matches.at(0);
    wire::ScheduleBody body;
    body.items.push_back({semi.id, {}, wire::Opt<int64_t>::of(1)});
    QVERIFY(testing::await(api().scheduleRound(body)));

    Desk desk(run_->model(), seeded.tournamentID);
    QVERIFY(desk.settle([&] { return desk.view.deskLoaded(); }));
    CategoryCard* card = desk.view.categoryCards().value(0);
    QVERIFY(card);
    QVERIFY(!card->driftNotice()->isVisibleTo(&desk.view));

    // The last of the first group wins all their matches, or its second
    // beats its first.
    auto groups = testing::await(api().listGroups(id));
    auto table = testing::await(api().getStandings(id));
    const auto rows = table->groups.front().rows;
    const auto& last = rows.back();
    QVERIFY(!last.qualified);
    const QString riser = qs(last.player.id), riserName = qs(last.player.name);
    // With a swap, every match of the group is won by whoever comes first in
    // the new order (second, first, then the rest as they stood).
    QStringList order;
    for (const auto& row : rows) order << qs(row.player.id);
    order.swapItemsAt(0, 1);
    for (const auto& m : groups->front().matches) {
      wire::ResultBody r;
      const QString p1 = qs(m.p1.player->id), p2 = qs(m.p2.player->id);
      const int side = swap ? (order.indexOf(p1) < order.indexOf(p2) ? 1 : 2) : p1 == riser ? 1 : p2 == riser ? 2 : 0;
      if (side == 0) continue;
      for (int i = 0; i < 2; ++i) r.sets.push_back(side == 1 ? wire::SetScore{11, 3} : wire::SetScore{3, 11});
      QVERIFY(testing::await(api().setResult(qs(m.id), r)));
    }
    if (swap) {
      const auto now = testing::await(api().getStandings(id));
      QCOMPARE(qs(now->groups.front().rows[0].player.id), order[0]);
      QCOMPARE(qs(now->groups.front().rows[1].player.id), order[1]);
    }
    const QString title = QStringLiteral("La llave ya no coincide con las posiciones de los grupos.");
    QVERIFY(desk.settle([&] { return card->driftNotice()->isVisibleTo(&desk.view); }));

    // The card, in the tabs' words.
    QCOMPARE(card->driftNotice()->title()->text(), title);
    const QString detail = card->driftNotice()->detail()->text();
    if (swap) {
      const QString moved = qs(rows[1].player.name) + QStringLiteral(" es ahora 1º del Grupo A y ") +
                            qs(rows[0].player.name) + QStringLiteral(" es ahora 2º del Grupo A.");
      QVERIFY2(detail.contains(moved), qPrintable(detail));
      QVERIFY2(!detail.contains(QStringLiteral("Clasifican")), qPrintable(detail));
    } else {
      QVERIFY2(detail.contains(QStringLiteral("Clasifican y no están en la llave: ") + riserName), qPrintable(detail));
      QVERIFY2(detail.contains(QStringLiteral("Están en la llave sin clasificar: ")), qPrintable(detail));
    }
    QCOMPARE(detail, kit::bracketDriftDetail(desk.view.drifts().value(id)));

    // The bracket rows (not the group ones) and the table.
    MatchList* list = desk.view.pendingList();
    int bracketRows = 0;
    for (int r = 0; r < int(list->matches().size()); ++r) {
      const bool isBracket = list->matches()[size_t(r)].stage == wire::Stage::bracket;
      QCOMPARE(list->rowText(r).contains(title + u' ' + detail), isBracket);
      QVERIFY(!list->buttons(r).isEmpty());  // results stay allowed
      bracketRows += isBracket;
    }
    QVERIFY(bracketRows > 0);
    QCOMPARE(desk.view.tableCards().size(), 1);
    QCOMPARE(desk.view.tableCards()[0]->noteLabel()->text(), title + u' ' + detail);
    QVERIFY(desk.view.tableCards()[0]->resultButton()->isVisibleTo(&desk.view));

    // The sheet of the bracket match at the table says it, with the way to
    // the bracket.
    QVERIFY(clicksReach(&desk.view));
    QTest::mouseClick(desk.view.tableCards()[0]->resultButton(), Qt::LeftButton);
    QPointer<ResultSheet> sheet = desk.view.resultSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->driftNotice()->isVisible());
    QCOMPARE(sheet->driftNotice()->detail()->text(), detail);
    QTest::mouseClick(sheet->driftNotice()->actionButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(desk.path.routes().size(), 1);
    QCOMPARE(desk.path.routes()[0].id, id);
    QCOMPARE(desk.path.routes()[0].tab, std::optional(kit::CategoryTab::bracket));

    // The card's own way there, as a screen reader presses it.
    desk.path.clear();
    QVERIFY(clicksReach(&desk.view));
    QVERIFY(doAction(findAccessible(card, QAccessible::Button, QStringLiteral("Ir a la llave")),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(waitFor([&] { return desk.path.routes().size() == 1; }));  // pressed as an animated click
    QCOMPARE(desk.path.routes()[0].tab, std::optional(kit::CategoryTab::bracket));
    desk.path.clear();

    // The bracket match's result is still taken.
    QVERIFY(desk.settle());
    QVERIFY(clicksReach(&desk.view));
    QTest::mouseClick(desk.view.tableCards()[0]->resultButton(), Qt::LeftButton);
    sheet = desk.view.resultSheet();
    QVERIFY(sheet);
    for (int i = 0; i < 2; ++i) {
      QTest::keyClicks(sheet->field(i, 1), "11");
      QTest::keyClicks(sheet->field(i, 2), "9");
    }
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    auto after = testing::await(api().getBracket(id));
    QCOMPARE(after->rounds.at(0).matches.at(0).status, wire::MatchStatus::played);

    // Made again from the groups of now: the card, the rows and the table
    // say nothing more.
    QVERIFY(testing::await(api().regenerateBracket(id, QStringLiteral("REGENERAR"))));
    QVERIFY(desk.settle([&] { return !card->driftNotice()->isVisibleTo(&desk.view); }));
    QVERIFY(!desk.view.drifts().contains(id));
    for (int r = 0; r < int(list->matches().size()); ++r) QVERIFY(!list->rowText(r).contains(title));
  }

  // A desk answer big enough to be read on a worker thread (over 128 KiB).
  void bigDesk() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Grande");
    plan.categories = 5;
    plan.playersPerCategory = 32;
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QVERIFY2(desk.view.errorText().isEmpty(), qPrintable(desk.view.errorText()));
    QCOMPARE(desk.view.categoryCards().size(), 5);
    QCOMPARE(desk.view.pending().size(), size_t{5 * 8 * 6});  // eight groups of four per category
  }

  // A tournament the core does not hold: its message alone.
  void unknownTournament() {
    Desk desk(run_->model(), QStringLiteral("00000000-0000-4000-8000-00000000dead"));
    QVERIFY(desk.settle());
    QCOMPARE(desk.view.errorText(), "ese torneo ya no existe");
    QVERIFY(desk.view.progressIndicator()->isHidden());
    QVERIFY(desk.view.header()->isHidden());
    QVERIFY(desk.view.categoryCards().isEmpty());
    QVERIFY(!desk.view.printAction()->isEnabled());
    QCOMPARE(desk.view.exportFileName(), "torneo.zavtorneo");
  }

  // Before groups exist: no tables section, the waiting list's empty text.
  void nothingToPlay() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Sin grupos");
    plan.generateGroups = false;
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QVERIFY(desk.view.tablesSection()->isHidden());
    QVERIFY(!desk.view.pendingEmptyLabel()->isHidden());
    QCOMPARE(desk.view.pendingEmptyLabel()->text(),
             "No hay partidos listos para jugarse. Genera los grupos o la llave desde una categoría.");
    QVERIFY(desk.view.pending().empty());
  }

  // Pressing a category card pushes exactly that category on the path.
  void categoryCardOpensCategory() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Tres categorías");
    plan.categories = 3;
    plan.playersPerCategory = 4;
    const auto seeded = seed(plan);
    Desk desk(run_->model(), seeded.tournamentID);
    QVERIFY(desk.settle());
    QCOMPARE(desk.view.categoryCards().size(), 3);
    QStringList names;
    for (auto* card : desk.view.categoryCards()) names << card->nameLabel()->text();
    QCOMPARE(names, (QStringList{"Todo competidor", "Damas", "Varones"}));
    QTest::mouseClick(desk.view.categoryCards()[1], Qt::LeftButton, {}, QPoint(5, 60));
    QCOMPARE(desk.path.routes(), (QList<TournamentRoute>{TournamentRoute::category(seeded.categoryIDs[1])}));
  }

  // Every change the core reports reloads the desk, whatever the tournament.
  void reloadsOnAnyChange() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Vigilado");
    const auto watched = seed(plan);
    plan.name = QStringLiteral("Otro");
    const auto other = seed(plan);
    Desk desk(run_->model(), watched.tournamentID);
    QVERIFY(desk.settle());
    // A table given from elsewhere shows up.
    auto open = desk.view.pending();
    QVERIFY(testing::await(api().scheduleRound({{{open[0].id, {}, wire::Opt<int64_t>::of(9)}}})));
    QVERIFY(desk.settle([&] { return desk.view.tableCards().size() == 1; }));
    QCOMPARE(desk.view.tableCards()[0]->titleLabel()->text(), "Mesa 9");
    QCOMPARE(qs(desk.view.tableCards()[0]->table().current.id), qs(open[0].id));
    // A change of another tournament reloads too.
    QSignalSpy loads(&desk.view, &ControlDeskView::loadFinished);
    auto groups = testing::await(api().listGroups(other.categoryIDs[0]));
    QVERIFY(groups);
    QVERIFY(testing::await(api().scheduleRound({{{groups->front().matches.front().id, {}, wire::Opt<int64_t>::of(3)}}})));
    QVERIFY(loads.wait(10000));
  }

  // The toolbar and the menu open the desk's sheets with its categories or
  // its tournament; a saved round schedule reloads the desk.
  void toolbarOpensTheSheets() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Con hojas");
    plan.categories = 2;
    const auto seeded = seed(plan);
    Desk desk(run_->model(), seeded.tournamentID);
    QVERIFY(desk.settle());
    QVERIFY(desk.view.tableCards().isEmpty());

    desk.view.scheduleAction()->trigger();
    auto* schedule = desk.view.findChild<ScheduleRoundSheet*>();
    QVERIFY(schedule);
    QVERIFY(schedule->isVisible());
    QCOMPARE(named<QComboBox>(schedule, "categoria")->count(), 2);
    QCOMPARE(named<QComboBox>(schedule, "categoria")->itemData(1).toString(), seeded.categoryIDs[1]);
    QVERIFY(waitFor([&] { return schedule->rows()->rowCount() == 4; }));  // round 1 of two groups of four
    QSignalSpy loads(&desk.view, &ControlDeskView::loadFinished);
    schedule->saveButton()->click();
    QVERIFY(desk.settle([&] { return desk.view.tableCards().size() == 4; }));
    QVERIFY(!loads.isEmpty());

    desk.view.printAction()->trigger();
    auto* print = desk.view.findChild<PrintSheet*>();
    QVERIFY(print);
    QCOMPARE(print->categoryPicker()->count(), 2);
    QCOMPARE(print->categoryPicker()->currentText(), QStringLiteral("Todo competidor"));
    print->closeButton()->click();
    QVERIFY(waitFor([&] { return !desk.view.findChild<PrintSheet*>(); }));

    QAction* review = nullptr;
    for (QAction* a : desk.view.onlineButton()->menu()->actions()) {
      if (a->text() == QStringLiteral("Cambios de la web…")) review = a;
    }
    QVERIFY(review);
    review->trigger();
    auto* conflicts = desk.view.findChild<ConflictsSheet*>();
    QVERIFY(conflicts);
    QSignalSpy listed(conflicts, &ConflictsSheet::loadEnded);
    QVERIFY(listed.wait(10000));
    QVERIFY(conflicts->cards().isEmpty());
    QVERIFY(named<QWidget>(conflicts, "sin-cambios")->isVisibleTo(conflicts));
    named<QPushButton>(conflicts, "cerrar")->click();
  }

  // The way of a tournament day: one category played to its champion from
  // the desk's result sheet. Group A's matches are queued on table 1, three
  // of group B's on table 2, the rest wait for a table.
  void categoryToChampion() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Hasta el campeón");
    const auto seeded = seed(plan);
    const QString category = seeded.categoryIDs.first();
    auto groups = testing::await(api().listGroups(category));
    QVERIFY(groups && groups->size() == 2);
    std::map<int64_t, QStringList> queues;  // table -> matches, in playing order
    wire::ScheduleBody schedule;
    const QDateTime start(QDate(2025, 3, 8), QTime(13, 0), Qt::UTC);
    for (int g = 0; g < 2; ++g) {
      const auto& ms = (*groups)[static_cast<size_t>(g)].matches;
      const size_t onTable = g == 0 ? ms.size() : 3;
      for (size_t i = 0; i < onTable; ++i) {
        schedule.items.push_back({ms[i].id, wire::Opt<std::string>::of(instantText(start.addSecs(static_cast<qint64>(i) * 1200))),
                                  wire::Opt<int64_t>::of(g + 1)});
        queues[g + 1] << qs(ms[i].id);
      }
    }
    QVERIFY(testing::await(api().scheduleRound(schedule)));
    QStringList waiting;
    for (const auto& m : (*groups)[1].matches) {
      if (!queues[2].contains(qs(m.id))) waiting << qs(m.id);
    }

    Desk desk(run_->model(), seeded.tournamentID);
    QVERIFY(desk.settle());

    // What the desk shows against what must be there.
    auto checkDesk = [&](const QString& step) {
      QStringList tables, expected;
      for (auto* card : desk.view.tableCards()) {
        const auto& t = card->table();
        tables << QStringLiteral("%1:%2+%3").arg(t.table_no).arg(qs(t.current.id)).arg(t.queued);
        QCOMPARE(card->queueLabel()->isHidden(), t.queued == 0);
        if (t.queued > 0) QCOMPARE(card->queueLabel()->text(), QStringLiteral("%1 en cola").arg(t.queued));
      }
      for (const auto& [table, queue] : queues) {
        if (!queue.isEmpty()) expected << QStringLiteral("%1:%2+%3").arg(table).arg(queue.front()).arg(queue.size() - 1);
      }
      tables.sort();  // tables come in the order of their current match's time
      expected.sort();
      if (tables != expected) qWarning("after %s", qPrintable(step));
      QCOMPARE(tables, expected);
      QCOMPARE(desk.view.tablesSection()->isHidden(), expected.isEmpty());
      QStringList pending = idsOf(desk.view.pending());
      QStringList want = waiting;
      pending.sort();
      want.sort();
      QCOMPARE(pending, want);
      QCOMPARE(desk.view.pendingEmptyLabel()->isHidden(), !want.isEmpty());
    };
    checkDesk("the first load");

    // Plays one match through its sheet: p1 wins on even steps, p2 on odd.
    int step = 0;
    auto play = [&](std::function<void()> press, const QString& expectedID) -> QString {
      if (!clicksReach(&desk.view)) return {};  // the last sheet has closed a moment ago
      press();
      ResultSheet* sheet = desk.view.resultSheet();
      if (!sheet) return {};
      QPointer<ResultSheet> alive(sheet);
      if (qs(sheet->match().id) != expectedID) return {};
      const bool p1 = step++ % 2 == 0;
      const QString winner = qs(p1 ? sheet->match().p1.player->id : sheet->match().p2.player->id);
      const QStringList sets = p1 ? QStringList{"11", "5", "11", "7"} : QStringList{"6", "11", "9", "11"};
      for (int i = 0; i < 4; ++i) QTest::keyClicks(sheet->field(i / 2, i % 2 + 1), sets[i]);
      if (!sheet->saveButton()->isEnabled()) return {};
      QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
      const bool gone = desk.settle([&] {
        return !alive && !idsOf(desk.view.pending()).contains(expectedID) &&
               std::none_of(desk.view.tableCards().begin(), desk.view.tableCards().end(),
                            [&](TableCard* c) { return qs(c->table().current.id) == expectedID; });
      });
      return gone ? winner : QString();
    };

    // The group stage: tables first, then the waiting list.
    while (!queues[1].isEmpty() || !queues[2].isEmpty() || !waiting.isEmpty()) {
      if (!desk.view.tableCards().isEmpty()) {
        TableCard* card = desk.view.tableCards().front();
        const int64_t table = card->table().table_no;
        const QString id = queues[table].front();
        QVERIFY(!play([&] { QTest::mouseClick(card->resultButton(), Qt::LeftButton); }, id).isEmpty());
        queues[table].removeFirst();
      } else {
        const QString id = idsOf(desk.view.pending()).front();
        MatchList* list = desk.view.pendingList();
        QVERIFY(!play([&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->resultButtonRect(0).center()); },
                      id)
                     .isEmpty());
        waiting.removeOne(id);
      }
      checkDesk(QStringLiteral("step %1").arg(step));
    }
    QCOMPARE(desk.view.categoryCards().front()->progress()->texts(), (QStringList{"8", "12/12"}));

    // The bracket, generated where the category screen would: its two
    // semifinals wait for a table.
    QVERIFY(testing::await(api().generateBracket(category)));
    QVERIFY(desk.settle([&] { return desk.view.pending().size() == 2; }));
    auto labels = [&] {
      QStringList out;
      for (const auto& m : desk.view.pending()) out << qs(m.label);
      out.sort();
      return out;
    };
    QCOMPARE(labels(), (QStringList{"Semifinal", "Semifinal"}));
    MatchList* list = desk.view.pendingList();
    auto pressFirst = [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->resultButtonRect(0).center()); };
    for (int semi = 0; semi < 2; ++semi) QVERIFY(!play(pressFirst, idsOf(desk.view.pending()).front()).isEmpty());
    // Both semifinals played: the final and the third place match are ready.
    QVERIFY(desk.settle([&] { return desk.view.pending().size() == 2; }));
    QCOMPARE(labels(), (QStringList{"3er lugar", "Final"}));
    QString champion;
    for (int i = 0; i < 2; ++i) {
      const wire::Match& next = desk.view.pending().front();
      const bool isFinal = next.label == "Final";
      const QString winner = play(pressFirst, qs(next.id));
      QVERIFY(!winner.isEmpty());
      if (isFinal) champion = winner;
    }
    QVERIFY(desk.view.pending().empty());
    QVERIFY(!desk.view.pendingEmptyLabel()->isHidden());
    QVERIFY(desk.view.tablesSection()->isHidden());
    QCOMPARE(desk.view.categoryCards().front()->progress()->texts(), (QStringList{"8", "12/12", "4/4"}));
    auto bracket = testing::await(api().getBracket(category));
    QVERIFY(bracket && bracket->champion);
    QCOMPARE(qs(bracket->champion->id), champion);
  }

  // A semifinal emptied after it was played, then its quarterfinal
  // corrected: the final and the third-place match still hold its former
  // players in the store, but the desk offers neither (waiting, or at the
  // table the final was given) until the semifinal, played again from its
  // row, sends its players on.
  void matchesWaitingForAnEmptiedSemifinal() {
    auto seeded = testing::await(testing::seedClearedSemifinal(api()));
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    wire::ScheduleBody atTable;
    atTable.items.push_back({ss(seeded->final), {}, wire::Opt<int64_t>::of(5)});
    QVERIFY(testing::await(api().scheduleRound(atTable)));
    Desk desk(run_->model(), seeded->tournamentID);
    QVERIFY(desk.settle());
    QCOMPARE(idsOf(desk.view.pending()), QStringList{seeded->semifinal});
    QVERIFY(desk.view.tableCards().isEmpty());
    QVERIFY(desk.view.tablesSection()->isHidden());

    MatchList* list = desk.view.pendingList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->resultButtonRect(0).center());
    QPointer<ResultSheet> sheet = desk.view.resultSheet();
    QVERIFY(sheet);
    for (int i = 0; i < 2; ++i) {
      QTest::keyClicks(sheet->field(i, 1), "11");
      QTest::keyClicks(sheet->field(i, 2), "4");
    }
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(desk.settle([&] { return !sheet && idsOf(desk.view.pending()) == QStringList{seeded->thirdPlace}; }));
    QCOMPARE(desk.view.tableCards().size(), 1);
    QCOMPARE(qs(desk.view.tableCards().front()->table().current.id), seeded->final);
  }

  // ---- export ----

  // The dialog proposes the tournament's name; a folder that exists gets
  // the file (".zavtorneo" added when left out) and the success line.
  void exportToFolder() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Copa 1/2");
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QCOMPARE(desk.view.exportFileName(), "Copa 1-2.zavtorneo");
    QTemporaryDir folder;
    desk.view.exportTournament();
    auto* dialog = desk.view.findChild<QFileDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), "Copa 1-2.zavtorneo");
    QSignalSpy done(&desk.view, &ControlDeskView::exportFinished);
    dialog->selectFile(folder.filePath("copia del sábado"));
    static_cast<QDialog*>(dialog)->accept();  // as its "Save" button does
    QVERIFY(done.wait(10000));
    QVERIFY(desk.view.errorText().isEmpty());
    QCOMPARE(desk.view.exportMessage(), "Exportado en copia del sábado.zavtorneo");
    QVERIFY(QFileInfo(folder.filePath("copia del sábado.zavtorneo")).size() > 0);
    // A second export replaces the line.
    desk.view.exportTo(folder.filePath("otra.zavtorneo"));
    QVERIFY(done.wait(10000));
    QCOMPARE(desk.view.exportMessage(), "Exportado en otra.zavtorneo");
  }

  // The dialog opens on the documents folder, or on the home folder when
  // there is none, never on the program's working folder; the file is
  // named after the tournament.
  void exportProposesDocumentsElseHome_data() {
    QTest::addColumn<bool>("documents");
    QTest::newRow("no documents folder") << false;
    QTest::newRow("documents folder") << true;
  }
  void exportProposesDocumentsElseHome() {
    QFETCH(bool, documents);
    QTemporaryDir home, config;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
      qputenv("HOME", oldHome);
      oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));  // no folders of the desktop's own
    if (documents) QVERIFY(QDir(home.path()).mkdir("Documents"));
    const QString folder = documents ? home.filePath("Documents") : home.path();

    testing::SeedPlan plan;
    plan.name = QStringLiteral("Copa de Invierno");
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    desk.view.exportTournament();
    auto* dialog = desk.view.findChild<QFileDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->directory().absolutePath(), QDir(folder).absolutePath());
    QCOMPARE(dialog->selectedFiles().value(0), QDir(folder).filePath("Copa de Invierno.zavtorneo"));
    QSignalSpy done(&desk.view, &ControlDeskView::exportFinished);
    static_cast<QDialog*>(dialog)->accept();  // as its "Save" button does
    QVERIFY(done.wait(10000));
    QCOMPARE(desk.view.exportMessage(), "Exportado en Copa de Invierno.zavtorneo");
    QVERIFY(QFileInfo(QDir(folder).filePath("Copa de Invierno.zavtorneo")).size() > 0);
  }

  // A folder removed while the dialog was open: the core's message; an
  // earlier success line stays. Cancelling sends nothing.
  void exportFailsAndCancel() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Exportable");
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QSignalSpy done(&desk.view, &ControlDeskView::exportFinished);

    desk.view.exportTournament();
    auto* cancelled = desk.view.findChild<QFileDialog*>();
    QVERIFY(cancelled);
    QPointer<QFileDialog> alive(cancelled);
    cancelled->reject();
    QTRY_VERIFY(!alive);
    QVERIFY(!done.wait(300));
    QVERIFY(desk.view.exportMessage().isEmpty() && desk.view.errorText().isEmpty());

    auto folder = std::make_unique<QTemporaryDir>();
    const QString inside = folder->filePath("torneo.zavtorneo");
    desk.view.exportTournament();
    auto* dialog = desk.view.findChild<QFileDialog*>();
    QVERIFY(dialog);
    dialog->selectFile(inside);
    folder.reset();  // removed meanwhile
    QVERIFY(!QDir(QFileInfo(inside).path()).exists());
    static_cast<QDialog*>(dialog)->accept();  // as its "Save" button does
    QVERIFY(done.wait(10000));
    QCOMPARE(desk.view.errorText(), "la carpeta de destino no existe");
    QVERIFY(desk.view.exportMessage().isEmpty());
  }

  // A place that cannot take the file is for the organiser to change: the
  // core's words show, not an internal error, and no success line.
  void exportRefused_data() {
    QTest::addColumn<QString>("place");  // inside a fresh folder when relative
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder stands there") << "carpeta.zavtorneo" << "la ruta de destino es una carpeta";
    QTest::newRow("a place that takes no files") << "/proc/quelvas.zavtorneo"
                                                 << "no se puede escribir en la carpeta de destino";
  }
  void exportRefused() {
    QFETCH(QString, place);
    QFETCH(QString, message);
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Exportable");
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("carpeta.zavtorneo")));
    // Hidden, so that a reload caused by the seeding's late events (which
    // clears the banner, as any successful load does) cannot come first.
    desk.view.hide();
    QSignalSpy done(&desk.view, &ControlDeskView::exportFinished);
    desk.view.exportTo(QDir(folder.path()).absoluteFilePath(place));
    QVERIFY(done.wait(10000));
    QCOMPARE(desk.view.errorText(), message);
    QVERIFY(desk.view.exportMessage().isEmpty());
  }

  // A move of the tournament the core leaves unanswered: the banner under
  // the header says so and the button takes a press again; once the core
  // wakes the move lands and the header shows it, the banner gone.
  void moveUnanswered() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Sin respuesta");
    plan.generateGroups = false;
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QPushButton* start = desk.view.header()->startButton();
    QVERIFY(start->isVisible());
    {
      testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_->pauseCore());
      QSignalSpy moved(&desk.view, &ControlDeskView::moveFinished);
      QTest::mouseClick(start, Qt::LeftButton);
      QVERIFY(!start->isEnabled());
      QVERIFY(moved.wait(15000));
      QCOMPARE(desk.view.errorText(),
               QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda."));
      QVERIFY(desk.view.errorBanner()->retryButton()->isHidden());  // a reload would not move it
      QVERIFY(start->isEnabled());
      QVERIFY(run_->resumeCore());
    }
    QVERIFY(desk.settle([&] {
      return desk.view.header()->detailText().endsWith(QStringLiteral("· En juego")) && desk.view.errorText().isEmpty();
    }));
  }

  // Last: the core goes away. A reload fails saying that the core is not
  // running and keeps what was shown.
  void coreGoneKeepsDesk() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Sin núcleo");
    Desk desk(run_->model(), seed(plan).tournamentID);
    QVERIFY(desk.settle());
    QFile lock(run_->dataDir() + "/quelvas-core.lock");
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(::kill(lock.readAll().trimmed().toInt(), SIGKILL), 0);
    QVERIFY(waitFor([&] { return !run_->model().coreFailure().isEmpty(); }));  // its exit noticed
    desk.view.load();
    QVERIFY(desk.settle());
    QCOMPARE(desk.view.errorText(), QStringLiteral("El núcleo no está en marcha."));
    QCOMPARE(desk.view.header()->nameLabel()->text(), "Sin núcleo");
    QVERIFY(!desk.view.header()->isHidden());
    QCOMPARE(desk.view.categoryCards().size(), 1);
    QCOMPARE(desk.view.pending().size(), size_t{12});
  }

  void cleanupTestCase() { run_.reset(); }
};

QTEST_MAIN(ControlDeskTest)
#include "control_desk_test.moc"
