/*
 * Runs the read views against a real SQLite database and compares their records, mostly as whole
 * JSON texts, with what the rows should give. Tests on the fixture write rows with plain SQL, read
 * them back through srv->viewed with a Reads, and encode the result with js(). The fixture's SetUp
 * leaves one club, two players, one tournament and one category, and the bracket fixture builds on
 * that. The rules for a category's state, next step, plan and source labels need no database and
 * run from tables of cases. Later tests cover pending marks, the control desk, reads beside an
 * open transaction, failing reads and the sync status.
 */
#include "core/server/views.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/flow/play.hpp"
#include "core/server/server.hpp"
#include "core/server/server_fixture_test.hpp"
#include "core/store/store.hpp"

namespace quelvas::server {
namespace {

using namespace std::chrono;

// The sync record of a tournament with no operations, conflicts or sync_state row: without a last
// error, a pending count of 0 gives "synced". It is spliced into the expected tournament and
// summary texts, so a change to the record's keys shows up in those tests too.
const std::string kSync =
    R"({"state":"synced","pending_ops":0,"open_conflicts":0,"last_push_at":null,"last_pull_at":null,)"
    R"("offline_since":null,"last_error":null})";

// Dereferences the parse result unchecked, so `s` must be a text that parseInstant accepts; a bare
// date such as "2030-01-01" would not do.
system_clock::time_point at(std::string_view s) { return *parseInstant(s); }

// A migrated database with a club, two players, a tournament "t1" and a
// category "c1"; the server's clock stands at 2024-03-09T12:00:00Z.
class ViewsTest : public testing::ServerFixture {
 protected:
  ViewsTest() : ServerFixture("quelvas-views", std::string(64, 'a'), "actor") {}
  void SetUp() override {
    ServerFixture::SetUp();
    // Whether registration is open depends on the current instant. With the clock fixed, a closing
    // time of 2024-03-01 stays in the past and one of 2024-04-01 stays ahead, whatever day the
    // tests run.
    srv->setClock([] { return at("2024-03-09T12:00:00Z"); });
    sql("INSERT INTO clubs(id, name, slug, short_name, city) VALUES ('k1', 'Club Uno', 'club-uno', 'CU', 'Talca')");
    // u1 has every optional player field filled and u2 none, so one read of the two shows both
    // forms: u2 comes back with null club fields, has_account false and the default ranking of
    // 1200.
    sql("INSERT INTO users(id, name, club_id, ranking_points, has_account) VALUES ('u1', 'Ana', 'k1', 1500, 1)");
    sql("INSERT INTO users(id, name) VALUES ('u2', 'Beto')");
    // The status "registration" matters: a finished, archived or draft tournament would settle the
    // category's state before its window and free places are looked at.
    sql("INSERT INTO tournaments(id, name, slug, date, status) VALUES ('t1', 'Copa', 'copa', '2024-03-10', "
        "'registration')");
    // Leaves every other column to the schema's defaults. The tests rely on them: groups_bracket,
    // groups of 4, 2 qualifiers, 16 players and best of 5 in both stages.
    sql("INSERT INTO categories(id, tournament_id, name) VALUES ('c1', 't1', 'Todo competidor')");
  }
  void sql(std::string_view q) { ServerFixture::sql(q); }
  // Users u3..u<n+2> named P3, P4, ... with falling rankings.
  void morePlayers(int n) {
    // Starts at 3 because SetUp already holds u1 and u2: morePlayers(1) adds only u3, and
    // morePlayers(8) adds u3 to u10.
    for (int i = 3; i < n + 3; ++i) {
      // The rankings run 997, 996 and so on, all below u2's 1200 and u1's 1500, so added players
      // rank after the first two and in the order of their numbers.
      sql(fmt::format("INSERT INTO users(id, name, ranking_points) VALUES ('u{}', 'P{}', {})", i, i, 1000 - i));
    }
  }
  // An unpublished operation of `t` whose changes are `changes`.
  void op(std::string_view id, std::string_view t, int seq, std::string_view changes) {
    // pushed_at is left out, which makes the operation count as unpublished until a test sets it.
    // The doubled braces are fmt's escape for a literal {}. The arguments are pasted between
    // single quotes, so `changes` must not contain one.
    sql(fmt::format("INSERT INTO ops(id, tournament_id, device_seq, kind, args, changes, created_at, actor_user_id) "
                    "VALUES ('{}', '{}', {}, 'match.result', '{{}}', '{}', '2024-03-09T10:00:00Z', 'actor')",
                    id, t, seq, changes));
  }
  template <class T>
  static std::string js(const T& v) {
    // Comparing encoded text rather than Json values makes the order of the keys part of the
    // check, as well as null against a missing key.
    return encodeJSON(toJson(v));
  }
};

// ---- records: key order and nulls ----

TEST_F(ViewsTest, PlayersAndRefs) {
  auto ps = srv->viewed([&](Reads& v) { return v.players("ORDER BY u.name"); });
  ASSERT_TRUE(ps) << ps.error().text();
  EXPECT_EQ(js(*ps),
            R"([{"id":"u1","name":"Ana","club_short":"CU","club_id":"k1","club_name":"Club Uno",)"
            R"("ranking_points":1500,"has_account":true},)"
            R"({"id":"u2","name":"Beto","club_short":null,"club_id":null,"club_name":null,)"
            R"("ranking_points":1200,"has_account":false}])");

  // An id without a user still gets an entry, holding an empty reference, so a caller can look up
  // every id it asked for. That is why the size is 2 and not 1.
  auto rs = srv->viewed([&](Reads& v) { return v.refs({"u1", "nobody"}); });
  ASSERT_TRUE(rs) << rs.error().text();
  ASSERT_EQ(rs->size(), 2u);
  EXPECT_EQ(js(rs->at("u1")), R"({"id":"u1","name":"Ana","club_short":"CU"})");
  EXPECT_EQ(js(rs->at("nobody")), R"({"id":"","name":"","club_short":null})");
  // With no ids there is nothing to look up, and the answer must be an empty map rather than an
  // error.
  auto none = srv->viewed([&](Reads& v) { return v.refs({}); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ViewsTest, TournamentAndCategoryRecords) {
  auto t = srv->viewed([&](Reads& v) { return v.tournament("t1", true); });
  ASSERT_TRUE(t) << t.error().text();
  // With nobody approved the next step is to enroll, and since bracket_size is null the plan has
  // no "llave de" fragment. This text is also embedded whole in the tournament's record below.
  const std::string category =
      R"({"id":"c1","tournament_id":"t1","name":"Todo competidor","description":null,"ordinal":0,)"
      R"("max_players":16,"group_size":4,"format":"groups_bracket","best_of_groups":5,"best_of_bracket":5,)"
      R"("qualifiers_per_group":2,"bracket_size":null,"third_place":true,"self_registration":true,)"
      R"("requires_approval":true,"closed_at":null,"state":"open",)"
      R"("plan":"grupos de 4 · clasifican 2 por grupo · con 3er lugar · al mejor de 5",)"
      R"("counts":{"approved":0,"pending":0,"group_matches_played":0,"group_matches_total":0,)"
      R"("bracket_matches_played":0,"bracket_matches_total":0},)"
      R"("next_step":{"key":"enroll","label":"Inscribir jugadores","blocked_reason":null}})";
  EXPECT_EQ(js(*t),
            R"({"id":"t1","name":"Copa","slug":"copa","date":"2024-03-10","status":"registration",)"
            R"("public_url":"https://sitio.operador.invalid/quelvas/t1","sync":)" +
                kSync +
                R"(,"end_date":null,"start_time":null,"venue_name":null,"address":null,"city":null,)"
                R"("maps_url":null,"description":null,"rules_md":null,"contact_email":null,"contact_phone":null,)"
                R"("registration_opens_at":null,"registration_closes_at":null,"entry_fee_clp":null,)"
                R"("categories":[)" +
                category + "]}");

  auto bare = srv->viewed([&](Reads& v) { return v.tournament("t1", false); });
  ASSERT_TRUE(bare);
  // Without its categories the record still carries the key, as an empty array, so a reader need
  // not tell a missing list from an empty one.
  EXPECT_EQ(toJson(*bare)["categories"], Json::array());

  auto sums = srv->viewed([&](Reads& v) { return v.tournamentSummaries(); });
  ASSERT_TRUE(sums);
  EXPECT_EQ(js(*sums), R"([{"id":"t1","name":"Copa","slug":"copa","date":"2024-03-10","status":"registration",)"
                       R"("public_url":"https://sitio.operador.invalid/quelvas/t1","sync":)" +
                           kSync + "}]");
}

TEST_F(ViewsTest, NotFound) {
  // Asking for one record by an unknown id is an error with its own code, unlike the list views:
  // groups("zz") and placement("zz") succeed with nothing in them.
  auto t = srv->viewed([&](Reads& v) { return v.tournament("zz", true); });
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code(), "TOURNAMENT_NOT_FOUND");
  EXPECT_EQ(t.error().msg(), "tournament not found");
  auto c = srv->viewed([&](Reads& v) { return v.category("zz"); });
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code(), "CATEGORY_NOT_FOUND");
  EXPECT_EQ(c.error().msg(), "category not found");
}

TEST_F(ViewsTest, SummariesLatestDateFirstUndatedLast) {
  // Two pairs of ties: t2 and t5 share a date, t3 and t4 have none. In both pairs the one created
  // later is expected first, giving t5, t2, then t1 of March, then t4, t3.
  sql("INSERT INTO tournaments(id, name, slug, date, created_at) VALUES "
      "('t2', 'B', 'b', '2024-05-01', '2024-01-01T00:00:00Z'), "
      "('t3', 'C', 'c', NULL, '2024-01-02T00:00:00Z'), "
      "('t4', 'D', 'd', NULL, '2024-01-03T00:00:00Z'), "
      "('t5', 'E', 'e', '2024-05-01', '2024-01-04T00:00:00Z')");
  auto sums = srv->viewed([&](Reads& v) { return v.tournamentSummaries(); });
  ASSERT_TRUE(sums);
  std::vector<std::string> ids;
  for (const auto& s : *sums) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"t5", "t2", "t1", "t4", "t3"}));
}

