// The sync worker against the publishing stand-in: push, pull, conflicts,
// catalog, errors and the loop.
#include <thread>

#include "core/syncer/syncer_fixture_test.hpp"

namespace quelvas::syncer::testing {
namespace {

using json = nlohmann::json;

// Each test drives one worker between a local database, where the make helpers queue operations in
// ops, and a publisher that logs every request and can be told to fail. Push moves queued
// operations out and brings back their server_seq; Pull takes changes put in with inject and
// either writes the rows or files a conflict. Pushed operations and injected changes share one
// publisher sequence, so the order of calls in a test decides the numbers it expects. Results are
// read from the tables, the request log and the notices. The loop tests run the worker on its own
// thread and keep in step by counting events.
class SyncTest : public SyncFixture {};

// ---- push ----

TEST_F(SyncTest, PushSendsTheQueueInBatchesOf200WithTheWireHeaders) {
  std::string t = makeTournament();
  // The tournament queues one operation itself, so 449 players bring the queue to 450, which
  // splits as 200, 200 and 50.
  for (int i = 0; i < 449; ++i) makePlayer(t);
  ASSERT_EQ(count("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL"), 450);

  auto n = sync_->Push(t);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 450);

  std::vector<size_t> sizes;
  for (const auto& r : pub().log()) {
    EXPECT_EQ(r.authorization, "Bearer tok-1");
    EXPECT_EQ(r.protocol, "1");
    EXPECT_EQ(r.contentType, "application/json");
    sizes.push_back(json::parse(r.body)["ops"].size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
  auto held = pub().ops(t);
  ASSERT_EQ(held.size(), 450u);
  for (size_t i = 0; i < held.size(); ++i) {
    // Operations must arrive in the order they were queued: the one at index 0 carries device_seq
    // 1, the last carries 450.
    EXPECT_EQ(held[i].op["device_seq"], int64_t(i + 1));
    EXPECT_TRUE(held[i].op["args"].is_object()) << "args travel as the object itself";
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL OR server_seq IS NULL"), 0);
  // Nothing else has used the publisher's sequence here, so server_seq and device_seq agree at
  // 450. With an injected change in between they would differ.
  EXPECT_EQ(scalar("SELECT server_seq FROM ops WHERE device_seq = 450"), Value(int64_t{450}));
  EXPECT_FALSE(scalar("SELECT last_push_at FROM sync_state WHERE tournament_id = ?", {t}).is_null());
}

TEST_F(SyncTest, RefusedOperationStopsThePushAndSkipsThePull) {
  std::string t = makeTournament();
  makePlayer(t);
  makePlayer(t);
  makePlayer(t);
  // The position counts from zero: the queue is device_seq 1 to 4 (tournament, then three
  // players), so position 2 is device_seq 3 and the two before it are accepted.
  pub().refuseAt(2, "OP_REJECTED", "el jugador ya existe");

  auto r = sync_->SyncTournament(t);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("OP_REJECTED")) << r.error().text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE pushed_at IS NOT NULL"), 2);
  // The refusal is kept on the operation itself as well as on the tournament, which is checked
  // below.
  EXPECT_EQ(scalar("SELECT last_error FROM ops WHERE device_seq = 3"),
            Value(R"({"code":"OP_REJECTED","msg":"el jugador ya existe"})"));
  EXPECT_EQ(pub().count(Route::Changes), 0u);
  EXPECT_EQ(lastError(t)["code"], "OP_REJECTED");

  // Accepted later: the refused op heads the next batch and the queue moves on.
  ASSERT_TRUE(sync_->SyncTournament(t));
  // Acceptance must also clear last_error on the operation, not just set pushed_at.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL OR last_error IS NOT NULL"), 0);
  // The refused pass made a single request, since its pull was skipped, so entry 1 of the log is
  // the second push. It starts at device_seq 3: the accepted 1 and 2 are not sent again.
  EXPECT_EQ(json::parse(pub().log()[1].body)["ops"][0]["device_seq"], 3);
  EXPECT_TRUE(lastError(t).is_null());
}

TEST_F(SyncTest, FullBatchWithoutProgressEndsThePush) {
  std::string t = makeTournament();
  // With the tournament's own operation this makes exactly 200, a full batch. Its size alone would
  // suggest that more is waiting, so the push needs another reason to stop.
  for (int i = 0; i < 199; ++i) makePlayer(t);
  // A 409 that neither applies nor names a failed operation.
  pub().fail(Route::Ops, Fault::answer(409, R"({"applied":[],"failed":null})"), 5);
  auto n = sync_->Push(t);
  ASSERT_FALSE(n);
  // One request shows that the same batch is not sent over and over when the reply moves nothing
  // forward.
  EXPECT_EQ(pub().count(Route::Ops), 1u);
}

// ---- pull and the conflict rule ----

struct OriginCase {
  std::string name;
  std::string origin;
  bool localQueued;  // a local operation on the row is not yet published
  // True when the change must end up in conflicts with the local row untouched; false when it must
  // be written.
  bool filed;
};
// Lets GoogleTest name the case in its output instead of dumping the struct's bytes.
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

class OriginTest : public SyncFixture, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginTest, AppliesOrFilesByOriginAndLocalWork) {
  const auto& c = GetParam();
  std::string t = makeTournament();
  ASSERT_TRUE(sync_->SyncTournament(t));  // the tournament's own op is published
  std::string p = makePlayer(t, "Ana");
  // Publishing the player's operation is what separates finished local work from queued work; the
  // row's content is the same in both cases.
  if (!c.localQueued) {
    ASSERT_TRUE(sync_->Push(t));
  }
  pub().inject(t, c.origin, upsertOf("users", userRow(p, "Ana María")), "player.update");

