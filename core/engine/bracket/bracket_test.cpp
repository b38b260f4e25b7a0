/*
 * Checks bracket generation and the separation of group mates, first with small hand-worked draws
 * and then with random ones. The fixed cases compare exact matches, error texts and separation
 * costs. The random cases compare the separation with a plain reference search, the swap delta
 * with a full recount, and the finished brackets with properties such as each entrant appearing
 * once. Random draws come from generators with fixed seeds, so a failure repeats; tests split into
 * ranges must replay the earlier draws to see the same entrants.
 */
#include "core/engine/bracket/bracket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/engine/seeding/seeding.hpp"

namespace quelvas::bracket {
namespace {

// The id repeats the seed number, so an expected list such as s1, s4, s3, s2 shows directly which
// seed landed where.
Entrant seed(int64_t s) { return Entrant{s, "s" + std::to_string(s), "seed", ""}; }
Entrant gw(int64_t s, const std::string& id, const std::string& group) { return Entrant{s, id, "group_winner", group}; }
std::vector<Entrant> seeds(int n) {
  std::vector<Entrant> es;
  for (int i = 1; i <= n; ++i) es.push_back(seed(i));
  return es;
}
std::vector<std::string> ids(const std::vector<Entrant>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Source == "bye" ? "bye" : e.ID);
  return out;
}
using S = std::vector<std::string>;

// Round-1 places of a bracket as player ids ("bye" or the source ref for placeholders).
S firstRound(const std::vector<Match>& ms) {
  // Pushes P1 then P2 for each match, so entries 2i and 2i + 1 are opponents; the bye test below
  // relies on this.
  S out;
  for (const auto& m : ms) {
    // Play-in matches come first in a main bracket's list, so the round has to be tested rather
    // than the position in the list.
    if (m.Round != 1) continue;
    out.push_back(m.P1Source == "bye" ? "bye" : m.P1.empty() ? m.P1SourceRef : m.P1);
    out.push_back(m.P2Source == "bye" ? "bye" : m.P2.empty() ? m.P2SourceRef : m.P2);
  }
  return out;
}

TEST(Bracket, MatchRefAndPowerOf2) {
  EXPECT_EQ(matchRef(1, 3), "R1M3");
  EXPECT_EQ(matchRef(0, 2), "R0M2");
  EXPECT_EQ(matchRef(999, 1), "R999M1");
  EXPECT_TRUE(isPowerOf2(1));
  EXPECT_TRUE(isPowerOf2(256));
  // Zero needs the n > 0 test in isPowerOf2, because 0 & -1 is 0 and would otherwise pass.
  EXPECT_FALSE(isPowerOf2(0));
  EXPECT_FALSE(isPowerOf2(-4));
  EXPECT_FALSE(isPowerOf2(12));
}

TEST(Bracket, RoundLabels) {
  // The pair 0/0 satisfies both the play-in and the final condition, and pins which one is tested
  // first.
  struct {
    int64_t round, total;
    std::string want;
  } cases[] = {{1, 3, "Cuartos de final"}, {2, 3, "Semifinal"}, {3, 3, "Final"},
               {999, 3, "3er lugar"},     {0, 3, "Repechaje"}, {1, 5, "Dieciseisavos de final"},
               {2, 5, "Octavos de final"}, {1, 6, "Ronda 1"},  {0, 0, "Repechaje"}};
  for (const auto& c : cases) EXPECT_EQ(roundLabel(c.round, c.total), c.want) << c.round << "/" << c.total;
}

TEST(GenerateSingleElim, TwoEntrants) {
  // Empty sources must come out as "seed", and equal Seed values do no harm because list position
  // decides here.
  auto b = GenerateSingleElim({Entrant{0, "x", "", ""}, Entrant{0, "y", "", ""}});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Rounds, 1);
  ASSERT_EQ(b->Matches.size(), 1u);
  EXPECT_EQ(b->Matches[0], (Match{1, 1, "x", "y", "seed", "seed", "", ""}));
}

