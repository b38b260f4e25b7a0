// The draw as the organiser reads it through the API: groups in the draw's
// order (A … Z, AA …) in every list, table and sheet and in the bracket's
// seeding, also past the 26th group and for names from the online side; the
// plan line saying the groups as drawn; and the settings a drawn or frozen
// category refuses, as answered.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/engine/groups/groups.hpp"
#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

using nlohmann::json;
const std::string kToken(64, 'd');
const std::string kT = "7a000000-0000-4000-8000-000000000001";
const std::string kC = "7c000000-0000-4000-8000-000000000001";
// The player ranked i (1 the strongest) and the registration of the player.
std::string uid(int i) { return fmt::format("7b000000-0000-4000-8000-{:012d}", i); }
std::string rid(int i) { return fmt::format("7d000000-0000-4000-8000-{:012d}", i); }

class DrawTest : public testing::ServerFixture {
 protected:
  DrawTest() : ServerFixture("draw", kToken, "7f000000-0000-4000-8000-000000000001") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    sql("INSERT INTO tournaments(id, name, slug, status) VALUES (?, 'Copa', 'copa', 'in_progress')", {kT});
  }

  // The category kC of `players` approved players, uid(1) the strongest.
  void category(int players, int groupSize, int bestOf = 3) {
    sql("INSERT INTO categories(id, tournament_id, name, group_size, best_of_groups, best_of_bracket, max_players) "
        "VALUES (?, ?, 'Todo Competidor', ?, ?, ?, 256)",
        {kC, kT, groupSize, bestOf, bestOf});
    for (int i = 1; i <= players; ++i) {
      sql("INSERT INTO users(id, name, ranking_points) VALUES (?, ?, ?)",
          {uid(i), fmt::format("Jugador {:03d}", i), 5000 - i});
      sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, status, requested_at) "
          "VALUES (?, ?, ?, ?, 'approved', '2025-03-01T10:00:00Z')",
          {rid(i), kT, kC, uid(i)});
    }
  }

  json get(const std::string& path, std::vector<std::pair<std::string, std::string>> query = {}) {
    auto res = call("GET", path, "", std::move(query));
    EXPECT_EQ(res.status, 200) << path << ": " << res.body;
    return res.status == 200 ? json::parse(res.body) : json();
  }
  std::string sheet(const std::string& kind, std::vector<std::pair<std::string, std::string>> query = {}) {
    query.emplace_back("category_id", kC);
    auto res = call("GET", "/v1/print/" + kind, "", std::move(query));
    EXPECT_EQ(res.status, 200) << res.body;
    return res.body;
  }
  void post(const std::string& path, int status) {
    auto res = call("POST", path);
    ASSERT_EQ(res.status, status) << path << ": " << res.body;
  }

  // Every group match won by the player of the lower seed.
  void playGroups() {
    const json list = get("/v1/categories/" + kC + "/groups");
    for (const auto& g : list["groups"]) {
      std::map<std::string, int64_t> seed;
      for (const auto& m : g["members"]) seed[m["id"]] = m["seed"];
      for (const auto& m : g["matches"]) {
        bool first = seed[m["p1"]["player"]["id"]] < seed[m["p2"]["player"]["id"]];
        json sets = json::array();
        for (int i = 0; i < 2; ++i) sets.push_back(first ? json{{"p1", 11}, {"p2", 6}} : json{{"p1", 6}, {"p2", 11}});
        auto res = call("PUT", "/v1/matches/" + m["id"].get<std::string>() + "/result", json{{"sets", sets}}.dump());
        ASSERT_EQ(res.status, 200) << res.body;
      }
    }
  }

  static std::vector<std::string> namesOf(const json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& g : list) out.push_back(g[key]);
    return out;
  }
  // Where each text first appears in the page, in the order given: they must rise.
  static void expectInOrder(const std::string& page, const std::vector<std::string>& texts) {
    size_t last = 0;
    for (const auto& t : texts) {
      auto at = page.find(t);
      ASSERT_NE(at, std::string::npos) << t;
      EXPECT_GT(at + 1, last) << t << " comes too early";
      last = at + 1;
    }
  }
};

