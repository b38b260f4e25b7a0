// Conflicts decided through the local API against the publishing stand-in:
// a change from the web panel on one field of a row, a later change of
// another field here (or from the public page in the same pull), then
// "accepted": the web's field is taken, the later change stays, here and in
// what the stand-in receives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/server/conflicts_sync_fixture_test.hpp"
#include "core/wire/conflict_fields.hpp"

namespace quelvas::server {
namespace {

using json = nlohmann::json;
using store::Value;
using testing::ConflictsSyncTest;
using testing::Seeded;

// One scenario for AcceptTest. The id, the page's change and the later request are functions
// because the ids they need exist once published() has run inside the test, while the parameters
// are built before that.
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
// gtest finds this overload by argument-dependent lookup and prints the scenario's name on a
// failure; without it the struct would be dumped as raw bytes.
void PrintTo(const LaterCase& c, std::ostream* os) { *os << c.name; }

class AcceptTest : public ConflictsSyncTest, public ::testing::WithParamInterface<LaterCase> {};

// The order of steps is the point here: the web's change is filed first, the local change is saved
// second, and the decision comes last. Accepting must therefore merge one field into a row that
// has moved on since filing, and cannot simply write the web's row as it arrived.
TEST_P(AcceptTest, TakesTheWebsFieldAndKeepsWhatChangedHereSince) {
  const auto& c = GetParam();
  Seeded s = published();
  // published() returns a value, so it has to use EXPECT, which does not stop the test. This check
  // does, before empty ids reach the steps below.
  ASSERT_FALSE(HasFailure());
  const std::string id = c.id(s);
  json web = row(c.table, id);
  // Copied before the web's field is set, so it stays equal to the row here at the moment of
  // filing. The listing's "local" is compared with it further down.
  json filed = web;
  web[c.webField] = c.webValue;
  pub().inject(s.tournament, "web:7", json::array({{{"table", c.table}, {"action", "upsert"}, {"row", web}}}),
               c.table + ".update");
  if (c.publicChange) {
    // The page's row is built on top of the web's, so it already carries the web's field as well
    // as its own.
    json page = c.publicChange(web);
    pub().inject(s.tournament, "public", json::array({{{"table", c.table}, {"action", "upsert"}, {"row", page}}}),
                 c.table + ".update");
  }
  auto pulled = sync_->Pull(s.tournament);
  ASSERT_TRUE(pulled) << pulled.error().text();
  // One, even when a public change was injected too: the page's change is taken without being
  // filed. The lookups of conflicts[0] and items[0] below rely on this count.
  ASSERT_EQ(pulled->filed, 1);

  auto [method, path, body] = c.later(s);
  auto later = call(method, path, body);
  ASSERT_EQ(later.status, 200) << later.body;

  // The listing carries the row as filed and the row as it stands now.
  auto listed = call("GET", "/v1/conflicts", "", {{"tournament_id", s.tournament}});
  ASSERT_EQ(listed.status, 200);
  json item = json::parse(listed.body)["conflicts"][0]["items"][0];
  // "local" is the snapshot stored with the conflict, so the later save must not show in it, while
  // "current" is read from the database at listing time and must show it.
  EXPECT_EQ(item["local"], filed);
  for (const auto& [k, v] : c.kept.items()) EXPECT_EQ(item["current"][k], v) << k;
  // Until the decision the web's value must not have reached the row. This is left unchecked when
  // the page also changed the row, because the page's row brought the web's field with it.
  if (!c.publicChange) {
    EXPECT_EQ(item["current"][c.webField], filed[c.webField]);
  }

  std::string conflict = json::parse(listed.body)["conflicts"][0]["id"];
  // The body has no based_on, so resolveConflict passes an empty stamp to the service. Decisions
  // that carry one are covered by DecidedOnWhatWasShownTest.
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
  // Whole rows are compared, not just the web's field: an upsert that carried the row as the web
  // sent it would undo the later change for whoever reads the published copy.
  EXPECT_EQ(op["changes"][0]["row"], here) << "the published row is the row as it stands here";
}

// These pickers are called inside the test with the seeded ids, so a scenario can name its row
// before the row exists.
const auto matchID = [](const Seeded& s) { return s.match; };
const auto categoryID = [](const Seeded& s) { return s.category; };
const auto tournamentID = [](const Seeded& s) { return s.tournament; };

INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptTest,
    ::testing::Values(
        LaterCase{"MatchMovedOnlineThenPlayedHere", "group_matches", matchID, "table_no", 5, nullptr,
                  [](const Seeded& s) {
                    // The sets 11-7, 11-9 and 11-4 all go to p1, hence the p1_score of 3 and
                    // p2_score of 0 expected in kept. The request sends no scores: they are worked
                    // out from the sets.
                    return std::tuple{std::string("PUT"), "/v1/matches/" + s.match + "/result",
                                      std::string(R"({"sets":[{"p1":11,"p2":7},{"p1":11,"p2":9},{"p1":11,"p2":4}],)"
                                                  R"("played":true})")};
                  },
                  {{"p1_score", 3},
                   {"p2_score", 0},
                   {"sets", json::array({{{"p1", 11}, {"p2", 7}}, {{"p1", 11}, {"p2", 9}}, {{"p1", 11}, {"p2", 4}}})}}},
        LaterCase{"CategoryRenamedOnlineThenCupoHere", "categories", categoryID, "name", "Todo competidor A", nullptr,
                  [](const Seeded& s) {
                    // published() creates the category with max_players 16, so finding 24 after
                    // the decision proves that this edit survived and not that the seeded value
                    // came back.
                    return std::tuple{std::string("PATCH"), "/v1/categories/" + s.category,
                                      std::string(R"({"max_players":24})")};
                  },
                  {{"max_players", 24}}},
        LaterCase{"TournamentRenamedOnlineWithAPhoneFromThePageAndAVenueHere", "tournaments", tournamentID, "name",
                  "Copa de Talca 2025",
                  [](json server) {
                    // The row arrives by value with the web's new name already in it; adding the
                    // phone leaves the caller's copy alone. This scenario thus joins three sources
                    // in one row: the name from the web, the phone from the page and the venue
                    // from here.
                    server["contact_phone"] = "+56 9 1234 5678";
                    return server;
                  },
                  [](const Seeded& s) {
                    return std::tuple{std::string("PATCH"), "/v1/tournaments/" + s.tournament,
                                      std::string(R"({"venue_name":"Gimnasio Regional"})")};
                  },
                  {{"contact_phone", "+56 9 1234 5678"}, {"venue_name", "Gimnasio Regional"}}}),
    [](const auto& info) { return info.param.name; });

// What "Aceptar" takes is what the listing shows, links as what they name:
// a registration moved to another category, a match whose players the web
// changed, a category deleted with its registrations, group and a result
// (and what goes with it counted). Accepting does exactly that.
class TakesWhatIsShownTest;
using Shown = std::map<std::string, std::pair<std::string, std::string>>;
// One scenario for TakesWhatIsShownTest. The callbacks run in the order web, shown, accepted on
// the same fixture object, and hand values on to one another through its members moved and before.
struct TakeCase {
  std::string name;
  // The web's changes, made from the published tournament.
  std::function<json(TakesWhatIsShownTest&, const Seeded&)> web;
  // Each listed field: the text here and the web's. Every field listed
  // must be here unless `partly`.
  std::function<Shown(TakesWhatIsShownTest&, const Seeded&)> shown;
  // When false, the listing must hold exactly the fields in shown, so an extra one fails the test.
  // When true, the fields not named in shown are ignored.
  bool partly = false;
  // Unset means the listed cascade must be null, as for an upsert. An empty ConflictCascade is a
  // different expectation: a deletion that was worked out and takes nothing else with it.
  std::optional<wire::ConflictCascade> cascade;
  std::function<void(TakesWhatIsShownTest&, const Seeded&)> accepted;
};
void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

// The helpers are public because the scenarios' lambdas are not members of the class and cannot
// reach the protected row(), db, srv and sync_ themselves.
class TakesWhatIsShownTest : public ConflictsSyncTest, public ::testing::WithParamInterface<TakeCase> {
 public:
  // Integers come back as text so that counts and names go through one helper: a COUNT of four is
  // "4". A failed query or an absent row gives "?", which shows up in the failed comparison where
  // a dereference would crash.
  std::string text(const std::string& sql, const std::string& id) {
    auto r = db->query_one(sql, {id});
    if (!r || !*r) return "?";
    const auto& v = (**r)[0];
    return v.is_int() ? std::to_string(v.as_int()) : v.as_text();
  }
  std::string playerName(const json& id) { return text("SELECT name FROM users WHERE id = ?", id.get<std::string>()); }
  json rowOf(const std::string& table, const std::string& id) { return row(table, id); }
  flow::Service& service() { return srv->Service(); }
  bool publish(const std::string& tournament) { return bool(sync_->SyncTournament(tournament)); }
  // Stores a 3-0 win for p1 through the API and returns the HTTP status, leaving the caller to
  // check for 200.
  int play(const std::string& match) {
    return call("PUT", "/v1/matches/" + match + "/result",
                R"({"sets":[{"p1":11,"p2":7},{"p1":11,"p2":9},{"p1":11,"p2":4}],"played":true})")
        .status;
  }
  std::string moved;  // the category a case moved a registration to
  json before;        // the row as published
};

// What the listing says is rebuilt as text, field by field, and compared before the decision; then
// the same conflict is accepted and the database is checked. The two halves together tie what is
// shown to what is done.
TEST_P(TakesWhatIsShownTest, ListsEveryValueAcceptTakes) {
  const auto& c = GetParam();
  Seeded s = published();
  ASSERT_FALSE(HasFailure());
  json web = c.web(*this, s);
  // The web callback reports its own trouble with EXPECT, which does not end the test, so it is
  // checked again before its change is injected.
  ASSERT_FALSE(HasFailure());
  pub().inject(s.tournament, "web:7", web, "web.change");
  auto pulled = sync_->Pull(s.tournament);
  ASSERT_TRUE(pulled) << pulled.error().text();
  ASSERT_EQ(pulled->filed, 1);

  auto listed = call("GET", "/v1/conflicts", "", {{"tournament_id", s.tournament}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  const wire::Json item = wire::Json::parse(listed.body)["conflicts"][0]["items"][0];
  Shown got;
  for (const auto& column : wire::conflictFields(item["local"], item["server"])) {
    // A null row stands for a side that does not exist, and the caller gives the words for it.
    // loadConflict leaves "server" null for a deletion, so the whole web column then reads
    // "(borrado)".
    auto side = [&](const wire::Json& row, const char* absent) {
      // The names object turns a linked id into words, so category_id compares as "Damas" and not
      // as a UUID. A column the row lacks is passed on as null.
      return row.is_null() ? std::string(absent)
                           : wire::conflictValueText(column, row.value(column, wire::Json()), item["names"]);
    };
    got[column] = {side(item["current"], "(no existe)"), side(item["server"], "(borrado)")};
  }
  // Has to be worked out before the decision, while the names it reads still describe the rows as
  // listed.
  const Shown want = c.shown(*this, s);
  if (c.partly) {
    // Indexing a map with a column that was not listed inserts a pair of empty texts, so a missing
    // field fails this comparison instead of slipping through.
    for (const auto& [column, texts] : want) EXPECT_EQ(got[column], texts) << column;
  } else {
    EXPECT_EQ(got, want);
  }
  if (c.cascade) {
    EXPECT_EQ(item["cascade"], wire::toJson(*c.cascade));
  } else {
    EXPECT_TRUE(item["cascade"].is_null()) << item["cascade"].dump();
  }

  std::string conflict = json::parse(listed.body)["conflicts"][0]["id"];
  auto decided = call("POST", "/v1/conflicts/" + conflict, R"({"decision":"accepted"})");
  ASSERT_EQ(decided.status, 200) << decided.body;
  c.accepted(*this, s);
}

// Wraps one row as a change list with a single upsert. Deletions are written out in their
// scenarios because they carry a "key" in place of a "row".
json webRow(const std::string& table, json row) {
  return json::array({{{"table", table}, {"action", "upsert"}, {"row", std::move(row)}}});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakesWhatIsShownTest,
    ::testing::Values(
        TakeCase{"RegistrationMovedToAnotherCategory",
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   wire::CategoryBody damas;
                   damas.name = "Damas";
                   auto made = t.service().CreateCategory(s.tournament, damas);
                   EXPECT_TRUE(made) << made.error().text();
                   // Kept on the fixture because the accepted callback needs this id later, to
                   // count the registrations in the new category.
                   t.moved = made.value_or("");
                   // A player enrolled after the draw, in no group: hers
                   // moves with nothing of the draw behind.
                   wire::PlayerBody eva;
                   eva.name = "Eva";
                   eva.tournament_id = s.tournament;
                   const std::string late = t.service().CreatePlayer(eva).value_or("");
                   EXPECT_TRUE(t.service().Enroll(s.category, {late}, {.ConfirmLate = true}));
                   EXPECT_TRUE(t.publish(s.tournament));
                   json reg = t.rowOf("registrations", t.text("SELECT id FROM registrations WHERE user_id = ?", late));
                   reg["category_id"] = t.moved;
                   return webRow("registrations", reg);
                 },
                 [](TakesWhatIsShownTest&, const Seeded&) {
                   // With partly false this is the complete listing: the row was altered in
                   // category_id alone, so no other field may appear.
                   return Shown{{"category_id", {"Todo competidor", "Damas"}}};
                 },
                 false, std::nullopt,
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   // Five registrations existed, the four seeded ones and the late one. After the
                   // move one is in the new category and four remain in the old.
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM registrations WHERE category_id = ?", t.moved), "1");
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM registrations WHERE category_id = ?", s.category), "4");
                 }},
        TakeCase{"MatchPlayersChangedOnline",
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   t.before = t.rowOf("group_matches", s.match);
                   json m = t.before;
                   // Only the two links trade places, so each side of the listing shows the same
                   // two names in opposite order.
                   std::swap(m["p1_id"], m["p2_id"]);
                   return webRow("group_matches", m);
                 },
                 [](TakesWhatIsShownTest& t, const Seeded&) {
                   std::string p1 = t.playerName(t.before["p1_id"]), p2 = t.playerName(t.before["p2_id"]);
                   return Shown{{"p1_id", {p1, p2}}, {"p2_id", {p2, p1}}};
                 },
                 false, std::nullopt,
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   json here = t.rowOf("group_matches", s.match);
                   EXPECT_EQ(here["p1_id"], t.before["p2_id"]);
                   EXPECT_EQ(here["p2_id"], t.before["p1_id"]);
                 }},
        TakeCase{"CategoryWithRegistrationsGroupsAndAResultDeleted",
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   // One stored result gives the cascade something to count as played; the other
                   // matches of the group stay unplayed.
                   EXPECT_EQ(t.play(s.match), 200);
                   EXPECT_TRUE(t.publish(s.tournament));
                   return json::array({{{"table", "categories"}, {"action", "delete"}, {"key", {{"id", s.category}}}}});
                 },
                 [](TakesWhatIsShownTest&, const Seeded&) {
                   // max_players is the 16 set by published(), and tournament_id reads as the
                   // tournament's name through nameOf. The cascade below follows from the seed:
                   // four players in one group make four registrations, four memberships and, all
                   // against all, 4 × 3 / 2 = 6 matches, of which one was played.
                   return Shown{{"name", {"Todo competidor", "(borrado)"}},
                                {"tournament_id", {"Copa de Talca", "(borrado)"}},
                                {"max_players", {"16", "(borrado)"}}};
                 },
                 true,
                 wire::ConflictCascade{
                     .removed = {{"registrations", 4}, {"groups", 1}, {"group_members", 4}, {"group_matches", 6}},
                     .played = 1},
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM categories WHERE id = ?", s.category), "0");
                   // Counting over the whole tournament works because the deleted category was the
                   // only one in it.
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM registrations WHERE tournament_id = ?", s.tournament), "0");
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM group_matches WHERE id = ?", s.match), "0");
                 }},
        TakeCase{"RegistrationDeletedTakesNothingElse",
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   // Without an ORDER BY it may be any of the four registrations, so the row is
                   // kept in before and the expectations are drawn from it.
                   t.before = t.rowOf("registrations",
                                      t.text("SELECT id FROM registrations WHERE category_id = ? LIMIT 1", s.category));
                   return json::array(
                       {{{"table", "registrations"}, {"action", "delete"}, {"key", {{"id", t.before["id"]}}}}});
                 },
                 [](TakesWhatIsShownTest& t, const Seeded&) {
                   return Shown{{"user_id", {t.playerName(t.before["user_id"]), "(borrado)"}},
                                {"category_id", {"Todo competidor", "(borrado)"}}};
                 },
                 true, wire::ConflictCascade{},
                 [](TakesWhatIsShownTest& t, const Seeded& s) {
                   // Four less the deleted one. The player's place in the group must still be
                   // there afterwards, which is what the empty cascade promised.
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM registrations WHERE category_id = ?", s.category), "3");
                   const std::string player = t.before["user_id"];
                   EXPECT_EQ(t.text("SELECT COUNT(*) FROM group_members WHERE user_id = ?", player), "1");
                 }}),
    [](const auto& info) { return info.param.name; });

