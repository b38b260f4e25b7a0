/*
 * Checks the dealing of groups and their tables through the service, on a database filled by the
 * play fixture. Most tests enrol players, call GenerateGroups and read the stored rows back with
 * SQL; the table tests then save results, or write rows directly, and read Standings. The recorded
 * operations are checked as well as the rows: a successful deal adds one, with its changes in the
 * order written, and a refusal adds none.
 */
#include <gtest/gtest.h>

#include "core/flow/play_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

using Groups = PlayFixture;

// (group name, seed) pairs of a category, and the number of matches per round.
std::vector<std::pair<std::string, int64_t>> seeds(store::Database& db, const std::string& cat) {
  // Sorted by group and then seed, so a test can compare the whole deal with a literal list.
  auto rows = db.query(
      "SELECT g.name, m.seed FROM group_members m JOIN groups g ON g.id = m.group_id WHERE g.category_id = ? "
      "ORDER BY g.name, m.seed",
      {cat});
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& r : *rows) out.emplace_back(r[0].as_text(), r[1].as_int());
  return out;
}
// Gives (group name, round, matches) for each round that has matches; a round without any would be
// absent, not listed with 0.
std::vector<std::tuple<std::string, int64_t, int64_t>> roundSizes(store::Database& db, const std::string& cat) {
  auto rows = db.query(
      "SELECT g.name, m.round, COUNT(*) FROM group_matches m JOIN groups g ON g.id = m.group_id "
      "WHERE g.category_id = ? GROUP BY g.name, m.round ORDER BY g.name, m.round",
      {cat});
  std::vector<std::tuple<std::string, int64_t, int64_t>> out;
  for (const auto& r : *rows) out.emplace_back(r[0].as_text(), r[1].as_int(), r[2].as_int());
  return out;
}

// The smallest deal allowed: two members are an even group, so there is 2 - 1 = 1 round with one
// match.
TEST_F(Groups, TwoPlayersMakeOneGroupWithOneMatchAndOneRecordedOperation) {
  auto cat = addCategory();
  auto p = enrollPlayers(cat, 2);
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));

  using S = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(seeds(*db_, cat), (S{{"Grupo A", 1}, {"Grupo A", 2}}));
  using R = std::vector<std::tuple<std::string, int64_t, int64_t>>;
  EXPECT_EQ(roundSizes(*db_, cat), (R{{"Grupo A", 1, 1}}));

  // Enrolling through the fixture records no operation, so the deal is the only one counted.
  ASSERT_EQ(opsCount(), 1);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "groups.generate");
  EXPECT_EQ(op.args, (json{{"category_id", cat}, {"force", false}}));
  // group, two members, one match: all upserts in the order written
  ASSERT_EQ(op.changes.size(), 4u);
  EXPECT_EQ(op.changes[0]["table"], "groups");
  EXPECT_EQ(op.changes[1]["table"], "group_members");
  EXPECT_EQ(op.changes[2]["table"], "group_members");
  EXPECT_EQ(op.changes[3]["table"], "group_matches");
  EXPECT_EQ(op.changes[3]["row"]["p1_id"], p[0]);
  EXPECT_EQ(op.changes[3]["row"]["p2_id"], p[1]);
  EXPECT_EQ(op.changes[3]["row"]["round"], 1);
  // The insert names no sets column, yet the recorded row carries it as null.
  EXPECT_TRUE(op.changes[3]["row"]["sets"].is_null());
}

// Seven players with a group size of 4 make two groups. The snake turns after each pass: seeds 1
// and 2 go to A and B, 3 and 4 to B and A, 5 and 6 to A and B, and 7 to B.
TEST_F(Groups, SevenPlayersAreDealtInSnakeOrderAndOnlyApprovedOnesCount) {
  auto cat = addCategory({.groupSize = 4});
  enrollPlayers(cat, 7);
  // If these two counted, nine players would be dealt and the seeds would run to 9.
  enroll(cat, addPlayer(3000), "pending");
  enroll(cat, addPlayer(3000), "rejected");
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));

  using S = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(seeds(*db_, cat), (S{{"Grupo A", 1},
                                 {"Grupo A", 4},
                                 {"Grupo A", 5},
                                 {"Grupo B", 2},
                                 {"Grupo B", 3},
                                 {"Grupo B", 6},
                                 {"Grupo B", 7}}));
  using R = std::vector<std::tuple<std::string, int64_t, int64_t>>;
  // The group of three has one match a round while one player rests; the group of four has two
  // matches a round.
  EXPECT_EQ(roundSizes(*db_, cat), (R{{"Grupo A", 1, 1},
                                      {"Grupo A", 2, 1},
                                      {"Grupo A", 3, 1},
                                      {"Grupo B", 1, 2},
                                      {"Grupo B", 2, 2},
                                      {"Grupo B", 3, 2}}));
  // every pair of a group meets exactly once
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT DISTINCT group_id, MIN(p1_id, p2_id), MAX(p1_id, p2_id) "
                  "FROM group_matches)"),
            3 + 6);
}