// ---- groups in the draw's order ----

class DrawOrder : public DrawTest, public ::testing::WithParamInterface<int> {};

TEST_P(DrawOrder, EveryListSheetAndTheSeedingFollowTheDraw) {
  const int players = GetParam();
  category(players, 4);
  post("/v1/categories/" + kC + "/groups", 201);

  std::vector<std::string> drawn;
  for (int i = 0; i < 32; ++i) drawn.push_back(groups::groupName(i));
  ASSERT_EQ(drawn[25], "Grupo Z");
  ASSERT_EQ(drawn[26], "Grupo AA");
  ASSERT_EQ(drawn[31], "Grupo AF");

  auto groupList = get("/v1/categories/" + kC + "/groups")["groups"];
  EXPECT_EQ(namesOf(groupList, "name"), drawn);
  // The snake: group i holds the player ranked i + 1.
  for (size_t i = 0; i < groupList.size(); ++i) {
    EXPECT_EQ(groupList[i]["members"][0]["id"], uid(static_cast<int>(i) + 1)) << drawn[i];
  }
  EXPECT_EQ(namesOf(get("/v1/categories/" + kC + "/standings")["groups"], "name"), drawn);

  // The round sheet lists a round's matches group by group, in the draw's order.
  std::vector<std::string> round1;
  for (const auto& g : drawn) round1.push_back(">" + g + " · Ronda 1<");
  expectInOrder(sheet("round-sheet", {{"round", "1"}}), round1);
  expectInOrder(sheet("round-sheet"), round1);

  playGroups();
  std::vector<std::string> headings;
  for (const auto& g : drawn) headings.push_back("<h2>" + g + " · ");
  expectInOrder(sheet("groups"), headings);
  EXPECT_EQ(namesOf(get("/v1/categories/" + kC + "/standings")["groups"], "name"), drawn);

  // The bracket of the 64 qualifiers: the winners of groups A to D are the
  // four strongest players and seeds 1 to 4, in four different quarters,
  // seeds 1 and 2 in different halves.
  post("/v1/categories/" + kC + "/bracket", 201);
  auto b = get("/v1/categories/" + kC + "/bracket");
  const json& first = b["rounds"][0];
  ASSERT_EQ(first["matches"].size(), 32u);
  std::map<std::string, int64_t> positionOf;
  std::map<std::string, std::string> labelOf;
  for (const auto& m : first["matches"]) {
    for (const char* side : {"p1", "p2"}) {
      if (m[side]["player"].is_null()) continue;
      positionOf[m[side]["player"]["id"]] = m["position"];
      labelOf[m[side]["player"]["id"]] = m[side]["source_label"];
    }
  }
  std::set<int64_t> quarters;
  for (int seed = 1; seed <= 4; ++seed) {
    const std::string winner = uid(seed);
    ASSERT_TRUE(positionOf.contains(winner)) << winner;
    EXPECT_EQ(labelOf[winner], "Clasificado del " + drawn[static_cast<size_t>(seed - 1)]);
    quarters.insert((positionOf[winner] - 1) / 8);
  }
  EXPECT_EQ(quarters.size(), 4u);
  EXPECT_NE((positionOf[uid(1)] - 1) / 16, (positionOf[uid(2)] - 1) / 16);
  // The 27th group's winner is seed 27, in no top seed's first match.
  EXPECT_EQ(labelOf[uid(27)], "Clasificado del Grupo AA");
  for (int top = 1; top <= 4; ++top) EXPECT_NE(positionOf[uid(27)], positionOf[uid(top)]);
}

INSTANTIATE_TEST_SUITE_P(Players, DrawOrder, ::testing::Values(96, 128),
                         [](const auto& info) { return std::to_string(info.param); });

