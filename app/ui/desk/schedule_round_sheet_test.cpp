// The round scheduling sheet against the core of this build: a round laid
// out, edited and saved, then read back through the API; rounds that already
// have tables; the core's refusals; and the layout rule as a table of cases.
#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <set>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/sheets/sheets_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"

using namespace quelvas;
using namespace quelvas::ui;

namespace {

constexpr int kWait = 30000;

// The round-1 matches of a category as the core holds them, by id.
std::map<QString, wire::Match> roundOne(const kit::Api& api, const wire::Category& c) {
  std::map<QString, wire::Match> out;
  auto groups = testing::await(api.listGroups(kit::qs(c.id)));
  if (!groups) return out;
  for (const auto& g : *groups) {
    for (const auto& m : g.matches) {
      if (m.round == 1) out[kit::qs(m.id)] = m;
    }
  }
  return out;
}

QStringList column(const RoundRows* rows, int col) {
  QStringList out;
  for (int r = 0; r < rows->rowCount(); ++r) out << rows->index(r, col).data().toString();
  return out;
}

// A time of today (or a day after), on Santiago's clock.
QDateTime todayAt(int h, int m, int addDays = 0) { return kit::chileTime(kit::today().addDays(addDays), QTime(h, m)); }

// A match of a made-up round, for the layout rule.
wire::Match fakeMatch(int i) {
  wire::Match m;
  m.id = "m" + std::to_string(i);
  m.p1.player = wire::PlayerRef{"a" + std::to_string(i), "Ana " + std::to_string(i), std::nullopt};
  m.p2.source_label = "Ganador A";
  return m;
}

}  // namespace

class ScheduleRoundSheetTest : public QObject {
  Q_OBJECT

  kit::testing::Running core_;

  ScheduleRoundSheet* openSheet(const std::vector<wire::Category>& categories) {
    auto* sheet = new ScheduleRoundSheet(categories, core_.model());
    sheet->open();
    return sheet;
  }

  // A sheet on its category's first round, once loaded.
  ScheduleRoundSheet* openLoaded(const std::vector<wire::Category>& categories) {
    ScheduleRoundSheet* sheet = openSheet(categories);
    QSignalSpy loaded(sheet, &ScheduleRoundSheet::roundsLoaded);
    if (!loaded.wait(kWait)) qWarning("rounds not loaded");
    return sheet;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(core_.start());
  }

