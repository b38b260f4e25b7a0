/*
 * Gives each test a Service working on its own migrated database, with a clock and id source the
 * test controls. SetUp wires these together and TearDown undoes them. Tests build their starting
 * state either through the service, which applies its rules, or by raw inserts that bypass it,
 * then read the tables back to see what an operation wrote. The free functions at the end check
 * how an operation was refused and name table-driven cases.
 */
#pragma once
// Test fixture for the tournament operations: a fresh migrated database in a
// temporary folder, a service with a settable clock and counting ids.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/flow/tournaments.hpp"
#include "core/store/store.hpp"
#include "core/testing/testing.hpp"

namespace quelvas::flow::testing {

using store::Value;

inline const std::string kActor = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

class ServiceTest : public ::testing::Test {
 public:
  void SetUp() override {
    // `dir_` is built before SetUp runs, so the folder is already there for the database.
    db_ = quelvas::testing::openTestDB(dir_);
    // A fatal failure here makes gtest skip the test body, but TearDown still runs, with `svc_`
    // null.
    ASSERT_TRUE(db_);
    using namespace std::chrono;
    // The instant is 2024-03-09 21:30:05.987. The fraction is there to tell cutting from rounding:
    // to the second, cutting gives 21:30:05 and rounding gives 21:30:06.
    now_ = sys_days{2024y / March / 9} + 21h + 30min + 5s + 987ms;
    // Both lambdas capture the fixture and not a copy of its fields, so a test moves the clock by
    // assigning `now_`. The id counter is padded to 12 digits: the first id ends in 000000000001,
    // the second in 000000000002.
    svc_ = std::make_unique<Service>(
        *db_, [this] { return now_; }, [this] { return fmt::format("00000000-0000-4000-8000-{:012d}", ++ids_); });
    svc_->SetActor(kActor);
  }
  void TearDown() override {
    // The service was built on `*db_`, so it goes first; the reverse order would leave it
    // referring to a destroyed database.
    svc_.reset();
    db_.reset();
  }

  int64_t count(const std::string& sql, std::initializer_list<Value> params = {}) {
    return quelvas::testing::countOf(*db_, sql, params);
  }
  Value scalar(const std::string& sql, std::initializer_list<Value> params = {}) {
    return quelvas::testing::scalarOf(*db_, sql, params);
  }
  void exec(const std::string& sql, std::initializer_list<Value> params = {}) {
    auto r = db_->exec(sql, params);
    // ASSERT leaves only this function. After a failed insert the caller carries on, so `addGroup`
    // still returns an id although no row has it.
    ASSERT_TRUE(r) << r.error().text();
  }
  int64_t opCount() { return count("SELECT COUNT(*) FROM ops"); }

  struct RecordedOp {
    std::string kind;
    json args;
    json changes;
  };
  // The most recently recorded operation.
  RecordedOp lastOp() {
    auto r = db_->query_one("SELECT kind, args, changes FROM ops ORDER BY rowid DESC LIMIT 1");
    EXPECT_TRUE(r && *r) << "no operation recorded";
    // EXPECT does not stop the test, so this guard keeps the lines below from dereferencing a
    // failed query or an absent row.
    if (!r || !*r) return {};
    return {(**r)[0].as_text(), json::parse((**r)[1].as_text()), json::parse((**r)[2].as_text())};
  }

  // Every row of every table, to show that a refused change wrote nothing.
  std::string snapshot() {
    std::string out;
    // A table left out of this list is not compared, so a new table has to be added here.
    for (const char* t : {"tournaments", "categories", "users", "registrations", "groups", "group_members",
                          "group_matches", "brackets", "bracket_matches", "ops"}) {
      auto rows = db_->query(fmt::format("SELECT * FROM {} ORDER BY rowid", t));
      EXPECT_TRUE(rows);
      out += t;
      for (const auto& row : *rows) {
        out += '\n';
        // NULL is spelled out so that it differs from an empty text: the values 1, NULL and "a"
        // give "1|NULL|a|".
        for (const auto& v : row.values())
          out += (v.is_null() ? "NULL" : v.is_int() ? std::to_string(v.as_int()) : v.as_text()) + "|";
      }
      out += '\n';
    }
    return out;
  }

