/*
 * Runs bracket generation, regeneration and placement against a real database through the service.
 * Each test builds a category with its players, calls the service, and reads the matches back as a
 * map keyed by references such as R1M1. That map is a copy, so a test that decides a match has to
 * read it again to see who moved on. Refusals are checked by code and text, and some tests also
 * compare the recorded operations, because a refused call must leave neither rows nor an operation
 * behind.
 */
#include <gtest/gtest.h>

#include "core/flow/play_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

using Brackets = PlayFixture;
using Opt = std::optional<std::string>;

TEST_F(Brackets, FivePlayersGetAnEightBracketWhoseByesPassAtOnce) {
  auto cat = addCategory({.format = "single_elim"});
  // The players come back in seed order, so p[0] is seed 1.
  auto p = enrollPlayers(cat, 5);
  ASSERT_TRUE(svc_->GenerateBracket(cat));

  auto b = bracket(cat);
  // Four matches in round 1, two semifinals, the final and the third-place match.
  ASSERT_EQ(b.size(), 4u + 2u + 1u + 1u);
  // seeds 1, 2 and 3 face byes and are already in round 2
  EXPECT_EQ(b["R1M1"].p1, p[0]);
  EXPECT_EQ(b["R1M1"].p2Source, "bye");
  EXPECT_EQ(b["R1M1"].winner, p[0]);
  // A bye is won when the bracket is made: it gets a winner and a time but no sets, since nothing
  // was played.
  EXPECT_EQ(b["R1M1"].playedAt, kStamp);
  EXPECT_EQ(b["R1M1"].sets, std::nullopt);
  EXPECT_EQ(b["R2M1"].p1, p[0]);
  // Seeds 3 and 2 both passed a bye, so this semifinal is full at once, while the other one waits
  // for seed 4 against seed 5.
  EXPECT_EQ(b["R2M2"].p1, p[2]);
  EXPECT_EQ(b["R2M2"].p2, p[1]);
  EXPECT_EQ(b["R1M2"].winner, std::nullopt);  // seed 4 against seed 5 is played
  EXPECT_EQ(b["R2M1"].p2, std::nullopt);
  // The third-place match lives in round 999 and names the semifinals its losers come from; no
  // player is in it yet.
  EXPECT_EQ(b["R999M1"].p1Source, "bracket_loser");
  EXPECT_EQ(b["R999M1"].p1Ref, "R2M1");
  EXPECT_EQ(b["R999M1"].p2Ref, "R2M2");
  EXPECT_EQ(b["R999M1"].p1, std::nullopt);

  auto op = lastOp();
  EXPECT_EQ(op.kind, "bracket.generate");
  EXPECT_EQ(op.args, (json{{"category_id", cat}}));
  // Passing the byes writes some matches a second time, yet each appears once in the operation,
  // with its last state. That is why the row of R1M1 already carries its winner.
  ASSERT_EQ(op.changes.size(), 1u + 8u);  // the bracket, then every match once
  EXPECT_EQ(op.changes[0]["table"], "brackets");
  EXPECT_EQ(op.changes[0]["row"]["type"], "single_elim");
  EXPECT_EQ(op.changes[1]["row"]["winner_id"], p[0]);  // the final state of R1M1
}

TEST_F(Brackets, TwoPlayersMakeOnlyAFinal) {
  // Third place is asked for, but with two players the only round is the final and there are no
  // semifinals to lose.
  auto cat = addCategory({.format = "single_elim", .thirdPlace = true});
  enrollPlayers(cat, 2);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto b = bracket(cat);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b.contains("R1M1"));
}

TEST_F(Brackets, WithoutGroupsEveryApprovedPlayerIsSeededByRanking) {
  auto cat = addCategory();
  auto low = addPlayer(900), high = addPlayer(2500), mid = addPlayer(1500);
  for (const auto& u : {low, high, mid}) enroll(cat, u);
  // The highest ranking of all, but only pending: if registrations were not filtered by status,
  // this player would take seed 1.
  enroll(cat, addPlayer(3000), "pending");
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto b = bracket(cat);
  // places: seed 1, bye, seed 3, seed 2
  EXPECT_EQ(b["R1M1"].p1, high);
  EXPECT_EQ(b["R1M2"].p1, low);
  EXPECT_EQ(b["R1M2"].p2, mid);
  EXPECT_EQ(b["R1M2"].p1Source, "seed");
  EXPECT_EQ(b["R1M2"].p1Ref, std::nullopt);
}