  // Round 1 of a category of 16 (four groups: eight matches) over 4 tables
  // from 10:00, one row edited by hand, saved with Ctrl+Return and read back.
  void schedulesARoundAndTheCoreKeepsIt() {
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 16;
    auto t = testing::seed(core_.api(), plan);
    QVERIFY(t);
    QPointer<ScheduleRoundSheet> sheet = openLoaded(t->categories);
    QCOMPARE(named<QComboBox>(sheet, "categoria")->currentText(), QStringLiteral("Todo competidor"));
    QCOMPARE(named<QComboBox>(sheet, "ronda")->count(), 3);
    QCOMPARE(named<QComboBox>(sheet, "ronda")->currentText(), QStringLiteral("Grupos · ronda 1"));
    QVERIFY(named<QTableView>(sheet, "partidos-de-la-ronda")->isVisible());
    RoundRows* rows = sheet->rows();
    QCOMPARE(rows->rowCount(), 8);
    QCOMPARE(column(rows, RoundRows::tableColumn),
             QStringList({"Mesa 1", "Mesa 2", "Mesa 3", "Mesa 4", "Mesa 1", "Mesa 2", "Mesa 3", "Mesa 4"}));
    QCOMPARE(column(rows, RoundRows::timeColumn),
             QStringList({"10:00", "10:00", "10:00", "10:00", "10:25", "10:25", "10:25", "10:25"}));
    QVERIFY(column(rows, RoundRows::matchColumn)[0].contains(QStringLiteral(" vs ")));

    // By hand: the first row to table 7, the second to 11:15.
    QVERIFY(rows->setData(rows->index(0, RoundRows::tableColumn), 7));
    QVERIFY(rows->setData(rows->index(1, RoundRows::timeColumn), QTime(11, 15)));
    QSignalSpy saved(sheet, &ScheduleRoundSheet::saved);
    QSignalSpy closed(sheet, &QDialog::accepted);
    sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(sheet->busy());
    QCOMPARE(sheet->saveButton()->text(), QStringLiteral("Guardando…"));
    QVERIFY(!sheet->saveButton()->isEnabled());
    QVERIFY(saved.wait(kWait));
    QCOMPARE(closed.size(), 1);  // after saved()
    QTRY_VERIFY(!sheet);

    auto stored = roundOne(core_.api(), t->categories[0]);
    QCOMPARE(stored.size(), size_t(8));
    const std::vector<qint64> tables{7, 2, 3, 4, 1, 2, 3, 4};
    const std::vector<QDateTime> times{todayAt(10, 0),  todayAt(11, 15), todayAt(10, 0),  todayAt(10, 0),
                                       todayAt(10, 25), todayAt(10, 25), todayAt(10, 25), todayAt(10, 25)};
    // The rows came in the option's order: compare tables and times as a
    // multiset.
    std::multiset<std::pair<qint64, qint64>> want, got;
    for (size_t k = 0; k < tables.size(); ++k) want.insert({tables[k], times[k].toSecsSinceEpoch()});
    for (const auto& [id, m] : stored) {
      QVERIFY2(m.table_no && m.scheduled_at, qPrintable(id));
      got.insert({*m.table_no, kit::instant(m.scheduled_at)->toSecsSinceEpoch()});
    }
    QCOMPARE(got, want);

    // Opened again, the round shows the core's tables and times, not a new
    // layout.
    sheet = openLoaded(t->categories);
    rows = sheet->rows();
    QStringList shownTables = column(rows, RoundRows::tableColumn);
    QStringList shownTimes = column(rows, RoundRows::timeColumn);
    QVERIFY(shownTables.contains("Mesa 7"));
    QVERIFY(shownTimes.contains("11:15"));

    // "Repartir" without times: tables 5 to 8, every row "sin hora"; saved,
    // the core keeps the times the matches had.
    named<QCheckBox>(sheet, "desde-las")->setChecked(false);
    QVERIFY(!named<QTimeEdit>(sheet, "hora-de-inicio")->isEnabled());
    QVERIFY(!named<QSpinBox>(sheet, "minutos-por-turno")->isEnabled());
    named<QSpinBox>(sheet, "primera-mesa")->setValue(5);
    QCOMPARE(column(rows, RoundRows::tableColumn), shownTables);  // settings alone change no row
    QTest::mouseClick(named<QPushButton>(sheet, "repartir"), Qt::LeftButton);
    QCOMPARE(column(rows, RoundRows::timeColumn), QStringList(8, QStringLiteral("sin hora")));
    QVERIFY(!(rows->flags(rows->index(0, RoundRows::timeColumn)) & Qt::ItemIsEditable));
    QSignalSpy savedAgain(sheet, &ScheduleRoundSheet::saved);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(savedAgain.wait(kWait));
    auto again = roundOne(core_.api(), t->categories[0]);
    std::multiset<qint64> keptTimes, wantTimes;
    for (const auto& [id, m] : again) {
      QVERIFY(*m.table_no >= 5 && *m.table_no <= 8);
      keptTimes.insert(kit::instant(m.scheduled_at)->toSecsSinceEpoch());
    }
    for (const auto& time : times) wantTimes.insert(time.toSecsSinceEpoch());
    QCOMPARE(keptTimes, wantTimes);
  }

  // A round where only some matches have a table is not laid out: the others
  // show table 1 and "sin hora".
  void aPartlyScheduledRoundIsNotLaidOut() {
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 16;
    plan.tables = 2;  // the first two open matches get tables 1 and 2 at 13:00 UTC
    auto t = testing::seed(core_.api(), plan);
    QVERIFY(t);
    QPointer<ScheduleRoundSheet> sheet = openLoaded(t->categories);
    RoundRows* rows = sheet->rows();
    QCOMPARE(rows->rowCount(), 8);
    int withTable = 0;
    for (const auto& row : rows->rows()) {
      if (row.match.table_no) {
        ++withTable;
        QCOMPARE(row.table, *row.match.table_no);
        QCOMPARE(row.at, std::optional(plan.startsAt));
      } else {
        QCOMPARE(row.table, qint64(1));
        QVERIFY(!row.at);
      }
    }
    QCOMPARE(withTable, 2);
    QCOMPARE(column(rows, RoundRows::timeColumn).count(QStringLiteral("sin hora")), 6);
    delete sheet;
  }

