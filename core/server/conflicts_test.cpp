// The conflict endpoints, their labels, and the notices of a sync pass.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;
using store::Value;

// Drives the conflict endpoints and the sync announcements of a test server, checking both HTTP
// answers and published events. A shared fixture seeds one tournament with a category, a player, a
// group and a match, and subscribes to the server's events before a test body runs. Tests write
// conflict rows straight into the database, then list or resolve them over HTTP and compare the
// rows and events left behind. For sync passes, a fake worker captures the server's callback so
// that a test can play a finished pass by calling it. Reading events empties the subscription, so
// each check sees only what was published since the previous read.
const std::string kToken(64, 'a');
const std::string kT = "70000000-0000-4000-8000-000000000001";
const std::string kCat = "71000000-0000-4000-8000-000000000001";
const std::string kAna = "72000000-0000-4000-8000-000000000001";
const std::string kGroup = "73000000-0000-4000-8000-000000000001";
const std::string kMatch = "74000000-0000-4000-8000-000000000001";

class ConflictsTest : public testing::ServerFixture {
 protected:
  ConflictsTest() : ServerFixture("conflicts", kToken, "5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f") {}
  void SetUp() override {
    // A fatal failure in the base set-up returns here, before srv and the database are used below.
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    sub_ = srv->events().subscribe();
    // The inserts run from parent to child, so each row names only ids that already exist.
    sql("INSERT INTO tournaments (id, name, slug, date, status) VALUES (?, 'Copa', 'copa', '2024-03-09', 'registration')",
        {kT});
    sql("INSERT INTO categories (id, tournament_id, name, ordinal) VALUES (?, ?, 'Todo competidor', 1)", {kCat, kT});
    sql("INSERT INTO users (id, name) VALUES (?, 'Ana Díaz')", {kAna});
    sql("INSERT INTO groups (id, category_id, name) VALUES (?, ?, 'A')", {kGroup, kCat});
    // Only p1_id is filled in. The missing opponent is what makes the match label end in "—" in
    // the listing test.
    sql("INSERT INTO group_matches (id, group_id, round, p1_id) VALUES (?, ?, 1, ?)", {kMatch, kGroup, kAna});
  }
  void TearDown() override {
    // Must come before the base tear-down, since it still goes through srv.
    srv->events().unsubscribe(sub_);
    ServerFixture::TearDown();
  }
  // The result is tested twice, once for a successful read and once for a row being found. If
  // either fails, the test is marked failed but goes on with a null Json.
  Json readRow(const std::string& table, const std::string& id) {
    auto r = flow::readRow(*db, table, {{"id", id}});
    EXPECT_TRUE(r && *r);
    return r && *r ? Json(**r) : Json();
  }
  // Files a conflict as the sync worker does; returns its id.
  std::string file(int64_t seq, std::string origin, nlohmann::json changes, nlohmann::json local) {
    // The sequence number is zero-padded to twelve digits, so seq 9 gives an id ending in
    // 000000000009. Within a test each call needs its own seq, or two conflicts would share an id.
    std::string id = fmt::format("75000000-0000-4000-8000-{:012d}", seq);
    sql("INSERT INTO conflicts (id, tournament_id, server_seq, origin, kind, changes, local_rows, detected_at) "
        "VALUES (?, ?, ?, ?, 'x.update', ?, ?, '2024-03-09T20:00:00Z')",
        {id, kT, seq, origin, changes.dump(), local.dump()});
    return id;
  }
  Response list(const std::string& t) { return call("GET", "/v1/conflicts", "", {{"tournament_id", t}}); }
  // Drains the subscription without waiting, so an event must already be queued when this is
  // called. Only "tournament.changed" carries its data in the returned text; other events are
  // reduced to their name.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    std::shared_ptr<const event> e;
    while (sub_->next(std::chrono::milliseconds(0), e) == subscriber::Wait::Event) {
      out.push_back(e->name == "tournament.changed" ? e->name + " " + encodeJSON(e->data) : e->name);
    }
    return out;
  }

  std::shared_ptr<subscriber> sub_;
};

TEST_F(ConflictsTest, ListNeedsALowerCaseTournamentID) {
  // The second value is a well-formed id except for its capital A, which is enough to be refused.
  for (std::string bad : {"", "70000000-0000-4000-8000-00000000000A", "copa"}) {
    auto r = list(bad);
    EXPECT_EQ(r.status, 422) << bad;
    EXPECT_EQ(Json::parse(r.body)["msg"], "falta tournament_id");
  }
  auto r = list(kT);
  EXPECT_EQ(r.status, 200);
  // With nothing filed the list is an empty array, not null, and the body ends in a newline.
  EXPECT_EQ(r.body, "{\"conflicts\":[]}\n");
}

