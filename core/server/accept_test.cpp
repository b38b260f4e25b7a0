// "Aceptar" keeps the category whole: web changes filed as conflicts through
// the publishing stand-in, accepted through the local API. Each change that
// would leave what the core's own routes refuse is refused with words that
// say what stands in the way (the listing says it before), the conflict
// stays open, and what the organiser does here (reopen, remove a player) or
// "Descartar" goes on; the rest is taken, consequences included. After every
// decision each category of the tournament passes the core's own check.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/flow/service.hpp"
#include "core/server/conflicts_sync_fixture_test.hpp"
#include "core/wire/conflict_fields.hpp"

namespace quelvas::server {
namespace {

using json = nlohmann::json;
using store::Value;

// A tournament day: "Todo competidor" (8 players, groups A and B all
// played, the first match of Grupo A 3–1, the bracket made and Semifinal 1
// played 3–1), "Varones" (4 players in one group, nothing played) and
// "Damas" (Marta enrolled, not drawn). All of it published.
struct Day {
  // Ids of the day's rows, filled by playDay. The map goes by player name across the three
  // categories, so a name must be used once in the whole day.
  std::string tournament, todo, varones, damas;
  std::map<std::string, std::string> player;  // by name
  std::string groupA, groupB;
  std::string fourSets;  // Grupo A's 3–1
  std::string semi1, final;
  std::string varonesMatch;  // Iván vs Juan, unplayed
};

// Three sets to the first player, enough to win at the best of 5 that playDay sets.
std::vector<flow::SetScore> threeNil() { return {{11, 5}, {11, 5}, {11, 5}}; }

// Base of both suites. playDay comes first, since the other helpers read the ids it leaves in day;
// then fileWeb makes the conflict, listed and decide go through the API as a client would, and
// expectWhole reads the database directly.
class AcceptRulesTest : public testing::ConflictsSyncTest {
 public:
  flow::Service& svc() { return srv->Service(); }

  // First column of the first row as text: an integer in decimal, a null as an empty string. A
  // query with no row fails the test and also gives an empty string, so a case that expects no
  // rows has to ask with COUNT(*) and compare with "0".
  std::string text(const std::string& sql, std::initializer_list<Value> params) {
    auto r = db->query_one(sql, params);
    EXPECT_TRUE(r && *r) << sql;
    if (!r || !*r || (**r)[0].is_null()) return "";
    const Value& v = (**r)[0];
    return v.is_int() ? std::to_string(v.as_int()) : v.as_text();
  }
  json rowOf(const std::string& table, const std::string& id) { return row(table, id); }
  // Cases that first change something here, such as closing a category, call this before building
  // the web's row. The change has then gone out, and the web's edit starts from it.
  bool published() { return bool(sync_->SyncTournament(day.tournament)); }

  // The web's rows: as published, changed by `edit`.
  json upsert(const std::string& table, const std::string& id, const std::function<void(json&)>& edit) {
    // Takes the whole row as it stands at the moment of the call, so columns that edit leaves
    // alone agree with what is here. Call it after any local change the web is meant to know of,
    // and before one it is not.
    json r = row(table, id);
    edit(r);
    return {{"table", table}, {"action", "upsert"}, {"row", r}};
  }
  static json remove(const std::string& table, json key) {
    // A deletion carries the key and no row. The key may have several columns: group_members needs
    // both group_id and user_id.
    return {{"table", table}, {"action", "delete"}, {"key", std::move(key)}};
  }
  std::string registrationOf(const std::string& name, const std::string& category) {
    // The registration must still be there: call this before deleting it. A name that playDay did
    // not enrol throws from at().
    return text("SELECT id FROM registrations WHERE user_id = ? AND category_id = ?",
                {Value(day.player.at(name)), Value(category)});
  }
  std::string groupMatch(const std::string& group, const std::string& a, const std::string& b) {
    return text(
        "SELECT id FROM group_matches WHERE group_id = ?1 AND ((p1_id = ?2 AND p2_id = ?3) OR "
        "(p1_id = ?3 AND p2_id = ?2))",
        {Value(group), Value(day.player.at(a)), Value(day.player.at(b))});
  }

