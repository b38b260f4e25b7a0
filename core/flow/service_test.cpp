/*
 * Runs changes through Service::mutate against a real test database and checks what lands in the
 * data tables and in the ops log. A test body writes through Tx; mutate then collects the touched
 * rows into one changes list, validates the op and commits both together, or rolls both back. The
 * fixture shares one database, a fixed clock and a counting id generator, so recorded ops can be
 * compared as exact text. Most fixture tests start with createTournament, which takes device_seq
 * 1, so the next op of that tournament is read back as number 2. The later Helpers tests check key
 * clauses, value conversion, ids and timestamps without a database.
 */
#include "core/flow/service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/store/store.hpp"
#include "core/testing/testing.hpp"

namespace quelvas::flow {
namespace {

namespace fs = std::filesystem;
using store::Value;

// The ids have to be lower-case UUIDs, since mutate refuses a synced row whose key is not one, as
// the "T-1" case in FailedValidationRollsBackEverything shows.
const std::string T = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string C = "11111111-2222-4333-8444-555555555555";
const std::string G = "22222222-3333-4444-8555-666666666666";
const std::string U1 = "33333333-4444-4555-8666-777777777777";
const std::string U2 = "44444444-5555-4666-8777-888888888888";
const std::string M = "55555555-6666-4777-8888-999999999999";
// The id is recorded in actor_user_id although no test inserts a users row for it, so an op can
// name an actor that the users table does not hold.
const std::string ACTOR = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Holds a new database and service for each test, because gtest builds a separate fixture object
// per test. Op numbers and generated ids therefore start again at 1 every time.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = quelvas::testing::openTestDB(dir_);
    ASSERT_TRUE(db_);
    // Time stands still and ids count upwards, which makes expected text predictable. The first op
    // gets an id ending in 000000000001, and the 987 ms are there to show that created_at comes
    // out as 21:30:05Z with no fraction.
    svc_ = std::make_unique<Service>(
        *db_,
        [] {
          using namespace std::chrono;
          return sys_days{2024y / March / 9} + 21h + 30min + 5s + 987ms;
        },
        [this] { return fmt::format("00000000-0000-4000-8000-{:012d}", ++ids_); });
    svc_->SetActor(ACTOR);
  }
  void TearDown() override {
    // The service was built on *db_, so it goes first and never outlives the database.
    svc_.reset();
    db_.reset();
  }

  // Returns the first value of the result as a number, so it serves for plain columns as well as
  // for count(*). "SELECT third_place FROM categories" gives 0 or 1 when the table holds one row.
  int64_t count(const std::string& sql, std::initializer_list<Value> params = {}) {
    return quelvas::testing::countOf(*db_, sql, params);
  }
  // Reads the recorded changes as raw text, so that tests can compare bytes and not just parsed
  // values. It uses EXPECT because the ASSERT macros return void and cannot be used in a function
  // that returns a string.
  std::string changesOf(int64_t seq, const std::string& tid = T) {
    auto r = db_->query_one("SELECT changes FROM ops WHERE tournament_id = ? AND device_seq = ?", {tid, seq});
    EXPECT_TRUE(r && *r);
    return (**r)[0].as_text();
  }
  // Inserts the tournament (recording op 1).
  void createTournament(const std::string& id = T, const std::string& slug = "copa") {
    auto r = svc_->mutate(id, "tournament.create", json{{"name", "Copa"}}, [&](Tx& tx) -> Result<> {
      return tx.insert("tournaments", json{{"id", id}, {"name", "Copa"}, {"slug", slug}, {"status", "draft"}});
    });
    ASSERT_TRUE(r) << r.error().text();
  }

  // Declared before db_, so it is destroyed after it, as members are destroyed in reverse order.
  quelvas::testing::TestDir dir_{"flow"};
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<Service> svc_;
  // A plain int with no lock of its own. The threaded test replaces the generator that uses it
  // before it starts any thread.
  int ids_ = 0;
};

// Builds the expected row text with keys in alphabetical order and unset columns written as null.
// The fee is fixed at 5000, and created_at is missing because it is not part of the synced
// columns.
std::string tournamentRow(const std::string& id, const std::string& slug) {
  return R"({"address":null,"city":null,"contact_email":null,"contact_phone":null,"date":null,)"
         R"("description":null,"end_date":null,"entry_fee_clp":5000,"id":")" +
         id +
         R"(","maps_url":null,"name":"Copa","registration_closes_at":null,"registration_opens_at":null,)"
         R"("rules_md":null,"slug":")" +
         slug + R"(","start_time":null,"status":"draft","venue_name":null})";
}