TEST(GenerateSingleElim, ThreeEntrants) {
  auto b = GenerateSingleElim(seeds(3));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Rounds, 2);
  ASSERT_EQ(b->Matches.size(), 3u);
  // Three entrants need four places, so the seed order holds one negative entry, which becomes the
  // bye opposite the first entrant.
  EXPECT_EQ(b->Matches[0], (Match{1, 1, "s1", "", "seed", "bye", "", ""}));
  EXPECT_EQ(b->Matches[1], (Match{1, 2, "s3", "s2", "seed", "seed", "", ""}));
  EXPECT_EQ(b->Matches[2], (Match{2, 1, "", "", "bracket_winner", "bracket_winner", "R1M1", "R1M2"}));
}

TEST(GenerateSingleElim, PlacesByListPositionAndLaterRounds) {
  auto es = seeds(8);
  std::reverse(es.begin(), es.end());  // the Seed field is not read
  auto b = GenerateSingleElim(es);
  ASSERT_TRUE(b);
  // The seed order for 8 is 0, 7, 4, 3, 2, 5, 6, 1 as list indexes. In the reversed list index 0
  // is s8 and index 7 is s1, so those two open the bracket.
  EXPECT_EQ(firstRound(b->Matches), (S{"s8", "s1", "s4", "s5", "s6", "s3", "s2", "s7"}));
  ASSERT_EQ(b->Matches.size(), 7u);
  EXPECT_EQ(b->Matches[5], (Match{2, 2, "", "", "bracket_winner", "bracket_winner", "R1M3", "R1M4"}));
  EXPECT_EQ(b->Matches[6], (Match{3, 1, "", "", "bracket_winner", "bracket_winner", "R2M1", "R2M2"}));
}

TEST(GenerateSingleElim, Errors) {
  EXPECT_EQ(GenerateSingleElim({}).error().msg(), "need at least 2 entrants, got 0");
  EXPECT_EQ(GenerateSingleElim(seeds(1)).error().msg(), "need at least 2 entrants, got 1");
  // The generator has no upper limit of its own; this message is passed on from seeding::ITTF.
  EXPECT_EQ(GenerateSingleElim(seeds(257)).error().msg(), "n too large: 257 (max 256)");
  auto b = GenerateSingleElim(seeds(256));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Rounds, 8);
  // Each match removes one entrant, so 256 entrants need 255 matches.
  EXPECT_EQ(b->Matches.size(), 255u);
}

TEST(GenerateMainBracket, ElevenIntoEight) {
  auto r = GenerateMainBracket(seeds(11), 8);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->HasPlayIn);
  EXPECT_EQ(r->PlayInCount, 3);
  EXPECT_EQ(r->ByeCount, 0);
  EXPECT_EQ(r->ActualSize, 8);
  EXPECT_EQ(r->Rounds, 3);
  // Three play-in matches stand before the 7 matches that a bracket of 8 places needs.
  ASSERT_EQ(r->Matches.size(), 3u + 7u);
  EXPECT_EQ(r->Matches[0], (Match{0, 1, "s6", "s7", "seed", "seed", "", ""}));
  EXPECT_EQ(r->Matches[1], (Match{0, 2, "s8", "s9", "seed", "seed", "", ""}));
  EXPECT_EQ(r->Matches[2], (Match{0, 3, "s10", "s11", "seed", "seed", "", ""}));
  // Play-in winners take list positions 5 to 7 after the five direct entrants. The first place
  // pair uses indexes 0 and 7, so s1 meets the winner of the third play-in match.
  EXPECT_EQ(r->Matches[3], (Match{1, 1, "s1", "", "seed", "play_in_winner", "", "R0M3"}));
  EXPECT_EQ(r->Matches[4], (Match{1, 2, "s5", "s4", "seed", "seed", "", ""}));
  EXPECT_EQ(r->Matches[5], (Match{1, 3, "s3", "", "seed", "play_in_winner", "", "R0M1"}));
  EXPECT_EQ(r->Matches[6], (Match{1, 4, "", "s2", "play_in_winner", "seed", "R0M2", ""}));
}

