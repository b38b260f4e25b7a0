// The API handlers driven through the gate and the router, without sockets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "core/server/advice.hpp"
#include "core/server/server_fixture_test.hpp"
#include "core/testing/damage.hpp"
#include "core/testing/faulty_disk.hpp"
#include "core/testing/read_only.hpp"
#include "core/server/log_testing.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;

// Sends requests straight to the server's request handling in one process and checks the status,
// the JSON body, the published events, the rows in the database and the copies in the backups
// folder. The fixture seeds clubs and players and offers helpers that follow the order the data
// needs: tournament, enrolment, groups or bracket, then results. The tournament and enrolment
// helpers empty the event queue after their own requests, so a later read shows only what the test
// itself caused. Refusals are checked twice over, by their text and by an unchanged operation
// count, match list or folder. A derived fixture adds a disk whose failures are switched on and
// off, and the last test compares the errors produced with those listed in docs/api.md.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Player i's id (ids of synced rows are UUIDs).
std::string uid(int i) { return fmt::format("00000000-0000-4000-8000-{:012}", i); }
// The last group holds a hexadecimal letter, while uid() writes decimal digits only, so neither
// club id can equal a player's id.
const std::string kClub0 = "00000000-0000-4000-8000-0000000000c0";
const std::string kClub1 = "00000000-0000-4000-8000-0000000000c1";

// A copy of a hub event's name and payload, taken out of the shared event so that a test can keep
// and compare it after the queue has been emptied.
struct Ev {
  std::string name;
  Json data;
};

// A migrated database with players 1..16 (1 best ranked), a server over
// it with a backups folder, and a subscriber on its event hub.
class HandlersTest : public testing::ServerFixture {
 protected:
  // The token is the one call() puts in its Authorization header, so the two must agree. The token
  // and the UUID are passed again where the damaged-database test builds a second server.
  HandlersTest() : ServerFixture("handlers", kToken, "5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f") {}
  void SetUp() override {
    // A fatal failure in the base set-up ends this function too; without the wrapper the next
    // lines would go on to use a server that may not have been built.
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    // Only the path is set here. The folder itself need not exist yet, and backups() reads a
    // folder that is not there as an empty list.
    srv->backups().SetBackupDir((dir / "backups").string());
    // Subscribed before any request is made, so nothing a test causes is lost. Events wait in this
    // subscriber until events() or changes() takes them out.
    sub = srv->events().subscribe();
    // The letters with tildes in the name and the short name are what the accent-blind searches
    // work on, and this is the club that has players.
    sql(fmt::format("INSERT INTO clubs(id, name, slug, short_name, city) VALUES ('{}', 'Club Ñuñoa', 'club-nunoa', "
                    "'CÑ', 'Talca')",
                    kClub1));
    // Acme keeps NULL in its short name and city and has no players, which gives the club list its
    // null fields and the player search a club name that finds nobody.
    sql(fmt::format("INSERT INTO clubs(id, name, slug, short_name, city) VALUES ('{}', 'Acme', 'acme', NULL, NULL)",
                    kClub0));
    for (int i = 1; i <= 16; ++i) {
      // Odd numbers belong to Club Ñuñoa and even ones to no club, so the club has eight of the
      // sixteen. Points fall by ten: player 1 has 1990 and player 16 has 1840, so ranking order is
      // the same as number order.
      sql(fmt::format("INSERT INTO users(id, name, club_id, ranking_points) VALUES ('{}', 'Jugador {:02}', {}, {})",
                      uid(i), i, i % 2 ? "'" + kClub1 + "'" : "NULL", 2000 - i * 10));
    }
  }
  void TearDown() override {
    // Done first because the subscription is given back through the server, which belongs to the
    // base fixture that is torn down next.
    srv->events().unsubscribe(sub);
    ServerFixture::TearDown();
  }
  // Builds a request from a method, a target with an optional query, and a body, and hands it to
  // the server on the calling thread. For "/v1/catalog/players?q=jugador%2001" the path is the
  // part before "?" and the one query item is q with the value "jugador 01". The answer comes back
  // unchecked, since many tests want a refusal.
  Response call(std::string method, std::string target, std::string body = "") {
    Request req;
    req.method = std::move(method);
    if (auto q = target.find('?'); q != std::string::npos) {
      // The query is copied out before the next line cuts the target at the question mark; the
      // other way round it would be gone.
      std::string qs = target.substr(q + 1);
      target.resize(q);
      // The bound is inclusive so that an empty query still gives one item with an empty name and
      // value. After the last item the position is one past the size, which ends the loop: for
      // "q=a", size 3, it goes from 0 to 4.
      for (size_t at = 0; at <= qs.size();) {
        size_t amp = qs.find('&', at);
        if (amp == std::string::npos) amp = qs.size();
        std::string item = qs.substr(at, amp - at);
        size_t eq = item.find('=');
        // An item with no "=" becomes a name with an empty value, because substr with npos takes
        // the whole item. Only values are unescaped; names are used as written, and a "+" is left
        // as a plus sign.
        req.queryItems.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : unescape(item.substr(eq + 1)));
        at = amp + 1;
      }
    }
    req.path = std::move(target);
    req.headers = {{"Authorization", "Bearer " + kToken}};
    // The length has to be read before the next line moves the body away. An empty body sends no
    // Content-Length header at all.
    if (!body.empty()) req.headers.emplace_back("Content-Length", std::to_string(body.size()));
    req.body = std::move(body);
    Response res;
    srv->ServeHTTP(req, res);
    return res;
  }
  // %XX escapes of a query value.
  static std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // Both digits must be there for an escape to be read: "%C3" at the end of the text is
      // decoded, while a trailing "%C" is copied as it stands. Decoded bytes are not looked at
      // again, so "%25oz" gives "%oz" and stops there.
      if (s[i] == '%' && i + 2 < s.size()) {
        // stoi throws when the two characters do not begin with a hexadecimal digit, so test
        // queries have to write a literal percent sign as "%25".
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  }
  // Throws when the body is not JSON, which fails the test on the spot; err() is the one to use
  // where the answer may be plain text.
  static Json js(const Response& r) { return Json::parse(r.body); }
  // The error body's code and message, "status 400 INVALID_BODY: ...".
  static std::string err(const Response& r) {
    // Parsing without exceptions gives a discarded value for plain text. That is no object, so the
    // next line falls back to the status and the raw body, and a comparison with an expected code
    // still prints something readable.
    auto j = Json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("code")) return fmt::format("{} {}", r.status, r.body);
    return fmt::format("{} {}: {}", r.status, j["code"].get<std::string>(), j["msg"].get<std::string>());
  }
  // The events published since the last call.
  std::vector<Ev> events() {
    // A wait of zero milliseconds makes each read a poll, so the loop stops as soon as the queue
    // is empty. Reading removes the events: a second call straight after the first returns
    // nothing, and tests also call this just to throw away what their preparation caused.
    std::vector<Ev> out;
    std::shared_ptr<const event> e;
    while (sub->next(std::chrono::milliseconds(0), e) == subscriber::Wait::Event) out.push_back({e->name, e->data});
    return out;
  }
  // The "what" of every "tournament.changed" since the last call.
  std::vector<Json> changes() {
    std::vector<Json> out;
    for (auto& e : events()) {
      // The whole payload is kept, tournament id included. Events of other names, such as
      // "sync.status", are lost to the test here, because events() has already taken them from the
      // queue; a test that needs both kinds must call events() itself.
      if (e.name == "tournament.changed") out.push_back(e.data);
    }
    return out;
  }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    // Before the first copy the folder may not exist, and iterating it would throw. Names come in
    // no particular order, so tests with several copies sort them or search for one.
    if (!fs::exists(dir / "backups")) return out;
    for (auto& e : fs::directory_iterator(dir / "backups")) out.push_back(e.path().filename().string());
    return out;
  }
  // The bracket of four of `cid` (with a third-place match), generated:
  // its two semifinals, the final and the third-place match.
  struct Knockout {
    // Match ids by role. All four stay empty when the bracket could not be made, which is why
    // callers check that semi is not empty before going on.
    std::string semi, semi2, final, third;
  };
  Knockout knockoutOfFour(const std::string& cid) {
    // Enrolling empties the event queue, but the bracket request after it does not, so a test that
    // counts events has to drain them once more.
    enrol(cid, 4);
    auto res = call("POST", "/v1/categories/" + cid + "/bracket");
    EXPECT_EQ(res.status, 201) << res.body;
    // A function that returns a value cannot use ASSERT, so after the noted failure it leaves with
    // empty ids rather than reading rounds out of an error body.
    if (res.status != 201) return {};
    auto rounds = js(res)["rounds"];
    // Rounds come as semifinals, final, third place, so the last id is read from index 2 and the
    // category must have a third-place match.
    return {rounds[0]["matches"][0]["id"], rounds[0]["matches"][1]["id"], rounds[1]["matches"][0]["id"],
            rounds[2]["matches"][0]["id"]};
  }

  // A tournament with one category of `category` (merged over a name);
  // returns the category's id. The tournament's id is in `tid`.
  std::string tournamentWith(Json category = Json::object(), std::string status = "registration") {
    Json c = {{"name", "Todo competidor"}};
    c.update(category);
    Json body = {{"name", "Copa"}, {"date", "2024-03-10"}, {"status", status}, {"categories", Json::array({c})}};
    auto res = call("POST", "/v1/tournaments", body.dump());
    EXPECT_EQ(res.status, 201) << res.body;
    auto t = js(res);
    // Overwritten by each call, so a test that makes several tournaments has to copy the id of an
    // earlier one before making the next.
    tid = t["id"];
    // Throws away the events of the creation, so that the first change a test reads afterwards is
    // one it made itself.
    events();
    return t["categories"][0]["id"];
  }
  // Enrols players 1..n in the category.
  void enrol(const std::string& cid, int n) {
    Json ids = Json::array();
    // Takes the best-ranked players first, so the same n gives the same field in each test. Only
    // players 1 to 16 are seeded, which is the upper limit for n.
    for (int i = 1; i <= n; ++i) ids.push_back(uid(i));
    auto res = call("POST", "/v1/categories/" + cid + "/registrations", Json{{"user_ids", ids}}.dump());
    // A fatal assertion in a helper ends the helper, not the test that called it; the test goes on
    // with the failure recorded.
    ASSERT_EQ(res.status, 201) << res.body;
    events();
  }
  // 3-0 for the first player.
  Response win(const std::string& matchID) {
    // The sets go to whoever holds the first place when the request arrives, so after a swap or a
    // corrected earlier match the same call makes another player win. Three sets won are enough
    // for a best of five. The answer is returned unchecked, as some tests expect it to be refused.
    return call("PUT", "/v1/matches/" + matchID + "/result",
                R"({"sets":[{"p1":11,"p2":3},{"p1":11,"p2":4},{"p1":11,"p2":5}]})");
  }
  std::vector<std::string> groupMatchIDs(const std::string& cid) {
    std::vector<std::string> out;
    // Flattens the matches of all groups in the order the answer lists them. Four players in one
    // group give six ids (4·3/2). A category with no groups gives an empty list, which is how
    // tests see that a reset removed them.
    auto body = js(call("GET", "/v1/categories/" + cid + "/groups"));
    for (auto& g : body["groups"]) {
      for (auto& m : g["matches"]) out.push_back(m["id"]);
    }
    return out;
  }

  // Held until TearDown gives it back. A test that replaces the server must unsubscribe from the
  // old one and store a new subscription here.
  std::shared_ptr<subscriber> sub;
  // The tournament made by the latest call of tournamentWith().
  std::string tid;
};

// ---- the route table ----

TEST_F(HandlersTest, EveryRouteReachesItsHandler) {
  // An unknown id reaches the handler, which answers with an error body (or
  // a success for the reads that need nothing); the router's own 404/405
  // answers are plain text.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/v1/catalog/players"},       {"POST", "/v1/catalog/players"},
      {"GET", "/v1/catalog/clubs"},         {"GET", "/v1/tournaments"},
      {"POST", "/v1/tournaments"},          {"GET", "/v1/tournaments/x"},
      {"PATCH", "/v1/tournaments/x"},       {"GET", "/v1/tournaments/x/control-desk"},
      {"POST", "/v1/tournaments/x/reset"},  {"POST", "/v1/tournaments/x/categories"},
      {"PUT", "/v1/tournaments/x/categories/order"},
      {"GET", "/v1/categories/x"},          {"PATCH", "/v1/categories/x"},
      {"DELETE", "/v1/categories/x"},       {"POST", "/v1/categories/x/close"},
      {"DELETE", "/v1/categories/x/close"}, {"POST", "/v1/categories/x/reset"},
      {"GET", "/v1/categories/x/registrations"},
      {"POST", "/v1/categories/x/registrations"},
      {"GET", "/v1/categories/x/registrations/preview"},
      {"GET", "/v1/categories/x/groups"},   {"POST", "/v1/categories/x/groups"},
      {"GET", "/v1/categories/x/standings"},
      {"GET", "/v1/categories/x/bracket"},  {"POST", "/v1/categories/x/bracket"},
      {"PUT", "/v1/categories/x/bracket"},  {"GET", "/v1/categories/x/placement"},
      {"PATCH", "/v1/registrations/x"},     {"DELETE", "/v1/registrations/x"},
      {"GET", "/v1/matches/x"},             {"PUT", "/v1/matches/x/result"},
      {"PUT", "/v1/matches/x/schedule"},    {"POST", "/v1/matches/x/swap"},
      {"PUT", "/v1/schedule/round"},        {"GET", "/v1/sync/status"},
      {"POST", "/v1/sync/now"},
  };
  for (const auto& [method, path] : routes) {
    auto res = call(method, path);
    // The router's own answer for an unknown path has this exact plain text, while a handler's 404
    // carries a JSON error, so the text tells a route that is not registered from a row that was
    // not found.
    EXPECT_NE(res.body, "404 page not found") << method << " " << path;
    EXPECT_NE(res.status, 405) << method << " " << path;
    // Requests without a body and with the id "x" may fail in many ways; what matters is that the
    // failure is written by a handler, in JSON.
    if (res.status >= 400) {
      EXPECT_EQ(res.contentType, "application/json") << method << " " << path;
    }
  }
  // The path exists for POST and DELETE but not for PUT. It shows that the router does answer 405,
  // so the check in the loop above is able to fail.
  auto res = call("PUT", "/v1/categories/x/close");
  EXPECT_EQ(res.status, 405);
}

// ---- catalog ----

TEST_F(HandlersTest, SearchPlayersLimitsQueryAndCatalogTime) {
  // Adds 214 players below the seeded ones, 230 in all, so that even the largest limit accepted,
  // 200, has rows to cut off.
  for (int i = 17; i <= 230; ++i) {
    sql(fmt::format("INSERT INTO users(id, name, ranking_points) VALUES ('{}', 'Otro {:03}', 5)", uid(i), i));
  }
  struct Case {
    std::string query;
    size_t rows;
  };
  // A limit that is zero, above 200, not a number or followed by other characters is not an error:
  // it falls back to 50. "3x" is not read as 3.
  for (const auto& c : std::vector<Case>{{"limit=0", 50}, {"limit=201", 50}, {"limit=abc", 50}, {"", 50},
                                         {"limit=200", 200}, {"limit=3", 3}, {"limit=3x", 50}}) {
    auto res = call("GET", "/v1/catalog/players?" + c.query);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(js(res)["players"].size(), c.rows) << c.query;
  }
  // White space only matches everyone: best ranking first, ties by name.
  auto all = js(call("GET", "/v1/catalog/players?q=%20%20&limit=200"))["players"];
  // Player 1 leads with 1990 points. Index 16 is the first row after the sixteen seeded players;
  // the added ones all have 5 points, so the name decides and "Otro 017" comes before "Otro 018".
  EXPECT_EQ(all[0]["id"], uid(1));
  EXPECT_EQ(all[16]["name"], "Otro 017");
  EXPECT_EQ(all[17]["name"], "Otro 018");

  auto body = js(call("GET", "/v1/catalog/players?q=jugador%2001"));
  // Comparing the whole text also pins the set of fields and the nulls, not just the values.
  // Before a catalog time is stored, "as_of" is null; the 1990 points are 2000 - 1·10.
  EXPECT_EQ(body.dump(), fmt::format(R"({{"as_of":null,"players":[{{"id":"{}","name":"Jugador 01","club_short":"CÑ",)"
                                     R"("club_id":"{}","club_name":"Club Ñuñoa","ranking_points":1990,)"
                                     R"("has_account":false}}]}})",
                                     uid(1), kClub1));
  // The catalog time belongs to the answer and not to its rows, so it is given even when no player
  // matches.
  sql("INSERT INTO settings(key, value) VALUES ('catalog_as_of', '2024-03-01T00:00:00Z')");
  EXPECT_EQ(js(call("GET", "/v1/catalog/players?q=zzz")).dump(), R"({"as_of":"2024-03-01T00:00:00Z","players":[]})");
}