TEST_F(Fixture, OpsJSONByteForByte) {
  // args is captured by reference in the body below and is also passed to mutate. That lets the
  // body add ids it only knows once it has run, and the stored args must include them.
  json args = {{"name", "Copa"}, {"categories", json::array()}};
  auto r = svc_->mutate(T, "tournament.create", args, [&](Tx& tx) -> Result<> {
    // created_at is not a catalog column: ignored, takes its default.
    if (auto r = tx.insert("tournaments", json{{"id", T}, {"name", "Copa"}, {"slug", "copa"}, {"status", "draft"},
                                               {"entry_fee_clp", 5000}, {"created_at", "x"}});
        !r)
      return r;
    if (auto r = tx.insert("categories",
                           json{{"id", C}, {"tournament_id", T}, {"name", "Todo"}, {"third_place", false}});
        !r)
      return r;
    args["categories"].push_back(C);  // args are written after body ran
    return {};
  });
  ASSERT_TRUE(r) << r.error().text();

  auto row = db_->query_one("SELECT id, device_seq, kind, args, changes, created_at, actor_user_id, pushed_at FROM ops");
  ASSERT_TRUE(row && *row);
  const auto& o = **row;
  EXPECT_EQ(o[0].as_text(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(o[1].as_int(), 1);
  EXPECT_EQ(o[2].as_text(), "tournament.create");
  EXPECT_EQ(o[3].as_text(), R"({"categories":[")" + C + R"("],"name":"Copa"})");
  // Entries follow the order in which the rows were first written, tournament before category.
  // Each row is complete: columns the body never gave, such as max_players 16 or group_size 4,
  // appear with the values the database filled in.
  EXPECT_EQ(o[4].as_text(),
            R"([{"table":"tournaments","action":"upsert","row":)" + tournamentRow(T, "copa") +
                R"(},{"table":"categories","action":"upsert","row":{"best_of_bracket":5,"best_of_groups":5,)"
                R"("bracket_size":null,"closed_at":null,"description":null,"entry_fee_clp":null,)"
                R"("format":"groups_bracket","group_size":4,"id":")" +
                C +
                R"(","max_players":16,"name":"Todo","ordinal":0,"qualifiers_per_group":2,)"
                R"("registration_closes_at":null,"registration_opens_at":null,"requires_approval":true,)"
                R"("self_registration":true,"third_place":false,"tournament_id":")" +
                T + R"("}}])");
  EXPECT_EQ(o[5].as_text(), "2024-03-09T21:30:05Z");
  EXPECT_EQ(o[6].as_text(), ACTOR);
  // pushed_at stays null on a newly recorded op; DeviceSeqCountsPerTournament sets it by hand to
  // stand for a published one.
  EXPECT_TRUE(o[7].is_null());

  // Booleans are stored as 0/1; the skipped local column took its default.
  EXPECT_EQ(count("SELECT third_place FROM categories"), 0);
  EXPECT_EQ(count("SELECT self_registration FROM categories"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM tournaments WHERE created_at != 'x'"), 1);

  // Sets travel as a list of {"p1","p2"}; integers without ".0".
  r = svc_->mutate(T, "groups.generate", json{{"category_id", C}, {"force", false}}, [&](Tx& tx) -> Result<> {
    for (auto& [id, name] : {std::pair{U1, "Ana"}, std::pair{U2, "Bea"}}) {
      if (auto r = tx.insert("users", json{{"id", id}, {"name", name}}); !r) return r;
    }
    if (auto r = tx.insert("groups", json{{"id", G}, {"category_id", C}, {"name", "A"}}); !r) return r;
    if (auto r = tx.insert("group_members", json{{"group_id", G}, {"user_id", U1}, {"seed", 1}}); !r) return r;
    // Mixes the value forms that need care: the score 1.0 must be recorded as 1, an explicit null
    // and the omitted played_at must both come out as null, and the sets must be recorded as a
    // list and not as quoted text.
    return tx.insert("group_matches",
                     json{{"id", M}, {"group_id", G}, {"round", 1}, {"p1_id", U1}, {"p2_id", U2}, {"p1_score", 3},
                          {"p2_score", 1.0},
                          {"sets", json::array({{{"p1", 11}, {"p2", 7}}, {{"p1", 9}, {"p2", 11}}})},
                          {"table_no", nullptr}});
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(changesOf(2),
            R"([{"table":"users","action":"upsert","row":{"club_id":null,"id":")" + U1 +
                R"(","name":"Ana","ranking_points":1200}},)"
                R"({"table":"users","action":"upsert","row":{"club_id":null,"id":")" +
                U2 +
                R"(","name":"Bea","ranking_points":1200}},)"
                R"({"table":"groups","action":"upsert","row":{"category_id":")" +
                C + R"(","id":")" + G +
                R"(","name":"A"}},)"
                R"({"table":"group_members","action":"upsert","row":{"group_id":")" +
                G + R"(","seed":1,"user_id":")" + U1 +
                R"("}},)"
                R"({"table":"group_matches","action":"upsert","row":{"group_id":")" +
                G + R"(","id":")" + M + R"(","p1_id":")" + U1 + R"(","p1_score":3,"p2_id":")" + U2 +
                R"(","p2_score":1,"played_at":null,"round":1,"scheduled_at":null,)"
                R"("sets":[{"p1":11,"p2":7},{"p1":9,"p2":11}],"table_no":null}}])");
  // In the table itself the sets are one compact JSON text without spaces, so an exact string
  // comparison finds the row.
  EXPECT_EQ(count("SELECT count(*) FROM group_matches WHERE sets = '[{\"p1\":11,\"p2\":7},{\"p1\":9,\"p2\":11}]'"),
            1);

  // The published JSON form of the op.
  auto stored = db_->query_one(
      "SELECT id, tournament_id, device_seq, kind, args, changes, created_at, actor_user_id FROM ops WHERE "
      "device_seq = 1");
  ASSERT_TRUE(stored && *stored);
  const auto& s = **stored;
  // The changes text is parsed and written out again by toJSON. Expecting s[5] unchanged inside
  // the result proves that this round trip keeps every byte, including key order and number form.
  Op op{s[0].as_text(), s[1].as_text(), s[2].as_int(), s[3].as_text(), s[4].as_text(),
        *contract::changesFromJSON(s[5].as_text()), s[6].as_text(), s[7].as_text()};
  auto text = contract::toJSON(op);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"id":"00000000-0000-4000-8000-000000000001","tournament_id":")" + T +
                       R"(","device_seq":1,"kind":"tournament.create","args":{"categories":[")" + C +
                       R"("],"name":"Copa"},"changes":)" + s[5].as_text() +
                       R"(,"created_at":"2024-03-09T21:30:05Z","actor_user_id":")" + ACTOR + R"("})");
}

