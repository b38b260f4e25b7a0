/*
 * Gives each test a database and a Service built over it, along with the helpers to fill, play and
 * inspect them. Tournament, categories, players and registrations are inserted straight into db_,
 * while match results go through svc_ and so run its real checks and propagation. Reads go back to
 * the tables by SQL, so a test sees what was stored and not what a call reported. The usual order
 * is category, enrolled players, draw, then results; the bracket must be read again after each
 * round, because the helpers return copies.
 */
#pragma once
// Test fixture for the groups, bracket and result operations: a fresh
// database file per test, a fixed clock, and plain-SQL set-up of the
// tournament, categories, players and registrations.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/flow/service.hpp"
#include "core/store/store.hpp"
#include "core/testing/testing.hpp"

namespace quelvas::flow::testing {

namespace fs = std::filesystem;
using store::Value;

inline const std::string kTournament = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// The second at which the fixed clock stands, written as stored text. enroll also uses it as the
// time of request.
inline const std::string kStamp = "2024-03-09T21:30:05Z";
// The words of the freeze: a closed category, a finished tournament.
inline const std::string kClosedText = "La categoría está cerrada: reábrela para cambiar sus partidos.";
inline const std::string kFinishedText = "El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.";

// The defaults suit win(), which also assumes a best of 5; a test that changes a best-of must pass
// the same number to win(). An unset bracketSize is stored as NULL.
struct CategoryOpts {
  std::string format = "groups_bracket";
  int64_t groupSize = 4;
  int64_t qualifiers = 2;
  std::optional<int64_t> bracketSize = std::nullopt;
  bool thirdPlace = true;
  int64_t bestOfGroups = 5;
  int64_t bestOfBracket = 5;
};

// One stored bracket match.
struct BM {
  std::string id;
  int64_t round = 0, position = 0;
  std::optional<std::string> p1, p2, winner;
  std::string p1Source, p2Source;
  // References have the form "R1M2", the same as the keys of the map bracket() returns, so a
  // feeding match can be looked up by them.
  std::optional<std::string> p1Ref, p2Ref;
  std::optional<int64_t> p1Score, p2Score;
  std::optional<std::string> sets, playedAt;
};

class PlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = quelvas::testing::openTestDB(dir_);
    // Leaves SetUp before the null database would be dereferenced below.
    ASSERT_TRUE(db_);
    svc_ = std::make_unique<Service>(*db_, [] {
      using namespace std::chrono;
      // A quarter of a second past kStamp, so a time that compares equal to kStamp must have lost
      // its fraction.
      return sys_days{2024y / March / 9} + 21h + 30min + 5s + 250ms;
    });
    svc_->SetActor("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    exec("INSERT INTO tournaments (id, name, slug) VALUES (?, 'Copa', 'copa')", {kTournament});
  }
  void TearDown() override {
    // The service was built on *db_, so it goes first.
    svc_.reset();
    db_.reset();
  }

  // Deterministic ids, so that ties broken by id are predictable.
  std::string nextID() { return fmt::format("00000000-0000-4000-8000-{:012d}", ++ids_); }

  void exec(std::string_view sql, std::initializer_list<Value> params = {}) {
    auto r = db_->exec(sql, params);
    // A failed ASSERT returns from exec only: the test is marked failed, but the calling helper
    // carries on.
    ASSERT_TRUE(r) << r.error().text() << " in " << sql;
  }
  int64_t count(std::string_view sql, std::initializer_list<Value> params = {}) {
    auto r = db_->query_one(sql, params);
    EXPECT_TRUE(r && *r) << (r ? "no row" : r.error().text());
    // -1 can't be a COUNT, so a failed query is never mistaken for an empty table.
    return r && *r ? (**r)[0].as_int() : -1;
  }
  std::string text(std::string_view sql, std::initializer_list<Value> params = {}) {
    auto r = db_->query_one(sql, params);
    EXPECT_TRUE(r && *r) << (r ? "no row" : r.error().text());
    // A stored NULL gives "<null>", a failed query or a missing row "<error>", so the two stay
    // distinct in a comparison.
    return r && *r ? (**r)[0].opt_text().value_or("<null>") : "<error>";
  }
  int64_t opsCount() { return count("SELECT COUNT(*) FROM ops"); }

  struct OpView {
    std::string kind;
    json args;
    json changes;
  };
  OpView lastOp() {
    auto r = db_->query_one("SELECT kind, args, changes FROM ops ORDER BY device_seq DESC LIMIT 1");
    EXPECT_TRUE(r && *r);
    if (!r || !*r) return {};
    return {(**r)[0].as_text(), json::parse((**r)[1].as_text()), json::parse((**r)[2].as_text())};
  }