// Names, clubs and club short names are found whatever the case and the
// accents typed, and whichever normal form (composed or decomposed) the
// name was stored in; "%" and "_" stay wildcards.
TEST_F(HandlersTest, SearchPlayersIgnoresCaseAndAccents) {
  // The literal is split after \x83 because a hexadecimal escape takes as many digits as follow
  // it, and the "a" of "ancupil" would be read as one of them. After \x81 comes an "r", which is
  // no such digit, so no split is needed there.
  const std::string nfd = "N\xCC\x83" "ancupil Pe\xCC\x81rez";  // decomposed, as other systems store it
  // Written straight to the table, which lets the rows have short ids. The points go down from a1
  // to a5, so a search that finds several has one expected order.
  sql("INSERT INTO users(id, name, ranking_points) VALUES ('a1', 'Ñancupil Soto', 900), ('a2', ?, 800), "
      "('a3', 'José Muñoz', 700), ('a4', 'Álvarez Díaz', 600), ('a5', 'ángel', 500)",
      {nfd});
  struct Case {
    std::string q;
    std::vector<std::string> ids;
  } cases[] = {
      {"Ñancupil", {"a1", "a2"}},
      {"ñancupil", {"a1", "a2"}},
      {"N\xCC\x83" "ancupil", {"a1", "a2"}},  // typed decomposed
      {"perez", {"a2"}},
      {"PÉREZ", {"a2"}},
      {"munoz", {"a3"}},
      {"ÁLVAREZ", {"a4"}},
      {"Ángel", {"a5"}},
      {"p_rez", {"a2"}},
      {"jos%25oz", {"a3"}},
      {"ñandú", {}},
  };
  // The query is put into the URL as it is, accents included, and only percent escapes are decoded
  // on the way. "jos%25oz" therefore reaches the search as "jos%oz", where the percent sign stands
  // for "é Muñ" in "José Muñoz".
  for (const auto& c : cases) {
    auto res = call("GET", "/v1/catalog/players?q=" + c.q);
    ASSERT_EQ(res.status, 200) << res.body;
    Json players = js(res)["players"];
    std::vector<std::string> ids;
    for (const auto& p : players) ids.push_back(p["id"]);
    // Compares the order as well as the set: the composed name with 900 points comes before the
    // decomposed one with 800.
    EXPECT_EQ(ids, c.ids) << c.q;
  }
  // Club names and short names count as well: "club" finds the eight
  // players of Club Ñuñoa, and so do "ÑUÑOA" and its short name "CÑ" typed
  // without the tilde; Acme has no player.
  for (std::string q : {"club", "%C3%91U%C3%91OA", "cn"}) {
    // The limit is raised so that a search matching too many players would show more than eight
    // rows. The escaped bytes C3 91 are "Ñ" in UTF-8.
    EXPECT_EQ(js(call("GET", "/v1/catalog/players?limit=200&q=" + q))["players"].size(), 8u) << q;
  }
  // The search lists players and not clubs, so a club without players adds nothing to it even when
  // its name matches.
  EXPECT_EQ(js(call("GET", "/v1/catalog/players?q=acme"))["players"].size(), 0u);
}

// The search sees players and clubs written after an earlier search.
TEST_F(HandlersTest, SearchPlayersSeesLaterChanges) {
  // This first search has to come before the insert: anything the search keeps between requests is
  // then already filled when the row appears.
  EXPECT_EQ(js(call("GET", "/v1/catalog/players?q=ibanez"))["players"].size(), 0u);
  sql("INSERT INTO users(id, name, ranking_points) VALUES ('b1', 'Inés Ibáñez', 3000)");
  auto ps = js(call("GET", "/v1/catalog/players?q=ibanez"))["players"];
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0]["name"], "Inés Ibáñez");
  // The old name must stop matching, which would not happen if folded names were only added and
  // not replaced.
  sql("UPDATE users SET name = 'Inés Ibarra' WHERE id = 'b1'");
  EXPECT_EQ(js(call("GET", "/v1/catalog/players?q=ibanez"))["players"].size(), 0u);
  // A change in the club's row, with no player row touched, has to reach all eight of its players.
  sql("UPDATE clubs SET short_name = 'ÑUB' WHERE id = ?", {kClub1});
  EXPECT_EQ(js(call("GET", "/v1/catalog/players?q=nub&limit=200"))["players"].size(), 8u);
  // Player 1 has an odd number and so belongs to the club, which takes the count from eight to
  // seven.
  sql("DELETE FROM users WHERE id = ?", {uid(1)});
  EXPECT_EQ(js(call("GET", "/v1/catalog/players?q=nub&limit=200"))["players"].size(), 7u);
}

TEST_F(HandlersTest, CreatePlayerAndClubs) {
  // A player is created on behalf of a tournament, so one has to exist before the request can
  // succeed.
  tournamentWith();
  auto res = call("POST", "/v1/catalog/players",
                  Json{{"tournament_id", tid}, {"name", "Nueva"}, {"club_id", kClub1}, {"ranking_points", 7}}.dump());
  ASSERT_EQ(res.status, 201) << res.body;
  auto p = js(res);
  EXPECT_EQ(p["name"], "Nueva");
  EXPECT_EQ(p["club_name"], "Club Ñuñoa");
  EXPECT_EQ(p["ranking_points"], 7);
  auto ch = changes();
  // The creation announces one change, for the tournament it was asked through.
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0].dump(), Json({{"tournament_id", tid}, {"what", {"players"}}}).dump());

  // The cut is counted in bytes: the expected start has 35 characters, but "á" takes two bytes in
  // UTF-8, which makes 36. What follows it is the decoder's own detail and is not compared.
  EXPECT_EQ(err(call("POST", "/v1/catalog/players", R"({"tournament_id":"t","name":"x","extra":1})"))
                .substr(0, 36),
            "400 INVALID_BODY: cuerpo inválido: ");
  // An empty name is well-formed JSON of the right type, so it passes the reading of the body and
  // is refused by the rules with 422, not 400.
  EXPECT_EQ(call("POST", "/v1/catalog/players", Json{{"tournament_id", tid}, {"name", ""}}.dump()).status, 422);

  // Acme comes first although it was inserted second, since the list goes by name. The comparison
  // is of the raw text and so includes the newline at its end.
  EXPECT_EQ(call("GET", "/v1/catalog/clubs").body,
            fmt::format(R"({{"clubs":[{{"id":"{}","name":"Acme","short_name":null,"city":null}},)"
                        R"({{"id":"{}","name":"Club Ñuñoa","short_name":"CÑ","city":"Talca"}}]}})"
                        "\n",
                        kClub0, kClub1));
}

// A request that names a row that is not stored is answered with that row's
// not-found error, never an internal failure, and records nothing.
TEST_F(HandlersTest, NamedRowsThatAreNotStoredAreNotFound) {
  std::string cid = tournamentWith();
  // A well-formed UUID, so the requests get past any check of the id's form and reach the look-up
  // that has to fail.
  const std::string none = "99999999-0000-4000-8000-000000000000";
  struct Case {
    std::string method, path;
    Json body;
    std::string want;
  };
  // The last case builds its name with an explicit length of 3; from the bare literal the string
  // would end at the zero byte and be the valid name "a".
  const Case cases[] = {
      {"POST", "/v1/catalog/players", {{"tournament_id", tid}, {"name", "Ana"}, {"club_id", none}},
       "404 CLUB_NOT_FOUND: club not found"},
      {"POST", "/v1/catalog/players", {{"tournament_id", none}, {"name", "Ana"}},
       "404 TOURNAMENT_NOT_FOUND: tournament not found"},
      {"POST", "/v1/tournaments/" + none + "/categories", {{"name", "Sub 15"}},
       "404 TOURNAMENT_NOT_FOUND: tournament not found"},
      {"PUT", "/v1/tournaments/" + none + "/categories/order", {{"order", Json::array()}},
       "404 TOURNAMENT_NOT_FOUND: tournament not found"},
      {"PATCH", "/v1/tournaments/" + none, {{"city", "Talca"}}, "404 TOURNAMENT_NOT_FOUND: tournament not found"},
      {"POST", "/v1/catalog/players", {{"tournament_id", tid}, {"name", std::string("a\0b", 3)}},
       "422 INVALID_INPUT: el nombre no admite caracteres de control"},
  };
  // A recorded change leaves a row in ops, so an equal count before and after shows that the
  // refusals recorded nothing.
  int64_t ops = quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops");
  for (const auto& c : cases) EXPECT_EQ(err(call(c.method, c.path, c.body.dump())), c.want) << c.method << " " << c.path;
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"), ops);
  // Two of the refused creations use this name, so a player row written before the look-up failed
  // would be found here.
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM users WHERE name = 'Ana'"), 0);
}

// One-line texts refuse the controls that print nothing or turn a line
// around (DEL, C1, the separators, the bidirectional controls), each route
// with the same words; a joiner inside an emoji is taken.
TEST_F(HandlersTest, OneLineTextsRefuseInvisibleControls) {
  std::string cid = tournamentWith();
  struct Case {
    std::string method, path;
    Json body;
    std::string field;
  };
  // The controls stand at the start, in the middle and at the end of the texts, so trimming the
  // ends alone would not satisfy the cases. They cover creating and updating, and four different
  // fields.
  const Case cases[] = {
      {"POST", "/v1/catalog/players", {{"tournament_id", tid}, {"name", "\u202eazeréP anA"}}, "el nombre"},
      {"POST", "/v1/catalog/players", {{"tournament_id", tid}, {"name", "Ana\u2067x\u2069"}}, "el nombre"},
      {"POST", "/v1/tournaments",
       {{"name", "Copa"}, {"date", "2024-03-10"}, {"city", "Talca\u0085"}, {"categories", {{{"name", "A"}}}}},
       "la ciudad"},
      {"POST", "/v1/tournaments/" + tid + "/categories", {{"name", "Todo\u2028competidor"}},
       "el nombre de la categoría"},
      {"PATCH", "/v1/categories/" + cid, {{"name", "Damas\u2029"}}, "el nombre de la categoría"},
      {"PATCH", "/v1/tournaments/" + tid, {{"venue_name", "Gimnasio\x7f"}}, "la sede"},
  };
  int64_t ops = quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops");
  for (const auto& c : cases) {
    // The words are the same on each route and only the field changes, with its article: "la sede
    // no admite caracteres de control".
    EXPECT_EQ(err(call(c.method, c.path, c.body.dump())),
              "422 INVALID_INPUT: " + c.field + " no admite caracteres de control")
        << c.body.dump();
  }
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"), ops);
  // U+200D joins two emoji into one picture. It prints nothing by itself either, so a rule that
  // refused all invisible characters would wrongly turn this name away.
  auto res = call("POST", "/v1/catalog/players",
                  Json{{"tournament_id", tid}, {"name", "Ana \U0001F469\u200D\U0001F467"}}.dump());
  EXPECT_EQ(res.status, 201) << res.body;
}

// ---- tournaments ----

TEST_F(HandlersTest, CreateTournamentChecksDateAndBody) {
  struct Case {
    std::string body;
    std::string want;
  };
  // A date left out and a date of null are both broken rules (422), while an unknown key, a value
  // of the wrong type, a list or no body at all fail at the reading of the body (400).
  for (const auto& c : std::vector<Case>{
           {R"({"name":"Copa","categories":[{"name":"A"}]})",
            "422 INVALID_INPUT: el torneo necesita fecha (date) para crearse"},
           {R"({"name":"Copa","date":null,"categories":[{"name":"A"}]})",
            "422 INVALID_INPUT: el torneo necesita fecha (date) para crearse"},
           {R"({"name":"Copa","date":"2024-03-10","sede":"x"})", "400 INVALID_BODY"},
           {R"({"name":"Copa","date":"2024-03-10","categories":[{"name":"A","third_place":"si"}]})",
            "400 INVALID_BODY"},
           {"[]", "400 INVALID_BODY"},
           {"", "400 INVALID_BODY"},
       }) {
    // Only as much of the answer as the case states is compared, so a case can give the full words
    // or just the status and code.
    auto got = err(call("POST", "/v1/tournaments", c.body));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.body;
  }
  // Neither an announcement nor a stored tournament may come out of the refused bodies.
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(js(call("GET", "/v1/tournaments"))["tournaments"].size(), 0u);

  auto res = call("POST", "/v1/tournaments",
                  R"({"name":"Copa Otoño","date":"2024-03-10","categories":[{"name":"A"},{"name":"B","format":"single_elim"}]})");
  ASSERT_EQ(res.status, 201) << res.body;
  auto t = js(res);
  // The slug drops the accent of "Otoño" and may go on after this start, so only the start is
  // fixed.
  EXPECT_TRUE(t["slug"].get<std::string>().starts_with("copa-otono")) << t["slug"];
  ASSERT_EQ(t["categories"].size(), 2u);
  EXPECT_EQ(t["categories"][1]["format"], "single_elim");
  auto evs = events();
  // The order matters: first what changed, then the state of publishing. The tournament and its
  // two categories are recorded as one operation, which is why one is pending and not three.
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[0].name, "tournament.changed");
  EXPECT_EQ(evs[0].data.dump(), Json({{"tournament_id", t["id"]}, {"what", {"tournament"}}}).dump());
  EXPECT_EQ(evs[1].name, "sync.status");
  EXPECT_EQ(evs[1].data["pending_ops"], 1);

  auto list = js(call("GET", "/v1/tournaments"));
  ASSERT_EQ(list["tournaments"].size(), 1u);
  EXPECT_EQ(list["tournaments"][0]["id"], t["id"]);
  // The creation answers with the same document a later read gives, so a client need not read
  // again after creating.
  EXPECT_EQ(js(call("GET", "/v1/tournaments/" + t["id"].get<std::string>())), t);
  EXPECT_EQ(err(call("GET", "/v1/tournaments/nadie")), "404 TOURNAMENT_NOT_FOUND: tournament not found");
}