// The desk's waiting matches, none scheduled: round by round, and within a
// round category by category (as the desk lists them), groups in the draw's
// order, bracket matches by position; the same order on every load.
TEST_F(DrawTest, TheDeskListsWaitingMatchesInTheDrawsOrder) {
  category(96, 4);  // 32 groups of 3, Grupo A … Grupo AF
  post("/v1/categories/" + kC + "/groups", 201);
  const std::string knockout = "7c000000-0000-4000-8000-000000000002";
  sql("INSERT INTO categories(id, tournament_id, name, format, ordinal, max_players) "
      "VALUES (?, ?, 'Llave', 'single_elim', 1, 64)",
      {knockout, kT});
  for (int i = 1; i <= 16; ++i) {
    sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, status, requested_at) "
        "VALUES (?, ?, ?, ?, 'approved', '2025-03-01T10:00:00Z')",
        {fmt::format("7d000000-0000-4000-8000-{:012d}", 1000 + i), kT, knockout, uid(i)});
  }
  post("/v1/categories/" + knockout + "/bracket", 201);

  std::vector<std::string> drawn;
  for (int i = 0; i < 32; ++i) drawn.push_back(groups::groupName(i));
  // Where each waiting match belongs: round, category, group or position.
  using Place = std::tuple<int64_t, int, int64_t>;
  std::vector<Place> want;
  for (int64_t round = 1; round <= 3; ++round) {
    for (int64_t g = 0; g < 32; ++g) want.emplace_back(round, 0, g);  // one match per group of 3 and round
    if (round == 1) {
      for (int64_t pos = 1; pos <= 8; ++pos) want.emplace_back(round, 1, pos);
    }
  }
  const json first = get("/v1/tournaments/" + kT + "/control-desk")["pending"];
  std::vector<Place> got;
  for (const auto& m : first) {
    if (m["stage"] == "bracket") {
      got.emplace_back(m["round"], 1, m["position"]);
      continue;
    }
    const std::string label = m["label"];
    const std::string group = label.substr(0, label.find(" · "));
    auto at = std::find(drawn.begin(), drawn.end(), group);
    ASSERT_NE(at, drawn.end()) << label;
    got.emplace_back(m["round"], 0, at - drawn.begin());
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(get("/v1/tournaments/" + kT + "/control-desk")["pending"], first);
}

// Names that did not come from this draw (written on the online side) sort
// after the draw's, numbers by their value, and always the same way.
TEST_F(DrawTest, NamesFromTheOnlineSideSortByTheSameRule) {
  category(0, 4);
  const std::vector<std::string> stored = {"Zona norte", "Grupo 10", "Grupo AA", "Grupo 2", "Grupo B", "Grupo A"};
  for (size_t i = 0; i < stored.size(); ++i) {
    sql("INSERT INTO groups(id, category_id, name) VALUES (?, ?, ?)",
        {fmt::format("7e000000-0000-4000-8000-{:012d}", i), kC, stored[i]});
  }
  const std::vector<std::string> want = {"Grupo A", "Grupo B", "Grupo AA", "Grupo 2", "Grupo 10", "Zona norte"};
  EXPECT_EQ(namesOf(get("/v1/categories/" + kC + "/groups")["groups"], "name"), want);
  EXPECT_EQ(namesOf(get("/v1/categories/" + kC + "/standings")["groups"], "name"), want);
  std::vector<std::string> headings;
  for (const auto& g : want) headings.push_back("<h2>" + g + " · ");
  expectInOrder(sheet("groups"), headings);
}

// ---- the plan line ----