// Does not use the ViewsTest fixture, because its SetUp inserts "t1" and the list could then not
// be empty.
TEST(ViewsEmpty, EmptyDatabaseListsNoTournaments) {
  quelvas::testing::TestDir dir("quelvas-views-empty");
  auto db = quelvas::testing::openTestDB(dir);
  ASSERT_TRUE(db);
  auto srv = Server::New(*db, std::string(64, 'a'), "actor");
  auto sums = srv->viewed([&](Reads& v) { return v.tournamentSummaries(); });
  ASSERT_TRUE(sums);
  // The empty list has to be encoded as [] and not as null.
  EXPECT_EQ(encodeJSON(Json{{"tournaments", toJson(*sums)}}), R"({"tournaments":[]})");
}

TEST_F(ViewsTest, RegistrationsSeedApprovedInRankingOrder) {
  morePlayers(1);  // u3 "P3", ranking 997
  // By ranking the order is u1 (1500), u2 (1200), u3 (997), but u2 is only pending. Seeds are
  // counted among the approved alone, so u3 gets 2 and not 3.
  sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, status, requested_at, reviewed_at) VALUES "
      "('r1', 't1', 'c1', 'u1', 'approved', '2024-03-01T00:00:00Z', '2024-03-02T00:00:00Z'), "
      "('r2', 't1', 'c1', 'u2', 'pending', '2024-03-01T00:00:00Z', NULL), "
      "('r3', 't1', 'c1', 'u3', 'approved', '2024-03-01T00:00:00Z', NULL)");
  auto rs = srv->viewed([&](Reads& v) { return v.registrations("c1"); });
  ASSERT_TRUE(rs) << rs.error().text();
  ASSERT_EQ(rs->size(), 3u);
  EXPECT_EQ(js((*rs)[0]),
            R"({"id":"r1","category_id":"c1","player":{"id":"u1","name":"Ana","club_short":"CU","club_id":"k1",)"
            R"("club_name":"Club Uno","ranking_points":1500,"has_account":true},"status":"approved","seed":1,)"
            R"("requested_at":"2024-03-01T00:00:00Z","reviewed_at":"2024-03-02T00:00:00Z"})");
  EXPECT_EQ((*rs)[1].id, "r2");
  // The record's key is present with null, as a pending registration has no seed yet.
  EXPECT_EQ(toJson((*rs)[1])["seed"], nullptr);
  EXPECT_EQ((*rs)[2].id, "r3");
  EXPECT_EQ((*rs)[2].seed, 2);
}

// "blocked" disappears when nothing blocks the enrolment, while "warnings" stays as an empty
// array.
TEST(EnrollCheckJSON, BlockedLeftOutWhenEmpty) {
  flow::EnrollCheck c{"registration", false, std::nullopt, {}};
  EXPECT_EQ(encodeJSON(enrollCheckJSON(c)), R"({"tournament_status":"registration","late":false,"warnings":[]})");
  c.Late = true;
  c.Blocked = Error("CATEGORY_FULL", "la categoría está llena");
  c.Warnings = {{"LATE", "tarde"}};
  EXPECT_EQ(encodeJSON(enrollCheckJSON(c)),
            R"({"tournament_status":"registration","late":true,)"
            R"("blocked":{"code":"CATEGORY_FULL","msg":"la categoría está llena","status":"error"},)"
            R"("warnings":[{"code":"LATE","msg":"tarde"}]})");
}

// ---- category rules ----

struct StateCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  std::string name;
  categoryFacts facts;
  std::string want;
};

class CategoryStateTest : public ::testing::TestWithParam<StateCase> {};

// Passes a fixed instant as the current time, the same one as the fixture's clock; the times in
// the cases are chosen around it.
TEST_P(CategoryStateTest, FirstRuleThatHolds) {
  EXPECT_EQ(wire::textOf(categoryState(GetParam().facts, at("2024-03-09T12:00:00Z"))), GetParam().want);
}

// The common start of the cases: only the status and a limit of 4 are set. The limit is kept small
// so that 2 approved and 1 pending leave room, while 3 and 1 fill the category.
categoryFacts facts(std::string status) {
  categoryFacts f;
  f.tournamentStatus = stored<wire::TournamentStatus>(status);
  f.maxPlayers = 4;
  return f;
}
// Takes the facts by value and returns the changed copy, so a case can name just what differs from
// the start inside an initializer list.
template <class F>
categoryFacts with(categoryFacts f, F change) {
  change(f);
  return f;
}

