/*
 * Pins down the sync contract: the catalog's contents, the code and exact message of each tested
 * validation failure, and the JSON and instant forms. The validation tests start from goodOp(),
 * which passes, and spoil a fresh copy for each case, so a failure can be traced to that one edit.
 * Messages are compared word for word, so rewording one in the contract code means changing it
 * here too. The JSON tests compare whole texts, which also fixes field order and spacing.
 */
#include "core/contract/contract.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quelvas::contract {
namespace {

// Three different values, so that a field written in the wrong place shows up in the expected
// texts. All are lower-case, as the validation demands.
const std::string U1 = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string U2 = "11111111-2222-4333-8444-555555555555";
const std::string U3 = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// A complete upsert: all the table's columns and nothing more, with both key columns as UUIDs.
// Dropping or adding a column here would break the cases built on goodOp().
Change member() {
  return Change{"group_members", "upsert", json{{"group_id", U1}, {"user_id", U2}, {"seed", 1}}, std::nullopt};
}
// Leaves the row as nullopt, not as an empty object, because a delete with an empty row is
// refused.
Change del(std::string table, json key) { return Change{std::move(table), "delete", std::nullopt, std::move(key)}; }

// Passes validation as it stands. The cases rely on the order of the changes: [0] is the upsert
// with a row, [1] the delete with a key, and one pushed afterwards is reported as changes[2].
Op goodOp() {
  Op op;
  op.id = U1;
  op.tournament_id = U2;
  op.device_seq = 1;
  op.kind = "groups.generate";
  op.args = R"({"category_id":"x","force":false})";
  op.changes = {member(), del("groups", {{"id", U3}})};
  op.created_at = "2024-03-09T18:30:05Z";
  op.actor_user_id = U3;
  return op;
}

TEST(Catalog, TenTablesInOrderAndTwentyFiveKinds) {
  std::vector<std::string> names;
  for (const auto& t : tables()) names.push_back(t.name);
  // Compares the whole list, so moving a table fails as surely as removing one.
  EXPECT_EQ(names, (std::vector<std::string>{"clubs", "users", "tournaments", "categories", "registrations",
                                             "groups", "group_members", "group_matches", "brackets",
                                             "bracket_matches"}));
  EXPECT_EQ(kinds().size(), 25u);
  EXPECT_EQ(kinds().front(), "tournament.create");
  EXPECT_EQ(kinds().back(), "conflict.resolve");
  EXPECT_TRUE(knownKind("player.update"));
  EXPECT_FALSE(knownKind("player.delete"));
  const Table* gm = findTable("group_members");
  // ASSERT rather than EXPECT, because the next line dereferences the pointer and the test must
  // stop if it is null.
  ASSERT_NE(gm, nullptr);
  EXPECT_EQ(gm->key, (std::vector<std::string>{"group_id", "user_id"}));
  EXPECT_EQ(findTable("ops"), nullptr);
  // The counts catch a column added or lost by accident; a deliberate change to one of these
  // tables has to update its number here.
  EXPECT_EQ(findTable("tournaments")->columns.size(), 18u);
  EXPECT_EQ(findTable("categories")->columns.size(), 19u);
  EXPECT_EQ(findTable("bracket_matches")->columns.size(), 17u);
  // A column that is not in the catalog is simply unknown to hasColumn.
  EXPECT_FALSE(findTable("users")->hasColumn("has_account"));
}

struct Case {
  const char* name;
  // Changes the good operation in place. std::function lets lambdas that capture fullTournament
  // sit in the same list as those that capture nothing.
  std::function<void(Op&)> edit;
  std::string code;  // empty: passes
  std::string msg;
};

TEST(Validate, OpCases) {
  json fullTournament = json::object();
  // Built from the catalog, so it stays complete when columns are added. Null is enough for
  // presence, but the key must still be a UUID, which is why the id is set afterwards.
  for (const auto& c : findTable("tournaments")->columns) fullTournament[c] = nullptr;
  fullTournament["id"] = U1;

  // Some edits break two fields at once to fix the order of the checks: with an empty id and a bad
  // tournament_id the id is reported, and with device_seq -3 and an unknown kind the sequence is.
  // Others separate absent from empty: a delete without a key lacks the row as a whole ("falta la
  // fila"), while one with an empty key lacks the column "id".
  const std::vector<Case> cases = {
      {"good", [](Op&) {}, "", ""},
      {"id upper", [](Op& o) { o.id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"; }, "INVALID_OP",
       R"(id "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D" no es un UUID en minúsculas)"},
      {"id empty checked before tournament", [](Op& o) { o.id = ""; o.tournament_id = "x"; }, "INVALID_OP",
       R"(id "" no es un UUID en minúsculas)"},
      {"tournament_id", [](Op& o) { o.tournament_id = "t\"1"; }, "INVALID_OP",
       R"(tournament_id "t\"1" no es un UUID en minúsculas)"},
      {"device_seq", [](Op& o) { o.device_seq = 0; }, "INVALID_OP", "device_seq tiene que ser >= 1, vino 0"},
      {"device_seq negative", [](Op& o) { o.device_seq = -3; o.kind = "nope"; }, "INVALID_OP",
       "device_seq tiene que ser >= 1, vino -3"},
      {"kind", [](Op& o) { o.kind = "player.delete"; }, "UNKNOWN_KIND",
       R"(kind "player.delete" no está en el catálogo)"},
      {"kind accepted but never recorded", [](Op& o) { o.kind = "club.create"; }, "", ""},
      {"args empty", [](Op& o) { o.args = ""; }, "INVALID_OP", "args tiene que ser un objeto JSON"},
      {"args blank first", [](Op& o) { o.args = " {}"; }, "INVALID_OP", "args tiene que ser un objeto JSON"},
      {"args list", [](Op& o) { o.args = "[]"; }, "INVALID_OP", "args tiene que ser un objeto JSON"},
      {"args empty object", [](Op& o) { o.args = "{}"; }, "", ""},
      {"actor", [](Op& o) { o.actor_user_id = ""; }, "INVALID_OP", R"(actor_user_id "" no es un UUID en minúsculas)"},
      {"created_at offset", [](Op& o) { o.created_at = "2024-03-09T18:30:05+00:00"; }, "INVALID_OP",
       R"(created_at "2024-03-09T18:30:05+00:00" no es RFC 3339 en UTC)"},
      {"created_at fraction", [](Op& o) { o.created_at = "2024-03-09T18:30:05.123Z"; }, "", ""},
      {"created_at zero", [](Op& o) { o.created_at = "0001-01-01T00:00:00Z"; }, "INVALID_OP",
       R"(created_at "0001-01-01T00:00:00Z" no es RFC 3339 en UTC)"},
      {"created_at bad day", [](Op& o) { o.created_at = "2023-02-29T10:00:00Z"; }, "INVALID_OP",
       R"(created_at "2023-02-29T10:00:00Z" no es RFC 3339 en UTC)"},
      {"created_at leap day", [](Op& o) { o.created_at = "2024-02-29T10:00:00Z"; }, "", ""},
      {"created_at date only", [](Op& o) { o.created_at = "2024-03-09"; }, "INVALID_OP",
       R"(created_at "2024-03-09" no es RFC 3339 en UTC)"},
      {"no changes", [](Op& o) { o.changes.clear(); }, "EMPTY_CHANGES", "una operación sin cambios no se sube"},
      {"third change not syncable",
       [](Op& o) { o.changes.push_back(del("ops", {{"id", U1}})); }, "TABLE_NOT_SYNCABLE",
       R"(changes[2]: la tabla "ops" no se sincroniza)"},
      {"third change missing column",
       [](Op& o) { o.changes.push_back(Change{"groups", "upsert", json{{"id", U1}}, std::nullopt}); },
       "MISSING_COLUMN", R"(changes[2]: groups: falta la columna "category_id")"},
      {"member extra id",
       [](Op& o) { (*o.changes[0].row)["id"] = U3; }, "COLUMN_NOT_SYNCABLE",
       "changes[0]: group_members: columnas que no viajan: id"},
      {"two extra sorted",
       [](Op& o) {
         (*o.changes[0].row)["zeta"] = 1;
         (*o.changes[0].row)["alpha"] = 2;
       },
       "COLUMN_NOT_SYNCABLE", "changes[0]: group_members: columnas que no viajan: alpha, zeta"},
      {"two missing names first",
       [](Op& o) { o.changes[0].row = json{{"seed", 1}}; }, "MISSING_COLUMN",
       R"(changes[0]: group_members: falta la columna "group_id")"},
      {"null counts as present",
       [](Op& o) { (*o.changes[0].row)["seed"] = nullptr; }, "", ""},
      {"delete with empty row",
       [](Op& o) { o.changes[1].row = json::object(); }, "INVALID_CHANGE",
       "changes[1]: un delete lleva key, no row"},
      {"delete with neither", [](Op& o) { o.changes[1].key.reset(); }, "MISSING_COLUMN",
       "changes[1]: groups: falta la fila"},
      {"delete with empty key", [](Op& o) { o.changes[1].key = json::object(); }, "MISSING_COLUMN",
       R"(changes[1]: groups: falta la columna "id")"},
      {"upsert with key",
       [](Op& o) { o.changes[0].key = json::object(); }, "INVALID_CHANGE",
       "changes[0]: un upsert lleva row, no key"},
      {"upsert without row", [](Op& o) { o.changes[0].row.reset(); }, "MISSING_COLUMN",
       "changes[0]: group_members: falta la fila"},
      {"bad action", [](Op& o) { o.changes[1].action = "merge"; }, "INVALID_CHANGE",
       R"(changes[1]: action "merge": tiene que ser upsert o delete)"},
      {"key upper-case",
       [](Op& o) { (*o.changes[0].row)["user_id"] = "11111111-2222-4333-8444-55555555555A"; }, "INVALID_CHANGE",
       R"(changes[0]: group_members: la clave "user_id" tiene que ser un UUID en minúsculas)"},
      {"key number", [](Op& o) { o.changes[1].key = json{{"id", 7}}; }, "INVALID_CHANGE",
       R"(changes[1]: groups: la clave "id" tiene que ser un UUID en minúsculas)"},
      {"key null", [](Op& o) { o.changes[1].key = json{{"id", nullptr}}; }, "INVALID_CHANGE",
       R"(changes[1]: groups: la clave "id" tiene que ser un UUID en minúsculas)"},
      {"full tournament upsert",
       [&](Op& o) { o.changes = {Change{"tournaments", "upsert", fullTournament, std::nullopt}}; }, "", ""},
      {"tournament local column",
       [&](Op& o) {
         // Works on a copy, because fullTournament is captured by reference and the case before it
         // uses the same object.
         json r = fullTournament;
         r["created_at"] = "x";
         o.changes = {Change{"tournaments", "upsert", r, std::nullopt}};
       },
       "COLUMN_NOT_SYNCABLE", "changes[0]: tournaments: columnas que no viajan: created_at"},
  };
  for (const auto& c : cases) {
    // A new operation for each case keeps one edit from leaking into the next.
    Op op = goodOp();
    c.edit(op);
    auto r = Validate(op);
    if (c.code.empty()) {
      // The text after << is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(r) << c.name << ": " << r.error().text();
      continue;
    }
    // Stops the test on an unexpected success, since the lines below read error(), which a
    // successful result does not have. The cases after it are then not run.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code(), c.code) << c.name;
    EXPECT_EQ(r.error().msg(), c.msg) << c.name;
  }
}

TEST(Validate, ChangeDirect) {
  EXPECT_TRUE(Validate(member()));
  // The name column exists in the table but is not part of its key, and a delete may carry key
  // columns only.
  auto r = Validate(del("groups", {{"id", U1}, {"name", "A"}}));
  ASSERT_FALSE(r);
  // text() puts the code before the message. There is no "changes[i]" prefix, because that is
  // added by the operation's validation.
  EXPECT_EQ(r.error().text(), "COLUMN_NOT_SYNCABLE: groups: columnas que no viajan: name");
  // The key is wrong as well, but the table lookup comes first and its error is the one reported.
  r = Validate(Change{"settings", "delete", std::nullopt, json{{"key", "x"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), R"(TABLE_NOT_SYNCABLE: la tabla "settings" no se sincroniza)");
}

TEST(JSON, ChangeAbsentVersusEmpty) {
  // An empty row has to survive parsing as a present value; if it became nullopt, the message
  // expected below would be the one about the missing row.
  auto c = changeFromJSON(R"({"table":"groups","action":"delete","row":{}})");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->row.has_value());
  EXPECT_TRUE(c->row->empty());
  EXPECT_FALSE(c->key.has_value());
  EXPECT_EQ(Validate(*c).error().msg(), "un delete lleva key, no row");

  // With neither field there is no row to object to, so validation goes on to the key and finds it
  // absent.
  c = changeFromJSON(R"({"table":"groups","action":"delete"})");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->row.has_value());
  EXPECT_EQ(Validate(*c).error().msg(), "groups: falta la fila");

  // Written: empty row/key left out.
  Change e{"groups", "delete", json::object(), std::nullopt};
  EXPECT_EQ(*toJSON(e), R"({"table":"groups","action":"delete"})");
}

TEST(JSON, ValuesSortedAndWholeNumbers) {
  // The row lacks columns of its table and has two unknown ones, ratio and flag; writing does not
  // validate, so it still comes out. The fields are given unsorted on purpose: 2.0 and the nested
  // 5.0 must lose their fraction, 1.5 must keep it, and the keys inside the sets entry must be
  // sorted too.
  Change c{"group_matches", "upsert",
           json{{"sets", json::array({json{{"p2", 5.0}, {"p1", 11}}})},
                {"round", 2.0},
                {"id", U1},
                {"played_at", nullptr},
                {"ratio", 1.5},
                {"flag", true}},
           std::nullopt};
  EXPECT_EQ(*toJSON(c),
            R"({"table":"group_matches","action":"upsert","row":{"flag":true,"id":")" + U1 +
                R"(","played_at":null,"ratio":1.5,"round":2,"sets":[{"p1":11,"p2":5}]}})");
}

