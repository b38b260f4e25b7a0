// Server changes written here and conflict decisions.
#include <gtest/gtest.h>

#include "core/flow/tournaments_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

// An upsert carries the full row and no key, a delete the key and no row. Each helper fills one of
// the two optionals and leaves the other empty.
Change upsert(std::string table, json row) { return Change{std::move(table), "upsert", std::move(row), std::nullopt}; }
Change del(std::string table, json key) { return Change{std::move(table), "delete", std::nullopt, std::move(key)}; }

// No row with this id is inserted by the tests, so it can stand for a user or a group that is not
// here. AcceptedRowTest uses it as the tournament's id.
const std::string kClub = "c1000000-0000-4000-8000-000000000001";
const std::string kUser = "u1000000-0000-4000-8000-000000000001";  // not a UUID: used for refusals only
const std::string kPlayer = "b1000000-0000-4000-8000-000000000001";

// `points` is json, not an integer, so that a test can pass 1350.0 as well as 1400. has_account is
// left out because it is a local-only column, and a row carrying it is refused.
json userRow(json points, json club = nullptr) {
  return {{"id", kPlayer}, {"name", "Ana Díaz"}, {"club_id", club}, {"ranking_points", points}};
}

class ApplyTest : public ServiceTest {
 protected:
  // Plays the caller's part that ApplyChanges leaves open: it opens the transaction and commits
  // only when the whole list went through.
  Result<> apply(const std::vector<Change>& changes) {
    auto tx = db_->begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto r = ApplyChanges(*tx, changes); !r) return r;  // the transaction rolls back
    return tx->commit();
  }
  // A filed conflict of `tournament`; returns its id.
  std::string fileConflict(const std::string& tournament, int64_t seq, const std::vector<Change>& changes,
                           const std::vector<LocalRow>& local) {
    // The sequence number is padded to 12 digits to complete the UUID: seq 5 ends in 000000000005.
    // Two conflicts filed in one test therefore need different numbers.
    std::string id = fmt::format("cf000000-0000-4000-8000-{:012d}", seq);
    auto text = contract::toJSON(std::span<const Change>(changes));
    json lr = json::array();
    for (const auto& l : local) lr.push_back(toValue(l));
    // Written straight to the table, so that filing records no operation and the counts taken
    // around a decision stay exact. resolved_at is not set, which is what keeps the conflict open.
    exec("INSERT INTO conflicts (id, tournament_id, server_seq, origin, kind, changes, local_rows, detected_at) "
         "VALUES (?, ?, ?, 'web:7', 'category.update', ?, ?, '2024-03-09T20:00:00Z')",
         {id, tournament, seq, *text, lr.dump()});
    return id;
  }
  json row(const std::string& table, const std::string& id) {
    // Two levels to check: `r` is false when the read failed, `*r` is empty when there is no such
    // row. A miss fails the test but returns a null json, so the caller goes on without
    // dereferencing nothing.
    auto r = readRow(*db_, table, {{"id", id}});
    EXPECT_TRUE(r && *r) << table << " " << id;
    return r && *r ? **r : json();
  }
};

TEST_F(ApplyTest, UpsertWritesServerValuesAndKeepsLocalColumns) {
  // has_account is set to 1 here and is not in the upsert below; it has to survive the overwrite
  // of the other columns.
  exec("INSERT INTO users (id, name, ranking_points, has_account) VALUES (?, 'Ana', 1200, 1)", {kPlayer});
  std::string t = makeTournament();
  json cat = row("categories", cats_[0]);
  cat["third_place"] = true;
  cat["name"] = "Todo competidor";
  std::string g = addGroup(cats_[0], "A");
  std::string m = addGroupMatch(g, false);
  json match = row("group_matches", m);
  // These values check the conversion to SQL: a bool has to land as 1, an array as compact JSON
  // text, and 2.0 in an integer column as the integer 2.
  match["sets"] = json::array({{{"p1", 11}, {"p2", 7}}});
  match["round"] = 2.0;
  // Counted after the setup, since the fixture's own calls may record operations.
  int64_t ops = opCount();

  ASSERT_TRUE(apply({upsert("users", userRow(1350.0)), upsert("categories", cat), upsert("group_matches", match)}));

  // The row was sent with 1350.0 and the comparison is with an int64_t, so a value stored as a
  // real would not match.
  EXPECT_EQ(scalar("SELECT ranking_points FROM users WHERE id = ?", {kPlayer}), Value(int64_t{1350}));
  EXPECT_EQ(scalar("SELECT has_account FROM users WHERE id = ?", {kPlayer}), Value(int64_t{1}));
  EXPECT_EQ(scalar("SELECT third_place FROM categories WHERE id = ?", {cats_[0]}), Value(int64_t{1}));
  EXPECT_EQ(scalar("SELECT name FROM categories WHERE id = ?", {cats_[0]}), Value("Todo competidor"));
  EXPECT_EQ(scalar("SELECT sets FROM group_matches WHERE id = ?", {m}), Value(R"([{"p1":11,"p2":7}])"));
  EXPECT_EQ(scalar("SELECT round FROM group_matches WHERE id = ?", {m}), Value(int64_t{2}));
  EXPECT_EQ(opCount(), ops) << "server changes record no operation";
  (void)t;
}