// A creation under an id the caller chose, sent again because its answer was
// lost, answers as the first did and records nothing; another body under the
// same id is refused.
TEST_F(HandlersTest, RepeatedCreationsUnderTheSameIDMakeNothingNew) {
  // The category and player cases are created inside this tournament; the tournament cases bring
  // their own ids.
  tournamentWith();
  struct Case {
    std::string name, path;
    Json body;
    Json other;  // the same id, something else asked
    std::string refusal;
  };
  const std::string t1 = "7a000000-0000-4000-8000-000000000001", t2 = "7a000000-0000-4000-8000-000000000002";
  const std::string c1 = "7c000000-0000-4000-8000-000000000001", c2 = "7c000000-0000-4000-8000-000000000002";
  const std::string p1 = "7b000000-0000-4000-8000-000000000001";
  auto tournament = [](const std::string& id, const std::string& name, Json category) {
    return Json{{"id", id}, {"name", name}, {"date", "2024-03-10"}, {"categories", Json::array({category})}};
  };
  // Each case has a body that is sent twice and another that differs in one thing under the same
  // id. The second differs only in the nested category's name, the third in a limit left out and
  // the fourth in the points (1300 and 1400), so the comparison has to cover all of it.
  const Case cases[] = {
      {"tournament", "/v1/tournaments", tournament(t1, "Copa Colgada", {{"name", "Todo"}}),
       tournament(t1, "Copa Otra", {{"name", "Todo"}}), "Ya hay un torneo con ese id y otros datos."},
      {"tournament with its category's id", "/v1/tournaments", tournament(t2, "Copa Dos", {{"id", c1}, {"name", "A"}}),
       tournament(t2, "Copa Dos", {{"id", c1}, {"name", "B"}}), "Ya hay un torneo con ese id y otros datos."},
      {"category", "/v1/tournaments/" + tid + "/categories", {{"id", c2}, {"name", "Sub 15"}, {"max_players", 8}},
       {{"id", c2}, {"name", "Sub 15"}}, "Ya hay una categoría con ese id y otros datos."},
      {"player", "/v1/catalog/players",
       {{"tournament_id", tid}, {"id", p1}, {"name", "Ana Colgada"}, {"ranking_points", 1300}},
       {{"tournament_id", tid}, {"id", p1}, {"name", "Ana Colgada"}, {"ranking_points", 1400}},
       "Ya hay un jugador con ese id y otros datos."},
  };
  // Puts the counts of four tables in one text, so a single comparison shows that neither an
  // operation nor a row was added.
  auto rows = [&] {
    return fmt::format("{} {} {} {}", quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"),
                       quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM tournaments"),
                       quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM categories"),
                       quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM users"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = call("POST", c.path, c.body.dump());
    ASSERT_EQ(first.status, 201) << first.body;
    const std::string after = rows();
    auto again = call("POST", c.path, c.body.dump());
    EXPECT_EQ(again.status, 201) << again.body;
    // The repeat has to give the whole first answer again, not just the same status, as the caller
    // never saw the first one.
    EXPECT_EQ(js(again), js(first));
    EXPECT_EQ(rows(), after);
    EXPECT_EQ(err(call("POST", c.path, c.other.dump())), "409 ALREADY_EXISTS: " + c.refusal);
    // Counted again after the refusal: the conflicting body must leave as little behind as the
    // accepted repeat.
    EXPECT_EQ(rows(), after);
  }
  // A tournament's repeat may leave out the category ids the first creation made.
  Json withoutIDs = tournament(t1, "Copa Colgada", {{"name", "Todo"}});
  EXPECT_EQ(call("POST", "/v1/tournaments", withoutIDs.dump()).status, 201);
  // An id taken by a row of the same table that another operation made.
  EXPECT_EQ(err(call("POST", "/v1/catalog/players",
                     Json{{"tournament_id", tid}, {"id", uid(3)}, {"name", "Jugador 03"}}.dump())),
            "409 ALREADY_EXISTS: Ya hay un jugador con ese id y otros datos.");
  // c1 was stored as part of the second tournament. The name is the same here, but it is asked for
  // in another tournament, so it does not count as a repeat.
  EXPECT_EQ(err(call("POST", "/v1/tournaments/" + tid + "/categories", Json{{"id", c1}, {"name", "A"}}.dump())),
            "409 ALREADY_EXISTS: Ya hay una categoría con ese id y otros datos.");
}

TEST_F(HandlersTest, UpdateTournamentReadsFieldsBeforeTheLookUp) {
  struct Case {
    std::string target;
    std::string body;
    std::string want;
  };
  tournamentWith();
  // "nadie" is no stored id, so each 400 given for it shows that the body is judged before the
  // tournament is looked up. In the first body two things are wrong and the type of "name" is what
  // gets reported. Only a readable body reaches the 404, and only a stored tournament reaches the
  // refusal of an empty patch.
  for (const auto& c : std::vector<Case>{
           {"nadie", R"({"name":5,"otra":1})", "400 INVALID_BODY: tipo inválido en name"},
           {"nadie", R"({"otra":1})", "400 INVALID_BODY: campo desconocido: otra"},
           {"nadie", "[]", "400 INVALID_BODY: el cuerpo tiene que ser un objeto JSON"},
           {"nadie", "", "400 INVALID_BODY: el cuerpo tiene que ser un objeto JSON"},
           {"nadie", R"({"entry_fee_clp":1.5})", "400 INVALID_BODY: tipo inválido en entry_fee_clp"},
           {"nadie", R"({"name":"X"})", "404 TOURNAMENT_NOT_FOUND"},
           {tid, "{}", "400 EMPTY_PATCH"},
       }) {
    auto got = err(call("PATCH", "/v1/tournaments/" + c.target, c.body));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.body;
  }
  // The preparation drained its own events, so anything found here would come from a refused
  // patch.
  EXPECT_TRUE(changes().empty());

  // Three fields in one request, one of them null. The answer carries the updated tournament with
  // its categories, and the change is announced once, not once per field.
  auto res = call("PATCH", "/v1/tournaments/" + tid, R"({"name":"Copa Dos","entry_fee_clp":5000,"city":null})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["name"], "Copa Dos");
  EXPECT_EQ(js(res)["entry_fee_clp"], 5000);
  EXPECT_EQ(js(res)["categories"].size(), 1u);
  auto ch = changes();
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0]["what"], Json({"tournament"}));
}

// ---- categories ----

TEST_F(HandlersTest, CategoryLifecycle) {
  // The category made here has ordinal 0, so the one added next gets 1.
  std::string c1 = tournamentWith();
  auto res = call("POST", "/v1/tournaments/" + tid + "/categories", R"({"name":"Damas","max_players":8})");
  ASSERT_EQ(res.status, 201) << res.body;
  std::string c2 = js(res)["id"];
  EXPECT_EQ(js(res)["ordinal"], 1);
  // at() throws when no change was announced, which ends the test with a failure; plain indexing
  // of an empty vector would be undefined.
  EXPECT_EQ(changes().at(0)["what"], Json({"categories"}));

  // Both the tournament and a key of the body are unknown, and the body is refused first. "400
  // INVALID_BODY" is 16 characters long.
  EXPECT_EQ(err(call("POST", "/v1/tournaments/nadie/categories", R"({"name":"X","x":1})")).substr(0, 16),
            "400 INVALID_BODY");

  // The new order names both categories, with the second one first. The answer has no content, so
  // the result is read from the tournament below.
  res = call("PUT", "/v1/tournaments/" + tid + "/categories/order", Json{{"order", {c2, c1}}}.dump());
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(changes().at(0)["what"], Json({"categories"}));
  EXPECT_EQ(js(call("GET", "/v1/tournaments/" + tid))["categories"][0]["id"], c2);

  EXPECT_EQ(err(call("PATCH", "/v1/categories/" + c1, R"({"third_place":"si"})")),
            "400 INVALID_BODY: tipo inválido en third_place");
  res = call("PATCH", "/v1/categories/" + c1, R"({"group_size":3,"third_place":false})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["group_size"], 3);
  EXPECT_EQ(js(res)["third_place"], false);

  // Closing sets the time of closing and makes the category's next step "done"; the DELETE on the
  // same path takes the time away again.
  res = call("POST", "/v1/categories/" + c1 + "/close");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_FALSE(js(res)["closed_at"].is_null());
  EXPECT_EQ(js(res)["next_step"]["key"], "done");
  res = call("DELETE", "/v1/categories/" + c1 + "/close");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(js(res)["closed_at"].is_null());
  auto ch = changes();
  // One each for the accepted patch, the closing and the reopening. The patch refused for its type
  // adds none.
  ASSERT_EQ(ch.size(), 3u);
  for (auto& c : ch) EXPECT_EQ(c["what"], Json({"categories"}));
  EXPECT_EQ(err(call("POST", "/v1/categories/nadie/close")), "404 CATEGORY_NOT_FOUND: category not found");

  // Removing a category copies the database first, and the copy's name ends with the reason for
  // it. Before this point no request of the test made a copy, so exactly one is expected.
  res = call("DELETE", "/v1/categories/" + c2);
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_EQ(err(call("GET", "/v1/categories/" + c2)), "404 CATEGORY_NOT_FOUND: category not found");
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_TRUE(backups()[0].ends_with("-quitar-categoria.db")) << backups()[0];
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"categories"}}}));
}

// A category's partial update reads its body, then looks the category up,
// then judges what the body sets; the window and the fee it takes are kept
// but shown by no answer.
TEST_F(HandlersTest, CategoryPatchLooksTheCategoryUpBeforeItsValues) {
  std::string cid = tournamentWith();
  struct Case {
    std::string target, body, want;
  };
  // For the unknown category an unknown key is refused with 400, but an empty object and an empty
  // name give 404: the shape of the body is judged before the look-up and its values after it. The
  // stored category then gets the refusals about the values.
  for (const auto& c : std::vector<Case>{
           {"nadie", R"({"otra":1})", "400 INVALID_BODY: campo desconocido: otra"},
           {"nadie", "{}", "404 CATEGORY_NOT_FOUND: category not found"},
           {"nadie", R"({"name":""})", "404 CATEGORY_NOT_FOUND: category not found"},
           {cid, "{}", "400 EMPTY_PATCH: nothing to update"},
           {cid, R"({"name":" "})",
            "422 INVALID_INPUT: el nombre de la categoría tiene que tener entre 1 y 40 caracteres"},
       }) {
    EXPECT_EQ(err(call("PATCH", "/v1/categories/" + c.target, c.body)), c.want) << c.target << " " << c.body;
  }
  // The window's time comes with an offset and is stored in UTC: 09:00 at -03:00 is 12:00Z, which
  // is the text the query below looks for.
  auto res = call("PATCH", "/v1/categories/" + cid,
                  R"({"entry_fee_clp":5000,"registration_opens_at":"2024-03-01T09:00:00-03:00"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_FALSE(js(res).contains("entry_fee_clp"));
  EXPECT_FALSE(js(res).contains("registration_opens_at"));
  // The table is asked directly because the answer leaves both fields out, so it could not show
  // whether they were kept.
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM categories WHERE entry_fee_clp = 5000 AND "
                                           "registration_opens_at = '2024-03-01T12:00:00Z'"),
            1);
}

// An id that is no lower-case UUID is refused naming the row's place among
// the rows its creation writes.
TEST_F(HandlersTest, ABadIDNamesItsPlaceAmongTheCreatedRows) {
  tournamentWith();
  const std::string bad = R"(la clave "id" tiene que ser un UUID en minúsculas)";
  struct Case {
    std::string path;
    Json body;
    std::string want;
  };
  // The number is the row's position in the creation. A category or a player created alone is row
  // 0; with a tournament, the tournament is row 0 and its categories follow, so a bad first
  // category is changes[1] and a bad second one changes[2].
  const Case cases[] = {
      {"/v1/tournaments/" + tid + "/categories", {{"id", "c-1"}, {"name", "A"}}, "changes[0]: categories: " + bad},
      {"/v1/catalog/players", {{"tournament_id", tid}, {"id", "p-1"}, {"name", "Ana"}}, "changes[0]: users: " + bad},
      {"/v1/tournaments",
       {{"name", "Copa"}, {"date", "2024-03-10"}, {"categories", {{{"id", "c-1"}, {"name", "A"}}}}},
       "changes[1]: categories: " + bad},
      {"/v1/tournaments",
       {{"name", "Copa"}, {"date", "2024-03-10"}, {"categories", {{{"name", "A"}}, {{"id", "c-2"}, {"name", "B"}}}}},
       "changes[2]: categories: " + bad},
  };
  for (const auto& c : cases) EXPECT_EQ(err(call("POST", c.path, c.body.dump())), "422 INVALID_CHANGE: " + c.want);
}

// Refused destructive requests: no backup, no event, nothing changed.
TEST_F(HandlersTest, RefusedDestructiveRequestsLeaveNoBackup) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  // Gives the reset something to remove. The category has groups but no bracket, which the last
  // case needs.
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  events();
  struct Case {
    std::string method, target, body, want;
  };
  // The word must match exactly: "reset" in small letters is refused, and so is the word of the
  // other operation. The right word for an unknown row gives 404, and regenerating a bracket that
  // was not made gives NO_BRACKET.
  for (const auto& c : std::vector<Case>{
           {"POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"reset"})",
            "409 CONFIRMATION_REQUIRED: para hacerlo hay que escribir RESET"},
           {"POST", "/v1/categories/" + cid + "/reset", "", "400 INVALID_BODY"},
           {"POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET","x":1})", "400 INVALID_BODY"},
           {"POST", "/v1/categories/nadie/reset", R"({"confirm":"RESET"})", "404 CATEGORY_NOT_FOUND"},
           {"POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"REGENERAR"})",
            "409 CONFIRMATION_REQUIRED: para hacerlo hay que escribir RESET"},
           {"POST", "/v1/tournaments/nadie/reset", R"({"confirm":"RESET"})",
            "404 TOURNAMENT_NOT_FOUND: tournament not found"},
           {"DELETE", "/v1/categories/nadie", "", "404 CATEGORY_NOT_FOUND"},
           {"PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"RESET"})",
            "409 CONFIRMATION_REQUIRED: para hacerlo hay que escribir REGENERAR"},
           {"PUT", "/v1/categories/nadie/bracket", R"({"confirm":"REGENERAR"})", "404 CATEGORY_NOT_FOUND"},
           {"PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"REGENERAR"})", "404 NO_BRACKET"},
       }) {
    auto got = err(call(c.method, c.target, c.body));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.method << " " << c.target << " " << c.body;
  }
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(events().empty());
  // The six matches of the group of four are still there.
  EXPECT_EQ(groupMatchIDs(cid).size(), 6u);
}

TEST_F(HandlersTest, ResetsBackUpFirstAndAnnounceGroupsAndBracket) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  events();
  auto res = call("POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})");
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_TRUE(groupMatchIDs(cid).empty());
  // A reset names both groups and bracket as changed, although this category had groups only.
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"groups", "bracket"}}}));

  // The groups are dealt again so that the tournament's reset also has something to remove; with
  // nothing there it would make no second copy.
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  events();
  res = call("POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})");
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_TRUE(groupMatchIDs(cid).empty());
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"groups", "bracket"}}}));

  auto names = backups();
  // The names carry the time before the reason, so sorting puts the category's copy, made first,
  // in front of the tournament's.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].ends_with("-reset-categoria.db")) << names[0];
  EXPECT_TRUE(names[1].ends_with("-reset-torneo.db")) << names[1];
  // The backup holds the state before the reset.
  auto copy = store::Open((dir / "backups" / names[0]).string());
  ASSERT_TRUE(copy) << copy.error().text();
  auto n = (*copy)->query_one("SELECT COUNT(*) FROM group_matches");
  // Two things are checked before the value is read: that the query worked and that it gave a row.
  ASSERT_TRUE(n && *n);
  // Six matches in the copy, none in the live database: the copy was taken before the rows were
  // removed.
  EXPECT_EQ((**n)[0].as_int(), 6);
}

TEST_F(HandlersTest, FailingBackupStopsTheChange) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  events();
  // A file where the backups folder should be.
  std::ofstream(dir / "ocupado") << "x";
  // No folder can be made where a plain file stands, so the copy that goes before each of these
  // changes has to fail.
  srv->backups().SetBackupDir((dir / "ocupado").string());
  for (auto [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})"},
           {"POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})"},
           {"DELETE", "/v1/categories/" + cid, ""}}) {
    // The three routes that copy first must give up when the copy fails, and not go on without it.
    EXPECT_EQ(call(method, target, body).status, 500) << target;
  }
  EXPECT_EQ(groupMatchIDs(cid).size(), 6u);
  EXPECT_TRUE(events().empty());
}

// ---- control desk ----

TEST_F(HandlersTest, ControlDeskTablesAndPending) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  // Six matches for four players. Their ids are used below by position, so each one's part on the
  // desk is known.
  auto ids = groupMatchIDs(cid);
  ASSERT_EQ(ids.size(), 6u);
  // Two played, A (table 2, 10:00), B (table 2, 10:30), C (table 1, 11:00), D (nothing).
  ASSERT_EQ(win(ids[4]).status, 200);
  ASSERT_EQ(win(ids[5]).status, 200);
  auto sched = [&](const std::string& id, std::string at, int table) {
    // Sets time and table in one request. The assertion is inside the lambda, so a failure here
    // ends only this call.
    auto res = call("PUT", "/v1/matches/" + id + "/schedule", Json{{"scheduled_at", at}, {"table_no", table}}.dump());
    ASSERT_EQ(res.status, 200) << res.body;
  };
  // Scheduled from the latest to the earliest, so the desk cannot get its order from the order of
  // writing.
  sched(ids[2], "2024-03-10T11:00:00Z", 1);  // C
  sched(ids[1], "2024-03-10T10:30:00Z", 2);  // B
  sched(ids[0], "2024-03-10T10:00:00Z", 2);  // A
  auto res = call("GET", "/v1/tournaments/" + tid + "/control-desk");
  ASSERT_EQ(res.status, 200) << res.body;
  auto d = js(res);
  ASSERT_EQ(d["tables"].size(), 2u);
  // Table 2 is listed before table 1 because its first match is at 10:00 and the other's is at
  // 11:00. At table 2 the 10:00 match is the current one and the 10:30 match is the one queued.
  EXPECT_EQ(d["tables"][0]["table_no"], 2);
  EXPECT_EQ(d["tables"][0]["current"]["id"], ids[0]);
  EXPECT_EQ(d["tables"][0]["queued"], 1);
  EXPECT_EQ(d["tables"][1]["table_no"], 1);
  EXPECT_EQ(d["tables"][1]["current"]["id"], ids[2]);
  EXPECT_EQ(d["tables"][1]["queued"], 0);
  // Only the match with no table is pending. The two played ones appear neither here nor at a
  // table.
  ASSERT_EQ(d["pending"].size(), 1u);
  EXPECT_EQ(d["pending"][0]["id"], ids[3]);
  EXPECT_EQ(d["categories"].size(), 1u);
  EXPECT_EQ(err(call("GET", "/v1/tournaments/nadie/control-desk")), "404 TOURNAMENT_NOT_FOUND: tournament not found");
}