// Several cases set facts that a later rule would answer differently, which fixes the order of the
// rules: a draft tournament with matches is still "draft", and one in progress without matches is
// "pending" although its opening lies ahead. Instants are compared as times, not texts: 09:30 at
// -03:00 is 12:30Z, so still ahead of 12:00Z. An opening that is a bare date is ignored. Pending
// registrations take up places: 3 approved and 1 pending fill 4.
INSTANTIATE_TEST_SUITE_P(
    Rules, CategoryStateTest,
    ::testing::Values(
        StateCase{"closed", with(facts("in_progress"), [](auto& f) { f.closedAt = "2024-03-01T00:00:00Z"; }),
                  "finished"},
        StateCase{"tournament_finished", with(facts("finished"), [](auto& f) { f.hasMatches = true; }), "finished"},
        StateCase{"tournament_archived", facts("archived"), "finished"},
        StateCase{"draft_even_with_matches", with(facts("draft"), [](auto& f) { f.hasMatches = true; }), "draft"},
        StateCase{"matches_final_decided",
                  with(facts("registration"), [](auto& f) { f.hasMatches = f.finalDecided = true; }), "finished"},
        StateCase{"matches_playing", with(facts("in_progress"), [](auto& f) { f.hasMatches = true; }), "in_progress"},
        StateCase{"in_progress_without_matches",
                  with(facts("in_progress"), [](auto& f) { f.opensAt = "2030-01-01T00:00:00Z"; }), "pending"},
        StateCase{"opening_ahead", with(facts("registration"), [](auto& f) { f.opensAt = "2024-03-09T12:00:01Z"; }),
                  "upcoming"},
        StateCase{"opening_with_offset",
                  with(facts("registration"), [](auto& f) { f.opensAt = "2024-03-09T09:30:00-03:00"; }), "upcoming"},
        StateCase{"opening_passed", with(facts("registration"), [](auto& f) { f.opensAt = "2024-03-09T11:59:59Z"; }),
                  "open"},
        StateCase{"opening_not_an_instant",
                  with(facts("registration"), [](auto& f) { f.opensAt = "2030-01-01"; }), "open"},
        StateCase{"closing_passed",
                  with(facts("registration"), [](auto& f) { f.closesAt = "2024-03-09T11:59:59.5Z"; }), "closed"},
        StateCase{"closing_ahead", with(facts("registration"), [](auto& f) { f.closesAt = "2024-03-10T00:00:00Z"; }),
                  "open"},
        StateCase{"room_left", with(facts("registration"), [](auto& f) { f.approved = 2, f.pending = 1; }), "open"},
        StateCase{"full", with(facts("registration"), [](auto& f) { f.approved = 3, f.pending = 1; }), "full"}),
    [](const auto& info) { return info.param.name; });

struct StepCase {
  std::string name;
  bool closed;
  std::string format;
  // In order: approved, pending, group matches played and in total, bracket matches played and in
  // total. So {4, 0, 2, 6, 0, 0} is four players with 2 of 6 group matches played.
  CategoryCounts counts;
  bool finalDecided;
  struct {
    std::string key, label;
  } want;
};

class NextStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(NextStepTest, FirstRowThatHolds) {
  const auto& c = GetParam();
  NextStep got = nextStep(c.closed, stored<wire::Format>(c.format), c.counts, c.finalDecided);
  // The key is optional; an assertion here stops the test before the next line dereferences it.
  ASSERT_TRUE(got.key);
  EXPECT_EQ(wire::textOf(*got.key), c.want.key);
  EXPECT_EQ(got.label, c.want.label);
  EXPECT_EQ(got.blocked_reason, nullptr);
}

// The cases sit at the borders between rows. Five pending players do not help a category with 1
// approved, which still has to enroll. single_elim goes straight to the bracket without groups,
// and round_robin closes once 6 of 6 are played, with no bracket. A decided final closes the
// category even at 3 of 4 bracket matches, as the fourth does not decide the winner.
INSTANTIATE_TEST_SUITE_P(
    Table, NextStepTest,
    ::testing::Values(
        StepCase{"closed", true, "groups_bracket", {1, 0, 0, 0, 0, 0}, false, {"done", "Categoría cerrada"}},
        StepCase{"one_player", false, "single_elim", {1, 5, 0, 0, 0, 0}, false, {"enroll", "Inscribir jugadores"}},
        StepCase{"no_groups", false, "groups_bracket", {8, 0, 0, 0, 0, 0}, false,
                 {"generate_groups", "Generar los grupos"}},
        StepCase{"results_missing", false, "round_robin", {4, 0, 2, 6, 0, 0}, false,
                 {"load_results", "Cargar resultados (2 de 6)"}},
        StepCase{"league_done", false, "round_robin", {4, 0, 6, 6, 0, 0}, false,
                 {"close_category", "Cerrar la categoría"}},
        StepCase{"single_elim_skips_groups", false, "single_elim", {8, 0, 0, 0, 0, 0}, false,
                 {"generate_bracket", "Generar la llave"}},
        StepCase{"groups_done_no_bracket", false, "groups_bracket", {8, 0, 12, 12, 0, 0}, false,
                 {"generate_bracket", "Generar la llave"}},
        StepCase{"final_decided", false, "groups_bracket", {8, 0, 12, 12, 3, 4}, true,
                 {"close_category", "Cerrar la categoría"}},
        StepCase{"bracket_playing", false, "single_elim", {8, 0, 0, 0, 5, 8}, false,
                 {"complete_bracket", "Completar la llave (5 de 8)"}}),
    [](const auto& info) { return info.param.name; });

