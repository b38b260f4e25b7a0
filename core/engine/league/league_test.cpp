/*
 * Checks FinalPlacement on group tables alone, on a bracket of 8 in several states of play, and on
 * brackets with a play-in round. threeGroups and bracket8 supply the shared data: twelve players,
 * six of whom also appear in the bracket, so the other six must be ranked from their group rows.
 * The flags of bracket8 blank the winner of the final or the third-place match, or leave the
 * latter out, and the tests compare how the tiers and Complete respond.
 */
#include "core/engine/league/league.hpp"

#include <gtest/gtest.h>

namespace quelvas::league {
namespace {

using P = std::vector<Placement>;

// Group ranks are compared across groups. b and y agree on all four figures and share place 1; x
// precedes a on sets difference, 1 against 0; c and z are level again and share place 5, listed by
// id.
TEST(FinalPlacement, GroupsOnly) {
  std::vector<GroupInput> gs{{"g1", {{"b", 1, 6, 4, 6}, {"a", 2, 3, 0, 3}, {"z", 3, 0, -4, 1}}},
                             {"g2", {{"y", 1, 6, 4, 6}, {"x", 2, 3, 1, 4}, {"c", 3, 0, -4, 1}}}};
  auto r = FinalPlacement(gs, {}, 0);
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Placements, (P{{"b", 1, "group"},
                             {"y", 1, "group"},
                             {"x", 3, "group"},
                             {"a", 4, "group"},
                             {"c", 5, "group"},
                             {"z", 5, "group"}}));
}

// Three groups of four, two qualifiers each, bracket of 8 with byes for seeds 7 and 8.
std::vector<GroupInput> threeGroups() {
  // Each row gives id, rank, points, sets difference and sets won. a3 and c3 are level on purpose,
  // while b3 has the better difference, -1 against -2.
  return {{"A", {{"a1", 1, 9, 6, 9}, {"a2", 2, 6, 2, 7}, {"a3", 3, 3, -2, 5}, {"a4", 4, 0, -6, 2}}},
          {"B", {{"b1", 1, 9, 7, 9}, {"b2", 2, 6, 1, 6}, {"b3", 3, 3, -1, 5}, {"b4", 4, 0, -7, 1}}},
          {"C", {{"c1", 1, 9, 5, 9}, {"c2", 2, 6, 1, 7}, {"c3", 3, 3, -2, 5}, {"c4", 4, 0, -4, 3}}}};
}

// An empty winner means the match is still to be played. The two byes have an empty player and
// must add no loser to round 1, which leaves only b2 and a2 there.
std::vector<BracketMatchInput> bracket8(bool thirdPlayed, bool finalPlayed, bool withThird = true) {
  std::vector<BracketMatchInput> ms{
      {1, 1, "a1", "", "a1", "group_winner", "bye"},   {1, 2, "b2", "c2", "c2", "group_winner", "group_winner"},
      {1, 3, "c1", "a2", "c1", "group_winner", "group_winner"},
      {1, 4, "", "b1", "b1", "bye", "group_winner"},
      {2, 1, "a1", "c2", "a1", "bracket_winner", "bracket_winner"},
      {2, 2, "c1", "b1", "b1", "bracket_winner", "bracket_winner"},
      {3, 1, "a1", "b1", finalPlayed ? "b1" : "", "bracket_winner", "bracket_winner"},
  };
  if (withThird) ms.push_back({999, 1, "c2", "c1", thirdPlayed ? "c2" : "", "bracket_loser", "bracket_loser"});
  return ms;
}

// The last round is 3, so the losers of round 2 meet for third place and those of round 1 share
// place 5. Six players are then ahead of the group tier, which starts at 7; a3 and c3 share 8, so
// c4 gets 10.
TEST(FinalPlacement, PartExampleAllPlayed) {
  auto r = FinalPlacement(threeGroups(), bracket8(true, true), 999);
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Placements, (P{{"b1", 1, "final"},
                             {"a1", 2, "final"},
                             {"c2", 3, "third_place"},
                             {"c1", 4, "third_place"},
                             {"a2", 5, "bracket"},
                             {"b2", 5, "bracket"},
                             {"b3", 7, "group"},
                             {"a3", 8, "group"},
                             {"c3", 8, "group"},
                             {"c4", 10, "group"},
                             {"a4", 11, "group"},
                             {"b4", 12, "group"}}));
}

