// One clock, whatever the computer's zone: a round scheduled from the desk on
// a July day, its start left at 10:00 and one row typed to 11:15, is stored
// as those times in Santiago, shown as them when the desk opens the round
// again and in the category's match rows, and printed as them on the round
// sheet (the web engine's PDF, read back). Each zone runs a core of its own,
// started in that zone, as on such a computer.
#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <map>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/category/category_matches.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/print/print_testing.hpp"

using namespace quelvas;
using namespace quelvas::ui;

namespace {

constexpr int kWait = 30000;

void inZone(const QByteArray& zone) {
  if (zone.isEmpty()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", zone);
  }
  tzset();
}

// Counts of each text in a list.
std::map<QString, int> tally(const QStringList& texts) {
  std::map<QString, int> out;
  for (const QString& t : texts) ++out[t];
  return out;
}

// Every HH:MM of a printed text.
QStringList timesIn(const QString& text) {
  static const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d"));
  QStringList out;
  for (auto it = time.globalMatch(text); it.hasNext();) out << it.next().captured();
  return out;
}

}  // namespace

class OneClockTest : public QObject {
  Q_OBJECT

  QByteArray zoneBefore_ = qgetenv("TZ");

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void cleanup() {
    kit::setClock({});
    inZone(zoneBefore_);
  }

  void aRoundKeepsItsTimes_data() {
    QTest::addColumn<QByteArray>("zone");
    // Four hours ahead of Santiago in July, and already the 16th.
    QTest::newRow("UTC") << QByteArray("UTC");
    // Eighteen hours ahead: the 16th, early afternoon.
    QTest::newRow("Kiritimati") << QByteArray("Pacific/Kiritimati");
    // One hour ahead of Santiago in July (three behind UTC all year).
    QTest::newRow("Punta Arenas") << QByteArray("America/Punta_Arenas");
  }
  void aRoundKeepsItsTimes() {
    QFETCH(QByteArray, zone);
    inZone(zone);
    // 15 July 2025, 21:30 in Santiago (UTC-4).
    kit::setClock(QDateTime(QDate(2025, 7, 16), QTime(1, 30), Qt::UTC));
    kit::testing::Running core;
    QVERIFY(core.start());
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 16;  // four groups: eight matches a round
    auto seeded = kit::testing::await(kit::testing::seedTournament(core.api(), plan));
    QVERIFY(seeded);
    const QString category = seeded->categoryIDs.first();

    TournamentPath path;
    ControlDeskView desk(core.model(), seeded->tournamentID, path);
    desk.resize(1100, 800);
    desk.show();
    QVERIFY(QTest::qWaitFor([&] { return !desk.loading() && desk.printAction()->isEnabled(); }, kWait));

    // "Programar ronda": the first round laid from 10:00, one row typed.
    QPointer<ScheduleRoundSheet> sheet = desk.openScheduling();
    QVERIFY(sheet);
    QSignalSpy loaded(sheet.data(), &ScheduleRoundSheet::roundsLoaded);
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(sheet->findChild<QTimeEdit*>(QStringLiteral("hora-de-inicio"))->time(), QTime(10, 0));
    RoundRows* rows = sheet->rows();
    QCOMPARE(rows->rowCount(), 8);
    QVERIFY(rows->setData(rows->index(1, RoundRows::timeColumn), QTime(11, 15)));
    const auto shown = tally({"10:00", "11:15", "10:00", "10:00", "10:25", "10:25", "10:25", "10:25"});
    QStringList typed;
    for (int r = 0; r < rows->rowCount(); ++r) typed << rows->index(r, RoundRows::timeColumn).data().toString();
    QCOMPARE(tally(typed), shown);
    QSignalSpy saved(sheet.data(), &ScheduleRoundSheet::saved);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(saved.wait(kWait));
    QTRY_VERIFY(!sheet);

    // Stored as Santiago's times of Santiago's day.
    auto groups = kit::testing::await(core.api().listGroups(category));
    QVERIFY(groups);
    QStringList stored;
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (m.scheduled_at) stored << kit::qs(*m.scheduled_at);
      }
    }
    QCOMPARE(tally(stored), tally({"2025-07-15T14:00:00Z", "2025-07-15T15:15:00Z", "2025-07-15T14:00:00Z",
                                   "2025-07-15T14:00:00Z", "2025-07-15T14:25:00Z", "2025-07-15T14:25:00Z",
                                   "2025-07-15T14:25:00Z", "2025-07-15T14:25:00Z"}));

    // The desk opens the round again as it was typed.
    QVERIFY(QTest::qWaitFor([&] { return !desk.loading(); }, kWait));
    sheet = desk.openScheduling();
    QVERIFY(sheet);
    QSignalSpy reloaded(sheet.data(), &ScheduleRoundSheet::roundsLoaded);
    QVERIFY(reloaded.wait(kWait));
    QStringList again;
    for (int r = 0; r < sheet->rows()->rowCount(); ++r) {
      again << sheet->rows()->index(r, RoundRows::timeColumn).data().toString();
    }
    QCOMPARE(tally(again), shown);
    sheet->reject();
    QTRY_VERIFY(!sheet);

    // The category's match rows say them too.
    {
      CategoryView view(core.model(), category);
      view.show();
      QVERIFY(QTest::qWaitFor([&] { return view.store().category().has_value(); }, kWait));
      view.go(kit::CategoryTab::matches);
      auto* matches = qobject_cast<CategoryMatches*>(view.tabView());
      QVERIFY(matches);
      QStringList times;
      auto timesShown = [&] {
        times.clear();
        for (const auto& m : matches->list()->matches()) {
          if (const QString t = matchRowLook(m, false).time; !t.isEmpty()) times << t;
        }
        return times.size() == 8;
      };
      QVERIFY(QTest::qWaitFor(timesShown, kWait));
      QCOMPARE(tally(times), shown);
    }

    // The desk's round sheet prints them: each once, beside the printing
    // stamp.
    desk.printAction()->trigger();
    QPointer<PrintSheet> printing = desk.findChild<PrintSheet*>();
    QVERIFY(printing);
    QVERIFY(QTest::qWaitFor([&] { return printing->html().has_value(); }, kWait));
    QTemporaryDir dir;
    const QString file = dir.filePath("ronda.pdf");
    QSignalSpy printed(printing->preview(), &PagePreview::printFinished);
    QVERIFY(printing->print(testing::pdfJob(file)));
    QVERIFY(printed.wait(60000));
    QVERIFY(printed.first().first().toBool());
    QStringList inPrint = timesIn(testing::pagesText(file).join(QString()));
    for (const auto& [time, n] : shown) {
      for (int i = 0; i < n; ++i) QVERIFY2(inPrint.removeOne(time), qPrintable(time + " not printed"));
    }
    QCOMPARE(inPrint.size(), 1);  // the stamp
    printing->closeButton()->click();
    QTRY_VERIFY(!printing);
  }
};

QTEST_MAIN(OneClockTest)
#include "one_clock_test.moc"
