// A tournament run as a person with a screen reader runs it, without the
// mouse: every step through the accessibility tree (names, roles, actions)
// and the keyboard, against the core of this build. A category is opened from
// the desk, its tabs switched, a registration approved, the groups drawn, a
// result entered from a group card and one from the desk's waiting matches,
// and the standings read back cell by cell.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_test_support.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testsupport;

namespace {

// The first shown interface under `root` named `name` that offers `action`.
QAccessibleInterface* offering(QObject* root, const QString& name, const QString& action) {
  return findAccessible(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* i) {
    return nameOf(i) == name && actionsOf(i).contains(action);
  });
}

// What `find` finds once it shows (a tab's view shows once its event has
// run), or nullptr.
QAccessibleInterface* once(const std::function<QAccessibleInterface*()>& find) {
  QAccessibleInterface* found = nullptr;
  waitFor([&] { return (found = find()) != nullptr; });
  return found;
}

// Every shown interface under `root` with this role.
void collect(QAccessibleInterface* root, QAccessible::Role role, QList<QAccessibleInterface*>& into) {
  if (!root || !root->isValid() || root->state().invisible) return;
  if (root->role() == role) into << root;
  for (int i = 0; i < root->childCount(); ++i) collect(root->child(i), role, into);
}

// Types a win of side 1 into the sheet with the keyboard alone, from the
// field that has its focus, and saves it with Ctrl+Return.
bool typeWinAndSave(ResultSheet* sheet) {
  // The window system gives the sheet the keyboard when it opens.
  sheet->activateWindow();
  if (!waitFor([&] { return QApplication::activeWindow() == sheet; })) return false;
  const int sets = static_cast<int>(sheet->match().best_of / 2 + 1);
  for (int i = 0; i < sets; ++i) {
    if (QApplication::focusWidget() != sheet->field(i, 1)) return false;
    QTest::keyClicks(QApplication::focusWidget(), "11");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "7");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QPointer<ResultSheet> open(sheet);
  QWidget* under = sheet->parentWidget()->window();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  if (!waitFor([&] { return open.isNull(); })) return false;
  // And gives the keyboard back to the window under it once it closes.
  under->activateWindow();
  return waitFor([&] { return QApplication::activeWindow() == under; });
}

}  // namespace

class ScreenReaderTest : public QObject {
  Q_OBJECT

  kit::testing::Running run_;
  kit::Api api() { return run_.api(); }

