#include "core/account/client.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "tools/standin/standin.hpp"

namespace quelvas::account {
namespace {

using namespace std::chrono_literals;
using standin::Fault;
using json = nlohmann::json;

// 2024-03-09 21:00:00 UTC; the ParseInstant test writes its instants around it.
const std::chrono::system_clock::time_point kT0 = std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + 21h;
constexpr auto kGenerous = 10s;

// A stand-in with one organiser, and clients that share one in-memory store
// and one fixed clock (the stand-in's too), so token lifetimes are exact.
class ClientTest : public ::testing::Test {
 protected:
  // The clock is set before start, so that even the first token is dated by `now`. The client
  // comes last because it takes its address from the started service.
  void SetUp() override {
    svc.addUser({"u-ana", "ana@club.test", "clave-ana", "Ana Rojas", "club_manager"});
    svc.addUser({"u-rita", "rita@club.test", "clave-rita", "Rita", "referee"});
    svc.setClock([this] { return now.load(); });
    ASSERT_GT(svc.start(), 0);
    client = make();
  }
  // Each call gives a client with an empty cache over the same store, which is what a restarted
  // program would have: a refresh token to renew with, but no access token.
  std::shared_ptr<Client> make(std::chrono::milliseconds timeout = 10s) {
    auto c = Client::New(svc.base(), timeout, store, "0.1.0", [this] { return now.load(); });
    EXPECT_TRUE(c) << c.error().text();
    return *c;
  }
  void signIn() { ASSERT_TRUE(client->Login({}, "ana@club.test", "clave-ana")); }
  std::string stored() { return *store->Get(); }

  std::atomic<std::chrono::system_clock::time_point> now{kT0};
  standin::Standin svc;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<Client> client;
};

TEST_F(ClientTest, LoginStoresTheSessionAndSendsTheWireBody) {
  EXPECT_FALSE(client->Online());
  EXPECT_FALSE(client->HasSession());
  signIn();
  EXPECT_TRUE(client->HasSession());
  EXPECT_TRUE(client->Online());

  auto log = svc.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/v1/auth/login");
  EXPECT_EQ(log[0].contentType, "application/json");
  EXPECT_EQ(log[0].authorization, "");
  EXPECT_EQ(log[0].body, R"({"app_version":"0.1.0","email":"ana@club.test","password":"clave-ana","platform":"macos"})");

  // The cached access token serves Me without a renewal.
  auto me = client->Me({});
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->user, (User{"u-ana", "Ana Rojas", "club_manager"}));
  EXPECT_EQ(svc.count("/v1/auth/refresh"), 0u);
  log = svc.requests();
  EXPECT_EQ(log.back().method, "GET");
  EXPECT_TRUE(log.back().authorization.starts_with("Bearer ")) << log.back().authorization;
}

TEST_F(ClientTest, SignInRefusalsPassThroughUnchanged) {
  struct Case {
    std::string name, email, password;
    std::optional<Fault> fault;
    std::string code, msg;
  };
  const std::vector<Case> cases = {
      {"wrong password", "ana@club.test", "nope", {}, "INVALID_CREDENTIALS", "correo o contraseña incorrectos"},
      {"role", "rita@club.test", "clave-rita", {}, "ROLE_NOT_ALLOWED", "esta cuenta no puede usar la app de escritorio"},
      {"rate", "ana@club.test", "clave-ana", Fault::error(429, "RATE_LIMITED", "demasiados intentos"), "RATE_LIMITED",
       "demasiados intentos"},
      {"old app", "ana@club.test", "clave-ana", Fault::error(426, "APP_TOO_OLD", "actualiza"), "APP_TOO_OLD", "actualiza"},
      {"no code", "ana@club.test", "clave-ana", Fault::bare(500), "ACCOUNT_SERVICE_ERROR",
       "el servicio de cuentas respondió con el estado 500"},
      {"no code 404", "ana@club.test", "clave-ana", Fault::error(404, "", "x"), "ACCOUNT_SERVICE_ERROR",
       "el servicio de cuentas respondió con el estado 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.clearFaults();
    if (c.fault) svc.setFault("/v1/auth/login", *c.fault);
    auto r = client->Login({}, c.email, c.password);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().msg(), c.msg);
    EXPECT_FALSE(client->HasSession());
    EXPECT_TRUE(client->Online());  // an error status is an answer
  }
}

TEST_F(ClientTest, NoAnswerIsOfflineAndKeepsTheStoredSession) {
  signIn();
  std::string token = stored();
  auto fresh = make(300ms);  // a restart: nothing cached
  // The request arrives but gets no reply, so the client's own 300 ms limit ends it; the context
  // passed sets none.
  svc.setFault("/v1/auth/refresh", Fault::hang());
  auto r = fresh->Access({});
  // Released before the assertions, because a failed ASSERT leaves the function at once.
  svc.releaseHangs();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "OFFLINE");
  EXPECT_EQ(r.error().msg(), "sin conexión con el servicio de cuentas");
  EXPECT_FALSE(fresh->Online());
  EXPECT_EQ(stored(), token);