// Only single_elim is refused by the format check. Three players in one group give 3 * 2 / 2 = 3
// matches.
TEST_F(Groups, RoundRobinCategoriesGetGroupsToo) {
  auto cat = addCategory({.format = "round_robin"});
  enrollPlayers(cat, 3);
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_matches"), 3);
}

TEST_F(Groups, RefusalsRecordNothing) {
  auto single = addCategory({.format = "single_elim"});
  enrollPlayers(single, 4);
  // One approved player and one pending: the pending one must not lift the category to the minimum
  // of two.
  auto lonely = addCategory();
  enrollPlayers(lonely, 1);
  enroll(lonely, addPlayer(1000), "pending");

  EXPECT_TRUE(hasCode(svc_->GenerateGroups(single, false), "FORMAT_HAS_NO_GROUPS",
                      "this category is bracket only: generate the bracket directly"));
  // Called with force to show that it doesn't lift the minimum of players.
  EXPECT_TRUE(hasCode(svc_->GenerateGroups(lonely, true), "NOT_ENOUGH_PLAYERS", "need at least 2 approved players"));
  EXPECT_TRUE(hasCode(svc_->GenerateGroups("99999999-0000-4000-8000-000000000000", false), "CATEGORY_NOT_FOUND",
                      "category not found"));
  EXPECT_EQ(opsCount(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups"), 0);
}

TEST_F(Groups, GeneratingAgainReplacesEveryRowWithNewIdentifiers) {
  auto cat = addCategory();
  enrollPlayers(cat, 6);
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  auto before = groupMatches(cat);
  auto oldGroups = count("SELECT COUNT(*) FROM groups");
  // Goes through without force because no match is played and there is no bracket.
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));

  auto after = groupMatches(cat);
  ASSERT_EQ(after.size(), before.size());
  // The operation deletes only groups, so the old matches are gone through the cascade.
  for (const auto& m : before) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_matches WHERE id = ?", {m.id}), 0);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups"), oldGroups);
  // the operation deletes each old group first, and lists no cascaded row
  auto op = lastOp();
  for (int64_t i = 0; i < oldGroups; ++i) {
    EXPECT_EQ(op.changes[i]["action"], "delete");
    EXPECT_EQ(op.changes[i]["table"], "groups");
  }
  // After the deletions come only the rows of the new deal; a group deleted later than that would
  // fail here.
  for (size_t i = oldGroups; i < op.changes.size(); ++i) EXPECT_EQ(op.changes[i]["action"], "upsert");
}

TEST_F(Groups, PlayedMatchesAndBracketsBlockRegenerationUnlessForced) {
  auto cat = addCategory();
  enrollPlayers(cat, 4);
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  auto matches = groupMatches(cat);
  mustSet(matches[0].id, win(true));
  mustSet(matches[1].id, win(false, 5, false));  // a draft does not count as played
  const auto ops = opsCount();

  // Two matches hold a result, but the message counts 1, since the draft has no played_at.
  EXPECT_TRUE(hasCode(svc_->GenerateGroups(cat, false), "GROUPS_HAVE_RESULTS",
                      "the category already has 1 played match(es); reset the category before regenerating groups"));
  EXPECT_EQ(opsCount(), ops);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_matches WHERE id = ?", {matches[0].id}), 1);

  ASSERT_TRUE(svc_->GenerateGroups(cat, true));
  // The forced deal replaced the played match with new rows that have no result.
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_matches WHERE played_at IS NOT NULL"), 0);
  EXPECT_EQ(lastOp().args, (json{{"category_id", cat}, {"force", true}}));

  // a bracket blocks too; force leaves it in place
  exec("INSERT INTO brackets (id, category_id) VALUES (?, ?)", {nextID(), cat});
  // The forced deal above removed the played match, so this call passes the results check and is
  // stopped by the bracket check that follows it.
  EXPECT_TRUE(hasCode(svc_->GenerateGroups(cat, false), "BRACKET_EXISTS",
                      "the category already has a bracket; reset it before regenerating groups"));
  ASSERT_TRUE(svc_->GenerateGroups(cat, true));
  EXPECT_EQ(count("SELECT COUNT(*) FROM brackets WHERE category_id = ?", {cat}), 1);
}

