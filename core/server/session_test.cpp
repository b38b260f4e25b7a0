#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/server/server_fixture_test.hpp"
#include "core/testing/faulty_disk.hpp"
#include "tools/standin/standin.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr auto kGenerous = 10s;
const std::string kAna = R"({"online":true,"user":{"id":"u-ana","name":"Ana Rojas","role":"club_manager"},"last_user":null})";

// A server over a fresh database, a stand-in of the account service with one
// organiser, and an account client over an in-memory store. Events are
// watched from the start.
class SessionTest : public testing::ServerFixture {
 protected:
  SessionTest() : ServerFixture("session") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    svc.addUser({"u-ana", "ana@club.test", "clave-ana", "Ana Rojas", "club_manager"});
    svc.addUser({"u-rita", "rita@club.test", "clave-rita", "Rita", "referee"});
    ASSERT_GT(svc.start(), 0);
    restart();
  }
  // A new server and client over the same database and store, as after a
  // restart of the core; the account is not attached yet.
  void restart() {
    srv.reset();
    srv = Server::New(*db, kToken, "local-actor");
    events = srv->events().subscribe();
    client = *account::Client::New(svc.base(), 1s, store, "0.1.0");
  }
  Response call(std::string method, std::string path, std::string body = {}) {
    Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.body = std::move(body);
    req.headers = {{"Authorization", "Bearer " + kToken}};
    Response res;
    srv->ServeHTTP(req, res);
    return res;
  }
  Response login(const std::string& email, const std::string& password) {
    return call("POST", "/v1/session/login", Json{{"email", email}, {"password", password}}.dump());
  }
  // The next event, waiting for it.
  std::string nextEvent() {
    std::shared_ptr<const event> e;
    if (events->next(kGenerous, e) != subscriber::Wait::Event) return "none";
    return e->name + " " + encodeJSON(e->data);
  }
  bool noEvent() {
    std::shared_ptr<const event> e;
    return events->next(0ms, e) == subscriber::Wait::Timeout;
  }
  std::string settingsRows() {
    auto rows = db->query("SELECT key || '=' || value FROM settings WHERE key LIKE 'user_%' ORDER BY key");
    std::string out;
    for (const auto& r : *rows) out += r[0].as_text() + ";";
    return out;
  }
  void storeUser(const std::string& id, const std::string& name) {
    ASSERT_TRUE(srv->setSettings({{"user_id", id}, {"user_name", name}, {"user_role", "admin"}}));
  }

  standin::Standin svc;
  std::shared_ptr<account::Store> store = std::make_shared<account::MemoryStore>();
  std::shared_ptr<account::Client> client;
  std::shared_ptr<subscriber> events;
};

// The signed-in user's three settings rows are written together or not at all.
TEST_F(SessionTest, SettingsRowsAreWrittenInOneTransaction) {
  storeUser("u-ana", "Ana Rojas");
  ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'user_role' "
                       "BEGIN SELECT RAISE(ABORT, 'no'); END"));
  ASSERT_TRUE(db->exec("DELETE FROM settings WHERE key = 'user_role'"));
  auto r = srv->setSettings({{"user_id", "u-rita"}, {"user_name", "Rita"}, {"user_role", "referee"}});
  EXPECT_FALSE(r);
  EXPECT_EQ(settingsRows(), "user_id=u-ana;user_name=Ana Rojas;");
}