  // A tournament with `cats` categories (each of `maxPlayers` places); returns
  // the tournament id; the category ids go to `cats_`.
  std::string makeTournament(const std::string& status = "registration", int cats = 1, int64_t maxPlayers = 16) {
    wire::TournamentBody in;
    in.name = fmt::format("Copa {}", ++tournaments_);  // slugs must differ
    in.status = status;
    for (int i = 0; i < cats; ++i) {
      wire::CategoryBody c;
      c.name = fmt::format("Cat {}", i);
      c.max_players = maxPlayers;
      in.categories.push_back(c);
    }
    auto id = svc_->CreateTournament(in);
    EXPECT_TRUE(id) << id.error().text();
    // Cleared before the failure return, so `cats_` never keeps the categories of an earlier
    // tournament.
    cats_.clear();
    if (!id) return "";
    auto rows = db_->query("SELECT id FROM categories WHERE tournament_id = ? ORDER BY ordinal", {*id});
    for (const auto& r : *rows) cats_.push_back(r[0].as_text());
    return *id;
  }
  std::string makePlayer(const std::string& tournamentID, const std::string& name) {
    wire::PlayerBody p;
    p.name = name;
    p.tournament_id = tournamentID;
    auto id = svc_->CreatePlayer(p);
    EXPECT_TRUE(id) << id.error().text();
    return id ? *id : "";
  }
  // Raw rows for the group and bracket stages (no operation recorded).
  std::string addGroup(const std::string& category, const std::string& name) {
    // Raw rows draw from the same counter as the service, so their ids cannot clash with ids it
    // takes later.
    std::string id = svc_->NewID();
    exec("INSERT INTO groups (id, category_id, name) VALUES (?, ?, ?)", {id, category, name});
    return id;
  }
  std::string addGroupMatch(const std::string& group, bool played) {
    std::string id = svc_->NewID();
    // An unplayed match is stored with a NULL `played_at`.
    exec("INSERT INTO group_matches (id, group_id, round, played_at) VALUES (?, ?, 1, ?)",
         {id, group, played ? Value("2024-03-09T20:00:00Z") : Value()});
    return id;
  }
  std::string addBracket(const std::string& category) {
    std::string id = svc_->NewID();
    exec("INSERT INTO brackets (id, category_id) VALUES (?, ?)", {id, category});
    return id;
  }
  std::string addBracketMatch(const std::string& bracket, int position) {
    std::string id = svc_->NewID();
    exec(
        "INSERT INTO bracket_matches (id, bracket_id, round, position, p1_source, p2_source) "
        "VALUES (?, ?, 1, ?, 'seed', 'seed')",
        {id, bracket, position});
    return id;
  }

  // Members are destroyed in reverse order, so the folder declared first outlives the database and
  // the service.
  quelvas::testing::TestDir dir_{"tournaments"};
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<Service> svc_;
  std::chrono::system_clock::time_point now_;
  int ids_ = 0;
  int tournaments_ = 0;
  std::vector<std::string> cats_;
};

// One expected refusal: its code and message (or the start of the message,
// for texts that carry the database's own wording).
struct Refusal {
  std::string code;
  std::string msg;
  bool prefix = false;
};

inline void expectRefusal(const Result<>& r, const Refusal& want) {
  // Stops here on success, because a successful result has no error to read below.
  ASSERT_FALSE(r) << "expected " << want.code;
  const Error* e = r.error().coded();
  ASSERT_NE(e, nullptr) << r.error().text();
  EXPECT_EQ(e->code(), want.code) << r.error().text();
  if (want.prefix)
    EXPECT_TRUE(e->msg().starts_with(want.msg)) << e->msg();
  else
    EXPECT_EQ(e->msg(), want.msg);
}

template <class T>
void expectRefusal(const Result<T>& r, const Refusal& want) {
  // Drops the value and keeps the error, so one check serves results of every type; a success
  // stays a success and fails there.
  expectRefusal(r ? Result<>() : Result<>(std::unexpected(r.error())), want);
}

// Test names from the case names of a table.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // gtest needs these names to be unique within a suite and made of letters, digits and
  // underscores, so a case called "empty name" would be rejected.
  return info.param.name;
}

}  // namespace quelvas::flow::testing
