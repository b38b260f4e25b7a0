// The play parts on their own: the match row (its look, its button, the keys
// and a screen reader), the list model of match rows, and the state pill.
#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/play/match_row.hpp"
#include "app/ui/play/play_testing.hpp"
#include "app/ui/play/state_pill.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/palette.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

namespace {

// Builds matches with the helpers of play_testing.hpp, hands them to the look function, the list
// widget, its model and the pill, and compares what comes out with expected text, signal counts or
// pixels. Each table slot, named with the suffix _data, runs before the slot it is named after,
// which then runs once per row of the table. The widget tests show the list and wait for its
// window before sending input. The model tests call setRows twice or more, so that what is tested
// is the step from one list to the next. No state passes between slots: each makes its own list,
// model or pill.
std::vector<wire::Match> matches(std::initializer_list<const char*> ids) {
  std::vector<wire::Match> out;
  for (const char* id : ids) out.push_back(match(id));
  return out;
}

// Keeps the order of the rows, so comparing the result with a list of ids checks the order as well
// as the content.
QStringList idsOf(const MatchListModel& model) {
  QStringList out;
  for (const auto& m : model.rows()) out << QString::fromStdString(m.id);
  return out;
}

// Counts what a model announced.
struct ModelSignals {
  // Each spy records from its construction on, so a ModelSignals made after the starting rows are
  // set leaves them out. It counts signals, not rows: two neighbours removed in one step count
  // once.
  QSignalSpy inserted, removed, moved, changed, reset;
  explicit ModelSignals(QAbstractItemModel* m)
      : inserted(m, &QAbstractItemModel::rowsInserted),
        removed(m, &QAbstractItemModel::rowsRemoved),
        moved(m, &QAbstractItemModel::rowsMoved),
        changed(m, &QAbstractItemModel::dataChanged),
        reset(m, &QAbstractItemModel::modelReset) {}
  // "+1 -1 ~0 *1 !0" reads as one insertion, one removal, no move, one content change and no
  // reset.
  QString summary() const {
    return QStringLiteral("+%1 -%2 ~%3 *%4 !%5")
        .arg(inserted.count())
        .arg(removed.count())
        .arg(moved.count())
        .arg(changed.count())
        .arg(reset.count());
  }
};

}  // namespace

class MatchRowsTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- match row ----

  void rowLook_data() {
    QTest::addColumn<wire::Match>("match");
    QTest::addColumn<bool>("showCategory");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("names");    // "p1|p2", a "*" before the bold one
    // The five fields are joined by four bars, so "||||" means that none is shown and "||1-2||"
    // that only the score is.
    QTest::addColumn<QString>("trailing");  // table|time|score|draft|sync
    QTest::addColumn<QString>("action");    // title, "-" when disabled

    // A table row keeps a copy of m as it was when streamed, so m can be changed further for the
    // next row without touching the earlier ones.
    wire::Match m = match();
    QTest::newRow("pending, with category") << m << true << "Todo competidor · Grupo A · Ronda 1" << "Ana|Bea"
                                            << "||||" << "Resultado";
    QTest::newRow("without category") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||||" << "Resultado";
    m = match();
    m.category_name.clear();
    QTest::newRow("category name absent") << m << true << "Grupo A · Ronda 1" << "Ana|Bea" << "||||" << "Resultado";
    // The category name is still cleared from the row before, so this leaves both parts of the
    // context empty, and no lone separator may remain.
    m.label.clear();
    QTest::newRow("no context at all") << m << true << "" << "Ana|Bea" << "||||" << "Resultado";

    m = match();
    m.stage = wire::Stage::bracket;
    m.label = "Final";
    // This side has a label but no player, so the label stands in for the name and the button is
    // expected to be disabled.
    m.p1 = placeholder("Ganador de Semifinal 1");
    QTest::newRow("side from a source label") << m << false << "Final" << "Ganador de Semifinal 1|Bea" << "||||" << "-";
    // With a null label the slot has neither player nor source label, which is the case for the
    // "Por definir" text.
    m.p1 = placeholder(nullptr);
    QTest::newRow("side to be defined") << m << false << "Final" << "Por definir|Bea" << "||||" << "-";

    m = match();
    m.status = wire::MatchStatus::played;
    m.p1_score = 1;
    m.p2_score = 2;
    m.winner_id = "pb";
    QTest::newRow("played, player 2 won") << m << false << "Grupo A · Ronda 1" << "Ana|*Bea" << "||1-2||"
                                          << "Corregir";
    // The scores stay 1 and 2 from the row before. The bold name must follow winner_id and not the
    // higher score, so neither side gets the star.
    m.winner_id = "someone-else";
    QTest::newRow("winner matching neither") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||1-2||"
                                             << "Corregir";
    // With only one score left, none is shown rather than half of one. The action stays "Corregir"
    // because the status is still played.
    m.p2_score.reset();
    QTest::newRow("played without both scores") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||||"
                                                << "Corregir";

    m = match();
    m.status = wire::MatchStatus::draft;
    m.p1_score = 1;
    m.p2_score = 1;
    QTest::newRow("draft") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||1-1|borrador|" << "Resultado";
    // Only the status differs from the draft row: the same 1-1 must disappear, so having scores is
    // not enough to show them.
    m.status = wire::MatchStatus::pending;
    QTest::newRow("pending with scores shows none") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||||"
                                                    << "Resultado";

    m = match();
    m.table_no = 7;
    m.scheduled_at = "2025-03-08T13:30:00Z";  // 10:30 in Santiago (summer time)
    m.pending_sync = true;
    QTest::newRow("table, time and mark") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "Mesa 7|10:30|||sync"
                                          << "Resultado";
  }
  void rowLook() {
    QFETCH(wire::Match, match);
    QFETCH(bool, showCategory);
    QFETCH(QString, context);
    QFETCH(QString, names);
    QFETCH(QString, trailing);
    QFETCH(QString, action);
    const MatchRowLook l = matchRowLook(match, showCategory);
    QCOMPARE(l.context, context);
    // The star puts name and winner in one string, so a bold name on the wrong side fails the
    // comparison too.
    QCOMPARE((l.p1Wins ? "*" : "") + l.p1 + "|" + (l.p2Wins ? "*" : "") + l.p2, names);
    QCOMPARE(QStringList({l.table, l.time, l.score, l.draft ? "borrador" : "", l.pendingSync ? "sync" : ""}).join('|'),
             trailing);
    // A disabled action is compared as "-", so its title is not checked here; rowsWithoutTheMouse
    // checks it through the row's accessible name.
    QCOMPARE(l.actionEnabled ? l.action : QStringLiteral("-"), action);
  }

  // A click on an enabled row's button asks for its match; a disabled one
  // and a click beside the button do not.
  void rowButton() {
    MatchList list(MatchList::Context::withCategory);
    std::vector<wire::Match> ms = matches({"a", "b"});
    // Without a player on its second side, row 1 has a disabled button, while row 0 keeps an
    // enabled one.
    ms[1].p2 = placeholder("Ganador de Semifinal 2");
    list.setMatches(ms);
    // The height hint has to fit both rows exactly, so that the clicks below land on visible rows
    // without scrolling.
    list.resize(700, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.height(), 2 * MatchRowDelegate::rowHeight());
    QSignalSpy asked(&list, &MatchList::resultRequested);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.resultButtonRect(1).center());
    // The middle of a row 700 wide lies on its text, away from the button.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(0, 0)).center());
    QCOMPARE(asked.count(), 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.resultButtonRect(0).center());
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][0].value<wire::Match>().id, "a");
    // The keyboard reaches it too.
    list.setFocus();
    list.setCurrentIndex(list.model()->index(0, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(asked.count(), 2);
  }

  // Each row is a list item for assistive technology: its text names the
  // button and whether it can be pressed, and the enabled button is its
  // action; the keyboard presses it with Return, Enter or Space.
  void rowsWithoutTheMouse() {
    MatchList list(MatchList::Context::withCategory);
    list.setAccessibleName(QStringLiteral("Por jugar"));
    std::vector<wire::Match> ms = matches({"a", "b", "c"});
    ms[1].status = wire::MatchStatus::played;
    ms[1].p1_score = 2;
    ms[1].p2_score = 0;
    ms[1].winner_id = "pa";
    ms[2].p2 = placeholder("Ganador de Semifinal 2");
    list.setMatches(ms);
    list.resize(700, list.sizeHint().height());
    list.show();
    // Keyboard focus needs an active window, not merely a visible one, hence the wait for
    // activation below.
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QSignalSpy asked(&list, &MatchList::resultRequested);

    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::List);
    QCOMPARE(nameOf(view), QStringLiteral("Por jugar"));
    QCOMPARE(view->childCount(), 3);
    const QStringList names{
        "Todo competidor · Grupo A · Ronda 1, Ana vs Bea. Resultado",
        "Todo competidor · Grupo A · Ronda 1, Ana vs Bea, 2-0. Corregir",
        "Todo competidor · Grupo A · Ronda 1, Ana vs Ganador de Semifinal 2. Resultado (no disponible)"};
    for (int i = 0; i < 3; ++i) {
      QAccessibleInterface* row = view->child(i);
      QVERIFY(row);
      QCOMPARE(row->role(), QAccessible::ListItem);
      QCOMPARE(nameOf(row), names[i]);
      QCOMPARE(row->parent(), view);
      QCOMPARE(view->indexOfChild(row), i);
      // An accessible rectangle is in screen coordinates, so the list's own is mapped to the
      // screen before the two are compared.
      QVERIFY(row->rect().intersects(QRect(list.mapToGlobal(QPoint(0, 0)), list.size())));
    }
    QVERIFY(actionsOf(view->child(0)).contains("Resultado"));
    QVERIFY(actionsOf(view->child(1)).contains("Corregir"));
    QVERIFY(!actionsOf(view->child(2)).contains("Resultado"));
    // Row 1 is neither focused nor clicked here: the action must ask for its own match, whichever
    // row is current.
    QVERIFY(doAction(view->child(1), "Corregir"));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][0].value<wire::Match>().id, "b");
    view->child(2)->actionInterface()->doAction("Resultado");  // not offered: nothing
    QCOMPARE(asked.count(), 1);

    // The keyboard: the list takes the focus on its first row, the arrows
    // move, and the focused row's button shows its ring.
    list.setFocus(Qt::TabFocusReason);
    QCOMPARE(list.currentIndex().row(), 0);
    QCOMPARE(view->focusChild(), view->child(0));
    QVERIFY(view->child(0)->state().focused);
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(asked.count(), 2);
    QCOMPARE(asked[1][0].value<wire::Match>().id, "a");
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.currentIndex().row(), 2);
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(asked.count(), 2);  // its button is disabled
    // From row 2 this goes back to row 1, so Enter, the keypad key, asks for "b" as the third
    // request.
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Enter);
    QCOMPARE(asked.count(), 3);
    QCOMPARE(asked[2][0].value<wire::Match>().id, "b");

    // A row that goes takes its interface with it; the others are read anew.
    QAccessible::Id gone = QAccessible::uniqueId(view->child(2));
    list.setMatches({ms[0], ms[1]});
    // The lookup goes by the id taken before the update, since the old interface pointer may no
    // longer be used once its row is gone.
    QVERIFY(!QAccessible::accessibleInterface(gone));
    QCOMPARE(view->childCount(), 2);
    QCOMPARE(nameOf(view->child(1)), names[1]);
    QVERIFY(!view->child(2));
  }

  // The focus ring of the keyboard's row is painted over its button.
  void focusedRowShowsItsButton() {
    MatchList list(MatchList::Context::withoutCategory);
    list.setMatches(matches({"a", "b"}));
    list.resize(600, list.sizeHint().height());
    list.show();
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    auto ringPixels = [&](int row) {
      const QImage shot = list.viewport()->grab().toImage();
      // Two pixels are added on each side to take in a ring drawn just outside the button's edge.
      const QRect button = list.resultButtonRect(row).adjusted(-2, -2, 2, 2);
      const QColor ring = Palette::brandStrong();
      int n = 0;
      for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
          // The grabbed image is in device pixels: at a ratio of 2, the point (10, 5) is read at
          // (20, 10).
          const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
          // The three channel differences are summed to allow for smoothed edges: 10 + 10 + 10
          // counts as ring, 15 + 15 + 15 does not.
          if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) < 40) ++n;
        }
      }
      return n;
    };
    list.clearFocus();
    // Zero without focus shows that nothing else around the button has the ring's colour, so the
    // later counts can only come from the ring.
    QCOMPARE(ringPixels(0), 0);
    list.setFocus(Qt::TabFocusReason);
    QVERIFY(ringPixels(0) > 20);
    QCOMPARE(ringPixels(1), 0);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(ringPixels(0), 0);
    QVERIFY(ringPixels(1) > 20);
  }

  // ---- the list model: a reload changes only what changed ----

  void modelUpdates_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("changedID");  // a match whose content changes
    QTest::addColumn<QString>("announced");
    QTest::newRow("same list") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << "" << "+0 -0 ~0 *0 !0";
    QTest::newRow("one match changed") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << "b"
                                       << "+0 -0 ~0 *1 !0";
    QTest::newRow("one played (gone)") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << ""
                                       << "+0 -1 ~0 *0 !0";
    // "b" and "c" are neighbours, so they must go in one removal, not two.
    QTest::newRow("two gone together") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "d"} << ""
                                       << "+0 -1 ~0 *0 !0";
    QTest::newRow("new ones in a run") << QStringList{"a", "d"} << QStringList{"a", "b", "c", "d"} << ""
                                       << "+1 -0 ~0 *0 !0";
    // Moving "c" to the front is enough; "a" and "b" keep their order and must not be announced.
    QTest::newRow("one moved up") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << ""
                                  << "+0 -0 ~1 *0 !0";
    // "b" goes, "x" arrives and "c" changes, one signal each. "a" and "c" keep their relative
    // order, so no move is expected.
    QTest::newRow("gone, new and changed") << QStringList{"a", "b", "c"} << QStringList{"x", "a", "c"} << "c"
                                           << "+1 -1 ~0 *1 !0";
    QTest::newRow("from empty") << QStringList{} << QStringList{"a", "b"} << "" << "+1 -0 ~0 *0 !0";
    QTest::newRow("to empty") << QStringList{"a", "b"} << QStringList{} << "" << "+0 -1 ~0 *0 !0";
  }
  void modelUpdates() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, changedID);
    QFETCH(QString, announced);
    MatchListModel model;
    // Checks the model's consistency whenever it signals a change, and reports a violation as a
    // failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto build = [](const QStringList& ids) {
      std::vector<wire::Match> out;
      for (const auto& id : ids) out.push_back(match(qPrintable(id)));
      return out;
    };
    model.setRows(build(before));
    // Made after the first setRows, so that only the step from before to after is counted.
    ModelSignals seen(&model);
    auto next = build(after);
    for (auto& m : next) {
      // An empty changedID matches no row, as every id in the table has text.
      if (QString::fromStdString(m.id) == changedID) m.p1_score = 2;
    }
    model.setRows(next);
    QCOMPARE(seen.summary(), announced);
    QCOMPARE(idsOf(model), after);
    for (size_t i = 0; i < next.size(); ++i) QVERIFY(model.rows()[i] == next[i]);
  }

  // Any reshuffle ends in the new list, through consistent signals.
  void modelReshuffles() {
    MatchListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The fixed seed gives the same lists on every run, so a failing round can be repeated.
    QRandomGenerator random(16);
    for (int round = 0; round < 200; ++round) {
      std::vector<wire::Match> next;
      for (int id = 0; id < 30; ++id) {
        if (random.bounded(3) == 0) continue;
        wire::Match m = match(qPrintable(QString::number(id)));
        // The upper bound is excluded, so the table is 1 to 4. A match kept from the round before
        // can thus change its content while it also moves.
        if (random.bounded(4) == 0) m.table_no = random.bounded(1, 5);
        next.push_back(std::move(m));
      }
      std::shuffle(next.begin(), next.end(), random);
      // Each round starts from the list the last one left, so removals, insertions, moves and
      // changes come mixed in one update.
      model.setRows(next);
      // A failed comparison leaves the test here, before the loop below could index past the end
      // of a shorter list.
      QCOMPARE(model.rows().size(), next.size());
      for (size_t i = 0; i < next.size(); ++i) QVERIFY(model.rows()[i] == next[i]);
    }
  }

  // ---- state pill ----

  void statePill_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("tone");
    auto row = [](const char* state, const char* label, Tone tone) {
      // The state's text serves as both the row's name and its data, so a failure names the state.
      QTest::newRow(state) << state << label << static_cast<int>(tone);
    };
    row("draft", "Borrador", Tone::inkMuted);
    row("upcoming", "Próxima", Tone::info);
    row("open", "Inscripción abierta", Tone::info);
    row("full", "Cupo lleno", Tone::warning);
    row("closed", "Inscripción cerrada", Tone::inkMuted);
    row("pending", "Por empezar", Tone::inkMuted);
    row("in_progress", "En juego", Tone::live);
    row("finished", "Terminada", Tone::brandStrong);
  }
  void statePill() {
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(int, tone);
    const StatePill::State known = wire::enumOf<wire::CategoryState>(state.toStdString());
    // Stops at a text that enumOf does not know, before a look is asked for it.
    QVERIFY(known);
    const StatePill::Look look = StatePill::look(known);
    QCOMPARE(look.label, label);
    QCOMPARE(static_cast<int>(look.tone), tone);
    StatePill pill(known);
    QCOMPARE(pill.accessibleName(), label);
    // A loose lower bound that catches a collapsed pill without fixing its font or padding: a
    // label 80 wide needs a hint above 40.
    QVERIFY(pill.sizeHint().width() > QFontMetrics(pill.font()).horizontalAdvance(label) / 2);
  }
};

// Supplies main with the application object that the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(MatchRowsTest)
#include "match_rows_test.moc"