TEST_F(SessionTest, WithoutAnAccountServiceNobodySignsIn) {
  srv->SetAccount(nullptr);
  storeUser("u-old", "Viejo");
  EXPECT_EQ(call("GET", "/v1/session").body, "{\"online\":false,\"user\":null,\"last_user\":null}\n");
  for (std::string body : {R"({"email":"a","password":"b"})", "no es json"}) {
    auto res = call("POST", "/v1/session/login", body);
    EXPECT_EQ(res.status, 501);
    EXPECT_EQ(Json::parse(res.body)["code"], "NOT_IMPLEMENTED");
  }
  // Sign-out still clears the stored identity and says so.
  auto res = call("POST", "/v1/session/logout");
  EXPECT_EQ(res.status, 204);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(settingsRows(), "");
  EXPECT_EQ(nextEvent(), "session.changed {\"online\":false,\"user\":null,\"last_user\":null}");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SessionTest, SignInStoresTheIdentityAnnouncesItAndActsAsTheUser) {
  srv->SetAccount(client);
  EXPECT_EQ(call("GET", "/v1/session").body, "{\"online\":false,\"user\":null,\"last_user\":null}\n");
  auto res = login("ana@club.test", "clave-ana");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, kAna + "\n");
  // Published before the answer, with the same content.
  EXPECT_EQ(nextEvent(), "session.changed " + kAna);
  EXPECT_EQ(settingsRows(), "user_id=u-ana;user_name=Ana Rojas;user_role=club_manager;");
  EXPECT_EQ(srv->Service().Actor(), "u-ana");
  EXPECT_EQ(call("GET", "/v1/session").body, kAna + "\n");
  // The password went to the account service and nowhere else.
  auto rows = db->query("SELECT count(*) FROM settings WHERE value LIKE '%clave-ana%'");
  EXPECT_EQ((*rows)[0][0].as_int(), 0);
}

TEST_F(SessionTest, RefusedSignInsAnswerTheServiceErrorAndChangeNothing) {
  struct Case {
    std::string name, email, password;
    std::optional<Fault> fault;
    int status;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"credentials", "ana@club.test", "mala", {}, 401, "INVALID_CREDENTIALS"},
      {"role", "rita@club.test", "clave-rita", {}, 403, "ROLE_NOT_ALLOWED"},
      {"rate", "ana@club.test", "clave-ana", Fault::error(429, "RATE_LIMITED", "espera"), 429, "RATE_LIMITED"},
      {"old app", "ana@club.test", "clave-ana", Fault::error(426, "APP_TOO_OLD", "actualiza"), 426, "APP_TOO_OLD"},
      {"no code", "ana@club.test", "clave-ana", Fault::bare(502), 409, "ACCOUNT_SERVICE_ERROR"},
      {"no answer", "ana@club.test", "clave-ana", Fault::hang(), 503, "OFFLINE"},
  };
  srv->SetAccount(client);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.clearFaults();
    if (c.fault) svc.setFault("/v1/auth/login", *c.fault);
    auto res = login(c.email, c.password);
    svc.releaseHangs();
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(Json::parse(res.body)["code"], c.code);
    EXPECT_EQ(settingsRows(), "");
    EXPECT_TRUE(noEvent());
  }
  EXPECT_EQ(srv->Service().Actor(), "local-actor");
}

TEST_F(SessionTest, ABadBodyNeverReachesTheService) {
  srv->SetAccount(client);
  auto res = call("POST", "/v1/session/login", R"({"email":"ana@club.test","password":"clave-ana","remember":true})");
  EXPECT_EQ(res.status, 400);
  EXPECT_TRUE(Json::parse(res.body)["msg"].get<std::string>().starts_with("cuerpo inválido: "));
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SessionTest, FailedIdentityFetchAfterSignInIsTheAnswer) {
  srv->SetAccount(client);
  svc.setFault("/v1/me", Fault::error(503, "MANTENCION", "volvemos pronto"));
  auto res = login("ana@club.test", "clave-ana");
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(Json::parse(res.body)["code"], "MANTENCION");
  EXPECT_TRUE(client->HasSession());  // the session stays stored
  EXPECT_EQ(settingsRows(), "");
  EXPECT_TRUE(noEvent());
}

TEST_F(SessionTest, SignOutEndsTheSessionButKeepsTheActingUser) {
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  ASSERT_EQ(nextEvent(), "session.changed " + kAna);
  auto res = call("POST", "/v1/session/logout");
  EXPECT_EQ(res.status, 204);
  EXPECT_EQ(nextEvent(), "session.changed {\"online\":true,\"user\":null,\"last_user\":null}");
  EXPECT_EQ(settingsRows(), "");
  EXPECT_FALSE(client->HasSession());
  EXPECT_EQ(svc.requests().back().path, "/v1/auth/logout");
  EXPECT_EQ(srv->Service().Actor(), "u-ana");
}