  // Leaves early on a fatal failure with day half filled, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void playDay() {
    wire::TournamentBody t;
    t.name = "Copa de Talca";
    for (const char* name : {"Todo competidor", "Varones", "Damas"}) {
      wire::CategoryBody c;
      c.name = name;
      // The cases lean on these numbers. Groups of 4 split the 8 players in two, and 2 qualifiers
      // from each make 4 for the bracket: semifinals in round 1 and the final in round 2. A best
      // of 5 is won with 3 sets, so both 3–0 and 3–1 are valid sheets.
      c.max_players = 16;
      c.group_size = 4;
      c.best_of_groups = 5;
      c.best_of_bracket = 5;
      c.qualifiers_per_group = 2;
      c.third_place = true;
      t.categories.push_back(c);
    }
    auto made = svc().CreateTournament(t);
    ASSERT_TRUE(made) << made.error().text();
    day.tournament = *made;
    day.todo = text("SELECT id FROM categories WHERE name = 'Todo competidor'", {});
    day.varones = text("SELECT id FROM categories WHERE name = 'Varones'", {});
    day.damas = text("SELECT id FROM categories WHERE name = 'Damas'", {});
    auto enroll = [&](const std::string& category, std::vector<std::string> names) {
      std::vector<std::string> ids;
      int64_t points = 2000;
      for (const auto& n : names) {
        wire::PlayerBody p;
        p.name = n;
        p.tournament_id = day.tournament;
        // Takes 50 off before using the value: the first name gets 1950 and the eighth 1600, so no
        // two players of a category tie. The count starts again at 2000 for each category.
        p.ranking_points = points -= 50;
        auto id = svc().CreatePlayer(p);
        // A fatal assertion here leaves the lambda, not playDay, which goes on; the caller's
        // ASSERT_NO_FATAL_FAILURE still stops the test afterwards.
        ASSERT_TRUE(id) << id.error().text();
        day.player[n] = *id;
        ids.push_back(*id);
      }
      ASSERT_TRUE(svc().Enroll(category, ids));
    };
    enroll(day.todo, {"Ana", "Bea", "Carla", "Dora", "Eva", "Flor", "Gina", "Hilda"});
    enroll(day.varones, {"Iván", "Juan", "Kevin", "Luis"});
    enroll(day.damas, {"Marta"});
    // Damas is left without a draw on purpose of the cases: Marta then has a registration and no
    // group or match, so she can be deleted where a player who plays cannot.
    ASSERT_TRUE(svc().GenerateGroups(day.todo, false));
    ASSERT_TRUE(svc().GenerateGroups(day.varones, false));
    day.groupA = text("SELECT id FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order LIMIT 1",
                      {Value(day.todo)});
    day.groupB = text("SELECT id FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order LIMIT 1 OFFSET 1",
                      {Value(day.todo)});
    auto matches = db->query(
        "SELECT m.id FROM group_matches m JOIN groups g ON g.id = m.group_id WHERE g.category_id = ? "
        "ORDER BY g.name COLLATE group_order, m.round, m.id",
        {Value(day.todo)});
    ASSERT_TRUE(matches);
    // The query sorts by group with the same collation that chose groupA, so its first row is a
    // match of Grupo A.
    day.fourSets = (*matches)[0][0].as_text();
    for (const auto& m : *matches) {
      // One sheet of four sets among 3–0 ones: 11–5, 9–11, 11–5, 11–5. The first player wins each
      // match either way.
      const bool first = m[0].as_text() == day.fourSets;
      auto r = svc().SetResult(
          m[0].as_text(), {first ? std::vector<flow::SetScore>{{11, 5}, {9, 11}, {11, 5}, {11, 5}} : threeNil(), {}});
      ASSERT_TRUE(r) << r.error().text();
    }
    // Made once all the group matches above have their results, from which the qualifiers come.
    ASSERT_TRUE(svc().GenerateBracket(day.todo));
    auto bracketMatch = [&](int round, int position) {
      return text(
          "SELECT m.id FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
          "WHERE b.category_id = ? AND m.round = ? AND m.position = ?",
          {Value(day.todo), Value(round), Value(position)});
    };
    day.semi1 = bracketMatch(1, 1);
    day.final = bracketMatch(2, 1);
    // With Semifinal 1 decided, the final has a place that must hold its winner and the third
    // place match one for its loser. Semifinal 2 stays unplayed, so the other two places are still
    // waiting and the whole-category check meets both situations.
    ASSERT_TRUE(svc().SetResult(day.semi1, {{{11, 5}, {9, 11}, {11, 5}, {11, 5}}, {}}));
    day.varonesMatch = text(
        "SELECT m.id FROM group_matches m JOIN groups g ON g.id = m.group_id "
        "WHERE g.category_id = ? ORDER BY m.round, m.id LIMIT 1",
        {Value(day.varones)});
    // Comes last, so the cases start with the whole day published and nothing of it still waiting
    // to go out.
    ASSERT_TRUE(published());
  }

  // Files the web's changes as one conflict; returns its id.
  std::string fileWeb(const json& changes) {
    // All the changes go in one injection and must come back from the pull as a single conflict,
    // so a case with several rows is accepted or refused as a unit.
    pub().inject(day.tournament, "web:7", changes, "web.change");
    auto pulled = sync_->Pull(day.tournament);
    EXPECT_TRUE(pulled) << pulled.error().text();
    EXPECT_EQ(pulled ? pulled->filed : 0, 1);
    // The newest open conflict by server sequence, which is the one just pulled.
    return text("SELECT id FROM conflicts WHERE tournament_id = ? AND resolved_at IS NULL ORDER BY server_seq DESC",
                {Value(day.tournament)});
  }
  // The conflict as the listing carries it.
  wire::Json listed(const std::string& id) {
    auto r = call("GET", "/v1/conflicts", "", {{"tournament_id", day.tournament}});
    EXPECT_EQ(r.status, 200) << r.body;
    const wire::Json all = wire::Json::parse(r.body);
    for (const auto& c : all["conflicts"]) {
      if (c["id"] == id) return c;
    }
    // A conflict that is not listed fails the test but still returns an empty object, so the
    // caller can go on and show its own failures.
    ADD_FAILURE() << "conflict " << id << " not listed";
    return wire::Json::object();
  }
  Response decide(const std::string& id, const std::string& decision) {
    // The doubled braces are how fmt writes literal ones; the body sent is {"decision":"accepted"}
    // or the same with "discarded".
    return call("POST", "/v1/conflicts/" + id, fmt::format(R"({{"decision":"{}"}})", decision));
  }
  bool open(const std::string& id) {
    // SQLite answers IS NULL with the integer 1 or 0, which text turns into "1" or "0".
    return text("SELECT resolved_at IS NULL FROM conflicts WHERE id = ?", {Value(id)}) == "1";
  }

  // The rules the core's routes apply hold for every category, and every
  // link names a row that is here.
  void expectWhole(const std::string& when) {
    // Takes the categories from the table and not from day, so one that came with the web's change
    // is checked too.
    auto cats = db->query("SELECT id, name FROM categories", {});
    ASSERT_TRUE(cats);
    for (const auto& c : *cats) {
      auto r = flow::checkCategoryWhole(*db, c[0].as_text());
      EXPECT_TRUE(r) << when << ": " << c[1].as_text() << ": " << r.error().text();
    }
    auto broken = db->query("PRAGMA foreign_key_check", {});
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->empty()) << when << ": a link to a row that is not here";
  }

  // A member of a group: its first by seed.
  std::string memberOf(const std::string& group) {
    return text("SELECT user_id FROM group_members WHERE group_id = ? ORDER BY seed LIMIT 1", {Value(group)});
  }