// ---- registrations ----

TEST_F(HandlersTest, Registrations) {
  std::string cid = tournamentWith({{"max_players", 3}});
  // Asked for as player 3 and then player 1, and answered the other way round.
  auto res = call("POST", "/v1/categories/" + cid + "/registrations", Json{{"user_ids", {uid(3), uid(1)}}}.dump());
  ASSERT_EQ(res.status, 201) << res.body;
  auto regs = js(res)["registrations"];
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0]["player"]["id"], uid(1));  // in the list's order: ranking first
  EXPECT_EQ(regs[0]["seed"], 1);
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"registrations"}}}));
  // Fills the last of the three places, so the next enrolment meets a full category.
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/registrations", Json{{"user_ids", {uid(2)}}}.dump()).status, 201);
  // Only the players asked for are answered.
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/registrations"))["registrations"].size(), 3u);

  EXPECT_EQ(err(call("POST", "/v1/categories/" + cid + "/registrations", Json{{"user_ids", {uid(4)}}}.dump()))
                .substr(0, 17),
            "409 CATEGORY_FULL");
  EXPECT_EQ(err(call("POST", "/v1/categories/" + cid + "/registrations", R"({"user_ids":"u4"})")).substr(0, 16),
            "400 INVALID_BODY");
  EXPECT_EQ(err(call("GET", "/v1/categories/nadie/registrations")), "404 CATEGORY_NOT_FOUND: category not found");

  // A full category previews as blocked, not as an error answer.
  res = call("GET", "/v1/categories/" + cid + "/registrations/preview");
  ASSERT_EQ(res.status, 200) << res.body;
  // The preview was carried out, so its status is 200 and the obstacle is told inside the body,
  // with the code a real enrolment would be refused with.
  EXPECT_EQ(js(res)["blocked"]["code"], "CATEGORY_FULL");
  EXPECT_EQ(js(res)["blocked"]["status"], "error");

  // The registration of player 1, who holds seed 1, so rejecting it can show that the seed is
  // given up.
  std::string rid = regs[0]["id"];
  events();
  EXPECT_EQ(err(call("PATCH", "/v1/registrations/" + rid, R"({"status":1})")).substr(0, 16), "400 INVALID_BODY");
  res = call("PATCH", "/v1/registrations/" + rid, R"({"status":"rejected"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["status"], "rejected");
  EXPECT_TRUE(js(res)["seed"].is_null());
  EXPECT_EQ(changes().at(0)["what"], Json({"registrations"}));

  EXPECT_EQ(err(call("DELETE", "/v1/registrations/nadie")), "404 NOT_FOUND: registration not found");
  ASSERT_EQ(call("DELETE", "/v1/registrations/" + rid).status, 204);
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"registrations"}}}));
  // Three registrations less the deleted one.
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/registrations"))["registrations"].size(), 2u);
}

// ---- groups, results, bracket and placement ----

TEST_F(HandlersTest, GenerateGroupsForceOnlyFromTheBody) {
  std::string cid = tournamentWith();
  enrol(cid, 8);
  auto res = call("POST", "/v1/categories/" + cid + "/groups");
  ASSERT_EQ(res.status, 201) << res.body;
  // Eight players are dealt into two groups.
  EXPECT_EQ(js(res)["groups"].size(), 2u);
  EXPECT_EQ(changes().at(0)["what"], Json({"groups"}));
  // One result is enough to make regrouping destructive, which the refusals that follow depend on.
  ASSERT_EQ(win(groupMatchIDs(cid)[0]).status, 200);
  // With a played match, only a forced regrouping passes.
  EXPECT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 409);
  EXPECT_EQ(call("POST", "/v1/categories/" + cid + "/groups", R"({"force":false})").status, 409);
  // A misspelt key is refused and not ignored; otherwise the caller would get the refusal for
  // played matches and not learn that the key was wrong.
  EXPECT_EQ(err(call("POST", "/v1/categories/" + cid + "/groups", R"({"forzar":true})")).substr(0, 16),
            "400 INVALID_BODY");
  EXPECT_EQ(err(call("POST", "/v1/categories/nadie/groups", R"({"force":true})")), "404 CATEGORY_NOT_FOUND: category not found");
  res = call("POST", "/v1/categories/" + cid + "/groups", R"({"force":true})");
  ASSERT_EQ(res.status, 201) << res.body;
  auto regrouped = js(res);
  for (auto& g : regrouped["groups"]) {
    // The forced regrouping throws the recorded result away, so no match may still be played.
    for (auto& m : g["matches"]) EXPECT_EQ(m["status"], "pending");
  }
}

TEST_F(HandlersTest, GroupResultsAndStandings) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  auto ids = groupMatchIDs(cid);
  events();
  auto res = win(ids[0]);
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = js(res);
  // A group match feeds no other match, so its result affects none; compare the semifinal in the
  // bracket test, which affects two.
  EXPECT_EQ(body["affected"], Json::array());
  EXPECT_EQ(body["match"]["status"], "played");
  EXPECT_EQ(body["match"]["winner_id"], body["match"]["p1"]["player"]["id"]);
  auto evs = events();
  // First the change in the matches, then the state of publishing, since the result is one more
  // operation to send.
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[0].data, Json({{"tournament_id", tid}, {"what", {"matches"}}}));
  EXPECT_EQ(evs[1].name, "sync.status");

  // "sets" null and "played" false: the sheet is emptied.
  res = call("PUT", "/v1/matches/" + ids[0] + "/result", R"({"sets":null,"played":false})");
  ASSERT_EQ(res.status, 200) << res.body;
  // Null empties the sheet, but the answer gives an empty list and not null, so readers have one
  // form to deal with.
  EXPECT_EQ(js(res)["match"]["sets"], Json::array());
  EXPECT_EQ(js(res)["match"]["status"], "pending");

  struct Case {
    std::string target, body, want;
  };
  // A number written as text fails when the body is read (400), while 11-11 is readable but no
  // finished set (422).
  for (const auto& c : std::vector<Case>{
           {ids[0], R"({"sets":[{"p1":11,"p2":3}],"x":1})", "400 INVALID_BODY"},
           {ids[0], R"({"sets":[{"p1":"11","p2":3}]})", "400 INVALID_BODY"},
           {"nadie", R"({"sets":[]})", "404 NOT_FOUND"},
           {ids[0], R"({"sets":[{"p1":11,"p2":11}]})", "422 INVALID_SETS"},
       }) {
    auto got = err(call("PUT", "/v1/matches/" + c.target + "/result", c.body));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.body;
  }
  EXPECT_EQ(err(call("GET", "/v1/matches/nadie")), "404 NOT_FOUND: match not found");
  EXPECT_EQ(js(call("GET", "/v1/matches/" + ids[1]))["id"], ids[1]);

  // This includes the first match, which was emptied above. The standings count as complete only
  // with all six played, and have one row for each of the four players.
  for (auto& id : ids) ASSERT_EQ(win(id).status, 200);
  res = call("GET", "/v1/categories/" + cid + "/standings");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(js(res)["complete"]);
  EXPECT_EQ(js(res)["groups"][0]["rows"].size(), 4u);
}

// A save names the result it was made from (`based_on`, the match's
// `result_stamp` as read): a result stored since by another road is not
// overwritten, a save without it is taken as always, a refusal of the rules
// is said first, and a table or a time does not count as a new result.
TEST_F(HandlersTest, ASaveOverAResultStoredSinceItWasReadIsRefused) {
  // A best of five is asked for outright, because the results below need up to five sets.
  std::string cid = tournamentWith({{"best_of_groups", 5}});
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  const std::string id = groupMatchIDs(cid)[0];
  // Reads the stamp from the server each time it is called, so two calls around a request show
  // whether the stored result changed.
  auto stamp = [&] { return js(call("GET", "/v1/matches/" + id))["result_stamp"].get<std::string>(); };
  auto save = [&](const std::string& sets, const std::string& basedOn) {
    Json body = {{"sets", Json::parse(sets)}};
    // With an empty stamp the key is left out altogether, which is the save that names no earlier
    // result.
    if (!basedOn.empty()) body["based_on"] = basedOn;
    return call("PUT", "/v1/matches/" + id + "/result", body.dump());
  };
  const std::string threeNil = R"([{"p1":11,"p2":3},{"p1":11,"p2":4},{"p1":11,"p2":5}])";
  // Sets one, three and five go to the second player, who wins 3-2. The other sheet is a win for
  // the first player, so the two differ in the winner as well as in the sets.
  const std::string threeTwo = R"([{"p1":9,"p2":11},{"p1":11,"p2":8},{"p1":8,"p2":11},{"p1":11,"p2":7},{"p1":5,"p2":11}])";

  const std::string unplayed = stamp();
  EXPECT_FALSE(unplayed.empty());
  // Its table and time are no result.
  ASSERT_EQ(call("PUT", "/v1/matches/" + id + "/schedule", R"({"table_no":4})").status, 200);
  // The table was just set to 4 and the stamp is the same: it follows the result and not the whole
  // match.
  EXPECT_EQ(stamp(), unplayed);
  // Read unplayed by a sheet; meanwhile another road stores 3-2.
  ASSERT_EQ(save(threeTwo, unplayed).status, 200);
  const std::string stored = stamp();
  EXPECT_NE(stored, unplayed);
  // Every view of the match says the same stamp.
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/groups"))["groups"][0]["matches"][0]["result_stamp"], stored);
  changes();

  struct Case {
    std::string name, sets, basedOn, want;  // want: "200" or "<status> <code>"
  };
  // The second case has two things wrong, a stale stamp and a set of 11-10 that is not won by two
  // points, and the set is what gets reported.
  for (const auto& c : std::vector<Case>{
           {"the sheet read it unplayed", threeNil, unplayed, "409 RESULT_CHANGED"},
           {"a broken set says so first", R"([{"p1":11,"p2":10}])", unplayed, "422 INVALID_SETS"},
           {"an unknown stamp", threeNil, "0123456789abcdef", "409 RESULT_CHANGED"},
       }) {
    auto res = save(c.sets, c.basedOn);
    EXPECT_EQ(err(res).substr(0, c.want.size()), c.want) << c.name;
    // The stored 3-2 must survive each refusal, the broken sheet included.
    EXPECT_EQ(stamp(), stored) << c.name << ": nothing is written";
  }
  EXPECT_TRUE(changes().empty()) << "a refused save announces nothing";
  EXPECT_EQ(err(save(threeNil, unplayed)),
            "409 RESULT_CHANGED: Este partido tiene otro resultado desde que se abrió la planilla: revísalo antes de "
            "reemplazarlo.");

  // Read as it is now, the same save is taken; so is one that names nothing.
  auto res = save(threeNil, stored);
  ASSERT_EQ(res.status, 200) << res.body;
  // The answer carries the new stamp, so a sheet that stays open can save again without reading
  // the match first.
  EXPECT_EQ(js(res)["match"]["result_stamp"], stamp());
  // Puts the 3-2 back over the 3-0 just stored, without naming it. The next save depends on this
  // result being there again.
  ASSERT_EQ(save(threeTwo, "").status, 200);
  // Back to the very result a sheet read (3-2 again): nothing newer is lost.
  EXPECT_EQ(save(threeNil, stored).status, 200);
  // A draft of the same sets is another result (not played).
  const std::string played = stamp();
  ASSERT_EQ(call("PUT", "/v1/matches/" + id + "/result", Json{{"sets", Json::parse(threeNil)}, {"played", false}}.dump())
                .status,
            200);
  // The same three sets, once as a played match and once as a draft, give different stamps.
  EXPECT_NE(stamp(), played);
}

// While the groups are made again (forced) a result or a schedule may name a
// match that has just gone. Each write either applies and is answered with
// its match, or is refused as not found having recorded nothing; none is an
// internal failure.
TEST_F(HandlersTest, WritesRacingARegroupingApplyOrAreRefusedWhole) {
  std::string cid = tournamentWith();
  enrol(cid, 8);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);

  // One write as its thread saw it: the kind of operation, the match it named, the status and the
  // body. The checks are made from these after the threads have ended.
  struct Outcome {
    std::string kind, match;
    int status;
    Json body;
  };
  // Guards both the list of outcomes and the flag that stops the writers. The requests themselves
  // are made outside it; holding it during them would put the writes one after the other.
  std::mutex mu;
  std::condition_variable written;
  std::vector<Outcome> outcomes;
  bool regrouping = true;
  // Even turns send a result and odd turns a schedule. One thread starts at 0 and the other at 1,
  // so at the start the two kinds run against each other.
  auto writer = [&](int seed) {
    std::vector<std::string> ids;
    for (int n = seed;; ++n) {
      // The ids are read again only once a write finds its match gone, so
      // most writes name matches that exist when they start.
      if (ids.empty()) ids = groupMatchIDs(cid);
      // Groups can be read as empty; then the turn is skipped and the ids are asked for again on
      // the next one.
      if (ids.empty()) continue;
      const std::string id = ids[static_cast<size_t>(n) % ids.size()];
      bool result = n % 2 == 0;
      // Table numbers run from 1 to 9: turn 1 sends table 2, and turn 17 sends 17 % 9 + 1 = 9.
      Response res = result ? win(id)
                            : call("PUT", "/v1/matches/" + id + "/schedule", fmt::format(R"({{"table_no":{}}})", n % 9 + 1));
      // The ids are stale once a write is refused, so they are dropped and read again on the next
      // turn.
      if (res.status != 200) ids.clear();
      std::lock_guard lk(mu);
      // Parsed without exceptions, because one that left the thread's function would end the whole
      // test program.
      outcomes.push_back({result ? "match.result" : "match.schedule", id, res.status, Json::parse(res.body, nullptr, false)});
      written.notify_all();
      // Looked at after the write has been recorded and under the same lock, so the last write of
      // each thread is counted too.
      if (!regrouping) return;
    }
  };
  std::thread a(writer, 0), b(writer, 1);
  for (int i = 0; i < 25; ++i) {
    // Forced, because the writers may have played matches, and without force that is a reason to
    // refuse.
    auto res = call("POST", "/v1/categories/" + cid + "/groups", R"({"force":true})");
    EXPECT_EQ(res.status, 201) << res.body;
    // The next regrouping only once the writers have had a few turns, so
    // that each one lands among writes in flight.
    std::unique_lock lk(mu);
    // Waits for six more outcomes from the two writers together. The target is fixed under the
    // lock, and the condition is tested again on each wake-up, so an early or stray notification
    // does not end the wait.
    size_t target = outcomes.size() + 6;
    written.wait(lk, [&] { return outcomes.size() >= target; });
  }
  {
    std::lock_guard lk(mu);
    // Set under the lock that the writers hold when they read it. Each finishes the write it is in
    // and leaves, and only then do the joins return.
    regrouping = false;
  }
  a.join();
  b.join();

  // Every write answered 200 named its match and left one operation; every
  // other one is a not-found that left none.
  std::map<std::pair<std::string, std::string>, int64_t> applied;
  for (const auto& o : outcomes) {
    // The entry is created at zero even for a refused write, so the loop below also checks that
    // matches with refusals only have no operation at all.
    auto& n = applied[{o.kind, o.match}];
    if (o.status == 200) {
      // A result answers with the match under "match" and a schedule with the match itself, so the
      // id is read from different places.
      EXPECT_EQ(o.kind == "match.result" ? o.body["match"]["id"] : o.body["id"], o.match) << o.body;
      ++n;
    } else {
      EXPECT_EQ(o.status, 404) << o.kind << ": " << o.body;
      EXPECT_EQ(o.body["code"], "NOT_FOUND") << o.body;
    }
  }
  for (const auto& [write, n] : applied) {
    // A result's operation keeps the match id at the top of its arguments; a schedule's keeps it
    // in a list of items, even for a single match.
    std::string where = write.first == "match.result" ? "$.match_id" : "$.items[0].match_id";
    // One operation for each write answered with 200. A refused write that left one would make the
    // count too high, and a lost one too low.
    EXPECT_EQ(quelvas::testing::countOf(
                  *db, fmt::format("SELECT COUNT(*) FROM ops WHERE kind = ? AND json_extract(args, '{}') = ?", where),
                  {write.first, write.second}),
              n)
        << write.first << " " << write.second;
  }
}