TEST_F(Brackets, QualifiersAreSeededByPlaceThenGroupOrder) {
  auto cat = addCategory({.groupSize = 4, .qualifiers = 2});
  enrollPlayers(cat, 12);  // four groups of three
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  playAll(groupMatches(cat));

  auto s = svc_->Standings(cat);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Groups.size(), 4u);
  // The expected order is the first of every group and then the second of every group, built from
  // the same standings the service reports.
  std::vector<std::string> want;
  for (int64_t pos = 0; pos < 2; ++pos) {
    for (const auto& g : s->Groups) want.push_back(g.Rows[pos].UserID);
  }

  std::vector<qualifier> got;
  // loadQualifiers takes a Tx, so it has to run inside a mutate; the lambda only reads and copies
  // the list out.
  ASSERT_TRUE(svc_->mutate(kTournament, "bracket.generate", json::object(), [&](Tx& tx) -> Result<> {
    auto q = loadQualifiers(tx, cat, 2);
    if (!q) return std::unexpected(q.error());
    got = *q;
    return {};
  }));
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].userID, want[i]) << i;
    EXPECT_EQ(got[i].groupID, s->Groups[i % 4].GroupID);
    // With four groups, index 5 gives place 5 / 4 + 1 = 2 and group 5 % 4 = 1: the second of the
    // second group.
    EXPECT_EQ(got[i].positionInGroup, static_cast<int64_t>(i / 4 + 1));
    EXPECT_EQ(got[i].groupOrder, static_cast<int64_t>(i % 4));
  }

  ASSERT_TRUE(svc_->GenerateBracket(cat));
  for (const auto& [ref, m] : bracket(cat)) {
    // Later rounds are fed by bracket winners, so only round 1 holds group places.
    if (m.round != 1) continue;
    for (const auto& [src, r] : {std::pair{m.p1Source, m.p1Ref}, std::pair{m.p2Source, m.p2Ref}}) {
      if (src == "bye") continue;
      EXPECT_EQ(src, "group_winner") << ref;
      EXPECT_TRUE(r.has_value()) << ref;
    }
  }
}

TEST_F(Brackets, AnUnplayedGroupMatchBlocksTheBracket) {
  auto cat = addCategory();
  enrollPlayers(cat, 4);
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  auto m = groupMatches(cat);
  // Four players in one group make six matches. Leaving one out gives the 5/6 of the message.
  m.pop_back();
  playAll(m);
  const auto ops = opsCount();
  EXPECT_TRUE(hasCode(svc_->GenerateBracket(cat), "GROUPS_INCOMPLETE", "group Grupo A has unplayed matches (5/6)"));
  EXPECT_EQ(opsCount(), ops);
  EXPECT_EQ(count("SELECT COUNT(*) FROM brackets"), 0);
}

TEST_F(Brackets, ElevenEntrantsInABracketOfEightPlayThreePlayInMatchesFirst) {
  auto cat = addCategory({.format = "single_elim", .bracketSize = 8});
  auto p = enrollPlayers(cat, 11);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  // Read by rowid to check the order of insertion, which the map keyed by reference cannot show.
  auto rounds = db_->query(
      "SELECT m.round FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id WHERE b.category_id = ? "
      "ORDER BY m.rowid",
      {cat});
  ASSERT_TRUE(rounds);
  // 11 entrants for 8 places make 11 - 8 = 3 play-in matches, which bring seeds 6 to 11 down to
  // three. Then come 4, 2 and 1 matches and the third-place one.
  ASSERT_EQ(rounds->size(), 3u + 4u + 2u + 1u + 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*rounds)[i][0].as_int(), 0);
  EXPECT_EQ((*rounds)[3][0].as_int(), 1);

  auto b = bracket(cat);
  EXPECT_EQ(b["R0M1"].p1, p[5]);
  EXPECT_EQ(b["R0M1"].p2, p[6]);
  EXPECT_EQ(b["R0M3"].p2, p[10]);
  // Every place is filled by a player or a play-in winner, so there are no byes and no match is
  // decided yet.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bracket_matches WHERE winner_id IS NOT NULL"), 0);

  // the play-in winner enters the first-round place waiting for it
  decide(b["R0M1"], p[6]);
  b = bracket(cat);
  // Looks for the place by its reference and not by a fixed position, and wants exactly one, so a
  // winner copied into two places would fail.
  int found = 0;
  for (const auto& [ref, m] : b) {
    if (m.round != 1) continue;
    if (m.p1Ref == "R0M1") {
      EXPECT_EQ(m.p1, p[6]);
      ++found;
    }
    if (m.p2Ref == "R0M1") {
      EXPECT_EQ(m.p2, p[6]);
      ++found;
    }
  }
  EXPECT_EQ(found, 1);
}

TEST_F(Brackets, FewEntrantsInABigBracketMakeTheSmallestBracketWithoutDoubleByes) {
  // Three entrants are fewer than half of 16 and half of 8, but not half of 4, so the bracket
  // shrinks to 4.
  auto cat = addCategory({.format = "single_elim", .bracketSize = 16, .thirdPlace = false});
  auto p = enrollPlayers(cat, 3);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto b = bracket(cat);
  ASSERT_EQ(b.size(), 3u);  // a bracket of 4
  EXPECT_EQ(b["R1M1"].winner, p[0]);
  EXPECT_EQ(b["R2M1"].p1, p[0]);
  // Only the bracket made is smaller; the size set on the category is not rewritten.
  EXPECT_EQ(count("SELECT bracket_size FROM categories WHERE id = ?", {cat}), 16);
  for (const auto& [ref, m] : b) EXPECT_FALSE(m.p1Source == "bye" && m.p2Source == "bye") << ref;

  // Here 32 goes down to 8, where 5 is no longer below half, and a bracket of 8 has four matches
  // in round 1.
  auto five = addCategory({.format = "single_elim", .bracketSize = 32});
  enrollPlayers(five, 5);
  ASSERT_TRUE(svc_->GenerateBracket(five));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
                  "WHERE b.category_id = ? AND m.round = 1",
                  {five}),
            4);
}