TEST_F(ApplyTest, InsertsNewRowsAndDeletesMissingOnesWithoutError) {
  // The deleted user was never here. Deleting it has to succeed, since the state the server asks
  // for already holds.
  ASSERT_TRUE(apply({upsert("users", userRow(1400)), del("users", {{"id", kClub}})}));
  // The upsert does not name has_account, so a newly inserted row gets 0 for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = ? AND has_account = 0", {kPlayer}), 1);
  ASSERT_TRUE(apply({del("users", {{"id", kPlayer}})}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = ?", {kPlayer}), 0);
}

struct BadList {
  std::string name;
  std::vector<Change> changes;
  std::string text;  // the whole error text
};

// Takes ApplyTest's helpers and adds the parameter, so each bad list runs against its own fixture.
class ApplyRefusalTest : public ApplyTest, public ::testing::WithParamInterface<BadList> {};

TEST_P(ApplyRefusalTest, StopsAtTheFirstBadChangeAndKeepsNothing) {
  const auto& c = GetParam();
  auto r = apply(c.changes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), c.text);
  // Every list opens with a valid upsert of a user. An empty table therefore shows that the write
  // made before the failure was undone, not merely that the bad change was skipped.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0) << "the first change is rolled back";
}

// The index in each message counts from 0, so "cambio 1" is the second change. The first three
// lists break a catalog rule and carry a refusal code; the last passes the catalog and fails in
// SQLite, so its text names the table and gives the database's own message.
INSTANTIATE_TEST_SUITE_P(
    Lists, ApplyRefusalTest,
    ::testing::Values(
        BadList{"TableOutsideCatalog",
                {upsert("users", userRow(1200)), upsert("ops", {{"id", kPlayer}})},
                "cambio 1: TABLE_NOT_SYNCABLE: la tabla \"ops\" no se sincroniza"},
        BadList{"ColumnOutsideCatalog",
                {upsert("users", userRow(1200)), upsert("users", [] {
                          // A valid row plus one local-only column: that column alone has to cause
                          // the refusal.
                          json r = userRow(1);
                          r["has_account"] = 1;
                          return r;
                        }())},
                "cambio 1: COLUMN_NOT_SYNCABLE: users: columnas que no viajan: has_account"},
        BadList{"KeyNotUUID",
                {upsert("users", userRow(1200)), del("users", {{"id", kUser}})},
                "cambio 1: INVALID_CHANGE: users: la clave \"id\" tiene que ser un UUID en minúsculas"},
        BadList{"ForeignKeyFails",
                {upsert("users", userRow(1200)),
                 upsert("group_members", {{"group_id", kClub}, {"user_id", kPlayer}, {"seed", 1}})},
                "cambio 1 (group_members): FOREIGN KEY constraint failed"}),
    caseName<BadList>);

// ---- conflict decisions ----

TEST_F(ApplyTest, DecisionIsCheckedFirstAndTakenOnce) {
  std::string t = makeTournament();
  std::string other = makeTournament();
  json cat = row("categories", cats_[0]);
  std::string id = fileConflict(t, 5, {upsert("categories", cat)}, {});
  int64_t ops = opCount();

  // The conflict exists and is open, so only the decision word can cause this refusal.
  expectRefusal(svc_->ResolveConflict(t, id, "maybe", {}, {}),
                {"INVALID_DECISION", "la decisión es accepted o discarded"});
  // The id is real but belongs to the first tournament. A conflict is looked up together with its
  // tournament, so here it counts as not found.
  expectRefusal(svc_->ResolveConflict(other, id, "accepted", {}, {}),
                {"CONFLICT_NOT_FOUND", "ese conflicto no existe o ya se resolvió"});
  // ResolveConflict works on the lists it is handed. Both are empty here, although the filed
  // conflict names a category, so no row is written and no operation is due.
  ASSERT_TRUE(svc_->ResolveConflict(t, id, "accepted", {}, {}));
  EXPECT_EQ(opCount(), ops) << "a decision that touches no row records no operation";
  EXPECT_EQ(scalar("SELECT decision FROM conflicts WHERE id = ?", {id}), Value("accepted"));
  EXPECT_EQ(scalar("SELECT resolved_at FROM conflicts WHERE id = ?", {id}), Value("2024-03-09T21:30:05Z"));
  // A resolved conflict gives the same refusal as an unknown one, and the first decision stays as
  // it was.
  expectRefusal(svc_->ResolveConflict(t, id, "discarded", {}, {}),
                {"CONFLICT_NOT_FOUND", "ese conflicto no existe o ya se resolvió"});
  EXPECT_EQ(scalar("SELECT decision FROM conflicts WHERE id = ?", {id}), Value("accepted"));
}

TEST_F(ApplyTest, AcceptWritesServerRowsAsOneOperation) {
  std::string t = makeTournament("registration", 2);
  // A group below the category that the server deletes, there to show that the delete reaches the
  // rows under it.
  std::string g = addGroup(cats_[1], "A");
  json cat = row("categories", cats_[0]);
  cat["name"] = "Desde la web";
  std::vector<Change> server = {upsert("categories", cat), del("categories", {{"id", cats_[1]}})};
  std::string id = fileConflict(t, 9, server, {});

  ASSERT_TRUE(svc_->ResolveConflict(t, id, "accepted", server, {}));
  EXPECT_EQ(row("categories", cats_[0])["name"], "Desde la web");
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE id = ?", {g}), 0) << "the cascade took the group";
  auto op = lastOp();
  EXPECT_EQ(op.kind, "conflict.resolve");
  EXPECT_EQ(op.args, json({{"conflict_id", id}, {"decision", "accepted"}}));
  // One change for each server change. The group lost by the cascade gets no entry of its own; the
  // delete of its category stands for it.
  ASSERT_EQ(op.changes.size(), 2u);
  EXPECT_EQ(op.changes[0]["action"], "upsert");
  EXPECT_EQ(op.changes[1], json({{"action", "delete"}, {"key", {{"id", cats_[1]}}}, {"table", "categories"}}));
}

// What an accepted upsert leaves, column by column: `filed` is the row here
// when the conflict was filed, `server` the web's, `now` the row here now.
struct AcceptCase {
  std::string name;
  json filed, server, now;
  json want;  // the columns to check in the result
};
// GoogleTest prints a parameter through this overload when it finds one, so failures and listings
// show the case name and not the raw object.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class AcceptedRowTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptedRowTest, TakesTheListedFieldsOverTheRowAsItStandsNow) {
  const auto& c = GetParam();
  // Lays a case's columns over one common row, so that each case spells out only what differs. An
  // empty object means the common row unchanged.
  auto base = [](json over) {
    json r = {{"id", kClub}, {"name", "Copa"}, {"slug", "copa"}, {"city", "Talca"},
              {"contact_phone", nullptr}, {"entry_fee_clp", 5000}};
    for (const auto& [k, v] : over.items()) r[k] = v;
    return r;
  };
  // Null has to stay null: it means the row was not here at filing, which is different from an
  // unchanged row.
  json filed = c.filed.is_null() ? json(nullptr) : base(c.filed);
  json got = acceptedRow(*contract::findTable("tournaments"), filed, base(c.server), base(c.now));
  // Checks only the columns the case names; the id is compared for all of them.
  for (const auto& [k, v] : c.want.items()) EXPECT_EQ(got[k], v) << k;
  EXPECT_EQ(got["id"], kClub);
}

