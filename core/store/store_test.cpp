/*
 * Runs the storage layer against real SQLite databases, some in files under a directory made per
 * test and some in memory. The first tests cover opening, migrating and the constraints of the
 * schema; the next cover the wrapper itself: transactions, value types, readers beside a writer,
 * watches, scans and refused statements. The last group breaks the disk, damages pages or holds
 * the lock, and checks the fault and error code that come out. Open gives the migrated schema,
 * while Database::open gives a bare connection, so a test picks the one whose starting state it
 * needs.
 */
#include "core/store/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "core/testing/damage.hpp"
#include "core/testing/faulty_disk.hpp"
#include "core/testing/testing.hpp"

namespace quelvas::store {
namespace {

namespace fs = std::filesystem;

using quelvas::testing::TestDir;

int64_t userVersion(Database& db) { return (*db.query_one("PRAGMA user_version"))->values()[0].as_int(); }

TEST(StoreOpen, NewFileEndsAtVersionOneWithEveryTable) {
  // Declared before the handle and so destroyed after it: the database closes before the directory
  // object goes away.
  TestDir dir("store");
  auto db = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(userVersion(**db), 1);
  auto rows = (*db)->query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (auto& r : *rows) names.push_back(r[0].as_text());
  // The comparison is exact and in byte order, where '_' comes before 's', so bracket_matches
  // precedes brackets. A migration that adds or drops a table has to change this list too.
  EXPECT_EQ(names, (std::vector<std::string>{"bracket_matches", "brackets", "categories", "clubs", "conflicts",
                                             "group_matches", "group_members", "groups", "ops", "registrations",
                                             "settings", "sync_state", "tournaments", "users"}));
  // WAL mode is stored in the database file, but foreign_keys belongs to the connection and is off
  // by default in SQLite, so opening has to set it each time.
  EXPECT_EQ((*(*db)->query_one("PRAGMA journal_mode"))->values()[0].as_text(), "wal");
  EXPECT_EQ((*(*db)->query_one("PRAGMA foreign_keys"))->values()[0].as_int(), 1);
}

TEST(StoreOpen, ReopenRunsNoMigration) {
  TestDir dir("store");
  {
    // Closed at the end of this block, so the second Open meets a finished file and not a live
    // connection. The row written here would be gone if the tables were built again.
    auto db = Open(dir.file("quelvas.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->exec("INSERT INTO settings(key, value) VALUES ('k', 'v')"));
  }
  auto db = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(userVersion(**db), 1);
  EXPECT_EQ((*(*db)->query_one("SELECT value FROM settings WHERE key = 'k'"))->values()[0].as_text(), "v");
}

TEST(StoreOpen, NewerDatabaseIsRefusedAndLeftAlone) {
  TestDir dir("store");
  {
    // Database::open runs no migration, so the file holds a version number and no tables. Whatever
    // table showed up afterwards could only come from the Open that is meant to refuse.
    auto raw = Database::open(dir.file("quelvas.db"));
    ASSERT_TRUE(raw);
    ASSERT_TRUE((*raw)->exec("PRAGMA user_version = 2"));
  }
  auto db = Open(dir.file("quelvas.db"));
  ASSERT_FALSE(db);
  // The whole text is compared, both numbers included. Once a migration 0002 is embedded, version
  // 2 is no longer newer, and the number set above and this message must move up together.
  EXPECT_EQ(db.error().text(), "la base está en la versión 2 y este núcleo conoce hasta la 1: actualiza la app");
  auto raw = Database::open(dir.file("quelvas.db"));
  EXPECT_EQ(userVersion(**raw), 2);
  EXPECT_TRUE((*raw)->query("SELECT name FROM sqlite_master")->empty());
}

TEST(StoreMigrations, NamesAndNumbering) {
  struct Case {
    std::vector<embed::File> files;
    std::string want;  // empty: valid
  };
  // The second list is out of order and still valid, because the files are sorted first. A gap (1,
  // 3) and a duplicate (1, 1) both lack a 2 in second place, so they expect the same message. 0000
  // is refused as a name, since numbering starts at 0001.
  const Case cases[] = {
      {{{"0001_a.sql", ""}, {"0002_b.sql", ""}}, ""},
      {{{"0002_b.sql", ""}, {"0001_a.sql", ""}}, ""},
      {{{"0001_a.sql", ""}, {"0003_c.sql", ""}},
       "las migraciones tienen que ser consecutivas desde 0001: falta la 0002"},
      {{{"0001_a.sql", ""}, {"0001_b.sql", ""}},
       "las migraciones tienen que ser consecutivas desde 0001: falta la 0002"},
      {{{"inicial.sql", ""}}, "migración con nombre inválido: inicial.sql (se espera NNNN_nombre.sql)"},
      {{{"0000_cero.sql", ""}}, "migración con nombre inválido: 0000_cero.sql (se espera NNNN_nombre.sql)"},
      {{{"x1_a.sql", ""}}, "migración con nombre inválido: x1_a.sql (se espera NNNN_nombre.sql)"},
  };
  for (const auto& c : cases) {
    auto r = migrationFiles(c.files);
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      // For the reversed list this means that index 0 holds version 1 although that file was given
      // second.
      for (size_t i = 0; i < r->size(); ++i) EXPECT_EQ((*r)[i].version, static_cast<int>(i) + 1);
    } else {
      ASSERT_FALSE(r) << c.files.front().name;
      EXPECT_EQ(r.error().text(), c.want);
    }
  }
}

TEST(StoreMigrations, FailingMigrationKeepsLastCommittedVersion) {
  TestDir dir("store");
  auto db = Database::open(dir.file("x.db"));
  ASSERT_TRUE(db);
  // The second script creates b before it trips over a, which the first script already made. That
  // b is missing afterwards shows that a script is undone whole, and version 1 shows that the
  // script before it was committed on its own.
  const embed::File files[] = {{"0001_ok.sql", "CREATE TABLE a(x);"},
                               {"0002_bad.sql", "CREATE TABLE b(x); CREATE TABLE a(x);"}};
  auto r = migrate(**db, files);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "0002_bad.sql: table a already exists");
  EXPECT_EQ(userVersion(**db), 1);
  EXPECT_TRUE((*db)->query("SELECT 1 FROM sqlite_master WHERE name = 'b'")->empty());
}

TEST(StoreSchema, CascadesAndRestrictions) {
  TestDir dir("store");
  auto opened = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(opened);
  Database& db = **opened;
  // Parents come before their children, because a foreign key is checked as the statement ends
  // unless it is declared deferred.
  const char* setup[] = {
      "INSERT INTO users(id, name) VALUES ('u1', 'Ana'), ('u2', 'Bea')",
      "INSERT INTO tournaments(id, name, slug) VALUES ('t', 'T', 't')",
      "INSERT INTO categories(id, tournament_id, name) VALUES ('c', 't', 'C')",
      "INSERT INTO registrations(id, tournament_id, category_id, user_id, requested_at) "
      "VALUES ('r', 't', 'c', 'u1', 'x')",
      "INSERT INTO groups(id, category_id, name) VALUES ('g', 'c', 'Grupo A')",
      "INSERT INTO group_members(group_id, user_id, seed) VALUES ('g', 'u1', 1), ('g', 'u2', 2)",
      "INSERT INTO group_matches(id, group_id, round, p1_id, p2_id) VALUES ('m', 'g', 1, 'u1', 'u2')",
      "INSERT INTO brackets(id, category_id) VALUES ('b', 'c')",
      "INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p1_source, p2_source) "
      "VALUES ('bm', 'b', 1, 1, 'u1', 'seed', 'bye')",
  };
  for (auto s : setup) ASSERT_TRUE(db.exec(s)) << s;

  // u2 is a group member and a player of match m, and those references hold the user in place.
  // Deleting a user is therefore refused, unlike deleting a category, which takes its dependants
  // along.
  auto refused = db.exec("DELETE FROM users WHERE id = 'u2'");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().msg().find("FOREIGN KEY"), std::string::npos);