  auto r = sync_->Pull(t);
  ASSERT_TRUE(r) << r.error().text();
  // A change counts as filed or as applied, not both, so the two expectations mirror each other.
  EXPECT_EQ(r->filed, c.filed ? 1 : 0);
  EXPECT_EQ(r->applied, c.filed ? 0 : 1);
  EXPECT_EQ(localUser(p)["name"], c.filed ? "Ana" : "Ana María");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts WHERE tournament_id = ?", {t}), c.filed ? 1 : 0);
  // The sequence moves on after a filed change too; otherwise the next pull would meet the same
  // change again.
  EXPECT_EQ(scalar("SELECT last_server_seq FROM sync_state WHERE tournament_id = ?", {t}),
            Value(pub().lastSeq(t)));
}

// A web change is filed even with nothing queued, and a public one is written even over queued
// work. For a table the queue decides: filed while the player's operation waits, applied once it
// is published.
INSTANTIATE_TEST_SUITE_P(Origins, OriginTest,
                         ::testing::Values(OriginCase{"WebAlways", "web:4f1c", false, true},
                                           OriginCase{"TableOverQueuedResult", "table:3", true, true},
                                           OriginCase{"TableAfterPublishedWork", "table:3", false, false},
                                           OriginCase{"PublicEvenOverQueuedWork", "public", true, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncTest, FiledConflictKeepsTheLocalRowsAndIsFiledOnce) {
  std::string t = makeTournament();
  std::string p = makePlayer(t, "Ana");
  // No local row has this id, so the second change covers a deletion of something this computer
  // does not hold.
  std::string fresh = "b2000000-0000-4000-8000-000000000002";
  json changes = json::array({{{"table", "users"}, {"action", "upsert"}, {"row", userRow(p, "Web")}},
                              {{"table", "users"}, {"action", "delete"}, {"key", {{"id", fresh}}}}});
  int64_t seq = pub().inject(t, "web:9", changes, "player.update");
  ASSERT_TRUE(sync_->Pull(t));

  auto row = db_->query_one("SELECT server_seq, origin, kind, local_rows FROM conflicts WHERE tournament_id = ?", {t});
  // Two checks: the query succeeded, and it found a row. Both must hold before the double
  // dereference below.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)[0], Value(seq));
  EXPECT_EQ((**row)[1], Value("web:9"));
  EXPECT_EQ((**row)[2], Value("player.update"));
  json local = json::parse((**row)[3].as_text());
  // local_rows holds one entry for each change of the operation, in the same order, with the row
  // as it stands here.
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0], json({{"key", {{"id", p}}}, {"row", localUser(p)}, {"table", "users"}}));
  // A row missing here is stored as null under its key, so the entry still tells which row was
  // meant.
  EXPECT_EQ(local[1], json({{"key", {{"id", fresh}}}, {"row", nullptr}, {"table", "users"}}));

  // Pulled again from the start (as after a lost reply): still one conflict.
  ASSERT_TRUE(db_->exec("UPDATE sync_state SET last_server_seq = 0 WHERE tournament_id = ?", {t}));
  ASSERT_TRUE(sync_->Pull(t));
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts"), 1);
}

TEST_F(SyncTest, PullPagesFromTheLastSequenceTaken) {
  std::string t = makeTournament();
  ASSERT_TRUE(sync_->Push(t));  // sequence 1 is this computer's own op
  // The five changes below get sequences 2 to 6. Pages of two then hold 2 and 3, 4 and 5, and
  // finally 6.
  pub().setPageSize(2);
  for (int i = 0; i < 5; ++i) {
    pub().inject(t, "public", upsertOf("users", userRow(fmt::format("b3000000-0000-4000-8000-{:012d}", i), "P")));
  }
  auto r = sync_->Pull(t);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->applied, 5);
  std::vector<std::string> targets;
  for (const auto& l : pub().log()) {
    if (l.target.find("/changes") != std::string::npos) targets.push_back(l.target.substr(l.target.find('?')));
  }
  // The first request asks from 0 because a push does not move last_server_seq. The next asks from
  // 3, not 2, so this computer's own operation at 1 took no place in the page.
  EXPECT_EQ(targets, (std::vector<std::string>{"?since=0", "?since=3", "?since=5"}));
  EXPECT_EQ(scalar("SELECT last_server_seq FROM sync_state WHERE tournament_id = ?", {t}), Value(int64_t{6}));
  EXPECT_FALSE(scalar("SELECT last_pull_at FROM sync_state WHERE tournament_id = ?", {t}).is_null());
}

TEST_F(SyncTest, ChangeThatBreaksTheContractStopsThePullThere) {
  std::string t = makeTournament();
  ASSERT_TRUE(sync_->Push(t));
  // Sequence 1 is the tournament's own operation, so the good change is 2, the bad one 3 and the
  // one after it 4.
  int64_t good = pub().inject(t, "public", upsertOf("users", userRow("b4000000-0000-4000-8000-000000000001", "A")));
  int64_t bad = pub().inject(t, "web:1", upsertOf("settings", {{"key", "local_actor_id"}, {"value", "x"}}));
  pub().inject(t, "public", upsertOf("users", userRow("b4000000-0000-4000-8000-000000000002", "B")));

  // The first pass applies change 2 and stops at 3. The second starts from 2, meets 3 at once and
  // fails the same way, with the position unchanged and change 4 not reached.
  for (int pass = 0; pass < 2; ++pass) {
    auto r = sync_->Pull(t);
    ASSERT_FALSE(r);
    // The first number is the server sequence; the second is the index of the change inside that
    // operation, counted from zero.
    EXPECT_TRUE(r.error().text().starts_with(fmt::format("cambio {} del servidor: cambio 0: TABLE_NOT_SYNCABLE", bad)))
        << r.error().text();
    EXPECT_EQ(scalar("SELECT last_server_seq FROM sync_state WHERE tournament_id = ?", {t}), Value(good));
  }
  // The bad change comes from the web, an origin whose valid changes are filed, so the contract
  // check has to come before the conflict rule.
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts"), 0) << "an unchecked change is never filed";
}

// Each tournament's pass tells what it wrote here, in catalog order, also
// when it stopped at a later change (each change taken was committed); a
// change filed as a conflict wrote nothing.
TEST_F(SyncTest, APassTellsTheTablesItWrote) {
  std::string t = makeTournament();
  ASSERT_TRUE(sync_->SyncTournament(t));
  std::string p = makePlayer(t, "Ana");
  // With Ana's operation published, the table change below is applied; still queued, it would be
  // filed and its table would not be told for that reason.
  ASSERT_TRUE(sync_->Push(t));
  notices_.clear();
  pub().inject(t, "public",
               json::array({{{"table", "registrations"},
                             {"action", "delete"},
                             {"key", {{"id", "b5000000-0000-4000-8000-000000000001"}}}}}));
  pub().inject(t, "table:3", upsertOf("users", userRow(p, "Ana María")));
  pub().inject(t, "web:1", upsertOf("users", userRow(p, "Ana (web)")));
  ASSERT_TRUE(sync_->SyncTournament(t));
  // The registrations change arrived first, yet users is named first: the order comes from the
  // catalog, not from arrival.
  EXPECT_EQ(notices_.items(), std::vector<std::string>{t + " sync users registrations"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts"), 1);

  notices_.clear();
  pub().inject(t, "public", upsertOf("users", userRow(p, "Ana María Díaz")));
  pub().inject(t, "web:1", upsertOf("settings", {{"key", "local_actor_id"}, {"value", "x"}}));
  ASSERT_FALSE(sync_->SyncTournament(t));
  EXPECT_EQ(localUser(p)["name"], "Ana María Díaz");
  EXPECT_EQ(notices_.items(), std::vector<std::string>{t + " sync users"});

  notices_.clear();
  ASSERT_FALSE(sync_->SyncTournament(t));
  // This pass starts right at the bad change and writes nothing, but the notice still goes out,
  // without table names.
  EXPECT_EQ(notices_.items(), std::vector<std::string>{t + " sync"});
}

// ---- errors of the wire ----

struct WireCase {
  std::string name;
  // Empty when the publisher is to answer normally, as in the case where it cannot be reached at
  // all.
  std::optional<Fault> fault;
  bool offline = false;
  std::string code;
  // Left empty, the recorded message is not checked.
  std::string msg;
};
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireTest : public SyncFixture, public ::testing::WithParamInterface<WireCase> {};

TEST_P(WireTest, FailureIsRecordedForTheTournament) {
  const auto& c = GetParam();
  std::string t = makeTournament();
  // The new tournament has an operation waiting, so the push is sure to make a request that meets
  // this fault.
  if (c.fault) pub().fail(Route::Ops, *c.fault);
  if (c.offline) server_.offline();
  auto r = sync_->SyncTournament(t);
  ASSERT_FALSE(r);
  json e = lastError(t);
  EXPECT_EQ(e["code"], c.code);
  if (!c.msg.empty()) {
    EXPECT_EQ(e["msg"], c.msg);
  }
  EXPECT_EQ(notices_.items(), std::vector<std::string>{t + " sync"});
}

// A body without a code gives SYNC_HTTP_ plus the status, with the text trimmed: "  Bad Gateway\n"
// on a 502 becomes SYNC_HTTP_502 and "Bad Gateway". A coded error keeps its own code, and a 200
// that cannot be read becomes SYNC_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Faults, WireTest,
    ::testing::Values(
        WireCase{"PlainText502", Fault::answer(502, "  Bad Gateway\n"), false, "SYNC_HTTP_502", "Bad Gateway"},
        WireCase{"CodedError", Fault::error(500, "MAINTENANCE", "en mantención"), false, "MAINTENANCE",
                 "en mantención"},
        WireCase{"EmptyErrorBody", Fault::answer(500, ""), false, "SYNC_HTTP_500", ""},
        WireCase{"UnreadableReply", Fault::answer(200, "<html>"), false, "SYNC_ERROR", ""},
        WireCase{"Unreachable", std::nullopt, true, "OFFLINE", "no hay conexión con 127.0.0.1"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SyncTest, TokenFailureIsReturnedUnchangedAndNothingIsSent) {
  std::string t = makeTournament();
  setToken(std::unexpected(Error("UNAUTHORIZED", "iniciá sesión")));
  auto r = sync_->SyncAll();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("UNAUTHORIZED"));
  EXPECT_TRUE(pub().log().empty());
  // Although no request went out, the failure is still recorded on the tournament.
  EXPECT_EQ(lastError(t), json({{"code", "UNAUTHORIZED"}, {"msg", "iniciá sesión"}}));
}

// The publishing service refuses an access token that is still good here
// (it expired on the service's side): the token is renewed and the request
// sent again before anything is reported; a token refused again is.
TEST_F(SyncTest, ARefusedAccessTokenIsRenewedAndTheRequestSentAgain) {
  std::string t = makeTournament();
  pub().setToken("tok-2");
  std::vector<std::string> rejected;
  // The callback receives the refused token and must have the new one in place when it returns,
  // because the request is then sent again.
  sync_->Rejected = [&](const std::string& token) {
    rejected.push_back(token);
    setToken(std::string("tok-2"));
  };
  ASSERT_TRUE(sync_->SyncAll());
  // One renewal serves the whole pass: later requests already carry tok-2.
  EXPECT_EQ(rejected, std::vector<std::string>{"tok-1"});
  EXPECT_EQ(lastError(t), nullptr);
  EXPECT_EQ(pub().ops(t).size(), 1u);
  for (const auto& l : pub().log()) {
    // The refused attempts stay in the log with the old token, so they are left out of this check.
    if (l.status != 401) {
      EXPECT_EQ(l.authorization, "Bearer tok-2") << l.target;
    }
  }

  // Refused again after the renewal: that is the failure, and one renewal
  // was asked for each request.
  makePlayer(t);
  // The callback still hands out tok-2, so the renewed token is refused as well.
  pub().setToken("tok-3");
  rejected.clear();
  pub().clearLog();
  ASSERT_FALSE(sync_->SyncAll());
  EXPECT_EQ(lastError(t)["code"], "UNAUTHORIZED");
  // Each request appears twice in the log, first try and repeat, against one call of Rejected.
  EXPECT_EQ(rejected.size() * 2, pub().log().size());
}

TEST_F(SyncTest, OfflinePassMarksEveryTournamentAndKeepsSinceWhen) {
  std::string a = makeTournament("2024-05-01"), b = makeTournament("2024-06-01"), undated = makeTournament();
  // Latest date first, and a tournament without a date last. The notices below follow this same
  // order.
  EXPECT_EQ(*sync_->tournaments(), (std::vector<std::string>{b, a, undated}));
  server_.offline();
  auto r = sync_->SyncAll();
  ASSERT_FALSE(r);
  EXPECT_TRUE(sync_->isOwnOffline(r.error()));
  EXPECT_EQ(notices_.items(), (std::vector<std::string>{b + " sync", a + " sync", undated + " sync"}));
  // An old time works as a marker: had the second offline pass written the time anew, the count
  // below would not be 3.
  ASSERT_TRUE(db_->exec("UPDATE sync_state SET last_error_at = '2000-01-01T00:00:00Z'"));
  ASSERT_FALSE(sync_->SyncAll());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE last_error_at = '2000-01-01T00:00:00Z' "
                  "AND json_extract(last_error, '$.code') = 'OFFLINE'"),
            3);

  ASSERT_TRUE(server_.online());
  ASSERT_TRUE(sync_->SyncAll());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE last_error IS NULL AND last_error_at IS NULL"), 3);
}

// ---- catalog ----

TEST_F(SyncTest, CatalogStoresClubsAndPlayersAndAsksFromItsTime) {
  std::string club = "c2000000-0000-4000-8000-000000000001", player = "b5000000-0000-4000-8000-000000000001";
  pub().setCatalog(json::array({{{"id", club}, {"name", "Club Ñuñoa"}, {"slug", "nunoa"}}}),
                   json::array({{{"id", player},
                                 {"name", "Eva"},
                                 {"club_id", club},
                                 {"ranking_points", 1500},
                                 {"has_account", true}}}),
                   "2024-03-09T21:30:05+00:00");
  ASSERT_TRUE(sync_->Catalog());
  // The club came without a city, which is stored as null rather than refused.
  EXPECT_EQ(scalar("SELECT city FROM clubs WHERE id = ?", {club}), Value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = ? AND has_account = 1 AND ranking_points = 1500", {player}),
            1);
  ASSERT_TRUE(sync_->Catalog());
  // The time of the first reply is sent back exactly as received, escaped for a query: each colon
  // becomes %3A and the plus sign %2B, since a bare plus is commonly read as a space.
  EXPECT_EQ(pub().log().back().target, "/sync/catalog?updated_since=2024-03-09T21%3A30%3A05%2B00%3A00");
  EXPECT_EQ(pub().log().front().target, "/sync/catalog");
}

TEST_F(SyncTest, BrokenCatalogKeepsItsTimeAndTheTournamentsStillSync) {
  std::string t = makeTournament();
  pub().setCatalog(json::array({{{"id", "c3"}, {"name", "Sin slug"}}}), json::array(), "2024-04-01T00:00:00Z");
  auto r = sync_->SyncAll();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("club c3: ")) << r.error().text();
  // Without a stored time the next pass asks for the same catalog again, so nothing is lost by the
  // failure.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'catalog_as_of'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clubs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL"), 0);
  // The catalog's error is returned by SyncAll but not blamed on the tournament, whose operations
  // were published.
  EXPECT_TRUE(lastError(t).is_null());
}

