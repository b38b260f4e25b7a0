// A load the core leaves unanswered, on every screen that loads: the failure
// shows with "Reintentar". The core then answers again but sends no event
// (it changed nothing), so without the button the screen would stay on its
// failure; "Reintentar", clicked or pressed from the keyboard, loads it.
#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/conflicts_sheet.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/tournaments/tournament_list.hpp"

using namespace quelvas;
using namespace quelvas::ui;
namespace testing = quelvas::kit::testing;

namespace {

// Keeps the event loop running until `done` holds, for at most 15 s. A caller that ignores the
// result carries on after a timeout too.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }

}  // namespace

// Declared ahead because Open names it before the class is defined.
class LoadRetryTest;

// One screen: `fail` runs while the core is paused and starts the load that
// fails (opening the screen, mostly), giving the banner that shows it;
// `loaded` says the screen shows what the core has.
struct Screen {
  // Runs once per row, after pauseCore(); a load started any earlier would be answered.
  std::function<ErrorBanner*()> fail;
  // Must be false after the failure and true after the retry: retry() checks both.
  std::function<bool()> loaded;
};
using Open = std::function<Screen(LoadRetryTest&)>;
// Lets QTest store an Open in a data column, for addColumn and QFETCH.
Q_DECLARE_METATYPE(Open)

class LoadRetryTest : public QObject {
  Q_OBJECT

 public:
  // One instance serves all rows. It is declared before keep_, so on destruction the widgets go
  // first and their model after them.
  std::unique_ptr<testing::Running> run_;
  QString tournament_;
  QString category_;
  TournamentPath path_;
  // What a case opens, until the next case.
  std::vector<std::unique_ptr<QWidget>> keep_;

  template <class T>
  T* keep(T* w) {
    // Takes ownership before anything else is done with `w`. Showing it matters: children of a
    // hidden window report isVisible() as false, and the conditions below depend on that.
    keep_.emplace_back(w);
    w->resize(1280, 900);
    w->show();
    return w;
  }

  // A desk, loaded while the core answers.
  ControlDeskView* desk() {
    auto* d = keep(new ControlDeskView(run_->model(), tournament_, path_));
    // Waits here so that a sheet opened later from this desk is the only thing whose load meets
    // the paused core.
    waitFor([d] { return !d->loading() && d->header()->isVisible(); });
    return d;
  }

 private slots:
  void initTestCase() {
    // cleanup() destroys the windows between rows; without this, losing the last one could quit
    // the application.
    QApplication::setQuitOnLastWindowClosed(false);
    useAppStyle();
    run_ = std::make_unique<testing::Running>();
    QVERIFY(run_->start());
    testing::SeedPlan plan;
    plan.playersPerCategory = 8;
    auto seeded = testing::await(testing::seedTournament(run_->api(), plan));
    // error() is read only when seeding failed.
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    tournament_ = seeded->tournamentID;
    category_ = seeded->categoryIDs.first();
  }

