#pragma once
// A server over a fresh database with the sync worker and the publishing
// stand-in: a tournament published, changes injected as if made on the web,
// pulled and filed as conflicts, then decided through the local API.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/server/server_fixture_test.hpp"
#include "core/syncer/syncer.hpp"
#include "tools/publish/publish.hpp"

namespace quelvas::server::testing {

using json = nlohmann::json;
using store::Value;

inline const std::string kSyncToken(64, 'b');

struct Seeded {
  std::string tournament;
  std::string category;
  std::string match;  // a group match
};

class ConflictsSyncTest : public ServerFixture {
 protected:
  ConflictsSyncTest() : ServerFixture("conflicts-sync", kSyncToken, "5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f") {}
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

}  // namespace quelvas::server::testing