  // A service that is not there at all: the same.
  svc.stop();
  auto me = fresh->Me({});
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().code(), "OFFLINE");
  EXPECT_EQ(stored(), token);
}

TEST_F(ClientTest, ACancelledCallerGivesUpWithoutAnAnswer) {
  signIn();
  auto fresh = make();
  svc.setFault("/v1/auth/refresh", Fault::hang());
  std::stop_source stop;
  auto f = std::async(std::launch::async, [&] { return fresh->Access(Context::cancelledBy(stop.get_token())); });
  // The stop must come while the request is under way; sooner, it could end the call before
  // anything was sent.
  ASSERT_TRUE(svc.waitFor("/v1/auth/refresh", 1, kGenerous));
  stop.request_stop();
  auto r = f.get();
  svc.releaseHangs();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "OFFLINE");
  EXPECT_TRUE(fresh->HasSession());
}

TEST_F(ClientTest, RefusedRenewalForgetsTheSession) {
  // Each of these answers to a renewal ends the session, even a 429 or a bare 500, whereas no
  // answer at all leaves it stored.
  struct Case {
    std::string name;
    Fault fault;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"expired", Fault::error(401, "SESSION_EXPIRED", "venció"), "SESSION_EXPIRED"},
      {"revoked", Fault::error(401, "SESSION_REVOKED", "revocada"), "SESSION_REVOKED"},
      {"reused", Fault::error(401, "REFRESH_REUSED", "reusada"), "REFRESH_REUSED"},
      {"500 without body", Fault::bare(500), "ACCOUNT_SERVICE_ERROR"},
      {"other refusal", Fault::error(429, "RATE_LIMITED", "espera"), "RATE_LIMITED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.clearFaults();
    signIn();
    auto fresh = make();
    svc.setFault("/v1/auth/refresh", c.fault);
    auto r = fresh->Access({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_FALSE(fresh->HasSession());
  }
}

TEST_F(ClientTest, SessionEndingCodeOnAnyRequestForgetsTheSession) {
  signIn();
  // An access token that ran out is not the end of the session...
  svc.setFault("/v1/me", Fault::error(401, "ACCESS_EXPIRED", "venció el acceso"), 1);
  // The fault covers one request only; a retry inside Me would have succeeded, so the code that
  // comes back shows there is none.
  auto me = client->Me({});
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().code(), "ACCESS_EXPIRED");
  EXPECT_TRUE(client->HasSession());
  // ...a revoked session is, and the cached access token goes with it.
  svc.revokeAll();
  me = client->Me({});
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().code(), "SESSION_REVOKED");
  EXPECT_FALSE(client->HasSession());
  svc.clearLog();
  auto a = client->Access({});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().code(), "UNAUTHORIZED");
  EXPECT_EQ(a.error().msg(), "inicia sesión con tu cuenta del sitio en línea");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(ClientTest, RenewsOnlyWhen60SecondsOrLessRemain) {
  // The clock stands still, so the lifetime is exactly what remains. 61 s is more than 60, so the
  // sign-in's token is served twice; at 60 s and 10 s both Access calls renew, and only the second
  // is counted, the log having been cleared in between.
  for (auto [lifetime, renewals] : {std::pair{61s, 0u}, std::pair{60s, 1u}, std::pair{10s, 1u}}) {
    SCOPED_TRACE(lifetime.count());
    svc.setAccessLifetime(lifetime);
    signIn();
    std::string first = *client->Access({});
    svc.clearLog();
    auto again = client->Access({});
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(svc.count("/v1/auth/refresh"), renewals);
    EXPECT_EQ(*again == first, renewals == 0);
  }
  // Renewal rotates the stored refresh token.
  svc.setAccessLifetime(900s);
  signIn();
  std::string before = stored();
  now = now.load() + 850s;
  ASSERT_TRUE(client->Access({}));
  EXPECT_NE(stored(), before);
  EXPECT_EQ(svc.requests().back().body, (json{{"refresh_token", before}}.dump()));
}

TEST_F(ClientTest, WithoutStoredSessionNothingIsSent) {
  auto me = client->Me({});
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().code(), "UNAUTHORIZED");
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_FALSE(client->Online());
}