  std::string addCategory(const CategoryOpts& o = {}) {
    const std::string id = nextID();
    exec(
        "INSERT INTO categories (id, tournament_id, name, format, group_size, qualifiers_per_group, bracket_size, "
        "third_place, best_of_groups, best_of_bracket) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, kTournament, "Cat " + id.substr(30), o.format, o.groupSize, o.qualifiers, Value(o.bracketSize),
         o.thirdPlace, o.bestOfGroups, o.bestOfBracket});
    return id;
  }
  std::string addPlayer(int64_t ranking) {
    const std::string id = nextID();
    exec("INSERT INTO users (id, name, ranking_points) VALUES (?, ?, ?)", {id, "Jugador " + id.substr(30), ranking});
    return id;
  }
  void enroll(const std::string& category, const std::string& user, const std::string& status = "approved") {
    exec(
        "INSERT INTO registrations (id, tournament_id, category_id, user_id, status, requested_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {nextID(), kTournament, category, user, status, kStamp});
  }
  // n approved players with ranking 2000, 1990, ...: the result is in seed order.
  std::vector<std::string> enrollPlayers(const std::string& category, int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      // Rankings differ by 10, so seeding meets no ties: n = 3 gives 2000, 1990 and 1980.
      ids.push_back(addPlayer(2000 - 10 * i));
      enroll(category, ids.back());
    }
    return ids;
  }

  std::map<std::string, BM> bracket(const std::string& category) {
    auto rows = db_->query(
        "SELECT m.id, m.round, m.position, m.p1_id, m.p2_id, m.winner_id, m.p1_source, m.p2_source, "
        "m.p1_source_ref, m.p2_source_ref, m.p1_score, m.p2_score, m.sets, m.played_at "
        "FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id WHERE b.category_id = ?",
        {category});
    EXPECT_TRUE(rows) << rows.error().text();
    std::map<std::string, BM> out;
    if (!rows) return out;
    for (const auto& r : *rows) {
      // Filled by place: the SELECT's columns must keep the order of BM's fields. Swapping two of
      // the same type would still compile.
      BM m{r[0].as_text(),   r[1].as_int(),     r[2].as_int(),    r[3].opt_text(),  r[4].opt_text(),
           r[5].opt_text(),  r[6].as_text(),    r[7].as_text(),   r[8].opt_text(),  r[9].opt_text(),
           r[10].opt_int(),  r[11].opt_int(),   r[12].opt_text(), r[13].opt_text()};
      out[fmt::format("R{}M{}", m.round, m.position)] = m;
    }
    return out;
  }

  // The group matches of a category as (id, p1, p2), groups in the draw's order.
  struct GM {
    // `group` holds the group's name, not its id.
    std::string id, group, p1, p2;
  };
  std::vector<GM> groupMatches(const std::string& category) {
    auto rows = db_->query(
        "SELECT m.id, g.name, m.p1_id, m.p2_id FROM group_matches m JOIN groups g ON g.id = m.group_id "
        "WHERE g.category_id = ? ORDER BY g.name COLLATE group_order, m.round, m.p1_id",
        {category});
    EXPECT_TRUE(rows) << rows.error().text();
    std::vector<GM> out;
    if (rows) {
      for (const auto& r : *rows) out.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text(), r[3].as_text()});
    }
    return out;
  }

  // A decided sheet: the first player wins `bestOf` / 2 + 1 sets 11-5, or the second.
  static ResultInput win(bool p1, int64_t bestOf = 5, std::optional<bool> played = std::nullopt) {
    ResultInput in;
    // The same count as setsToWin: 3 sets for a best of 5, 2 for a best of 3. The default sheet
    // sent to a best-of-3 match is refused, since its third set follows the deciding one.
    for (int64_t i = 0; i < (bestOf + 1) / 2; ++i) in.Sets.push_back(p1 ? SetScore{11, 5} : SetScore{5, 11});
    in.Played = played;
    return in;
  }
  // Plays the matches, the first player of each winning.
  void playAll(const std::vector<GM>& matches) {
    // Sends best-of-5 sheets, so the category must keep bestOfGroups at 5.
    for (const auto& m : matches) mustSet(m.id, win(true));
  }
  void mustSet(const std::string& match, const ResultInput& in) {
    auto r = svc_->SetResult(match, in);
    ASSERT_TRUE(r) << r.error().text();
  }
  // Decides a bracket match for the given player.
  void decide(const BM& m, const std::string& winner) {
    // Judges by the copy in `m`: one read before the feeding match was decided has an empty place
    // and fails here.
    ASSERT_TRUE(m.p1 == winner || m.p2 == winner) << "not in R" << m.round << "M" << m.position;
    mustSet(m.id, win(m.p1 == winner));
  }

  // Declared before db_, so it is destroyed after it.
  quelvas::testing::TestDir dir_{"play"};
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<Service> svc_;
  // One counter serves categories, players and registrations, so player ids aren't consecutive:
  // after category 1, enrollPlayers makes players 2, 4, 6. Zero padding makes text order follow
  // creation order.
  int ids_ = 0;
};

template <class T>
::testing::AssertionResult hasCode(const Result<T>& r, std::string_view code, std::string_view msg = {}) {
  // An error without a code fails too, showing its text. The message is compared whole, and only
  // when one is given.
  if (r) return ::testing::AssertionFailure() << "succeeded, expected " << code;
  const Error* c = r.error().coded();
  if (!c || c->code() != code) return ::testing::AssertionFailure() << "got " << r.error().text();
  if (!msg.empty() && c->msg() != msg) return ::testing::AssertionFailure() << "message: " << c->msg();
  return ::testing::AssertionSuccess();
}

}  // namespace quelvas::flow::testing