  Day day;
  // Saved in web and read in taken, for values that accepting the change will overwrite.
  json before;  // a row as published, kept by a case
};

// The empty initialisers let a case name just the fields it needs; designated ones must follow the
// order of declaration. An unset function tests as false and its step is skipped, except web,
// which each case must give.
struct RuleCase {
  std::string name{};
  // The web's changes, from the published day.
  std::function<json(AcceptRulesTest&)> web{};
  // What is done here after the filing (none: nothing).
  std::function<void(AcceptRulesTest&)> here{};
  // The answer to "Aceptar": 200, or its refusal's status, code and words.
  int status = 200;
  // Both are compared only when status is not 200. The code must match exactly; the words need
  // only appear somewhere in the message.
  std::string code{};
  std::string says{};
  // Checks on the listed conflict, before the decision (none: nothing more).
  std::function<void(AcceptRulesTest&, const wire::Json&)> card{};
  // What the organiser does here to take the change after a refusal (none:
  // "Descartar"); then "Aceptar" is taken.
  std::function<void(AcceptRulesTest&)> unblock{};
  // Checks once the change is taken.
  std::function<void(AcceptRulesTest&)> taken{};
};
// gtest finds this by its name and prints the case's name in a failure, where it would otherwise
// dump the bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class AcceptRuleTest : public AcceptRulesTest, public ::testing::WithParamInterface<RuleCase> {};