  ASSERT_TRUE(db.exec("DELETE FROM categories WHERE id = 'c'"));
  // group_members, group_matches and bracket_matches do not name the category themselves: their
  // rows go in a second step, when the cascade removes group g and bracket b.
  for (auto table : {"registrations", "groups", "group_members", "group_matches", "brackets", "bracket_matches"}) {
    auto n = db.query_one(std::string("SELECT count(*) FROM ") + table);
    EXPECT_EQ((*n)->values()[0].as_int(), 0) << table;
  }
}

TEST(StoreSchema, ChecksRefuseBadValues) {
  TestDir dir("store");
  auto opened = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(opened);
  Database& db = **opened;
  // The parent the category and operation rows point to. Without it they would be refused for a
  // missing tournament, whatever their other values.
  ASSERT_TRUE(db.exec("INSERT INTO tournaments(id, name, slug) VALUES ('t', 'T', 't')"));
  const char* bad[] = {
      "INSERT INTO tournaments(id, name, slug, status) VALUES ('t2', 'T', 't2', 'open')",
      "INSERT INTO tournaments(id, name, slug, date, end_date) VALUES ('t3', 'T', 't3', '2024-02-02', '2024-02-01')",
      "INSERT INTO categories(id, tournament_id, name, group_size) VALUES ('c', 't', 'C', 9)",
      "INSERT INTO categories(id, tournament_id, name, bracket_size) VALUES ('c', 't', 'C', 12)",
      "INSERT INTO ops(id, tournament_id, device_seq, kind, args, changes, created_at, actor_user_id) "
      "VALUES ('o', 't', 1, 'k', '{}', '{}', 'x', 'a')",
  };
  // Only the refusal is checked, not which rule caused it, so a new entry should be valid in
  // everything but the value it is about.
  for (auto s : bad) EXPECT_FALSE(db.exec(s)) << s;
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  TestDir dir("store");
  auto db = Database::open(dir.file("x.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->exec("CREATE TABLE t(x)"));
  {
    auto tx = (*db)->begin();
    ASSERT_TRUE(tx);
    // No commit follows, so leaving the block rolls this back. The integer here and the text in
    // the next block differ so that the surviving row tells which transaction was kept.
    ASSERT_TRUE(tx->exec("INSERT INTO t VALUES (?)", {Value(int64_t{1})}));
  }
  {
    auto tx = (*db)->begin();
    ASSERT_TRUE(tx->exec("INSERT INTO t VALUES (?)", {Value("two")}));
    ASSERT_TRUE(tx->commit());
  }
  auto rows = (*db)->query("SELECT x, typeof(x) FROM t");
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["x"], Value("two"));
  // Column x has no declared type, so SQLite stores what is bound without converting it.
  EXPECT_EQ((*rows)[0][1].as_text(), "text");
}

TEST(Sqlite, ValuesKeepTheirTypes) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db);
  // A bare parameter in a SELECT has no column affinity, so a value comes back in the type it was
  // bound with; 7 must not return as a real, nor 2.5 as an integer.
  auto row = (*db)->query_one("SELECT ?, ?, ?, ?, ?",
                              {Value(), Value(int64_t{7}), Value(2.5), Value("t"), Value(Blob{{1, 2}})});
  ASSERT_TRUE(row && *row);
  const Row& r = **row;
  EXPECT_TRUE(r[0].is_null());
  EXPECT_TRUE(r[1].is_int());
  EXPECT_TRUE(r[2].is_real());
  EXPECT_TRUE(r[3].is_text());
  EXPECT_EQ(r[4], Value(Blob{{1, 2}}));
}

