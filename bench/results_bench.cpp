// Result entry and bracket generation on a file database in WAL mode
// (synchronous = NORMAL, as store::Open sets it), each a full recorded change.
//   BM_SetResultSemifinal: validation, write, propagation of the winner to the
//     final and of the loser to the third-place match, one recorded operation.
//   BM_GenerateBracket64: 64 qualifiers from 16 complete groups of 4: tables,
//     seeding, separation of group mates, 64 + 1 match rows, one operation.
//   BM_GenerateBracket256: single elimination of 256 approved players with a
//     third-place match: 255 + 1 match rows and the bracket, one operation.
//   BM_GenerateGroups256: 256 approved players in 32 groups of 8: 32 groups,
//     256 members, 896 matches, one operation.
//   BM_Bare*: the same rows written in one transaction through one prepared
//     statement per table, nothing computed and nothing recorded: the floor
//     the stored draws are measured against.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

#include "bench/bench_db.hpp"

namespace {

using namespace quelvas;
using flow::json;

const std::string T = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

template <class T>
void must(const Result<T>& r) {
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().text());
    std::abort();
  }
}

struct Env : bench::BenchDB {
  std::string cat = flow::NewUUID();

  // A category of `players` approved players with the given settings.
  Env(int players, const std::string& format, int qualifiers, int groupSize = 4) : BenchDB("results-bench") {
    must(db->exec("INSERT INTO tournaments (id, name, slug) VALUES (?, 'Copa', 'copa')", {T}));
    must(db->exec("INSERT INTO categories (id, tournament_id, name, format, group_size, qualifiers_per_group) "
                  "VALUES (?, ?, 'Todo', ?, ?, ?)",
                  {cat, T, format, groupSize, qualifiers})
             );
    for (int i = 0; i < players; ++i) {
      const std::string u = flow::NewUUID();
      must(db->exec("INSERT INTO users (id, name, ranking_points) VALUES (?, ?, ?)",
                    {u, fmt::format("Jugador {}", i), 3000 - i})
               );
      must(db->exec("INSERT INTO registrations (id, tournament_id, category_id, user_id, status, requested_at) "
                    "VALUES (?, ?, ?, ?, 'approved', '2024-03-09T21:30:05Z')",
                    {flow::NewUUID(), T, cat, u})
               );
    }
  }

  std::string matchID(int64_t round, int64_t position) {
    auto r = db->query_one(
        "SELECT m.id FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
        "WHERE b.category_id = ? AND m.round = ? AND m.position = ?",
        {cat, round, position});
    if (!r || !*r) std::abort();
    return (**r)[0].as_text();
  }
};

flow::ResultInput threeNil(bool p1) {
  flow::ResultInput in;
  for (int i = 0; i < 3; ++i) in.Sets.push_back(p1 ? flow::SetScore{11, 7} : flow::SetScore{7, 11});
  return in;
}

void BM_SetResultSemifinal(benchmark::State& state) {
  // A bracket of 16: rounds 1 and 2 played, so both semifinals have players.
  Env env(16, "single_elim", 2);
  must(env.svc->GenerateBracket(env.cat));
  for (int64_t round : {1, 2}) {
    for (int64_t pos = 1; pos <= (round == 1 ? 8 : 4); ++pos) {
      must(env.svc->SetResult(env.matchID(round, pos), threeNil(true)));
    }
  }
  const std::string semi = env.matchID(3, 1);
  bool p1 = true;
  for (auto _ : state) {
    // The final has no result, so the winner may change each time.
    must(env.svc->SetResult(semi, threeNil(p1)));
    p1 = !p1;
  }
}
BENCHMARK(BM_SetResultSemifinal)->Unit(benchmark::kMicrosecond);

