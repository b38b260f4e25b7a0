/*
 * Turns bracket matches and group tables into one list of places. FinalPlacement pushes tiers from
 * best to worst: the finalists or those still alive, semifinal losers, earlier rounds, play-in
 * losers, then players found only in the group tables. The push order is the ranking, because the
 * last loop derives each place from the sizes of the tiers before it. sorted fixes the order
 * inside shared bracket tiers, and sameGroupKey decides which group rows share one.
 */
#include "core/engine/league/league.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace quelvas::league {
namespace {
struct tier {
  std::string stage;
  std::vector<std::string> players;
};
// A bye has an empty opponent, so it does not count as decided even with Winner set: nobody lost,
// and loserOf would return an empty id.
bool decided(const BracketMatchInput& m) { return !m.Winner.empty() && !m.P1.empty() && !m.P2.empty(); }
const std::string& loserOf(const BracketMatchInput& m) { return m.Winner == m.P1 ? m.P2 : m.P1; }
}  // namespace

std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool sameGroupKey(const GroupEntry& a, const GroupEntry& b) {
  return a.Rank == b.Rank && a.Points == b.Points && a.SetsDiff == b.SetsDiff && a.SetsFor == b.SetsFor;
}

PlacementResult FinalPlacement(const std::vector<GroupInput>& groups, const std::vector<BracketMatchInput>& matches,
                               int64_t t) {
  if (t == 0) t = kThirdPlaceRound;
  PlacementResult res;
  std::vector<tier> tiers;

  std::unordered_set<std::string> bracketPlayers;
  std::vector<std::string> bracketOrder;  // first appearance, for the "alive" tier
  for (const auto& m : matches) {
    for (const std::string* p : {&m.P1, &m.P2}) {
      if (!p->empty() && bracketPlayers.insert(*p).second) bracketOrder.push_back(*p);
    }
  }
  int64_t M = 0;
  for (const auto& m : matches) {
    // The third-place match carries a round number outside the bracket's sequence; counting it
    // would make 999 the last round and hide the real final.
    if (m.Round != t) M = std::max(M, m.Round);
  }

  res.Complete = true;
  if (M > 0) {
    const BracketMatchInput* final = nullptr;
    const BracketMatchInput* third = nullptr;
    std::map<int64_t, std::vector<std::string>> losers;
    std::unordered_set<std::string> eliminated;
    for (const auto& m : matches) {
      if (m.Round == t) {
        third = &m;
        continue;
      }
      if (m.Round == M) final = &m;
      if (decided(m)) {
        const std::string& l = loserOf(m);
        losers[m.Round].push_back(l);
        eliminated.insert(l);
      }
    }
    if (final && decided(*final)) {
      tiers.push_back({"final", {final->Winner}});
      tiers.push_back({"final", {loserOf(*final)}});
    } else {
      std::vector<std::string> alive;
      for (const auto& p : bracketOrder) {
        if (!eliminated.contains(p)) alive.push_back(p);
      }
      if (!alive.empty()) tiers.push_back({"alive", sorted(std::move(alive))});
      res.Complete = false;
    }
    // Semifinal losers. With M = 1 the round before the final is the play-in
    // round, whose losers get the "play_in" tier below instead (never twice).
    std::vector<std::string> S;
    if (M - 1 >= 1) {
      if (auto it = losers.find(M - 1); it != losers.end()) S = it->second;
    }
    if (third && decided(*third)) {
      const std::string& w = third->Winner;
      const std::string& l = loserOf(*third);
      tiers.push_back({"third_place", {w}});
      tiers.push_back({"third_place", {l}});
      std::vector<std::string> rest;
      for (const auto& p : S) {
        // The third-place pair already has its own tiers, so only a semifinal loser outside that
        // pair still needs a place here.
        if (p != w && p != l) rest.push_back(p);
      }
      if (!rest.empty()) tiers.push_back({"bracket", sorted(std::move(rest))});
    } else if (!S.empty()) {
      tiers.push_back({"bracket", sorted(S)});
      // A third-place match still to be decided makes this shared tier provisional; with no such
      // match the semifinal losers simply stay level.
      if (third) res.Complete = false;
    }
    for (int64_t r = M - 2; r >= 1; --r) {
      if (auto it = losers.find(r); it != losers.end() && !it->second.empty())
        tiers.push_back({"bracket", sorted(it->second)});
    }
    if (auto it = losers.find(0); it != losers.end() && !it->second.empty())
      tiers.push_back({"play_in", sorted(it->second)});
  }

  std::vector<const GroupEntry*> rest;
  for (const auto& g : groups) {
    for (const auto& e : g.Entries) {
      if (!bracketPlayers.contains(e.UserID)) rest.push_back(&e);
    }
  }
  // The first four keys are those of sameGroupKey, so rows that share a tier end up adjacent for
  // the scan below; UserID only fixes their order within it.
  std::stable_sort(rest.begin(), rest.end(), [](const GroupEntry* a, const GroupEntry* b) {
    if (a->Rank != b->Rank) return a->Rank < b->Rank;
    if (a->Points != b->Points) return a->Points > b->Points;
    if (a->SetsDiff != b->SetsDiff) return a->SetsDiff > b->SetsDiff;
    if (a->SetsFor != b->SetsFor) return a->SetsFor > b->SetsFor;
    return a->UserID < b->UserID;
  });
  for (size_t i = 0; i < rest.size();) {
    size_t j = i + 1;
    while (j < rest.size() && sameGroupKey(*rest[j], *rest[i])) ++j;
    tier tr{"group", {}};
    for (size_t k = i; k < j; ++k) tr.players.push_back(rest[k]->UserID);
    tiers.push_back(std::move(tr));
    i = j;
  }

  // A place is one more than the number of players ahead: tiers of 1, 1, 2 and 2 players give
  // places 1, 2, 3, 3, 5, 5.
  int64_t before = 0;
  for (auto& tr : tiers) {
    // Moving the ids out leaves the vector's length unchanged, so the count added next is still
    // right.
    for (auto& p : tr.players) res.Placements.push_back(Placement{std::move(p), before + 1, tr.stage});
    before += static_cast<int64_t>(tr.players.size());
  }
  return res;
}

}  // namespace quelvas::league