// Passing 0 must select round 999 as the third-place round. a1 and b1 have not lost a decided
// match, so both stand at place 1, and the next tier starts at 3.
TEST(FinalPlacement, FinalUndecidedAlive) {
  auto r = FinalPlacement(threeGroups(), bracket8(false, false), 0);
  EXPECT_FALSE(r.Complete);
  ASSERT_GE(r.Placements.size(), 2u);
  EXPECT_EQ(r.Placements[0], (Placement{"a1", 1, "alive"}));
  EXPECT_EQ(r.Placements[1], (Placement{"b1", 1, "alive"}));
  EXPECT_EQ(r.Placements[2], (Placement{"c1", 3, "bracket"}));
  EXPECT_EQ(r.Placements[3], (Placement{"c2", 3, "bracket"}));
}

// The final is decided, yet the result stays incomplete: c1 and c2 share place 3 until their match
// has a winner, and a2 keeps place 5 either way.
TEST(FinalPlacement, ThirdPlaceToPlay) {
  auto r = FinalPlacement(threeGroups(), bracket8(false, true), 999);
  EXPECT_FALSE(r.Complete);
  EXPECT_EQ(r.Placements[2], (Placement{"c1", 3, "bracket"}));
  EXPECT_EQ(r.Placements[3], (Placement{"c2", 3, "bracket"}));
  EXPECT_EQ(r.Placements[4], (Placement{"a2", 5, "bracket"}));
}

// The same shared place 3 is final here, because no match exists that could separate c1 and c2.
// The twelve placements show that nobody is lost or listed twice.
TEST(FinalPlacement, NoThirdPlaceMatch) {
  auto r = FinalPlacement(threeGroups(), bracket8(false, true, false), 999);
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Placements[2], (Placement{"c1", 3, "bracket"}));
  EXPECT_EQ(r.Placements[3], (Placement{"c2", 3, "bracket"}));
  EXPECT_EQ(r.Placements.size(), 12u);
}

// p4 wins the play-in and then loses in round 1, so p4 is placed by that later loss, level with
// p5; only p3 falls to the play-in tier.
TEST(FinalPlacement, PlayInLosers) {
  std::vector<BracketMatchInput> ms{{0, 1, "p3", "p4", "p4", "seed", "seed"},
                                    {1, 1, "p1", "p4", "p1", "seed", "play_in_winner"},
                                    {1, 2, "p5", "p2", "p2", "seed", "seed"},
                                    {2, 1, "p1", "p2", "p1", "bracket_winner", "bracket_winner"}};
  auto r = FinalPlacement({}, ms, 999);
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Placements, (P{{"p1", 1, "final"},
                             {"p2", 2, "final"},
                             {"p4", 3, "bracket"},
                             {"p5", 3, "bracket"},
                             {"p3", 5, "play_in"}}));
}

// With the final in round 1, the round before it is round 0. p2 must come out once, as a play-in
// loser, and not also as a semifinal loser.
TEST(FinalPlacement, PlayInBeforeASingleMatchFinalIsPlacedOnce) {
  std::vector<BracketMatchInput> ms{{0, 1, "p2", "p3", "p3", "seed", "seed"},
                                    {1, 1, "p1", "p3", "p1", "seed", "play_in_winner"}};
  auto r = FinalPlacement({}, ms, 999);
  EXPECT_EQ(r.Placements, (P{{"p1", 1, "final"}, {"p3", 2, "final"}, {"p2", 3, "play_in"}}));
}

// Byte order puts the capital B before the lowercase a. The key ignores the id, and one differing
// figure is enough to break the tie.
TEST(Helpers, SortedAndKey) {
  EXPECT_EQ(sorted({"b", "B", "a"}), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(sameGroupKey({"x", 1, 3, 2, 5}, {"y", 1, 3, 2, 5}));
  EXPECT_FALSE(sameGroupKey({"x", 1, 3, 2, 5}, {"y", 1, 3, 2, 4}));
}

}  // namespace
}  // namespace quelvas::league