  // QTest calls this before the rows of retry(). The Open functions are only stored here; each
  // runs at the start of its own row, so no widget exists yet.
  void retry_data() {
    QTest::addColumn<Open>("open");
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("tournament list") << Open([](LoadRetryTest& t) {
      // `fail` fills this pointer and `loaded` reads it later. Both outlive the enclosing lambda,
      // so they share a holder on the heap instead of a local variable.
      auto v = std::make_shared<MainView*>();
      return Screen{[&t, v] { return (*v = t.keep(new MainView(t.run_->model())))->list()->banner(); },
                    [v] { return (*v)->list()->model()->rowCount() == 1; }};
    }) << false;
    QTest::newRow("control desk") << Open([](LoadRetryTest& t) {
      auto d = std::make_shared<ControlDeskView*>();
      // Built directly, not through desk(), which would wait for the very load that has to fail.
      return Screen{[&t, d] {
                      *d = t.keep(new ControlDeskView(t.run_->model(), t.tournament_, t.path_));
                      return (*d)->errorBanner();
                    },
                    [d] { return !(*d)->loading() && (*d)->header()->isVisible(); }};
    }) << true;
    QTest::newRow("category and its tabs") << Open([](LoadRetryTest& t) {
      auto v = std::make_shared<CategoryView*>();
      return Screen{[&t, v] { return (*v = t.keep(new CategoryView(t.run_->model(), t.category_)))->banner(); },
                    [v] { return (*v)->store().category().has_value() && !(*v)->store().groups().empty(); }};
    }) << false;
    QTest::newRow("catalog search") << Open([](LoadRetryTest& t) {
      // The view is opened outside `fail`, while the core answers, so the search typed later is
      // what fails, not the category.
      auto* view = t.keep(new CategoryView(t.run_->model(), t.category_));
      waitFor([view] { return view->store().category().has_value(); });
      view->go(kit::CategoryTab::players);
      auto* tab = view->findChild<CategoryPlayers*>();
      auto searched = std::make_shared<QSignalSpy>(tab, &CategoryPlayers::searched);
      // Lets a first search end before the core is paused, so its signal is not taken for the one
      // under test.
      searched->wait(15000);
      return Screen{[tab, searched] {
                      // Drops the signals counted so far: from here, count() > 0 means a search
                      // ended after these keys. The seeded players are expected not to match "zz",
                      // so the loaded state is the note saying nobody has that name.
                      searched->clear();
                      QTest::keyClicks(tab->searchField(), "zz");
                      return tab->banner();
                    },
                    [tab, searched] {
                      return searched->count() > 0 && tab->searchNote()->text() == QStringLiteral("Nadie con ese nombre.");
                    }};
    }) << true;
    QTest::newRow("conflicts") << Open([](LoadRetryTest& t) {
      auto* d = t.desk();
      // A spy needs a living sheet, so the holder starts empty and `fail` fills it; `loaded` may
      // only be called after that.
      auto loads = std::make_shared<std::unique_ptr<QSignalSpy>>();
      return Screen{[d, loads] {
                      ConflictsSheet* sheet = d->openConflicts();
                      *loads = std::make_unique<QSignalSpy>(sheet, &ConflictsSheet::loadEnded);
                      return sheet->banner();
                    },
                    [loads] { return (*loads)->count() == 2; }};  // the failed load, then this one
    }) << false;
    QTest::newRow("print preview") << Open([](LoadRetryTest& t) {
      auto* d = t.desk();
      auto sheet = std::make_shared<QPointer<PrintSheet>>();
      return Screen{[d, sheet] { return (*sheet = d->openPrinting())->banner(); },
                    [sheet] { return (*sheet)->printButton()->isEnabled(); }};
    }) << true;
    QTest::newRow("round scheduling") << Open([](LoadRetryTest& t) {
      auto* d = t.desk();
      auto sheet = std::make_shared<QPointer<ScheduleRoundSheet>>();
      return Screen{[d, sheet] { return (*sheet = d->openScheduling())->banner(); },
                    [sheet] { return (*sheet)->roundKey().has_value(); }};
    }) << false;
  }
  void retry() {
    QFETCH(Open, open);
    QFETCH(bool, keyboard);
    // Runs with the core still answering, so whatever the row prepares is loaded before the pause.
    Screen screen = open(*this);
    ErrorBanner* banner = nullptr;
    {
      // Lives for this block only, so it is gone before the retry. Its 1000 ms are far below the
      // 15 s of waitFor(), which leaves the banner ample time to appear.
      testing::AnswerLimit limit(std::chrono::milliseconds(1000));
      QVERIFY(run_->pauseCore());
      banner = screen.fail();
      QVERIFY(banner);
      QVERIFY(waitFor([&] { return banner->isVisible(); }));
      QVERIFY(run_->resumeCore());
    }
    // Ties the failure to the timeout: a load that failed for another reason would show another
    // text and stop the row here.
    QCOMPARE(banner->message(), QStringLiteral("El núcleo no respondió a tiempo."));
    // Looked up by object name, which is lower case; the label users meet is checked through the
    // accessible name below.
    auto* retry = banner->findChild<QPushButton*>(QStringLiteral("reintentar"));
    QVERIFY(retry && retry->isVisible() && retry->isEnabled());
    QCOMPARE(QAccessible::queryAccessibleInterface(retry)->text(QAccessible::Name), QStringLiteral("Reintentar"));
    QVERIFY(retry->focusPolicy() & Qt::TabFocus);
    // If this already held, the wait after the press would pass without any load having taken
    // place.
    QVERIFY(!screen.loaded());
    // A row tests one way of pressing; the rows alternate between mouse and keyboard.
    if (keyboard) {
      retry->setFocus(Qt::TabFocusReason);
      QTest::keyClick(retry, Qt::Key_Space);
    } else {
      QTest::mouseClick(retry, Qt::LeftButton);
    }
    // Two separate waits, because the banner may hide as soon as the retry starts, before the data
    // has arrived.
    QVERIFY(waitFor([&] { return !banner->isVisible(); }));
    QVERIFY(waitFor(screen.loaded));
    QVERIFY(!retry->isVisible());
  }

  void cleanup() {
    // Runs after each row, also a failed one. Destroying the widgets can leave deleteLater() calls
    // pending; sending them now keeps them out of the next row.
    keep_.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void cleanupTestCase() {
    // Widgets go before the Running whose model they were given.
    keep_.clear();
    run_.reset();
  }
};

// Supplies main() with a QApplication. The .moc include after it is needed because a Q_OBJECT
// class is defined in a .cpp.
QTEST_MAIN(LoadRetryTest)
#include "load_retry_test.moc"
