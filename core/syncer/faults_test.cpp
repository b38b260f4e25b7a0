// Nothing is lost through a schedule of faults: the service unreachable,
// error answers, time-outs, a reply lost after the service applied a batch,
// and pages of server changes interleaved with local work.
#include <set>

#include "core/syncer/syncer_fixture_test.hpp"

namespace quelvas::syncer::testing {
namespace {

using json = nlohmann::json;

class FaultScheduleTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // Short request limit so the time-outs of the schedule are quick.
    makeSyncer(Timing{60s, 2s, 5s, 300s, 2s});
  }
  std::string serverPlayer() { return fmt::format("e0000000-0000-4000-8000-{:012d}", ++serverPlayers_); }
  // A player registered on the public page: applied here.
  void publicPlayer(const std::string& t) {
    std::string id = serverPlayer();
    pub().inject(t, "public", upsertOf("users", userRow(id, "Pública " + id.substr(24))), "player.create");
    applied_.push_back(id);
  }
  // Fails with `code` (or any failure when empty).
  void passFails(const std::string& code) {
    auto r = sync_->SyncAll();
    ASSERT_FALSE(r) << "the pass was expected to fail with " << code;
    if (!code.empty()) {
      EXPECT_TRUE(r.error().is(code)) << r.error().text();
    }
  }
  void players(const std::string& t, int n) {
    for (int i = 0; i < n; ++i) makePlayer(t);
  }

  int serverPlayers_ = 0;
  std::vector<std::string> applied_;
};

TEST_F(FaultScheduleTest, EveryOperationOnceInOrderAndEveryServerChangeTakenOrFiled) {
  std::string t = makeTournament("2024-05-01"), u = makeTournament("2024-04-01");
  players(t, 30);
  players(u, 3);
  pub().setPageSize(3);

  // Unreachable: the queue waits.
  server_.offline();
  passFails("OFFLINE");
  players(t, 20);
  ASSERT_TRUE(server_.online());

  // Server work while this computer's is still queued: a referee's result on
  // a player this computer just created (filed), a web-panel edit (filed) and
  // public registrations (applied).
  std::string mine = makePlayer(t, "Local");
  std::vector<int64_t> filed;
  filed.push_back(pub().inject(t, "table:4", upsertOf("users", userRow(mine, "Desde la mesa")), "match.result"));
  for (int i = 0; i < 4; ++i) publicPlayer(t);
  auto cat = db_->query_one("SELECT id FROM categories WHERE tournament_id = ?", {t});
  auto catRow = flow::readRow(*db_, "categories", {{"id", (**cat)[0].as_text()}});
  json webCat = **catRow;
  webCat["name"] = "Renombrada en la web";
  filed.push_back(pub().inject(t, "web:77", upsertOf("categories", webCat), "category.update"));

  // Error answers on the push.
  pub().fail(publish::Route::Ops, publish::Fault::error(500, "MAINTENANCE", "en mantención"));
  passFails("MAINTENANCE");
  pub().fail(publish::Route::Ops, publish::Fault::answer(502, "Bad Gateway"));
  passFails("SYNC_HTTP_502");
  EXPECT_EQ(lastError(t)["msg"], "Bad Gateway");

  // A time-out without an answer.
  pub().fail(publish::Route::Ops, publish::Fault::hang(10s));
  passFails("OFFLINE");
  pub().release();
  players(t, 250);  // more than a batch now waits

  // The service applies the first batch but its reply is lost: the batch goes
  // again and comes back as duplicates.
  pub().fail(publish::Route::Ops, publish::Fault::lostReply(10s));
  passFails("OFFLINE");
  pub().release();
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE tournament_id = ? AND pushed_at IS NOT NULL", {t}), 0)
      << "the reply never arrived";
  EXPECT_EQ(pub().ops(t).size(), 200u) << "but the service holds the batch";

  // Pull faults: an error answer, then a page lost in flight.
  pub().fail(publish::Route::Changes, publish::Fault::answer(500, ""));
  passFails("SYNC_HTTP_500");
  for (int i = 0; i < 5; ++i) publicPlayer(t);
  pub().fail(publish::Route::Changes, publish::Fault::lostReply(10s));
  passFails("OFFLINE");
  pub().release();
  players(t, 7);
  for (int i = 0; i < 3; ++i) publicPlayer(u);
  for (int i = 0; i < 2; ++i) publicPlayer(t);

  // The faults stop: the worker catches up in one pass.
  auto r = sync_->SyncAll();
  ASSERT_TRUE(r) << r.error().text();

  for (const std::string& id : {t, u}) {
    SCOPED_TRACE(id);
    auto rows = db_->query("SELECT id, device_seq, server_seq, pushed_at FROM ops WHERE tournament_id = ? ORDER BY device_seq",
                           {id});
    ASSERT_TRUE(rows);
    auto held = pub().ops(id);
    ASSERT_EQ(held.size(), rows->size()) << "every operation exactly once";
    std::set<std::string> ids;
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(held[i].op["device_seq"], int64_t(i + 1)) << "in order";
      EXPECT_EQ(held[i].op["id"], (*rows)[i][0].as_text());
      EXPECT_EQ((*rows)[i][2], Value(held[i].server_seq));
      EXPECT_FALSE((*rows)[i][3].is_null());
      ids.insert(held[i].op["id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), held.size());
    EXPECT_EQ(scalar("SELECT last_server_seq FROM sync_state WHERE tournament_id = ?", {id}), Value(pub().lastSeq(id)));
    EXPECT_TRUE(lastError(id).is_null());
  }
  // The lost batch was sent again and answered as duplicates.
  EXPECT_EQ(pub().duplicates(t), 200u);

  // Server changes: the public ones are here, the two clashing ones are filed.
  for (const auto& id : applied_) EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = ?", {id}), 1) << id;
  auto open = db_->query("SELECT server_seq FROM conflicts WHERE tournament_id = ? AND resolved_at IS NULL ORDER BY server_seq",
                         {t});
  ASSERT_TRUE(open);
  std::vector<int64_t> got;
  for (const auto& row : *open) got.push_back(row[0].as_int());
  EXPECT_EQ(got, filed);
  EXPECT_EQ(localUser(mine)["name"], "Local");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts"), 2);

  EXPECT_EQ(scalar("PRAGMA integrity_check"), Value("ok"));
}

}  // namespace
}  // namespace quelvas::syncer::testing