// Runs one case from start to end: play the day, file the web's change, act here, read the card,
// accept. A refusal then leads either to "Descartar", where the test ends, or to unblock and a
// second "Aceptar" of the same conflict, which has to succeed.
TEST_P(AcceptRuleTest, KeepsTheCategoryWhole) {
  const RuleCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(playDay());
  // Checked before anything is filed, so a failure after the decision can be laid to the decision
  // and not to the day itself.
  expectWhole("the day as played");
  const json web = c.web(*this);
  // An assertion that fails inside a case's function does not stop this test. Asking HasFailure
  // after each step does, for non-fatal failures too, so later steps do not run on a wrong start.
  ASSERT_FALSE(HasFailure());
  const std::string id = fileWeb(web);
  ASSERT_FALSE(HasFailure());
  // Runs after the filing, so the rows here now differ from those the conflict was filed with.
  // Cases where the organiser and the web both act depend on this order.
  if (c.here) c.here(*this);
  ASSERT_FALSE(HasFailure());

  // The listing says before "Aceptar" whether it would be taken.
  wire::Json conflict = listed(id);
  // The listing has to foresee the answer: a null refusal when the change would be taken,
  // otherwise the code and words that "Aceptar" will give.
  if (c.status == 200) {
    EXPECT_TRUE(conflict["accept_refusal"].is_null()) << conflict["accept_refusal"].dump();
  } else {
    EXPECT_EQ(conflict["accept_refusal"]["code"], c.code);
    EXPECT_NE(conflict["accept_refusal"]["msg"].get<std::string>().find(c.says), std::string::npos)
        << conflict["accept_refusal"]["msg"];
  }
  if (c.card) c.card(*this, conflict);

  auto accepted = decide(id, "accepted");
  // Comes before the assertion on the status, which ends the test when it fails. A wrongly
  // accepted change is then also reported as a broken category.
  expectWhole("after Aceptar");
  ASSERT_EQ(accepted.status, c.status) << accepted.body;
  if (c.status != 200) {
    // Refused with the words the card showed; nothing is taken.
    EXPECT_EQ(wire::Json::parse(accepted.body)["code"], c.code);
    // Compared with the card's message in full, not with the fragment in says, so listing and
    // decision cannot drift apart.
    EXPECT_EQ(wire::Json::parse(accepted.body)["msg"], conflict["accept_refusal"]["msg"]);
    EXPECT_TRUE(open(id));
    // With no way to unblock, the conflict must still be closable by discarding it. The return
    // skips taken, since the change was not applied.
    if (!c.unblock) {
      auto discarded = decide(id, "discarded");
      EXPECT_EQ(discarded.status, 200) << discarded.body;
      expectWhole("after Descartar");
      EXPECT_FALSE(open(id));
      return;
    }
    c.unblock(*this);
    ASSERT_FALSE(HasFailure());
    // The listing must work the refusal out again from the present rows: the conflict was not
    // filed anew, only the state here changed.
    EXPECT_TRUE(listed(id)["accept_refusal"].is_null()) << listed(id)["accept_refusal"].dump();
    accepted = decide(id, "accepted");
    expectWhole("after Aceptar, unblocked");
    ASSERT_EQ(accepted.status, 200) << accepted.body;
  }
  // Reached both by a change taken at once and by one taken after unblock.
  EXPECT_FALSE(open(id));
  if (c.taken) c.taken(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptRuleTest,
    ::testing::Values(
        RuleCase{.name = "BestOfLoweredUnderAPlayedFourSetSheet",
                 .web =
                     [](AcceptRulesTest& t) {
                       // A best of 3 ends at 2 won sets and has at most three, so the sheet of
                       // four sets that playDay gives to Grupo A's first match cannot stand.
                       return json::array(
                           {t.upsert("categories", t.day.todo, [](json& r) { r["best_of_groups"] = 3; })});
                     },
                 .status = 409,
                 .code = "SETTING_LOCKED",
                 .says = "3–1 en sets: no cabe al mejor de 3. Corrige o borra ese resultado antes de cambiar el máximo "
                         "de sets en grupos. Si no, descarta este cambio."},
        RuleCase{.name = "BestOfRaisedOverPlayedSheets",
                 .web = [](AcceptRulesTest& t) {
                   // The opposite direction: Semifinal 1 ended 3–1, but a best of 7 needs 4 won
                   // sets, so raising the limit would leave a winner who has not yet won.
                   return json::array({t.upsert("categories", t.day.todo, [](json& r) { r["best_of_bracket"] = 7; })});
                 },
                 .status = 409,
                 .code = "SETTING_LOCKED",
                 .says = "al mejor de 7 se gana con 4. Corrige o borra ese resultado antes de cambiar el máximo de "
                         "sets en la llave. Si no, descarta este cambio."},
        RuleCase{.name = "BracketOnlyWhileGroupsExist",
                 .web =
                     [](AcceptRulesTest& t) {
                       // The words expected are not those of checkFormat: changing the format of a
                       // category that is already here is refused by another rule. The next case
                       // is the one that gets to checkFormat.
                       return json::array(
                           {t.upsert("categories", t.day.todo, [](json& r) { r["format"] = "single_elim"; })});
                     },
                 .status = 409,
                 .code = "SETTING_LOCKED",
                 .says = "La categoría ya tiene grupos: para cambiar el formato"},
        RuleCase{.name = "CategoryMadeOnTheWebWithADrawItsFormatHasNot",
                 .web = [](AcceptRulesTest& t) {
                   // The category is new here, so there is no earlier format to compare with, and
                   // what refuses it is the state it would be left in: "single_elim" with a group.
                   // Its row is copied from Damas, which supplies valid values for the columns the
                   // case does not set.
                   const std::string made = "9b000000-0000-4000-8000-000000000001";
                   json cat = t.upsert("categories", t.day.damas, [&](json& r) {
                     r["id"] = made;
                     r["name"] = "Juveniles";
                     r["format"] = "single_elim";
                   });
                   json group = {{"table", "groups"},
                                 {"action", "upsert"},
                                 {"row",
                                  {{"id", "9b000000-0000-4000-8000-000000000002"},
                                   {"category_id", made},
                                   {"name", "Grupo A"}}}};
                   return json::array({cat, group});
                 },
                 .status = 409,
                 .code = "SETTING_LOCKED",
                 .says = "«Juveniles» quedaría en «Solo llave» con sus grupos sorteados: para aceptarlo, borra primero "
                         "los grupos y la llave («Borrar grupos y llave…»), o descarta este cambio."},
        RuleCase{.name = "ClosedCategoryReopenedWithNewSettings",
                 .web =
                     [](AcceptRulesTest& t) {
                       // Closed and published before the row is built, so closed_at has a value
                       // for the web to clear. The new group size is what makes this more than a
                       // reopening.
                       EXPECT_TRUE(t.svc().CloseCategory(t.day.damas));
                       EXPECT_TRUE(t.published());
                       return json::array({t.upsert("categories", t.day.damas, [](json& r) {
                         r["closed_at"] = nullptr;
                         r["group_size"] = 5;
                       })});
                     },
                 .status = 409,
                 .code = "CATEGORY_CLOSED",
                 .says = "La categoría «Damas» está cerrada en este equipo: reábrela para aceptar este cambio, o "
                         "descártalo.",
                 .unblock = [](AcceptRulesTest& t) { EXPECT_TRUE(t.svc().ReopenCategory(t.day.damas)); },
                 .taken =
                     [](AcceptRulesTest& t) {
                       // Both edits must arrive, the size as well as the cleared date, although
                       // the category had already been reopened here by then.
                       EXPECT_EQ(t.rowOf("categories", t.day.damas)["group_size"], 5);
                       EXPECT_TRUE(t.rowOf("categories", t.day.damas)["closed_at"].is_null());
                     }},
        RuleCase{
            .name = "ClosedCategoryReopenedAlone",
            .web =
                [](AcceptRulesTest& t) {
                  // Same start as the case before, but the reopening comes alone and is accepted
                  // at once; status keeps its default of 200.
                  EXPECT_TRUE(t.svc().CloseCategory(t.day.todo));
                  EXPECT_TRUE(t.published());
                  return json::array({t.upsert("categories", t.day.todo, [](json& r) { r["closed_at"] = nullptr; })});
                },
            .taken = [](AcceptRulesTest& t) { EXPECT_TRUE(t.rowOf("categories", t.day.todo)["closed_at"].is_null()); }},
        RuleCase{
            .name = "ReopenedOnlineWithAMatchMoved",
            .web =
                [](AcceptRulesTest& t) {
                  // The reopening in the same conflict does not clear the way for the match beside
                  // it: the category is still closed here, and that decides. Once it is reopened
                  // here, the new table number is taken.
                  EXPECT_TRUE(t.svc().CloseCategory(t.day.todo));
                  EXPECT_TRUE(t.published());
                  return json::array({t.upsert("categories", t.day.todo, [](json& r) { r["closed_at"] = nullptr; }),
                                      t.upsert("group_matches", t.day.fourSets, [](json& r) { r["table_no"] = 4; })});
                },
            .status = 409,
            .code = "CATEGORY_CLOSED",
            .says = "está cerrada en este equipo",
            .unblock = [](AcceptRulesTest& t) { EXPECT_TRUE(t.svc().ReopenCategory(t.day.todo)); },
            .taken = [](AcceptRulesTest& t) { EXPECT_EQ(t.rowOf("group_matches", t.day.fourSets)["table_no"], 4); }},
        RuleCase{.name = "ClosedOnlineWithANewBestOf",
                 .web =
                     [](AcceptRulesTest& t) {
                       // Closing and a new setting in one change are accepted because the category
                       // is open here. Varones has no results yet, so no sheet can clash with a
                       // best of 3.
                       return json::array({t.upsert("categories", t.day.varones, [](json& r) {
                         r["closed_at"] = "2026-12-17T19:05:43Z";
                         r["best_of_groups"] = 3;
                       })});
                     },
                 .taken =
                     [](AcceptRulesTest& t) {
                       json cat = t.rowOf("categories", t.day.varones);
                       EXPECT_EQ(cat["closed_at"], "2026-12-17T19:05:43Z");
                       EXPECT_EQ(cat["best_of_groups"], 3);
                     }},
        RuleCase{
            .name = "AMatchMovedInAFinishedTournament",
            .web =
                [](AcceptRulesTest& t) {
                  // Finished here and published before the web's edit. The match is unplayed and
                  // its category open, so the state of the tournament is the one thing in the way,
                  // and putting it back in play is enough.
                  wire::TournamentPatch p;
                  p.status = wire::Opt<std::string>::of("finished");
                  EXPECT_TRUE(t.svc().UpdateTournament(t.day.tournament, p));
                  EXPECT_TRUE(t.published());
                  return json::array(
                      {t.upsert("group_matches", t.day.varonesMatch, [](json& r) { r["table_no"] = 7; })});
                },
            .status = 409,
            .code = "TOURNAMENT_FINISHED",
            .says = "El torneo ya terminó en este equipo: vuelve a ponerlo en juego",
            .unblock =
                [](AcceptRulesTest& t) {
                  wire::TournamentPatch p;
                  p.status = wire::Opt<std::string>::of("in_progress");
                  EXPECT_TRUE(t.svc().UpdateTournament(t.day.tournament, p));
                },
            .taken =
                [](AcceptRulesTest& t) { EXPECT_EQ(t.rowOf("group_matches", t.day.varonesMatch)["table_no"], 7); }},
        RuleCase{.name = "ResultEnteredHereGoesWithThePlayersItWasPlayedBy",
                 .web =
                     [](AcceptRulesTest& t) {
                       // Swapping the two places keeps the same pair, so the group still has one
                       // match between these two and checkGroups has nothing against it. The
                       // earlier row is kept to compare the places later.
                       t.before = t.rowOf("group_matches", t.day.varonesMatch);
                       return json::array({t.upsert("group_matches", t.day.varonesMatch,
                                                    [](json& r) { std::swap(r["p1_id"], r["p2_id"]); })});
                     },
                 .here =
                     [](AcceptRulesTest& t) {
                       // Entered after the filing, with the players in their old places. Taking
                       // the web's pairing would turn this 3–0 round and give it to the other
                       // player.
                       EXPECT_TRUE(t.svc().SetResult(t.day.varonesMatch, {threeNil(), {}}));
                     },
                 .card =
                     [](AcceptRulesTest&, const wire::Json& c) {
                       const auto& item = c["items"][0];
                       // Works out from the card's own data which columns "Aceptar" would write.
                       // The web touched the two places alone, yet the scores, sets and playing
                       // time must be among them, so the organiser can see that the result goes.
                       auto taken = wire::acceptedColumns(item["table"].get<std::string>(), item["local"],
                                                          item["server"], item["current"]);
                       EXPECT_TRUE(taken.resultFollows);
                       for (const char* column : {"p1_id", "p2_id", "p1_score", "p2_score", "sets", "played_at"}) {
                         EXPECT_NE(std::find(taken.columns.begin(), taken.columns.end(), column), taken.columns.end())
                             << column;
                       }
                     },
                 .taken =
                     [](AcceptRulesTest& t) {
                       json m = t.rowOf("group_matches", t.day.varonesMatch);
                       // The places are swapped and the result cleared. This was the one match of
                       // Varones with a result, so the standings must go back to 0 played.
                       EXPECT_EQ(m["p1_id"], t.before["p2_id"]);
                       EXPECT_TRUE(m["played_at"].is_null());
                       EXPECT_TRUE(m["p1_score"].is_null());
                       auto tables = t.svc().Standings(t.day.varones);
                       ASSERT_TRUE(tables);
                       EXPECT_EQ(tables->Groups[0].Played, 0) << "the result left with its pairing";
                     }},
        RuleCase{.name = "AMatchGivenAPlayerOfAnotherGroup",
                 .web =
                     [](AcceptRulesTest& t) {
                       // One match of Grupo A gets a player of Grupo B while the members stay as
                       // they are, so checkGroups finds a place held by someone outside the group.
                       const std::string other = t.memberOf(t.day.groupB);
                       return json::array(
                           {t.upsert("group_matches", t.day.fourSets, [&](json& r) { r["p2_id"] = other; })});
                     },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "que no es del grupo: un grupo juega solo entre sus integrantes. Descarta este cambio."},
        RuleCase{.name = "GroupMembersSwappedOnline",
                 .web =
                     [](AcceptRulesTest& t) {
                       // The two names stand for the first seed of each group, whoever that is.
                       // Members change groups but the matches do not, so each group would keep
                       // matches with a player who has left it.
                       const std::string ana = t.memberOf(t.day.groupA), eva = t.memberOf(t.day.groupB);
                       auto seed = [&](const std::string& g, const std::string& u) {
                         return std::stoi(t.text("SELECT seed FROM group_members WHERE group_id = ? AND user_id = ?",
                                                 {Value(g), Value(u)}));
                       };
                       // Read before the change is built: each player takes over the other's seed,
                       // so both groups keep a full set of seeds.
                       const int anaSeed = seed(t.day.groupA, ana), evaSeed = seed(t.day.groupB, eva);
                       return json::array(
                           {AcceptRulesTest::remove("group_members", {{"group_id", t.day.groupA}, {"user_id", ana}}),
                            AcceptRulesTest::remove("group_members", {{"group_id", t.day.groupB}, {"user_id", eva}}),
                            json{{"table", "group_members"},
                                 {"action", "upsert"},
                                 {"row", {{"group_id", t.day.groupA}, {"user_id", eva}, {"seed", anaSeed}}}},
                            json{{"table", "group_members"},
                                 {"action", "upsert"},
                                 {"row", {{"group_id", t.day.groupB}, {"user_id", ana}, {"seed", evaSeed}}}}});
                     },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "que no es del grupo"},
        RuleCase{.name = "PlayedSemifinalDeletedOnline",
                 .web =
                     [](AcceptRulesTest& t) {
                       // Both the final and the third place match are fed by this semifinal. The
                       // refusal names the final because checkBracket's query leaves the third
                       // place match to the end.
                       return json::array({AcceptRulesTest::remove("bracket_matches", {{"id", t.day.semi1}})});
                     },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "En la llave de «Todo competidor», la Final espera al ganador de un partido que ya no estaría "
                         "en la llave. Descarta este cambio.",
                 .card =
                     [](AcceptRulesTest&, const wire::Json& c) {
                       // What the deletion takes is counted all the same.
                       EXPECT_EQ(c["items"][0]["cascade"], wire::toJson(wire::ConflictCascade{}));
                     }},
        RuleCase{.name = "RegistrationMovedWhileSheIsInAGroup",
                 .web =
                     [](AcceptRulesTest& t) {
                       // The web edits a single row, the registration, but Iván would still be a
                       // member of a group in Varones while enrolled in Damas.
                       const std::string damas = t.day.damas;
                       return json::array({t.upsert("registrations", t.registrationOf("Iván", t.day.varones),
                                                    [&](json& r) { r["category_id"] = damas; })});
                     },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "Iván juega en «Varones» (Grupo A): la web pasa su inscripción a «Damas». Para aceptarlo, "
                         "quita primero a Iván de «Varones» en «Jugadores» (sus partidos quedan), o descarta este "
                         "cambio.",
                 .unblock =
                     [](AcceptRulesTest& t) {
                       // Removing him here deletes the very registration the web changed, so the
                       // second "Aceptar" has to write that row again, now under Damas.
                       EXPECT_TRUE(t.svc().DeleteRegistration(t.registrationOf("Iván", t.day.varones)));
                     },
                 .taken =
                     [](AcceptRulesTest& t) {
                       // Counted by player and category, so a missing row and a doubled one both
                       // fail.
                       EXPECT_EQ(t.text("SELECT COUNT(*) FROM registrations WHERE user_id = ? AND category_id = ?",
                                        {Value(t.day.player.at("Iván")), Value(t.day.damas)}),
                                 "1");
                     }},
        RuleCase{
            .name = "RegistrationDeletedHereIsWrittenWhole",
            .web =
                [](AcceptRulesTest& t) {
                  // The id is looked up here, while the registration still exists; the deletion
                  // comes later, in here.
                  return json::array({t.upsert("registrations", t.registrationOf("Marta", t.day.damas), [](json& r) {
                    r["status"] = "rejected";
                    r["reviewed_at"] = "2026-12-17T19:05:43Z";
                  })});
                },
            .here =
                [](AcceptRulesTest& t) {
                  EXPECT_TRUE(t.svc().DeleteRegistration(t.registrationOf("Marta", t.day.damas)));
                },
            .card =
                [](AcceptRulesTest&, const wire::Json& c) {
                  const auto& item = c["items"][0];
                  // With no row left here to change, the accept writes all of it and not just the
                  // two columns the web edited. The card must therefore show all those values, not
                  // only the difference.
                  EXPECT_TRUE(item["current"].is_null());
                  auto taken = wire::acceptedColumns("registrations", item["local"], item["server"], item["current"]);
                  EXPECT_TRUE(taken.recreated);
                  // Every value the accept writes is on the card.
                  for (const char* column :
                       {"tournament_id", "category_id", "user_id", "status", "requested_at", "reviewed_at"}) {
                    EXPECT_NE(std::find(taken.columns.begin(), taken.columns.end(), column), taken.columns.end())
                        << column;
                  }
                  // Only the registration was deleted; the player is still here, so her id can be
                  // shown as a name.
                  EXPECT_EQ(item["names"][item["server"]["user_id"].get<std::string>()], "Marta");
                },
            .taken =
                [](AcceptRulesTest& t) {
                  EXPECT_EQ(
                      t.text("SELECT status FROM registrations WHERE user_id = ?", {Value(t.day.player.at("Marta"))}),
                      "rejected");
                }},
        RuleCase{.name = "MatchRemovedHereByARegroup",
                 .web =
                     [](AcceptRulesTest& t) {
                       // The web's row points to the group as it was when published. Generating
                       // the groups again afterwards replaces that group, so accepting would write
                       // a match for a group that no longer exists.
                       return json::array(
                           {t.upsert("group_matches", t.day.varonesMatch, [](json& r) { r["table_no"] = 3; })});
                     },
                 .here = [](AcceptRulesTest& t) { EXPECT_TRUE(t.svc().GenerateGroups(t.day.varones, true)); },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "apunta a un grupo que no está en este equipo: descarta este cambio."},
        RuleCase{
            .name = "RegistrationMovedToACategoryOnlyOnTheWeb",
            .web =
                [](AcceptRulesTest& t) {
                  // A well-formed id that no category here has. The card puts a phrase in place of
                  // the missing name, and the refusal spares the database a link to nothing.
                  return json::array({t.upsert("registrations", t.registrationOf("Marta", t.day.damas), [](json& r) {
                    r["category_id"] = "9a000000-0000-4000-8000-000000000001";
                  })});
                },
            .status = 409,
            .code = "CONFLICT_BLOCKED",
            .says = "La inscripción de Marta apunta a una categoría que no está en este equipo: descarta este "
                    "cambio.",
            .card =
                [](AcceptRulesTest&, const wire::Json& c) {
                  EXPECT_EQ(c["items"][0]["names"]["9a000000-0000-4000-8000-000000000001"], "(no está en este equipo)");
                }},
        RuleCase{
            .name = "PlayerWithOnlyARegistrationDeletedOnline",
            .web =
                [](AcceptRulesTest& t) {
                  // Marta was never drawn, so her registration is all that depends on her. The
                  // card counts it before the decision, and afterwards Damas must have no
                  // registrations.
                  return json::array({AcceptRulesTest::remove("users", {{"id", t.day.player.at("Marta")}})});
                },
            .card =
                [](AcceptRulesTest&, const wire::Json& c) {
                  EXPECT_EQ(c["items"][0]["cascade"],
                            wire::toJson(wire::ConflictCascade{.removed = {{"registrations", 1}}}));
                },
            .taken =
                [](AcceptRulesTest& t) {
                  EXPECT_EQ(t.text("SELECT COUNT(*) FROM registrations WHERE category_id = ?", {Value(t.day.damas)}),
                            "0");
                }},
        RuleCase{.name = "PlayerWhoPlaysDeletedOnline",
                 .web =
                     [](AcceptRulesTest& t) {
                       // Unlike Marta, Iván has group matches and a place in a group, and the
                       // refusal lists both.
                       return json::array({AcceptRulesTest::remove("users", {{"id", t.day.player.at("Iván")}})});
                     },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "Iván no se puede borrar de este equipo: todavía tiene partidos de grupo y integra un grupo. "
                         "Descarta este cambio."},
        RuleCase{.name = "TournamentDeletedOnline",
                 .web =
                     [](AcceptRulesTest& t) {
                       return json::array({AcceptRulesTest::remove("tournaments", {{"id", t.day.tournament}})});
                     },
                 .status = 409,
                 .code = "CONFLICT_BLOCKED",
                 .says = "La web borró el torneo entero"}),
    [](const auto& info) { return info.param.name; });


// What a deletion on the web takes with it, as the listing counts it, is
// what deleting that row here removes: every table of the schema, counted
// around a plain delete that is rolled back (of the outgoing queue only what
// is still to publish, of the conflicts only the other open ones: what the
// card's words say); once taken, the synced tables lose exactly that.
struct CascadeCase {
  // Serves three ends: the table to delete from, the row to leave out of the counts, and the name
  // of the case.
  std::string table{};
  std::function<json(AcceptRulesTest&)> key{};
  int status = 200;  // the answer to "Aceptar"
};
void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.table; }