TEST_F(ConflictsTest, ListsOpenConflictsInServerOrderWithLabels) {
  Json cat = readRow("categories", kCat);
  Json match = readRow("group_matches", kMatch);
  Json serverCat = cat;
  serverCat["name"] = "Desde la web";
  // Conflicts are filed as 9, 4, 7, 8, so that insertion order cannot pass for server order. With
  // 7 resolved, the list must read 4, 8, 9.
  file(9, "public", nlohmann::json::array({{{"table", "group_matches"}, {"action", "upsert"}, {"row", match}}}),
       nlohmann::json::array({{{"table", "group_matches"}, {"key", {{"id", kMatch}}}, {"row", match}}}));
  file(4, "table:3",
       nlohmann::json::array({{{"table", "categories"}, {"action", "upsert"}, {"row", serverCat}},
                              {{"table", "categories"}, {"action", "delete"}, {"key", {{"id", kCat}}}}}),
       nlohmann::json::array({{{"table", "categories"}, {"key", {{"id", kCat}}}, {"row", cat}},
                              {{"table", "categories"}, {"key", {{"id", kCat}}}, {"row", cat}}}));
  file(7, "web:51", nlohmann::json::array(), nlohmann::json::array());
  // Closes the conflict directly in the table, without going through the endpoint, so that the
  // listing has a resolved row to leave out.
  sql("UPDATE conflicts SET resolved_at = 'x', decision = 'accepted' WHERE server_seq = 7");
  file(8, "web:52", nlohmann::json::array(), nlohmann::json::array());

  auto r = list(kT);
  ASSERT_EQ(r.status, 200) << r.body;
  Json got = Json::parse(r.body)["conflicts"];
  // Fatal on a mismatch, because the checks below index up to got[2].
  ASSERT_EQ(got.size(), 3u);
  // The stored origin is "table:3"; the answer keeps only the part before the colon.
  EXPECT_EQ(got[0]["origin"], "table");
  EXPECT_EQ(got[0]["origin_label"], "Árbitro con la app de mesa");
  // When a server row is present its name is used in the label, even though the local row has
  // another one.
  EXPECT_EQ(got[0]["items"][0]["label"], "Categoría · Desde la web");
  EXPECT_EQ(got[0]["items"][0]["local"]["name"], "Todo competidor");
  EXPECT_TRUE(got[0]["items"][1]["server"].is_null());
  EXPECT_EQ(got[0]["items"][1]["label"], "Categoría · Todo competidor") << "a delete is labelled by the local row";
  EXPECT_EQ(got[1]["origin"], "web");
  EXPECT_EQ(got[1]["origin_label"], "Panel web");
  EXPECT_EQ(got[1]["items"], Json::array());
  EXPECT_EQ(got[2]["origin"], "public");
  EXPECT_EQ(got[2]["origin_label"], "Inscripción desde la página");
  // The stored row holds only the player's id, so the name in the label has to be looked up.
  EXPECT_EQ(got[2]["items"][0]["label"], "Partido de grupo · Ana Díaz vs —");
  // Compares key order as well as presence, which works only because Json keeps keys in the order
  // they were parsed.
  std::vector<std::string> keys;
  for (auto it = got[2].begin(); it != got[2].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "tournament_id", "origin", "origin_label", "kind", "detected_at",
                                            "items", "stamp", "accept_refusal", "decision"}));
}

TEST_F(ConflictsTest, ResolvingTwiceAnswers200Then404) {
  Json cat = readRow("categories", kCat);
  Json serverCat = cat;
  serverCat["name"] = "Desde la web";
  std::string id =
      file(3, "web:1", nlohmann::json::array({{{"table", "categories"}, {"action", "upsert"}, {"row", serverCat}}}),
           nlohmann::json::array({{{"table", "categories"}, {"key", {{"id", kCat}}}, {"row", cat}}}));
  // Discards whatever is queued so far, so the check after the acceptance sees only its own
  // events.
  events();

  // An unknown decision leaves the conflict open: the acceptance right after it still succeeds.
  auto bad = call("POST", "/v1/conflicts/" + id, R"({"decision":"later"})");
  EXPECT_EQ(bad.status, 422);
  auto r = call("POST", "/v1/conflicts/" + id, R"({"decision":"accepted"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body)["decision"], "accepted");
  EXPECT_EQ(readRow("categories", kCat)["name"], "Desde la web");
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "tournament.changed {\"tournament_id\":\"" + kT + "\",\"what\":[\"conflicts\"]}",
                          "sync.status"}));
  // A second decision (an earlier one's answer never seen) is refused
  // naming the decision that stands, whichever was pressed.
  for (const char* second : {"discarded", "accepted"}) {
    // The doubled braces are fmt escapes, so the body sent is {"decision":"discarded"} on the
    // first turn.
    auto again = call("POST", "/v1/conflicts/" + id, fmt::format(R"({{"decision":"{}"}})", second));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(Json::parse(again.body)["code"], "CONFLICT_NOT_FOUND");
    EXPECT_EQ(Json::parse(again.body)["msg"], "ese cambio ya se aceptó (queda como vino de la web)");
  }
  EXPECT_EQ(readRow("categories", kCat)["name"], "Desde la web");
  std::string discarded =
      file(4, "web:1", nlohmann::json::array({{{"table", "categories"}, {"action", "upsert"}, {"row", cat}}}),
           nlohmann::json::array({{{"table", "categories"}, {"key", {{"id", kCat}}}, {"row", serverCat}}}));
  ASSERT_EQ(call("POST", "/v1/conflicts/" + discarded, R"({"decision":"discarded"})").status, 200);
  auto late = call("POST", "/v1/conflicts/" + discarded, R"({"decision":"accepted"})");
  EXPECT_EQ(late.status, 404);
  EXPECT_EQ(Json::parse(late.body)["msg"], "ese cambio ya se descartó (queda como está en este equipo)");
  EXPECT_EQ(readRow("categories", kCat)["name"], "Desde la web");
  auto unknown = call("POST", "/v1/conflicts/76000000-0000-4000-8000-000000000001", R"({"decision":"accepted"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(Json::parse(unknown.body)["msg"], "ese conflicto no existe");
  // This conflict is already resolved, yet the answer is 400 and not 404: the extra field is
  // refused before the conflict's state matters.
  EXPECT_EQ(call("POST", "/v1/conflicts/" + id, R"({"decision":"accepted","x":1})").status, 400);
}

