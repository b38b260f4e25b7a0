#include "core/server/server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A migrated database in a fresh folder, and a server over it with one
// trivial route.
class ServerTest : public testing::ServerFixture {
 protected:
  ServerTest() : ServerFixture("server", kToken, "actor") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    srv->handle("GET", "/v1/ping/{id}", [](Response& w, const Request& r) -> Result<> {
      writeJSON(w, 200, Json{{"id", r.param("id")}, {"q", r.query("q")}});
      return {};
    });
  }
  Response call(std::vector<std::pair<std::string, std::string>> headers, std::string path = "/v1/ping/a",
                std::string method = "GET") {
    Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.headers = std::move(headers);
    Response res;
    srv->ServeHTTP(req, res);
    return res;
  }
};

const std::string k401 =
    "{\"code\":\"UNAUTHORIZED\",\"msg\":\"falta el token de arranque o no corresponde\",\"status\":\"error\"}\n";
const std::string k403 =
    "{\"code\":\"FORBIDDEN_ORIGIN\",\"msg\":\"el núcleo no atiende peticiones de un navegador\",\"status\":\"error\"}\n";

TEST_F(ServerTest, GateAcceptsBearerOrBareToken) {
  for (std::string auth : {"Bearer " + kToken, kToken}) {
    auto res = call({{"Authorization", auth}});
    EXPECT_EQ(res.status, 200) << auth;
    EXPECT_EQ(res.body, "{\"id\":\"a\",\"q\":\"\"}\n");
  }
}

TEST_F(ServerTest, GateRefusesWrongTokens) {
  std::string oneOff = kToken;
  oneOff[40] = 'f' == oneOff[40] ? 'e' : 'f';
  for (std::string auth : {std::string(), std::string("Bearer "), "bearer " + kToken, "Bearer  " + kToken,
                           "Bearer " + oneOff, "Bearer " + kToken.substr(1), "Bearer " + kToken + "0",
                           "Basic " + kToken}) {
    auto res = call({{"Authorization", auth}});
    EXPECT_EQ(res.status, 401) << auth;
    EXPECT_EQ(res.body, k401) << auth;
  }
  // No header at all; and an unknown path still answers 401 before routing.
  EXPECT_EQ(call({}).status, 401);
  EXPECT_EQ(call({}, "/v1/nada").body, k401);
}

TEST_F(ServerTest, GateRefusesAnOriginEvenWithTheToken) {
  auto res = call({{"Authorization", "Bearer " + kToken}, {"Origin", "http://localhost"}});
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.contentType, "application/json");
  EXPECT_EQ(res.body, k403);
  // An empty Origin header is no origin.
  EXPECT_EQ(call({{"Authorization", "Bearer " + kToken}, {"Origin", ""}}).status, 200);
  // The origin check comes first: without a token it is still 403.
  EXPECT_EQ(call({{"origin", "null"}}).status, 403);
}

TEST_F(ServerTest, RoutesAfterTheGate) {
  std::vector<std::pair<std::string, std::string>> h{{"Authorization", "Bearer " + kToken}};
  EXPECT_EQ(call(h, "/v1/nada").body, "404 page not found");
  auto res = call(h, "/v1/ping/a", "DELETE");
  EXPECT_EQ(res.status, 405);
  EXPECT_EQ(res.headers.at(0), (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
}

// The real host on a loopback port.
class HttpServerTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Blocks until the test releases it, so a request can be held in flight.
    srv->handle("POST", "/v1/slow", [this](Response& w, const Request&) -> Result<> {
      std::unique_lock lk(mu);
      entered = true;
      cv.notify_all();
      cv.wait(lk, [&] { return release; });
      writeJSON(w, 200, Json{{"ok", true}});
      return {};
    });
    http = std::make_unique<HttpServer>(*srv);
    auto p = http->listen();
    ASSERT_TRUE(p) << p.error().text();
    port = *p;
    served = std::async(std::launch::async, [this] { return http->serve(); });
  }
  void TearDown() override {
    http->shutdown();
    if (served.valid()) served.wait();
    http.reset();
    ServerTest::TearDown();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_default_headers({{"Authorization", "Bearer " + kToken}});
    return c;
  }

  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::unique_ptr<HttpServer> http;
  int port = 0;
  std::future<Result<>> served;
};

TEST_F(HttpServerTest, AnswersOverTheWire) {
  auto c = client();
  auto res = c.Get("/v1/ping/x%20y?q=uno&q=dos");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, "{\"id\":\"x y\",\"q\":\"uno\"}\n");

  res = c.Head("/v1/ping/x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body.empty());

  res = c.Post("/v1/ping/x", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD");
  EXPECT_EQ(res->body, "Method Not Allowed");

  res = c.Get("/v1/nada");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "404 page not found");

  httplib::Client anon("127.0.0.1", port);
  res = anon.Get("/v1/ping/x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(res->body, k401);

  res = c.Get("/v1/ping/x", {{"Origin", "https://example.org"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, k403);
}

TEST_F(HttpServerTest, ShutdownWaitsForTheRequestInFlight) {
  auto reply = std::async(std::launch::async, [this] { return client().Post("/v1/slow", "", "text/plain"); });
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return entered; });
  }
  http->shutdown();
  // The handler is still blocked, so serving cannot have ended.
  EXPECT_EQ(served.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  auto res = reply.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  auto r = served.get();
  EXPECT_TRUE(r) << r.error().text();
  // Nothing is accepted any more.
  auto after = client().Get("/v1/ping/x");
  EXPECT_FALSE(after);
}

TEST(HttpServerStop, ShutdownBeforeServeStillEndsIt) {
  quelvas::testing::TestDir dir("server-early");
  auto db = quelvas::testing::openTestDB(dir);
  ASSERT_TRUE(db);
  auto srv = Server::New(*db, kToken, "actor");
  HttpServer http(*srv);
  ASSERT_TRUE(http.listen());
  http.shutdown();
  auto r = http.serve();  // would block for good if the early stop were lost
  EXPECT_TRUE(r) << r.error().text();
}

}  // namespace
}  // namespace quelvas::server
