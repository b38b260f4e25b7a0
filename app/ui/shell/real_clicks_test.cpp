// Double clicks as the X server delivers them (xdotool's XTest presses on a
// real display, under Xvfb), on the real screens and a real core: the second
// press never reaches a control that the first click brought under the
// pointer, and a double click on one control still does what it does.
#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "app/kit/testing/seed.hpp"
#include "app/ui/category/category_bracket.hpp"
#include "app/ui/category/category_test_support.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/sheets/click_guard.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/tournaments/category_editor.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/new_tournament_view.hpp"
#include "app/ui/tournaments/tournament_list.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testsupport;

namespace {

// Runs xdotool with `args`; whether it did.
bool xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs xdotool with `args` while the application goes on handling what
// arrives (its presses, and what they bring on screen); whether it did.
bool xdotoolLive(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  QSignalSpy finished(&p, &QProcess::finished);
  return (finished.count() > 0 || finished.wait(10000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The pointer to the middle of `w`, on the screen.
bool pointAt(QWidget* w) {
  const QPoint at = w->mapToGlobal(w->rect().center());
  if (!xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())})) return false;
  return QTest::qWaitFor([&] { return QCursor::pos() == at; }, 5000);
}

// Counts the releases of the left button that reach the application, before
// any filter may drop them: once both of a double click are counted, every
// press and release of it has been handled.
class Releases : public QObject {
 public:
  Releases() { qApp->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease && o->isWindowType()) ++count;
    return false;
  }
};

// One press and release of the left button where the pointer is; waits for
// its release to reach the application.
bool click(Releases& seen) {
  const int before = seen.count;
  return xdotool({"click", "1"}) && QTest::qWaitFor([&] { return seen.count > before; }, 5000);
}

}  // namespace

class RealClicksTest : public QObject {
  Q_OBJECT