TEST(GenerateMainBracket, PlayInSourcesAreSeed) {
  auto es = seeds(11);
  // A group qualifier with seed 8 falls into the second play-in match, where its source is written
  // as "seed" and its group reference is dropped.
  es[7] = gw(8, "g8", "grp");
  auto r = GenerateMainBracket(es, 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Matches[1], (Match{0, 2, "g8", "s9", "seed", "seed", "", ""}));
}

TEST(GenerateMainBracket, FiveIntoEightByes) {
  auto r = GenerateMainBracket(seeds(5), 8);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->HasPlayIn);
  EXPECT_EQ(r->PlayInCount, 0);
  EXPECT_EQ(r->ByeCount, 3);
  // The byes fill list positions 5 to 7, which the seed order sets against the three best seeds.
  EXPECT_EQ(firstRound(r->Matches), (S{"s1", "bye", "s5", "s4", "s3", "bye", "bye", "s2"}));
}

TEST(GenerateMainBracket, SixteenIntoEight) {
  // This is the largest field allowed: 2 * 8 - 16 leaves no direct entrant, so all eight places
  // wait for a play-in winner.
  auto r = GenerateMainBracket(seeds(16), 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->PlayInCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r->Matches[i].P1, "s" + std::to_string(2 * i + 1));
    EXPECT_EQ(r->Matches[i].P2, "s" + std::to_string(2 * i + 2));
  }
  for (const auto& m : r->Matches) {
    if (m.Round != 1) continue;
    EXPECT_EQ(m.P1Source, "play_in_winner");
    EXPECT_EQ(m.P2Source, "play_in_winner");
  }
}

TEST(GenerateMainBracket, ExactSizeAndSortBySeed) {
  auto es = seeds(4);
  std::reverse(es.begin(), es.end());
  auto r = GenerateMainBracket(es, 4);
  ASSERT_TRUE(r);
  // The input is reversed, so this order shows that the main bracket sorts by Seed, unlike
  // GenerateSingleElim.
  EXPECT_EQ(firstRound(r->Matches), (S{"s1", "s4", "s3", "s2"}));
  // Equal seeds keep their given order.
  std::vector<Entrant> eq{Entrant{1, "x", "", ""}, Entrant{1, "y", "", ""}};
  EXPECT_EQ(firstRound(GenerateMainBracket(eq, 2)->Matches), (S{"x", "y"}));
}

TEST(GenerateMainBracket, ErrorsInOrder) {
  // Several inputs here break more than one rule, and the message tells which check runs first.
  // One entrant with size 3 reports the entrant count, and 40 entrants with size 12 report the
  // power of two, not the excess.
  EXPECT_EQ(GenerateMainBracket(seeds(1), 3).error().msg(), "need at least 2 entrants, got 1");
  EXPECT_EQ(GenerateMainBracket(seeds(2), 1).error().msg(), "target_size must be >= 2, got 1");
  EXPECT_EQ(GenerateMainBracket(seeds(40), 1).error().msg(), "target_size must be >= 2, got 1");
  EXPECT_EQ(GenerateMainBracket(seeds(40), 12).error().msg(), "target_size must be a power of 2, got 12");
  EXPECT_EQ(GenerateMainBracket(seeds(17), 8).error().msg(), "too many entrants (17) for target_size 8 (max 16)");
  // 300 entrants pass the checks of GenerateMainBracket and are padded with byes to 512, so the
  // limit is met only in the seeding call.
  EXPECT_EQ(GenerateMainBracket(seeds(300), 512).error().msg(), "n too large: 512 (max 256)");
  EXPECT_EQ(generateInternal(seeds(3), 4).error().msg(), "internal: expected 4 entrants, got 3");
}

// --- separation ---

