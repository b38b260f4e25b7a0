/*
 * Checks the table and start time that RoundPlan::slot gives for a position, counted from 0, and
 * how two plans compare. Qt Test runs a function ending in _data first and then the test of the
 * same name once per row, so column names and types must match the QFETCH lines. The expected
 * pattern is that positions fill the tables in turn, and each full turn moves the time on by one
 * slot length.
 */
#include "app/kit/round_plan.hpp"

#include <QTest>

#include "app/kit/format.hpp"

using namespace quelvas::kit;

namespace {
// 10:00 on a summer day in Santiago (UTC-3).
const QDateTime kStart = QDateTime::fromString("2025-03-07T13:00:00Z", Qt::ISODate);
using Tables = QList<qint64>;
using Minutes = QList<qint64>;  // minutes after the start; -1: no time
}  // namespace

class RoundPlanTest : public QObject {
  Q_OBJECT

 private slots:
  void slot_data() {
    QTest::addColumn<bool>("timed");
    QTest::addColumn<qint64>("firstTable");
    QTest::addColumn<qint64>("tables");
    QTest::addColumn<qint64>("slotMinutes");
    QTest::addColumn<Tables>("wantTables");    // positions 0, 1, ...
    QTest::addColumn<Minutes>("wantMinutes");  // same positions
    // Positions 4 and 5 go back to tables 1 and 2 one slot later: 4 / 4 = 1 slot, so 25 minutes.
    QTest::newRow("four tables, slots of 25")
        << true << qint64(1) << qint64(4) << qint64(25) << Tables{1, 2, 3, 4, 1, 2} << Minutes{0, 0, 0, 0, 25, 25};
    QTest::newRow("no start gives no times")
        << false << qint64(1) << qint64(4) << qint64(25) << Tables{1, 2, 3, 4, 1, 2} << Minutes{-1, -1, -1, -1, -1, -1};
    // With a single table no two matches share a slot: positions 0, 1 and 2 all play at table 3,
    // at 0, 10 and 20 minutes.
    QTest::newRow("no tables counts as one")
        << true << qint64(3) << qint64(0) << qint64(10) << Tables{3, 3, 3} << Minutes{0, 10, 20};
    QTest::newRow("negative tables counts as one")
        << true << qint64(3) << qint64(-2) << qint64(10) << Tables{3, 3} << Minutes{0, 10};
    QTest::newRow("first table 0 counts as 1")
        << true << qint64(0) << qint64(2) << qint64(5) << Tables{1, 2, 1} << Minutes{0, 0, 5};
    QTest::newRow("negative first table counts as 1")
        << true << qint64(-7) << qint64(2) << qint64(5) << Tables{1, 2, 1} << Minutes{0, 0, 5};
    // Positions 2 and 3 would reach tables 1000 and 1001 and are expected at 999. The cap does not
    // shorten the turn: position 4 is still the first to move to the next slot, at minute 5.
    QTest::newRow("tables capped at 999, not wrapped")
        << true << qint64(998) << qint64(4) << qint64(5) << Tables{998, 999, 999, 999, 998} << Minutes{0, 0, 0, 0, 5};
    QTest::newRow("slots of 0 minutes") << true << qint64(1) << qint64(2) << qint64(0) << Tables{1, 2, 1, 2}
                                        << Minutes{0, 0, 0, 0};
    QTest::newRow("negative slots run earlier")
        << true << qint64(1) << qint64(2) << qint64(-15) << Tables{1, 2, 1, 2, 1} << Minutes{0, 0, -15, -15, -30};
  }
  void slot() {
    QFETCH(bool, timed);
    QFETCH(qint64, firstTable);
    QFETCH(qint64, tables);
    QFETCH(qint64, slotMinutes);
    QFETCH(Tables, wantTables);
    QFETCH(Minutes, wantMinutes);
    const RoundPlan plan{timed ? std::optional(kStart) : std::nullopt, firstTable, tables, slotMinutes};
    // Compared after the loop, to show that asking for slots leaves the plan as it was.
    const RoundPlan before = plan;
    for (qint64 i = 0; i < wantTables.size(); ++i) {
      const RoundSlot got = plan.slot(i);
      QCOMPARE(got.table, wantTables[i]);
      // Since -1 marks a missing time, a row cannot expect a start exactly one minute early; the
      // -15 and -30 rows are not affected.
      if (wantMinutes[i] == -1) {
        QVERIFY(!got.at);
      } else {
        // A failed QVERIFY leaves the function, so the next line never reads an empty optional.
        QVERIFY(got.at);
        QCOMPARE(kStart.secsTo(*got.at), wantMinutes[i] * 60);
      }
    }
    QCOMPARE(plan, before);
  }