TEST_F(Fixture, ReadRowConvertsValues) {
  createTournament();
  auto r = svc_->mutate(T, "category.create", json::object(), [&](Tx& tx) -> Result<> {
    return tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "X"}, {"third_place", true}});
  });
  ASSERT_TRUE(r);
  // The database holds third_place as 1, yet readRow must return a JSON true, while number columns
  // stay integers and are written as 16.
  auto row = readRow(*db_, "categories", json{{"id", C}});
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)["third_place"], json(true));
  EXPECT_TRUE((**row)["ordinal"].is_number_integer());
  EXPECT_EQ(*contract::writeValue((**row)["max_players"]), "16");
  // A missing row is not an error: the result succeeds and holds an empty optional. Callers
  // therefore have two things to check.
  auto none = readRow(*db_, "categories", json{{"id", G}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(count("SELECT third_place FROM categories"), 1);
}

TEST_F(Fixture, InsertThenDeleteRecordsOneDelete) {
  createTournament();
  auto r = svc_->mutate(T, "category.create", json::object(), [&](Tx& tx) -> Result<> {
    if (auto r = tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "X"}}); !r) return r;
    return tx.remove("categories", json{{"id", C}});
  });
  ASSERT_TRUE(r) << r.error().text();
  // The row never existed outside this change, but it was touched, so it is recorded as a delete
  // and not dropped. A delete entry carries the key alone and no row.
  EXPECT_EQ(changesOf(2), R"([{"table":"categories","action":"delete","key":{"id":")" + C + R"("}}])");
}

TEST_F(Fixture, DoubleUpdateCollapsesToFinalUpsert) {
  createTournament();
  auto r = svc_->mutate(T, "tournament.update", json{{"fields", {"name"}}}, [&](Tx& tx) -> Result<> {
    if (auto r = tx.update("tournaments", json{{"id", T}}, json{{"name", "Uno"}}); !r) return r;
    if (auto r = tx.update("tournaments", json{{"id", T}}, json::object()); !r) return r;  // no-op
    // The last values put back the name "Copa" and set the fee to 5000, which is what
    // tournamentRow expects. If the first update had been recorded, "Uno" would show up as a
    // separate entry.
    return tx.update("tournaments", json{{"id", T}}, json{{"name", "Copa"}, {"entry_fee_clp", 5000}});
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(changesOf(2), R"([{"table":"tournaments","action":"upsert","row":)" + tournamentRow(T, "copa") + "}]");
}

TEST_F(Fixture, DeleteThenInsertIsUpsertAtFirstPlace) {
  createTournament();
  ASSERT_TRUE(svc_->mutate(T, "category.create", json::object(), [&](Tx& tx) -> Result<> {
    return tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "X"}});
  }));
  // The category is touched first, then the tournament, then the category again. Its entry keeps
  // the first position but takes its action and row from the final state, so the list is category
  // (upsert, name "Y") and then tournament.
  auto r = svc_->mutate(T, "category.update", json::object(), [&](Tx& tx) -> Result<> {
    if (auto r = tx.remove("categories", json{{"id", C}}); !r) return r;
    if (auto r = tx.update("tournaments", json{{"id", T}}, json{{"city", "Talca"}}); !r) return r;
    return tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "Y"}});
  });
  ASSERT_TRUE(r) << r.error().text();
  auto cs = contract::changesFromJSON(changesOf(3));
  ASSERT_TRUE(cs);
  ASSERT_EQ(cs->size(), 2u);
  EXPECT_EQ((*cs)[0].table, "categories");
  EXPECT_EQ((*cs)[0].action, "upsert");
  EXPECT_EQ((*(*cs)[0].row)["name"], "Y");
  EXPECT_EQ((*cs)[1].table, "tournaments");
}