TEST(Separation, FourGroupsOfTwo) {
  std::vector<Entrant> es{gw(1, "A1", "A"), gw(2, "B1", "B"), gw(3, "C1", "C"), gw(4, "D1", "D"),
                          gw(5, "A2", "A"), gw(6, "B2", "B"), gw(7, "C2", "C"), gw(8, "D2", "D")};
  auto order = *seeding::ITTF(8);
  std::vector<Entrant> places;
  for (auto i : order) places.push_back(es[static_cast<size_t>(i)]);
  EXPECT_EQ(ids(places), (S{"A1", "D2", "A2", "D1", "C1", "B2", "C2", "B1"}));
  // Each pair of mates would meet in round 2 and costs 2^(3 - 2) = 2, which makes 8 for four
  // groups.
  EXPECT_EQ(costoSeparacion(places, 3), 8);
  auto sep = separarPorGrupo(places, order, 3);
  EXPECT_EQ(ids(sep), (S{"A1", "B2", "C2", "D1", "C1", "D2", "A2", "B1"}));
  // Now mates can meet only in the final, at 2^(3 - 3) = 1 per pair. Four is the lowest cost
  // possible for four pairs.
  EXPECT_EQ(costoSeparacion(sep, 3), 4);
  auto b = GenerateSingleElim(es);
  ASSERT_TRUE(b);
  EXPECT_EQ(firstRound(b->Matches), (S{"A1", "B2", "C2", "D1", "C1", "D2", "A2", "B1"}));
  // The group reference has to travel with the entrant when it is swapped, so B2's new place
  // carries "B".
  EXPECT_EQ(b->Matches[0].P2SourceRef, "B");
}

TEST(Separation, TwoGroupsOfFourUnchanged) {
  std::vector<Entrant> places{gw(1, "A1", "A"), gw(8, "B4", "B"), gw(5, "A3", "A"), gw(4, "B2", "B"),
                              gw(3, "A2", "A"), gw(6, "B3", "B"), gw(7, "A4", "A"), gw(2, "B1", "B")};
  auto order = *seeding::ITTF(8);
  // Each group has two pairs that meet in round 2, at 2 each, and four that meet in round 3, at 1
  // each. That is 8 per group and 16 in all.
  EXPECT_EQ(costoSeparacion(places, 3), 16);
  EXPECT_EQ(separarPorGrupo(places, order, 3), places);
}

TEST(Separation, ThreeGroupsOfTwoWithByes) {
  std::vector<Entrant> places{gw(1, "A1", "A"), byeEntrant(),      gw(5, "B2", "B"), gw(4, "A2", "A"),
                              gw(3, "C1", "C"), gw(6, "C2", "C"), byeEntrant(),      gw(2, "B1", "B")};
  auto order = *seeding::ITTF(8);
  // A1 and A2 can meet in round 2 (2), B1 and B2 in round 3 (1), and C1 and C2 in round 1 (4).
  EXPECT_EQ(costoSeparacion(places, 3), 7);
  auto sep = separarPorGrupo(places, order, 3);
  // Swapping A2 with C1, seeds 4 and 3 of one tier, is enough: every pair of mates now meets in
  // the final at the earliest.
  EXPECT_EQ(ids(sep), (S{"A1", "bye", "B2", "C1", "A2", "C2", "bye", "B1"}));
  EXPECT_EQ(costoSeparacion(sep, 3), 3);
}

TEST(Separation, ByesStayWithTheirSeeds) {
  // Five qualifiers from three groups into eight places: seeds 1-3 face byes
  // and keep them; seed 4 (same tier as seed 3) may not take seed 3's bye.
  std::vector<Entrant> es{gw(1, "A1", "A"), gw(2, "B1", "B"), gw(3, "C1", "C"), gw(4, "A2", "A"),
                          gw(5, "B2", "B")};
  auto r = GenerateMainBracket(es, 8);
  ASSERT_TRUE(r);
  auto fr = firstRound(r->Matches);
  std::map<std::string, std::string> opp;
  // Records both directions of each pairing. The three byes share the key "bye" and overwrite one
  // another, so only player ids are looked up below.
  for (size_t i = 0; i < fr.size(); i += 2) opp[fr[i]] = fr[i + 1], opp[fr[i + 1]] = fr[i];
  EXPECT_EQ(opp["A1"], "bye");
  EXPECT_EQ(opp["B1"], "bye");
  EXPECT_EQ(opp["C1"], "bye");
  EXPECT_EQ(r->ByeCount, 3);
}

