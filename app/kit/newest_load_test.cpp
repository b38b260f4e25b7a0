/*
 * Plays short histories of overlapping loads and checks what each ticket answers afterwards. Each
 * row starts some loads, lets a few show their answers, and may then supersede them or destroy the
 * owner. The answers are compared as strings with one digit per load, oldest first.
 */
#include "app/kit/newest_load.hpp"

#include <QTest>
#include <memory>
#include <vector>

using namespace quelvas::kit;

namespace {

// What the owner keeps: its loads beside it, as a member.
struct Owner : QObject {
  // Tickets point into this member, so it has to live and die with the object they watch.
  NewestLoad loads;
};

// Takes the question as a member pointer, so newest() and fresh() share one loop.
QString marks(const std::vector<NewestLoad::Ticket>& tickets, bool (NewestLoad::Ticket::*ask)() const) {
  QString out;
  for (const auto& t : tickets) out += (t.*ask)() ? u'1' : u'0';
  return out;
}

}  // namespace

class NewestLoadTest : public QObject {
  Q_OBJECT

 private slots:
  // Loads 1..started, then the ones in `shown` show their answers in that
  // order; optionally a query is typed (supersede) or the owner goes.
  void tickets_data() {
    QTest::addColumn<int>("started");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("superseded");
    QTest::addColumn<bool>("ownerGone");
    QTest::addColumn<QString>("newest");  // per load, 1 = true
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<bool>("running");
    QTest::newRow("one load") << 1 << QList<int>{} << false << false << "1" << "1" << true;
    QTest::newRow("one load, shown") << 1 << QList<int>{1} << false << false << "1" << "1" << false;
    QTest::newRow("a newer load started") << 2 << QList<int>{} << false << false << "01" << "11" << true;
    QTest::newRow("the older one shown first") << 2 << QList<int>{1} << false << false << "01" << "11" << true;
    // With started_ at 3 and shown_ at 2, load 1 is stale, load 2 is on screen and load 3 may
    // still replace it.
    QTest::newRow("the newer one shown first") << 3 << QList<int>{2} << false << false << "001" << "011" << true;
    // shown() never lowers the mark: it stays at 2 when load 1 reports late, so nothing counts as
    // running.
    QTest::newRow("the newest shown, then an older one") << 2 << QList<int>{2, 1} << false << false << "01" << "01"
                                                          << false;
    // supersede() raises started_ to 2 without a ticket. Load 1 is no longer the newest, but it is
    // still fresh because nothing later has been shown.
    QTest::newRow("a query typed, its search not started") << 1 << QList<int>{} << true << false << "0" << "1"
                                                            << true;
    QTest::newRow("the owner gone") << 2 << QList<int>{} << false << true << "00" << "00" << true;
  }
  void tickets() {
    QFETCH(int, started);
    QFETCH(QList<int>, shown);
    QFETCH(bool, superseded);
    QFETCH(bool, ownerGone);
    QFETCH(QString, newest);
    QFETCH(QString, fresh);
    QFETCH(bool, running);
    auto owner = std::make_unique<Owner>();
    NewestLoad& loads = owner->loads;
    std::vector<NewestLoad::Ticket> tickets;
    for (int i = 0; i < started; ++i) tickets.push_back(loads.start(owner.get()));
    // Loads are numbered from 1, the vector from 0.
    for (int n : shown) tickets[size_t(n - 1)].shown();
    if (superseded) loads.supersede();
    // Asked before the owner may go, because `loads` refers to a member of it.
    const bool stillRunning = loads.running();
    // From here on the tickets must answer from their QPointer alone; the NewestLoad they point to
    // is gone.
    if (ownerGone) owner.reset();
    QCOMPARE(marks(tickets, &NewestLoad::Ticket::newest), newest);
    QCOMPARE(marks(tickets, &NewestLoad::Ticket::fresh), fresh);
    QCOMPARE(stillRunning, running);
    for (const auto& t : tickets) QCOMPARE(t.alive(), !ownerGone);
  }
};

QTEST_GUILESS_MAIN(NewestLoadTest)
#include "newest_load_test.moc"