TEST_F(Fixture, CascadeDeleteRecordsOnlyTheCategory) {
  createTournament();
  ASSERT_TRUE(svc_->mutate(T, "category.create", json::object(), [&](Tx& tx) -> Result<> {
    if (auto r = tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "X"}}); !r) return r;
    return tx.insert("groups", json{{"id", G}, {"category_id", C}, {"name", "A"}});
  }));
  // The group was inserted by an earlier op and is not touched through Tx here, so only the
  // category is recorded. Whoever applies this delete has to rely on the same cascade to remove
  // the group.
  ASSERT_TRUE(svc_->mutate(T, "category.delete", json{{"category_id", C}}, [&](Tx& tx) -> Result<> {
    return tx.remove("categories", json{{"id", C}});
  }));
  EXPECT_EQ(changesOf(3), R"([{"table":"categories","action":"delete","key":{"id":")" + C + R"("}}])");
  EXPECT_EQ(count("SELECT count(*) FROM groups"), 0);
}

TEST_F(Fixture, TouchedRowGoneByCascadeBecomesDelete) {
  createTournament();
  ASSERT_TRUE(svc_->mutate(T, "category.create", json::object(), [&](Tx& tx) -> Result<> {
    if (auto r = tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "X"}}); !r) return r;
    if (auto r = tx.insert("groups", json{{"id", G}, {"category_id", C}, {"name", "A"}}); !r) return r;
    return tx.remove("categories", json{{"id", C}});  // takes the group with it
  }));
  // Unlike the previous test, the group was written within the same change. It has an entry of its
  // own, which must turn into a delete once the cascade has removed the row, or the op would claim
  // a row that is gone.
  EXPECT_EQ(changesOf(2), R"([{"table":"categories","action":"delete","key":{"id":")" + C +
                              R"("}},{"table":"groups","action":"delete","key":{"id":")" + G + R"("}}])");
}

// A change records rows it wrote without reading them back when it can tell
// how they are stored; whatever the way, every recorded row must be the row
// as it stands after the commit.
struct StoredCase {
  const char* name;
  std::function<Result<>(Tx&)> body;
};

// gtest finds this overload by argument lookup and prints the name when a case fails. Without it
// the struct would be shown as raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

// Joining the two bases gives each case the fixture's database as well as GetParam.
class RecordedRows : public Fixture, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(RecordedRows, AreTheRowsAsStored) {
  createTournament();
  // Prepares what the bodies refer to: a club with Ana as its member, Bea without a club, and a
  // category. This is op 2, so the body under test is op 3. The club shares its id with the group
  // made later, which is fine because rows are told apart by table and key.
  auto setup = svc_->mutate(T, "category.create", json::object(), [&](Tx& tx) -> Result<> {
    if (auto r = tx.insert("clubs", json{{"id", G}, {"name", "Club"}, {"slug", "club"}}); !r) return r;
    if (auto r = tx.insert("users", json{{"id", U1}, {"name", "Ana"}, {"club_id", G}}); !r) return r;
    if (auto r = tx.insert("users", json{{"id", U2}, {"name", "Bea"}}); !r) return r;
    return tx.insert("categories", json{{"id", C}, {"tournament_id", T}, {"name", "Todo"}});
  });
  ASSERT_TRUE(setup) << setup.error().text();
  auto r = svc_->mutate(T, "groups.generate", json::object(), GetParam().body);
  ASSERT_TRUE(r) << r.error().text();
  auto cs = contract::changesFromJSON(changesOf(3));
  ASSERT_TRUE(cs) << cs.error().text();
  ASSERT_FALSE(cs->empty());
  for (const auto& c : *cs) {
    const Table& t = *contract::findTable(c.table);
    // A delete has only a key, so the check is that the database no longer finds that row.
    if (c.action == "delete") {
      auto gone = readRow(*db_, c.table, *c.key);
      ASSERT_TRUE(gone);
      EXPECT_FALSE(*gone) << c.table;
      continue;
    }
    // An upsert has no separate key. It is taken from the row by the table's key columns, which
    // also covers tables with more than one, such as group_members.
    json key = json::object();
    for (const auto& k : t.key) key[k] = (*c.row)[k];
    auto stored = readRow(*db_, c.table, key);
    ASSERT_TRUE(stored && *stored) << c.table;
    // Compares written text, so a type mismatch counts as a difference: a recorded "1500" in
    // quotes would fail against a stored 1500.
    EXPECT_EQ(*contract::writeValue(*c.row), *contract::writeValue(**stored)) << c.table;
  }
}