TEST_F(Brackets, AThirdPlaceMatchIsAddedOnlyWhenBothSemifinalsCanBePlayed) {
  auto cat = addCategory({.format = "single_elim", .thirdPlace = true});
  // Seed 1 faces a bye, so one semifinal has no loser and a third-place match could never be
  // filled.
  auto p = enrollPlayers(cat, 3);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto b = bracket(cat);
  EXPECT_FALSE(b.contains("R999M1"));

  decide(b["R1M2"], p[2]);
  b = bracket(cat);
  decide(b["R2M1"], p[0]);
  auto placement = svc_->Placement(cat);
  ASSERT_TRUE(placement);
  EXPECT_TRUE(placement->Complete);
  using P = std::vector<league::Placement>;
  // The single semifinal loser is third through the bracket itself, and the placement is complete
  // without a third-place match.
  EXPECT_EQ(placement->Placements, (P{{p[0], 1, "final"}, {p[2], 2, "final"}, {p[1], 3, "bracket"}}));
}

TEST_F(Brackets, RegenerateReplacesTheBracketAndItsResults) {
  auto cat = addCategory({.format = "single_elim"});
  auto p = enrollPlayers(cat, 4);
  EXPECT_TRUE(hasCode(svc_->RegenerateBracket(cat), "NO_BRACKET",
                      "no bracket to regenerate; use generate-bracket instead"));
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  EXPECT_TRUE(hasCode(svc_->GenerateBracket(cat), "BRACKET_EXISTS", "bracket already exists for this category"));
  const std::string oldID = text("SELECT id FROM brackets WHERE category_id = ?", {cat});
  // A result in the old bracket, so that the count of winners below shows it did not carry over.
  decide(bracket(cat)["R1M1"], p[0]);

  ASSERT_TRUE(svc_->RegenerateBracket(cat));
  EXPECT_NE(text("SELECT id FROM brackets WHERE category_id = ?", {cat}), oldID);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bracket_matches WHERE winner_id IS NOT NULL"), 0);
  // Counted over the whole table: two semifinals, the final and the third-place match. More than 4
  // would mean that old matches stayed behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bracket_matches"), 4);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "bracket.regenerate");
  // The delete of the old bracket comes first, before the rows of the new one, so the list can be
  // applied in order.
  EXPECT_EQ(op.changes[0]["action"], "delete");
  EXPECT_EQ(op.changes[0]["key"]["id"], oldID);
}

TEST_F(Brackets, Refusals) {
  const auto missing = "99999999-0000-4000-8000-000000000000";
  EXPECT_TRUE(hasCode(svc_->GenerateBracket(missing), "CATEGORY_NOT_FOUND", "category not found"));

  auto rr = addCategory({.format = "round_robin"});
  enrollPlayers(rr, 4);
  EXPECT_TRUE(hasCode(svc_->GenerateBracket(rr), "FORMAT_HAS_NO_BRACKET",
                      "this category is groups only: the group tables are the final result"));

  auto one = addCategory({.format = "single_elim"});
  enrollPlayers(one, 1);
  EXPECT_TRUE(hasCode(svc_->GenerateBracket(one), "NOT_ENOUGH_ENTRANTS", "need at least 2 entrants"));

  // Play-in matches can at most double the size: 4 places take 8 entrants, and the ninth is
  // refused by the engine, whose text is passed on.
  auto crowded = addCategory({.format = "single_elim", .bracketSize = 4});
  enrollPlayers(crowded, 9);
  EXPECT_TRUE(hasCode(svc_->GenerateBracket(crowded), "INVALID_INPUT",
                      "too many entrants (9) for target_size 4 (max 8)"));
  // Checked once at the end for all the refusals above: none of them recorded an operation or left
  // a bracket.
  EXPECT_EQ(opsCount(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM brackets"), 0);
}

TEST_F(Brackets, PlacementWithoutGroupsOrBracketIsEmptyAndComplete) {
  // The second id belongs to no category. Unlike generation, placement does not refuse it: nothing
  // to place counts as complete.
  for (const auto& cat : {addCategory(), std::string("99999999-0000-4000-8000-000000000000")}) {
    auto r = svc_->Placement(cat);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->Complete);
    EXPECT_TRUE(r->Placements.empty());
  }
}

}  // namespace
}  // namespace quelvas::flow::testing