class CascadeTest : public AcceptRulesTest, public ::testing::WithParamInterface<CascadeCase> {
 public:
  // The rows of every table of the schema (the operations still to publish,
  // the open conflicts but `deciding`), and the matches with a result.
  static std::map<std::string, int64_t> counts(store::Querier& q, const std::string& deciding) {
    // Tables are read from the schema, so one added later is counted without touching this test.
    std::map<std::string, int64_t> out;
    auto tables = q.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {});
    EXPECT_TRUE(tables);
    for (const auto& t : *tables) {
      const std::string name = t[0].as_text();
      // The two filters match what the card's words cover: operations already published and
      // conflicts already decided would vanish with a tournament too, but are not announced.
      const std::string only = name == "ops"         ? " WHERE pushed_at IS NULL"
                               : name == "conflicts" ? " WHERE resolved_at IS NULL AND id <> ?"
                                                     : "";
      // The conflicts query is the one with a placeholder, so it is the one that gets a value.
      auto n = name == "conflicts" ? q.query_one("SELECT COUNT(*) FROM conflicts" + only, {Value(deciding)})
                                   : q.query_one("SELECT COUNT(*) FROM \"" + name + "\"" + only, {});
      EXPECT_TRUE(n && *n);
      out[t[0].as_text()] = (**n)[0].as_int();
    }
    auto played = q.query_one(
        "SELECT (SELECT COUNT(*) FROM group_matches WHERE played_at IS NOT NULL) + "
        "(SELECT COUNT(*) FROM bracket_matches WHERE played_at IS NOT NULL)",
        {});
    EXPECT_TRUE(played && *played);
    // The parentheses keep this key from being mistaken for a table; the test below takes it out
    // by this name.
    out["(played)"] = (**played)[0].as_int();
    return out;
  }
};

