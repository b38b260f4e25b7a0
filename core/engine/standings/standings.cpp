/*
 * Computes a group table in three steps: Compute adds up the matches, sortStandings orders the
 * rows by points, and resolveTie reorders each run of equal points by the matches played inside
 * it. The sorts are stable, so players whom no figure separates keep the order of members. Ranks
 * are written last, from the final positions.
 */
#include "core/engine/standings/standings.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quelvas::standings {

std::vector<Standing> Compute(const std::vector<MatchInput>& matches, const std::vector<std::string>& members) {
  std::vector<Standing> rows;
  rows.reserve(members.size());
  // The keys are views into members, which outlives the index; the rows hold their own copies of
  // the ids.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(members.size());
  for (const auto& m : members) {
    // If an id is repeated, the first row keeps the index entry and receives the matches.
    index.try_emplace(m, rows.size());
    rows.push_back(Standing{.UserID = m});
  }
  for (const auto& m : matches) {
    if (m.P1Score < 0 || m.P2Score < 0) continue;
    auto a = index.find(m.P1), b = index.find(m.P2);
    if (a == index.end() || b == index.end()) continue;
    Standing& s1 = rows[a->second];
    Standing& s2 = rows[b->second];
    s1.Played++;
    s2.Played++;
    s1.SetsFor += m.P1Score;
    s1.SetsAgainst += m.P2Score;
    s2.SetsFor += m.P2Score;
    s2.SetsAgainst += m.P1Score;
    if (m.P1Score > m.P2Score) {
      s1.Wins++, s1.Points += 3, s2.Losses++;
    } else if (m.P2Score > m.P1Score) {
      s2.Wins++, s2.Points += 3, s1.Losses++;
    }
  }
  // Must come before the sort, since resolveTie falls back on the overall SetsDiff.
  for (auto& s : rows) s.SetsDiff = s.SetsFor - s.SetsAgainst;
  sortStandings(rows, matches);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Rank = static_cast<int64_t>(i) + 1;
  return rows;
}

void sortStandings(std::vector<Standing>& rows, const std::vector<MatchInput>& matches) {
  std::stable_sort(rows.begin(), rows.end(), [](const Standing& a, const Standing& b) { return a.Points > b.Points; });
  for (size_t i = 0; i < rows.size();) {
    size_t j = i + 1;
    while (j < rows.size() && rows[j].Points == rows[i].Points) ++j;
    if (j - i >= 2) resolveTie(std::span<Standing>(rows).subspan(i, j - i), matches, 0);
    i = j;
  }
}

void resolveTie(std::span<Standing> run, const std::vector<MatchInput>& matches, int64_t depth) {
  if (run.size() < 2 || static_cast<int64_t>(run.size()) < depth) return;
  // Keyed by copies: the sort below moves the rows (and their strings).
  std::unordered_map<std::string, subStats> h2h;
  h2h.reserve(run.size());
  for (const auto& s : run) h2h.try_emplace(s.UserID);
  for (const auto& m : matches) {
    if (m.P1Score < 0 || m.P2Score < 0) continue;
    auto a = h2h.find(m.P1), b = h2h.find(m.P2);
    if (a == h2h.end() || b == h2h.end()) continue;
    if (m.P1Score > m.P2Score) a->second.Wins++;
    if (m.P2Score > m.P1Score) b->second.Wins++;
    a->second.SetsFor += m.P1Score;
    a->second.SetsAgainst += m.P2Score;
    b->second.SetsFor += m.P2Score;
    b->second.SetsAgainst += m.P1Score;
  }
  // Figures from the matches inside the run come first; the overall sets count only when those are
  // equal.
  std::stable_sort(run.begin(), run.end(), [&](const Standing& x, const Standing& y) {
    const subStats& a = h2h.at(x.UserID);
    const subStats& b = h2h.at(y.UserID);
    if (a.Wins != b.Wins) return a.Wins > b.Wins;
    if (a.diff() != b.diff()) return a.diff() > b.diff();
    if (a.SetsFor != b.SetsFor) return a.SetsFor > b.SetsFor;
    if (x.SetsDiff != y.SetsDiff) return x.SetsDiff > y.SetsDiff;
    return x.SetsFor > y.SetsFor;
  });
  // Wins per position, read before any recursion reorders a stretch.
  std::vector<int64_t> wins;
  wins.reserve(run.size());
  for (const auto& s : run) wins.push_back(h2h.at(s.UserID).Wins);
  for (size_t i = 0; i < run.size();) {
    size_t j = i + 1;
    while (j < run.size() && wins[j] == wins[i]) ++j;
    // Players level on wins are compared again using only their own matches. With a and b on two
    // wins each, b may lead on sets difference within the larger run, yet a goes first if a beat
    // b. A stretch as long as the whole run is not retried: it would give the same figures and
    // never end by itself.
    if (j - i > 1 && j - i < run.size()) resolveTie(run.subspan(i, j - i), matches, depth + 1);
    i = j;
  }
}

}  // namespace quelvas::standings