TEST_F(ConflictsTest, UndecodableStoredConflictIsAnInternalFailure) {
  // Valid JSON, but local_rows is not a list of {"table", "key", "row"}.
  file(2, "web:1", nlohmann::json::array(), nlohmann::json::object({{"table", "categories"}}));
  // One unreadable row fails the whole listing; it is not skipped.
  auto r = list(kT);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Json::parse(r.body)["code"], "INTERNAL");
}

// The sync worker as the server sees it.
struct FakeWorker final : Syncer {
  int kicks = 0;
  // Holds the callback the server registers, so that a test can call it as a worker would after a
  // pass.
  Notify hook;
  void Kick() override { ++kicks; }
  void SetNotify(Notify h) override { hook = std::move(h); }
};

TEST_F(ConflictsTest, SyncPassIsAnnouncedWithConflictsWhenAnyAreOpen) {
  FakeWorker w;
  srv->SetSyncer(w);
  // Fatal, since the hook is called next and must have been set by SetSyncer.
  ASSERT_TRUE(w.hook);
  w.hook(kT, {});
  EXPECT_EQ(events(), std::vector<std::string>{"sync.status"});
  file(1, "web:1", nlohmann::json::array(), nlohmann::json::array());
  file(2, "web:1", nlohmann::json::array(), nlohmann::json::array());
  // Two conflicts are open, but "conflicts" is announced once. Here "sync.status" comes first, the
  // reverse of the order after a decision.
  w.hook(kT, {});
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "sync.status",
                          "tournament.changed {\"tournament_id\":\"" + kT + "\",\"what\":[\"conflicts\"]}"}));
  // The request answers 202 and kicks the worker exactly once; the earlier hook calls add no
  // kicks.
  EXPECT_EQ(call("POST", "/v1/sync/now").status, 202);
  EXPECT_EQ(w.kicks, 1);
}

// A pass that wrote server changes announces the kinds of data it wrote, in
// the reference's order, each once, with "conflicts" last while any is open.
struct AppliedCase {
  std::string name;
  std::vector<std::string> tables;  // as the worker reports them: catalog order
  // When true, a conflict is filed before the pass is played.
  bool open = false;
  std::string what;  // "" : no "tournament.changed"
};
// Lets GoogleTest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const AppliedCase& c, std::ostream* os) { *os << c.name; }

class SyncPassAppliedTest : public ConflictsTest, public ::testing::WithParamInterface<AppliedCase> {};

TEST_P(SyncPassAppliedTest, AnnouncesWhatItWrote) {
  const auto& c = GetParam();
  FakeWorker w;
  srv->SetSyncer(w);
  if (c.open) file(1, "web:1", nlohmann::json::array(), nlohmann::json::array());
  w.hook(kT, c.tables);
  // A pass is announced by "sync.status" even if it wrote nothing; the second event is expected
  // only when the case lists some kinds.
  std::vector<std::string> want{"sync.status"};
  if (!c.what.empty()) want.push_back("tournament.changed {\"tournament_id\":\"" + kT + "\",\"what\":" + c.what + "}");
  EXPECT_EQ(events(), want);
}

// In the full case ten tables fold into seven kinds, and "tournament" leads although "clubs" is
// reported first. Case names become part of the test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Tables, SyncPassAppliedTest,
    ::testing::Values(AppliedCase{"Nothing", {}, false, ""},
                      AppliedCase{"AGroupMatch", {"group_matches"}, false, R"(["matches"])"},
                      AppliedCase{"BothKindsOfMatchOnce", {"group_matches", "bracket_matches"}, false, R"(["matches"])"},
                      AppliedCase{"EveryKindInOrder",
                                  {"clubs", "users", "tournaments", "categories", "registrations", "groups",
                                   "group_members", "group_matches", "brackets", "bracket_matches"},
                                  false,
                                  R"(["tournament","categories","players","registrations","groups","bracket","matches"])"},
                      AppliedCase{"ARegistrationWithConflictsOpen", {"registrations"}, true,
                                  R"(["registrations","conflicts"])"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quelvas::server
