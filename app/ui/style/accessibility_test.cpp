// The painted and composite controls as assistive technology and the keyboard
// reach them, on their own: segments that follow their checked state however
// it is set, open menus in the accessibility tree, and the standings grid as
// a table.
#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "app/ui/category/category_groups.hpp"
#include "app/ui/category/segmented_picker.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/segmented.hpp"

using namespace quelvas;
using namespace quelvas::ui;

namespace {

enum class Way { click, space, toggleAction };

// Chooses a segment the way given.
void choose(QAbstractButton* segment, Way way) {
  switch (way) {
    case Way::click: QTest::mouseClick(segment, Qt::LeftButton); break;
    case Way::space:
      segment->setFocus(Qt::TabFocusReason);
      QTest::keyClick(segment, Qt::Key_Space);
      break;
    case Way::toggleAction: {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(segment);
      QVERIFY(iface);
      QVERIFY(actionsOf(iface).contains(QAccessibleActionInterface::toggleAction()));
      iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      break;
    }
  }
}

wire::StandingRow standing(int64_t rank, const char* name, int64_t wins, int64_t losses, int64_t setsFor,
                           int64_t setsAgainst, int64_t points, bool qualified) {
  wire::StandingRow r;
  r.rank = rank;
  if (name) r.player = wire::PlayerRef{std::string("id-") + name, name, std::nullopt};
  r.played = wins + losses;
  r.wins = wins;
  r.losses = losses;
  r.sets_for = setsFor;
  r.sets_against = setsAgainst;
  r.sets_diff = setsFor - setsAgainst;
  r.points = points;
  r.qualified = qualified;
  return r;
}

wire::Match groupMatch(const char* id, const char* p1, const char* p2) {
  wire::Match m;
  m.id = id;
  m.label = "Grupo A · Ronda 1";
  m.p1.player = wire::PlayerRef{std::string("id-") + p1, p1, std::nullopt};
  m.p2.player = wire::PlayerRef{std::string("id-") + p2, p2, std::nullopt};
  m.best_of = 3;
  m.status = wire::MatchStatus::pending;
  return m;
}

}  // namespace