TEST(Separation, NothingToSeparate) {
  auto order = *seeding::ITTF(16);
  std::vector<Entrant> places;
  // Sixteen groups of one entrant have no pairs, so the cost starts at 0 and the list must come
  // back untouched.
  for (int p = 0; p < 16; ++p) places.push_back(gw(order[p] + 1, "x" + std::to_string(p), "g" + std::to_string(p)));
  EXPECT_EQ(separarPorGrupo(places, order, 4), places);
  std::vector<Entrant> plain;
  // Seeded entrants belong to no group, so there is nothing the search could move.
  for (auto i : order) plain.push_back(seed(i + 1));
  EXPECT_EQ(separarPorGrupo(plain, order, 4), plain);
}

// The Part's search word for word on the public helpers.
std::vector<Entrant> referenceSeparation(const std::vector<Entrant>& places, const std::vector<int64_t>& order,
                                         int64_t R) {
  // Starts from a local optimum and then tries kicks: a forced swap followed by a new local
  // search. A kick that lowers the total is kept and the scan starts over, for at most 32 rounds.
  // The search ends early at cost 0 or when a full scan finds no better kick.
  auto cur = places;
  mejoraLocal(cur, order, R);
  int64_t b = costoSeparacion(cur, R);
  for (int kick = 0; kick < 32 && b > 0; ++kick) {
    bool kept = false;
    for (size_t l = 0; l < cur.size() && !kept; ++l) {
      // A place without a group, or one whose mates already cost nothing, is no starting point for
      // a kick.
      if (grupoDe(cur[l]).empty() || costoDePuesto(cur, l, R) == 0) continue;
      for (size_t m = 0; m < cur.size(); ++m) {
        if (m == l || !intercambiable(cur, order, l, m)) continue;
        // The local search may move many other places as well, so it works on a copy and a failed
        // kick leaves cur unchanged.
        auto copy = cur;
        std::swap(copy[l], copy[m]);
        mejoraLocal(copy, order, R);
        const int64_t c = costoSeparacion(copy, R);
        // Takes the first strictly better result, not the best one. The scan order of l and m
        // therefore decides the outcome, and separarPorGrupo must give the same list, not merely
        // the same cost.
        if (c < b) {
          cur = std::move(copy);
          b = c;
          kept = true;
          break;
        }
      }
    }
    if (!kept) break;
  }
  return cur;
}

// Random draws: n entrants, some placed by seed, the rest qualifiers of random groups.
std::vector<Entrant> randomEntrants(std::mt19937_64& rng, int n) {
  // Gives 1 to n / 2 groups; a small number makes large groups that cannot be separated fully.
  const int groups = 1 + static_cast<int>(rng() % static_cast<uint64_t>(std::max(1, n / 2)));
  const bool someSeeds = rng() % 4 == 0;
  std::vector<Entrant> es;
  for (int i = 1; i <= n; ++i) {
    // The second draw happens only when someSeeds is set, so the amount of random numbers used
    // varies. Replaying earlier draws therefore means calling this function, not skipping a fixed
    // count.
    if (someSeeds && rng() % 3 == 0) {
      es.push_back(seed(i));
    } else {
      es.push_back(gw(i, "p" + std::to_string(i), "g" + std::to_string(rng() % static_cast<uint64_t>(groups))));
    }
  }
  return es;
}

std::vector<Entrant> placed(const std::vector<Entrant>& es, const std::vector<int64_t>& order) {
  std::vector<Entrant> places;
  // Fills the places as the builder does before separation; a negative index stands for a bye.
  for (auto i : order) places.push_back(i < 0 ? byeEntrant() : es[static_cast<size_t>(i)]);
  return places;
}

