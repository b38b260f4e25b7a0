/*
 * Sends requests straight into a server's ServeHTTP, with no socket, and checks what its gate
 * refuses before any route runs. Each gate test builds its own header list, so the token, Origin
 * and Host can be varied separately, and a small echo route shows when a request got through.
 * Refusals are compared by status and, for the most part, by exact body text. The last test uses a
 * server without that echo route and compares its route table with the headings of the API
 * document in both directions.
 */
#include "core/server/server.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A migrated database in a fresh folder, and a server over it with one
// trivial route.
class ServerTest : public testing::ServerFixture {
 protected:
  // Passing a token is what makes the base SetUp create the server, which the override below needs
  // to add its route.
  ServerTest() : ServerFixture("server", kToken, "actor") {}
  void SetUp() override {
    // A failed ASSERT in the base only leaves the base function. This wrapper stops here too, so
    // srv is not used while it is still null.
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    srv->handle("GET", "/v1/ping/{id}", [](Response& w, const Request& r) -> Result<> {
      writeJSON(w, 200, Json{{"id", r.param("id")}, {"q", r.query("q")}});
      return {};
    });
  }
  // Hides the fixture's own call, which always adds the token: here the request carries exactly
  // the headers given, so a test can leave the token out.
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
  // Picks a character that surely differs from the present one: index 40 holds '8', so it becomes
  // 'f'. The length stays right and only one character is wrong.
  oneOff[40] = 'f' == oneOff[40] ? 'e' : 'f';
  // Near misses: no token, lower-case scheme, two spaces, one character changed, one short, one
  // too many, and another scheme.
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
  // Allow has to be the first header of the answer. It lists HEAD although the fixture registered
  // the path for GET only.
  EXPECT_EQ(res.headers.at(0), (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
}

// Only a Host that names this machine is served: a page whose name was
// pointed at 127.0.0.1 (DNS rebinding) sends its own name.
TEST_F(ServerTest, GateRefusesHostsOtherThanThisMachine) {
  const std::string auth = "Bearer " + kToken;
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // A missing Host passes, the port is optional and the name matches in any letter case.
  for (const Headers& ok : {Headers{}, Headers{{"Host", "127.0.0.1"}}, Headers{{"Host", "127.0.0.1:49152"}},
                            Headers{{"host", "localhost"}}, Headers{{"Host", "LocalHost:8080"}}}) {
    Headers h = ok;
    h.emplace_back("Authorization", auth);
    EXPECT_EQ(call(h).status, 200) << (ok.empty() ? "no Host" : ok[0].second);
  }
  const std::string k403Host =
      "{\"code\":\"FORBIDDEN_HOST\",\"msg\":\"el núcleo solo atiende peticiones dirigidas a 127.0.0.1 o "
      "localhost\",\"status\":\"error\"}\n";
  // An empty Host is refused, unlike an empty Origin, and so are an empty, non-numeric or
  // six-digit port. In the last case a good first Host does not excuse a bad second one.
  for (const Headers& bad :
       {Headers{{"Host", "evil.example"}}, Headers{{"Host", "evil.example:49152"}},
        Headers{{"Host", "127.0.0.1.evil.example"}}, Headers{{"Host", "localhost.evil.example"}},
        Headers{{"Host", "127.0.0.2"}}, Headers{{"Host", "[::1]:49152"}}, Headers{{"Host", "localhost:"}},
        Headers{{"Host", "localhost:http"}}, Headers{{"Host", "127.0.0.1:123456"}}, Headers{{"Host", ""}},
        Headers{{"Host", "127.0.0.1"}, {"Host", "evil.example"}}}) {
    Headers h = bad;
    // With the right token added, only the Host can be the cause of the refusal.
    h.emplace_back("Authorization", auth);
    auto res = call(h);
    EXPECT_EQ(res.status, 403) << bad.back().second;
    EXPECT_EQ(res.body, k403Host) << bad.back().second;
  }
  // The host is judged first: without a token it is still 403.
  EXPECT_EQ(call({{"Host", "evil.example"}}).body, k403Host);
}

// docs/api.md, the reference for people who call the API by hand, names every
// route of the table under a heading "### `METHOD /v1/...`", and no other.
TEST(ApiReference, ListsEveryRouteOfTheTable) {
  quelvas::testing::TestDir dir("api-reference");
  auto db = quelvas::testing::openTestDB(dir);
  ASSERT_TRUE(db);
  auto srv = Server::New(*db, kToken, "actor");
  std::set<std::string> table;
  for (const auto& [method, pattern] : srv->routeTable()) table.insert(method + " " + pattern);

  std::ifstream doc(QUELVAS_SOURCE_DIR "/docs/api.md");
  ASSERT_TRUE(doc) << "docs/api.md is missing";
  std::set<std::string> documented;
  // regex_match needs the whole line to fit, so a heading with text after the closing backtick is
  // not counted. The captured "METHOD /v1/..." has the same form as the table's entries.
  const std::regex heading(R"(### `([A-Z]+ /v1/[^` ]*)`)");
  std::smatch m;
  for (std::string line; std::getline(doc, line);) {
    if (std::regex_match(line, m, heading)) {
      EXPECT_TRUE(documented.insert(m[1]).second) << "twice: " << m[1];
    }
  }
  // Adding or removing a route means changing this number as well as the document.
  EXPECT_EQ(table.size(), 44u);
  std::vector<std::string> missing, extra;
  // set_difference needs sorted input, which std::set gives. Swapping the arguments finds the
  // differences the other way round.
  std::ranges::set_difference(table, documented, std::back_inserter(missing));
  std::ranges::set_difference(documented, table, std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << "not in docs/api.md: " << fmt::format("{}", fmt::join(missing, ", "));
  EXPECT_TRUE(extra.empty()) << "in docs/api.md but not served: " << fmt::format("{}", fmt::join(extra, ", "));
}

}  // namespace
}  // namespace quelvas::server