  wire::Match reread(const QString& categoryID, const QString& matchID) {
    const auto groups = await(api().listGroups(categoryID));
    if (!groups) return {};
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (qs(m.id) == matchID) return m;
      }
    }
    return {};
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(run_.start());
  }

  void runACategoryWithoutTheMouse() {
    // A tournament open for registration: five players enrolled, a sixth
    // waiting for approval (as the public page leaves them).
    QString tournamentID;
    auto body = categoryOf("groups_bracket", 8);
    body.group_size = 3;
    const QString categoryID = makeCategory(api(), "registration", body, &tournamentID);
    QVERIFY(!categoryID.isEmpty());
    QVERIFY(enrollAll(api(), categoryID, makePlayers(api(), tournamentID, 6, "Lector")));
    const auto regs = *await(api().listRegistrations(categoryID));
    const wire::Registration waiting = regs.back();
    QVERIFY(makePending(run_.dataDir(), {qs(waiting.id)}));

    TournamentView window(run_.model(), tournamentID);
    window.resize(1280, 900);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* desk = qobject_cast<ControlDeskView*>(window.stack()->widget(0));
    QVERIFY(waitFor([&] { return !desk->loading() && !desk->categoryCards().isEmpty(); }));

    // The category's card on the desk is a button named after it.
    QVERIFY(doAction(findAccessible(&window, QAccessible::Button, "Todo competidor"),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(waitFor([&] { return window.stack()->count() == 2; }));
    auto* view = qobject_cast<CategoryView*>(window.stack()->currentWidget());
    QVERIFY(waitFor([&] { return view->store().category().has_value(); }));
    const QString toggle = QAccessibleActionInterface::toggleAction();

    // "Jugadores" by its segment's Toggle; the waiting registration is
    // approved by its row's action.
    QVERIFY(doAction(offering(view, "Jugadores", toggle), toggle));
    QCOMPARE(view->tab(), kit::CategoryTab::players);
    auto* players = qobject_cast<CategoryPlayers*>(view->tabView());
    QVERIFY(waitFor([&] { return players->pendingModel()->rowCount() == 1; }));
    QAccessibleInterface* row = once([&] {
      return findAccessible(QAccessible::queryAccessibleInterface(view), [&](QAccessibleInterface* i) {
        return i->role() == QAccessible::ListItem && nameOf(i).startsWith(qs(waiting.player.name) + ",");
      });
    });
    QVERIFY(row);
    QCOMPARE(nameOf(row->parent()), QStringLiteral("Por aprobar"));
    QSignalSpy changed(players, &CategoryPlayers::changeFinished);
    QVERIFY(doAction(row, "Aprobar"));
    QVERIFY(changed.wait(15000));
    QCOMPARE(await(api().listRegistrations(categoryID))->back().status, wire::RegistrationStatus::approved);
    QCOMPARE(players->approvedModel()->rowCount(), 6);

    // "Resumen" from the keyboard: its segment takes the focus, Space
    // chooses it; then its next step, "Generar grupos", is pressed.
    QAccessibleInterface* summary = offering(view, "Resumen", toggle);
    QVERIFY(doAction(summary, QAccessibleActionInterface::setFocusAction()));
    QVERIFY(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(view->tab(), kit::CategoryTab::summary);
    QSignalSpy acted(view, &CategoryView::actionFinished);
    QVERIFY(doAction(once([&] { return findAccessible(view, QAccessible::Button, "Generar grupos"); }),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(acted.wait(15000));
    QCOMPARE(view->store().groups().size(), size_t(2));

    // "Grupos": a result entered from the first group card's first row.
    QVERIFY(doAction(offering(view, "Grupos", toggle), toggle));
    QCOMPARE(view->tab(), kit::CategoryTab::groups);
    QAccessibleInterface* groupA = once([&] { return findAccessible(view, QAccessible::List, "Grupo A"); });
    QVERIFY(groupA);
    QVERIFY(groupA->childCount() > 0);
    const QString groupMatch = qs(view->store().groups().front().matches.front().id);
    QVERIFY(nameOf(groupA->child(0)).endsWith(QStringLiteral(". Resultado")));
    QSignalSpy opened(view, &CategoryView::resultSheetOpened);
    QVERIFY(doAction(groupA->child(0), "Resultado"));
    QCOMPARE(opened.count(), 1);
    QVERIFY(typeWinAndSave(qobject_cast<ResultSheet*>(opened.first().first().value<QDialog*>())));
    QCOMPARE(reread(categoryID, groupMatch).status, wire::MatchStatus::played);
    QVERIFY(waitFor([&] { return nameOf(groupA->child(0)).endsWith(QStringLiteral(". Corregir")); }));

    // "Posiciones": every group's table reads as the core's standings.
    QVERIFY(doAction(offering(view, "Posiciones", toggle), toggle));
    QCOMPARE(view->tab(), kit::CategoryTab::standings);
    const auto standings = *await(api().getStandings(categoryID));
    // A player's name as the table reads it.
    auto nameRead = [](const wire::StandingRow& s) {
      return s.qualified ? qs(s.player.name) + QStringLiteral(", clasifica") : qs(s.player.name);
    };
    // The screen's load reads the standings after the groups: the tables
    // may still show those of before the result for a moment.
    QList<QAccessibleInterface*> tables;
    QVERIFY(waitFor([&] {
      tables.clear();
      collect(QAccessible::queryAccessibleInterface(view), QAccessible::Table, tables);
      if (tables.size() != static_cast<qsizetype>(standings.groups.size())) return false;
      for (size_t g = 0; g < standings.groups.size(); ++g) {
        QAccessibleTableInterface* table = tables[static_cast<qsizetype>(g)]->tableInterface();
        for (size_t r = 0; r < standings.groups[g].rows.size(); ++r) {
          if (!table || nameOf(table->cellAt(static_cast<int>(r), 1)) != nameRead(standings.groups[g].rows[r])) {
            return false;
          }
        }
      }
      return true;
    }));
    for (size_t g = 0; g < standings.groups.size(); ++g) {
      const auto& group = standings.groups[g];
      QAccessibleTableInterface* table = tables[static_cast<qsizetype>(g)]->tableInterface();
      QVERIFY(table);
      QVERIFY(nameOf(tables[static_cast<qsizetype>(g)]).startsWith(qs(group.name) + QStringLiteral(" · ")));
      QCOMPARE(table->rowCount(), static_cast<int>(group.rows.size()));
      QCOMPARE(table->columnDescription(8), QStringLiteral("Pts"));
      for (size_t r = 0; r < group.rows.size(); ++r) {
        const auto& s = group.rows[r];
        const int at = static_cast<int>(r);
        QCOMPARE(nameOf(table->cellAt(at, 1)), nameRead(s));
        QCOMPARE(nameOf(table->cellAt(at, 3)), QString::number(s.wins));
        QCOMPARE(nameOf(table->cellAt(at, 7)), QString::number(s.sets_diff));
        QCOMPARE(nameOf(table->cellAt(at, 8)), QString::number(s.points));
      }
    }

    // Back to the desk ("Volver"), where a match waiting for a table is
    // reached with the keyboard: the list takes the focus, Return opens it.
    QVERIFY(doAction(findAccessible(&window, QAccessible::Button, "Volver"),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(waitFor([&] { return window.stack()->count() == 1; }));
    QVERIFY(waitFor([&] { return !desk->loading() && !desk->pending().empty(); }));
    QAccessibleInterface* waitingList = once([&] { return findAccessible(&window, QAccessible::List, "Por jugar"); });
    QVERIFY(waitingList);
    QVERIFY(doAction(waitingList, QAccessibleActionInterface::setFocusAction()));
    QCOMPARE(QApplication::focusWidget(), desk->pendingList());
    QCOMPARE(waitingList->focusChild(), waitingList->child(0));
    const QString deskMatch = qs(desk->pending().front().id);
    QVERIFY(deskMatch != groupMatch);
    QTest::keyClick(desk->pendingList(), Qt::Key_Return);
    QVERIFY(desk->resultSheet());
    QVERIFY(typeWinAndSave(desk->resultSheet()));
    QCOMPARE(reread(categoryID, deskMatch).status, wire::MatchStatus::played);
    QVERIFY(waitFor([&] {
      return !desk->loading() && std::none_of(desk->pending().begin(), desk->pending().end(),
                                              [&](const wire::Match& m) { return qs(m.id) == deskMatch; });
    }));
  }
};

QTEST_MAIN(ScreenReaderTest)
#include "screen_reader_test.moc"