  // Local clock times of the slots, shown in Santiago: past midnight the day
  // moves on; across the end of summer time the elapsed time stays a whole
  // number of slots and the shown time jumps back an hour.
  void slotTimesOnTheClock_data() {
    QTest::addColumn<QString>("start");  // local time in Santiago
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("shown");  // local time in Santiago
    // Positions 8 and 11 are both in the third group of four: two slots, 50 minutes after 23:30.
    // Position 7 is the last one of the group before, 25 minutes after the start.
    QTest::newRow("ninth match after 23:30") << "2025-03-07T23:30:00" << qint64(8) << "2025-03-08T00:20:00";
    QTest::newRow("twelfth match after 23:30") << "2025-03-07T23:30:00" << qint64(11) << "2025-03-08T00:20:00";
    QTest::newRow("eighth match after 23:30") << "2025-03-07T23:30:00" << qint64(7) << "2025-03-07T23:55:00";
    // Clocks go back from 00:00 to 23:00 on 6 April 2025.
    QTest::newRow("before the change") << "2025-04-05T22:30:00" << qint64(12) << "2025-04-05T23:45:00";
    // Position 16 is four slots on, 100 minutes after 22:30. That would read 00:10, but midnight
    // became 23:00, so the clock shows 23:10.
    QTest::newRow("after the change") << "2025-04-05T22:30:00" << qint64(16) << "2025-04-05T23:10:00";
  }
  void slotTimesOnTheClock() {
    QFETCH(QString, start);
    QFETCH(qint64, position);
    QFETCH(QString, shown);
    // Characters 0 to 9 are the date and those from 11 the time, past the "T". Building the value
    // with chile() makes the text Santiago time whatever the zone of the machine.
    const QDateTime startsAt(QDate::fromString(start.left(10), Qt::ISODate),
                             QTime::fromString(start.mid(11), Qt::ISODate), chile());
    const RoundPlan plan{startsAt, 1, 4, 25};
    const auto at = plan.slot(position).at;
    QVERIFY(at);
    QCOMPARE(at->toTimeZone(chile()).toString("yyyy-MM-ddTHH:mm:ss"), shown);
    // The division comes first and drops the remainder: position 11 gives 11 / 4 = 2 slots, so
    // 3000 seconds.
    QCOMPARE(startsAt.secsTo(*at), position / 4 * 25 * 60);
  }

  void equality() {
    const RoundPlan a{kStart, 1, 4, 25};
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(a, (RoundPlan{kStart.toTimeZone(chile()), 1, 4, 25}));  // the same instant
    // From here each unequal plan differs from a in one field, so a field left out of the
    // comparison makes its line fail.
    QVERIFY(a != (RoundPlan{std::nullopt, 1, 4, 25}));
    QVERIFY(a != (RoundPlan{kStart.addSecs(60), 1, 4, 25}));
    QVERIFY(a != (RoundPlan{kStart, 2, 4, 25}));
    QVERIFY(a != (RoundPlan{kStart, 1, 5, 25}));
    QVERIFY(a != (RoundPlan{kStart, 1, 4, 30}));
    QCOMPARE((RoundPlan{std::nullopt, 1, 4, 25}), (RoundPlan{std::nullopt, 1, 4, 25}));
    // Stored as given: the bounds apply only to slots.
    const RoundPlan raw{std::nullopt, -3, 0, -5};
    QCOMPARE(raw.firstTable, qint64(-3));
    QCOMPARE(raw.tables, qint64(0));
    QCOMPARE(raw.slotMinutes, qint64(-5));
  }
};

QTEST_GUILESS_MAIN(RoundPlanTest)
#include "round_plan_test.moc"