// A column is taken from the web when the filed row and the web's differ, whatever stands here
// now. In the first case the name goes from "Copa" to "Copa Web" and is taken, while the phone was
// null in both, so the number added later stays. 5000 and 5000.0 count as equal, so the fee keeps
// its later 7000. With no filed row every column counts as different, and even the web's null
// phone replaces the number here.
INSTANTIATE_TEST_SUITE_P(
    Columns, AcceptedRowTest,
    ::testing::Values(
        AcceptCase{"ListedFieldTakenLaterFieldKept", json::object(), {{"name", "Copa Web"}},
                   {{"contact_phone", "+56 9 1111 2222"}},
                   {{"name", "Copa Web"}, {"contact_phone", "+56 9 1111 2222"}, {"city", "Talca"}}},
        AcceptCase{"ListedFieldChangedHereSinceTakesTheWebs", json::object(), {{"city", "Curicó"}},
                   {{"city", "Linares"}}, {{"city", "Curicó"}}},
        AcceptCase{"SameShownValueIsNotListed", {{"entry_fee_clp", 5000}}, {{"entry_fee_clp", 5000.0}},
                   {{"entry_fee_clp", 7000}}, {{"entry_fee_clp", 7000}}},
        AcceptCase{"SlugChangedOnlineIsListedAndTaken", json::object(), {{"name", "Copa Web"}, {"slug", "copa-web"}},
                   json::object(), {{"name", "Copa Web"}, {"slug", "copa-web"}}},
        AcceptCase{"SlugChangedHereSinceTakesTheWebsAsShown", json::object(), {{"slug", "copa-web"}},
                   {{"slug", "copa-aqui"}}, {{"slug", "copa-web"}}},
        AcceptCase{"UnchangedOnlineIsNotTaken", {{"slug", "copa"}}, {{"name", "Copa Web"}},
                   {{"slug", "copa-aqui"}}, {{"name", "Copa Web"}, {"slug", "copa-aqui"}}},
        AcceptCase{"NotHereWhenFiledEveryListedFieldTaken", nullptr,
                   {{"name", "Copa Web"}, {"city", "Curicó"}, {"slug", "copa-web"}},
                   {{"contact_phone", "+56 9 1111 2222"}, {"slug", "copa-aqui"}},
                   {{"name", "Copa Web"}, {"city", "Curicó"}, {"contact_phone", nullptr}, {"slug", "copa-web"}}}),
    caseName<AcceptCase>);

