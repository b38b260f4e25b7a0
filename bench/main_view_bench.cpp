// The tournament list of the main view with 500 tournaments, offscreen: from
// the core's answer (its JSON text) to the painted list. Each pass reads the
// answer as the client does, gives the rows to the list (which updates only
// what changed) and paints the list at once.
//   ListFirstLoad: an empty list takes 500 rows.
//   ListReloadOneNew: 500 rows; the answer has a new tournament on top, the
//     last one gone and another's publication state changed (the usual
//     reload after a change).
//   ListReloadUnchanged: the same 500 rows again.
//   DecodeAnswer: the reading of the answer alone (the client does it off
//     the main thread for answers this large).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QListView>
#include <cstdlib>
#include <string>

#include "app/ui/style/symbols.hpp"
#include "app/ui/tournaments/tournament_list.hpp"
#include "core/wire/json.hpp"
#include "core/wire/records.hpp"

namespace {

using namespace quelvas;

constexpr int kTournaments = 500;

wire::TournamentSummary tournament(int n) {
  wire::TournamentSummary t;
  t.id = fmt::format("00000000-0000-4000-8000-{:012}", n);
  t.name = fmt::format("Torneo de tenis de mesa número {}", n);
  t.slug = fmt::format("torneo-{}", n);
  t.date = fmt::format("2025-{:02}-{:02}", 1 + n % 12, 1 + n % 28);
  t.status = n % 3 == 0 ? wire::TournamentStatus::registration : wire::TournamentStatus::draft;
  t.public_url = fmt::format("https://sitio.operador.invalid/quelvas/{}", t.id);
  t.sync.state = n % 2 ? wire::SyncState::pending : wire::SyncState::synced;
  t.sync.pending_ops = n % 2 ? n % 7 + 1 : 0;
  return t;
}

// The answer of the core for tournaments [first, first + count), newest first.
std::string answer(int first, int count, int changed = -1) {
  wire::TournamentList list;
  for (int n = first + count - 1; n >= first; --n) {
    list.tournaments.push_back(tournament(n));
    if (n == changed) list.tournaments.back().sync.open_conflicts = 1;
  }
  std::string out;
  wire::appendJSON(out, list);
  return out;
}

// A sidebar as the main view shows it.
struct Sidebar {
  ui::TournamentList list;
  Sidebar() {
    list.resize(280, 760);
    list.show();
    QApplication::processEvents();
  }
  // The answer applied and painted.
  void reload(const std::string& body) {
    auto r = wire::readAnswer<wire::TournamentList>(body);
    if (!r) std::abort();
    list.setTournaments(std::move(r->tournaments));
    list.view()->doItemsLayout();
    list.view()->viewport()->repaint();
  }
};

void ListFirstLoad(benchmark::State& state) {
  const std::string body = answer(0, kTournaments);
  state.SetLabel(fmt::format("{} KB answer", body.size() / 1024));
  for (auto _ : state) {
    state.PauseTiming();
    auto sidebar = std::make_unique<Sidebar>();
    state.ResumeTiming();
    sidebar->reload(body);
    state.PauseTiming();
    sidebar.reset();
    state.ResumeTiming();
  }
}

void ListReloadOneNew(benchmark::State& state) {
  // Two answers that differ by one tournament at each end and one changed
  // row; every pass goes from one to the other.
  const std::string a = answer(0, kTournaments, 100);
  const std::string b = answer(1, kTournaments, 200);
  Sidebar sidebar;
  sidebar.reload(a);
  bool toB = true;
  for (auto _ : state) {
    sidebar.reload(toB ? b : a);
    toB = !toB;
  }
}

void ListReloadUnchanged(benchmark::State& state) {
  const std::string a = answer(0, kTournaments);
  Sidebar sidebar;
  sidebar.reload(a);
  for (auto _ : state) sidebar.reload(a);
}

void DecodeAnswer(benchmark::State& state) {
  const std::string a = answer(0, kTournaments);
  for (auto _ : state) {
    auto r = wire::readAnswer<wire::TournamentList>(a);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(ListFirstLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(ListReloadOneNew)->Unit(benchmark::kMillisecond);
BENCHMARK(ListReloadUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quelvas::ui::useIconTheme();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