// A reader beside the writer: its read transaction keeps one committed state
// while the writer goes on, and it never waits for the writer's transaction.
TEST(SqliteReader, ReadsOneCommittedStateBesideTheWriter) {
  TestDir dir("store");
  auto db = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->exec("INSERT INTO settings(key, value) VALUES ('a', '1')"));
  auto reader = OpenReader(**db);
  ASSERT_TRUE(reader) << reader.error().text();
  // Takes a Querier so that the same count runs on a connection and on a transaction.
  auto count = [](Querier& q) { return (*q.query_one("SELECT count(*) FROM settings"))->values()[0].as_int(); };

  auto writing = (*db)->begin();
  ASSERT_TRUE(writing);
  ASSERT_TRUE(writing->exec("INSERT INTO settings(key, value) VALUES ('b', '2')"));
  EXPECT_EQ(count(**reader), 1);  // the open write is not seen, and not waited for
  {
    auto snap = (*reader)->beginRead();
    ASSERT_TRUE(snap);
    // Counting before the writer commits matters: a deferred read transaction in SQLite fixes its
    // snapshot at its first read, not at BEGIN.
    EXPECT_EQ(count(*snap), 1);
    ASSERT_TRUE(writing->commit());
    EXPECT_EQ(count(*snap), 1);  // the snapshot holds
  }
  // The earlier snapshot ended with its block. A new read transaction starts from the latest
  // commit, so now both rows are there.
  auto snap = (*reader)->beginRead();
  ASSERT_TRUE(snap);
  EXPECT_EQ(count(*snap), 2);
  ASSERT_TRUE(snap->commit());

  EXPECT_FALSE((*reader)->exec("DELETE FROM settings"));
  // Opened without Open, this file is not in WAL mode, where a reader and a writer would block
  // each other, so OpenReader has to refuse it.
  auto plain = Database::open(dir.file("plain.db"));
  ASSERT_TRUE(plain);
  ASSERT_TRUE((*plain)->exec("CREATE TABLE t(x)"));
  auto refused = OpenReader(**plain);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("WAL"), std::string::npos);
}

