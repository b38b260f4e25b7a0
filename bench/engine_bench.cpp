// Benchmarks of the tournament engine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/engine/bracket/bracket.hpp"
#include "core/engine/groups/groups.hpp"
#include "core/engine/league/league.hpp"
#include "core/engine/standings/standings.hpp"

namespace {

using namespace quelvas;

// A lower-case UUID-like identifier, as the service layer uses.
std::string uuid(uint64_t n) {
  // Holds the 36 characters and the terminating zero for any n below 2^48.
  char buf[40];
  // The multiplication scatters the leading digits, so text order does not follow n: 1 gives
  // 9e3779b1 and 2 gives 3c6ef363, which sorts first. The last twelve digits hold n itself and
  // keep the identifiers distinct.
  std::snprintf(buf, sizeof buf, "%08llx-0000-4000-8000-%012llx", static_cast<unsigned long long>(n * 2654435761u % 0xffffffffu),
                static_cast<unsigned long long>(n));
  return buf;
}

// 256 qualifiers of 64 groups (4 each), seeded as the bracket service does:
// the winners in group order, then the second-placed players, and so on.
std::vector<bracket::Entrant> qualifiers(int groups, int perGroup) {
  std::vector<bracket::Entrant> es;
  int64_t seed = 1;
  // The place is the outer loop, so seeds run across all groups before the next place starts. With
  // 64 groups, place index 1 of group index 2 gets seed 64 + 3 = 67.
  for (int pos = 0; pos < perGroup; ++pos) {
    for (int g = 0; g < groups; ++g) {
      // g * 100 + pos stays unique while perGroup is at most 100, and with 64 groups it stays far
      // below 1000000, where the group identifiers begin.
      es.push_back(bracket::Entrant{seed++, uuid(static_cast<uint64_t>(g * 100 + pos)), "group_winner",
                                    uuid(1000000 + static_cast<uint64_t>(g))});
    }
  }
  return es;
}

void BM_GenerateMainBracket_256_from_64_groups(benchmark::State& st) {
  // Built before the loop, so only the generation is timed; 64 * 4 entrants fill all 256 places.
  const auto es = qualifiers(64, 4);
  for (auto _ : st) {
    auto r = bracket::GenerateMainBracket(es, 256);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GenerateMainBracket_256_from_64_groups)->Unit(benchmark::kMicrosecond);

void BM_GenerateMainBracket_128_from_64_groups(benchmark::State& st) {
  const auto es = qualifiers(64, 2);  // the service's usual two qualifiers per group
  for (auto _ : st) {
    auto r = bracket::GenerateMainBracket(es, 128);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GenerateMainBracket_128_from_64_groups)->Unit(benchmark::kMicrosecond);

void BM_GenerateSingleElim_256_seeds(benchmark::State& st) {
  std::vector<bracket::Entrant> es;
  for (int i = 1; i <= 256; ++i) es.push_back(bracket::Entrant{i, uuid(static_cast<uint64_t>(i)), "seed", ""});
  for (auto _ : st) {
    auto r = bracket::GenerateSingleElim(es);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GenerateSingleElim_256_seeds)->Unit(benchmark::kMicrosecond);

void BM_Groups_256_players(benchmark::State& st) {
  std::vector<groups::Player> ps;
  // The fixed seed gives the same players on every run, so figures can be compared between runs.
  std::mt19937_64 rng(1);
  for (int i = 0; i < 256; ++i) ps.push_back({uuid(static_cast<uint64_t>(i)), static_cast<int64_t>(rng() % 5000)});
  for (auto _ : st) {
    auto plan = groups::PlanFor(256, 4);
    auto gs = groups::Generate(ps, plan->Groups);
    // The sum uses the size of each generated round, so that the work has a result to hand to
    // DoNotOptimize.
    size_t matches = 0;
    for (const auto& g : *gs) {
      std::vector<std::string> ids;
      for (const auto& m : g.Members) ids.push_back(m.ID);
      // Rounds are numbered from 1, hence the inclusive bound below.
      const int64_t rounds = groups::TotalRounds(static_cast<int64_t>(ids.size()));
      for (int64_t r = 1; r <= rounds; ++r) matches += groups::RoundRobinRound(ids, r)->size();
    }
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_Groups_256_players)->Unit(benchmark::kMicrosecond);

void BM_Compute_group_of_8(benchmark::State& st) {
  std::vector<std::string> members;
  for (int i = 0; i < 8; ++i) members.push_back(uuid(static_cast<uint64_t>(i)));
  std::vector<standings::MatchInput> ms;
  std::mt19937_64 rng(3);
  // Each pair meets once: 8 * 7 / 2 = 28 matches.
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) {
      // One side has 3 and the other 0 to 2, so no match is level; the swap lets either member of
      // the pair win.
      int64_t a = 3, b = static_cast<int64_t>(rng() % 3);
      if (rng() % 2) std::swap(a, b);
      ms.push_back({members[i], members[j], a, b});
    }
  for (auto _ : st) {
    auto rows = standings::Compute(ms, members);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_Compute_group_of_8)->Unit(benchmark::kMicrosecond);

void BM_FinalPlacement_256_bracket(benchmark::State& st) {
  // A fully played bracket of 256 (lower id wins) with a third-place match,
  // plus 64 groups of 5 whose fifth-placed players stayed out.
  std::vector<league::BracketMatchInput> ms;
  std::vector<std::string> cur;
  for (int i = 0; i < 256; ++i) cur.push_back(uuid(static_cast<uint64_t>(i)));
  std::vector<std::string> semiLosers;
  // Each pass plays one round and halves the field: 256 players take 8 rounds and 255 matches.
  for (int64_t r = 1; cur.size() > 1; ++r) {
    std::vector<std::string> next;
    for (size_t j = 0; j < cur.size(); j += 2) {
      // A reference into cur, valid only until cur is replaced at the end of the round.
      const std::string& w = std::min(cur[j], cur[j + 1]);
      ms.push_back({r, static_cast<int64_t>(j / 2 + 1), cur[j], cur[j + 1], w, "seed", "seed"});
      // Four players left means the semifinals, so exactly two losers are kept for the third-place
      // match.
      if (cur.size() == 4) semiLosers.push_back(std::max(cur[j], cur[j + 1]));
      next.push_back(w);
    }
    cur = std::move(next);
  }
  // Round 999 marks the third-place match and must equal the last argument of FinalPlacement
  // below. The loser of the first semifinal wins it, whichever id is lower.
  ms.push_back({999, 1, semiLosers[0], semiLosers[1], semiLosers[0], "bracket_loser", "bracket_loser"});
  std::vector<league::GroupInput> gs;
  for (int g = 0; g < 64; ++g) {
    league::GroupInput gi{uuid(5000 + static_cast<uint64_t>(g)), {}};
    // The ids g * 4 + k cover 0 to 255, the same players as in the bracket, each in one group.
    for (int k = 0; k < 4; ++k) gi.Entries.push_back({uuid(static_cast<uint64_t>(g * 4 + k)), k + 1, 12 - 3 * k, 4 - k, 12 - k});
    // Ids from 9000 up never occur in the bracket. The last two values repeat every 12 groups, so
    // some of these players have equal figures.
    gi.Entries.push_back({uuid(9000 + static_cast<uint64_t>(g)), 5, 0, -8 + g % 3, g % 4});
    gs.push_back(std::move(gi));
  }
  for (auto _ : st) {
    auto res = league::FinalPlacement(gs, ms, 999);
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK(BM_FinalPlacement_256_bracket)->Unit(benchmark::kMicrosecond);

}  // namespace