// A fresh id for the rows that the cases add. Depending on the case it is the key of a group
// match, a user or a category.
const std::string GM = "66666666-7777-4888-8999-aaaaaaaaaaaa";

// Leaves out scores, sets, table and times, so each case can set them itself. The group it points
// to comes from withGroup, which the cases call first.
json groupMatch() { return json{{"id", GM}, {"group_id", G}, {"round", 1}, {"p1_id", U1}, {"p2_id", U2}}; }

Result<> withGroup(Tx& tx) { return tx.insert("groups", json{{"id", G}, {"category_id", C}, {"name", "A"}}); }

INSTANTIATE_TEST_SUITE_P(
    Flow, RecordedRows,
    ::testing::Values(
        StoredCase{"InsertedThenUpdated",
                   [](Tx& tx) -> Result<> {
                     if (auto r = withGroup(tx); !r) return r;
                     if (auto r = tx.insert("group_matches", groupMatch()); !r) return r;
                     // Two writes to one row become one entry, which has to combine the columns of
                     // the insert with those of the update.
                     return tx.update("group_matches", json{{"id", GM}},
                                      json{{"p1_score", 2}, {"sets", json::array({{{"p1", 11}, {"p2", 3}}})},
                                           {"played_at", "2024-03-09T21:30:05Z"}});
                   }},
        StoredCase{"TextIntoAnIntegerColumn",
                   [](Tx& tx) -> Result<> {
                     // SQLite turns "1500" into the number 1500 when the column has integer
                     // affinity, so the value passed in is not the value stored. The update
                     // repeats this with "1600", covering both ways of writing.
                     if (auto r = tx.insert("users", json{{"id", GM}, {"name", "Eva"}, {"ranking_points", "1500"}});
                         !r) {
                       return r;
                     }
                     return tx.update("users", json{{"id", GM}}, json{{"club_id", G}, {"ranking_points", "1600"}});
                   }},
        StoredCase{"ColumnsLeftToTheirDefaults",
                   [](Tx& tx) -> Result<> {
                     return tx.insert("categories", json{{"id", GM}, {"tournament_id", T}, {"name", "Otra"}});
                   }},
        StoredCase{"IntegerIntoABooleanColumn",
                   [](Tx& tx) -> Result<> {
                     // A number is accepted for a boolean column, but the recorded row must say
                     // false and not 0, as readRow does.
                     return tx.update("categories", json{{"id", C}}, json{{"third_place", 0}, {"ordinal", 2}});
                   }},
        StoredCase{"SetsGivenAsText",
                   [](Tx& tx) -> Result<> {
                     if (auto r = withGroup(tx); !r) return r;
                     json m = groupMatch();
                     // The list is given as ready-made JSON text. It must be recorded as a list
                     // all the same, because that is how it reads back.
                     m["sets"] = R"([{"p1":11,"p2":3}])";
                     return tx.insert("group_matches", m);
                   }},
        StoredCase{"ChangedByAPlainStatement",
                   [](Tx& tx) -> Result<> {
                     if (auto r = withGroup(tx); !r) return r;
                     if (auto r = tx.insert("group_matches", groupMatch()); !r) return r;
                     // The plain statement changes a row already touched by the insert, and exec
                     // is not told which row. A copy kept from the insert would still have
                     // table_no null, while the stored row has 4.
                     auto n = tx.exec("UPDATE group_matches SET table_no = 4 WHERE id = ?", {GM});
                     if (!n) return std::unexpected(n.error());
                     return {};
                   }},
        StoredCase{"ChangedByACascade",
                   [](Tx& tx) -> Result<> {
                     // The user's club goes: its club_id is set to NULL.
                     if (auto r = tx.update("users", json{{"id", U1}}, json{{"name", "Ana María"}}); !r) return r;
                     if (auto r = withGroup(tx); !r) return r;
                     if (auto r = tx.insert("group_matches", groupMatch()); !r) return r;
                     if (auto r = tx.remove("groups", json{{"id", G}}); !r) return r;
                     if (auto r = tx.insert("users", json{{"id", GM}, {"name", "Eva"}, {"club_id", G}}); !r) return r;
                     // The club goes last, after Ana's update and Eva's insert have both been
                     // noted with the club still set. Both recorded rows must show club_id null,
                     // although neither user was written again.
                     return tx.remove("clubs", json{{"id", G}});
                   }}),
    [](const ::testing::TestParamInfo<StoredCase>& i) { return std::string(i.param.name); });

