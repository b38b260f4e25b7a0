// A sync pass with 10,000 queued operations against the publishing stand-in
// on a loopback port: the time to publish them all (batches of 200).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "core/flow/service.hpp"
#include "core/store/store.hpp"
#include "core/syncer/syncer.hpp"
#include "tools/publish/publish.hpp"

namespace {

using namespace quelvas;

void BM_SyncPass10kOps(benchmark::State& state) {
  const int kOps = static_cast<int>(state.range(0));
  syncer::GlobalInit();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The process id and the run number give every round a directory and a queue of its own, even
    // when two processes run at once.
    auto dir = std::filesystem::temp_directory_path() / fmt::format("quelvas-sync-bench-{}-{}", ::getpid(), run++);
    std::filesystem::create_directories(dir);
    auto db = store::Open((dir / "quelvas.db").string());
    if (!db) {
      state.SkipWithError(db.error().text().c_str());
      return;
    }
    flow::Service svc(**db);
    svc.SetActor("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    wire::TournamentBody in;
    in.name = "Copa";
    wire::CategoryBody cat;
    cat.name = "Todo competidor";
    in.categories.push_back(cat);
    auto t = svc.CreateTournament(in);
    if (!t) {
      state.SkipWithError(t.error().text().c_str());
      break;
    }
    // The tournament counts as operation 1, so i starts at 1: with kOps = 10,000 the loop adds
    // 9,999 players, and the check after the pass expects exactly 10,000.
    for (int i = 1; i < kOps; ++i) {
      wire::PlayerBody p;
      p.tournament_id = *t;
      p.name = fmt::format("Jugador {}", i);
      if (auto r = svc.CreatePlayer(p); !r) {
        state.SkipWithError(r.error().text().c_str());
        return;
      }
    }
    publish::PublishServer server;
    server.start();
    auto sync = syncer::Syncer::New(**db, server.base(), [] { return Result<std::string>("tok"); });
    state.ResumeTiming();

    auto r = sync->SyncAll();

    state.PauseTiming();
    bool ok = r && server.publisher().ops(*t).size() == static_cast<size_t>(kOps);
    if (!ok) fmt::print(stderr, "pass: {}\n", r ? "not all published" : r.error().text());
    // The syncer was built on the database and the server, so it goes before both; the directory
    // goes last, once the database is released.
    sync.reset();
    server.stop();
    db->reset();
    std::filesystem::remove_all(dir);
    if (!ok) {
      state.SkipWithError("the pass did not publish every operation");
      break;
    }
    // The next round opens with PauseTiming, which needs a running timer.
    state.ResumeTiming();
  }
  // kIsRate divides by the measured time: 3 rounds of 10,000 taking 6 s in all give 5,000 per
  // second. UseRealTime makes that wall time, so waiting for the server counts.
  state.counters["ops_per_s"] = benchmark::Counter(static_cast<double>(kOps) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncPass10kOps)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