// Random draws from one generator, compared with the exhaustive reference
// search. The draws are split into ranges that run as tests of their own (in
// parallel); a range replays the draws before it, so every range sees exactly
// the entrants that one long run would.
struct SearchDraws {
  std::string name;
  uint64_t seed;
  int nMin, nSpan;  // n = nMin + draw % nSpan
  int from, to;     // the iterations checked
};

class SeparationSearch : public ::testing::TestWithParam<SearchDraws> {};

TEST_P(SeparationSearch, MatchesTheReferenceSearch) {
  const auto& d = GetParam();
  std::mt19937_64 rng(d.seed);
  for (int iter = 0; iter < d.to; ++iter) {
    const int n = d.nMin + static_cast<int>(rng() % static_cast<uint64_t>(d.nSpan));
    auto es = randomEntrants(rng, n);
    // Skips only after n and the entrants were drawn, since both advance the generator for later
    // iterations.
    if (iter < d.from) continue;
    auto order = *seeding::ITTF(n);
    // The order's size is a power of two, so this is its base-2 logarithm, the number of rounds.
    const auto R = static_cast<int64_t>(std::countr_zero(order.size()));
    auto places = placed(es, order);
    ASSERT_EQ(separarPorGrupo(places, order, R), referenceSeparation(places, order, R)) << "n=" << n;
  }
}

// 150 draws of 2 to 32 entrants, and 3 of 33 to 64.
INSTANTIATE_TEST_SUITE_P(Draws, SeparationSearch,
                         ::testing::Values(SearchDraws{"Small0To24", 42, 2, 31, 0, 25},
                                           SearchDraws{"Small25To49", 42, 2, 31, 25, 50},
                                           SearchDraws{"Small50To74", 42, 2, 31, 50, 75},
                                           SearchDraws{"Small75To99", 42, 2, 31, 75, 100},
                                           SearchDraws{"Small100To124", 42, 2, 31, 100, 125},
                                           SearchDraws{"Small125To149", 42, 2, 31, 125, 150},
                                           SearchDraws{"Larger0", 5, 33, 32, 0, 1},
                                           SearchDraws{"Larger1", 5, 33, 32, 1, 2},
                                           SearchDraws{"Larger2", 5, 33, 32, 2, 3}),
                         [](const auto& info) { return info.param.name; });

TEST(Separation, MatchesTheLocalSearchHelpers) {
  std::mt19937_64 rng(9);
  for (int iter = 0; iter < 25; ++iter) {
    // Gives 2 to 64 entrants.
    const int n = 2 + static_cast<int>(rng() % 63);
    auto order = *seeding::ITTF(n);
    const auto R = static_cast<int64_t>(std::countr_zero(order.size()));
    auto places = placed(randomEntrants(rng, n), order);
    for (size_t i = 0; i < places.size(); ++i) {
      // Stepping j by 3 samples the pairs, because each check recounts the total cost twice. Pairs
      // that intercambiable would refuse are included, so the delta must hold for byes and mixed
      // tiers too.
      for (size_t j = 0; j < places.size(); j += 3) {
        if (i == j) continue;
        auto sw = places;
        std::swap(sw[i], sw[j]);
        ASSERT_EQ(deltaIntercambio(places, i, j, R), costoSeparacion(sw, R) - costoSeparacion(places, R));
      }
    }
  }
}

// The properties hold for every entrant count from 2 to 256. The counts run
// in ranges, as tests of their own; the entrants of each count come from one
// generator in count order, so a range first replays the draws before it.
struct CountRange {
  int from, to;  // [from, to)
};

class Properties : public ::testing::TestWithParam<CountRange> {};

