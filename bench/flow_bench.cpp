// mutate (record one op of an update + an insert) against the same two writes
// in a bare SQLite transaction without recording: the physical limit.
// File database in WAL mode (synchronous = NORMAL, as store::Open sets it).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_db.hpp"

namespace {

using namespace quelvas;
using flow::json;

const std::string T = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string C = "11111111-2222-4333-8444-555555555555";

struct Env : bench::BenchDB {
  // Each benchmark function makes its own Env, so both start from one tournament and one category.
  // A failed setup aborts, since no figure would mean anything without those rows.
  Env() : BenchDB("flow-bench") {
    auto r = svc->mutate(T, "tournament.create", json::object(), [&](flow::Tx& tx) -> Result<> {
      // The tournament goes in first because the category's tournament_id refers to it.
      if (auto r = tx.insert("tournaments", json{{"id", T}, {"name", "Copa"}, {"slug", "copa"}}); !r) return r;
      return tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "Todo"}});
    });
    if (!r) std::abort();
  }
};

void BM_Mutate(benchmark::State& state) {
  Env env;
  int64_t i = 0;
  for (auto _ : state) {
    // The counter gives every pass a new fee and a new group name, so the update always changes
    // the stored value.
    ++i;
    auto r = env.svc->mutate(
        T, "groups.generate", json{{"category_id", C}, {"force", false}}, [&](flow::Tx& tx) -> Result<> {
          if (auto r = tx.update("tournaments", json{{"id", T}}, json{{"entry_fee_clp", i}}); !r) return r;
          return tx.insert("groups",
                           json{{"id", flow::NewUUID()}, {"category_id", C}, {"name", fmt::format("G{}", i)}});
        });
    if (!r) {
      // SkipWithError does not leave the loop by itself, so the break is needed.
      state.SkipWithError(r.error().text().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// Rates use wall-clock time, which includes waiting for the disk; CPU time alone would miss it.
BENCHMARK(BM_Mutate)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareTransaction(benchmark::State& state) {
  Env env;
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    auto tx = env.db->begin();
    if (!tx) {
      state.SkipWithError(tx.error().text().c_str());
      break;
    }
    // The chain stops at the first failure, so the commit runs only after both writes succeed. The
    // values match those in BM_Mutate, including a fresh UUID per group, which keeps the two
    // figures comparable.
    bool ok = tx->exec("UPDATE tournaments SET entry_fee_clp = ? WHERE id = ?", {i, T}).has_value() &&
              tx->exec("INSERT INTO groups (id, category_id, name) VALUES (?, ?, ?)",
                       {flow::NewUUID(), C, fmt::format("G{}", i)})
                  .has_value() &&
              tx->commit().has_value();
    if (!ok) {
      state.SkipWithError("bare transaction failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTransaction)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