// Each of the three matches takes a different way through the filter: one played with a winner,
// one saved as a draft, one level at 2-2.
TEST_F(Groups, StandingsCountOnlyPlayedMatchesWithAClearScore) {
  auto cat = addCategory({.qualifiers = 1});
  auto p = enrollPlayers(cat, 3);
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  auto m = groupMatches(cat);  // rounds: b-c, a-c, a-b
  ASSERT_EQ(m.size(), 3u);
  mustSet(m[0].id, win(false));              // c beats b
  mustSet(m[1].id, win(true, 5, false));     // a-c only a draft
  // Written with SQL to store a level score together with a played_at stamp, so that only the
  // comparison of the scores can exclude it.
  exec("UPDATE group_matches SET p1_score = 2, p2_score = 2, played_at = ? WHERE id = ?", {kStamp, m[2].id});

  auto s = svc_->Standings(cat);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_EQ(s->Groups.size(), 1u);
  const auto& g = s->Groups[0];
  EXPECT_EQ(g.Name, "Grupo A");
  // Only c's win over b counts, so 1 of 3 matches is played and the group, and with it the
  // category, is incomplete.
  EXPECT_EQ(g.Played, 1);
  EXPECT_EQ(g.Total, 3);
  EXPECT_TRUE(g.Incomplete);
  EXPECT_FALSE(s->Complete);
  ASSERT_EQ(g.Rows.size(), 3u);
  // c leads with the 3 points of the single win. With one qualifier per group only rank 1 is
  // marked.
  EXPECT_EQ(g.Rows[0].UserID, p[2]);
  EXPECT_EQ(g.Rows[0].Points, 3);
  EXPECT_TRUE(g.Rows[0].Qualified);
  EXPECT_FALSE(g.Rows[1].Qualified);
  EXPECT_EQ(g.Rows[1].UserID, p[0]);  // no match counted for a: seed order
}

TEST_F(Groups, StandingsOfEmptyAndOneMemberGroups) {
  auto cat = addCategory();
  auto s = svc_->Standings(cat);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Groups.empty());
  // With no groups there is nothing to mark the category incomplete.
  EXPECT_TRUE(s->Complete);

  const std::string one = nextID(), none = nextID(), u = addPlayer(1500);
  // Inserted directly to get a group with one member and a group with none, without going through
  // a deal.
  exec("INSERT INTO groups (id, category_id, name) VALUES (?, ?, 'Grupo A'), (?, ?, 'Grupo B')",
       {one, cat, none, cat});
  exec("INSERT INTO group_members (group_id, user_id, seed) VALUES (?, ?, 1)", {one, u});
  s = svc_->Standings(cat);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Groups.size(), 2u);
  // One member has no match to play: 0 of 0 is complete, and the player is ranked first.
  EXPECT_EQ(s->Groups[0].Total, 0);
  EXPECT_FALSE(s->Groups[0].Incomplete);
  ASSERT_EQ(s->Groups[0].Rows.size(), 1u);
  EXPECT_EQ(s->Groups[0].Rows[0].Rank, 1);
  EXPECT_TRUE(s->Groups[1].Incomplete);  // no members
  EXPECT_TRUE(s->Groups[1].Rows.empty());
  // Grupo A is complete, so the empty Grupo B alone makes the category incomplete.
  EXPECT_FALSE(s->Complete);

  // An unknown category is an error, unlike the stored category without groups above, which gives
  // empty tables.
  EXPECT_TRUE(hasCode(svc_->Standings("99999999-0000-4000-8000-000000000000"),
                      "CATEGORY_NOT_FOUND", "category not found"));
}

}  // namespace
}  // namespace quelvas::flow::testing
