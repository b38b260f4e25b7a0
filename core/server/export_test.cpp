#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;

const std::string kToken(64, 'a');

// Two tournaments that share player u1 (club k1). t1 also has u2 (no club)
// and, only in its bracket, u4 (club k2); t2 has u3 (club k3); u5 (club k4)
// plays nowhere. Each tournament has operations, a sync state row and a
// conflict; the settings hold the local actor.
class ExportTest : public testing::ServerFixture {
 protected:
  ExportTest() : ServerFixture("export", kToken, "actor") {}
  void SetUp() override {
    fs::create_directories(dir / "out");
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    sql("INSERT INTO clubs(id, name, slug) VALUES ('k1', 'Uno', 'uno'), ('k2', 'Dos', 'dos'), "
        "('k3', 'Tres', 'tres'), ('k4', 'Cuatro', 'cuatro')");
    sql("INSERT INTO users(id, name, club_id) VALUES ('u1', 'Ana', 'k1'), ('u2', 'Beto', NULL), "
        "('u3', 'Caro', 'k3'), ('u4', 'Dani', 'k2'), ('u5', 'Eli', 'k4')");
    for (std::string t : {"t1", "t2"}) {
      sql("INSERT INTO tournaments(id, name, slug) VALUES ('" + t + "', 'Copa " + t + "', '" + t + "')");
      sql("INSERT INTO categories(id, tournament_id, name) VALUES ('c" + t + "', '" + t + "', 'Libre')");
      sql("INSERT INTO sync_state(tournament_id, last_server_seq) VALUES ('" + t + "', 7)");
      sql("INSERT INTO conflicts(id, tournament_id, server_seq, origin, changes, local_rows, detected_at) VALUES "
          "('x" + t + "', '" + t + "', 8, 'panel', '[]', '[]', '2025-03-14T10:00:00Z')");
    }
    sql("INSERT INTO registrations(id, tournament_id, category_id, user_id, requested_at) VALUES "
        "('r1', 't1', 'ct1', 'u1', 'a'), ('r2', 't1', 'ct1', 'u2', 'a'), "
        "('r3', 't2', 'ct2', 'u1', 'a'), ('r4', 't2', 'ct2', 'u3', 'a')");
    sql("INSERT INTO brackets(id, category_id) VALUES ('b1', 'ct1')");
    sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source) VALUES "
        "('bm1', 'b1', 1, 1, 'u4', NULL, 'seed', 'bye')");
    sql("INSERT INTO ops(id, tournament_id, device_seq, kind, args, changes, created_at, actor_user_id, pushed_at) "
        "VALUES ('o1', 't1', 1, 'k', '{}', '[]', 'a', 'actor', '2025-03-14T10:00:00Z'), "
        "('o2', 't1', 2, 'k', '{}', '[]', 'a', 'actor', NULL), ('o3', 't2', 3, 'k', '{}', '[]', 'a', 'actor', NULL)");
    sql("INSERT INTO settings(key, value) VALUES ('local_actor', 'actor'), ('session_user', 'u1')");
  }
  Response post(std::string id, std::string body) {
    Request req;
    req.method = "POST";
    req.path = "/v1/tournaments/" + id + "/export";
    req.headers = {{"Authorization", "Bearer " + kToken}};
    req.body = std::move(body);
    Response res;
    srv->ServeHTTP(req, res);
    return res;
  }
  Response exportTo(const fs::path& p, std::string id = "t1") {
    return post(std::move(id), Json{{"path", p.string()}}.dump());
  }
  // One column of a query, joined by commas.
  static std::string col(store::Database& d, std::string_view q) {
    auto rows = d.query(q);
    EXPECT_TRUE(rows) << q;
    std::string out;
    for (const auto& r : *rows) out += (out.empty() ? "" : ",") + (r[0].is_null() ? "null" : r[0].is_int() ? std::to_string(r[0].as_int()) : r[0].as_text());
    return out;
  }
  std::vector<std::string> listing(const fs::path& p) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(p)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(ExportTest, WritesOnlyTheTournamentAndWhatItReferences) {
  fs::path out = dir / "out" / "copa.zavtorneo";
  auto res = exportTo(out);
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"copa.zavtorneo"});

  auto e = store::Open(out.string());
  ASSERT_TRUE(e) << e.error().text();
  store::Database& x = **e;
  EXPECT_EQ(col(x, "SELECT id FROM tournaments"), "t1");
  EXPECT_EQ(col(x, "SELECT id FROM categories"), "ct1");
  EXPECT_EQ(col(x, "SELECT id FROM registrations ORDER BY id"), "r1,r2");
  EXPECT_EQ(col(x, "SELECT id FROM bracket_matches"), "bm1");
  // u1 plays in both tournaments and stays; u3 and u5 go; u4 stays through
  // the bracket alone. Clubs stay only with a remaining player.
  EXPECT_EQ(col(x, "SELECT id FROM users ORDER BY id"), "u1,u2,u4");
  EXPECT_EQ(col(x, "SELECT id FROM clubs ORDER BY id"), "k1,k2");
  // Operations as they were, published or not; the sync state and the open
  // conflict; no settings.
  EXPECT_EQ(col(x, "SELECT id || ':' || IFNULL(pushed_at, 'pending') FROM ops ORDER BY device_seq"),
            "o1:2025-03-14T10:00:00Z,o2:pending");
  EXPECT_EQ(col(x, "SELECT tournament_id || ':' || last_server_seq FROM sync_state"), "t1:7");
  EXPECT_EQ(col(x, "SELECT id || ':' || IFNULL(resolved_at, 'open') FROM conflicts"), "xt1:open");
  EXPECT_EQ(col(x, "SELECT COUNT(*) FROM settings"), "0");

  // The live database is left as it was.
  EXPECT_EQ(col(*db, "SELECT COUNT(*) FROM tournaments"), "2");
  EXPECT_EQ(col(*db, "SELECT COUNT(*) FROM users"), "5");
  EXPECT_EQ(col(*db, "SELECT COUNT(*) FROM settings"), "2");
}