TEST_F(Fixture, DeviceSeqCountsPerTournament) {
  // Each tournament has its own numbering, so both of these ops get number 1. The two updates in
  // the loop then get 2 and 3.
  createTournament();
  const std::string T2 = "99999999-8888-4777-8666-555555555555";
  createTournament(T2, "otra");
  for (const char* city : {"Talca", "Curicó"}) {
    ASSERT_TRUE(svc_->mutate(T, "tournament.update", json::object(), [&](Tx& tx) -> Result<> {
      return tx.update("tournaments", json{{"id", T}}, json{{"city", city}});
    }));
    // A published op still counts.
    ASSERT_TRUE(db_->exec("UPDATE ops SET pushed_at = '2024-03-09T21:31:00Z', server_seq = 1"));
  }
  auto rows = db_->query("SELECT device_seq FROM ops WHERE tournament_id = ? ORDER BY rowid", {T});
  ASSERT_TRUE(rows);
  std::vector<int64_t> seqs;
  for (auto& r : *rows) seqs.push_back(r[0].as_int());
  EXPECT_EQ(seqs, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(count("SELECT device_seq FROM ops WHERE tournament_id = ?", {T2}), 1);
}

TEST_F(Fixture, NoTouchRecordsNothing) {
  createTournament();
  // The change succeeds but no op is written, because nothing was recorded: a plain statement does
  // not count as a touch, and neither does an update without columns. The count stays at the one
  // op from createTournament.
  auto r = svc_->mutate(T, "category.reset", json{{"category_id", C}}, [&](Tx& tx) -> Result<> {
    auto n = tx.exec("DELETE FROM groups WHERE category_id = ?", {C});  // plain statement: not recorded
    if (!n) return std::unexpected(n.error());
    return tx.update("tournaments", json{{"id", T}}, json::object());
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(count("SELECT count(*) FROM ops"), 1);
}

TEST_F(Fixture, FailedValidationRollsBackEverything) {
  // Validation runs after the body, so the tournament has already been inserted when the bad op id
  // is found. The zero counts below show that the insert is undone.
  svc_->NewID = [] { return std::string("NOT-A-UUID"); };
  auto r = svc_->mutate(T, "tournament.create", json::object(), [&](Tx& tx) -> Result<> {
    return tx.insert("tournaments", json{{"id", T}, {"name", "Copa"}, {"slug", "copa"}});
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            R"(el núcleo armó una operación inválida (tournament.create): INVALID_OP: id "NOT-A-UUID" no es un UUID en minúsculas)");
  // The outer text names the op kind, but the wrapped error can still be reached, so callers can
  // test for the code without parsing the message.
  ASSERT_NE(r.error().coded(), nullptr);
  EXPECT_EQ(r.error().coded()->code(), "INVALID_OP");
  EXPECT_EQ(count("SELECT count(*) FROM tournaments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ops"), 0);

  // A synced key that is not a lower-case UUID fails too and stores nothing.
  svc_->NewID = NewUUID;
  r = svc_->mutate(T, "tournament.create", json::object(), [&](Tx& tx) -> Result<> {
    return tx.insert("tournaments", json{{"id", "T-1"}, {"name", "Copa"}, {"slug", "copa"}});
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("INVALID_CHANGE"));
  EXPECT_EQ(r.error().coded()->msg(), R"(changes[0]: tournaments: la clave "id" tiene que ser un UUID en minúsculas)");
  EXPECT_EQ(count("SELECT count(*) FROM tournaments"), 0);

  // No actor: invalid too.
  svc_->SetActor("");
  r = svc_->mutate(T, "tournament.create", json::object(), [&](Tx& tx) -> Result<> {
    return tx.insert("tournaments", json{{"id", T}, {"name", "Copa"}, {"slug", "copa"}});
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("INVALID_OP"));
  EXPECT_EQ(count("SELECT count(*) FROM tournaments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ops"), 0);
}

TEST_F(Fixture, BodyErrorRollsBackUnchanged) {
  auto r = svc_->mutate(T, "tournament.create", json::object(), [&](Tx& tx) -> Result<> {
    if (auto r = tx.insert("tournaments", json{{"id", T}, {"name", "Copa"}, {"slug", "copa"}}); !r) return r;
    return contract::fail("CATEGORY_CLOSED", "la categoría está cerrada");
  });
  ASSERT_FALSE(r);
  // An error from the body comes back exactly as returned, without the prefix that validation
  // errors get, so callers see the original code and message.
  EXPECT_EQ(r.error().text(), "CATEGORY_CLOSED: la categoría está cerrada");
  EXPECT_EQ(count("SELECT count(*) FROM tournaments"), 0);
  // The connection is free again.
  createTournament();
}

TEST_F(Fixture, UnknownTournamentFailsOnForeignKey) {
  createTournament();
  const std::string other = "99999999-8888-4777-8666-555555555555";
  // The update itself is valid, since it changes an existing tournament. What fails is recording
  // the op under an id that no tournament has, and the city is then rolled back to null along with
  // it.
  auto r = svc_->mutate(other, "tournament.update", json::object(), [&](Tx& tx) -> Result<> {
    return tx.update("tournaments", json{{"id", T}}, json{{"city", "Talca"}});
  });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("FOREIGN KEY constraint failed"), std::string::npos) << r.error().text();
  EXPECT_EQ(count("SELECT count(*) FROM tournaments WHERE city IS NULL"), 1);
}

TEST_F(Fixture, PrimitiveFailures) {
  createTournament();
  auto r = svc_->mutate(T, "tournament.update", json::object(), [&](Tx& tx) -> Result<> {
    // An update must hit exactly one row. No such group exists, so the count is 0 and the change
    // fails instead of passing silently.
    return tx.update("groups", json{{"id", G}}, json{{"name", "B"}});
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "update groups: se esperaba 1 fila, fueron 0");

  r = svc_->mutate(T, "tournament.update", json::object(), [&](Tx& tx) -> Result<> {
    // Insert ignores created_at, as OpsJSONByteForByte shows, but update refuses columns outside
    // the contract and lists the whole set of values in its message.
    return tx.update("tournaments", json{{"id", T}}, json{{"name", "y"}, {"created_at", "x"}});
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "update tournaments: columnas fuera del contrato en map[created_at:x name:y]");

  // Deleting a missing row is fine (and recorded as a delete).
  r = svc_->mutate(T, "category.delete", json::object(),
                   [&](Tx& tx) -> Result<> { return tx.remove("categories", json{{"id", C}}); });
  ASSERT_TRUE(r) << r.error().text();

  // Constraint failures become INVALID_INPUT through constraintErr.
  r = svc_->mutate(T, "tournament.create", json::object(), [&](Tx& tx) -> Result<> {
    // The id is new but the slug "copa" is already taken, so the database reports a UNIQUE
    // failure. constraintErr gives it a code and keeps the database text at the end of the
    // message.
    return constraintErr(tx.insert("tournaments", json{{"id", C}, {"name", "Otra"}, {"slug", "copa"}}));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "INVALID_INPUT");
  EXPECT_EQ(r.error().msg(),
            "el cambio deja datos inválidos: insert tournaments: UNIQUE constraint failed: tournaments.slug");
  // An error that is not a constraint failure passes through unchanged and gets no INVALID_INPUT
  // code.
  EXPECT_EQ(constraintErr(Error::plain("boom")).text(), "boom");
}

TEST_F(Fixture, TableNamesOnlyFromTheCatalog) {
  createTournament();
  // The names include real tables that are not synced, a name with SQL after it and one that
  // differs only in case. If a call accepts one, the body fails and so does the test; otherwise
  // the body ends normally with nothing recorded.
  for (std::string bad : {"ops", "settings", "tournaments; DROP TABLE ops", "Tournaments", ""}) {
    auto r = svc_->mutate(T, "tournament.update", json::object(), [&](Tx& tx) -> Result<> {
      if (auto r = tx.insert(bad, json{{"id", C}}); r) return contract::fail("TEST", "insert accepted " + bad);
      if (auto r = tx.update(bad, json{{"id", C}}, json{{"name", "x"}}); r) return contract::fail("TEST", "update");
      if (auto r = tx.remove(bad, json{{"id", C}}); r) return contract::fail("TEST", "remove");
      if (auto r = tx.touch(bad, json{{"id", C}}, false); r) return contract::fail("TEST", "touch");
      if (auto r = tx.read(bad, json{{"id", C}}); r) return contract::fail("TEST", "read");
      return {};
    });
    ASSERT_TRUE(r) << bad << ": " << r.error().text();
  }
  auto r = readRow(*db_, "ops", json{{"id", T}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), R"(leer: la tabla "ops" no está en el catálogo de sincronización)");
  EXPECT_EQ(count("SELECT count(*) FROM ops"), 1);
  // Values are bound, never spliced: a quote in a key is only data.
  auto q = readRow(*db_, "tournaments", json{{"id", "x' OR '1'='1"}});
  ASSERT_TRUE(q);
  EXPECT_FALSE(*q);
}

TEST(Helpers, WhereKeyAndRefs) {
  const Table& gm = *contract::findTable("group_members");
  Where w = whereKey(gm, json{{"user_id", U1}, {"group_id", G}});
  EXPECT_EQ(w.sql, "group_id = ? AND user_id = ?");
  EXPECT_EQ(w.values, (std::vector<Value>{Value(G), Value(U1)}));
  EXPECT_EQ(rowRefID(gm, json{{"user_id", U1}, {"group_id", G}}), "group_members|" + G + "|" + U1);
  // A missing key part is bound as NULL and not left out of the clause. In SQL "user_id = NULL" is
  // never true, so an incomplete key matches no row, where a shortened clause would match the
  // whole group.
  Where partial = whereKey(gm, json{{"group_id", G}});
  EXPECT_TRUE(partial.values[1].is_null());

  const Table& cat = *contract::findTable("categories");
  EXPECT_EQ(toSQL(cat, "third_place", true), Value(int64_t{1}));
  EXPECT_EQ(toSQL(cat, "third_place", false), Value(int64_t{0}));
  EXPECT_EQ(toSQL(cat, "third_place", 1), Value(int64_t{1}));
  EXPECT_TRUE(toSQL(cat, "name", nullptr).is_null());
  const Table& bm = *contract::findTable("bracket_matches");
  EXPECT_EQ(toSQL(bm, "sets", json::array({{{"p2", 3}, {"p1", 11}}})), Value(R"([{"p1":11,"p2":3}])"));
  // Text for a list column is stored as it is. Encoding it again would give a quoted string in
  // place of a list.
  EXPECT_EQ(toSQL(bm, "sets", "[]"), Value("[]"));
  EXPECT_EQ(fromSQL(bm, "sets", Value("[{\"p1\":11,\"p2\":3}]")), json::array({{{"p1", 11}, {"p2", 3}}}));
  // Text that does not parse comes back as a plain string, so reading a damaged value does not
  // raise an error. Below, a boolean column reads as true for nonzero values such as 2.
  EXPECT_EQ(fromSQL(bm, "sets", Value("no json")), json("no json"));
  EXPECT_EQ(fromSQL(cat, "requires_approval", Value(int64_t{2})), json(true));
  EXPECT_EQ(fromSQL(cat, "requires_approval", Value(int64_t{0})), json(false));
  EXPECT_EQ(fromSQL(cat, "name", Value(store::Blob{{'h', 'i'}})), json("hi"));
  EXPECT_TRUE(fromSQL(cat, "name", Value()).is_null());
}

TEST(Helpers, NewUUIDIsLowerCaseV4) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string u = NewUUID();
    ASSERT_TRUE(contract::isLowerUUID(u)) << u;
    // In the 8-4-4-4-12 layout, index 14 opens the third group and holds the version digit. Index
    // 19 opens the fourth, where the variant bits allow only 8, 9, a or b.
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Helpers, StampDropsTheFraction) {
  using namespace std::chrono;
  // The fraction is cut off, not rounded. Rounding 23:59:59.999 up would move the stamp into the
  // next day and, on this date, the next year.
  EXPECT_EQ(formatInstant(sys_days{2024y / December / 31} + 23h + 59min + 59s + 999ms), "2024-12-31T23:59:59Z");
}

TEST_F(Fixture, ConcurrentMutatesAndActorChanges) {
  svc_->NewID = NewUUID;
  createTournament();
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references, which stay valid because the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Odd threads switch to one actor and even threads to the other while changes are running.
        // An op may carry either id, but never something else, which the last check confirms.
        if (i % 5 == 0) svc_->SetActor(t % 2 ? ACTOR : U1);
        auto r = svc_->mutate(T, "tournament.update", json::object(), [&](Tx& tx) -> Result<> {
          return tx.update("tournaments", json{{"id", T}}, json{{"city", fmt::format("c{}-{}", t, i)}});
        });
        // Failures are only counted in the threads and checked once after the join.
        if (!r) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  // Four threads with 25 updates each give 100 ops, plus the one from createTournament. Since each
  // op takes the next number, the highest device_seq must be 101 too; two threads sharing a number
  // would leave it lower.
  EXPECT_EQ(count("SELECT count(*) FROM ops"), 101);
  EXPECT_EQ(count("SELECT MAX(device_seq) FROM ops"), 101);
  EXPECT_EQ(count("SELECT count(*) FROM ops WHERE actor_user_id NOT IN (?, ?)", {ACTOR, U1}), 0);
}

}  // namespace
}  // namespace quelvas::flow