// A result stored by another road is a newer result like any other: taken
// from the web with "Aceptar", or sent by another table's computer and
// applied at once. A save made from the match as read before it is refused,
// not laid over it; read again, the save is taken.
class ResultFromElsewhereTest : public ConflictsSyncTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is the origin given to the injected change, and it also picks the road: a "web:"
// change is filed and has to be accepted, a "table:" change is applied by the pull itself. From
// there on both must behave alike.
TEST_P(ResultFromElsewhereTest, IsNotOverwrittenByAnOlderSheet) {
  const std::string origin = GetParam();
  Seeded s = published();
  ASSERT_FALSE(HasFailure());
  // An empty text stands for a failed request, so the check on the first stamp catches that too.
  auto stamp = [&] {
    auto res = call("GET", "/v1/matches/" + s.match);
    return res.status == 200 ? json::parse(res.body)["result_stamp"].get<std::string>() : std::string();
  };
  const std::string read = stamp();
  ASSERT_FALSE(read.empty());

  json elsewhere = row("group_matches", s.match);
  // The sets 4-11, 6-11 and 8-11 all go to p2. The scores are written by hand to agree, 0 and 3,
  // because this row is injected whole and does not pass through the result endpoint.
  elsewhere["sets"] = json::array({{{"p1", 4}, {"p2", 11}}, {{"p1", 6}, {"p2", 11}}, {{"p1", 8}, {"p2", 11}}});
  elsewhere["p1_score"] = 0;
  elsewhere["p2_score"] = 3;
  elsewhere["played_at"] = "2026-12-17T18:30:00Z";
  pub().inject(s.tournament, origin,
               json::array({{{"table", "group_matches"}, {"action", "upsert"}, {"row", elsewhere}}}), "match.result");
  auto pulled = sync_->Pull(s.tournament);
  ASSERT_TRUE(pulled) << pulled.error().text();
  if (origin.starts_with("web:")) {
    ASSERT_EQ(pulled->filed, 1);
    auto listed = call("GET", "/v1/conflicts", "", {{"tournament_id", s.tournament}});
    ASSERT_EQ(listed.status, 200);
    const std::string conflict = json::parse(listed.body)["conflicts"][0]["id"];
    auto decided = call("POST", "/v1/conflicts/" + conflict, R"({"decision":"accepted"})");
    ASSERT_EQ(decided.status, 200) << decided.body;
  } else {
    ASSERT_EQ(pulled->applied, 1);
  }
  const std::string stored = stamp();
  // The refusal below depends on this: were the stamp unchanged, a save based on the old reading
  // could not be told from one based on the new.
  ASSERT_NE(stored, read);

  // Both saves send the same sets and differ in based_on alone, so the stamp decides between the
  // 409 and the 200.
  auto save = [&](const std::string& basedOn) {
    json body = {{"sets", json::array({{{"p1", 11}, {"p2", 3}}, {{"p1", 11}, {"p2", 4}}, {{"p1", 11}, {"p2", 5}}})},
                 {"based_on", basedOn}};
    return call("PUT", "/v1/matches/" + s.match + "/result", body.dump());
  };
  auto older = save(read);
  EXPECT_EQ(older.status, 409) << older.body;
  EXPECT_EQ(json::parse(older.body)["code"], "RESULT_CHANGED") << older.body;
  EXPECT_EQ(row("group_matches", s.match)["sets"], elsewhere["sets"]) << "the newer result stays";
  EXPECT_EQ(save(stored).status, 200);
}