TEST_F(HandlersTest, BracketResultsSwapAndPlacement) {
  std::string cid = tournamentWith({{"format", "single_elim"}, {"third_place", true}});
  enrol(cid, 4);
  events();
  EXPECT_EQ(err(call("GET", "/v1/categories/" + cid + "/bracket")),
            "404 NO_BRACKET: la categoría todavía no tiene llave");
  auto res = call("POST", "/v1/categories/" + cid + "/bracket");
  ASSERT_EQ(res.status, 201) << res.body;
  auto b = js(res);
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"bracket"}}}));
  // A second bracket over the first is refused; it takes the PUT with its confirmation word, used
  // at the end of this test.
  EXPECT_EQ(call("POST", "/v1/categories/" + cid + "/bracket").status, 409);
  ASSERT_EQ(b["rounds"].size(), 3u);  // semifinals, final, third place
  std::string semi = b["rounds"][0]["matches"][0]["id"];
  std::string semi2 = b["rounds"][0]["matches"][1]["id"];
  std::string final = b["rounds"][1]["matches"][0]["id"];
  std::string third = b["rounds"][2]["matches"][0]["id"];

  // Swapping the places of an undecided match.
  auto before = b["rounds"][0]["matches"][0];
  res = call("POST", "/v1/matches/" + semi + "/swap");
  ASSERT_EQ(res.status, 200) << res.body;
  // The first place now holds the player who had the second one before the swap.
  EXPECT_EQ(js(res)["p1"]["player"], before["p2"]["player"]);
  EXPECT_EQ(changes().at(0)["what"], Json({"matches"}));
  EXPECT_EQ(err(call("POST", "/v1/matches/nadie/swap")).substr(0, 13), "404 NOT_FOUND");

  res = win(semi);
  ASSERT_EQ(res.status, 200) << res.body;
  auto affected = js(res)["affected"];
  // A semifinal feeds two matches, the final with its winner and the third-place match with its
  // loser. They are compared as a set, so their order in the answer is left open.
  ASSERT_EQ(affected.size(), 2u) << res.body;
  std::set<std::string> got{affected[0]["id"], affected[1]["id"]};
  EXPECT_EQ(got, (std::set<std::string>{final, third}));
  ASSERT_EQ(win(semi2).status, 200);
  // Once decided, the match has sent its players on and its places can no longer be exchanged.
  EXPECT_EQ(err(call("POST", "/v1/matches/" + semi + "/swap")).substr(0, 3), "409");

  auto p = js(call("GET", "/v1/categories/" + cid + "/placement"));
  // The semifinals alone do not settle the places; both the final and the third-place match are
  // needed.
  EXPECT_EQ(p["complete"], false);
  ASSERT_EQ(win(final).status, 200);
  ASSERT_EQ(win(third).status, 200);
  res = call("GET", "/v1/categories/" + cid + "/placement");
  ASSERT_EQ(res.status, 200) << res.body;
  p = js(res);
  EXPECT_EQ(p["complete"], true);
  ASSERT_EQ(p["places"].size(), 4u);
  EXPECT_EQ(p["places"][0]["place"], 1);
  // First place, the winner of the final and the bracket's champion are read from three different
  // answers and have to be the same player.
  EXPECT_EQ(p["places"][0]["player"]["id"], js(call("GET", "/v1/matches/" + final))["winner_id"]);
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/bracket"))["champion"]["id"], p["places"][0]["player"]["id"]);
  events();

  res = call("PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"REGENERAR"})");
  // The bracket is made anew without results, so it has no champion, and the old state is kept in
  // one copy.
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(js(res)["champion"].is_null());
  EXPECT_EQ(changes().at(0)["what"], Json({"bracket"}));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_TRUE(backups()[0].ends_with("-regenerar-llave.db"));
}

// "Borrar planilla" then "Guardar borrador" on a semifinal whose final and
// third-place match are played: refused like another winner, naming both,
// and nothing changes. Cleared from the last match back, it is taken.
TEST_F(HandlersTest, ClearingASemifinalWhosePlayersPlayedOnIsRefused) {
  std::string cid = tournamentWith({{"format", "single_elim"}, {"third_place", true}});
  const Knockout ko = knockoutOfFour(cid);
  ASSERT_FALSE(ko.semi.empty());
  const std::string &semi = ko.semi, &semi2 = ko.semi2, &final = ko.final, &third = ko.third;
  Response res;
  // The semifinals come first because they supply the players of the other two matches.
  for (const auto& id : {semi, semi2, final, third}) ASSERT_EQ(win(id).status, 200);
  const std::string clear = R"({"sets":[],"played":false})";
  const auto ops = quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops");
  events();

  // The final was played with this match's winner and the third-place match with its loser, so the
  // refusal names both matches and both roles.
  EXPECT_EQ(err(call("PUT", "/v1/matches/" + semi + "/result", clear)),
            "409 MATCH_CLOSED: Primero borra el resultado de la Final y del partido por el 3er lugar: ya se jugaron "
            "con el ganador y el perdedor de este partido.");
  // Saving a set as a draft also takes away the decided winner, so it is refused in the same words
  // as an empty sheet.
  EXPECT_EQ(err(call("PUT", "/v1/matches/" + semi + "/result", R"({"sets":[{"p1":11,"p2":2}],"played":false})")),
            "409 MATCH_CLOSED: Primero borra el resultado de la Final y del partido por el 3er lugar: ya se jugaron "
            "con el ganador y el perdedor de este partido.");
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"), ops);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(js(call("GET", "/v1/matches/" + semi))["status"], "played");
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/placement"))["complete"], true);

  // The road: the later matches first, then the semifinal.
  ASSERT_EQ(call("PUT", "/v1/matches/" + final + "/result", clear).status, 200);
  // With the final cleared, only the third-place match still stands in the way, and the words now
  // name that match and the loser alone.
  EXPECT_EQ(err(call("PUT", "/v1/matches/" + semi + "/result", clear)),
            "409 MATCH_CLOSED: Primero borra el resultado del partido por el 3er lugar: ya se jugó con el perdedor "
            "de este partido.");
  ASSERT_EQ(call("PUT", "/v1/matches/" + third + "/result", clear).status, 200);
  // Nothing played depends on the semifinal any more, so the request refused above is now
  // accepted.
  res = call("PUT", "/v1/matches/" + semi + "/result", clear);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["match"]["status"], "pending");
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/placement"))["complete"], false);
}

// A semifinal cleared, then the quarterfinal before it corrected: the final
// and the third-place match still hold the semifinal's former players in
// their stored rows, but every view shows those places as waiting, the desk
// offers neither match (at a table or waiting for one) and neither takes a
// result until the semifinal is decided again.
TEST_F(HandlersTest, APlaceFedByAClearedMatchWaitsInEveryView) {
  std::string cid = tournamentWith({{"format", "single_elim"}, {"third_place", true}});
  enrol(cid, 8);
  auto res = call("POST", "/v1/categories/" + cid + "/bracket");
  ASSERT_EQ(res.status, 201) << res.body;
  auto rounds = js(res)["rounds"];
  ASSERT_EQ(rounds.size(), 4u);  // quarterfinals, semifinals, final, third place
  const std::string qf1 = rounds[0]["matches"][0]["id"], semi1 = rounds[1]["matches"][0]["id"],
                    semi2 = rounds[1]["matches"][1]["id"], final = rounds[2]["matches"][0]["id"],
                    third = rounds[3]["matches"][0]["id"];
  // The first player wins all the quarterfinals and both semifinals. The final and the third-place
  // match are filled but not played, so the semifinal can still be cleared.
  for (const auto& m : rounds[0]["matches"]) ASSERT_EQ(win(m["id"]).status, 200);
  ASSERT_EQ(win(semi1).status, 200);
  ASSERT_EQ(win(semi2).status, 200);
  // Kept from before the clearing, as its two players are what the stored rows of the later
  // matches are compared with.
  const Json semi = js(call("GET", "/v1/matches/" + semi1));
  const std::string former = semi["p1"]["player"]["id"];
  // With a table assigned, the final would appear under the desk's tables if it were taken for a
  // match ready to play.
  ASSERT_EQ(call("PUT", "/v1/matches/" + final + "/schedule", R"({"table_no":5})").status, 200);

  ASSERT_EQ(call("PUT", "/v1/matches/" + semi1 + "/result", R"({"sets":[],"played":false})").status, 200);
  // Turns the first quarterfinal round: its second player now wins 3-0 and takes the first place
  // of the semifinal.
  res = call("PUT", "/v1/matches/" + qf1 + "/result",
             R"({"sets":[{"p1":3,"p2":11},{"p1":3,"p2":11},{"p1":3,"p2":11}]})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(call("GET", "/v1/matches/" + semi1))["p1"]["player"]["id"], js(res)["match"]["p2"]["player"]["id"]);
  // The stored rows keep the former semifinal's players.
  const std::string beaten = semi["p2"]["player"]["id"];
  // Each half of the condition fits one row, the final with the former winner and the third-place
  // match with the former loser, which makes 2. It shows that the views below work the waiting
  // places out and do not simply read empty rows.
  EXPECT_EQ(quelvas::testing::countOf(*db, fmt::format("SELECT COUNT(*) FROM bracket_matches WHERE "
                                                       "(id = '{}' AND p1_id = '{}') OR (id = '{}' AND p1_id = '{}')",
                                                       final, former, third, beaten)),
            2);

  const Json waitingWinner = {{"player", nullptr}, {"source", "bracket_winner"},
                              {"source_label", "Ganador del partido 1"}, {"seed", nullptr}};
  const Json waitingLoser = {{"player", nullptr}, {"source", "bracket_loser"},
                             {"source_label", "Perdedor de semifinal"}, {"seed", nullptr}};
  auto b = js(call("GET", "/v1/categories/" + cid + "/bracket"));
  EXPECT_EQ(b["rounds"][2]["matches"][0]["p1"], waitingWinner);
  EXPECT_EQ(b["rounds"][3]["matches"][0]["p1"], waitingLoser);
  // The other place is fed by the second semifinal, which is still decided, so its player stays
  // visible.
  EXPECT_FALSE(b["rounds"][2]["matches"][0]["p2"]["player"].is_null());
  EXPECT_EQ(js(call("GET", "/v1/matches/" + final))["p1"], waitingWinner);
  EXPECT_EQ(js(call("GET", "/v1/matches/" + third))["p1"], waitingLoser);
  auto desk = js(call("GET", "/v1/tournaments/" + tid + "/control-desk"));
  // Gathers the ids from both the waiting list and the tables, so a match offered in either place
  // would be noticed.
  std::set<std::string> offered;
  for (const auto& m : desk["pending"]) offered.insert(m["id"]);
  for (const auto& t : desk["tables"]) offered.insert(t["current"]["id"]);
  // Only the cleared semifinal can be played: the other matches are either played or waiting for
  // it.
  EXPECT_EQ(offered, (std::set<std::string>{semi1}));

  int64_t ops = quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops");
  // A match with a waiting place refuses a result and names the match it waits for. The final
  // waits for the winner and the third-place match for the loser.
  EXPECT_EQ(err(win(final)), "409 MATCH_NOT_READY: El partido espera al ganador de Semifinal 1.");
  EXPECT_EQ(err(win(third)), "409 MATCH_NOT_READY: El partido espera al perdedor de Semifinal 1.");
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"), ops);

  // Decided again, the semifinal's winner takes the place.
  res = win(semi1);
  ASSERT_EQ(res.status, 200) << res.body;
  // The new winner is the player whom the corrected quarterfinal sent on, not the one the final's
  // row had kept.
  const std::string winner = js(res)["match"]["winner_id"];
  EXPECT_EQ(js(call("GET", "/v1/matches/" + final))["p1"]["player"]["id"], winner);
  ASSERT_EQ(win(final).status, 200);
  ASSERT_EQ(win(third).status, 200);
  EXPECT_EQ(js(call("GET", "/v1/categories/" + cid + "/bracket"))["champion"]["id"], winner);
}

// A closed category and a finished tournament keep their play: every route
// that would change it answers 409 with the service's words, before any
// backup and without an event or an operation; reading, printing, the names,
// closing and reopening and the tournament's status go on, and once the
// category is reopened or the tournament back in play a correction is taken.
TEST_F(HandlersTest, AClosedCategoryAndAFinishedTournamentKeepTheirPlay) {
  std::string cid = tournamentWith({{"format", "single_elim"}, {"third_place", true}});
  const Knockout ko = knockoutOfFour(cid);
  ASSERT_FALSE(ko.semi.empty());
  const std::string &semi = ko.semi, &semi2 = ko.semi2, &final = ko.final, &third = ko.third;
  Response res;
  ASSERT_EQ(win(semi).status, 200);
  ASSERT_EQ(win(semi2).status, 200);
  // The third-place match is left open on purpose, so the refusals are tried on a played match and
  // on an unplayed one.
  ASSERT_EQ(win(final).status, 200);
  const std::string rid = js(call("GET", "/v1/categories/" + cid + "/registrations"))["registrations"][3]["id"];
  // Three sets for the second player, the reverse of win(), so an accepted save changes the
  // winner.
  const std::string threeNil = R"({"sets":[{"p1":3,"p2":11},{"p1":3,"p2":11},{"p1":3,"p2":11}]})";
  struct Case {
    std::string method, target, body;
  };
  // Results, drafts, swaps, schedules, groups, brackets, resets and registrations: requests that
  // would go through or fail for other reasons, and that must all give the one refusal of the
  // state.
  const std::vector<Case> playChanges = {
      {"PUT", "/v1/matches/" + final + "/result", threeNil},
      {"PUT", "/v1/matches/" + final + "/result", R"({"sets":[],"played":false})"},
      {"PUT", "/v1/matches/" + third + "/result", threeNil},
      {"POST", "/v1/matches/" + third + "/swap", ""},
      {"PUT", "/v1/matches/" + third + "/schedule", R"({"table_no":3})"},
      {"PUT", "/v1/schedule/round", Json{{"items", {{{"match_id", third}, {"table_no", 3}}}}}.dump()},
      {"POST", "/v1/categories/" + cid + "/groups", R"({"force":true})"},
      {"POST", "/v1/categories/" + cid + "/bracket", ""},
      {"PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"REGENERAR"})"},
      {"POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})"},
      {"POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})"},
      {"PATCH", "/v1/registrations/" + rid, R"({"status":"rejected"})"},
      {"DELETE", "/v1/registrations/" + rid, ""},
  };
  // Runs the whole list against one expected text. Operations, copies and events are checked after
  // the list, so a request that copied the database before it noticed the state would show up.
  auto expectRefused = [&](const std::string& want) {
    events();
    const auto ops = quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops");
    for (const auto& c : playChanges) {
      EXPECT_EQ(err(call(c.method, c.target, c.body)), want) << c.method << " " << c.target;
    }
    EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"), ops);
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(events().empty());
  };
  // What goes on whatever the state.
  auto expectAllowed = [&](const std::string& name) {
    // Reading is not limited by the state, the printed bracket and the control desk included.
    for (const std::string& target :
         {"/v1/categories/" + cid, "/v1/categories/" + cid + "/bracket", "/v1/categories/" + cid + "/placement",
          "/v1/categories/" + cid + "/registrations", "/v1/matches/" + final, "/v1/tournaments/" + tid,
          "/v1/tournaments/" + tid + "/control-desk", "/v1/print/bracket?category_id=" + cid}) {
      EXPECT_EQ(call("GET", target).status, 200) << target;
    }
    // The name and the description are no part of the play, so they can be changed while the
    // category is closed or the tournament finished.
    res = call("PATCH", "/v1/categories/" + cid, Json{{"name", name}, {"description", "Final a las 18:00"}}.dump());
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(js(res)["name"], name);
    res = call("PATCH", "/v1/tournaments/" + tid, Json{{"name", "Copa " + name}}.dump());
    ASSERT_EQ(res.status, 200) << res.body;
  };

  res = call("POST", "/v1/categories/" + cid + "/close");
  ASSERT_EQ(res.status, 200) << res.body;
  expectRefused("409 CATEGORY_CLOSED: La categoría está cerrada: reábrela para cambiar sus partidos.");
  // Enrolling has words of its own in a closed category, so it cannot be part of the shared list.
  EXPECT_EQ(err(call("POST", "/v1/categories/" + cid + "/registrations", Json{{"user_ids", {uid(9)}}}.dump())),
            "409 CATEGORY_CLOSED: La categoría está cerrada: reábrela para inscribir.");
  expectAllowed("Cerrada");
  EXPECT_EQ(js(call("GET", "/v1/matches/" + final))["status"], "played");

  // Reopened ("Reabrir categoría"), the final is corrected.
  res = call("DELETE", "/v1/categories/" + cid + "/close");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(js(res)["closed_at"].is_null());
  // The same correction that was refused while the category was closed.
  res = call("PUT", "/v1/matches/" + final + "/result", threeNil);
  ASSERT_EQ(res.status, 200) << res.body;
  // The second player of the final. It is kept to show later that the finished tournament did not
  // change the result.
  const std::string corrected = js(res)["match"]["winner_id"];

  // Finished ("Finalizar torneo"): the same refusals, in the tournament's words.
  res = call("PATCH", "/v1/tournaments/" + tid, R"({"status":"finished"})");
  ASSERT_EQ(res.status, 200) << res.body;
  expectRefused("409 TOURNAMENT_FINISHED: El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.");
  // Also for a closed category of it: the tournament is said first.
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/close").status, 200);
  expectRefused("409 TOURNAMENT_FINISHED: El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.");
  ASSERT_EQ(call("DELETE", "/v1/categories/" + cid + "/close").status, 200);
  expectAllowed("Terminada");
  EXPECT_EQ(js(call("GET", "/v1/matches/" + final))["winner_id"], corrected);

  // Back in play ("Volver a poner en juego"), a correction goes through.
  res = call("PATCH", "/v1/tournaments/" + tid, R"({"status":"in_progress"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["status"], "in_progress");
  res = win(final);
  ASSERT_EQ(res.status, 200) << res.body;
  // win() gives the final back to its first player, so the winner has to differ from the corrected
  // one.
  EXPECT_NE(js(res)["match"]["winner_id"], corrected);
  ASSERT_EQ(win(third).status, 200);
}

// ---- schedules ----

TEST_F(HandlersTest, ScheduleMatchBodies) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  std::string id = groupMatchIDs(cid)[0];
  events();
  auto res = call("PUT", "/v1/matches/" + id + "/schedule", R"({"scheduled_at":"2024-03-10T10:00:00-03:00","table_no":3})");
  ASSERT_EQ(res.status, 200) << res.body;
  // The time is given with an offset and answered in UTC: 10:00 at -03:00 is 13:00Z.
  EXPECT_EQ(js(res)["scheduled_at"], "2024-03-10T13:00:00Z");
  EXPECT_EQ(js(res)["table_no"], 3);
  EXPECT_EQ(changes().at(0), Json({{"tournament_id", tid}, {"what", {"matches"}}}));

  // null clears the time; the table stays.
  res = call("PUT", "/v1/matches/" + id + "/schedule", R"({"scheduled_at":null})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(js(res)["scheduled_at"].is_null());
  // A key that is left out keeps its value, while null clears it; the request named the time only.
  EXPECT_EQ(js(res)["table_no"], 3);
  EXPECT_EQ(changes().size(), 1u);

  struct Case {
    std::string body, want;
  };
  // In the third body both fields are wrong and the time is the one reported. An object with no
  // keys is readable and is refused for having nothing to change.
  for (const auto& c : std::vector<Case>{
           {R"({"table_no":"3"})", "400 INVALID_BODY: table_no tiene que ser un entero o null"},
           {R"({"table_no":2.5})", "400 INVALID_BODY: table_no tiene que ser un entero o null"},
           {R"({"scheduled_at":5,"table_no":"x"})", "400 INVALID_BODY: scheduled_at tiene que ser texto o null"},
           {R"({"mesa":1})", "400 INVALID_BODY: cuerpo inválido: "},
           {"[1]", "400 INVALID_BODY: cuerpo inválido: "},
           {"", "400 INVALID_BODY: cuerpo inválido: "},
           {"{}", "400 EMPTY_PATCH"},
       }) {
    auto got = err(call("PUT", "/v1/matches/" + id + "/schedule", c.body));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.body;
  }
  EXPECT_EQ(err(call("PUT", "/v1/matches/nadie/schedule", R"({"table_no":1})")).substr(0, 13), "404 NOT_FOUND");
  EXPECT_TRUE(changes().empty());
}

TEST_F(HandlersTest, ScheduleRound) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  auto ids = groupMatchIDs(cid);
  events();
  Json items = Json::array();
  for (size_t i = 0; i < ids.size(); ++i) {
    // Tables are numbered from 1, so the six matches get tables 1 to 6.
    items.push_back({{"match_id", ids[i]}, {"scheduled_at", "2024-03-10T10:00:00Z"}, {"table_no", i + 1}});
  }
  auto bad = items;
  // The fourth item gets a key that is not known, after three good ones, to see whether the first
  // three are applied.
  bad[3]["mesa"] = 1;
  Json tooMany = Json::array();
  // One more than the 128 allowed. The match exists and each item is well formed, so the number of
  // items is what the refusal names.
  for (int i = 0; i < 129; ++i) tooMany.push_back({{"match_id", ids[0]}, {"table_no", 1}});
  struct Case {
    std::string body, want;
  };
  for (const auto& c : std::vector<Case>{
           {Json{{"items", bad}}.dump(), "400 INVALID_BODY: campo desconocido: mesa"},
           {R"({"items":[{"match_id":"m","table_no":"1"}]})", "400 INVALID_BODY: table_no tiene que ser un entero o null"},
           {R"({"items":[5]})", "400 INVALID_BODY: cuerpo inválido: "},
           {R"({"items":[],"x":1})", "400 INVALID_BODY: cuerpo inválido: "},
           {R"({"items":[]})", "422 INVALID_INPUT: se programan entre 1 y 128 partidos por vez"},
           {Json{{"items", tooMany}}.dump(), "422 INVALID_INPUT: se programan entre 1 y 128 partidos por vez"},
       }) {
    auto got = err(call("PUT", "/v1/schedule/round", c.body));
    // The failure message shows only the first 80 bytes, because the body with 129 items is long.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.body.substr(0, 80);
  }
  EXPECT_TRUE(changes().empty());
  // The first item was good in the body with the unknown key, yet its match has no table: a round
  // is taken whole or not at all.
  EXPECT_TRUE(js(call("GET", "/v1/matches/" + ids[0]))["table_no"].is_null());

  auto res = call("PUT", "/v1/schedule/round", Json{{"items", items}}.dump());
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_TRUE(res.body.empty());
  // Six matches are changed by one request and announced once.
  EXPECT_EQ(changes(), std::vector<Json>{Json({{"tournament_id", tid}, {"what", {"matches"}}})});
  // The sixth match has index 5 and so table 6.
  EXPECT_EQ(js(call("GET", "/v1/matches/" + ids[5]))["table_no"], 6);
}

// ---- sync ----

TEST_F(HandlersTest, SyncStatusAndSyncNow) {
  // Without a callback set, the request is still accepted with 202 and an empty body.
  auto res = call("POST", "/v1/sync/now");
  EXPECT_EQ(res.status, 202);
  EXPECT_TRUE(res.body.empty());
  EXPECT_TRUE(res.contentType.empty());
  int kicks = 0;
  srv->SetSyncKick([&] { ++kicks; });
  EXPECT_EQ(call("POST", "/v1/sync/now").status, 202);
  // Only the second request is counted, as the callback was set between the two.
  EXPECT_EQ(kicks, 1);
  EXPECT_TRUE(events().empty());

  tournamentWith();
  res = call("GET", "/v1/sync/status?tournament_id=" + tid);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["state"], "pending");
  EXPECT_EQ(js(res)["pending_ops"], 1);
  // An unknown tournament is no error here; it simply has nothing pending. Without a filter, the
  // operations of all tournaments are counted.
  EXPECT_EQ(js(call("GET", "/v1/sync/status?tournament_id=otro"))["pending_ops"], 0);
  EXPECT_EQ(js(call("GET", "/v1/sync/status"))["pending_ops"], 1);
}