// The row numbers a watch hands over: only of committed changes, cascades
// included; a rolled-back change comes with the next commit.
TEST(SqliteWatch, HandsOverCommittedRowNumbers) {
  TestDir dir("store");
  auto db = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(db);
  Database& d = **db;
  // Both watches start before the first insert. They cover different tables, so the tournament's
  // row must reach only the second one and the two categories only the first.
  auto watch = d.watch("categories");
  auto other = d.watch("tournaments");
  ASSERT_TRUE(d.exec("INSERT INTO tournaments(id, name, slug) VALUES ('t', 'T', 't')"));
  ASSERT_TRUE(d.exec("INSERT INTO categories(id, tournament_id, name) VALUES ('c1', 't', 'A'), ('c2', 't', 'B')"));
  auto rowid = [&](const char* id) {
    return (*d.query_one("SELECT rowid FROM categories WHERE id = ?", {id}))->values()[0].as_int();
  };
  const int64_t c1 = rowid("c1"), c2 = rowid("c2");
  auto b = watch->take();
  EXPECT_FALSE(b.overflowed);
  EXPECT_EQ(b.rowids, (std::vector<int64_t>{c1, c2}));
  // Taking empties the watch, so a second take with no commit in between has nothing to give.
  EXPECT_TRUE(watch->take().rowids.empty());
  EXPECT_EQ(other->take().rowids.size(), 1u);

  {
    auto tx = d.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("UPDATE categories SET name = 'X' WHERE id = 'c1'"));
    EXPECT_TRUE(watch->take().rowids.empty());  // not committed yet
  }  // rolled back
  EXPECT_TRUE(watch->take().rowids.empty());
  ASSERT_TRUE(d.exec("DELETE FROM tournaments WHERE id = 't'"));  // takes both categories
  b = watch->take();
  // Compared as sets because the order in which a cascade removes rows is not promised, and the
  // rolled-back update of c1 may add its number a second time.
  EXPECT_EQ(std::set<int64_t>(b.rowids.begin(), b.rowids.end()), (std::set<int64_t>{c1, c2}));

  // More than a watch keeps: it says so, and forgets the list.
  ASSERT_TRUE(d.exec("INSERT INTO tournaments(id, name, slug) VALUES ('t', 'T', 't')"));
  auto tx = d.begin();
  ASSERT_TRUE(tx);
  // One statement adds k1 to k70000 in one transaction, so the watch gets them all with a single
  // commit. The tournament had to be inserted again first, as the delete above removed it.
  ASSERT_TRUE(tx->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
                       "INSERT INTO categories(id, tournament_id, name) SELECT 'k' || i, 't', 'K' FROM n"));
  ASSERT_TRUE(tx->commit());
  b = watch->take();
  EXPECT_TRUE(b.overflowed);
  EXPECT_TRUE(b.rowids.empty());
  // The overflow mark is handed over once and cleared by the take that reports it, so the watch is
  // usable again.
  EXPECT_FALSE(watch->take().overflowed);
}

TEST(SqliteScan, CursorReadsAsRowsDo) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db);
  // One column for each storage class, plus '12', a text that looks like a number. The blob
  // x'6869' holds the bytes of "hi". The cursor and the row must agree on every conversion, even
  // where the type asked for is not the stored one.
  const char* sql = "SELECT NULL, 7, 2.5, 'texto', x'6869', '12'";
  auto row = (*db)->query_one(sql);
  ASSERT_TRUE(row && *row);
  int rows = 0;
  auto r = (*db)->scan(sql, {}, [&](const Cursor& c) {
    ++rows;
    for (int i = 0; i < 6; ++i) {
      const Value& v = (**row)[static_cast<size_t>(i)];
      EXPECT_EQ(c.null(i), v.is_null()) << i;
      EXPECT_EQ(c.integer(i), v.as_int()) << i;
      EXPECT_EQ(c.text(i), v.as_text()) << i;
      EXPECT_EQ(c.optText(i), v.opt_text()) << i;
      EXPECT_EQ(c.optInt(i), v.opt_int()) << i;
    }
  });
  ASSERT_TRUE(r) << r.error().text();
  // Without this count the comparisons above would pass unnoticed if the callback never ran.
  EXPECT_EQ(rows, 1);
  EXPECT_FALSE((*db)->scan("SELECT * FROM missing", {}, [](const Cursor&) {}));
}