// The facts are the format, group size, qualifiers, bracket size, third place, best-of for groups
// and for the bracket, then the sizes of the drawn groups. A format leaves out what it has no use
// for: round robin ignores a bracket of 8 and its third place, and single elimination ignores
// groups, even drawn ones, and names only the bracket's best-of. Drawn sizes replace the
// configured one and are counted by size, so {3, 5, 4, 5} reads as two of 5, one of 4 and one of
// 3.
TEST(Plan, FragmentsByFormat) {
  struct Case {
    planFacts p;
    std::string want;
  } cases[] = {
      {{wire::Format::groupsBracket, 4, 2, 8, true, 5, 5},
       "grupos de 4 · clasifican 2 por grupo · llave de 8 · con 3er lugar · al mejor de 5"},
      {{wire::Format::roundRobin, 4, 2, 8, true, 5, 5}, "grupos de 4 · la tabla decide · al mejor de 5"},
      {{wire::Format::roundRobin, 5, 1, std::nullopt, false, 3, 5}, "grupos de 5 · la tabla decide · al mejor de 3 en grupos y 5 en la llave"},
      {{wire::Format::singleElim, 4, 2, 16, false, 3, 7}, "solo llave · llave de 16 · al mejor de 7"},
      {{wire::Format::groupsBracket, 3, 1, std::nullopt, false, 3, 5},
       "grupos de 3 · clasifican 1 por grupo · al mejor de 3 en grupos y 5 en la llave"},
      // Once drawn, the groups as the draw made them, largest first.
      {{wire::Format::groupsBracket, 5, 2, std::nullopt, false, 5, 5, {3, 3, 3, 3, 3, 3, 3, 3}},
       "8 grupos de 3 · clasifican 2 por grupo · al mejor de 5"},
      {{wire::Format::roundRobin, 4, 2, std::nullopt, false, 5, 5, {3, 4, 3, 3}},
       "1 grupo de 4 y 3 de 3 · la tabla decide · al mejor de 5"},
      {{wire::Format::groupsBracket, 5, 2, 16, true, 5, 5, {4, 4, 4, 4, 4, 4, 3, 3}},
       "6 grupos de 4 y 2 de 3 · clasifican 2 por grupo · llave de 16 · con 3er lugar · al mejor de 5"},
      // Groups written on the online side may differ by more than one.
      {{wire::Format::groupsBracket, 4, 2, std::nullopt, false, 5, 5, {3, 5, 4, 5}},
       "2 grupos de 5, 1 de 4 y 1 de 3 · clasifican 2 por grupo · al mejor de 5"},
      {{wire::Format::singleElim, 4, 2, 8, false, 5, 5, {3, 3}}, "solo llave · llave de 8 · al mejor de 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan(c.p), c.want);
}

TEST_F(ViewsTest, CategoryStateFallsBackToTheTournamentWindow) {
  // The category has no window of its own yet, so the tournament's closing time applies, and 1
  // March is before the clock's 9 March.
  sql("UPDATE tournaments SET registration_closes_at = '2024-03-01T00:00:00Z'");
  auto c = srv->viewed([&](Reads& v) { return v.category("c1"); });
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state, wire::CategoryState::closed);
  // The category's own window wins over the tournament's.
  sql("UPDATE categories SET registration_closes_at = '2024-04-01T00:00:00Z'");
  c = srv->viewed([&](Reads& v) { return v.category("c1"); });
  ASSERT_TRUE(c);
  // The tournament's window is still closed at this point, so only the category's own closing time
  // of 1 April can give "open".
  EXPECT_EQ(c->state, wire::CategoryState::open);
  // Its window and fee are not written.
  EXPECT_FALSE(toJson(*c).contains("registration_closes_at"));
  EXPECT_FALSE(toJson(*c).contains("entry_fee_clp"));
}

// ---- matches ----

TEST(Labels, SourceLabels) {
  // Knows just one group, so "g9" stands for a reference whose group is not found; the label then
  // falls back to the text without a name.
  auto groups = [](const std::string& id) -> std::optional<std::string> {
    if (id == "g1") return "Grupo A";
    return std::nullopt;
  };
  struct {
    std::string source;
    ref r;
    std::string want;
  } cases[] = {
      {"bye", std::nullopt, "BYE"},
      {"seed", "x", "Sembrado"},
      {"group_winner", "g1", "Clasificado del Grupo A"},
      {"group_winner", "g9", "Clasificado de grupo"},
      {"group_winner", std::nullopt, "Clasificado de grupo"},
      {"bracket_loser", "R2M1", "Perdedor de semifinal"},
      {"play_in_winner", "R0M2", "Ganador del repechaje 2"},
      {"play_in_winner", "X7", "Ganador del repechaje X7"},
      {"bracket_winner", "R2M3", "Ganador del partido 3"},
      {"bracket_winner", "R12M10", "Ganador del partido 10"},
      {"bracket_winner", "M3", "Ganador pendiente"},
      {"bracket_winner", "R2", "Ganador pendiente"},
      {"bracket_winner", std::nullopt, "Ganador pendiente"},
  };
  // Match labels take what follows the first M: in "R12M10" it stands at index 3, which leaves
  // "10". "M3" has no round before the M and "R2" has no M, so both read as pending. A play-in
  // drops the prefix "R0M" when it is there, and "X7" is kept whole.
  for (const auto& c : cases) EXPECT_EQ(sourceLabel(stored<wire::SlotSource>(c.source), c.r, groups), c.want) << c.source << " " << c.r.value_or("-");
}

TEST_F(ViewsTest, GroupMatchRecordWinnerAndStatus) {
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A')");
  // Seed 2 is inserted before seed 1, so the members' order expected further down can come only
  // from the sort by seed, not from the order of insertion.
  sql("INSERT INTO group_members(group_id, user_id, seed) VALUES ('g1', 'u2', 2), ('g1', 'u1', 1)");
  // Group matches store no winner. matchOf derives it from the scores of a played match: 3 against
  // 1 makes the first player, u1, the winner.
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id, p1_score, p2_score, sets, played_at, table_no) "
      "VALUES ('m1', 'g1', 1, 'u1', 'u2', 3, 1, "
      "'[{\"p1\":11,\"p2\":5},{\"p1\":9,\"p2\":11},{\"p1\":11,\"p2\":7},{\"p1\":11,\"p2\":3}]', "
      "'2024-03-09T10:00:00Z', 2)");
  // The clause is written against the columns of the whole match table, group and bracket rows
  // together, so a plain `id` is enough and no alias is needed.
  auto ms = srv->viewed([&](Reads& v) { return v.matches("WHERE id = ?", std::vector<store::Value>{"m1"}); });
  ASSERT_TRUE(ms) << ms.error().text();
  ASSERT_EQ(ms->size(), 1u);
  EXPECT_EQ(js((*ms)[0]),
            R"({"id":"m1","stage":"group","category_id":"c1","category_name":"Todo competidor",)"
            R"("label":"Grupo A · Ronda 1","group_id":"g1","round":1,"position":null,)"
            R"("p1":{"player":{"id":"u1","name":"Ana","club_short":"CU"},"source":null,"source_label":null,"seed":null},)"
            R"("p2":{"player":{"id":"u2","name":"Beto","club_short":null},"source":null,"source_label":null,"seed":null},)"
            R"("sets":[{"p1":11,"p2":5},{"p1":9,"p2":11},{"p1":11,"p2":7},{"p1":11,"p2":3}],)"
            R"("p1_score":3,"p2_score":1,"winner_id":"u1","best_of":5,"status":"played","scheduled_at":null,)"
            R"("table_no":2,"pending_sync":false,"result_stamp":")" +
                flow::resultStamp(R"([{"p1":11,"p2":5},{"p1":9,"p2":11},{"p1":11,"p2":7},{"p1":11,"p2":3}])", true, "") +
                R"("})");

  // Not yet marked played: no winner, a draft.
  sql("UPDATE group_matches SET played_at = NULL");
  ms = srv->viewed([&](Reads& v) { return v.matches("WHERE id = ?", std::vector<store::Value>{"m1"}); });
  ASSERT_TRUE(ms);
  // The scores are still 3 and 1, but without played_at they name no winner. The sets remain
  // stored, and that is what makes the status a draft and not pending.
  EXPECT_EQ((*ms)[0].winner_id, std::nullopt);
  EXPECT_EQ((*ms)[0].status, wire::MatchStatus::draft);
  // Sets that do not decode read as none: pending.
  sql("UPDATE group_matches SET sets = '[{\"p1\":\"x\"}]'");
  ms = srv->viewed([&](Reads& v) { return v.matches("WHERE id = ?", std::vector<store::Value>{"m1"}); });
  ASSERT_TRUE(ms);
  // A set with a text in place of its points makes the whole list read as empty, not as an error.
  // With no sets and no played_at the match falls back to pending.
  EXPECT_EQ(toJson((*ms)[0])["sets"], Json::array());
  EXPECT_EQ((*ms)[0].status, wire::MatchStatus::pending);

  // The groups view: members by seed, matches by round.
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id) VALUES ('m0', 'g1', 2, 'u2', 'u1')");
  auto gs = srv->viewed([&](Reads& v) { return v.groups("c1"); });
  ASSERT_TRUE(gs) << gs.error().text();
  ASSERT_EQ(gs->size(), 1u);
  EXPECT_EQ(js((*gs)[0].members), R"([{"id":"u1","name":"Ana","club_short":"CU","seed":1},)"
                                  R"({"id":"u2","name":"Beto","club_short":null,"seed":2}])");
  ASSERT_EQ((*gs)[0].matches.size(), 2u);
  // m0 sorts before m1 by id but belongs to round 2, so seeing m1 first shows that the round takes
  // precedence.
  EXPECT_EQ((*gs)[0].matches[0].id, "m1");
  EXPECT_EQ((*gs)[0].matches[1].label, "Grupo A · Ronda 2");
  // An unknown category has no groups, and groups() returns the empty list before it reads members
  // or matches.
  auto none = srv->viewed([&](Reads& v) { return v.groups("zz"); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A bracket of 8 in category "c2": a play-in, one match per round 1 to 3 and
// the third-place match; the final won by its second player.
class BracketViewTest : public ViewsTest {
 protected:
  void SetUp() override {
    // Must come first: the rows below refer to the tournament, category and players it inserts.
    ViewsTest::SetUp();
    // Adds u3 to u6, who fill places in the bracket below.
    morePlayers(4);
    sql("INSERT INTO categories(id, tournament_id, name, format) VALUES ('c2', 't1', 'Llave', 'single_elim')");
    // The group belongs to c1, not to the bracket's category. The label of q2's second place needs
    // only its name, which is joined by the group's id.
    sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A')");
    sql("INSERT INTO brackets(id, category_id) VALUES ('b1', 'c2')");
    // The rows go in nearly from the final backwards, so the rounds come out right only if the
    // view sorts them. q1 is a bye: it has a winner but no played_at. q2 waits for the undecided
    // play-in at position 4, and the third-place match has just one player.
    sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source, "
        "p1_source_ref, p2_source_ref, winner_id, played_at) VALUES "
        "('f', 'b1', 3, 1, 'u1', 'u2', 'bracket_winner', 'bracket_winner', 'R2M1', 'R2M2', 'u2', "
        "'2024-03-09T11:00:00Z'), "
        "('t', 'b1', 999, 1, 'u3', NULL, 'bracket_loser', 'bracket_loser', 'R2M1', 'R2M2', NULL, NULL), "
        "('s', 'b1', 2, 1, 'u1', 'u3', 'bracket_winner', 'bracket_winner', 'R1M1', 'R1M2', 'u1', "
        "'2024-03-09T10:00:00Z'), "
        "('q2', 'b1', 1, 2, NULL, 'u4', 'play_in_winner', 'group_winner', 'R0M4', 'g1', NULL, NULL), "
        "('q1', 'b1', 1, 1, 'u1', NULL, 'seed', 'bye', NULL, NULL, 'u1', NULL), "
        "('p', 'b1', 0, 4, 'u5', 'u6', 'seed', 'seed', NULL, NULL, NULL, NULL)");
  }
};

TEST_F(BracketViewTest, RoundsLabelsAndChampion) {
  auto b = srv->viewed([&](Reads& v) { return v.bracket("c2"); });
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->id, "b1");
  // The third-place match is stored as round 999 and must not count, or the final would no longer
  // be the last round and its label and the champion would be lost.
  EXPECT_EQ(b->total_rounds, 3);
  std::vector<std::pair<int64_t, std::string>> rounds;
  for (const auto& r : b->rounds) rounds.emplace_back(r.round, r.label);
  // Round names are counted back from the final, so with 3 rounds round 1 is the quarter-final.
  // The play-in is round 0 and comes first; the third-place match is sorted last.
  EXPECT_EQ(rounds, (std::vector<std::pair<int64_t, std::string>>{
                        {0, "Repechaje"}, {1, "Cuartos de final"}, {2, "Semifinal"}, {3, "Final"}, {999, "3er lugar"}}));
  ASSERT_EQ(b->rounds[1].matches.size(), 2u);
  EXPECT_EQ(b->rounds[1].matches[0].id, "q1");
  const Match& q2 = b->rounds[1].matches[1];
  EXPECT_EQ(js(q2.p1), R"({"player":null,"source":"play_in_winner","source_label":"Ganador del repechaje 4","seed":null})");
  EXPECT_EQ(js(q2.p2), R"({"player":{"id":"u4","name":"P4","club_short":null},"source":"group_winner",)"
                       R"("source_label":"Clasificado del Grupo A","seed":null})");
  // The place has no player, but its source still gives it a label to show.
  EXPECT_EQ(b->rounds[1].matches[0].p2.source_label, "BYE");
  EXPECT_EQ(b->rounds[2].matches[0].position, 1);
  EXPECT_EQ(b->rounds[2].matches[0].best_of, 5);
  ASSERT_TRUE(b->champion);
  // The winner's id u2 equals that of the final's second player, so the champion is taken from
  // that place.
  EXPECT_EQ(js(*b->champion), R"({"id":"u2","name":"Beto","club_short":null})");

  // The final undecided: no champion; decided for its first player: that one.
  sql("UPDATE bracket_matches SET winner_id = NULL WHERE id = 'f'");
  b = srv->viewed([&](Reads& v) { return v.bracket("c2"); });
  ASSERT_TRUE(b);
  // The final is still the only match of the last round, but without a winner_id no champion is
  // set; the JSON then holds null.
  EXPECT_FALSE(b->champion);
  EXPECT_EQ(toJson(*b)["champion"], nullptr);
  sql("UPDATE bracket_matches SET winner_id = 'u1' WHERE id = 'f'");
  b = srv->viewed([&](Reads& v) { return v.bracket("c2"); });
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->champion);
  // Covers the other side of the choice: the winner is not the second player, so the first one is
  // returned.
  EXPECT_EQ(b->champion->id, "u1");
}