TEST(JSON, OpRoundTrip) {
  Op op = goodOp();
  // Has blanks both outside and inside strings, and keys out of alphabetical order, so the two
  // directions below can be told apart.
  op.args = "{ \"force\" : false , \"category_id\": \"x y\" }";
  auto text = toJSON(op);
  ASSERT_TRUE(text) << text.error().text();
  // Writing drops the blanks around tokens, keeps the one in "x y" and leaves force first. The
  // row's keys, in contrast, are sorted: group_id, seed, user_id.
  EXPECT_EQ(*text, R"({"id":")" + U1 + R"(","tournament_id":")" + U2 +
                       R"(","device_seq":1,"kind":"groups.generate","args":{"force":false,"category_id":"x y"},)"
                       R"("changes":[{"table":"group_members","action":"upsert","row":{"group_id":")" +
                       U1 + R"(","seed":1,"user_id":")" + U2 + R"("}},{"table":"groups","action":"delete","key":{"id":")" +
                       U3 + R"("}}],"created_at":"2024-03-09T18:30:05Z","actor_user_id":")" + U3 + R"("})");
  auto back = opFromJSON(*text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->changes, op.changes);
  EXPECT_EQ(back->device_seq, 1);
  // Compared with a literal and not with op.args, because reading parses the args and writes them
  // again with sorted keys. For the same reason the two operations are not compared whole.
  EXPECT_EQ(back->args, R"({"category_id":"x y","force":false})");
  EXPECT_TRUE(Validate(*back));
}

