// Conflicts decided through the local API against the publishing stand-in:
// a change from the web panel on one field of a row, a later change of
// another field here (or from the public page in the same pull), then
// "accepted": the web's field is taken, the later change stays, here and in
// what the stand-in receives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/server/server_fixture_test.hpp"
#include "core/syncer/syncer.hpp"
#include "tools/publish/publish.hpp"

namespace quelvas::server {
namespace {

using json = nlohmann::json;
using store::Value;

const std::string kToken(64, 'b');

struct Seeded {
  std::string tournament;
  std::string category;
  std::string match;  // a group match
};

class ConflictsSyncTest : public testing::ServerFixture {
 protected:
  ConflictsSyncTest() : ServerFixture("conflicts-sync", kToken, "5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    ASSERT_GT(online_.start(), 0);
    sync_ = syncer::Syncer::New(*db, online_.base(), [] { return Result<std::string>(std::string("tok-1")); });
  }
  void TearDown() override {
    sync_.reset();
    online_.stop();
    ServerFixture::TearDown();
  }

  json row(const std::string& table, const std::string& id) {
    auto r = flow::readRow(*db, table, {{"id", id}});
    EXPECT_TRUE(r && *r) << table << " " << id;
    return r && *r ? **r : json();
  }
  publish::Publisher& pub() { return online_.publisher(); }

  publish::PublishServer online_;
  std::unique_ptr<syncer::Syncer> sync_;