TEST_F(BracketViewTest, CategoryCountsStateAndNextStepFromTheBracket) {
  // Takes one registration from each row of users, so the 6 approved below are u1 to u6.
  sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, status, requested_at) "
      "SELECT 'r' || id, 't1', 'c2', id, 'approved', '2024-03-01T00:00:00Z' FROM users");
  auto c = srv->viewed([&](Reads& v) { return v.category("c2"); });
  ASSERT_TRUE(c) << c.error().text();
  // The two played matches are the final and the semifinal. The bye q1 is part of the total of 6
  // but does not count as played, although it has a winner.
  EXPECT_EQ(js(c->counts), R"({"approved":6,"pending":0,"group_matches_played":0,"group_matches_total":0,)"
                           R"("bracket_matches_played":2,"bracket_matches_total":6})");
  // The final settles the category: the play-in, q2 and the third-place match are still without a
  // winner here.
  EXPECT_EQ(c->state, wire::CategoryState::finished);
  EXPECT_EQ(c->next_step.key, wire::NextStepKey::closeCategory);
  EXPECT_EQ(c->plan, "solo llave · con 3er lugar · al mejor de 5");

  // Only the third-place match decided: the final is not.
  sql("UPDATE bracket_matches SET winner_id = NULL WHERE id = 'f'");
  // Round 999 is the highest number in the bracket, so taking the highest round as the final would
  // wrongly finish the category at this point.
  sql("UPDATE bracket_matches SET winner_id = 'u3' WHERE id = 't'");
  c = srv->viewed([&](Reads& v) { return v.category("c2"); });
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state, wire::CategoryState::inProgress);
  EXPECT_EQ(c->next_step.label, "Completar la llave (2 de 6)");
}