// ---- the loop ----

class LoopTest : public SyncFixture {
 protected:
  // The product's timing: the test moves the loop on with Expire() and Kick()
  // at once, so whether a real wait also ran out changes nothing.
  void startLoop() {
    sync_->OnWait = [this](std::string_view what, std::chrono::milliseconds d) {
      events_.add(fmt::format("{} {}", what, d.count()));
    };
    // A failed pass is recorded by its code, so every failure in these tests must be a coded
    // error.
    sync_->OnPass = [this](const Result<>& r) { events_.add(r ? "pass ok" : "pass " + r.error().coded()->code()); };
    loop_ = std::jthread([this](std::stop_token st) { sync_->Run(st); });
  }
  void TearDown() override {
    // StopCancelsARequestInFlight joins the thread itself, and joining twice would throw. The
    // thread must end before the fixture below it is torn down, because it is still using the
    // worker.
    if (loop_.joinable()) {
      loop_.request_stop();
      loop_.join();
    }
    SyncFixture::TearDown();
  }
  Events events_;
  // Declared after events_ so that it is destroyed, and joined, first: the thread writes to
  // events_ until it ends.
  std::jthread loop_;
};

TEST_F(LoopTest, BacksOffWhileOfflineAndResetsAfterSuccess) {
  makeTournament();
  server_.offline();
  startLoop();
  ASSERT_TRUE(events_.waitCount(2));  // the first pass runs at once
  for (int i = 0; i < 3; ++i) {
    // Waits for the entry of the coming delay (3, 5, then 7) before ending it, so each Expire
    // falls in the wait it is meant for.
    ASSERT_TRUE(events_.waitCount(3 + 2 * i));
    sync_->Expire();
  }
  // Entry 9 is the 40000 wait. No pass is running then, so the server can come back without
  // changing a pass halfway.
  ASSERT_TRUE(events_.waitCount(9));
  ASSERT_TRUE(server_.online());
  sync_->Expire();
  ASSERT_TRUE(events_.waitCount(11));
  // The wait doubles with each failure, 5000 to 40000, and one good pass brings back the ordinary
  // 60000.
  EXPECT_EQ(events_.items(),
            (std::vector<std::string>{"delay 0", "pass OFFLINE", "delay 5000", "pass OFFLINE", "delay 10000",
                                      "pass OFFLINE", "delay 20000", "pass OFFLINE", "delay 40000", "pass ok",
                                      "delay 60000"}));
}