// ---- a full disk while running ----

using quelvas::testing::FaultyDisk;

// Runs the same helpers on a disk that can be told to fail. A failure set with fail() holds for
// the writes that follow until another is set, so tests return to "none" before they expect a
// change to succeed.
class HandlersOnFullDiskTest : public HandlersTest {
 protected:
  FaultyDisk disk;  // made before the database opens, gone after it closes
};

// A change the disk has no room for is answered as such, not as an internal
// error, whether the change itself or the backup before it fails; nothing of
// it stays, reads still work, and once there is room again the same change
// goes through.
TEST_F(HandlersOnFullDiskTest, ChangesAreRefusedAsDiskFull) {
  std::string cid = tournamentWith();
  const std::string full = "507 DISK_FULL: el disco está lleno: libera espacio y vuelve a intentarlo";
  Json body = {{"name", "Copa 2"}, {"date", "2024-03-10"}, {"categories", {{{"name", "Todo competidor"}}}}};
  // Set only after the tournament was made, so the preparation has room and the request under test
  // has none.
  disk.fail(FaultyDisk::Failure::full);
  EXPECT_EQ(err(call("POST", "/v1/tournaments", body.dump())), full);
  // Another kind of failure on a route that copies the database before it changes anything; the
  // caller gets the same answer.
  disk.fail(FaultyDisk::Failure::noSpace);
  EXPECT_EQ(err(call("DELETE", "/v1/categories/" + cid)), full);
  // An export with no room leaves no working copy behind.
  fs::create_directories(dir / "out");
  EXPECT_EQ(err(call("POST", "/v1/tournaments/" + tid + "/export",
                     Json{{"path", (dir / "out" / "copa.zavtorneo").string()}}.dump())),
            full);
  // Neither the export nor a half-written working file may stay in the folder.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(backups().empty());
  // The failure is still set here, so these reads show that a full disk stops changes only.
  auto res = call("GET", "/v1/tournaments/" + tid);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(js(res)["categories"].size(), 1u);
  EXPECT_EQ(js(call("GET", "/v1/tournaments"))["tournaments"].size(), 1u);

  disk.fail(FaultyDisk::Failure::none);
  // The very body that was refused now succeeds, which shows that nothing of the first try was
  // left in its way.
  EXPECT_EQ(call("POST", "/v1/tournaments", body.dump()).status, 201);
  EXPECT_EQ(js(call("GET", "/v1/tournaments"))["tournaments"].size(), 2u);
}

// A change refused for a full disk stops publishing at once: the status of
// every tournament says so, announced, and not the last reason the worker
// could record before the disk filled; a change that goes through once
// there is room ends it.
TEST_F(HandlersOnFullDiskTest, AFullDiskIsThePublicationStatusAtOnce) {
  tournamentWith();
  // Plays the part of a worker that recorded an earlier error. The row may or may not exist
  // already, so the statement inserts or updates.
  sql("INSERT INTO sync_state (tournament_id, last_error, last_error_at) VALUES (?, ?, ?) "
      "ON CONFLICT (tournament_id) DO UPDATE SET last_error = excluded.last_error, last_error_at = excluded.last_error_at",
      {store::Value(tid), store::Value(std::string(R"({"code":"MAINTENANCE","msg":"en mantenimiento"})")),
       store::Value(std::string("2024-03-10T12:00:00Z"))});
  auto status = [&](const std::string& query) { return js(call("GET", "/v1/sync/status" + query)); };
  EXPECT_EQ(status("")["last_error"]["msg"], "en mantenimiento");

  Json body = {{"name", "Copa 2"}, {"date", "2024-03-10"}, {"categories", {{{"name", "Todo competidor"}}}}};
  disk.fail(FaultyDisk::Failure::full);
  ASSERT_EQ(call("POST", "/v1/tournaments", body.dump()).status, 507);
  bool announced = false;
  // The refusal may come with other events, so it is enough that one of them is the publication's
  // status.
  for (const auto& e : events()) announced = announced || e.name == "sync.status";
  EXPECT_TRUE(announced);
  // Asked with and without a tournament, since the full disk concerns all of them and must hide
  // the error recorded for this one.
  for (const std::string& query : {std::string(), "?tournament_id=" + tid}) {
    Json s = status(query);
    EXPECT_EQ(s["state"], "error") << query;
    EXPECT_EQ(s["last_error"]["code"], "DISK_FULL") << query;
    EXPECT_EQ(s["last_error"]["msg"], "el disco está lleno: libera espacio y vuelve a intentarlo") << query;
  }
  // The list's rows say the same.
  Json listed = js(call("GET", "/v1/tournaments"))["tournaments"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["sync"]["last_error"]["code"], "DISK_FULL");
  // A refusal of another kind changes nothing of it.
  EXPECT_EQ(call("POST", "/v1/tournaments", Json{{"name", "Sin fecha"}}.dump()).status, 422);
  EXPECT_EQ(status("")["last_error"]["code"], "DISK_FULL");

  disk.fail(FaultyDisk::Failure::none);
  ASSERT_EQ(call("POST", "/v1/tournaments", body.dump()).status, 201);
  // The successful change ends the disk trouble, and the error stored in the row, which was
  // covered and not overwritten, is seen again.
  EXPECT_EQ(status("")["last_error"]["msg"], "en mantenimiento");  // the worker's own, until its next pass
}

// ---- the database or its disk in trouble while running ----

// A backups disk and a data disk that fail: each is said with the folder
// whose disk it is, under a code of its own rather than "error interno del
// núcleo"; nothing of the refused change stays, and the other disk goes on.
TEST_F(HandlersOnFullDiskTest, FailingDisksAreNamed) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  events();
  const std::string data = dir.string(), folder = (dir / "backups").string();

  // The second argument limits the failure to paths that contain it, so only the copies fail and
  // the database's own folder keeps working.
  disk.fail(FaultyDisk::Failure::brokenIO, "/backups/");
  // The expected words come from the server's own fault texts. The second argument, true here, is
  // for a copy made ahead of a change, and false is used for the day's copy.
  EXPECT_EQ(err(call("POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})")),
            "500 DISK_ERROR: " + srv->backups().faults().copyFailed(CopyTrouble::disk, true).msg());
  EXPECT_EQ(groupMatchIDs(cid).size(), 6u);  // not done without its copy
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(changes().empty());
  // The backups disk is still failing, but this change makes no copy and so does not need it.
  EXPECT_EQ(call("PATCH", "/v1/tournaments/" + tid, R"({"city":"Talca"})").status, 200);
  events();

  // Without a path the failure holds for the data folder as well, so the change itself cannot be
  // stored and the data folder is the one named.
  disk.fail(FaultyDisk::Failure::brokenIO);
  std::string said = err(call("PATCH", "/v1/tournaments/" + tid, R"({"city":"Linares"})"));
  EXPECT_EQ(said, "500 DISK_ERROR: " + StorageFaults(data, folder).words(store::Fault::io, When::running));
  EXPECT_NE(said.find("el disco de la carpeta de datos " + data + " falló"), std::string::npos) << said;
  disk.fail(FaultyDisk::Failure::none);
  EXPECT_TRUE(changes().empty());
  // The city is from the accepted change; "Linares" was refused with the broken disk.
  EXPECT_EQ(js(call("GET", "/v1/tournaments/" + tid))["city"], "Talca");
}

// A backups folder that cannot be written (read-only, or a plain file where
// the folder should be): a reset that copies first is refused as a disk
// trouble naming the folder, and nothing changes; the day's copy says the
// same in its own words; the answers are logged.
TEST_F(HandlersTest, AnUnwritableBackupsFolderRefusesTheResetInWords) {
  std::string cid = tournamentWith();
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  events();
  const fs::path folder = dir / "backups";
  // Worked out once, before the folder is spoilt: both ways of making it unwritable have to give
  // these same words.
  const std::string refusal =
      "500 DISK_ERROR: " + srv->backups().faults().copyFailed(CopyTrouble::unwritable, true).msg();
  EXPECT_NE(refusal.find("carpeta de copias de seguridad " + folder.string() + ": "), std::string::npos) << refusal;
  EXPECT_TRUE(refusal.ends_with("(no se cambió nada)")) << refusal;

  auto tryAll = [&](const std::string& how) {
    SCOPED_TRACE(how);
    // Made anew in each round, so a line logged in the first cannot satisfy the second.
    testing::LogWatch log;
    EXPECT_EQ(err(call("POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})")), refusal);
    EXPECT_EQ(err(call("POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})")), refusal);
    // A wait of zero means that the line must already be there when the answer has been given.
    EXPECT_TRUE(log.waitFor("error del núcleo: no se pudo respaldar antes de reset-categoria: DISK_ERROR: ",
                            std::chrono::milliseconds(0)));
    EXPECT_EQ(groupMatchIDs(cid).size(), 6u);
    EXPECT_TRUE(changes().empty());
    // Called directly, as no request asks for the day's copy here. It fails with the same code,
    // but its words do not speak of a refused change.
    auto daily = srv->backups().DailyBackup();
    ASSERT_FALSE(daily);
    ASSERT_TRUE(daily.error().is("DISK_ERROR")) << daily.error().text();
    EXPECT_EQ(daily.error().coded()->msg(), srv->backups().faults().copyFailed(CopyTrouble::unwritable, false).msg());
    EXPECT_NE(daily.error().coded()->msg().find(folder.string()), std::string::npos);
  };

  { std::ofstream(folder) << "no soy una carpeta"; }
  tryAll("a plain file named backups");
  // The plain file has to go before a real folder can take its place.
  fs::remove(folder);

  fs::create_directories(folder);
  {
    quelvas::testing::ReadOnlyFolder readOnly(folder.string());
    // If the folder could still be written, the requests below would succeed and show nothing
    // about a read-only one, so the test stops here.
    ASSERT_FALSE(readOnly.writable());
    tryAll("a read-only folder");
    // A refused copy leaves no partial file behind.
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // Writable again, the same reset goes through.
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})").status, 204);
  EXPECT_TRUE(groupMatchIDs(cid).empty());
  EXPECT_EQ(backups().size(), 1u);
}