TEST_F(SessionTest, StartWithAStoredUserButNoSessionRunsNoRefresh) {
  storeUser("u-old", "Viejo");
  restart();
  srv->SetAccount(client);
  EXPECT_EQ(srv->Service().Actor(), "u-old");
  EXPECT_EQ(call("GET", "/v1/session").body,
            R"({"online":false,"user":null,"last_user":{"id":"u-old","name":"Viejo","role":"admin"}})" "\n");
  srv.reset();  // joins any background work
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SessionTest, StartWithAStoredSessionRefreshesTheIdentity) {
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  storeUser("u-ana", "Nombre viejo");
  restart();
  srv->SetAccount(client);
  EXPECT_EQ(nextEvent(), "session.changed " + kAna);
  EXPECT_EQ(settingsRows(), "user_id=u-ana;user_name=Ana Rojas;user_role=club_manager;");
}

TEST_F(SessionTest, StartWithAStoredSessionOfflineAnnouncesTheStoredUser) {
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  restart();
  svc.stop();
  srv->SetAccount(client);
  EXPECT_EQ(nextEvent(), R"(session.changed {"online":false,"user":{"id":"u-ana","name":"Ana Rojas","role":"club_manager"},"last_user":null})");
  EXPECT_TRUE(client->HasSession());
}

TEST_F(SessionTest, RestartRenewsOnceForTheIdentityRefreshAndASecondCaller) {
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  restart();
  svc.clearLog();
  svc.setFault("/v1/auth/refresh", Fault::hold(), 1);
  srv->SetAccount(client);  // the identity refresh starts renewing
  ASSERT_TRUE(svc.waitFor("/v1/auth/refresh", 1, kGenerous));
  // The sync worker asks for a token meanwhile.
  auto second = std::async(std::launch::async, [&] { return client->Access({}); });
  ASSERT_TRUE(client->waitForWaiters(1, kGenerous));
  svc.releaseHangs();
  EXPECT_EQ(nextEvent(), "session.changed " + kAna);
  auto token = second.get();
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(svc.count("/v1/auth/refresh"), 1u);
  EXPECT_TRUE(client->HasSession());
}

// The service ends the session while the core runs (the sync worker finds
// it expired): that is announced, and the account stays known as the last
// one; a sign-out forgets it.
TEST_F(SessionTest, ASessionTheServiceEndsIsAnnouncedWithTheLastUser) {
  svc.setAccessLifetime(30s);  // every use renews
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  ASSERT_EQ(nextEvent(), "session.changed " + kAna);
  svc.setClock([] { return std::chrono::system_clock::now() + std::chrono::days(31); });
  auto token = client->Access({});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), "SESSION_EXPIRED");
  const std::string ended =
      R"({"online":true,"user":null,"last_user":{"id":"u-ana","name":"Ana Rojas","role":"club_manager"}})";
  EXPECT_EQ(nextEvent(), "session.changed " + ended);
  EXPECT_EQ(call("GET", "/v1/session").body, ended + "\n");
  EXPECT_EQ(srv->Service().Actor(), "u-ana");

  ASSERT_EQ(call("POST", "/v1/session/logout").status, 204);
  EXPECT_EQ(nextEvent(), "session.changed {\"online\":true,\"user\":null,\"last_user\":null}");
}

