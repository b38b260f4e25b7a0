/*
 * Chooses how many groups to split a field into, deals ranked players into them and pairs the
 * members of a group round by round. PlanFor scores candidate counts with sizesFor and nextPow2,
 * and its Groups value can serve as the g of Generate, which names groups through groupName.
 * RoundRobinRound works alone on a list of member IDs and accepts rounds 1 to TotalRounds. No
 * results are kept between calls, and bad arguments to these three come back as an Error.
 */
#include "core/engine/groups/groups.hpp"

#include <algorithm>
#include <cmath>

namespace quelvas::groups {
namespace {
std::unexpected<Error> plain(std::string s) { return contract::fail(Error::plain(std::move(s))); }
// Ascending order matters: PlanFor replaces its best only on a strictly lower cost, so equal costs
// keep fewer groups.
constexpr int64_t kCandidates[] = {1, 2, 4, 8, 16, 32};
}  // namespace

std::vector<int64_t> sizesFor(int64_t n, int64_t g) {
  std::vector<int64_t> sizes;
  if (g <= 0) return sizes;
  sizes.assign(static_cast<size_t>(g), n / g);
  for (int64_t i = 0; i < n % g; ++i) ++sizes[static_cast<size_t>(i)];
  return sizes;
}

int64_t nextPow2(int64_t n) {
  int64_t p = 1;
  while (p < n) p *= 2;
  return p;
}

std::string groupName(int64_t i) {
  std::string letters;
  // The letters act as digits 1 to 26 with no zero, hence k - 1: i = 26 gives k = 27 and 'A', then
  // k = 1 and 'A' again.
  for (int64_t k = i + 1; k > 0; k = (k - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (k - 1) % 26));
  return "Grupo " + letters;
}

Result<GroupPlan> PlanFor(int64_t n, int64_t s) {
  if (n < 2) return plain("need at least 2 players, got " + std::to_string(n));
  const int64_t p = (s >= 3 && s <= 6) ? s : 4;
  bool found = false;
  double best = 0;
  GroupPlan plan;
  for (int64_t g : kCandidates) {
    if (g > n) continue;
    auto sizes = sizesFor(n, g);
    const int64_t mn = sizes.back(), mx = sizes.front();
    double cost = 0;
    // A size outside 3 to 6 costs 1000 per player off: 11 players cost 1.5 in 2 groups (6, 5) but
    // 1001.25 in 4 groups (3, 3, 3, 2).
    if (mn <= 2) cost += static_cast<double>((3 - mn) * 1000);
    if (mx >= 7) cost += static_cast<double>((mx - 6) * 1000);
    cost += std::fabs(static_cast<double>(n) / static_cast<double>(g) - static_cast<double>(p));
    const int64_t q = mn < 2 ? 1 : 2;
    int64_t Q = 0;
    for (int64_t sz : sizes) Q += std::min(sz, q);
    if (Q <= 1) continue;
    const int64_t P = nextPow2(Q);
    cost += static_cast<double>((P - Q) * 10);
    if (!found || cost < best) {
      found = true;
      best = cost;
      plan = GroupPlan{g, std::move(sizes), q, Q, P, P - Q};
    }
  }
  if (!found) return plain("no viable structure for " + std::to_string(n) + " players");
  return plan;
}

Result<std::vector<Group>> Generate(const std::vector<Player>& players, int64_t g) {
  if (g <= 0) return plain("groups_count must be >= 1, got " + std::to_string(g));
  const auto n = static_cast<int64_t>(players.size());
  if (n < g) return plain("not enough players (" + std::to_string(n) + ") for " + std::to_string(g) + " groups");
  std::vector<const Player*> sorted;
  sorted.reserve(players.size());
  for (const auto& p : players) sorted.push_back(&p);
  // Stable, so players with equal points keep their input order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Player* a, const Player* b) { return a->RankingPoints > b->RankingPoints; });
  std::vector<Group> out(static_cast<size_t>(g));
  for (int64_t i = 0; i < g; ++i) {
    out[static_cast<size_t>(i)].Name = groupName(i);
    out[static_cast<size_t>(i)].Members.reserve(static_cast<size_t>(n / g + 1));
  }
  for (int64_t k = 0; k < n; ++k) {
    const int64_t col = k % g;
    // Odd rows run backwards: with g = 3, k = 3 has col 0 and goes to group 2.
    const int64_t gi = (k / g) % 2 == 0 ? col : g - 1 - col;
    out[static_cast<size_t>(gi)].Members.push_back(Member{sorted[static_cast<size_t>(k)]->ID, k + 1});
  }
  return out;
}

int64_t TotalRounds(int64_t m) {
  if (m < 2) return 0;
  return m % 2 == 0 ? m - 1 : m;
}

Result<std::vector<Match>> RoundRobinRound(const std::vector<std::string>& members, int64_t r) {
  const auto count = static_cast<int64_t>(members.size());
  if (count < 2) return plain("need at least 2 members, got " + std::to_string(count));
  if (r < 1) return plain("round must be >= 1, got " + std::to_string(r));
  std::vector<const std::string*> places;
  places.reserve(members.size() + 1);
  for (const auto& m : members) places.push_back(&m);
  const bool odd = count % 2 == 1;
  static const std::string rest;
  if (odd) places.push_back(&rest);
  const auto n = static_cast<int64_t>(places.size());
  if (r > n - 1) return plain("round " + std::to_string(r) + " > total rounds " + std::to_string(n - 1));
  // r - 1 rotations, each moving the last place to the second position.
  const int64_t k = (r - 1) % (n - 1);
  // For s1 to s4 and r = 2, k is 1 and the row becomes s1 s4 s2 s3, pairing s1-s3 and s4-s2. k is
  // at most n - 2, so the first place stays fixed.
  std::rotate(places.begin() + 1, places.end() - k, places.end());
  std::vector<Match> out;
  out.reserve(static_cast<size_t>(n / 2));
  for (int64_t j = 0; j < n / 2; ++j) {
    const auto a = static_cast<size_t>(j), b = static_cast<size_t>(n - 1 - j);
    // Compared by address, so a member whose ID is empty is not mistaken for the resting place.
    if (odd && (places[a] == &rest || places[b] == &rest)) continue;
    out.push_back(Match{*places[a], *places[b], r});
  }
  return out;
}

}  // namespace quelvas::groups