// The database unwritable: every destructive operation copies first, then
// fails; each copy is removed with it, so failed tries never push the day's
// copy (or any older one) out of the twenty kept. One that succeeds keeps its
// copy and lets the oldest go.
TEST_F(HandlersOnFullDiskTest, TheCopyOfAFailedOperationIsRemoved) {
  std::string cid = tournamentWith();
  // The ids are not needed. The call is there for the bracket it makes, which gives each of the
  // operations below something to remove.
  knockoutOfFour(cid);
  // The helper only records its failures, so they are checked here before the test goes on.
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(srv->backups().DailyBackup());
  const fs::path folder = dir / "backups";
  // Fills the folder up to the limit: with the day's copy already there, nineteen files make
  // twenty. Their names are dated 2000, so they sort as older than the day's copy.
  for (size_t i = 1; i < kBackupsKept; ++i) {
    std::ofstream(folder / fmt::format("quelvas-20000101-0000{:02d}.000-reset-torneo.db", i)) << "copia";
  }
  auto kept = [&] {
    // Sorted by name, which is by time, so two listings can be compared directly and the oldest
    // copy is the first.
    auto names = backups();
    std::ranges::sort(names);
    return names;
  };
  const auto before = kept();
  ASSERT_EQ(before.size(), kBackupsKept);

  struct Try {
    std::string method, target, body;
  };
  const std::vector<Try> tries = {
      {"PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"REGENERAR"})"},
      {"POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})"},
      {"POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})"},
      {"DELETE", "/v1/categories/" + cid, ""},
  };
  // Only paths with the database's own name fail. The copy into the backups folder can be made,
  // and the change after it cannot.
  disk.fail(FaultyDisk::Failure::brokenIO, "/quelvas.db");
  for (const auto& t : tries) {
    SCOPED_TRACE(t.target);
    EXPECT_TRUE(err(call(t.method, t.target, t.body)).starts_with("500 DISK_ERROR: "));
    // The list is the same, name by name: the new copy was taken back, and no old one was dropped
    // to make room for it.
    EXPECT_EQ(kept(), before);
  }
  disk.fail(FaultyDisk::Failure::none);

  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})").status, 204);
  auto after = kept();
  // One more copy was added to a full folder, so one had to go and the number stays the same.
  ASSERT_EQ(after.size(), kBackupsKept);
  // Of the twenty names before, the first is the oldest and is gone, and the last is the day's
  // copy. The eighteen between them must now lead the list, followed by the day's copy and the new
  // one.
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + kBackupsKept - 2),
            std::vector<std::string>(before.begin() + 1, before.end() - 1));
  EXPECT_TRUE(after.back().ends_with("-reset-categoria.db")) << after.back();
  EXPECT_EQ(std::ranges::count_if(after, [](const std::string& n) { return n.ends_with("-diario.db"); }), 1);
}

// A reset that finds nothing to remove changes nothing and makes no copy:
// repeated, it never pushes the day's copy out of the twenty kept.
TEST_F(HandlersTest, ResetsOfNothingMakeNoCopy) {
  std::string cid = tournamentWith();
  // Players are enrolled but no groups or bracket are made, so a reset has nothing to take away.
  enrol(cid, 4);
  ASSERT_TRUE(srv->backups().DailyBackup());
  const auto day = backups();
  ASSERT_EQ(day.size(), 1u);
  auto ops = [&] { return js(call("GET", "/v1/sync/status?tournament_id=" + tid))["pending_ops"].get<int>(); };
  const int before = ops();
  // Twenty-five rounds with two resets each. If each made a copy, fifty would go through a folder
  // that keeps twenty, and the day's copy would be lost.
  for (size_t i = 0; i < kBackupsKept + 5; ++i) {
    ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/reset", R"({"confirm":"RESET"})").status, 204);
    ASSERT_EQ(call("POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})").status, 204);
  }
  EXPECT_EQ(backups(), day);
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(ops(), before);

  // With groups there is something to remove: one copy each, the day's kept.
  for (std::string target : {"/v1/categories/" + cid + "/reset", "/v1/tournaments/" + tid + "/reset"}) {
    // Dealt again for each target, because the reset before it removed the groups.
    ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
    ASSERT_EQ(call("POST", target, R"({"confirm":"RESET"})").status, 204);
    EXPECT_TRUE(groupMatchIDs(cid).empty());
  }
  auto names = backups();
  // The day's copy and one for each of the two resets.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), day[0]), names.end());
}

// A database with damaged pages: every screen reads that it is damaged and
// which copy to put back, or that there is none; a destructive change makes
// no copy of it and is not done; the publication reads as failed, not as it
// was before.
TEST_F(HandlersTest, ADamagedDatabaseNamesTheCopyToGoBackTo) {
  tournamentWith();
  // The subscription belongs to the server that is about to go. A new one is taken below, and
  // TearDown gives that one back.
  srv->events().unsubscribe(sub);
  // The server works on the database, so it is released before the database is closed.
  srv.reset();
  db.reset();
  // Changed while nothing has the file open, so that the damaged pages are read from the disk when
  // it is opened again.
  ASSERT_TRUE(quelvas::testing::damageTable((dir / "quelvas.db").string(), "ops"));
  db = quelvas::testing::openTestDB(dir);
  ASSERT_TRUE(db);
  srv = Server::New(*db, kToken, "5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f");
  const std::string data = dir.string(), folder = (dir / "backups").string();
  // The folder is a setting of the server object and has to be given again to the new one.
  srv->backups().SetBackupDir(folder);
  sub = srv->events().subscribe();
  // A function and not a fixed text, because the words depend on which copies are in the folder at
  // that moment, and the test adds some halfway.
  auto damaged = [&] { return "500 DATABASE_DAMAGED: " + StorageFaults(data, folder).words(store::Fault::damaged, When::running); };

  std::string said = err(call("GET", "/v1/tournaments"));
  EXPECT_EQ(said, damaged());
  EXPECT_NE(said.find("la base de datos de la carpeta " + data + " está dañada. No hay copias de seguridad en su "
                      "carpeta \"backups\""),
            std::string::npos)
      << said;

  fs::create_directories(folder);
  // The newest name is of a partial copy, which does not count. The copy to be named is the one of
  // 2 March, ahead of the one of 1 March.
  for (std::string name : {"quelvas-20250301-100000.000-diario.db", "quelvas-20250302-100000.000-reset-categoria.db",
                           "quelvas-20250303-100000.000-diario.db.parcial"}) {
    // The content is not a database. It is enough here, as the message is expected to name the
    // copy by what its file name says.
    std::ofstream(dir / "backups" / name) << "x";
  }
  testing::LogWatch log;
  said = err(call("GET", "/v1/tournaments/" + tid));
  EXPECT_EQ(said, damaged());
  // The copy's time on Santiago's clock (UTC-3 that day), and what it lacks.
  EXPECT_NE(said.find("La copia más reciente de su carpeta \"backups\" es "
                      "quelvas-20250302-100000.000-reset-categoria.db, hecha el 02-03-2025 07:00: lo que se cambió "
                      "después de hacerla no está en ella. Para volver a esa copia, cierra la app"),
            std::string::npos)
      << said;
  EXPECT_TRUE(log.waitFor("error del núcleo: DATABASE_DAMAGED: ", std::chrono::milliseconds(0)));
  EXPECT_EQ(err(call("POST", "/v1/tournaments/" + tid + "/reset", R"({"confirm":"RESET"})")), damaged());
  // The three files made above and no more: the refused reset did not copy a damaged database.
  EXPECT_EQ(backups().size(), 3u);

  // Nothing can be published: the publication says so, when asked and
  // after a pass of the sync worker.
  auto failed = [&](const Json& status) {
    // The status gives code and message in separate fields, so the two are put together to compare
    // them with the words the requests get. Nothing is counted as pending, as the damaged table is
    // the one that holds the operations.
    return status["state"] == "error" && status["pending_ops"] == 0 && status["last_error"]["code"] == "DATABASE_DAMAGED" &&
           "500 DATABASE_DAMAGED: " + status["last_error"]["msg"].get<std::string>() == damaged();
  };
  auto res = call("GET", "/v1/sync/status");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(failed(js(res))) << res.body;
  events();
  // Stands in for a pass of the worker and publishes the state straight away, in exactly one
  // event.
  srv->publishSync(tid);
  auto evs = events();
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].name, "sync.status");
  EXPECT_TRUE(failed(evs[0].data)) << evs[0].data.dump();
}

// Another program holding the database past the busy timeout: a change is
// refused as such (503: it can be tried again), reads go on, and once the
// other program lets go the same change goes through.
TEST_F(HandlersTest, ADatabaseHeldByAnotherProgramIsSaidSo) {
  tournamentWith();
  // Shortened so that the refused change below gives up after a tenth of a second.
  sql("PRAGMA busy_timeout = 100");
  {
    auto other = store::Database::open((dir / "quelvas.db").string());
    ASSERT_TRUE(other);
    // A transaction on a second connection to the same file holds the database until the end of
    // this block, when both objects are destroyed.
    auto holding = (*other)->begin();
    ASSERT_TRUE(holding);
    testing::LogWatch log;
    EXPECT_EQ(err(call("PATCH", "/v1/tournaments/" + tid, R"({"city":"Talca"})")),
              "503 DATABASE_LOCKED: " + StorageFaults(dir.string(), (dir / "backups").string())
                                            .words(store::Fault::locked, When::running));
    // Logged like the other troubles of the core's own storage.
    EXPECT_TRUE(log.waitFor("error del núcleo: DATABASE_LOCKED: otro programa tiene ocupada la base de datos de la "
                            "carpeta " + dir.string(),
                            std::chrono::milliseconds(0)));
    // Still inside the block, with the other connection holding on: reading does not need what it
    // holds.
    EXPECT_EQ(call("GET", "/v1/tournaments/" + tid).status, 200);
  }
  EXPECT_EQ(call("PATCH", "/v1/tournaments/" + tid, R"({"city":"Talca"})").status, 200);

  // A sync pass that met the lock recorded the store's bare text: the status
  // says it as the answers do, in the list too.
  sql(fmt::format("INSERT INTO sync_state (tournament_id) VALUES ('{}') ON CONFLICT DO NOTHING", tid));
  // Stores the short text of the store in place of the full words, as the row would hold it after
  // a pass that met the lock.
  sql(fmt::format("UPDATE sync_state SET last_error = '{}', last_error_at = '2025-03-01T10:00:00Z'",
                  Json{{"code", "DATABASE_LOCKED"}, {"msg", store::faultText(store::Fault::locked)}}.dump()));
  const std::string words =
      StorageFaults(dir.string(), (dir / "backups").string()).words(store::Fault::locked, When::running);
  // The stored text must not come out as it is: the code is recognised and the words with the
  // folder's name are given in its place.
  EXPECT_EQ(js(call("GET", "/v1/sync/status?tournament_id=" + tid))["last_error"]["msg"], words);
  EXPECT_EQ(js(call("GET", "/v1/tournaments"))["tournaments"][0]["sync"]["last_error"]["msg"], words);
}

// ---- the reference's error codes ----

// The error codes docs/api.md lists for each route ("`404 NOT_FOUND`" in the
// route's section), keyed "METHOD /v1/...".
std::map<std::string, std::set<std::string>> documentedErrors() {
  std::ifstream doc(QUELVAS_SOURCE_DIR "/docs/api.md");
  EXPECT_TRUE(doc) << "docs/api.md is missing";
  std::map<std::string, std::set<std::string>> out;
  // Takes the method and the path up to the closing backtick. The whole line has to match, so a
  // heading with more text after it opens no route.
  const std::regex heading(R"(### `([A-Z]+ /v1/[^` ]*)`)");
  // Three digits, a space and a name in capitals, all inside backticks; a status mentioned without
  // its code is not collected.
  const std::regex code(R"(`(\d{3} [A-Z_]+)`)");
  std::string route;
  std::smatch m;
  for (std::string line; std::getline(doc, line);) {
    // Each line that starts with "#" ends the route before it, whether or not it opens another, so
    // codes under general headings are not put down to the last route.
    if (line.starts_with("#")) route = std::regex_match(line, m, heading) ? m[1].str() : "";
    if (route.empty()) continue;
    // A line can list several codes, and a code repeated in a section counts once, as the result
    // is a set.
    for (std::sregex_iterator it(line.begin(), line.end(), code), end; it != end; ++it) out[route].insert((*it)[1]);
  }
  return out;
}