TEST_F(ApplyTest, AcceptKeepsLaterEditsAndPutsBackARowDeletedHere) {
  std::string t = makeTournament("registration", 2);
  json cat = row("categories", cats_[0]), gone = row("categories", cats_[1]);
  // The web's rows start as copies of the local ones and change only the name, so the name is the
  // one column the conflict lists.
  json web = cat, webGone = gone;
  web["name"] = "Desde la web";
  webGone["name"] = "Otra desde la web";
  std::vector<Change> server = {upsert("categories", web), upsert("categories", webGone)};
  std::vector<LocalRow> local = {LocalRow{"categories", {{"id", cats_[0]}}, cat},
                                 LocalRow{"categories", {{"id", cats_[1]}}, gone}};
  std::string id = fileConflict(t, 8, server, local);
  // After the filing: a cupo edited here, and the other category deleted.
  exec("UPDATE categories SET max_players = 24 WHERE id = ?", {cats_[0]});
  // With this row gone there is nothing to merge into, unlike the first category, which still
  // stands with an edit of its own.
  exec("DELETE FROM categories WHERE id = ?", {cats_[1]});

  ASSERT_TRUE(svc_->ResolveConflict(t, id, "accepted", server, local));
  json here = row("categories", cats_[0]);
  EXPECT_EQ(here["name"], "Desde la web");
  // max_players was equal in the filed and the web's row, so the later 24 is kept although the
  // same row takes the web's name.
  EXPECT_EQ(here["max_players"], 24);
  EXPECT_EQ(row("categories", cats_[1]), webGone) << "a row not here takes the web's whole row";
  auto op = lastOp();
  ASSERT_EQ(op.changes.size(), 2u);
  // The operation publishes the merged row, with the web's name and the local 24, not the row the
  // server sent.
  EXPECT_EQ(op.changes[0]["row"], here);
  EXPECT_EQ(op.changes[1]["row"], webGone);
}

TEST_F(ApplyTest, AcceptRefusesAServerChangeOutsideTheCatalogAndLeavesItOpen) {
  std::string t = makeTournament();
  // The forbidden change is given only to the call. The filed conflict itself holds empty lists.
  std::vector<Change> server = {upsert("settings", {{"key", "x"}, {"value", "y"}})};
  std::string id = fileConflict(t, 3, {}, {});
  // Taken after the filing, so that an equal snapshot later means the refused decision left
  // nothing behind.
  std::string before = snapshot();
  auto r = svc_->ResolveConflict(t, id, "accepted", server, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("TABLE_NOT_SYNCABLE")) << r.error().text();
  EXPECT_EQ(snapshot(), before);
  // The refusal also undoes the closing of the conflict, so it can still be decided.
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts WHERE resolved_at IS NULL"), 1);
}

