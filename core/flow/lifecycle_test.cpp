// A whole category on a real database: enrolment, groups, every group result,
// the tables, the bracket from the qualifiers, the knockout rounds and the
// final placement.
#include <gtest/gtest.h>

#include <set>

#include "core/flow/play_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

using Lifecycle = PlayFixture;

// A sheet in which the first player wins w1 sets and the second w2.
ResultInput sheet(int w1, int w2) {
  ResultInput in;
  for (int i = 0; i < w2; ++i) in.Sets.push_back({7, 11});
  for (int i = 0; i < w1; ++i) in.Sets.push_back({11, 7});
  return in;
}

TEST_F(Lifecycle, GroupsThenBracketToTheFinalPlacement) {
  auto cat = addCategory({.groupSize = 4, .qualifiers = 3, .thirdPlace = true});
  auto p = enrollPlayers(cat, 16);  // p[0] has the most ranking points
  enroll(cat, addPlayer(5000), "rejected");
  int64_t ops = 0;

  // Groups: four groups of four, dealt in snake order by ranking.
  ASSERT_TRUE(svc_->GenerateGroups(cat, false));
  EXPECT_EQ(opsCount(), ++ops);
  auto members = db_->query(
      "SELECT g.name, m.user_id FROM group_members m JOIN groups g ON g.id = m.group_id ORDER BY g.name, m.seed");
  ASSERT_TRUE(members);
  std::map<std::string, std::vector<std::string>> groupOf;
  std::map<std::string, std::string> groupOfPlayer;
  for (const auto& r : *members) {
    groupOf[r[0].as_text()].push_back(r[1].as_text());
    groupOfPlayer[r[1].as_text()] = r[0].as_text();
  }
  using G = std::map<std::string, std::vector<std::string>>;
  ASSERT_EQ(groupOf, (G{{"Grupo A", {p[0], p[7], p[8], p[15]}},
                        {"Grupo B", {p[1], p[6], p[9], p[14]}},
                        {"Grupo C", {p[2], p[5], p[10], p[13]}},
                        {"Grupo D", {p[3], p[4], p[11], p[12]}}}));

  // Every group result. In Grupo A the top three go round in a circle (p0
  // beats p7 3-2, p7 beats p8 3-0, p8 beats p0 3-0) and all beat p15; in the
  // other groups the higher seed wins 3-0.
  std::map<std::pair<std::string, std::string>, std::pair<int, int>> circle{
      {{p[0], p[7]}, {3, 2}}, {{p[7], p[8]}, {3, 0}}, {{p[8], p[0]}, {3, 0}}};
  for (const auto& m : groupMatches(cat)) {
    const auto& g = groupOf[m.group];
    const bool p1Higher = std::find(g.begin(), g.end(), m.p1) < std::find(g.begin(), g.end(), m.p2);
    ResultInput in = p1Higher ? sheet(3, 0) : sheet(0, 3);
    if (auto it = circle.find({m.p1, m.p2}); it != circle.end()) in = sheet(it->second.first, it->second.second);
    if (auto it = circle.find({m.p2, m.p1}); it != circle.end()) in = sheet(it->second.second, it->second.first);
    mustSet(m.id, in);
    EXPECT_EQ(opsCount(), ++ops);
  }

  // The tables: the circle is level on points and sorted by head-to-head sets.
  auto tables = svc_->Standings(cat);
  ASSERT_TRUE(tables);
  EXPECT_TRUE(tables->Complete);
  const auto& a = tables->Groups[0];
  ASSERT_EQ(a.Rows.size(), 4u);
  EXPECT_EQ(a.Played, 6);
  EXPECT_EQ(a.Rows[0].UserID, p[7]);  // +2 in the circle
  EXPECT_EQ(a.Rows[1].UserID, p[8]);  // 0
  EXPECT_EQ(a.Rows[2].UserID, p[0]);  // -2: the top seed is third
  EXPECT_EQ(a.Rows[3].UserID, p[15]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.Rows[i].Points, 6);
    EXPECT_TRUE(a.Rows[i].Qualified);
  }
  EXPECT_FALSE(a.Rows[3].Qualified);

  // The bracket: twelve qualifiers in a bracket of 16; the four group
  // winners pass their byes; group mates stand in different quarters, so they
  // can meet in the semifinal at the earliest.
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  EXPECT_EQ(opsCount(), ++ops);
  auto b = bracket(cat);
  ASSERT_EQ(b.size(), 8u + 4u + 2u + 1u + 1u);
  std::set<std::string> passed;
  std::map<std::string, std::set<int64_t>> quarters;  // group -> quarters used
  for (const auto& [ref, m] : b) {
    if (m.round != 1) continue;
    for (const auto& player : {m.p1, m.p2}) {
      if (!player) continue;
      const auto& group = groupOfPlayer[*player];
      EXPECT_TRUE(quarters[group].insert((m.position - 1) / 2).second) << "two of " << group << " in one quarter";
    }
    if (m.p1 && m.p2) {
      EXPECT_EQ(m.winner, std::nullopt) << ref;
    } else {
      ASSERT_TRUE(m.winner.has_value()) << ref;
      passed.insert(*m.winner);
    }
  }
  EXPECT_EQ(passed, (std::set<std::string>{p[7], p[1], p[2], p[3]}));
  EXPECT_EQ(b["R2M1"].p1, p[7]);

  // The knockout rounds: the first player of each match wins.
  std::vector<std::string> roundOneLosers, quarterLosers;
  for (int64_t round : {1, 2, 3, 4, 999}) {
    for (const auto& [ref, m] : bracket(cat)) {
      if (m.round != round || m.winner) continue;
      ASSERT_TRUE(m.p1 && m.p2) << ref << " waits for a player";
      decide(m, *m.p1);
      EXPECT_EQ(opsCount(), ++ops);
      if (round == 1) roundOneLosers.push_back(*m.p2);
      if (round == 2) quarterLosers.push_back(*m.p2);
    }
  }
  b = bracket(cat);
  ASSERT_TRUE(b["R4M1"].winner && b["R999M1"].winner);
  ASSERT_EQ(roundOneLosers.size(), 4u);
  ASSERT_EQ(quarterLosers.size(), 4u);

  // The placement: final, third place, quarterfinal losers sharing 5th,
  // first-round losers sharing 9th, then the fourth of each group, level on
  // every figure, sharing 13th.
  auto placement = svc_->Placement(cat);
  ASSERT_TRUE(placement) << placement.error().text();
  EXPECT_TRUE(placement->Complete);
  using P = std::vector<league::Placement>;
  P want{{*b["R4M1"].p1, 1, "final"},
         {*b["R4M1"].p2, 2, "final"},
         {*b["R999M1"].p1, 3, "third_place"},
         {*b["R999M1"].p2, 4, "third_place"}};
  auto tier = [&](std::vector<std::string> ids, int64_t place, const std::string& stage) {
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids) want.push_back({id, place, stage});
  };
  tier(quarterLosers, 5, "bracket");
  tier(roundOneLosers, 9, "bracket");
  tier({p[15], p[14], p[13], p[12]}, 13, "group");
  EXPECT_EQ(placement->Placements, want);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops"), ops);
}

}  // namespace
}  // namespace quelvas::flow::testing