// A sign-in clears what the sync worker recorded while nobody was signed
// in, so that no stale "sign in" failure shows with the new session.
TEST_F(SessionTest, SignInClearsTheFailuresOfTheSignedOutTime) {
  srv->Service().SetActor("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
  std::string ids[2];
  for (auto* id : {&ids[0], &ids[1]}) {
    auto res = call("POST", "/v1/tournaments", R"({"name":"Copa","date":"2025-05-01","categories":[{"name":"Todo competidor"}]})");
    ASSERT_EQ(res.status, 201) << res.body;
    *id = Json::parse(res.body)["id"].get<std::string>();
  }
  sql("INSERT INTO sync_state (tournament_id, last_error, last_error_at) VALUES "
      "(?, '{\"code\":\"UNAUTHORIZED\",\"msg\":\"inicia sesión\"}', '2024-01-01T00:00:00Z'), "
      "(?, '{\"code\":\"SYNC_HTTP_500\",\"msg\":\"caído\"}', '2024-01-01T00:00:00Z')",
      {ids[0], ids[1]});
  restart();
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  auto rows = db->query("SELECT tournament_id FROM sync_state WHERE last_error IS NOT NULL");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][0].as_text(), ids[1]);
  // Its status was announced before the session.
  EXPECT_TRUE(nextEvent().starts_with("sync.status {\"state\":\"pending\""));
  EXPECT_EQ(nextEvent(), "session.changed " + kAna);
}

// The disk fills up: the session's file and the database refuse every write.
class SessionOnFullDiskTest : public SessionTest {
 protected:
  SessionOnFullDiskTest() {
    store = std::make_shared<account::FileStore>(dir / "sesion-escritorio", [this](int fd, const void* data, size_t n) {
      if (full) {
        errno = ENOSPC;
        return ssize_t(-1);
      }
      return ::write(fd, data, n);
    });
  }
  void fill(bool yes) {
    full = yes;
    disk.fail(yes ? quelvas::testing::FaultyDisk::Failure::noSpace : quelvas::testing::FaultyDisk::Failure::none);
  }
  std::string storedToken() {
    std::ifstream in(dir / "sesion-escritorio");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  quelvas::testing::FaultyDisk disk;  // made before the database opens, gone after it closes
  std::atomic<bool> full = false;
};

// A renewed session the disk cannot take is kept in memory, renewed from
// there, and stored once the disk has room: never dropped, never presented
// twice to the service.
TEST_F(SessionOnFullDiskTest, ARenewedSessionTheDiskCannotTakeIsKept) {
  svc.setAccessLifetime(30s);  // every use renews
  srv->SetAccount(client);
  ASSERT_EQ(login("ana@club.test", "clave-ana").status, 200);
  ASSERT_EQ(nextEvent(), "session.changed " + kAna);
  const std::string before = storedToken();

  fill(true);
  restart();
  srv->SetAccount(client);  // the start-up refresh renews
  EXPECT_EQ(nextEvent(), "session.changed " + kAna);
  for (int i = 0; i < 3; ++i) {
    auto token = client->Access({});
    ASSERT_TRUE(token) << token.error().text();
  }
  EXPECT_TRUE(client->HasSession());
  EXPECT_EQ(call("GET", "/v1/session").body, kAna + "\n");
  EXPECT_EQ(storedToken(), before);
  EXPECT_TRUE(noEvent());

  // Room again: the next use stores the newest token, which a later start
  // renews with.
  fill(false);
  ASSERT_TRUE(client->Access({}));
  EXPECT_NE(storedToken(), before);
  restart();
  srv->SetAccount(client);
  EXPECT_EQ(nextEvent(), "session.changed " + kAna);
  EXPECT_TRUE(client->HasSession());
  for (const auto& r : svc.requests()) EXPECT_NE(r.status, 401) << r.path;
}

// A sign-in whose session cannot be stored says that the disk is full, as
// saves do, and signs nobody in.
TEST_F(SessionOnFullDiskTest, ASignInTheDiskCannotKeepSaysTheDiskIsFull) {
  srv->SetAccount(client);
  fill(true);
  auto res = login("ana@club.test", "clave-ana");
  EXPECT_EQ(res.status, 507);
  EXPECT_EQ(Json::parse(res.body)["code"], "DISK_FULL");
  EXPECT_EQ(Json::parse(res.body)["msg"], "el disco está lleno: libera espacio y vuelve a intentarlo");
  EXPECT_FALSE(client->HasSession());
  EXPECT_TRUE(noEvent());
  fill(false);
  EXPECT_EQ(login("ana@club.test", "clave-ana").status, 200);
}

}  // namespace
}  // namespace quelvas::server