// gtest allows letters, digits and underscores in a test's name, so origins with a colon such as
// "web:7" cannot serve and are mapped to words.
INSTANTIATE_TEST_SUITE_P(Roads, ResultFromElsewhereTest, ::testing::Values("web:7", "table:3"),
                         [](const auto& info) { return std::string(info.param).starts_with("web") ? "AcceptedFromTheWeb"
                                                                                                   : "FromAnotherTable"; });

// A decision names the rows as its card showed them (the listing's
// `stamp`). A result stored here since, through the API or sent by another
// table's computer and applied by a pass, is never written over unseen: the
// decision is refused, naming the match, and nothing is written; read again,
// the same decision is taken.
struct StaleCase {
  std::string name;
  std::string decision;
  // Chooses how the newer result arrives: false saves it through the API, true injects it from
  // "table:3" and lets a pull apply it.
  bool fromAnotherTable = false;
};
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class DecidedOnWhatWasShownTest : public ConflictsSyncTest, public ::testing::WithParamInterface<StaleCase> {
 protected:
  std::string name(const json& id) {
    auto r = db->query_one("SELECT name FROM users WHERE id = ?", {id.get<std::string>()});
    return r && *r ? (**r)[0].as_text() : "?";
  }
  // A failed query gives -1, which no COUNT returns, so it cannot pass for an empty table.
  int64_t count(const std::string& sql) {
    auto r = db->query_one(sql);
    return r && *r ? (**r)[0].as_int() : -1;
  }
};