TEST_F(ApplyTest, DiscardRestoresTheCategoryAndEverythingBelowItDepthFirst) {
  std::string t = makeTournament();
  std::string p1 = makePlayer(t, "Ana"), p2 = makePlayer(t, "Bea");
  // The two registrations come from the service, the rest from direct inserts. Together they give
  // each table below a category at least one row.
  ASSERT_TRUE(svc_->Enroll(cats_[0], {p1, p2}));
  std::string g = addGroup(cats_[0], "A");
  exec("INSERT INTO group_members (group_id, user_id, seed) VALUES (?, ?, 1), (?, ?, 2)", {g, p1, g, p2});
  std::string gm = addGroupMatch(g, false);
  std::string b = addBracket(cats_[0]);
  std::string bm = addBracketMatch(b, 1);
  json cat = row("categories", cats_[0]);
  json server = cat;
  server["name"] = "Otra";
  std::vector<Change> changes = {upsert("categories", server)};
  std::vector<LocalRow> local = {LocalRow{"categories", {{"id", cats_[0]}}, cat}};
  std::string id = fileConflict(t, 4, changes, local);

  ASSERT_TRUE(svc_->ResolveConflict(t, id, "discarded", changes, local));
  auto op = lastOp();
  std::vector<std::string> tables;
  // A discard puts rows back, so each change is an upsert even though the stored rows did not
  // change: being written again is what publishes them.
  for (const auto& c : op.changes) {
    EXPECT_EQ(c["action"], "upsert") << c.dump();
    tables.push_back(c["table"]);
  }
  // Depth first: a group is followed by its members and matches before the brackets begin. Parents
  // come before children, so whoever applies the list in order meets no missing foreign key. The
  // two indexes checked next, 6 and 8, are the group match and the bracket match in this order.
  EXPECT_EQ(tables, (std::vector<std::string>{"categories", "registrations", "registrations", "groups",
                                              "group_members", "group_members", "group_matches", "brackets",
                                              "bracket_matches"}));
  EXPECT_EQ(op.changes[6]["row"]["id"], gm);
  EXPECT_EQ(op.changes[8]["row"]["id"], bm);
  // The server's "Otra" was never written: a discard keeps the local name.
  EXPECT_EQ(row("categories", cats_[0])["name"], cat["name"]);
}

TEST_F(ApplyTest, DiscardPublishesRowsAsTheyStandNowAndDeletesMissingOnes) {
  std::string t = makeTournament();
  json filed = row("categories", cats_[0]);
  // Edited here after the conflict was filed: the decision must not undo it.
  exec("UPDATE categories SET name = 'Editada después' WHERE id = ?", {cats_[0]});
  // A group that was not here when the conflict was filed and still is not: its local row is null.
  std::string created = "d1000000-0000-4000-8000-000000000001";
  std::vector<LocalRow> local = {LocalRow{"categories", {{"id", cats_[0]}}, filed},
                                 LocalRow{"groups", {{"id", created}}, nullptr}};
  std::string id = fileConflict(t, 6, {}, local);

  // The server list is empty, so what gets published follows from the local rows alone.
  ASSERT_TRUE(svc_->ResolveConflict(t, id, "discarded", {}, local));
  EXPECT_EQ(row("categories", cats_[0])["name"], "Editada después");
  auto op = lastOp();
  ASSERT_EQ(op.changes.size(), 2u);
  // The filed copy only says which row to publish; its content is read again at the time of the
  // decision, so the later name goes out.
  EXPECT_EQ(op.changes[0]["row"]["name"], "Editada después");
  // A row that is not here is published as a delete, so that the server drops its copy too.
  EXPECT_EQ(op.changes[1], json({{"action", "delete"}, {"key", {{"id", created}}}, {"table", "groups"}}));
}

TEST_F(ApplyTest, LocalRowsRoundTripThroughJSON) {
  std::vector<LocalRow> rows = {LocalRow{"users", {{"id", kPlayer}}, userRow(1200)},
                                LocalRow{"groups", {{"id", kClub}}, nullptr}};
  json j = json::array();
  for (const auto& r : rows) j.push_back(toValue(r));
  // nlohmann::json keeps object keys sorted, hence key, row, table whatever the order they were
  // set in. The missing row is written as an explicit null.
  EXPECT_EQ(j[1].dump(), R"({"key":{"id":")" + kClub + R"("},"row":null,"table":"groups"})");
  auto back = localRowsFromJSON(j.dump());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, rows);
  // An entry with only its table is refused, and so is a text that is not an array.
  EXPECT_FALSE(localRowsFromJSON(R"([{"table":"users"}])"));
  EXPECT_FALSE(localRowsFromJSON("{}"));
}

}  // namespace
}  // namespace quelvas::flow::testing
