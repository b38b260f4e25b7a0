/*
 * Gives each test its own worker, wired to a local database on one side and a publisher on the
 * other, with helpers to create local rows, shape server changes and read back what a pass stored.
 * The worker reaches back into the fixture through two callbacks: one reads the current token, the
 * other turns each notice into a line in an event list. Both may run on the loop's thread, so
 * token and list each have a mutex.
 */
#pragma once
// Test fixture of the sync worker: a fresh migrated database, the tournament
// service recording operations, and the publishing stand-in on a loopback
// port.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/flow/service.hpp"
#include "core/store/store.hpp"
#include "core/syncer/syncer.hpp"
#include "core/testing/testing.hpp"
#include "tools/publish/publish.hpp"

namespace quelvas::syncer::testing {

using store::Value;
using publish::Fault;
using publish::Route;
using namespace std::chrono_literals;

// A list of things that happened on other threads, waited on by the test.
class Events {
 public:
  void add(std::string e) {
    std::lock_guard lk(mu_);
    items_.push_back(std::move(e));
    cv_.notify_all();
  }
  // Waits until `n` events have happened (bounded so a fault fails the test
  // instead of hanging it).
  bool waitCount(size_t n) {
    // The condition is checked before sleeping and counts everything since the last clear(), so
    // with two events already listed, waitCount(3) waits for just one more. False means the time
    // ran out.
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 60s, [&] { return items_.size() >= n; });
  }
  std::vector<std::string> items() const {
    std::lock_guard lk(mu_);
    return items_;
  }
  void clear() {
    std::lock_guard lk(mu_);
    items_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = quelvas::testing::openTestDB(dir_);
    // A failed assertion leaves SetUp at once, so the dereference below never meets a null
    // database.
    ASSERT_TRUE(db_);
    svc_ = std::make_unique<flow::Service>(*db_);
    svc_->SetActor("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    ASSERT_GT(server_.start(), 0);
    makeSyncer({});
  }
  void TearDown() override {
    // The worker goes first because it refers to the database and its callbacks use notices_,
    // tokenMu_ and token_, which are declared after it and would otherwise be destroyed before it.
    sync_.reset();
    server_.stop();
    svc_.reset();
    db_.reset();
  }

  // May be called again for other timing, but a Run on the old worker must have returned first,
  // since the assignment destroys it. The added slash exercises the trimming in New.
  void makeSyncer(Timing timing) {
    sync_ = Syncer::New(
        *db_, server_.base() + "/", [this]() -> Result<std::string> {
          std::lock_guard lk(tokenMu_);
          return token_;
        },
        [this](const std::string& id, const std::vector<std::string>& applied) {
          // A pass that applied only users gives "<id> sync users"; one that applied nothing gives
          // "<id> sync".
          std::string notice = id + " sync";
          for (const auto& table : applied) notice += " " + table;
          notices_.add(std::move(notice));
        },
        timing);
  }
  // Also accepts an Error, which the worker then gets at its next token request.
  void setToken(Result<std::string> t) {
    std::lock_guard lk(tokenMu_);
    token_ = std::move(t);
  }
  publish::Publisher& pub() { return server_.publisher(); }

  std::string makeTournament(std::optional<std::string> date = std::nullopt) {
    wire::TournamentBody in;
    // The counter is shared with makePlayer: "Copa 1" may be followed by "Jugador 2".
    in.name = fmt::format("Copa {}", ++names_);
    in.date = date;
    wire::CategoryBody c;
    c.name = "Todo competidor";
    c.max_players = 16;
    in.categories.push_back(c);
    auto id = svc_->CreateTournament(in);
    EXPECT_TRUE(id) << id.error().text();
    return id ? *id : "";
  }
  std::string makePlayer(const std::string& t, std::string name = "") {
    wire::PlayerBody p;
    p.name = name.empty() ? fmt::format("Jugador {}", ++names_) : name;
    p.tournament_id = t;
    auto id = svc_->CreatePlayer(p);
    EXPECT_TRUE(id) << id.error().text();
    return id ? *id : "";
  }
  int64_t count(const std::string& sql, std::initializer_list<Value> params = {}) {
    return quelvas::testing::countOf(*db_, sql, params);
  }
  Value scalar(const std::string& sql, std::initializer_list<Value> params = {}) {
    return quelvas::testing::scalarOf(*db_, sql, params);
  }
  // The stored last_error of a tournament, decoded (null when none).
  nlohmann::json lastError(const std::string& t) {
    auto r = db_->query_one("SELECT last_error FROM sync_state WHERE tournament_id = ?", {t});
    // A failed query, a missing row and a NULL column all come back as null.
    if (!r || !*r || (**r)[0].is_null()) return nullptr;
    return nlohmann::json::parse((**r)[0].as_text());
  }
  // A server-side user row (a player registered on the public page, say).
  static nlohmann::json userRow(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"club_id", nullptr}, {"ranking_points", 1200}};
  }
  static nlohmann::json upsertOf(const std::string& table, nlohmann::json row) {
    return nlohmann::json::array({{{"table", table}, {"action", "upsert"}, {"row", std::move(row)}}});
  }
  nlohmann::json localUser(const std::string& id) {
    auto r = flow::readRow(*db_, "users", {{"id", id}});
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : nlohmann::json();
  }

  // Declared before db_, so it is destroyed after it.
  quelvas::testing::TestDir dir_{"sync"};
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<flow::Service> svc_;
  publish::PublishServer server_;
  std::unique_ptr<Syncer> sync_;
  Events notices_;
  std::mutex tokenMu_;
  Result<std::string> token_ = std::string("tok-1");
  int names_ = 0;
};

}  // namespace quelvas::syncer::testing
