#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "app/kit/app_model.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "tools/standin/standin.hpp"

using namespace quelvas;
using namespace quelvas::kit;

namespace {

// Hands the model a "sync.status" event and waits for the publication to be
// read again after it.
bool statusEvent(AppModel& m, const QByteArray& data) {
  QSignalSpy reread(&m, &AppModel::publicationChanged);
  testing::await(m.handle({"sync.status", data}));
  return reread.wait(5000);
}

}  // namespace

class AppModelTest : public QObject {
  Q_OBJECT

 private slots:
  void aNewModel() {
    AppModel m;
    QCOMPARE(m.phase(), AppModel::Phase::starting());
    QVERIFY(!m.session());
    QVERIFY(m.needsLogin());
    QCOMPARE(m.changeTick(), 0);
    QVERIFY(!m.syncStatus());
    QVERIFY(!m.core());
  }

  void launchConfigFromTheEnvironment() {
    qputenv("QUELVAS_CORE_BIN", "/opt/q/quelvas-core");
    qputenv("QUELVAS_DATA_DIR", "/tmp/datos de prueba");
    qputenv("QUELVAS_API", "");
    qunsetenv("QUELVAS_CUENTAS");
    auto c = AppModel::LaunchConfig::standard();
    QCOMPARE(c.binary, QStringLiteral("/opt/q/quelvas-core"));
    QCOMPARE(c.dataDir, QStringLiteral("/tmp/datos de prueba"));
    QCOMPARE(c.arguments, (QStringList{"--api", ""}));
    qputenv("QUELVAS_CUENTAS", "http://127.0.0.1:9");
    qunsetenv("QUELVAS_API");
    QCOMPARE(AppModel::LaunchConfig::standard().arguments, (QStringList{"--cuentas", "http://127.0.0.1:9"}));
    qunsetenv("QUELVAS_CORE_BIN");
    qunsetenv("QUELVAS_DATA_DIR");
    qunsetenv("QUELVAS_CUENTAS");
    c = AppModel::LaunchConfig::standard();
    QVERIFY(c.binary.endsWith("/quelvas-core"));
    QVERIFY(c.dataDir.endsWith("/quelvas-zav"));
    QVERIFY(c.arguments.isEmpty());
  }

  void aFailedStartThenAGoodOne() {
    testing::Running run;
    auto bad = run.config();
    bad.binary = "/nonexistent/quelvas-core";
    testing::await(run.model().start(bad));
    QCOMPARE(run.model().phase(),
             AppModel::Phase::failed("No se encontró el núcleo en /nonexistent/quelvas-core."));
    QVERIFY(!run.model().core());
    QVERIFY(run.start());
    QVERIFY(run.model().core());
    // Without an account service nobody is signed in.
    QVERIFY(run.model().needsLogin());
  }