TEST_F(ExportTest, ReplacesALeftoverWorkingCopyAndAnEarlierExport) {
  fs::path out = dir / "out" / "copa.zavtorneo";
  std::ofstream(out.string() + ".parcial") << "restos de un intento anterior";
  std::ofstream(out.string() + ".parcial-wal") << "restos";
  std::ofstream(out) << "exportación anterior";
  auto res = exportTo(out);
  ASSERT_EQ(res.status, 204) << res.body;
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"copa.zavtorneo"});
  auto e = store::Open(out.string());
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(col(**e, "SELECT id FROM tournaments"), "t1");
}

// Refused requests write nothing anywhere: a path that cannot take the file
// is the caller's mistake, said in words, never an internal error.
TEST_F(ExportTest, RefusesBadRequests) {
  std::ofstream(dir / "out" / "plain-file") << "x";
  fs::create_directories(dir / "out" / "carpeta.zavtorneo" / "dentro");
  auto refusal = [](std::string_view msg) {
    return Json{{"code", "INVALID_INPUT"}, {"msg", msg}, {"status", "error"}}.dump() + "\n";
  };
  const std::string badPath = refusal("la ruta tiene que ser absoluta y terminar en .zavtorneo");
  const std::string noFolder = refusal("la carpeta de destino no existe");
  const std::string o = (dir / "out").string();
  struct Case {
    std::string name, id, body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"relative", "t1", Json{{"path", "out/copa.zavtorneo"}}.dump(), 422, badPath},
      {"db extension", "t1", Json{{"path", o + "/copa.db"}}.dump(), 422, badPath},
      {"nul inside", "t1", Json{{"path", o + "/plain-file\0.zavtorneo"}}.dump(), 422, badPath},
      {"missing folder", "t1", Json{{"path", o + "/nada/copa.zavtorneo"}}.dump(), 422, noFolder},
      {"folder is a file", "t1", Json{{"path", o + "/plain-file/copa.zavtorneo"}}.dump(), 422, noFolder},
      {"path is a folder", "t1", Json{{"path", o + "/carpeta.zavtorneo"}}.dump(), 422,
       refusal("la ruta de destino es una carpeta")},
      // A folder of the system that takes no files, whoever runs the core.
      {"place that takes no files", "t1", Json{{"path", "/proc/quelvas-export.zavtorneo"}}.dump(), 422,
       refusal("no se puede escribir en la carpeta de destino")},
      {"unknown tournament first", "zz", Json{{"path", "relativa"}}.dump(), 404,
       R"({"code":"TOURNAMENT_NOT_FOUND","msg":"tournament not found","status":"error"})"
       "\n"},
      {"unknown key", "t1", R"({"path":"/tmp/a.zavtorneo","x":1})", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = post(c.id, c.body);
    EXPECT_EQ(res.status, c.status) << res.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(res.body, c.answer);
    }
    EXPECT_EQ(listing(dir / "out"), (std::vector<std::string>{"carpeta.zavtorneo", "plain-file"}));
    EXPECT_EQ(listing(dir / "out" / "carpeta.zavtorneo"), std::vector<std::string>{"dentro"});
  }
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"out", "quelvas.db", "quelvas.db-shm", "quelvas.db-wal"}));
}

// A failure after the copy removes the working copy and never touches what is
// at the chosen path.
TEST_F(ExportTest, FailuresLeaveNoWorkingCopy) {
  // The trimming fails: a group match names a player who is in no group and
  // no registration, so removing that player is refused.
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'ct1', 'A')");
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id) VALUES ('gm1', 'g1', 1, 'u5', 'u1')");
  fs::path out = dir / "out" / "copa.zavtorneo";
  std::ofstream(out) << "anterior";
  auto res = exportTo(out);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"copa.zavtorneo"});
  std::ifstream in(out);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "anterior");
}

TEST_F(ExportTest, TrimFailuresAreReported) {
  // The same refused removal, seen directly: the step's cause is kept.
  sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'ct1', 'A')");
  sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id) VALUES ('gm1', 'g1', 1, 'u5', 'u1')");
  std::string copy = (dir / "copia.db").string();
  ASSERT_TRUE(db->exec("VACUUM INTO ?", {copy}));
  auto r = trimExport(copy, "t1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().code().empty());
  EXPECT_TRUE(r.error().msg().starts_with("preparar la exportación: ")) << r.error().msg();

  // A file that is no database cannot be opened as one.
  std::string junk = (dir / "basura.db").string();
  std::ofstream(junk) << std::string(4096, 'x');
  EXPECT_FALSE(trimExport(junk, "t1"));
}

}  // namespace
}  // namespace quelvas::server