// The wrapper refuses what SQLite would do silently wrong (or never finish):
// text after the first statement, a count of values that differs from the
// statement's, and a statement through the database handle on the thread that
// holds the transaction.
class SqliteGuards : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = Database::open(":memory:");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use db
    // without checking it.
    ASSERT_TRUE(d) << d.error().text();
    db = std::move(*d);
    ASSERT_TRUE(db->exec("CREATE TABLE t(x)"));
  }
  // Reads through the database handle, so it must not be called while the same thread holds a
  // transaction: the query would be refused and there would be no row to dereference.
  int64_t rows() { return (*db->query_one("SELECT COUNT(*) FROM t"))->values()[0].as_int(); }
  std::unique_ptr<Database> db;
};

TEST_F(SqliteGuards, TextAfterTheFirstStatementIsRefused) {
  auto r = db->exec("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("más de una sentencia"), std::string::npos) << r.error().text();
  EXPECT_FALSE(db->query("SELECT 1; DROP TABLE t"));
  EXPECT_FALSE(db->exec("INSERT INTO t VALUES (3); garbage"));
  // Zero rows shows that the refusal comes before anything runs: the valid first statements, with
  // 1 and 3, left nothing behind.
  EXPECT_EQ(rows(), 0);
  // A closing semicolon, white space and comments are no second statement.
  EXPECT_TRUE(db->exec("INSERT INTO t VALUES (4);  -- one row\n /* end */ "));
  EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteGuards, ValuesMustMatchTheStatement) {
  auto tooFew = db->exec("INSERT INTO t VALUES (?)");
  ASSERT_FALSE(tooFew);
  EXPECT_NE(tooFew.error().text().find("espera 1 valores y recibió 0"), std::string::npos) << tooFew.error().text();
  // Numbered parameters count by their highest number, so this statement expects 2 values.
  auto tooMany = db->query("SELECT ?1 + ?2", {Value(1), Value(2), Value(3)});
  ASSERT_FALSE(tooMany);
  EXPECT_NE(tooMany.error().text().find("espera 2 valores y recibió 3"), std::string::npos);
  EXPECT_EQ(rows(), 0);
  // The cached statement still works with the right count.
  EXPECT_TRUE(db->exec("INSERT INTO t VALUES (?)", {Value(5)}));
  EXPECT_EQ((*db->query_one("SELECT ?1 + ?2", {Value(1), Value(2)}))->values()[0].as_int(), 3);
}

TEST_F(SqliteGuards, TheThreadHoldingATransactionCannotGoRoundIt) {
  auto tx = db->begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->exec("INSERT INTO t VALUES (1)"));
  // Generic because query, exec and begin return different result types.
  auto refused = [](const auto& r) {
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("transacción abierta"), std::string::npos) << r.error().text();
  };
  refused(db->query("SELECT 1"));
  refused(db->exec("INSERT INTO t VALUES (2)"));
  // Waiting here could not end, since the thread that would have to finish the first transaction
  // is the one that would be waiting.
  refused(db->begin());
  // Another thread simply waits for the transaction to end.
  std::thread other([&] { EXPECT_EQ((*db->query_one("SELECT COUNT(*) FROM t"))->values()[0].as_int(), 1); });
  // The commit has to come before the join. The other way round, this thread would wait for the
  // other one while that one waits for the transaction.
  ASSERT_TRUE(tx->commit());
  other.join();
  // Once it has ended, the same thread reads through the handle again.
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace quelvas::store

namespace quelvas::store {
namespace {

// The kind of trouble of a failed statement: what the start-up tells the
// organiser, and while running a coded error: DISK_FULL for a full disk,
// DISK_ERROR with its bare text for a disk that fails. A write the disk
// has no room for fails short (SQLITE_FULL); other input/output errors count
// as a full disk when SQLite hands over ENOSPC as their system error, which
// it does for a statement's own writes (a copy) but not at a commit.
struct FaultCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  std::string name;
  quelvas::testing::FaultyDisk::Failure failure;
  // Must take exactly one parameter, because the test binds one value: the path of the copy. The
  // inserts simply store that path as the setting's value.
  std::string statement;
  Fault fault;
  std::string code;
};
// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class StoreFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  quelvas::testing::FaultyDisk disk;
  // New for each case, so copia.db does not exist yet; VACUUM INTO refuses a target file that
  // already has content.
  TestDir dir{"faults"};
};