TEST_F(DrawTest, ThePlanSaysTheGroupsAsDrawn) {
  struct Case {
    int players, groupSize;
    std::string before, after;
  } cases[] = {
      {30, 5, "grupos de 5", "6 grupos de 4 y 2 de 3"},
      {12, 4, "grupos de 4", "4 grupos de 3"},
      {7, 4, "grupos de 4", "1 grupo de 4 y 1 de 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players);
    sql("DELETE FROM categories");
    sql("DELETE FROM users");
    category(c.players, c.groupSize);
    const std::string tail = " · clasifican 2 por grupo · con 3er lugar · al mejor de 3";
    EXPECT_EQ(get("/v1/categories/" + kC)["plan"], c.before + tail);
    post("/v1/categories/" + kC + "/groups", 201);
    EXPECT_EQ(get("/v1/categories/" + kC)["plan"], c.after + tail);
    // The desk's card and the tournament say the same.
    EXPECT_EQ(get("/v1/tournaments/" + kT + "/control-desk")["categories"][0]["plan"], c.after + tail);
    // Every printed sheet heads with it.
    for (const char* kind : {"groups", "round-sheet"}) {
      EXPECT_NE(sheet(kind).find("<div class=\"sub\">Todo Competidor · " + c.after + tail + "</div>"),
                std::string::npos)
          << kind;
    }
  }
}

// ---- settings refused, as answered ----

TEST_F(DrawTest, RefusedSettingsAre409AndPublishNothing) {
  category(8, 4);
  post("/v1/categories/" + kC + "/groups", 201);
  auto opsBefore = db->query_one("SELECT COUNT(*) FROM ops");
  ASSERT_TRUE(opsBefore && *opsBefore);
  struct Case {
    std::string body, code, msg;
  } cases[] = {
      {R"({"format": "single_elim", "name": "Otra"})", "SETTING_LOCKED",
       "La categoría ya tiene grupos: para cambiar el formato, borra primero los grupos y la llave."},
      {R"({"group_size": 3})", "SETTING_LOCKED",
       "La categoría ya tiene grupos: para cambiar el tamaño de los grupos, borra primero los grupos y la llave."},
  };
  for (const auto& c : cases) {
    auto res = call("PATCH", "/v1/categories/" + kC + "", c.body);
    EXPECT_EQ(res.status, 409) << c.body;
    EXPECT_EQ(json::parse(res.body), (json{{"code", c.code}, {"msg", c.msg}, {"status", "error"}})) << res.body;
  }
  sql("UPDATE categories SET closed_at = '2025-03-01T10:00:00Z'");
  auto res = call("PATCH", "/v1/categories/" + kC + "", R"({"third_place": false})");
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(json::parse(res.body)["code"], "CATEGORY_CLOSED");
  auto opsAfter = db->query_one("SELECT COUNT(*) FROM ops");
  ASSERT_TRUE(opsAfter && *opsAfter);
  EXPECT_EQ((**opsAfter)[0].as_int(), (**opsBefore)[0].as_int());
  EXPECT_EQ(get("/v1/categories/" + kC)["name"], "Todo Competidor");
  // What a closed category keeps editable goes through.
  res = call("PATCH", "/v1/categories/" + kC + "", R"({"name": "Libre", "max_players": 32, "third_place": true})");
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(json::parse(res.body)["name"], "Libre");
}

// A best-of raised over a played match, as answered: refused, and the match
// stays played with its result (saved again, it stays so).
TEST_F(DrawTest, ABestOfRaisedOverAPlayedMatchIs409) {
  category(8, 4);  // best of 3
  post("/v1/categories/" + kC + "/groups", 201);
  const json match = get("/v1/categories/" + kC + "/groups")["groups"][0]["matches"][0];
  const std::string path = "/v1/matches/" + match["id"].get<std::string>();
  const std::string sheet = R"({"sets": [{"p1": 11, "p2": 6}, {"p1": 11, "p2": 6}]})";
  ASSERT_EQ(call("PUT", path + "/result", sheet).status, 200);

  auto res = call("PATCH", "/v1/categories/" + kC, R"({"best_of_groups": 5})");
  EXPECT_EQ(res.status, 409) << res.body;
  EXPECT_EQ(json::parse(res.body)["msg"],
            fmt::format("{} ({} – {}) terminó 2–0 en sets: al mejor de 5 se gana con 3. Corrige o borra ese "
                        "resultado antes de cambiar el máximo de sets en grupos.",
                        match["label"].get<std::string>(), match["p1"]["player"]["name"].get<std::string>(),
                        match["p2"]["player"]["name"].get<std::string>()));
  EXPECT_EQ(get("/v1/categories/" + kC)["best_of_groups"], 3);
  ASSERT_EQ(call("PUT", path + "/result", sheet).status, 200);
  EXPECT_EQ(get(path)["status"], "played");
  EXPECT_EQ(get("/v1/categories/" + kC + "/standings")["groups"][0]["played"], 1);
}

}  // namespace
}  // namespace quelvas::server