TEST_P(Properties, EveryNFrom2To256) {
  std::mt19937_64 rng(1234);
  // The result is dropped; the call only brings the generator to the state it has after the
  // smaller counts.
  for (int n = 2; n < GetParam().from; ++n) randomEntrants(rng, n);
  for (int n = GetParam().from; n < GetParam().to; ++n) {
    auto es = randomEntrants(rng, n);
    auto order = *seeding::ITTF(n);
    const auto R = static_cast<int64_t>(std::countr_zero(order.size()));
    auto places = placed(es, order);
    auto sep = separarPorGrupo(places, order, R);
    EXPECT_LE(costoSeparacion(sep, R), costoSeparacion(places, R)) << n;
    // Byes, seeded players and tiers stay.
    for (size_t p = 0; p < sep.size(); ++p) {
      // A place without a group holds a bye or a seeded player and must keep exactly that entrant.
      // A qualifier's place may change hands, but must not receive a bye.
      if (grupoDe(places[p]).empty()) {
        EXPECT_EQ(sep[p], places[p]);
      } else {
        EXPECT_EQ(places[p].Source == "bye", sep[p].Source == "bye");
      }
    }

    auto b = GenerateSingleElim(es);
    ASSERT_TRUE(b) << n;
    std::map<std::string, int> seen;
    for (const auto& m : b->Matches) {
      if (m.Round != 1) continue;
      // Byes have no id, so this counts real entrants only. A size of n with each count at 1 shows
      // that nobody was lost or placed twice.
      if (!m.P1.empty()) seen[m.P1]++;
      if (!m.P2.empty()) seen[m.P2]++;
      // Seeds 1 and 2 never meet in round 1 unless it is the final.
      if (b->Rounds > 1) {
        EXPECT_FALSE((m.P1 == "p1" || m.P1 == "s1") && (m.P2 == "p2" || m.P2 == "s2"));
      }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(n));
    for (auto& [id, c] : seen) EXPECT_EQ(c, 1) << id;
    // Seed 1 in the top half, seed 2 in the bottom half.
    auto fr = firstRound(b->Matches);
    const auto half = fr.size() / 2;
    // List position 0 is the best seed whether its id starts with "p" or "s", so the id is taken
    // from the list.
    EXPECT_NE(std::find(fr.begin(), fr.begin() + static_cast<long>(half), es[0].ID), fr.begin() + static_cast<long>(half));
    EXPECT_NE(std::find(fr.begin() + static_cast<long>(half), fr.end(), es[1].ID), fr.end());

    // GenerateMainBracket into every power-of-two size that fits.
    for (int64_t T = 2; T <= 256; T *= 2) {
      // Sizes below half the entrant count would be refused as too small.
      if (n > 2 * T) continue;
      auto r = GenerateMainBracket(es, T);
      ASSERT_TRUE(r) << n << " " << T;
      std::map<std::string, int> once;
      for (const auto& m : r->Matches) {
        // Rounds 0 and 1 are counted together: a play-in entrant has its id only in round 0, and
        // the place it plays for in round 1 has none.
        if (m.Round > 1) continue;
        if (!m.P1.empty()) once[m.P1]++;
        if (!m.P2.empty()) once[m.P2]++;
      }
      EXPECT_EQ(once.size(), static_cast<size_t>(n));
      for (auto& [id, c] : once) EXPECT_EQ(c, 1);
      // At most one of the two counts is above zero. With T = 8, 5 entrants give 3 byes and 11
      // give 3 play-in matches.
      EXPECT_EQ(r->ByeCount, std::max<int64_t>(0, T - n));
      EXPECT_EQ(r->PlayInCount, std::max<int64_t>(0, n - T));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, Properties, ::testing::ValuesIn([] {
                           std::vector<CountRange> ranges;
                           // Ranges start at 2, 18 and so on up to 242. The last would end at 258,
                           // so it is cut to 257, the exclusive end for 256 entrants.
                           for (int from = 2; from <= 256; from += 16) ranges.push_back({from, std::min(from + 16, 257)});
                           return ranges;
                         }()),
                         [](const auto& info) {
                           // The exclusive end is lowered by one, so the first range is named
                           // N2To17.
                           return "N" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to - 1);
                         });

}  // namespace
}  // namespace quelvas::bracket