TEST_P(StoreFaults, FailedWritesTellTheirKind) {
  const auto& c = GetParam();
  auto db = Open(dir.file("quelvas.db"));
  ASSERT_TRUE(db) << db.error().text();
  ASSERT_TRUE((*db)->exec("INSERT INTO settings(key, value) VALUES ('a', 'b')"));
  EXPECT_EQ((*db)->lastFault(), Fault::none);
  // The disk fails only from here on. Opening, migrating and the first insert ran normally, so the
  // fault seen below belongs to the statement under test.
  disk.fail(c.failure);
  auto r = (*db)->exec(c.statement, {dir.file("copia.db")});
  ASSERT_FALSE(r);
  EXPECT_EQ((*db)->lastFault(), c.fault) << r.error().text();
  ASSERT_TRUE(r.error().coded()) << r.error().text();
  EXPECT_EQ(r.error().coded()->code(), c.code);
  EXPECT_EQ(r.error().msg(), c.fault == Fault::full ? "el disco está lleno: libera espacio y vuelve a intentarlo"
                                                     : faultText(Fault::io));
  disk.fail(quelvas::testing::FaultyDisk::Failure::none);
  EXPECT_TRUE((*db)->exec("INSERT INTO settings(key, value) VALUES ('c', 'd')"));
  EXPECT_EQ((*db)->lastFault(), c.fault);  // kept until the next failure
}

using F = quelvas::testing::FaultyDisk::Failure;
// The short write and the ENOSPC answer must both end as DISK_FULL, each by its own route; any
// other input/output error ends as DISK_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreFaults,
    ::testing::Values(
        FaultCase{"InsertShortWrite", F::full, "INSERT INTO settings(key, value) VALUES ('x', ?)", Fault::full,
                  "DISK_FULL"},
        FaultCase{"InsertBrokenIO", F::brokenIO, "INSERT INTO settings(key, value) VALUES ('x', ?)", Fault::io,
                  "DISK_ERROR"},
        FaultCase{"CopyShortWrite", F::full, "VACUUM INTO ?", Fault::full, "DISK_FULL"},
        FaultCase{"CopyNoSpace", F::noSpace, "VACUUM INTO ?", Fault::full, "DISK_FULL"},
        FaultCase{"CopyBrokenIO", F::brokenIO, "VACUUM INTO ?", Fault::io, "DISK_ERROR"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A database with damaged pages and one another program holds: each
// statement that meets them fails with its code and its bare text,
// on the writer and on a reader beside it; the rest of the database works.
TEST(StoreFaults, DamagedPagesAndAHeldDatabaseAreCoded) {
  TestDir dir("faults");
  const std::string file = dir.file("quelvas.db");
  {
    // Closing the last connection moves the WAL into the main file, so the damage done next falls
    // on the pages that will be read.
    auto db = Open(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->exec("INSERT INTO clubs(id, name, slug) VALUES ('c', 'Club', 'club')"));
  }
  ASSERT_TRUE(quelvas::testing::damageTable(file, "clubs"));
  auto db = Open(file);
  ASSERT_TRUE(db) << db.error().text();  // the damage is not where opening looks
  auto reader = OpenReader(**db);
  ASSERT_TRUE(reader);
  for (Database* conn : {db->get(), reader->get()}) {
    auto r = conn->query("SELECT name FROM clubs");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "DATABASE_DAMAGED: " + faultText(Fault::damaged));
    EXPECT_EQ(conn->lastFault(), Fault::damaged);
    // A damaged table must not make the connection useless: other tables still answer.
    EXPECT_TRUE(conn->query("SELECT * FROM settings"));
  }

  // Another program takes the write lock and keeps it past the busy timeout.
  auto other = Database::open(file);
  ASSERT_TRUE(other);
  // begin() alone has to take the write lock, as this connection writes nothing.
  auto holding = (*other)->begin();
  ASSERT_TRUE(holding);
  // Shortens the wait from 5 s to 50 ms so that the test need not sit through the full timeout.
  ASSERT_TRUE((*db)->exec("PRAGMA busy_timeout = 50"));
  auto r = (*db)->exec("INSERT INTO settings(key, value) VALUES ('a', 'b')");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "DATABASE_LOCKED: " + faultText(Fault::locked));
  EXPECT_EQ((*db)->lastFault(), Fault::locked);
}

}  // namespace
}  // namespace quelvas::store
