#include "tools/standin/standin.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace quelvas::standin {
namespace {

using json = nlohmann::json;

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.addUser({"u1", "ana@club.test", "clave-ana", "Ana", "admin"});
    s.addUser({"u2", "ref@club.test", "clave-ref", "Rita", "referee"});
    // start() gives -1 on failure; the fatal assertion then keeps the test body from running.
    ASSERT_GT(s.start(), 0);
    // The port is picked by the system, so the client can only be built after start().
    c = std::make_unique<httplib::Client>("127.0.0.1", s.port());
  }
  httplib::Result post(const std::string& path, const json& body) {
    return c->Post(path, body.dump(), "application/json");
  }
  // Parses the body whatever the status, so callers can read either the tokens or an error "code";
  // without any answer the result is a null json.
  json login(const std::string& email, const std::string& password) {
    auto r = post("/v1/auth/login", {{"app_version", "0.1.0"}, {"email", email}, {"password", password}, {"platform", "macos"}});
    return r ? json::parse(r->body) : json();
  }

  Standin s;
  std::unique_ptr<httplib::Client> c;
};

TEST_F(StandinTest, LoginChecksCredentialsRoleAndVersion) {
  json ok = login("ana@club.test", "clave-ana");
  EXPECT_EQ(ok["user"]["id"], "u1");
  EXPECT_TRUE(ok["access_token"].is_string());
  EXPECT_EQ(login("ana@club.test", "otra")["code"], "INVALID_CREDENTIALS");
  EXPECT_EQ(login("ref@club.test", "clave-ref")["code"], "ROLE_NOT_ALLOWED");
  auto old = post("/v1/auth/login", {{"app_version", "0.0.9"}, {"email", "ana@club.test"}, {"password", "clave-ana"}, {"platform", "macos"}});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 426);
  EXPECT_EQ(json::parse(old->body)["code"], "APP_TOO_OLD");
}

TEST_F(StandinTest, RefreshRotatesAndAReusedTokenEndsTheSession) {
  json first = login("ana@club.test", "clave-ana");
  auto r = post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json second = json::parse(r->body);
  EXPECT_NE(second["refresh_token"], first["refresh_token"]);

  r = post("/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(json::parse(r->body)["code"], "REFRESH_REUSED");
  // The whole session ended, also the newer token.
  r = post("/v1/auth/refresh", {{"refresh_token", second["refresh_token"]}});
  // This token was never used itself; it is refused because it belongs to the same session as the
  // reused one.
  EXPECT_EQ(json::parse(r->body)["code"], "SESSION_REVOKED");
  auto me = c->Get("/v1/me", {{"Authorization", "Bearer " + second["access_token"].get<std::string>()}});
  EXPECT_EQ(me->status, 401);
}

TEST_F(StandinTest, AccessLifetimeAndExpiry) {
  auto t0 = std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + std::chrono::hours(21);
  std::chrono::system_clock::time_point now = t0;
  s.setClock([&] { return now; });
  s.setAccessLifetime(std::chrono::seconds(61));
  json j = login("ana@club.test", "clave-ana");
  // 21:00:00 plus 61 seconds, which also carries into the minutes.
  EXPECT_EQ(j["access_expires_at"], "2024-03-09T21:01:01Z");
  // The clock now stands exactly at the expiry instant, which already counts as expired.
  now += std::chrono::seconds(61);
  auto me = c->Get("/v1/me", {{"Authorization", "Bearer " + j["access_token"].get<std::string>()}});
  ASSERT_TRUE(me);
  EXPECT_EQ(json::parse(me->body)["code"], "ACCESS_EXPIRED");  // not a session-ending code
}

TEST_F(StandinTest, FaultsAnswerAsToldAndTheLogRecordsEveryRequest) {
  s.setFault("/v1/auth/login", Fault::error(429, "RATE_LIMITED", "espera"), 1);
  // The empty object shows the order: the fault answers first, and the same body gets 400 once the
  // fault is used up.
  auto r = post("/v1/auth/login", json::object());
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(json::parse(r->body), (json{{"code", "RATE_LIMITED"}, {"msg", "espera"}}));
  // Used up: the next one is handled again.
  EXPECT_EQ(post("/v1/auth/login", json::object())->status, 400);

  s.setFault("/v1/me", Fault::bare(500));
  r = c->Get("/v1/me");
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "");

  auto log = s.requests();
  // Two sign-in posts and one GET; faulted requests are logged too.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, "/v1/auth/login");
  EXPECT_EQ(log[0].status, 429);
  EXPECT_EQ(log[0].contentType, "application/json");
  EXPECT_EQ(log[2].method, "GET");
  EXPECT_EQ(s.count("/v1/auth/login"), 2u);
}

TEST_F(StandinTest, HangHoldsTheAnswerUntilReleased) {
  s.setFault("/v1/me", Fault::hang());
  std::thread t([&] { EXPECT_EQ(c->Get("/v1/me")->status, 503); });
  // The request comes from another thread, so wait for its log entry before reading index 0.
  ASSERT_TRUE(s.waitFor("/v1/me", 1, std::chrono::seconds(10)));
  EXPECT_EQ(s.requests()[0].status, 0);  // still unanswered
  s.releaseHangs();
  t.join();
}

}  // namespace
}  // namespace quelvas::standin