  // The whole road: start, sign in, a change raises the counter and the
  // status, stop ends the core.
  void startSignInFollowChangesStop() {
    testing::Online online;
    testing::Running run(&online);
    AppModel& m = run.model();
    QSignalSpy phases(&m, &AppModel::phaseChanged);
    QVERIFY(run.start());
    QVERIFY(m.syncStatus());
    QVERIFY(m.needsLogin());

    QSignalSpy sessions(&m, &AppModel::sessionChanged);
    QVERIFY(run.signIn());
    QCOMPARE(qs(m.session()->user->name), QStringLiteral("Organizador de prueba"));
    QCOMPARE(sessions.count(), 1);  // the event's re-read finds the same session

    QSignalSpy ticks(&m, &AppModel::changeTickChanged);
    QSignalSpy statuses(&m, &AppModel::syncStatusChanged);
    wire::TournamentBody t;
    t.name = "Copa";
    t.date = "2025-03-07";
    t.categories.push_back({});
    t.categories.back().name = "Todo competidor";
    QVERIFY(testing::await(run.api().createTournament(t)));
    QVERIFY(ticks.count() >= 1 || ticks.wait(5000));
    QCOMPARE(m.changeTick(), 1);
    QVERIFY(statuses.count() >= 1 || statuses.wait(5000));

    QString lock = run.dataDir() + "/quelvas-core.lock";
    QVERIFY(QFile::exists(lock));
    testing::await(m.stop());
    QVERIFY(!m.core());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(lock), 5000);
    testing::await(m.stop());  // a second stop does nothing
    QVERIFY(!m.core());
  }

  void aRefusedSignInKeepsTheSession_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::newRow("wrong password") << "otra" << "INVALID_CREDENTIALS";
  }
  void aRefusedSignInKeepsTheSession() {
    QFETCH(QString, password);
    QFETCH(QString, code);
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    auto before = run.model().session();
    auto r = testing::await(run.model().login(online.email(), password));
    QVERIFY(!r);
    QCOMPARE(CoreFailure::from(r.error())->code, code);
    QCOMPARE(run.model().session(), before);
  }

  void signOutReadsTheSessionAgain() {
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    auto out = testing::await(run.model().logout());
    QVERIFY2(out, out ? "" : qPrintable(failureText(out.error())));
    QVERIFY(run.model().needsLogin());
  }

  // A status event names no tournament: the model reads the status of all of
  // them from the core instead of taking the event's.
  void eventsAreHandledByName() {
    testing::Running run;
    QVERIFY(run.start());
    AppModel& m = run.model();
    QVERIFY(m.syncStatus());
    const wire::SyncStatus all = *m.syncStatus();
    QVERIFY(statusEvent(
        m, R"({"state":"pending","pending_ops":2,"open_conflicts":0,"last_push_at":"2025-03-07T14:05:09Z"})"));
    QCOMPARE(m.syncStatus(), std::optional(all));
    QVERIFY(statusEvent(m, "no es JSON"));
    QCOMPARE(m.syncStatus(), std::optional(all));

    qint64 tick = m.changeTick();
    testing::await(m.handle({"message", "{}"}));
    testing::await(m.handle({"Tournament.Changed", "{}"}));
    QCOMPARE(m.changeTick(), tick);
    for (int i = 0; i < 3; ++i) testing::await(m.handle({"tournament.changed", "no importa"}));
    QCOMPARE(m.changeTick(), tick + 3);
  }

  // When the core cannot be read, the event's own status stands in; one that
  // does not read leaves none.
  void statusEventsWithoutACore() {
    AppModel m;
    QVERIFY(statusEvent(
        m, R"({"state":"pending","pending_ops":2,"open_conflicts":0,"last_push_at":"2025-03-07T14:05:09Z"})"));
    QCOMPARE(m.syncStatus()->pending_ops, 2);
    QCOMPARE(*m.syncStatus()->last_push_at, std::string("2025-03-07T14:05:09Z"));
    QVERIFY(statusEvent(m, "{}"));
    QVERIFY(!m.syncStatus());
    QVERIFY(statusEvent(m, R"({"state":"pending","pending_ops":2,"open_conflicts":0})"));
    QVERIFY(statusEvent(m, "no es JSON"));
    QVERIFY(!m.syncStatus());
  }

  // Screens that mark unpublished rows read them again after every status
  // event, whatever it carries (it may be another tournament's than the one
  // before); a burst of them is read once, with the last one's data.
  void everyStatusEventRereadsThePublication_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString one = R"({"state":"pending","pending_ops":1,"open_conflicts":0,"last_push_at":"2025-03-07T14:05:09Z"})";
    QTest::newRow("published") << one << R"({"state":"synced","pending_ops":0,"open_conflicts":0})";
    QTest::newRow("went offline") << one << R"({"state":"offline","pending_ops":1,"open_conflicts":0})";
    QTest::newRow("unreadable") << one << "{}";
    QTest::newRow("the same") << one << one;
  }
  void everyStatusEventRereadsThePublication() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    AppModel m;
    QVERIFY(statusEvent(m, before.toUtf8()));
    QVERIFY(statusEvent(m, after.toUtf8()));
    const auto want = wire::readAnswer<wire::SyncStatus>(after.toStdString());
    QCOMPARE(m.syncStatus(), want ? std::optional(*want) : std::nullopt);
    // A burst: one reading, of the last.
    QSignalSpy reread(&m, &AppModel::publicationChanged);
    for (const QString& data : {after, before, after}) testing::await(m.handle({"sync.status", data.toUtf8()}));
    QVERIFY(reread.wait(5000));
    QCOMPARE(reread.count(), 1);
    QCOMPARE(m.syncStatus(), want ? std::optional(*want) : std::nullopt);
  }

  // Two starts at once give one core; a stop during a start waits for it
  // and leaves no core behind.
  void overlappingStartsAndAStopDuringAStart() {
    testing::Running run;
    AppModel& m = run.model();
    auto first = m.start(run.config());
    auto second = m.start(run.config());
    QVERIFY(m.starting());
    auto stopping = m.stop();
    testing::await(std::move(first));
    testing::await(std::move(second));
    testing::await(std::move(stopping));
    QVERIFY(!m.core());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(run.dataDir() + "/quelvas-core.lock"), 5000);
  }

  // A core killed before its exit is seen: a read that finds nothing at its
  // door is asked again once a core runs again, not given up as unreadable;
  // a refusal is an answer.
  void aReadWaitsForTheCoreToRunAgain() {
    testing::Running run;
    QVERIFY(run.start());
    AppModel& m = run.model();
    QVERIFY(run.killCore());
    // Before the model has seen the core go.
    QVERIFY(m.core());
    std::function<QCoro::Task<Reply<wire::SyncStatus>>(Api)> read = [](Api api) { return api.getSyncStatus(); };
    auto asking = m.askRunningCore(std::move(read));
    QVERIFY(!asking.isReady());
    QSignalSpy core(&m, &AppModel::coreChanged);
    QVERIFY(core.wait(10000));
    QVERIFY(!m.core());
    QVERIFY(!asking.isReady());
    testing::await(m.restartCore());
    QVERIFY(m.core());
    QVERIFY(testing::await(std::move(asking)).has_value());

    std::function<QCoro::Task<Reply<wire::Match>>(Api)> missing = [](Api api) {
      return api.getMatch(QStringLiteral("00000000-0000-4000-8000-000000000000"));
    };
    auto refused = testing::await(m.askRunningCore(std::move(missing)));
    QVERIFY(!refused);
    QCOMPARE(CoreFailure::from(refused.error())->status, 404);
  }

  // The changes on their way, named as the organiser would: a change sent
  // again before its first request ended is one change, named as made last.
  void changesOnTheirWayAreNamed() {
    ChangesInFlight changes;
    auto first = changes.enter({"m1"}, "PUT /matches/m1/result", "el resultado de Ana vs Bea");
    auto other = changes.enter({"c1"}, "POST /categories/c1/close", "el cierre de una categoría");
    auto again = changes.enter({"m1"}, "PUT /matches/m1/result", "el resultado de Ana vs Bea (otra vez)");
    auto unkeyed = changes.enter({}, {}, "un cambio");
    auto unkeyed2 = changes.enter({}, {}, "un cambio");
    QCOMPARE(changes.count(), 5);
    QCOMPARE(changes.waiting(), (QStringList{"el resultado de Ana vs Bea (otra vez)", "el cierre de una categoría",
                                             "un cambio", "un cambio"}));
    again->end(QByteArray());
    first->end(QByteArray());
    unkeyed->end(QByteArray());
    QCOMPARE(changes.waiting(), (QStringList{"el cierre de una categoría", "un cambio"}));
    QSignalSpy settled(&changes, &ChangesInFlight::settled);
    other->end(QByteArray());
    unkeyed2->end(QByteArray());
    QVERIFY(changes.waiting().isEmpty());
    QCOMPARE(settled.count(), 1);
  }

  void callsWithoutACoreFailClearly() {
    AppModel m;
    auto r = testing::await(m.login("a@b", "c"));
    QVERIFY(!r);
    QCOMPARE(failureText(r.error()), QStringLiteral("El núcleo no está en marcha."));
    testing::await(m.syncNow());
    testing::await(m.refreshSession());
    QVERIFY(!m.session());
  }
};

QTEST_GUILESS_MAIN(AppModelTest)
#include "app_model_test.moc"