void BM_GenerateBracket64(benchmark::State& state) {
  Env env(64, "groups_bracket", 4);
  must(env.svc->GenerateGroups(env.cat, false));
  auto matches = env.db->query(
      "SELECT m.id FROM group_matches m JOIN groups g ON g.id = m.group_id WHERE g.category_id = ?", {env.cat});
  if (!matches) std::abort();
  auto groups = env.db->query_one("SELECT COUNT(*) FROM groups WHERE category_id = ?", {env.cat});
  if (!groups || !*groups || (**groups)[0].as_int() != 16) std::abort();
  for (const auto& m : *matches) must(env.svc->SetResult(m[0].as_text(), threeNil(true)));

  for (auto _ : state) {
    must(env.svc->GenerateBracket(env.cat));
    state.PauseTiming();
    must(env.db->exec("DELETE FROM brackets WHERE category_id = ?", {env.cat}));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GenerateBracket64)->Unit(benchmark::kMillisecond);

void BM_GenerateBracket256(benchmark::State& state) {
  Env env(256, "single_elim", 2);
  for (auto _ : state) {
    must(env.svc->GenerateBracket(env.cat));
    state.PauseTiming();
    must(env.db->exec("DELETE FROM brackets WHERE category_id = ?", {env.cat}));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GenerateBracket256)->Unit(benchmark::kMillisecond);

void BM_GenerateGroups256(benchmark::State& state) {
  Env env(256, "groups_bracket", 2, 8);
  for (auto _ : state) {
    must(env.svc->GenerateGroups(env.cat, false));
    state.PauseTiming();
    must(env.db->exec("DELETE FROM groups WHERE category_id = ?", {env.cat}));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GenerateGroups256)->Unit(benchmark::kMillisecond);

void BM_BareBracketRows256(benchmark::State& state) {
  Env env(256, "single_elim", 2);
  auto users = env.db->query("SELECT id FROM users ORDER BY ranking_points DESC");
  if (!users) std::abort();
  for (auto _ : state) {
    const std::string bracket = flow::NewUUID();
    auto tx = env.db->begin();
    if (!tx) std::abort();
    must(tx->exec("INSERT INTO brackets (id, category_id, type) VALUES (?, ?, 'single_elim')", {bracket, env.cat}));
    // 128 first-round matches with players, 127 later ones, the third-place match.
    for (int i = 0; i < 256; ++i) {
      int64_t round = i < 128 ? 1 : 2, position = i < 128 ? i + 1 : i - 127;
      store::Value p1 = i < 128 ? store::Value((*users)[static_cast<size_t>(2 * i)][0].as_text()) : store::Value();
      store::Value p2 = i < 128 ? store::Value((*users)[static_cast<size_t>(2 * i + 1)][0].as_text()) : store::Value();
      must(tx->exec("INSERT INTO bracket_matches (id, bracket_id, round, position, p1_id, p2_id, p1_source, "
                    "p2_source, p1_source_ref, p2_source_ref) VALUES (?, ?, ?, ?, ?, ?, 'seed', 'seed', NULL, NULL)",
                    {flow::NewUUID(), bracket, round, position, p1, p2}));
    }
    must(tx->commit());
    state.PauseTiming();
    must(env.db->exec("DELETE FROM brackets WHERE category_id = ?", {env.cat}));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareBracketRows256)->Unit(benchmark::kMillisecond);

void BM_BareGroupRows256(benchmark::State& state) {
  Env env(256, "groups_bracket", 2, 8);
  auto users = env.db->query("SELECT id FROM users ORDER BY ranking_points DESC");
  if (!users) std::abort();
  auto user = [&](int i) { return (*users)[static_cast<size_t>(i)][0].as_text(); };
  for (auto _ : state) {
    auto tx = env.db->begin();
    if (!tx) std::abort();
    for (int g = 0; g < 32; ++g) {
      const std::string group = flow::NewUUID();
      must(tx->exec("INSERT INTO groups (id, category_id, name) VALUES (?, ?, ?)",
                    {group, env.cat, fmt::format("Grupo {}", g)}));
      for (int m = 0; m < 8; ++m) {
        must(tx->exec("INSERT INTO group_members (group_id, user_id, seed) VALUES (?, ?, ?)",
                      {group, user(g * 8 + m), m + 1}));
      }
      for (int a = 0; a < 8; ++a) {
        for (int b = a + 1; b < 8; ++b) {
          must(tx->exec("INSERT INTO group_matches (id, group_id, round, p1_id, p2_id) VALUES (?, ?, ?, ?, ?)",
                        {flow::NewUUID(), group, 1 + (a + b) % 7, user(g * 8 + a), user(g * 8 + b)}));
        }
      }
    }
    must(tx->commit());
    state.PauseTiming();
    must(env.db->exec("DELETE FROM groups WHERE category_id = ?", {env.cat}));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareGroupRows256)->Unit(benchmark::kMillisecond);

}  // namespace