  // A tournament with one category of four players in one group, all of it
  // published.
  Seeded published() {
    flow::Service& svc = srv->Service();
    wire::TournamentBody in;
    in.name = "Copa de Talca";
    wire::CategoryBody c;
    c.name = "Todo competidor";
    c.max_players = 16;
    in.categories.push_back(c);
    Seeded s;
    s.tournament = svc.CreateTournament(in).value_or("");
    EXPECT_FALSE(s.tournament.empty());
    auto cat = db->query_one("SELECT id FROM categories WHERE tournament_id = ?", {s.tournament});
    EXPECT_TRUE(cat && *cat);
    s.category = (**cat)[0].as_text();
    std::vector<std::string> players;
    for (const char* name : {"Ana", "Bea", "Carla", "Dora"}) {
      wire::PlayerBody p;
      p.name = name;
      p.tournament_id = s.tournament;
      players.push_back(svc.CreatePlayer(p).value_or(""));
    }
    EXPECT_TRUE(svc.Enroll(s.category, players));
    auto g = svc.GenerateGroups(s.category, false);
    EXPECT_TRUE(g) << g.error().text();
    auto m = db->query_one(
        "SELECT gm.id FROM group_matches gm JOIN groups g ON g.id = gm.group_id WHERE g.category_id = ? "
        "ORDER BY gm.round, gm.id LIMIT 1",
        {s.category});
    EXPECT_TRUE(m && *m);
    s.match = (**m)[0].as_text();
    auto r = sync_->SyncTournament(s.tournament);
    EXPECT_TRUE(r) << r.error().text();
    return s;
  }
};

struct LaterCase {
  std::string name;
  std::string table;
  std::function<std::string(const Seeded&)> id;
  // The web panel's change: the field and its value.
  std::string webField;
  json webValue;
  // Changes taken in the same pull from the public page (none: null).
  std::function<json(json serverRow)> publicChange;
  // The later change made here through the API: method, path, body.
  std::function<std::tuple<std::string, std::string, std::string>(const Seeded&)> later;
  // What must still hold after the decision, here and as published.
  json kept;
};
void PrintTo(const LaterCase& c, std::ostream* os) { *os << c.name; }

class AcceptTest : public ConflictsSyncTest, public ::testing::WithParamInterface<LaterCase> {};

TEST_P(AcceptTest, TakesTheWebsFieldAndKeepsWhatChangedHereSince) {
  const auto& c = GetParam();
  Seeded s = published();
  ASSERT_FALSE(HasFailure());
  const std::string id = c.id(s);
  json web = row(c.table, id);
  json filed = web;
  web[c.webField] = c.webValue;
  pub().inject(s.tournament, "web:7", json::array({{{"table", c.table}, {"action", "upsert"}, {"row", web}}}),
               c.table + ".update");
  if (c.publicChange) {
    json page = c.publicChange(web);
    pub().inject(s.tournament, "public", json::array({{{"table", c.table}, {"action", "upsert"}, {"row", page}}}),
                 c.table + ".update");
  }
  auto pulled = sync_->Pull(s.tournament);
  ASSERT_TRUE(pulled) << pulled.error().text();
  ASSERT_EQ(pulled->filed, 1);

  auto [method, path, body] = c.later(s);
  auto later = call(method, path, body);
  ASSERT_EQ(later.status, 200) << later.body;

  // The listing carries the row as filed and the row as it stands now.
  auto listed = call("GET", "/v1/conflicts", "", {{"tournament_id", s.tournament}});
  ASSERT_EQ(listed.status, 200);
  json item = json::parse(listed.body)["conflicts"][0]["items"][0];
  EXPECT_EQ(item["local"], filed);
  for (const auto& [k, v] : c.kept.items()) EXPECT_EQ(item["current"][k], v) << k;
  if (!c.publicChange) {
    EXPECT_EQ(item["current"][c.webField], filed[c.webField]);
  }

  std::string conflict = json::parse(listed.body)["conflicts"][0]["id"];
  auto decided = call("POST", "/v1/conflicts/" + conflict, R"({"decision":"accepted"})");
  ASSERT_EQ(decided.status, 200) << decided.body;

  json here = row(c.table, id);
  EXPECT_EQ(here[c.webField], c.webValue);
  for (const auto& [k, v] : c.kept.items()) EXPECT_EQ(here[k], v) << k;

  auto pushed = sync_->SyncTournament(s.tournament);
  ASSERT_TRUE(pushed) << pushed.error().text();
  auto held = pub().ops(s.tournament);
  ASSERT_FALSE(held.empty());
  const json& op = held.back().op;
  EXPECT_EQ(op["kind"], "conflict.resolve");
  ASSERT_EQ(op["changes"].size(), 1u) << op.dump();
  EXPECT_EQ(op["changes"][0]["action"], "upsert");
  EXPECT_EQ(op["changes"][0]["row"], here) << "the published row is the row as it stands here";
}

const auto matchID = [](const Seeded& s) { return s.match; };
const auto categoryID = [](const Seeded& s) { return s.category; };
const auto tournamentID = [](const Seeded& s) { return s.tournament; };

INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptTest,
    ::testing::Values(
        LaterCase{"MatchMovedOnlineThenPlayedHere", "group_matches", matchID, "table_no", 5, nullptr,
                  [](const Seeded& s) {
                    return std::tuple{std::string("PUT"), "/v1/matches/" + s.match + "/result",
                                      std::string(R"({"sets":[{"p1":11,"p2":7},{"p1":11,"p2":9},{"p1":11,"p2":4}],)"
                                                  R"("played":true})")};
                  },
                  {{"p1_score", 3},
                   {"p2_score", 0},
                   {"sets", json::array({{{"p1", 11}, {"p2", 7}}, {{"p1", 11}, {"p2", 9}}, {{"p1", 11}, {"p2", 4}}})}}},
        LaterCase{"CategoryRenamedOnlineThenCupoHere", "categories", categoryID, "name", "Todo competidor A", nullptr,
                  [](const Seeded& s) {
                    return std::tuple{std::string("PATCH"), "/v1/categories/" + s.category,
                                      std::string(R"({"max_players":24})")};
                  },
                  {{"max_players", 24}}},
        LaterCase{"TournamentRenamedOnlineWithAPhoneFromThePageAndAVenueHere", "tournaments", tournamentID, "name",
                  "Copa de Talca 2025",
                  [](json server) {
                    server["contact_phone"] = "+56 9 1234 5678";
                    return server;
                  },
                  [](const Seeded& s) {
                    return std::tuple{std::string("PATCH"), "/v1/tournaments/" + s.tournament,
                                      std::string(R"({"venue_name":"Gimnasio Regional"})")};
                  },
                  {{"contact_phone", "+56 9 1234 5678"}, {"venue_name", "Gimnasio Regional"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quelvas::server