TEST_F(ClientTest, RestartMakesExactlyOneRenewalForCallersAtOnce) {
  signIn();
  auto restarted = make();  // same stored session, nothing cached
  svc.clearLog();
  // The first renewal is slow, so the second caller arrives while it runs.
  svc.setFault("/v1/auth/refresh", Fault::hold(), 1);
  // Me finds no access token and starts the renewal; the hold keeps it there until releaseHangs,
  // after which it is still answered.
  auto first = std::async(std::launch::async, [&] { return restarted->Me({}); });
  ASSERT_TRUE(svc.waitFor("/v1/auth/refresh", 1, kGenerous));
  auto second = std::async(std::launch::async, [&] { return restarted->Access({}); });
  // Without this wait the release could come before the second caller, which would then just find
  // a cached token and not exercise the waiting.
  ASSERT_TRUE(restarted->waitForWaiters(1, kGenerous));
  svc.releaseHangs();

  auto me = first.get();
  auto token = second.get();
  ASSERT_TRUE(me) << me.error().text();
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(me->user.id, "u-ana");
  EXPECT_EQ(svc.count("/v1/auth/refresh"), 1u);
  EXPECT_TRUE(restarted->HasSession());
  // The last request is the first caller's /v1/me, so both callers ended up with the same token.
  EXPECT_EQ(svc.requests().back().authorization, "Bearer " + *token);
}

TEST_F(ClientTest, LogoutWithAndWithoutACachedToken) {
  signIn();
  std::string access = *client->Access({});
  ASSERT_TRUE(client->Logout({}));
  EXPECT_FALSE(client->HasSession());
  auto log = svc.requests();
  EXPECT_EQ(log.back().path, "/v1/auth/logout");
  EXPECT_EQ(log.back().authorization, "Bearer " + access);
  EXPECT_EQ(log.back().body, "");

  // After a restart nothing is cached: nothing is sent, the item goes.
  signIn();
  auto restarted = make();
  svc.clearLog();
  ASSERT_TRUE(restarted->Logout({}));
  EXPECT_FALSE(restarted->HasSession());
  EXPECT_TRUE(svc.requests().empty());

  // The service's answer to the sign-out changes nothing.
  signIn();
  svc.setFault("/v1/auth/logout", Fault::bare(500));
  EXPECT_TRUE(client->Logout({}));
  EXPECT_FALSE(client->HasSession());
}

// A store whose writes fail.
class BrokenStore final : public Store {
 public:
  // An empty token means no session, so the Access at the end of the test has nothing to renew
  // with.
  Result<std::string> Get() override { return std::string(); }
  Result<> Set(const std::string&) override { return contract::fail(Error::plain("sin espacio")); }
  Result<> Delete() override { return {}; }
};

TEST_F(ClientTest, AStoreThatCannotWriteFailsTheSignIn) {
  auto c = *Client::New(svc.base(), 10s, std::make_shared<BrokenStore>(), "0.1.0");
  auto r = c->Login({}, "ana@club.test", "clave-ana");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "guardar la sesión en el llavero: sin espacio");
  EXPECT_FALSE(r.error().coded());
  // Nothing was cached either.
  auto a = c->Access({});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().code(), "UNAUTHORIZED");
}

TEST(ServiceAddress, SecretsTravelOnlyOverHttpsOrToThisMachine) {
  for (std::string ok : {"https://cuentas.example.com", "https://cuentas.example.com/base", "HTTPS://x.test",
                         "http://127.0.0.1:8080", "http://127.3.2.1", "http://localhost:9000", "http://[::1]:1234"}) {
    EXPECT_TRUE(checkServiceAddress(ok, "servicio de cuentas")) << ok;
  }
  for (std::string bad : {"http://cuentas.example.com", "http://127.0.0.1.example.com", "http://128.0.0.1",
                          "ftp://127.0.0.1", "cuentas.example.com", "", "https://"}) {
    auto r = checkServiceAddress(bad, "servicio de cuentas");
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().text().starts_with("la dirección del servicio de cuentas tiene que empezar con https://"));
  }
  EXPECT_FALSE(Client::New("http://cuentas.example.com", 10s, std::make_shared<MemoryStore>(), "0.1.0"));
}

TEST(ParseInstant, Rfc3339Forms) {
  // 18:00:05 at -03:00 is 18 + 3 = 21:00:05 UTC, the same instant; a fraction of .250 adds 250 ms.
  auto t = kT0 + 5s;
  EXPECT_EQ(parseInstant("2024-03-09T21:00:05Z"), t);
  EXPECT_EQ(parseInstant("2024-03-09t21:00:05z"), t);
  EXPECT_EQ(parseInstant("2024-03-09T18:00:05-03:00"), t);
  EXPECT_EQ(parseInstant("2024-03-09T21:00:05.250Z"), t + 250ms);
  // Refused in turn: nothing, no time, no zone, a day February lacks, text after the zone, a dot
  // without digits, and a space in place of T.
  for (std::string bad : {"", "2024-03-09", "2024-03-09T21:00:05", "2024-02-30T21:00:05Z", "2024-03-09T21:00:05Zx",
                          "2024-03-09T21:00:05.Z", "2024-03-09 21:00:05Z"}) {
    EXPECT_FALSE(parseInstant(bad)) << bad;
  }
}

}  // namespace
}  // namespace quelvas::account