// For a sample of routes, every error code the reference lists is produced by
// a request made for it, and the reference lists every code produced.
TEST_F(HandlersOnFullDiskTest, TheReferenceListsTheErrorCodesOfItsRoutes) {
  const std::string none = "99999999-0000-4000-8000-000000000000";
  // A tournament whose groups category is dealt (its matches unplayed) and
  // whose knock-out category has its final played; a second knock-out
  // category with nothing played; and one category for each state that
  // blocks enrolment.
  std::string cid = tournamentWith();
  // Copied because tid changes with each tournament made below, and most of the cases are aimed at
  // this one.
  const std::string t = tid;
  enrol(cid, 4);
  ASSERT_EQ(call("POST", "/v1/categories/" + cid + "/groups").status, 201);
  const std::string gm = groupMatchIDs(cid)[0];
  // Adds a knock-out category with four players to the main tournament and gives back its id and
  // its bracket, from which the cases pick their matches.
  auto knockout = [&](const std::string& name) {
    auto res = call("POST", "/v1/tournaments/" + t + "/categories", Json{{"name", name}, {"format", "single_elim"}}.dump());
    EXPECT_EQ(res.status, 201) << res.body;
    std::string id = js(res)["id"];
    enrol(id, 4);
    res = call("POST", "/v1/categories/" + id + "/bracket");
    EXPECT_EQ(res.status, 201) << res.body;
    return std::pair{id, js(res)};
  };
  const auto [playedID, played] = knockout("Llave");
  const std::string semi = played["rounds"][0]["matches"][0]["id"];
  ASSERT_EQ(win(semi).status, 200);
  ASSERT_EQ(win(played["rounds"][0]["matches"][1]["id"]).status, 200);
  // With the final played, the semifinal can no longer be corrected or swapped, which is what the
  // MATCH_CLOSED cases need.
  ASSERT_EQ(win(played["rounds"][1]["matches"][0]["id"]).status, 200);
  const Json open = knockout("Llave 2").second;
  // A knock-out category closed, and one of a finished tournament, each
  // with an open match.
  const auto [closedKO, closedBracket] = knockout("Llave cerrada");
  const std::string closedMatch = closedBracket["rounds"][0]["matches"][0]["id"];
  ASSERT_EQ(call("POST", "/v1/categories/" + closedKO + "/close").status, 200);
  // Nothing is played in this bracket, so its semifinal can be swapped and its final is still
  // waiting for players.
  const std::string openSemi = open["rounds"][0]["matches"][0]["id"], openFinal = open["rounds"][1]["matches"][0]["id"];
  // A limit of one and one player enrolled: the category is full for anyone else.
  const std::string full = tournamentWith({{"max_players", 1}});
  enrol(full, 1);
  const std::string closed = tournamentWith();
  ASSERT_EQ(call("POST", "/v1/categories/" + closed + "/close").status, 200);
  const std::string draft = tournamentWith(Json::object(), "draft");
  const std::string started = tournamentWith(Json::object(), "in_progress");
  const std::string finished = tournamentWith(Json::object(), "finished");
  const std::string finishedKO = tournamentWith({{"format", "single_elim"}});
  enrol(finishedKO, 4);
  auto finishedBracket = call("POST", "/v1/categories/" + finishedKO + "/bracket");
  // The bracket has to be made before the tournament is set to finished, since afterwards the
  // request would be refused.
  ASSERT_EQ(finishedBracket.status, 201) << finishedBracket.body;
  const std::string finishedMatch = js(finishedBracket)["rounds"][0]["matches"][0]["id"];
  ASSERT_EQ(call("PATCH", "/v1/tournaments/" + tid, R"({"status":"finished"})").status, 200);
  fs::create_directories(dir / "out");
  const std::string out = (dir / "out" / "copa.zavtorneo").string();

  // A body that would be accepted as it is, with the given keys put in or replaced, so each case
  // goes wrong in one known way.
  auto tournament = [](Json extra) {
    Json body = {{"name", "Copa"}, {"date", "2025-04-12"}, {"categories", {{{"name", "Todo"}}}}};
    body.update(extra);
    return body.dump();
  };
  auto users = [](const std::string& id) { return Json{{"user_ids", {id}}}.dump(); };
  const std::string threeNil = R"({"sets":[{"p1":3,"p2":11},{"p1":3,"p2":11},{"p1":3,"p2":11}]})";

  // A request and the error it has to cause. The two flags arrange what a request cannot bring
  // about by itself, a full disk or a backups folder that cannot be made, and are off unless a
  // case sets them.
  struct Provoked {
    std::string code;  // status and code, as the reference writes them
    std::string method, path, body;
    bool diskFull = false;
    bool backupsBlocked = false;  // a plain file where the backups folder should be
  };
  // The keys are written just as the reference's headings are, since the two are matched by text.
  // The requests are all refused and leave nothing behind, so the cases can share the same rows
  // and none depends on the one before it.
  const std::map<std::string, std::vector<Provoked>> sample = {
      {"POST /v1/tournaments",
       {{"400 INVALID_BODY", "POST", "/v1/tournaments", tournament({{"sede", "x"}})},
        {"422 INVALID_INPUT", "POST", "/v1/tournaments", tournament({{"name", std::string(121, 'x')}})},
        {"422 INVALID_OP", "POST", "/v1/tournaments", tournament({{"id", "ABCDEF12-0000-4000-8000-000000000000"}})},
        {"422 INVALID_CHANGE", "POST", "/v1/tournaments", tournament({{"categories", {{{"id", "c-1"}, {"name", "a"}}}}})},
        {"409 ALREADY_EXISTS", "POST", "/v1/tournaments", tournament({{"id", t}})},
        {"507 DISK_FULL", "POST", "/v1/tournaments", tournament(Json::object()), true}}},
      {"PATCH /v1/categories/{id}",
       {{"400 INVALID_BODY", "PATCH", "/v1/categories/" + cid, R"({"cupo":8})"},
        {"404 CATEGORY_NOT_FOUND", "PATCH", "/v1/categories/" + none, "{}"},
        {"400 EMPTY_PATCH", "PATCH", "/v1/categories/" + cid, "{}"},
        {"422 INVALID_INPUT", "PATCH", "/v1/categories/" + cid, R"({"group_size":9})"},
        {"422 INVALID_WINDOW", "PATCH", "/v1/categories/" + cid,
         R"({"registration_opens_at":"2024-03-02T00:00:00Z","registration_closes_at":"2024-03-01T00:00:00Z"})"},
        {"409 SETTING_LOCKED", "PATCH", "/v1/categories/" + cid, R"({"group_size":3})"},
        {"409 CATEGORY_CLOSED", "PATCH", "/v1/categories/" + closed, R"({"format":"single_elim"})"},
        {"409 TOURNAMENT_FINISHED", "PATCH", "/v1/categories/" + finished, R"({"format":"single_elim"})"},
        {"507 DISK_FULL", "PATCH", "/v1/categories/" + cid, R"({"max_players":20})", true}}},
      {"PATCH /v1/tournaments/{id}",
       {{"400 INVALID_BODY", "PATCH", "/v1/tournaments/" + t, R"({"sede":"x"})"},
        {"400 EMPTY_PATCH", "PATCH", "/v1/tournaments/" + t, "{}"},
        {"422 INVALID_INPUT", "PATCH", "/v1/tournaments/" + t, R"({"entry_fee_clp":-1})"},
        {"404 TOURNAMENT_NOT_FOUND", "PATCH", "/v1/tournaments/" + none, R"({"city":"Talca"})"},
        {"507 DISK_FULL", "PATCH", "/v1/tournaments/" + t, R"({"city":"Talca"})", true}}},
      {"POST /v1/tournaments/{id}/categories",
       {{"400 INVALID_BODY", "POST", "/v1/tournaments/" + t + "/categories", R"({"name":"a","cupo":8})"},
        {"422 INVALID_INPUT", "POST", "/v1/tournaments/" + t + "/categories", R"({"name":"a","group_size":9})"},
        {"422 INVALID_CHANGE", "POST", "/v1/tournaments/" + t + "/categories", R"({"id":"c-1","name":"a"})"},
        {"404 TOURNAMENT_NOT_FOUND", "POST", "/v1/tournaments/" + none + "/categories", R"({"name":"a"})"},
        {"409 ALREADY_EXISTS", "POST", "/v1/tournaments/" + t + "/categories", Json{{"id", cid}, {"name", "a"}}.dump()},
        {"507 DISK_FULL", "POST", "/v1/tournaments/" + t + "/categories", R"({"name":"a"})", true}}},
      {"POST /v1/tournaments/{id}/export",
       {{"400 INVALID_BODY", "POST", "/v1/tournaments/" + t + "/export", R"({"path":1})"},
        {"404 TOURNAMENT_NOT_FOUND", "POST", "/v1/tournaments/" + none + "/export", Json{{"path", out}}.dump()},
        {"422 INVALID_INPUT", "POST", "/v1/tournaments/" + t + "/export", R"({"path":"copa.zavtorneo"})"},
        {"507 DISK_FULL", "POST", "/v1/tournaments/" + t + "/export", Json{{"path", out}}.dump(), true}}},
      {"POST /v1/catalog/players",
       {{"400 INVALID_BODY", "POST", "/v1/catalog/players", Json{{"tournament_id", t}, {"name", 1}}.dump()},
        {"422 INVALID_INPUT", "POST", "/v1/catalog/players", Json{{"tournament_id", t}, {"name", " "}}.dump()},
        {"422 INVALID_CHANGE", "POST", "/v1/catalog/players",
         Json{{"tournament_id", t}, {"id", "p-1"}, {"name", "Ana"}}.dump()},
        {"404 TOURNAMENT_NOT_FOUND", "POST", "/v1/catalog/players", Json{{"tournament_id", none}, {"name", "Ana"}}.dump()},
        {"404 CLUB_NOT_FOUND", "POST", "/v1/catalog/players",
         Json{{"tournament_id", t}, {"name", "Ana"}, {"club_id", none}}.dump()},
        {"409 ALREADY_EXISTS", "POST", "/v1/catalog/players",
         Json{{"tournament_id", t}, {"id", uid(1)}, {"name", "Ana"}}.dump()},
        {"507 DISK_FULL", "POST", "/v1/catalog/players", Json{{"tournament_id", t}, {"name", "Ana"}}.dump(), true}}},
      {"POST /v1/categories/{id}/registrations",
       {{"400 INVALID_BODY", "POST", "/v1/categories/" + cid + "/registrations", R"({"user_ids":"todos"})"},
        {"422 INVALID_INPUT", "POST", "/v1/categories/" + cid + "/registrations", R"({"user_ids":[]})"},
        {"404 CATEGORY_NOT_FOUND", "POST", "/v1/categories/" + none + "/registrations", users(uid(5))},
        {"404 USER_NOT_FOUND", "POST", "/v1/categories/" + cid + "/registrations", users(none)},
        {"409 ALREADY_REGISTERED", "POST", "/v1/categories/" + cid + "/registrations", users(uid(1))},
        {"409 CATEGORY_FULL", "POST", "/v1/categories/" + full + "/registrations", users(uid(5))},
        {"409 CATEGORY_CLOSED", "POST", "/v1/categories/" + closed + "/registrations", users(uid(5))},
        {"409 TOURNAMENT_FINISHED", "POST", "/v1/categories/" + finished + "/registrations", users(uid(5))},
        {"409 REGISTRATION_CLOSED", "POST", "/v1/categories/" + draft + "/registrations", users(uid(5))},
        {"409 LATE_ENROLLMENT_UNCONFIRMED", "POST", "/v1/categories/" + started + "/registrations", users(uid(5))},
        {"507 DISK_FULL", "POST", "/v1/categories/" + cid + "/registrations", users(uid(5)), true}}},
      {"GET /v1/categories/{id}/bracket", {{"404 NO_BRACKET", "GET", "/v1/categories/" + cid + "/bracket", ""}}},
      {"PUT /v1/categories/{id}/bracket",
       {{"400 INVALID_BODY", "PUT", "/v1/categories/" + cid + "/bracket", ""},
        {"409 CONFIRMATION_REQUIRED", "PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"regenerar"})"},
        {"404 CATEGORY_NOT_FOUND", "PUT", "/v1/categories/" + none + "/bracket", R"({"confirm":"REGENERAR"})"},
        {"404 NO_BRACKET", "PUT", "/v1/categories/" + cid + "/bracket", R"({"confirm":"REGENERAR"})"},
        {"409 CATEGORY_CLOSED", "PUT", "/v1/categories/" + closedKO + "/bracket", R"({"confirm":"REGENERAR"})"},
        {"409 TOURNAMENT_FINISHED", "PUT", "/v1/categories/" + finishedKO + "/bracket", R"({"confirm":"REGENERAR"})"},
        {"507 DISK_FULL", "PUT", "/v1/categories/" + playedID + "/bracket", R"({"confirm":"REGENERAR"})", true},
        {"500 DISK_ERROR", "PUT", "/v1/categories/" + playedID + "/bracket", R"({"confirm":"REGENERAR"})", false,
         true}}},
      {"PUT /v1/matches/{id}/result",
       {{"400 INVALID_BODY", "PUT", "/v1/matches/" + gm + "/result", R"({"sets":"3-0"})"},
        {"404 NOT_FOUND", "PUT", "/v1/matches/" + none + "/result", R"({"sets":[]})"},
        {"422 INVALID_SETS", "PUT", "/v1/matches/" + gm + "/result", R"({"sets":[{"p1":11,"p2":10}]})"},
        {"422 INVALID_MATCH_RESULT", "PUT", "/v1/matches/" + gm + "/result",
         R"({"sets":[{"p1":11,"p2":5},{"p1":5,"p2":11}],"played":true})"},
        {"409 MATCH_CLOSED", "PUT", "/v1/matches/" + semi + "/result", threeNil},
        {"409 MATCH_NOT_READY", "PUT", "/v1/matches/" + openFinal + "/result", threeNil},
        {"409 RESULT_CHANGED", "PUT", "/v1/matches/" + gm + "/result",
         R"({"sets":[{"p1":11,"p2":5}],"based_on":"0123456789abcdef"})"},
        {"409 CATEGORY_CLOSED", "PUT", "/v1/matches/" + closedMatch + "/result", threeNil},
        {"409 TOURNAMENT_FINISHED", "PUT", "/v1/matches/" + finishedMatch + "/result", threeNil},
        {"507 DISK_FULL", "PUT", "/v1/matches/" + gm + "/result", threeNil, true}}},
      {"PUT /v1/matches/{id}/schedule",
       {{"400 INVALID_BODY", "PUT", "/v1/matches/" + gm + "/schedule", R"({"table_no":"3"})"},
        {"400 EMPTY_PATCH", "PUT", "/v1/matches/" + gm + "/schedule", "{}"},
        {"404 NOT_FOUND", "PUT", "/v1/matches/" + none + "/schedule", R"({"table_no":3})"},
        {"422 INVALID_INPUT", "PUT", "/v1/matches/" + gm + "/schedule", R"({"scheduled_at":"10:30"})"},
        {"409 CATEGORY_CLOSED", "PUT", "/v1/matches/" + closedMatch + "/schedule", R"({"table_no":3})"},
        {"409 TOURNAMENT_FINISHED", "PUT", "/v1/matches/" + finishedMatch + "/schedule", R"({"table_no":3})"},
        {"507 DISK_FULL", "PUT", "/v1/matches/" + gm + "/schedule", R"({"table_no":3})", true}}},
      {"POST /v1/matches/{id}/swap",
       {{"404 NOT_FOUND", "POST", "/v1/matches/" + none + "/swap", ""},
        {"409 MATCH_CLOSED", "POST", "/v1/matches/" + semi + "/swap", ""},
        {"422 INVALID_INPUT", "POST", "/v1/matches/" + gm + "/swap", ""},
        {"409 CATEGORY_CLOSED", "POST", "/v1/matches/" + closedMatch + "/swap", ""},
        {"409 TOURNAMENT_FINISHED", "POST", "/v1/matches/" + finishedMatch + "/swap", ""},
        {"507 DISK_FULL", "POST", "/v1/matches/" + openSemi + "/swap", "", true}}},
      {"PUT /v1/schedule/round",
       {{"400 INVALID_BODY", "PUT", "/v1/schedule/round", Json{{"items", {{{"match_id", gm}, {"mesa", 1}}}}}.dump()},
        {"400 EMPTY_PATCH", "PUT", "/v1/schedule/round", Json{{"items", {{{"match_id", gm}}}}}.dump()},
        {"404 NOT_FOUND", "PUT", "/v1/schedule/round", Json{{"items", {{{"match_id", none}, {"table_no", 1}}}}}.dump()},
        {"422 INVALID_INPUT", "PUT", "/v1/schedule/round", Json{{"items", {{{"match_id", gm}, {"table_no", 0}}}}}.dump()},
        {"409 CATEGORY_CLOSED", "PUT", "/v1/schedule/round",
         Json{{"items", {{{"match_id", closedMatch}, {"table_no", 1}}}}}.dump()},
        {"409 TOURNAMENT_FINISHED", "PUT", "/v1/schedule/round",
         Json{{"items", {{{"match_id", finishedMatch}, {"table_no", 1}}}}}.dump()},
        {"507 DISK_FULL", "PUT", "/v1/schedule/round", Json{{"items", {{{"match_id", gm}, {"table_no", 1}}}}}.dump(),
         true}}},
      {"GET /v1/conflicts", {{"422 INVALID_INPUT", "GET", "/v1/conflicts?tournament_id=" + t.substr(0, 8), ""}}},
  };

  // Read once before the loop; a file that cannot be opened is reported there and gives an empty
  // table.
  auto documented = documentedErrors();
  int64_t ops = quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops");
  for (const auto& [route, cases] : sample) {
    std::set<std::string> produced;
    for (const auto& c : cases) {
      SCOPED_TRACE(route + ": " + c.code);
      // Set for each case, so a failure asked for by one does not carry over to the next.
      disk.fail(c.diskFull ? FaultyDisk::Failure::full : FaultyDisk::Failure::none);
      const fs::path backups = dir / "backups", aside = dir / "backups.aparte";
      if (c.backupsBlocked) {
        // The real folder is moved aside and not deleted, so copies made earlier survive the case
        // and are put back after it.
        if (fs::exists(backups)) fs::rename(backups, aside);
        std::ofstream(backups) << "x";
      }
      auto res = call(c.method, c.path, c.body);
      // Switched off before the folder is restored and the answer is checked, so that only the
      // request meets the failure.
      disk.fail(FaultyDisk::Failure::none);
      if (c.backupsBlocked) {
        fs::remove(backups);
        if (fs::exists(aside)) fs::rename(aside, backups);
      }
      auto body = Json::parse(res.body, nullptr, false);
      // An answer that is not a JSON object is shown with its raw body in place of a code, which
      // makes a plain-text reply easy to recognise in the failure.
      std::string got = fmt::format("{} {}", res.status, body.is_object() ? body.value("code", "") : res.body);
      EXPECT_EQ(got, c.code) << res.body;
      // The expected code is collected; an answer that differs from it has been reported by the
      // line above.
      produced.insert(c.code);
    }
    // Equality works both ways: a code listed but not provoked and a code provoked but not listed
    // both fail. A route the reference does not have gives an empty set here and so differs as
    // well.
    EXPECT_EQ(documented[route], produced) << route << ": the codes docs/api.md lists (left) and those produced";
  }
  // Every request was refused whole.
  EXPECT_EQ(quelvas::testing::countOf(*db, "SELECT COUNT(*) FROM ops"), ops);
}

}  // namespace
}  // namespace quelvas::server