TEST_F(LoopTest, SignedOutBacksOffLikeOffline) {
  setToken(std::unexpected(Error("UNAUTHORIZED", "iniciá sesión")));
  startLoop();
  ASSERT_TRUE(events_.waitCount(3));
  EXPECT_EQ(events_.items(), (std::vector<std::string>{"delay 0", "pass UNAUTHORIZED", "delay 5000"}));
}

TEST_F(LoopTest, KicksDuringOneWaitGiveOnePass) {
  startLoop();
  ASSERT_TRUE(events_.waitCount(3));  // first pass done, waiting 60 s
  sync_->Kick();
  ASSERT_TRUE(events_.waitCount(4));  // the short wait after the kick
  // These two fall within the short wait already begun, and they add neither another wait nor
  // another pass to the list.
  sync_->Kick();
  sync_->Kick();
  sync_->Expire();
  ASSERT_TRUE(events_.waitCount(6));
  auto items = events_.items();
  // Skips the three entries of the first pass: "delay 0", "pass ok" and "delay 60000".
  EXPECT_EQ(std::vector<std::string>(items.begin() + 3, items.end()),
            (std::vector<std::string>{"kick 2000", "pass ok", "delay 60000"}));
}

TEST_F(LoopTest, StopCancelsARequestInFlight) {
  makeTournament();
  pub().fail(Route::Catalog, Fault::hang(10min));
  startLoop();
  // The stop must come while the request is open; any earlier and the test would not show that it
  // is cut short.
  ASSERT_TRUE(pub().waitRequests(Route::Catalog, 1));
  loop_.request_stop();
  loop_.join();  // returns without waiting for the 30 s limit
  // Unlike a broken catalog, after which the tournaments still sync, a stop ends the pass before
  // it touches them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state"), 0) << "a cancelled pass records no failure";
}

}  // namespace
}  // namespace quelvas::syncer::testing