TEST_P(DecidedOnWhatWasShownTest, RefusedWhenItsRowsChangedThenTakenOnceReadAgain) {
  const auto& c = GetParam();
  Seeded s = published();
  ASSERT_FALSE(HasFailure());
  // Starts from the row as it stands when called. The second use is still built on the unplayed
  // match, because a filed web change is not written to the row. The scores must be passed to
  // agree with the sets.
  auto playedAs = [&](json sets, int p1, int p2) {
    json r = row("group_matches", s.match);
    r["sets"] = std::move(sets);
    r["p1_score"] = p1;
    r["p2_score"] = p2;
    r["played_at"] = "2026-12-17T18:30:00Z";
    return json::array({{{"table", "group_matches"}, {"action", "upsert"}, {"row", r}}});
  };
  const json web = playedAs(json::array({{{"p1", 4}, {"p2", 11}}, {{"p1", 6}, {"p2", 11}}, {{"p1", 8}, {"p2", 11}}}), 0, 3);
  pub().inject(s.tournament, "web:7", web, "match.result");
  auto pulled = sync_->Pull(s.tournament);
  ASSERT_TRUE(pulled) << pulled.error().text();
  ASSERT_EQ(pulled->filed, 1);
  auto shown = [&] {
    auto listed = call("GET", "/v1/conflicts", "", {{"tournament_id", s.tournament}});
    EXPECT_EQ(listed.status, 200) << listed.body;
    return json::parse(listed.body)["conflicts"][0];
  };
  const json card = shown();
  const std::string id = card["id"];
  const std::string read = card["stamp"];
  ASSERT_FALSE(read.empty());
  // Each listing also tries the acceptance and rolls it back; an equal stamp shows that merely
  // looking at a conflict does not make an earlier card stale.
  EXPECT_EQ(shown()["stamp"], read) << "the same rows, the same stamp";

  // Here, 3-1, after the card was read.
  const json here = json::array({{{"p1", 11}, {"p2", 7}}, {{"p1", 9}, {"p2", 11}}, {{"p1", 11}, {"p2", 4}}, {{"p1", 11}, {"p2", 8}}});
  // p1 takes the sets 11-7, 11-4 and 11-8 and loses 9-11, hence 3 and 1. Either road leaves the
  // same sets in the row, so the checks after it are shared.
  if (c.fromAnotherTable) {
    pub().inject(s.tournament, "table:3", playedAs(here, 3, 1), "match.result");
    auto applied = sync_->Pull(s.tournament);
    ASSERT_TRUE(applied) << applied.error().text();
    ASSERT_EQ(applied->applied, 1);
  } else {
    auto saved = call("PUT", "/v1/matches/" + s.match + "/result", json{{"sets", here}}.dump());
    ASSERT_EQ(saved.status, 200) << saved.body;
  }
  const json stored = row("group_matches", s.match);
  ASSERT_EQ(stored["sets"], here);
  // Taken after the newer result is stored, since a save made here may itself record an operation.
  // A refused decision must leave the count as it is now.
  const int64_t ops = count("SELECT COUNT(*) FROM ops");

  auto decide = [&](const std::string& basedOn) {
    return call("POST", "/v1/conflicts/" + id, json{{"decision", c.decision}, {"based_on", basedOn}}.dump());
  };
  auto refused = decide(read);
  ASSERT_EQ(refused.status, 409) << refused.body;
  const json why = json::parse(refused.body);
  EXPECT_EQ(why["code"], "CONFLICT_CHANGED");
  // The expected players come from the stored row, p1 first, so the message has to name the match
  // whose row changed.
  EXPECT_EQ(why["msg"], "El partido " + name(stored["p1_id"]) + " vs " + name(stored["p2_id"]) +
                            " cambió en este equipo desde que se mostró este cambio de la web: revísalo como está "
                            "ahora antes de decidir.");
  EXPECT_EQ(row("group_matches", s.match), stored) << "nothing written";
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops"), ops) << "nothing recorded";
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts WHERE resolved_at IS NULL"), 1) << "still open";

  // Read again: the card shows the row as it stands, and the decision made
  // on it is taken.
  const json again = shown();
  EXPECT_EQ(again["items"][0]["current"]["sets"], here);
  // The stamp is computed from the rows as they stand now, so the newer result must have changed
  // it; otherwise the retry would repeat the refused request.
  ASSERT_NE(again["stamp"], read);
  auto taken = decide(again["stamp"]);
  ASSERT_EQ(taken.status, 200) << taken.body;
  // Accepting, once the newer result has been seen, replaces it with the web's sets; discarding
  // leaves it in place.
  EXPECT_EQ(row("group_matches", s.match)["sets"],
            c.decision == "accepted" ? web[0]["row"]["sets"] : stored["sets"]);
}