  kit::testing::Running run_;
  kit::Api api() { return run_.api(); }

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X display (xvfb-run)");
    QApplication::setQuitOnLastWindowClosed(false);
    ClickGuard::install();
    // Long enough for the core's answer to come between the two presses,
    // as it does on a quick machine within the usual interval.
    QApplication::setDoubleClickInterval(3000);
    QVERIFY(run_.start());
  }

  // "Poner en juego" double-clicked: the tournament is put in play, and the
  // second press does not press "Finalizar torneo", which took its place.
  void startThenFinishInItsPlace() {
    QString tournament;
    const QString category = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    QVERIFY(!category.isEmpty());
    MainView v(run_.model());
    v.resize(1200, 800);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QVERIFY(waitFor([&] { return v.list()->model()->find(tournament) >= 0; }));
    v.select(tournament);
    ControlDeskView* desk = nullptr;
    QVERIFY(waitFor([&] {
      desk = v.tournamentView() ? v.tournamentView()->findChild<ControlDeskView*>() : nullptr;
      return desk && !desk->loading() && desk->header()->startButton()->isVisible();
    }));
    TournamentHeader* header = desk->header();
    QSignalSpy finishPressed(header->finishButton(), &QPushButton::pressed);
    QSignalSpy moved(desk, &ControlDeskView::moveFinished);
    Releases seen;
    QVERIFY(pointAt(header->startButton()));
    QVERIFY(click(seen));
    QVERIFY(moved.wait(15000));
    // "Finalizar torneo" now lies under the pointer.
    QVERIFY(waitFor([&] { return QApplication::widgetAt(QCursor::pos()) == header->finishButton(); }));
    QVERIFY(click(seen));
    QCoreApplication::processEvents();
    QCOMPARE(finishPressed.count(), 0);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(await(api().getTournament(tournament))->status, wire::TournamentStatus::inProgress);

    // Once the interval has passed, it takes the organiser's click.
    QTest::qWait(QApplication::doubleClickInterval());  // the interval itself is what is tried
    QVERIFY(click(seen));
    QCOMPARE(finishPressed.count(), 1);
    QVERIFY(waitFor([&] { return QApplication::activeModalWidget() || moved.count() > 1; }));
    if (auto* question = QApplication::activeModalWidget()) question->close();
  }

  // The × of a category double-clicked removes that category only, not the
  // next one, which moves up under the pointer.
  void removeOneCategory() {
    NewTournamentView form(run_.model(), [](const QString&) {});
    form.resize(1000, 950);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (int i = 0; i < 3; ++i) QTest::mouseClick(form.presetChips()->otherChip(), Qt::LeftButton);
    QVERIFY(waitFor([&] {
      const auto editors = form.editors();
      return editors.size() == 3 && std::all_of(editors.begin(), editors.end(), [](auto* e) { return e->removeButton()->isVisible(); });
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QToolButton* first = form.editors().at(0)->removeButton();
    QPointer<QToolButton> second = form.editors().at(1)->removeButton();
    for (QWidget* w = first; w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(first, 0, 200);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Releases seen;
    QVERIFY(pointAt(first));
    QCOMPARE(QApplication::widgetAt(QCursor::pos()), first);
    QVERIFY(click(seen));
    QVERIFY(waitFor([&] { return form.editors().size() == 2; }));
    QVERIFY(waitFor([&] { return second && QApplication::widgetAt(QCursor::pos()) == second; }));
    QVERIFY(click(seen));
    QCoreApplication::processEvents();
    QCOMPARE(form.editors().size(), 2);
    QVERIFY(second);
  }

  // Two lines of changes refused after their sheets closed: a slow double
  // click on the first line's "Descartar" (each click held as a hand holds
  // it, 300 ms between them: the presses are more than the double-click
  // interval apart) lets that change go only. The line that moved up into
  // its place takes no click.
  void aSlowDoubleClickDiscardsOneLine() {
    QApplication::setDoubleClickInterval(400);  // as on a desktop
    const auto restore = qScopeGuard([] { QApplication::setDoubleClickInterval(3000); });
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* notice = new LateFailureNotice(&window);
    column->addWidget(notice);
    column->addStretch();
    window.resize(1000, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<Sheet> first = new Sheet(&window);
    QPointer<Sheet> second = new Sheet(&window);
    first->setWindowTitle(QStringLiteral("Grupo A · Ronda 1"));
    second->setWindowTitle(QStringLiteral("Grupo A · Ronda 2"));
    const QString held = QStringLiteral("Otro programa tiene ocupada la base de datos.");
    LateFailures::instance().add(first, LateSaid::refused, first->failedChange(), held);
    LateFailures::instance().add(second, LateSaid::refused, second->failedChange(), held);
    QCOMPARE(notice->messages().size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(waitFor([&] { return notice->discardButton(0)->isVisible(); }));
    QVERIFY(pointAt(notice->discardButton(0)));
    QVERIFY(xdotoolLive({"mousedown", "1", "sleep", "0.12", "mouseup", "1", "sleep", "0.3", "mousedown", "1", "sleep",
                         "0.12", "mouseup", "1"}));
    QCoreApplication::processEvents();
    QCOMPARE(notice->messages(), QStringList{second->failedChange() + QStringLiteral(". ") + held});
    QVERIFY(second);
    // It moved up under the pointer, and takes the organiser's next click.
    QCOMPARE(QApplication::widgetAt(QCursor::pos()), notice->discardButton(0));
    QTest::qWait(QApplication::doubleClickInterval());  // the interval itself is what is tried
    QVERIFY(xdotoolLive({"click", "1"}));
    QVERIFY(waitFor([&] { return notice->messages().isEmpty(); }));
    delete first;
    delete second;
  }

  // A real double click on one bracket card still opens its result.
  void doubleClickOnACard() {
    QString tournament;
    const QString id = makeCategory(api(), "in_progress", categoryOf("single_elim"), &tournament);
    QVERIFY(enrollAll(api(), id, makePlayers(api(), tournament, 2, "Carta")));
    QVERIFY(await(api().generateBracket(id)));
    Screen s(run_.model(), id);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::bracket);
    auto* tab = s.tab<CategoryBracket>();
    QVERIFY(tab);
    QVERIFY(waitFor([&] { return !tab->board()->cards().isEmpty() && tab->board()->cards().front()->isVisible(); }));
    QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
    QVERIFY(pointAt(tab->board()->cards().front()));
    QVERIFY(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    QVERIFY(opened.count() > 0 || opened.wait(10000));
    QCOMPARE(opened.count(), 1);
    if (auto* sheet = QApplication::activeModalWidget()) sheet->close();
  }
};

QTEST_MAIN(RealClicksTest)
#include "real_clicks_test.moc"