// Compares three views of one deletion: what the card lists, what a plain DELETE removes inside a
// transaction that is rolled back, and what "Aceptar" removes in the end. The rollback matters,
// since the same rows must still be there to be accepted.
TEST_P(CascadeTest, CountsWhatTheDeleteRemoves) {
  const CascadeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(playDay());
  // A club with two players of the day.
  const std::string club = "c1000000-0000-4000-8000-000000000001";
  sql("INSERT INTO clubs (id, name, slug) VALUES (?, 'Club Talca', 'club-talca')", {Value(club)});
  // Gives the clubs case something to unlink: two players who stay when their club goes.
  sql("UPDATE users SET club_id = ? WHERE name IN ('Ana', 'Bea')", {Value(club)});
  // One change still to publish (the day is published), and beside the
  // conflict decided here another one open and one decided before.
  wire::PlayerBody late;
  late.name = "Tardía";
  late.tournament_id = day.tournament;
  // Created after the day was published and not enrolled anywhere, so she adds one pending
  // operation without touching a group or a match.
  ASSERT_TRUE(svc().CreatePlayer(late));
  const json key = c.key(*this);
  const std::string id = fileWeb(json::array({AcceptRulesTest::remove(c.table, key)}));
  ASSERT_FALSE(HasFailure());
  // Copies the filed conflict with a new id and a later sequence number. The values go in this
  // order: id, sequence offset, resolved_at, decision, id of the original.
  const std::string copy =
      "INSERT INTO conflicts (id, tournament_id, server_seq, origin, kind, changes, local_rows, detected_at, "
      "resolved_at, decision) SELECT ?, tournament_id, server_seq + ?, origin, kind, changes, local_rows, "
      "detected_at, ?, ? FROM conflicts WHERE id = ?";
  // The first copy stays open and should be counted as lost with the tournament; the second is
  // already decided and should not.
  sql(copy, {Value("c2000000-0000-4000-8000-000000000001"), Value(1000), Value(nullptr), Value(nullptr), Value(id)});
  sql(copy, {Value("c2000000-0000-4000-8000-000000000002"), Value(1001), Value("2025-03-08T12:00:00Z"),
             Value("discarded"), Value(id)});
  // Read after the copies are in, so that the card can count them. The variable hides the method
  // of the same name, hence this->.
  wire::Json listed = this->listed(id);
  const wire::Json cascade = listed["items"][0]["cascade"];
  ASSERT_TRUE(cascade.is_object()) << listed.dump();

  // The plain delete, rolled back.
  std::string where;
  std::vector<Value> values;
  // Builds the condition and its values in the same order. A group member gives "group_id = ? AND
  // user_id = ?" with two values.
  for (const auto& [column, value] : key.items()) {
    where += (where.empty() ? "" : " AND ") + column + " = ?";
    values.push_back(Value(value.get<std::string>()));
  }
  // Players keep their row when their club goes, so the row counts cannot show them. They are
  // counted by their link while it is still there: 2 for the club made above.
  const int64_t unlinked =
      c.table == "clubs" ? std::stoll(text("SELECT COUNT(*) FROM users WHERE club_id = ?", {values[0]})) : 0;
  std::map<std::string, int64_t> removed;
  int64_t played = 0;
  {
    auto tx = db->begin();
    ASSERT_TRUE(tx);
    const auto before = counts(*tx, id);
    ASSERT_TRUE(tx->exec(fmt::format("DELETE FROM {} WHERE {}", c.table, where), values));
    const auto after = counts(*tx, id);
    for (const auto& [table, n] : before) {
      // The deleted row itself is not a consequence, so one is taken off for its own table. For
      // Marta, users loses 1 and gives 0, while registrations loses 1 and is listed.
      const int64_t gone = n - after.at(table) - (table == c.table ? 1 : 0);
      if (table == "(played)") {
        played = gone;
      } else if (gone > 0) {
        // Tables that lose nothing are left out, as the card must leave them out too for the two
        // maps to be equal.
        removed[table] = gone;
      }
    }
  }  // rolled back
  const std::string refiled = id;

  std::map<std::string, int64_t> listedRemoved;
  for (const auto& r : cascade["removed"]) listedRemoved[r["table"]] = r["rows"];
  EXPECT_EQ(listedRemoved, removed);
  // Equal maps could both lack these entries. The fixed numbers prove that the set-up took effect:
  // one pending operation, one open conflict besides this one, and at least one group member.
  if (c.table == "tournaments") {
    // The one change still to publish and the other open conflict.
    EXPECT_EQ(listedRemoved["ops"], 1);
    EXPECT_EQ(listedRemoved["conflicts"], 1);
    EXPECT_GT(listedRemoved["group_members"], 0);
  }
  EXPECT_EQ(cascade["played"], played);
  int64_t listedUnlinked = 0;
  // Summed over all the entries, since only the total is compared.
  for (const auto& r : cascade["unlinked"]) listedUnlinked += r["rows"].get<int64_t>();
  EXPECT_EQ(listedUnlinked, unlinked);

  // Taken after the rollback and just before the decision, so the difference is what accepting did
  // and nothing else.
  const auto beforeAccept = counts(*db, id);
  auto accepted = decide(refiled, "accepted");
  EXPECT_EQ(accepted.status, c.status) << accepted.body;
  expectWhole("after Aceptar");
  // A refused deletion removes nothing, so there is no loss to compare; its card has been checked
  // above all the same.
  if (accepted.status != 200) return;
  const auto afterAccept = counts(*db, id);
  // Goes through the tables of the contract, not just those that lost rows, so a table that should
  // have lost nothing is checked for 0.
  for (const auto& t : contract::tables()) {
    const int64_t gone = beforeAccept.at(t.name) - afterAccept.at(t.name) - (t.name == c.table ? 1 : 0);
    EXPECT_EQ(gone, removed.contains(t.name) ? removed[t.name] : 0) << t.name;
  }
}