Q_DECLARE_METATYPE(Way)

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  // A segment chosen by a click, by the keyboard or by assistive
  // technology's "Toggle" (which checks it without a click) is the choice;
  // setting the value from outside says nothing, and toggling the chosen
  // segment keeps it.
  void segmentsFollowTheirCheckedState_data() {
    QTest::addColumn<Way>("way");
    QTest::newRow("click") << Way::click;
    QTest::newRow("space") << Way::space;
    QTest::newRow("toggle action") << Way::toggleAction;
  }
  void segmentsFollowTheirCheckedState() {
    QFETCH(Way, way);
    QWidget window;
    auto* numbers = new Segmented(&window);
    for (int v : {3, 4, 5}) numbers->addSegment(QString::number(v), v);
    auto* tabs = new SegmentedPicker(&window);
    tabs->setChoices({"Resumen", "Jugadores", "Grupos"});
    tabs->move(0, 60);
    window.resize(400, 120);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy chosen(numbers, &Segmented::chosen);
    QSignalSpy picked(tabs, &SegmentedPicker::picked);

    numbers->setValue(4);
    tabs->setCurrent("Resumen");
    tabs->setChoices({"Resumen", "Jugadores", "Grupos", "Posiciones"});
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(picked.count(), 0);

    choose(numbers->segments()[2], way);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toInt(), 5);
    QCOMPARE(numbers->value(), 5);
    choose(tabs->segment("Posiciones"), way);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked[0][0].toString(), QStringLiteral("Posiciones"));
    QCOMPARE(tabs->current(), QStringLiteral("Posiciones"));

    choose(numbers->segments()[2], way);
    choose(tabs->segment("Posiciones"), way);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(picked.count(), 1);
    QVERIFY(numbers->segments()[2]->isChecked());
    QVERIFY(tabs->segment("Posiciones")->isChecked());
  }

  // An open drop-down menu is one of the application's children in the
  // accessibility tree, with its items; closed, it is gone from it.
  void openMenusAreInTheTree() {
    QWidget window;
    auto* more = new QToolButton(&window);
    more->setText(QStringLiteral("Más"));
    more->setPopupMode(QToolButton::InstantPopup);
    QMenu* menu = popupMenu(&window);
    menu->addAction(QStringLiteral("Cerrar categoría (congela los puestos)"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Borrar grupos y llave…"));
    more->setMenu(menu);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface* app = applicationAccessible();
    auto menuAt = [&] {
      for (int i = 0; i < app->childCount(); ++i) {
        if (app->child(i) && app->child(i)->object() == menu) return i;
      }
      return -1;
    };
    QCOMPARE(menuAt(), -1);

    // The tool button's menu runs its own loop: look while it is open.
    int at = -1;
    QAccessibleInterface* parent = nullptr;
    int index = -2;
    QAccessible::Role role = QAccessible::NoRole;
    QStringList items;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
      if (!menu->isVisible()) return;
      look.stop();
      at = menuAt();
      if (at >= 0) {
        QAccessibleInterface* iface = app->child(at);
        parent = iface->parent();
        index = app->indexOfChild(iface);
        role = iface->role();
        for (int i = 0; i < iface->childCount(); ++i) items << nameOf(iface->child(i));
      }
      menu->close();
    });
    look.start();
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Space);
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(at >= 0);
    QCOMPARE(parent, app);
    QCOMPARE(index, at);
    QCOMPARE(role, QAccessible::PopupMenu);
    QCOMPARE(items, (QStringList{"Cerrar categoría (congela los puestos)", "", "Borrar grupos y llave…"}));
    QCOMPARE(menuAt(), -1);
  }

  // With assistive technology listening, the events of the painted lists
  // and the standings name interfaces that exist: the focused row, the
  // focused cell, rows that came and went.
  void eventsNameLiveInterfaces() {
    // No screen reader turns accessibility on here: turn it on as its bridge
    // does, so that the widgets send their events.
    QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!bridge) QSKIP("this platform has no accessibility to turn on");
    bridge->setActive(true);
    QVERIFY(QAccessible::isActive());
    static QStringList heard;
    static int lost = 0;
    heard.clear();
    lost = 0;
    auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
      // As a bridge does: every event's interface is read at once.
      QAccessibleInterface* iface = e->accessibleInterface();
      if (!iface || !iface->isValid()) {
        ++lost;
        return;
      }
      if (e->type() == QAccessible::Focus) heard << nameOf(iface);
    });
    auto restore = qScopeGuard([&] {
      QAccessible::installUpdateHandler(previous);
      bridge->setActive(false);
    });
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    auto* list = new MatchList(MatchList::Context::withoutCategory, &window);
    auto* table = new StandingsTable(&window);
    col->addWidget(list);
    col->addWidget(table);
    list->setMatches({groupMatch("a", "Ana", "Bea"), groupMatch("b", "Cata", "Dora"), groupMatch("c", "Eva", "Flor")});
    wire::GroupStandings g;
    g.name = "Grupo A";
    g.rows = {standing(1, "Ana", 1, 0, 2, 0, 2, true), standing(2, "Bea", 0, 1, 0, 2, 1, false)};
    table->setGroup(g);
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Taking the focus, a list or a table is heard by its current part, not
    // only by its own name.
    list->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(heard.last(), QStringLiteral("Grupo A · Ronda 1, Ana vs Bea. Resultado"));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(heard.last(), QStringLiteral("Grupo A · Ronda 1, Cata vs Dora. Resultado"));
    list->setMatches({groupMatch("b", "Cata", "Dora"), groupMatch("c", "Eva", "Flor")});
    list->setMatches({groupMatch("x", "Gala", "Hebe"), groupMatch("b", "Cata", "Dora"), groupMatch("c", "Eva", "Flor")});
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(heard.last(), QStringLiteral("Grupo A · Ronda 1, Eva vs Flor. Resultado"));
    QTest::keyClick(list, Qt::Key_Right);
    list->setMatches({});

    table->grid()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(heard.last(), QStringLiteral("Ana, clasifica"));
    QTest::keyClick(table->grid(), Qt::Key_End);
    QCOMPARE(heard.last(), QStringLiteral("2"));
    QTest::keyClick(table->grid(), Qt::Key_Down);
    QCOMPARE(heard.last(), QStringLiteral("1"));
    g.rows.pop_back();
    table->setGroup(g);
    QTest::keyClick(table->grid(), Qt::Key_Left);
    QCOMPARE(heard.last(), QStringLiteral("2"));
    QCOMPARE(lost, 0);
  }

  // Each group's standings are a table: a header row, one row per player,
  // the cells as shown (a qualifier says so), reached cell by cell with the
  // arrows.
  void standingsAreATable() {
    StandingsTable table;
    wire::GroupStandings g;
    g.name = "Grupo A";
    g.played = 2;
    g.total = 3;
    g.rows = {standing(1, "Ana", 2, 0, 4, 1, 4, true), standing(2, "Bea", 0, 1, 1, 2, 1, false),
              standing(3, nullptr, 0, 1, 0, 2, 1, false)};
    table.setGroup(g);
    table.resize(600, table.sizeHint().height());
    table.show();
    table.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&table));

    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(table.grid());
    QVERIFY(grid);
    QCOMPARE(grid->role(), QAccessible::Table);
    QCOMPARE(nameOf(grid), QStringLiteral("Grupo A · 2 de 3 jugados"));
    QAccessibleTableInterface* t = grid->tableInterface();
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->columnCount(), 9);
    QStringList headers;
    for (int c = 0; c < 9; ++c) headers << t->columnDescription(c);
    QCOMPARE(headers, (QStringList{"#", "Jugador", "PJ", "PG", "PP", "SF", "SC", "Dif", "Pts"}));
    auto rowText = [&](int r) {
      QStringList cells;
      for (int c = 0; c < 9; ++c) cells << nameOf(t->cellAt(r, c));
      return cells;
    };
    QCOMPARE(rowText(0), (QStringList{"1", "Ana, clasifica", "2", "2", "0", "4", "1", "3", "4"}));
    QCOMPARE(rowText(1), (QStringList{"2", "Bea", "1", "0", "1", "1", "2", "-1", "1"}));
    QCOMPARE(rowText(2), (QStringList{"3", "—", "1", "0", "1", "0", "2", "-2", "1"}));
    QAccessibleInterface* points = t->cellAt(1, 8);
    QCOMPARE(points->role(), QAccessible::Cell);
    QAccessibleTableCellInterface* cell = points->tableCellInterface();
    QVERIFY(cell);
    QCOMPARE(cell->rowIndex(), 1);
    QCOMPARE(cell->columnIndex(), 8);
    QCOMPARE(cell->columnHeaderCells().size(), 1);
    QCOMPARE(cell->columnHeaderCells()[0]->role(), QAccessible::ColumnHeader);
    QCOMPARE(nameOf(cell->columnHeaderCells()[0]), QStringLiteral("Pts"));
    QCOMPARE(cell->table(), grid);
    QCOMPARE(grid->childCount(), 4 * 9);
    QCOMPARE(grid->indexOfChild(points), 2 * 9 + 8);
    QCOMPARE(grid->child(2 * 9 + 8), points);
    QCOMPARE(points->parent(), grid);
    const QRect shown = points->rect();
    QCOMPARE(grid->childAt(shown.center().x(), shown.center().y()), points);

    // The keyboard: in on the first player's name, then cell by cell.
    table.grid()->setFocus(Qt::TabFocusReason);
    QCOMPARE(nameOf(grid->focusChild()), QStringLiteral("Ana, clasifica"));
    QTest::keyClick(table.grid(), Qt::Key_Down);
    QCOMPARE(nameOf(grid->focusChild()), QStringLiteral("Bea"));
    QTest::keyClick(table.grid(), Qt::Key_End);
    QCOMPARE(grid->focusChild(), points);
    QVERIFY(points->state().focused);
    QTest::keyClick(table.grid(), Qt::Key_Left);
    QCOMPARE(nameOf(grid->focusChild()), QStringLiteral("-1"));
    for (int i = 0; i < 3; ++i) QTest::keyClick(table.grid(), Qt::Key_Down);
    QCOMPARE(nameOf(grid->focusChild()), QStringLiteral("-2"));

    // Fewer players: the table follows and the cells that went are gone.
    QAccessible::Id last = QAccessible::uniqueId(t->cellAt(2, 0));
    g.rows.pop_back();
    table.setGroup(g);
    QCOMPARE(t->rowCount(), 2);
    QVERIFY(!QAccessible::accessibleInterface(last));
    QVERIFY(!t->cellAt(2, 0));
    QCOMPARE(nameOf(grid->focusChild()), QStringLiteral("-1"));
  }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