// Another tournament beside "t1" with its own category, groups, bracket and
// open matches: each tournament's categories and control desk show only
// their own, and every category of the tournament reads as it does alone.
TEST_F(BracketViewTest, EachTournamentItsOwnCategoriesAndOpenMatches) {
  sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, status, requested_at) "
      "SELECT 'r' || id, 't1', 'c2', id, 'approved', '2024-03-01T00:00:00Z' FROM users");
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id) VALUES ('gm1', 'g1', 1, 'u3', 'u4')");
  sql("INSERT INTO tournaments(id, name, slug, status) VALUES ('t2', 'Otra', 'otra', 'in_progress')");
  sql("INSERT INTO categories(id, tournament_id, name, format) VALUES ('c3', 't2', 'Abierta', 'groups_bracket')");
  sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, status, requested_at) VALUES "
      "('x1', 't2', 'c3', 'u1', 'approved', '2024-03-01T00:00:00Z'), "
      "('x2', 't2', 'c3', 'u2', 'pending', '2024-03-01T00:00:00Z')");
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g3', 'c3', 'Grupo A')");
  // One open and one played match: the counts must show 1 of 2, while the desk may list only gm3.
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id, played_at) VALUES "
      "('gm3', 'g3', 1, 'u1', 'u2', NULL), ('gm4', 'g3', 2, 'u1', 'u3', '2024-03-09T10:00:00Z')");
  sql("INSERT INTO brackets(id, category_id) VALUES ('b3', 'c3')");
  sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source) VALUES "
      "('f3', 'b3', 1, 1, 'u5', 'u6', 'seed', 'seed')");

  auto t1 = srv->viewed([&](Reads& v) { return v.tournament("t1", true); });
  ASSERT_TRUE(t1) << t1.error().text();
  ASSERT_EQ(t1->categories.size(), 2u);
  EXPECT_EQ(t1->categories[0].id, "c2");
  EXPECT_EQ(t1->categories[1].id, "c1");
  // Reading a tournament's categories together must give the same record as reading each by
  // itself, so both ways are compared as whole texts.
  for (const auto& c : t1->categories) {
    auto alone = srv->viewed([&](Reads& v) { return v.category(c.id); });
    ASSERT_TRUE(alone) << alone.error().text();
    EXPECT_EQ(js(c), js(*alone));
  }
  EXPECT_EQ(js(t1->categories[0].counts),
            R"({"approved":6,"pending":0,"group_matches_played":0,"group_matches_total":0,)"
            R"("bracket_matches_played":2,"bracket_matches_total":6})");
  EXPECT_EQ(t1->categories[0].next_step.key, wire::NextStepKey::closeCategory);
  EXPECT_EQ(js(t1->categories[1].counts),
            R"({"approved":0,"pending":0,"group_matches_played":0,"group_matches_total":1,)"
            R"("bracket_matches_played":0,"bracket_matches_total":0})");

  auto t2 = srv->viewed([&](Reads& v) { return v.tournament("t2", true); });
  ASSERT_TRUE(t2) << t2.error().text();
  ASSERT_EQ(t2->categories.size(), 1u);
  EXPECT_EQ(js(t2->categories[0].counts),
            R"({"approved":1,"pending":1,"group_matches_played":1,"group_matches_total":2,)"
            R"("bracket_matches_played":0,"bracket_matches_total":1})");
  EXPECT_EQ(t2->categories[0].state, wire::CategoryState::inProgress);
  // State and next step look at different facts: matches exist, so the category is in progress,
  // yet with 1 approved player the step is still to enroll.
  EXPECT_EQ(t2->categories[0].next_step.key, wire::NextStepKey::enroll);

  auto ids = [](const ControlDesk& d) {
    std::vector<std::string> out;
    for (const auto& m : d.pending) out.push_back(m.id);
    return out;
  };
  auto d1 = srv->viewed([&](Reads& v) { return v.controlDesk("t1"); });
  ASSERT_TRUE(d1) << d1.error().text();
  // Of c2's six matches only the play-in is open with both players; the rest are played or lack
  // one. Neither match here has a time or a table, so the round decides: p in round 0 comes before
  // gm1 in round 1.
  EXPECT_EQ(ids(*d1), (std::vector<std::string>{"p", "gm1"}));
  EXPECT_EQ(d1->pending[0].label, "Repechaje");
  auto d2 = srv->viewed([&](Reads& v) { return v.controlDesk("t2"); });
  ASSERT_TRUE(d2) << d2.error().text();
  // One round of one category: its groups' matches before its bracket's.
  EXPECT_EQ(ids(*d2), (std::vector<std::string>{"gm3", "f3"}));
  // This bracket has a single round, so round 1 is already its final.
  EXPECT_EQ(d2->pending[1].label, "Final");
}

TEST_F(BracketViewTest, PlacementWithReferences) {
  auto p = srv->viewed([&](Reads& v) { return v.placement("c2"); });
  ASSERT_TRUE(p) << p.error().text();
  auto j = toJson(*p);
  std::vector<std::string> keys;
  for (const auto& [k, _] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"complete", "places"}));
  // Stops the test here if the list is empty, since the next check reads its first element.
  ASSERT_FALSE(p->places.empty());
  // The champion first, with the reference of the player.
  EXPECT_EQ(js(p->places[0]), R"({"place":1,"player":{"id":"u2","name":"Beto","club_short":null},"reached":"final"})");
  // A category without groups or bracket (or none at all) places nobody.
  auto none = srv->viewed([&](Reads& v) { return v.placement("zz"); });
  ASSERT_TRUE(none);
  EXPECT_EQ(js(*none), R"({"complete":true,"places":[]})");
}

