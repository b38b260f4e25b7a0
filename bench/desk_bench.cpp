// The control desk of a busy day, measured in the application (offscreen,
// against the quelvas-core of this build): 32 categories of 32 players
// (1,024), every group drawn, half the group results in, 16 tables with a
// queue of three, about 750 matches waiting for a table and 10,000
// operations not yet published, all built through the local API.
//
//   desk_bench [ROUNDS]      (default 20 rounds per measure)
//
// It reports, in milliseconds:
//   - answers -> desk painted: both answers in hand (decoded) until the
//     desk has applied them and painted, on a desk that showed nothing yet;
//   - a reload that changes one waiting match: the same on a desk already
//     showing the tournament, with the rows and widgets it touched;
//   - result saved -> desk shows it: from the press of "Guardar resultado"
//     until the desk shows the match gone (its own reload) and until the
//     reload of the core's change event is done too;
//   - the longest the event loop (and so painting) stood still while the
//     desk reloaded.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/kit/app_model.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/widgets.hpp"
#include "bench/app_bench.hpp"

using namespace quelvas;
using namespace quelvas::bench;

namespace {

// CPU time of the calling thread: what a busy machine does not inflate.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The longest gap between two turns of the event loop while it runs: a
// precise 1 ms timer that notes how late each tick comes.
class StallWatch : public QObject {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const double now = since(clock_);
      worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
  }
  void start() {
    worst_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  double stop() {
    timer_.stop();
    return std::max(worst_, since(clock_) - last_);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double worst_ = 0;
};

// A window holding a desk, as the application shows it.
struct DeskWindow {
  QWidget window;
  ui::TournamentPath path;
  ui::ControlDeskView* desk;
  DeskWindow(kit::AppModel& model, const QString& id) {
    window.resize(1180, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    desk = new ui::ControlDeskView(model, id, path, &window);
    layout->addWidget(desk);
    window.show();
  }
  // Runs the event loop until no load runs.
  void settle() {
    while (desk->loading()) QSignalSpy(desk, &ui::ControlDeskView::loadFinished).wait(10000);
  }
  int widgets() const { return static_cast<int>(window.findChildren<QWidget*>().size()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setQuitOnLastWindowClosed(false);
  ui::useIconTheme();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  QTemporaryDir data;
  kit::AppModel model;
  startCore(model, data.path());

  // ---- the tournament ----
  QElapsedTimer seeding;
  seeding.start();
  auto seeded = QCoro::waitFor(kit::testing::seedTournament(model.api(), kit::testing::busyDay()));
  if (!seeded) fail("seed: " + seeded.error());
  const QString id = seeded->tournamentID;
  auto sync = must(QCoro::waitFor(model.api().getSyncStatus(id)), "sync status");
  if (sync.pending_ops < 10000) {
    auto more = QCoro::waitFor(kit::testing::addCatalogPlayers(model.api(), id, static_cast<int>(10000 - sync.pending_ops)));
    if (!more) fail("operations: " + more.error());
  }
  sync = must(QCoro::waitFor(model.api().getSyncStatus(id)), "sync status");
  const wire::Tournament tournament = must(QCoro::waitFor(model.api().getTournament(id)), "tournament");
  const wire::ControlDesk answer = must(QCoro::waitFor(model.api().getControlDesk(id)), "control desk");
  std::printf("tournament built through the API in %.1f s: %zu categories, %zu tables, %zu matches waiting, "
              "%lld operations not published\n\n",
              since(seeding) / 1000, answer.categories.size(), answer.tables.size(), answer.pending.size(),
              static_cast<long long>(sync.pending_ops));
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("machine: %d cores, load average %.1f at the start\n\n", QThread::idealThreadCount(), load[0]);
  std::printf("| %-58s | %7s | %7s | %7s |\n", "ms", "median", "p90", "max");
  std::printf("|%s|%s|%s|%s|\n", QByteArray(60, '-').constData(), QByteArray(9, '-').constData(),
              QByteArray(9, '-').constData(), QByteArray(9, '-').constData());

  // ---- the two requests alone (answer read and decoded) ----
  Figures tournamentCall, deskCall;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer clock;
    clock.start();
    must(QCoro::waitFor(model.api().getTournament(id)), "tournament");
    tournamentCall.add(since(clock));
    clock.start();
    must(QCoro::waitFor(model.api().getControlDesk(id)), "control desk");
    deskCall.add(since(clock));
  }
  tournamentCall.print("getTournament (request, answer, decoding)");
  deskCall.print("getControlDesk (request, answer, decoding)");

  // ---- answers -> desk painted, on a desk that showed nothing yet ----
  Figures cold, coldApply, coldCpu;
  for (int i = 0; i < rounds; ++i) {
    DeskWindow w(model, QStringLiteral("00000000-0000-4000-8000-000000000000"));  // its own load finds nothing
    w.settle();
    wire::Tournament t = tournament;
    wire::ControlDesk d = answer;
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    w.desk->apply(std::move(t), std::move(d));
    coldApply.add(since(clock));
    w.window.repaint();
    cold.add(since(clock));
    coldCpu.add(threadCpuMs() - cpu);
  }
  cold.print("answers -> desk painted (first time)");
  coldApply.print("  of which applying them (before the paint)");
  coldCpu.print("  the same in CPU time of the main thread");

  // ---- a reload that changes one waiting match ----
  Figures warm, same;
  int touchedRows = 0, otherSignals = 0, newWidgets = 0;
  {
    DeskWindow w(model, QStringLiteral("00000000-0000-4000-8000-000000000000"));
    w.settle();
    w.desk->apply(wire::Tournament(tournament), wire::ControlDesk(answer));
    w.window.repaint();
    auto* rows = w.desk->pendingList()->matchModel();
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    const int widgets = w.widgets();
    // Applies a desk answer (copies made before the clock starts) and paints.
    auto timedApply = [&](wire::ControlDesk d) {
      wire::Tournament t = tournament;
      QElapsedTimer clock;
      clock.start();
      w.desk->apply(std::move(t), std::move(d));
      w.window.repaint();
      return since(clock);
    };
    for (int i = 0; i < rounds; ++i) {
      wire::ControlDesk d = answer;
      wire::Match& m = d.pending[static_cast<size_t>(i * 37) % d.pending.size()];
      m.status = wire::MatchStatus::draft;
      m.sets = {{11, 4}};
      m.p1_score = 1;
      m.p2_score = 0;
      m.pending_sync = true;
      warm.add(timedApply(std::move(d)));
    }
    touchedRows = static_cast<int>(changed.count());
    otherSignals = static_cast<int>(inserted.count() + removed.count() + reset.count());
    newWidgets = w.widgets() - widgets;
    for (int i = 0; i < rounds; ++i) same.add(timedApply(wire::ControlDesk(answer)));
  }
  warm.print("reload changing one waiting match -> painted");
  same.print("reload changing nothing -> painted");

  // ---- whole loads from the core, and the event loop meanwhile ----
  Figures opened, loads, openStall, loadStall;
  StallWatch watch;
  for (int i = 0; i < std::max(3, rounds / 4); ++i) {
    QElapsedTimer clock;
    clock.start();
    watch.start();
    DeskWindow w(model, id);
    w.settle();
    w.window.repaint();
    opened.add(since(clock));
    openStall.add(watch.stop());
  }
  {
    DeskWindow w(model, id);
    w.settle();
    for (int i = 0; i < rounds; ++i) {
      QElapsedTimer clock;
      clock.start();
      watch.start();
      w.desk->load();
      w.settle();
      w.window.repaint();
      loads.add(since(clock));
      loadStall.add(watch.stop());
    }
  }
  opened.print("desk opened -> loaded and painted (both requests)");
  loads.print("reload from the core (both requests) -> painted");

  // ---- result saved -> desk shows it ----
  Figures shows, settled, saveStall;
  {
    DeskWindow w(model, id);
    w.settle();
    for (int i = 0; i < rounds; ++i) {
      const auto& tables = w.desk->tables();
      const wire::Match match = !tables.empty() ? tables.front().current : w.desk->pending().front();
      ui::ResultSheet* sheet = w.desk->openResult(match);
      const QStringList typed{"11", "5", "11", "7"};
      for (int f = 0; f < 4; ++f) sheet->field(f / 2, f % 2 + 1)->setText(typed[f]);
      auto gone = [&] {
        auto same = [&](const wire::Match& m) { return m.id == match.id; };
        const auto& p = w.desk->pending();
        return std::none_of(p.begin(), p.end(), same) &&
               std::none_of(w.desk->tables().begin(), w.desk->tables().end(),
                            [&](const wire::DeskTable& t) { return t.current.id == match.id; });
      };
      const qint64 tick = model.changeTick();
      double shown = -1;
      QEventLoop loop;
      QElapsedTimer clock;
      QObject::connect(w.desk, &ui::ControlDeskView::loadFinished, &loop, [&] {
        if (!gone()) return;
        if (shown < 0) {
          w.window.repaint();
          shown = since(clock);
        }
        if (model.changeTick() > tick && !w.desk->loading()) {
          w.window.repaint();
          settled.add(since(clock));
          loop.quit();
        }
      });
      QTimer::singleShot(10000, &loop, [&] {
        fail(QStringLiteral("a saved result never showed on the desk (gone %1, tick %2 -> %3, loading %4, sheet error \"%5\")")
                 .arg(gone())
                 .arg(tick)
                 .arg(model.changeTick())
                 .arg(w.desk->loading())
                 .arg(w.desk->resultSheet() ? w.desk->resultSheet()->errorBanner()->message() : QString()));
      });
      watch.start();
      clock.start();
      sheet->saveButton()->click();
      loop.exec();
      shows.add(shown);
      saveStall.add(watch.stop());
    }
  }
  shows.print("result saved -> desk shows it (its own reload)");
  settled.print("result saved -> both reloads done (own + change event)");
  openStall.print("longest event-loop stall while a desk opens and loads");
  loadStall.print("longest event-loop stall during a reload");
  saveStall.print("longest event-loop stall from save to both reloads");
  std::printf("\nreload changing one match: %d row(s) updated over %d reloads, %d rows inserted/removed/reset, "
              "%d widgets made\n",
              touchedRows, rounds, otherSignals, newWidgets);

  QCoro::waitFor(model.stop());
  return 0;
}