  // Without categories nothing loads and nothing can be sent; a category
  // without matches says so.
  void emptyStates_data() {
    QTest::addColumn<bool>("withCategory");
    QTest::newRow("no categories") << false;
    QTest::newRow("category without matches") << true;
  }
  void emptyStates() {
    QFETCH(bool, withCategory);
    std::vector<wire::Category> categories;
    if (withCategory) {
      kit::testing::SeedPlan plan;
      plan.generateGroups = false;
      auto t = testing::seed(core_.api(), plan);
      QVERIFY(t);
      categories = t->categories;
    }
    QPointer<ScheduleRoundSheet> sheet = withCategory ? openLoaded(categories) : openSheet(categories);
    QCOMPARE(named<QComboBox>(sheet, "categoria")->count(), withCategory ? 1 : 0);
    QVERIFY(!named<QComboBox>(sheet, "ronda")->isEnabled());
    QVERIFY(!named<QTableView>(sheet, "partidos-de-la-ronda")->isVisible());
    QVERIFY(named<QLabel>(sheet, "sin-partidos")->isVisible());
    QCOMPARE(named<QLabel>(sheet, "sin-partidos")->text(), QStringLiteral("Esta categoría no tiene partidos por programar."));
    QVERIFY(!named<QPushButton>(sheet, "repartir")->isEnabled());
    QVERIFY(!sheet->saveButton()->isEnabled());
    QVERIFY(!sheet->banner()->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // Return and Enter in every field, picker and button send nothing and
  // change nothing: only Ctrl+Return saves.
  void returnSavesNothing() {
    auto t = testing::seed(core_.api(), kit::testing::SeedPlan{});
    QVERIFY(t);
    QPointer<ScheduleRoundSheet> sheet = openLoaded(t->categories);
    QVERIFY(sheet->saveButton()->isEnabled());
    QSignalSpy saved(sheet, &ScheduleRoundSheet::saved);
    const QStringList times = column(sheet->rows(), RoundRows::timeColumn);
    const QString leak = returnEverywhere(sheet);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QVERIFY(!sheet->busy());
    QCOMPARE(column(sheet->rows(), RoundRows::timeColumn), times);
    sheet->reject();
    QTRY_VERIFY(!sheet);
    QCOMPARE(saved.count(), 0);
  }

  // Changing category shows the new category's rows even when its first
  // round has the same key; a category the core does not know keeps the
  // rounds and rows shown, with the core's message.
  void changingCategory() {
    kit::testing::SeedPlan plan;
    plan.categories = 2;
    auto t = testing::seed(core_.api(), plan);
    QVERIFY(t);
    auto categories = t->categories;
    categories.push_back(testing::category("00000000-0000-4000-8000-000000000000", "Borrada"));
    QPointer<ScheduleRoundSheet> sheet = openLoaded(categories);
    QSignalSpy loaded(sheet, &ScheduleRoundSheet::roundsLoaded);
    QCOMPARE(sheet->roundKey(), std::optional(QStringLiteral("g1")));
    const QString firstMatch = kit::qs(sheet->rows()->rows().front().match.id);
    QCOMPARE(kit::qs(sheet->rows()->rows().front().match.category_id), kit::qs(categories[0].id));

    named<QComboBox>(sheet, "categoria")->setCurrentIndex(1);
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(sheet->roundKey(), std::optional(QStringLiteral("g1")));
    QCOMPARE(kit::qs(sheet->rows()->rows().front().match.category_id), kit::qs(categories[1].id));
    QVERIFY(kit::qs(sheet->rows()->rows().front().match.id) != firstMatch);
    const auto rowsBefore = sheet->rows()->rows().size();

    named<QComboBox>(sheet, "categoria")->setCurrentIndex(2);
    QVERIFY(loaded.wait(kWait));
    QCOMPARE(sheet->banner()->message(), QStringLiteral("esa categoría ya no existe"));
    QCOMPARE(named<QComboBox>(sheet, "ronda")->count(), 3);
    QCOMPARE(sheet->rows()->rows().size(), rowsBefore);
    QCOMPARE(kit::qs(sheet->rows()->rows().front().match.category_id), kit::qs(categories[1].id));

    // The next successful reload clears the banner.
    named<QComboBox>(sheet, "categoria")->setCurrentIndex(0);
    QVERIFY(loaded.wait(kWait));
    QVERIFY(!sheet->banner()->isVisible());
    delete sheet;
  }

  // A round of more than 128 matches: the core refuses it, the sheet shows
  // its message and keeps everything for another try.
  void aRoundOverTheCoresLimitIsRefused() {
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 300;  // 75 groups of 4: 150 matches in round 1
    plan.format = QStringLiteral("round_robin");
    auto t = testing::seed(core_.api(), plan);
    QVERIFY(t);
    QPointer<ScheduleRoundSheet> sheet = openLoaded(t->categories);
    const int count = sheet->rows()->rowCount();
    QVERIFY2(count > 128, qPrintable(QString::number(count)));
    QSignalSpy failed(sheet, &ScheduleRoundSheet::saveFailed);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(failed.wait(kWait));
    QCOMPARE(sheet->banner()->message(), QStringLiteral("se programan entre 1 y 128 partidos por vez"));
    QVERIFY(sheet->isVisible());
    QVERIFY(!sheet->busy());
    QVERIFY(sheet->saveButton()->isEnabled());
    QCOMPARE(sheet->saveButton()->text(), QStringLiteral("Guardar programación"));
    QCOMPARE(sheet->rows()->rowCount(), count);
    QCOMPARE(sheet->rows()->rows().back().table, qint64((count - 1) % 4 + 1));
    for (const auto& [id, m] : roundOne(core_.api(), t->categories[0])) QVERIFY(!m.table_no);
    delete sheet;
  }

  // Closing the sheet while its save runs does not stop the save: saved()
  // still comes, then the sheet goes. Escape sends nothing.
  void closingWhileSavingStillSaves() {
    kit::testing::SeedPlan plan;
    auto t = testing::seed(core_.api(), plan);
    QVERIFY(t);
    QPointer<ScheduleRoundSheet> sheet = openLoaded(t->categories);
    QSignalSpy saved(sheet, &ScheduleRoundSheet::saved);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());
    named<QPushButton>(sheet, "cancelar")->click();
    QVERIFY(!sheet->isVisible());
    QVERIFY(saved.wait(kWait));
    QTRY_VERIFY(!sheet);
    for (const auto& [id, m] : roundOne(core_.api(), t->categories[0])) QVERIFY(m.table_no);

    auto other = testing::seed(core_.api(), plan);
    QVERIFY(other);
    sheet = openLoaded(other->categories);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
    for (const auto& [id, m] : roundOne(core_.api(), other->categories[0])) QVERIFY(!m.table_no);
  }

  // While "Guardando…" waits for a paused core the sheet takes no input: a
  // row's painted arrows, a key in the list, "Repartir", the settings and the
  // pickers change nothing; once the core answers, the tables stored are the
  // ones the sheet showed. Then, after a time-out, everything takes input
  // again with what it showed.
  void rowsWaitForTheSave() {
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 16;
    auto t = testing::seed(core_.api(), plan);
    QVERIFY(t);
    QPointer<ScheduleRoundSheet> sheet = openLoaded(t->categories);
    RoundRows* rows = sheet->rows();
    QVERIFY(rows->setData(rows->index(0, RoundRows::tableColumn), 7));
    const QStringList shown = column(rows, RoundRows::tableColumn);
    std::map<QString, qint64> shownTables;  // by match id
    for (const auto& row : rows->rows()) shownTables[kit::qs(row.match.id)] = row.table;
    QTableView* view = named<QTableView>(sheet, "partidos-de-la-ronda");
    auto press = [&] {
      QVERIFY(core_.pauseCore());
      QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
      QVERIFY(sheet->busy());
      const QRect cell = view->visualRect(rows->index(1, RoundRows::tableColumn));
      const QPoint up(cell.right() - 10, cell.center().y() - 4);
      QTest::mousePress(view->viewport(), Qt::LeftButton, {}, up);
      QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, up);
      view->setCurrentIndex(rows->index(2, RoundRows::tableColumn));
      QTest::keyClicks(view, "9");
      QTest::keyClick(named<QSpinBox>(sheet, "primera-mesa"), Qt::Key_Up);
      QTest::keyClick(named<QSpinBox>(sheet, "mesas"), Qt::Key_Down);
      named<QPushButton>(sheet, "repartir")->click();
      QTest::keyClick(named<QComboBox>(sheet, "ronda"), Qt::Key_Down);
      QCOMPARE(column(rows, RoundRows::tableColumn), shown);
      QCOMPARE(named<QSpinBox>(sheet, "primera-mesa")->value(), 1);
      QCOMPARE(named<QComboBox>(sheet, "ronda")->currentText(), QStringLiteral("Grupos · ronda 1"));
    };
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      const auto wake = qScopeGuard([&] { core_.resumeCore(); });  // also when a check fails
      QSignalSpy failed(sheet, &ScheduleRoundSheet::saveFailed);
      press();
      if (QTest::currentTestFailed()) return;
      QVERIFY(failed.wait(kWait));
      QCOMPARE(column(rows, RoundRows::tableColumn), shown);
      QVERIFY(view->isEnabled() && named<QPushButton>(sheet, "repartir")->isEnabled());
      QVERIFY(!named<QSpinBox>(sheet, "primera-mesa")->isReadOnly());
    }
    // The first save lands meanwhile; a second, pressed while the core
    // sleeps again, is the one the sheet closes on.
    const auto wake = qScopeGuard([&] { core_.resumeCore(); });
    QSignalSpy saved(sheet, &ScheduleRoundSheet::saved);
    press();
    if (QTest::currentTestFailed()) return;
    QVERIFY(core_.resumeCore());
    QVERIFY(saved.wait(kWait));
    QTRY_VERIFY(!sheet);
    std::map<QString, qint64> stored;
    for (const auto& [id, m] : roundOne(core_.api(), t->categories[0])) stored[id] = m.table_no.value_or(0);
    QCOMPARE(stored, shownTables);
  }

  // A row's table stays within 1 to 999, by hand and through its stepper's
  // painted arrows.
  void rowTablesStayInRange() {
    QPointer<ScheduleRoundSheet> sheet = openSheet({});
    RoundRows* rows = sheet->rows();
    rows->setRows({{fakeMatch(0), 998, std::nullopt}, {fakeMatch(1), 1, std::nullopt}});
    QTableView* view = named<QTableView>(sheet, "partidos-de-la-ronda");
    QTRY_VERIFY(view->isVisible());
    const QModelIndex top = rows->index(0, RoundRows::tableColumn);
    const QModelIndex low = rows->index(1, RoundRows::tableColumn);
    auto arrow = [&](const QModelIndex& at, bool up) {
      QRect cell = view->visualRect(at);
      QPoint p(cell.right() - 10, cell.center().y() + (up ? -4 : 4));
      QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p);
      QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p);
    };
    arrow(top, true);
    QCOMPARE(top.data(Qt::EditRole).toLongLong(), qint64(999));
    arrow(top, true);
    QCOMPARE(top.data(Qt::EditRole).toLongLong(), qint64(999));
    QCOMPARE(top.data().toString(), QStringLiteral("Mesa 999"));
    arrow(low, false);
    QCOMPARE(low.data(Qt::EditRole).toLongLong(), qint64(1));
    arrow(low, true);
    QCOMPARE(low.data(Qt::EditRole).toLongLong(), qint64(2));
    QVERIFY(rows->setData(top, 5000));
    QCOMPARE(top.data(Qt::EditRole).toLongLong(), qint64(999));
    QVERIFY(rows->setData(top, -3));
    QCOMPARE(top.data(Qt::EditRole).toLongLong(), qint64(1));
    QCOMPARE(rows->index(1, RoundRows::matchColumn).data().toString(), QStringLiteral("Ana 1 vs Ganador A"));
    delete sheet;
  }

  // "Repartir" lays every row by the settings, manual changes included.
  void distribute_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("firstTable");
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QStringList>("wantTables");
    QTest::addColumn<QStringList>("wantTimes");
    QTest::addColumn<int>("nextDayFrom");  // first row whose time is on the next day; -1: none
    QTest::newRow("initial settings") << 8 << true << QTime(10, 0) << 1 << 4 << 25
                                      << QStringList{"1", "2", "3", "4", "1", "2", "3", "4"}
                                      << QStringList{"10:00", "10:00", "10:00", "10:00",
                                                     "10:25", "10:25", "10:25", "10:25"}
                                      << -1;
    QTest::newRow("past midnight") << 12 << true << QTime(23, 30) << 1 << 4 << 25
                                   << QStringList{"1", "2", "3", "4", "1", "2", "3", "4", "1", "2", "3", "4"}
                                   << QStringList{"23:30", "23:30", "23:30", "23:30", "23:55", "23:55", "23:55",
                                                  "23:55", "00:20", "00:20", "00:20", "00:20"}
                                   << 8;
    QTest::newRow("without times") << 3 << false << QTime(10, 0) << 3 << 2 << 25
                                   << QStringList{"3", "4", "3"}
                                   << QStringList{"sin hora", "sin hora", "sin hora"} << -1;
    QTest::newRow("one table") << 3 << true << QTime(9, 0) << 99 << 1 << 120
                               << QStringList{"99", "99", "99"} << QStringList{"09:00", "11:00", "13:00"} << -1;
    QTest::newRow("highest settings") << 3 << true << QTime(8, 0) << 99 << 40 << 5
                                      << QStringList{"99", "100", "101"}
                                      << QStringList{"08:00", "08:00", "08:00"} << -1;
  }
  void distribute() {
    QFETCH(int, count);
    QFETCH(bool, withTime);
    QFETCH(QTime, start);
    QFETCH(int, firstTable);
    QFETCH(int, tables);
    QFETCH(int, minutes);
    QFETCH(QStringList, wantTables);
    QFETCH(QStringList, wantTimes);
    QFETCH(int, nextDayFrom);
    QPointer<ScheduleRoundSheet> sheet = openSheet({});
    std::vector<RoundRows::Row> made;
    for (int i = 0; i < count; ++i) made.push_back({fakeMatch(i), 500, todayAt(18, 0)});  // hand-set values
    sheet->rows()->setRows(made);
    named<QCheckBox>(sheet, "desde-las")->setChecked(withTime);
    named<QTimeEdit>(sheet, "hora-de-inicio")->setTime(start);
    named<QSpinBox>(sheet, "primera-mesa")->setValue(firstTable);
    named<QSpinBox>(sheet, "mesas")->setValue(tables);
    named<QSpinBox>(sheet, "minutos-por-turno")->setValue(minutes);
    QTest::mouseClick(named<QPushButton>(sheet, "repartir"), Qt::LeftButton);
    QStringList gotTables, gotTimes;
    for (const auto& row : sheet->rows()->rows()) gotTables << QString::number(row.table);
    QCOMPARE(gotTables, wantTables);
    QCOMPARE(column(sheet->rows(), RoundRows::timeColumn), wantTimes);
    for (int i = 0; i < count && withTime; ++i) {
      const auto& at = sheet->rows()->rows()[size_t(i)].at;
      QVERIFY(at);
      const bool nextDay = nextDayFrom >= 0 && i >= nextDayFrom;
      QCOMPARE(at->toTimeZone(kit::chile()).date(), kit::today().addDays(nextDay ? 1 : 0));
    }
    delete sheet;
  }
};

QTEST_MAIN(ScheduleRoundSheetTest)
#include "schedule_round_sheet_test.moc"