// Those marked 409 still have their card compared with the real deletion; only the last comparison
// is skipped. Removing one group match leaves two members without theirs, which checkGroups
// refuses. Removing the final is accepted, since no other match waits for its winner.
INSTANTIATE_TEST_SUITE_P(
    EverySyncedTable, CascadeTest,
    ::testing::Values(
        CascadeCase{"clubs", [](AcceptRulesTest&) { return json{{"id", "c1000000-0000-4000-8000-000000000001"}}; }},
        CascadeCase{"users", [](AcceptRulesTest& t) { return json{{"id", t.day.player.at("Marta")}}; }},
        CascadeCase{"tournaments", [](AcceptRulesTest& t) { return json{{"id", t.day.tournament}}; }, 409},
        CascadeCase{"categories", [](AcceptRulesTest& t) { return json{{"id", t.day.varones}}; }},
        CascadeCase{"registrations",
                    [](AcceptRulesTest& t) { return json{{"id", t.registrationOf("Marta", t.day.damas)}}; }},
        CascadeCase{"groups", [](AcceptRulesTest& t) { return json{{"id", t.day.groupB}}; }},
        CascadeCase{"group_members",
                    [](AcceptRulesTest& t) {
                      // The matches of the group would still name this player, now no longer a
                      // member, so the category would not be whole.
                      return json{{"group_id", t.day.groupB}, {"user_id", t.memberOf(t.day.groupB)}};
                    },
                    409},
        CascadeCase{"group_matches", [](AcceptRulesTest& t) { return json{{"id", t.day.varonesMatch}}; }, 409},
        CascadeCase{"brackets",
                    [](AcceptRulesTest& t) {
                      // The bracket goes as a whole, so no place is left waiting for a missing
                      // match, and the groups stand without it. That is why this is accepted while
                      // deleting one played semifinal is not.
                      return json{{"id", t.text("SELECT id FROM brackets WHERE category_id = ?", {Value(t.day.todo)})}};
                    }},
        CascadeCase{"bracket_matches", [](AcceptRulesTest& t) { return json{{"id", t.day.final}}; }}),
    [](const auto& info) { return info.param.table; });

}  // namespace
}  // namespace quelvas::server
