/*
 * Drives the router through its public calls, with no sockets: the tests register small handlers,
 * dispatch hand-built requests and check the status, body and headers that come back. The
 * fixture's handlers echo their own pattern and parameters, so the body alone shows which route
 * was chosen. Two tests use handlers that return an error or throw, and the last one checks the
 * look-ups on a request by itself.
 */
#include "core/server/router.hpp"

#include <gtest/gtest.h>

#include "core/server/log.hpp"

namespace quelvas::server {
namespace {

// A router whose handlers answer "<pattern> <params>" so a test sees which
// route ran with which parameters.
class RouterTest : public ::testing::Test {
 protected:
  void add(std::string method, std::string pattern) {
    // The pattern is captured by value because the router keeps this handler after add returns.
    // Parameters print in name order, as they come from a map.
    mux.handle(method, pattern, [pattern](Response& w, const Request& r) -> Result<> {
      w.contentType = "text/plain";
      w.body = pattern;
      for (const auto& [k, v] : r.params) w.body += " " + k + "=" + v;
      return {};
    });
  }
  Response run(std::string method, std::string path) {
    Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    Response res;
    mux.dispatch(req, res);
    return res;
  }
  // GoogleTest builds a new fixture for each test, so routes of one test are not seen by another.
  Router mux;
};

TEST_F(RouterTest, MatchesLiteralsAndParameters) {
  add("GET", "/v1/tournaments");
  add("GET", "/v1/tournaments/{id}");
  add("PUT", "/v1/tournaments/{id}/categories/order");
  add("GET", "/v1/print/{kind}");
  add("GET", "/v1/categories/{id}/registrations");
  add("GET", "/v1/categories/{id}/registrations/preview");

  struct Case {
    std::string method, path, body;
  } cases[] = {
      {"GET", "/v1/tournaments", "/v1/tournaments"},
      {"GET", "/v1/tournaments/abc", "/v1/tournaments/{id} id=abc"},
      {"HEAD", "/v1/tournaments/abc", "/v1/tournaments/{id} id=abc"},
      {"PUT", "/v1/tournaments/t-1/categories/order", "/v1/tournaments/{id}/categories/order id=t-1"},
      {"GET", "/v1/print/llave", "/v1/print/{kind} kind=llave"},
      {"GET", "/v1/categories/c/registrations/preview", "/v1/categories/{id}/registrations/preview id=c"},
      {"GET", "/v1/categories/c/registrations", "/v1/categories/{id}/registrations id=c"},
  };
  // The HEAD row expects the same body as its GET row: dispatch does not strip it.
  for (const auto& c : cases) {
    auto res = run(c.method, c.path);
    EXPECT_EQ(res.status, 200) << c.method << " " << c.path;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.path;
  }
}

TEST_F(RouterTest, UnknownPathIs404PlainText) {
  add("GET", "/v1/tournaments/{id}");
  // A parameter never matches an empty segment; a trailing slash is another path.
  for (std::string path : {"/v1/nada", "/v1/tournaments/", "/v1/tournaments//", "/v1/tournaments/a/b", "/", ""}) {
    // "/v1/tournaments/" has three segments like the pattern and fails only on the empty one;
    // "/v1/tournaments//" fails on its count of four.
    auto res = run("GET", path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.body, "404 page not found") << path;
    EXPECT_EQ(res.contentType, "text/plain; charset=utf-8");
  }
}

TEST_F(RouterTest, OtherMethodIs405WithAllow) {
  add("GET", "/v1/categories/{id}");
  add("PATCH", "/v1/categories/{id}");
  add("DELETE", "/v1/categories/{id}");
  add("POST", "/v1/categories/{id}/close");
  auto res = run("POST", "/v1/categories/x");
  EXPECT_EQ(res.status, 405);
  EXPECT_EQ(res.body, "Method Not Allowed");
  ASSERT_EQ(res.headers.size(), 1u);
  EXPECT_EQ(res.headers[0].first, "Allow");
  // Alphabetical, not in registration order; HEAD is there because GET is. The /close route has
  // one segment more, so it adds no POST.
  EXPECT_EQ(res.headers[0].second, "DELETE, GET, HEAD, PATCH");

  res = run("GET", "/v1/categories/x/close");
  EXPECT_EQ(res.status, 405);
  EXPECT_EQ(res.headers.at(0).second, "POST");
}

TEST_F(RouterTest, LiteralWinsOverParameter) {
  // With the parameter route registered first, taking the first match would answer "special" with
  // {id}.
  add("GET", "/v1/x/{id}");
  add("GET", "/v1/x/special");
  EXPECT_EQ(run("GET", "/v1/x/special").body, "/v1/x/special");
  EXPECT_EQ(run("GET", "/v1/x/other").body, "/v1/x/{id} id=other");
}

TEST_F(RouterTest, HandlerErrorBecomesErrorBody) {
  mux.handle("POST", "/v1/a", [](Response& w, const Request&) -> Result<> {
    // Must not appear in the answer checked below.
    w.body = "half written";
    return contract::fail("CATEGORY_FULL", "la categoría está llena");
  });
  auto res = run("POST", "/v1/a");
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(res.body, "{\"code\":\"CATEGORY_FULL\",\"msg\":\"la categoría está llena\",\"status\":\"error\"}\n");
}

TEST_F(RouterTest, ThrowingHandlerIsInternal) {
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  mux.handle("GET", "/v1/boom", [](Response&, const Request&) -> Result<> { throw std::runtime_error("json roto"); });
  auto res = run("GET", "/v1/boom");
  // Replaced before the checks: the sink refers to the local lines, and a failed ASSERT_EQ returns
  // from the test at once.
  setLogSink({});
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "{\"code\":\"INTERNAL\",\"msg\":\"error interno del núcleo\",\"status\":\"error\"}\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" error interno: json roto\n")) << lines[0];
}

TEST_F(RouterTest, BadPatternsAreRefusedAtRegistration) {
  add("GET", "/v1/a/{id}");
  // In turn: no leading slash, an empty name, a repeated name, braces inside a literal, and a
  // brace inside a name.
  for (std::string p : {"v1/a", "/v1/{}", "/v1/{a}/{a}", "/v1/x{id}", "/v1/{i{d}"}) {
    EXPECT_THROW(add("GET", p), std::invalid_argument) << p;
  }
  EXPECT_THROW(add("GET", "/v1/a/{other}"), std::invalid_argument);  // same shape twice
  EXPECT_NO_THROW(add("POST", "/v1/a/{id}"));
}

TEST(RequestTest, QueryAndHeaderLookups) {
  Request r;
  // An empty value and a missing name both read as "", so query cannot tell x from falta.
  r.queryItems = {{"q", "uno"}, {"x", ""}, {"q", "dos"}};
  r.headers = {{"authorization", "Bearer a"}, {"Authorization", "Bearer b"}};
  EXPECT_EQ(r.query("q"), "uno");  // the first value counts
  EXPECT_EQ(r.query("x"), "");
  EXPECT_EQ(r.query("falta"), "");
  EXPECT_EQ(r.header("AUTHORIZATION"), "Bearer a");
  EXPECT_EQ(r.header("Origin"), "");
  EXPECT_EQ(r.param("id"), "");
}

}  // namespace
}  // namespace quelvas::server
