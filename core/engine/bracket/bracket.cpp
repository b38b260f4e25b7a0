/*
 * Turns a list of entrants into the matches of a single-elimination bracket. Both generators get a
 * place order from seeding::ITTF, whose entries are indexes into the entrant list or negative for
 * a bye, and hand it to one builder that fills the places, separates group mates and pairs
 * neighbours round by round. The main-bracket path first sorts by seed and brings the field to
 * exactly the target size, with byes or with placeholders for play-in winners.
 */
#include "core/engine/bracket/bracket.hpp"

#include <algorithm>
#include <bit>

#include "core/engine/seeding/seeding.hpp"

namespace quelvas::bracket {
namespace {

std::unexpected<Error> plain(std::string s) { return contract::fail(Error::plain(std::move(s))); }

// Steps 3 to 6 of GenerateSingleElim: fill the places by the seed order,
// separate group mates, build the matches round by round.
Bracket build(const std::vector<Entrant>& entrants, const std::vector<int64_t>& order) {
  const auto P = static_cast<int64_t>(order.size());
  std::vector<Entrant> places;
  places.reserve(order.size());
  for (int64_t idx : order) {
    if (idx < 0) {
      places.push_back(byeEntrant());
    } else {
      places.push_back(entrants[static_cast<size_t>(idx)]);
      if (places.back().Source.empty()) places.back().Source = kSourceSeed;
    }
  }
  // The place count is a power of two, so its trailing zeros give the number of rounds: 8 places
  // give 3.
  const int64_t R = std::countr_zero(static_cast<uint64_t>(P));
  // Separation needs whole entrants lined up with the seed order, so it runs before the loop below
  // moves their strings out.
  places = separarPorGrupo(places, order, R);

  Bracket b;
  b.Rounds = R;
  b.Matches.reserve(static_cast<size_t>(P - 1));
  for (int64_t r = 1; r <= R; ++r) {
    std::vector<Entrant> next;
    next.reserve(places.size() / 2);
    for (size_t j = 0; j < places.size() / 2; ++j) {
      Entrant& a = places[2 * j];
      Entrant& c = places[2 * j + 1];
      const auto pos = static_cast<int64_t>(j) + 1;
      b.Matches.push_back(Match{r, pos, std::move(a.ID), std::move(c.ID), std::move(a.Source), std::move(c.Source),
                                std::move(a.SourceRef), std::move(c.SourceRef)});
      // Match j of this round fills place j of the next, so R1M3 and R1M4 meet in R2M2; the final
      // has no successor.
      if (r < R) next.push_back(bracketWinnerEntrant(r, pos));
    }
    places = std::move(next);
  }
  return b;
}

}  // namespace

std::string matchRef(int64_t round, int64_t position) {
  // Appended piece by piece: g++ 12 warns (-Wrestrict, wrongly) on "R" + text.
  std::string ref = "R";
  ref += std::to_string(round);
  ref += 'M';
  ref += std::to_string(position);
  return ref;
}

std::string roundLabel(int64_t round, int64_t total) {
  if (round == kThirdPlaceRound) return "3er lugar";
  // Tested before the distance from the final, or round 0 would come out as "Octavos de final"
  // when total is 3 and as "Final" when total is 0.
  if (round == 0) return "Repechaje";
  if (round == total) return "Final";
  if (total == round + 1) return "Semifinal";
  if (total == round + 2) return "Cuartos de final";
  if (total == round + 3) return "Octavos de final";
  if (total == round + 4) return "Dieciseisavos de final";
  return "Ronda " + std::to_string(round);
}

Entrant byeEntrant() { return Entrant{-1, "", std::string(kSourceBye), ""}; }
Entrant playInWinnerEntrant(int64_t position) {
  return Entrant{-1, "", std::string(kSourcePlayInWinner), matchRef(0, position)};
}
Entrant bracketWinnerEntrant(int64_t round, int64_t position) {
  return Entrant{0, "", std::string(kSourceBracketWinner), matchRef(round, position)};
}

// n & (n - 1) clears the lowest set bit: 12 & 11 leaves 8, so 12 fails.
bool isPowerOf2(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

Result<Bracket> GenerateSingleElim(const std::vector<Entrant>& entrants) {
  const auto n = static_cast<int64_t>(entrants.size());
  if (n < 2) return plain("need at least 2 entrants, got " + std::to_string(n));
  auto order = seeding::ITTF(n);
  if (!order) return std::unexpected(order.error());
  return build(entrants, *order);
}

Result<Bracket> generateInternal(const std::vector<Entrant>& entrants, int64_t n) {
  const auto count = static_cast<int64_t>(entrants.size());
  // The order for n holds list indexes up to n - 1, so a shorter list would be read past its end.
  if (count != n) return plain("internal: expected " + std::to_string(n) + " entrants, got " + std::to_string(count));
  auto order = seeding::ITTF(n);
  if (!order) return std::unexpected(order.error());
  return build(entrants, *order);
}

Result<MainBracketResult> GenerateMainBracket(const std::vector<Entrant>& entrants, int64_t T) {
  const auto N = static_cast<int64_t>(entrants.size());
  if (N < 2) return plain("need at least 2 entrants, got " + std::to_string(N));
  if (T < 2) return plain("target_size must be >= 2, got " + std::to_string(T));
  if (!isPowerOf2(T)) return plain("target_size must be a power of 2, got " + std::to_string(T));
  // A play-in match settles one place with two entrants, so T places take at most 2T.
  if (N > 2 * T)
    return plain("too many entrants (" + std::to_string(N) + ") for target_size " + std::to_string(T) + " (max " +
                 std::to_string(2 * T) + ")");

  std::vector<Entrant> sorted = entrants;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entrant& a, const Entrant& b) { return a.Seed < b.Seed; });

  MainBracketResult res;
  std::vector<Entrant> field;
  if (N < T) {
    field = std::move(sorted);
    for (int64_t i = N; i < T; ++i) field.push_back(byeEntrant());
  } else if (N > T) {
    // D entrants go straight in and N - T pairs play for the other places, so D + (N - T) = T.
    // With N = 11 and T = 8, D is 5 and seeds 6 to 11 form three matches.
    const int64_t D = 2 * T - N;
    field.assign(sorted.begin(), sorted.begin() + D);
    for (int64_t i = 0; i < N - T; ++i) {
      const auto a = static_cast<size_t>(D + 2 * i);
      res.Matches.push_back(Match{0, i + 1, sorted[a].ID, sorted[a + 1].ID, std::string(kSourceSeed),
                                  std::string(kSourceSeed), "", ""});
    }
    for (int64_t i = 0; i < N - T; ++i) field.push_back(playInWinnerEntrant(i + 1));
    res.HasPlayIn = true;
    res.PlayInCount = N - T;
  } else {
    field = std::move(sorted);
  }

  auto b = generateInternal(field, T);
  if (!b) return std::unexpected(b.error());
  res.Rounds = b->Rounds;
  res.ActualSize = T;
  res.Matches.reserve(res.Matches.size() + b->Matches.size());
  for (auto& m : b->Matches) {
    // Counts places, not matches, and reads the sources before the next line moves the match away.
    if (m.Round == 1) res.ByeCount += (m.P1Source == kSourceBye) + (m.P2Source == kSourceBye);
    res.Matches.push_back(std::move(m));
  }
  return res;
}

}  // namespace quelvas::bracket
