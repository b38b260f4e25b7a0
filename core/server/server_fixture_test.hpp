#pragma once
// Base of the server test fixtures: a fresh folder for the test, a migrated
// database in it and a server over that database.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/server/server.hpp"
#include "core/store/store.hpp"
#include "core/testing/testing.hpp"

namespace quelvas::server::testing {

namespace fs = std::filesystem;

class ServerFixture : public ::testing::Test {
 protected:
  // With a token, SetUp also makes the server, for `actor`; without one the
  // fixture makes it itself.
  explicit ServerFixture(std::string_view prefix, std::string token = {}, std::string actor = {})
      : dir(prefix), token_(std::move(token)), actor_(std::move(actor)) {}

  void SetUp() override {
    db = quelvas::testing::openTestDB(dir);
    ASSERT_TRUE(db);
    if (!token_.empty()) srv = Server::New(*db, token_, actor_);
  }
  // The server goes before the database it works on.
  void TearDown() override {
    srv.reset();
    db.reset();
  }
  void sql(std::string_view q, std::initializer_list<store::Value> params = {}) {
    auto r = db->exec(q, params);
    ASSERT_TRUE(r) << q << ": " << r.error().text();
  }

  // One request through the whole server, with the fixture's token.
  Response call(std::string method, std::string path, std::string body = "",
                std::vector<std::pair<std::string, std::string>> query = {}) {
    Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.queryItems = std::move(query);
    req.headers = {{"Authorization", "Bearer " + token_}};
    req.body = std::move(body);
    Response res;
    srv->ServeHTTP(req, res);
    return res;
  }

  quelvas::testing::TestDir dir;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<Server> srv;

 private:
  std::string token_, actor_;
};

}  // namespace quelvas::server::testing