TEST_F(ViewsTest, StandingsWithReferences) {
  morePlayers(1);
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A')");
  sql("INSERT INTO group_members(group_id, user_id, seed) VALUES ('g1', 'u1', 1), ('g1', 'u2', 2), ('g1', 'u3', 3)");
  // One of three matches is played, so the group reports 1 of 3 and the standings are not
  // complete, yet ranks are already given.
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id, p1_score, p2_score, sets, played_at) VALUES "
      "('m1', 'g1', 1, 'u1', 'u2', 3, 0, '[{\"p1\":11,\"p2\":1},{\"p1\":11,\"p2\":1},{\"p1\":11,\"p2\":1}]', "
      "'2024-03-09T10:00:00Z'), "
      "('m2', 'g1', 2, 'u2', 'u3', NULL, NULL, NULL, NULL), ('m3', 'g1', 3, 'u1', 'u3', NULL, NULL, NULL, NULL)");
  auto s = srv->viewed([&](Reads& v) { return v.standings("c1"); });
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_FALSE(s->complete);
  ASSERT_EQ(s->groups.size(), 1u);
  const auto& g = s->groups[0];
  EXPECT_EQ(g.group_id, "g1");
  EXPECT_EQ(g.name, "Grupo A");
  EXPECT_EQ(g.played, 1);
  EXPECT_EQ(g.total, 3);
  ASSERT_EQ(g.rows.size(), 3u);
  // u1 won 3-0, hence 3 sets for, none against and a difference of 3. Rank 1 lies within the
  // category's default of 2 qualifiers, so the row is marked as qualified although matches are
  // still open.
  EXPECT_EQ(js(g.rows[0]), R"({"rank":1,"player":{"id":"u1","name":"Ana","club_short":"CU"},"played":1,"wins":1,)"
                           R"("losses":0,"sets_for":3,"sets_against":0,"sets_diff":3,"points":3,"qualified":true})");
  auto j = toJson(*s);
  EXPECT_FALSE(j["groups"][0].contains("incomplete"));
}

TEST_F(ViewsTest, NoBracket) {
  // The category exists but has no row in brackets, and that alone gives this error.
  auto b = srv->viewed([&](Reads& v) { return v.bracket("c1"); });
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().code(), "NO_BRACKET");
  EXPECT_EQ(b.error().msg(), "la categoría todavía no tiene llave");
}

TEST_F(ViewsTest, PendingSyncFollowsUnpublishedOperations) {
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A')");
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id) VALUES ('m1', 'g1', 1, 'u1', 'u2'), "
      "('m2', 'g1', 1, 'u2', 'u1')");
  // Opens a new view at each call and gives one digit per match, m1 then m2, so "10" means that
  // only m1 waits to be published.
  auto pending = [&] {
    auto ms = srv->viewed([&](Reads& v) { return v.matches("WHERE stage = 'group' ORDER BY id"); });
    EXPECT_TRUE(ms) << ms.error().text();
    std::string out;
    for (const auto& m : *ms) out += m.pending_sync ? "1" : "0";
    return out;
  };
  EXPECT_EQ(pending(), "00");
  op("o1", "t1", 1, R"([{"table":"group_matches","action":"upsert","row":{"id":"m1"}}])");
  EXPECT_EQ(pending(), "10");
  // Once published, the operation must stop marking its match, so the marks have to go away as
  // well as appear.
  sql("UPDATE ops SET pushed_at = '2024-03-09T11:00:00Z' WHERE id = 'o1'");
  EXPECT_EQ(pending(), "00");
  // A delete counts by its key; changes that do not decode mark nothing;
  // rows keyed otherwise give nothing.
  op("o2", "t1", 2, R"([{"table":"group_matches","action":"delete","key":{"id":"m2"}}])");
  // Its key holds the value "m1" but names a group of group_members, so m1 must stay unmarked. The
  // plain string in the same list is passed over.
  op("o3", "t1", 3, R"(["x", {"table":"group_members","action":"delete","key":{"group_id":"m1"}}])");
  EXPECT_EQ(pending(), "01");

  // A tournament whose operations were the newest goes away; new operations
  // take the same row numbers and must still be read.
  sql("INSERT INTO tournaments(id, name, slug) VALUES ('t9', 'X', 'x')");
  op("o4", "t9", 1, R"([{"table":"group_matches","action":"upsert","row":{"id":"m2"}}])");
  // o4 marks m2, which o2 already marks, so the digits do not change; its purpose is to be the
  // newest operation when its tournament is deleted.
  EXPECT_EQ(pending(), "01");
  sql("DELETE FROM tournaments WHERE id = 't9'");
  op("o5", "t1", 4, R"([{"table":"group_matches","action":"upsert","row":{"id":"m1"}}])");
  // m1 is marked only by o5. A reader that skipped row numbers it had already seen would miss it
  // and give "01"; m2 keeps its mark from o2.
  EXPECT_EQ(pending(), "11");
}

TEST_F(ViewsTest, ControlDeskTablesAndPending) {
  morePlayers(8);
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A')");
  // A and B share table 2, C has table 1 and D has neither time nor table. E is already played and
  // F lacks its second player, so neither may appear, although both have the earliest time.
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id, scheduled_at, table_no, played_at) VALUES "
      "('A', 'g1', 1, 'u1', 'u2', '2024-03-09T10:00:00Z', 2, NULL), "
      "('B', 'g1', 1, 'u3', 'u4', '2024-03-09T10:30:00Z', 2, NULL), "
      "('C', 'g1', 2, 'u5', 'u6', '2024-03-09T11:00:00Z', 1, NULL), "
      "('D', 'g1', 2, 'u7', 'u8', NULL, NULL, NULL), "
      "('E', 'g1', 1, 'u9', 'u10', '2024-03-09T09:00:00Z', 3, '2024-03-09T09:30:00Z'), "
      "('F', 'g1', 3, 'u1', NULL, '2024-03-09T09:00:00Z', 4, NULL)");
  auto d = srv->viewed([&](Reads& v) { return v.controlDesk("t1"); });
  ASSERT_TRUE(d) << d.error().text();
  ASSERT_EQ(d->categories.size(), 1u);
  // Tables 3 and 4 are absent because their only matches, E and F, are not open.
  ASSERT_EQ(d->tables.size(), 2u);
  // Tables are listed by the turn of their first match, not by number: A at 10:00 puts table 2
  // ahead of table 1, whose match C is at 11:00.
  EXPECT_EQ(d->tables[0].table_no, 2);
  EXPECT_EQ(d->tables[0].current.id, "A");
  // A is current as the earlier of the two; B at 10:30 is only counted.
  EXPECT_EQ(d->tables[0].queued, 1);
  EXPECT_EQ(d->tables[1].table_no, 1);
  EXPECT_EQ(d->tables[1].current.id, "C");
  EXPECT_EQ(d->tables[1].queued, 0);
  ASSERT_EQ(d->pending.size(), 1u);
  EXPECT_EQ(d->pending[0].id, "D");
  auto j = toJson(*d);
  std::vector<std::string> keys;
  for (const auto& [k, _] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"categories", "pending", "tables"}));
  std::string table = encodeJSON(j["tables"][1]);
  EXPECT_TRUE(table.starts_with(R"({"table_no":1,"current":{"id":"C","stage":"group",)")) << table;
  // The match has no sets and is not played, so its stamp is the one for an empty result.
  EXPECT_TRUE(table.ends_with(R"("pending_sync":false,"result_stamp":")" + flow::resultStamp("", false, "") +
                              R"("},"queued":0})"))
      << table;
  // The desk loads its tournament first, so an unknown id fails instead of giving an empty desk.
  EXPECT_FALSE(srv->viewed([&](Reads& v) { return v.controlDesk("zz"); }));
}

// ---- reading beside the writer ----