TEST(JSON, ChangesArray) {
  // The id "a" is not a UUID, yet the text is read and written unchanged, because parsing leaves
  // such checks to validate().
  auto cs = changesFromJSON(R"([{"table":"groups","action":"delete","key":{"id":"a"}}])");
  ASSERT_TRUE(cs);
  ASSERT_EQ(cs->size(), 1u);
  EXPECT_EQ(*toJSON(std::span<const Change>(*cs)), R"([{"table":"groups","action":"delete","key":{"id":"a"}}])");
  EXPECT_FALSE(changesFromJSON("{"));
  // An empty list is written as a list, not as null.
  EXPECT_EQ(*toJSON(std::span<const Change>()), "[]");
}

TEST(Instant, StrictAndLenientForms) {
  using namespace std::chrono;
  struct Case {
    std::string_view text;
    bool strict, lenient;
  };
  // The first two rows are valid in both modes; the next two need lenient, for lower-case letters
  // and for second 60. The last four fail in both: a day February does not have, no zone, an
  // offset without its colon, and a point with no digit after it.
  const Case cases[] = {
      {"2024-03-09T21:30:05Z", true, true},
      {"2024-03-09T18:30:05.250-03:00", true, true},
      {"2024-03-09t21:30:05z", false, true},
      {"2016-12-31T23:59:60Z", false, true},
      {"2024-02-30T00:00:00Z", false, false},
      {"2024-03-09T21:30:05", false, false},
      {"2024-03-09T21:30:05+0300", false, false},
      {"2024-03-09T21:30:05.Z", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInstant(c.text).has_value(), c.strict) << c.text;
    EXPECT_EQ(parseInstant(c.text, true).has_value(), c.lenient) << c.text;
  }
  auto t = parseInstant("2024-03-09T18:30:05.250-03:00");
  ASSERT_TRUE(t);
  // An offset is understood but leaves zulu false, which is what makes isUTCInstant refuse such a
  // text.
  EXPECT_FALSE(t->zulu);
  // 18:30:05 at three hours west of UTC is 21:30:05 in UTC, on the same day.
  EXPECT_EQ(t->utc, sys_days(2024y / 3 / 9) + 21h + 30min + 5s);
  // The fraction is held apart and is not part of the seconds compared above.
  EXPECT_EQ(t->fraction, 250ms);
  // Far years stay exact: no nanosecond time point is involved.
  auto far = parseInstant("9999-12-31T23:59:59Z");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->utc, sys_days(9999y / 12 / 31) + 23h + 59min + 59s);
}

}  // namespace
}  // namespace quelvas::contract