INSTANTIATE_TEST_SUITE_P(Decisions, DecidedOnWhatWasShownTest,
                         ::testing::Values(StaleCase{"AcceptedAfterASaveHere", "accepted", false},
                                           StaleCase{"DiscardedAfterAnotherTablesResult", "discarded", true}),
                         [](const auto& info) { return info.param.name; });

// A pass that applies a change announces it as a change made here is: the
// screens showing its rows read them again. A pass that applies nothing says
// only its status.
TEST_F(ConflictsSyncTest, APassThatAppliesAChangeAnnouncesWhatItChanged) {
  Seeded s = published();
  ASSERT_FALSE(HasFailure());
  // Adapts the worker to the interface SetSyncer expects, passing the server's notify hook on to
  // it. Kick does nothing because the test runs its passes by hand, which keeps the events of each
  // pass apart.
  struct link final : Syncer {
    explicit link(syncer::Syncer& w) : w(w) {}
    void Kick() override {}
    void SetNotify(Notify hook) override { w.Notify = std::move(hook); }
    syncer::Syncer& w;
  } worker(*sync_);
  // Connected after published(), so the pass that published the tournament announced nothing
  // through this server and the first events read belong to the pass below.
  srv->SetSyncer(worker);
  auto sub = srv->events().subscribe();
  // Drains what is queued without waiting, so a pass must have published its events by the time
  // SyncTournament returns. The payload is kept for tournament.changed alone; for other events the
  // name is enough.
  auto events = [&] {
    std::vector<std::string> out;
    std::shared_ptr<const event> e;
    while (sub->next(std::chrono::milliseconds(0), e) == subscriber::Wait::Event) {
      out.push_back(e->name == "tournament.changed" ? e->name + " " + encodeJSON(e->data) : e->name);
    }
    return out;
  };

  json played = row("group_matches", s.match);
  played["sets"] = json::array({{{"p1", 11}, {"p2", 5}}, {{"p1", 11}, {"p2", 6}}, {{"p1", 11}, {"p2", 7}}});
  played["p1_score"] = 3;
  played["p2_score"] = 0;
  played["played_at"] = "2026-12-17T18:30:00Z";
  pub().inject(s.tournament, "table:3", json::array({{{"table", "group_matches"}, {"action", "upsert"}, {"row", played}}}),
               "match.result");
  auto pass = sync_->SyncTournament(s.tournament);
  ASSERT_TRUE(pass) << pass.error().text();
  ASSERT_EQ(row("group_matches", s.match)["sets"], played["sets"]);
  // publishSync sends the status first and the change second. A group_matches row becomes the word
  // "matches", and "conflicts" is absent because no conflict is open.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "sync.status",
                          "tournament.changed {\"tournament_id\":\"" + s.tournament + "\",\"what\":[\"matches\"]}"}));

  // With nothing applied and no open conflict syncWords gives an empty list, so publishSync stops
  // at the status and screens are not made to read again for nothing.
  pass = sync_->SyncTournament(s.tournament);
  ASSERT_TRUE(pass) << pass.error().text();
  EXPECT_EQ(events(), std::vector<std::string>{"sync.status"});
  srv->events().unsubscribe(sub);
}

}  // namespace
}  // namespace quelvas::server