// A view reads the last committed state and never waits for a change in
// progress (on the writer's own thread this would never return).
TEST_F(ViewsTest, ViewsReadBesideAnOpenChange) {
  // Keeps a write transaction open across the first view; the new category must not be seen until
  // commit.
  auto tx = db->begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->exec("INSERT INTO categories(id, tournament_id, name) VALUES ('c2', 't1', 'Otra')"));
  auto t = srv->viewed([&](Reads& v) { return v.tournament("t1", true); });
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->categories.size(), 1u);
  ASSERT_TRUE(tx->commit());
  t = srv->viewed([&](Reads& v) { return v.tournament("t1", true); });
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->categories.size(), 2u);
}

// Every read of a view counts: a failed secondary read fails the view (no
// code: answered as INTERNAL) instead of leaving a field at its empty value.
struct FailedRead {
  const char* name;
  const char* dropped;  // the table whose read fails
  // All views share this one signature whatever they return, so a single test body can run them;
  // only() does the conversion.
  std::function<Result<>(Server&)> view;
};

// GoogleTest would otherwise print the struct's raw bytes in its messages.
void PrintTo(const FailedRead& c, std::ostream* os) { *os << c.name; }

class SecondaryReadFails : public ViewsTest, public ::testing::WithParamInterface<FailedRead> {};

// Drops a view's value and keeps its error, so that results of different types fit the one
// function type of FailedRead.
template <class T>
Result<> only(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

TEST_P(SecondaryReadFails, FailsTheView) {
  // The group is needed for the GroupMembers case: with no groups, groups() returns before it
  // reads the members and dropping their table would go unnoticed.
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A')");
  sql("INSERT INTO group_members(group_id, user_id, seed) VALUES ('g1', 'u1', 1)");
  // Shows that the view works while the table exists, so the failure after the drop can be put
  // down to the missing table.
  ASSERT_TRUE(GetParam().view(*srv)) << "before the table goes";
  sql(std::string("DROP TABLE ") + GetParam().dropped);
  auto r = GetParam().view(*srv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().coded(), nullptr) << r.error().text();
}

// Each case drops a table that its view reads beside its main one. sync_state appears twice
// because syncStatus runs different queries for one tournament and for all of them.
INSTANTIATE_TEST_SUITE_P(
    Views, SecondaryReadFails,
    ::testing::Values(
        FailedRead{"CategoryCounts", "bracket_matches",
                   [](Server& s) { return only(s.viewed([&](Reads& v) { return v.category("c1"); })); }},
        FailedRead{"TournamentCategoryCounts", "registrations",
                   [](Server& s) { return only(s.viewed([&](Reads& v) { return v.tournament("t1", true); })); }},
        FailedRead{"OpenConflicts", "conflicts",
                   [](Server& s) { return only(s.viewed([&](Reads& v) { return v.syncStatus("t1"); })); }},
        FailedRead{"SyncStateOfOne", "sync_state",
                   [](Server& s) { return only(s.viewed([&](Reads& v) { return v.syncStatus("t1"); })); }},
        FailedRead{"SyncStateOfAll", "sync_state",
                   [](Server& s) { return only(s.viewed([&](Reads& v) { return v.syncStatus(""); })); }},
        FailedRead{"GroupMembers", "group_members",
                   [](Server& s) { return only(s.viewed([&](Reads& v) { return v.groups("c1"); })); }}),
    [](const ::testing::TestParamInfo<FailedRead>& i) { return std::string(i.param.name); });

// ---- sync status ----

TEST_F(ViewsTest, SyncStatusOfOneTournamentAndOfAll) {
  sql("INSERT INTO tournaments(id, name, slug) VALUES ('t2', 'B', 'b')");
  auto status = [&](std::string_view t) {
    auto s = srv->viewed([&](Reads& v) { return v.syncStatus(t); });
    EXPECT_TRUE(s) << s.error().text();
    return js(*s);
  };
  EXPECT_EQ(status("t1"), kSync);
  // The list of changes is empty, but the operation still counts as pending: the count is of
  // operations, not of the rows they touch.
  op("o1", "t1", 1, "[]");
  op("o2", "t1", 2, "[]");
  sql("INSERT INTO conflicts(id, tournament_id, server_seq, origin, changes, local_rows, detected_at) VALUES "
      "('x1', 't2', 1, 'web', '[]', '[]', '2024-03-09T10:00:00Z')");
  // The conflict belongs to t2, so t1 shows none. With no error recorded, the two waiting
  // operations alone make the state "pending".
  EXPECT_EQ(status("t1"), R"({"state":"pending","pending_ops":2,"open_conflicts":0,"last_push_at":null,)"
                          R"("last_pull_at":null,"offline_since":null,"last_error":null})");

  // The two errors are stored in different forms: t1's is a JSON object with a code and a message,
  // t2's is a bare word that does not parse.
  sql("INSERT INTO sync_state(tournament_id, last_push_at, last_pull_at, last_error, last_error_at) VALUES "
      "('t1', '2024-03-09T09:00:00Z', '2024-03-09T09:05:00Z', '{\"code\":\"OFFLINE\",\"msg\":\"sin conexión\"}', "
      "'2024-03-09T09:10:00Z'), "
      "('t2', '2024-03-09T09:30:00Z', '2024-03-09T08:00:00Z', 'boom', '2024-03-09T09:00:00Z')");
  // A recorded error takes precedence over the 2 waiting operations, so the state is not
  // "pending". The code OFFLINE selects "offline", and the error's time becomes offline_since.
  EXPECT_EQ(status("t1"),
            R"({"state":"offline","pending_ops":2,"open_conflicts":0,"last_push_at":"2024-03-09T09:00:00Z",)"
            R"("last_pull_at":"2024-03-09T09:05:00Z","offline_since":"2024-03-09T09:10:00Z",)"
            R"("last_error":{"code":"OFFLINE","msg":"sin conexión"}})");
  // "boom" is not JSON, so the whole text serves as the code and the message stays empty. Any code
  // other than OFFLINE gives "error" and leaves offline_since null.
  EXPECT_EQ(status("t2"),
            R"({"state":"error","pending_ops":0,"open_conflicts":1,"last_push_at":"2024-03-09T09:30:00Z",)"
            R"("last_pull_at":"2024-03-09T08:00:00Z","offline_since":null,"last_error":{"code":"boom","msg":""}})");
  // All together: greatest instants, the latest error.
  EXPECT_EQ(status(""),
            R"({"state":"offline","pending_ops":2,"open_conflicts":1,"last_push_at":"2024-03-09T09:30:00Z",)"
            R"("last_pull_at":"2024-03-09T09:05:00Z","offline_since":"2024-03-09T09:10:00Z",)"
            R"("last_error":{"code":"OFFLINE","msg":"sin conexión"}})");
  // An error object without a code reads as its whole text.
  sql("UPDATE sync_state SET last_error = '{\"msg\":\"x\"}' WHERE tournament_id = 't1'");
  // The object parses, but without a code its message is dropped too: the stored text becomes the
  // code and msg is empty, so the words are not given twice.
  auto s = srv->viewed([&](Reads& v) { return v.syncStatus("t1"); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, wire::SyncState::error);
  EXPECT_EQ(s->last_error->code, R"({"msg":"x"})");
  EXPECT_EQ(s->last_error->msg, "");
}

}  // namespace
}  // namespace quelvas::server
