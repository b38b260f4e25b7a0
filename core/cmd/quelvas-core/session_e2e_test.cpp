// The account session through a running core (run() in this process) whose
// account service is the local stand-in: sign-in, the event stream, a restart
// with the stored session, sign-out, and what reaches the log.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "core/cmd/quelvas-core/run.hpp"
#include "core/server/log.hpp"
#include "core/testing/testing.hpp"
#include "tools/standin/standin.hpp"

namespace quelvas::cmd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string kToken(64, 'c');
constexpr auto kGenerous = 10s;
const std::string kAna = R"({"online":true,"user":{"id":"u-ana","name":"Ana Rojas","role":"club_manager"},"last_user":null})";

// One run of the core over pipes, in a thread of its own.
class RunningCore {
 public:
  RunningCore(const fs::path& data, const std::string& cuentas) {
    int in[2], out[2];
    if (::pipe(in) || ::pipe(out)) std::abort();
    in_ = in[1];
    out_ = out[0];
    done_ = std::async(std::launch::async, [=] {
      auto r = run(data.string(), cuentas, "", in[0], out[1]);
      ::close(in[0]);
      ::close(out[1]);
      return r;
    });
    std::string line = kToken + "\n";
    (void)!::write(in_, line.data(), line.size());
    std::string announce;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') announce += c;
    port = announce.empty() ? -1 : json::parse(announce)["port"].get<int>();
  }
  // Ends standard input and waits for run() to return.
  Result<> stop() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    return done_.get();
  }
  ~RunningCore() {
    if (in_ >= 0) (void)stop();
    ::close(out_);
  }
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_default_headers({{"Authorization", "Bearer " + kToken}});
    return c;
  }
  int port = -1;

 private:
  int in_ = -1, out_ = -1;
  std::future<Result<>> done_;
};

// Reads the event stream in the background; wait() blocks until a text shows.
class Stream {
 public:
  explicit Stream(const RunningCore& core) : c_(core.client()) {
    reader_ = std::thread([this] {
      c_->Get("/v1/events", [this](const char* data, size_t n) {
        std::lock_guard lk(mu_);
        text_.append(data, n);
        cv_.notify_all();
        return true;
      });
    });
  }
  ~Stream() {
    c_->stop();
    reader_.join();
  }
  // Waits for `s` after what earlier waits consumed, and consumes through it.
  bool wait(const std::string& s) {
    std::unique_lock lk(mu_);
    bool ok = cv_.wait_for(lk, kGenerous, [&] { return text_.find(s, seen_) != std::string::npos; });
    if (ok) seen_ = text_.find(s, seen_) + s.size();
    return ok;
  }

 private:
  std::unique_ptr<httplib::Client> c_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  size_t seen_ = 0;
};

class SessionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session goes to the file in the data folder, never to the keyring
    // of whoever runs the tests.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    svc.addUser({"u-ana", "ana@club.test", "clave-ana-7", "Ana Rojas", "club_manager"});
    ASSERT_GT(svc.start(), 0);
    server::setLogSink([this](const std::string& line) {
      std::lock_guard lk(logMu);
      log += line;
    });
  }
  void TearDown() override { server::setLogSink({}); }
  std::string logText() {
    std::lock_guard lk(logMu);
    return log;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  quelvas::testing::TestDir dir{"session-e2e"};
  fs::path data = dir / "datos";
  standin::Standin svc;
  std::mutex logMu;
  std::string log;
};

TEST_F(SessionE2E, SignInRestartAndSignOutThroughTheCore) {
  fs::path sessionFile = data / "sesion-escritorio";
  {
    RunningCore core(data, svc.base());
    ASSERT_GT(core.port, 0);
    Stream events(core);
    ASSERT_TRUE(events.wait(": conectado\n\n"));
    auto c = core.client();
    EXPECT_EQ(c->Get("/v1/session")->body, "{\"online\":false,\"user\":null,\"last_user\":null}\n");

    auto res = c->Post("/v1/session/login", R"({"email":"ana@club.test","password":"mala"})", "application/json");
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(json::parse(res->body)["code"], "INVALID_CREDENTIALS");

    res = c->Post("/v1/session/login", R"({"email":"ana@club.test","password":"clave-ana-7"})", "application/json");
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kAna + "\n");
    EXPECT_TRUE(events.wait("event: session.changed\ndata: " + kAna + "\n\n"));
    ASSERT_TRUE(core.stop());
  }
  struct stat st{};
  ASSERT_EQ(::stat(sessionFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string refresh = slurp(sessionFile);
  EXPECT_FALSE(refresh.empty());

  // A restart with the stored session: one renewal, the identity fetched
  // again and announced.
  // The renewal is held until the stream is open: an event published
  // before that would reach nobody.
  svc.clearLog();
  svc.setFault("/v1/auth/refresh", standin::Fault::hold(), 1);
  {
    RunningCore core(data, svc.base());
    Stream events(core);
    ASSERT_TRUE(events.wait(": conectado\n\n"));
    ASSERT_TRUE(svc.waitFor("/v1/auth/refresh", 1, kGenerous));
    svc.releaseHangs();
    ASSERT_TRUE(events.wait("event: session.changed\ndata: " + kAna + "\n\n"));
    EXPECT_EQ(svc.count("/v1/auth/refresh"), 1u);
    EXPECT_EQ(svc.count("/v1/me"), 1u);

    auto c = core.client();
    auto res = c->Post("/v1/session/logout", "", "application/json");
    EXPECT_EQ(res->status, 204);
    EXPECT_TRUE(events.wait("event: session.changed\ndata: {\"online\":true,\"user\":null,\"last_user\":null}\n\n"));
    EXPECT_EQ(c->Get("/v1/session")->body, "{\"online\":true,\"user\":null,\"last_user\":null}\n");
    ASSERT_TRUE(core.stop());
  }
  EXPECT_FALSE(fs::exists(sessionFile));
  EXPECT_EQ(svc.requests().back().path, "/v1/auth/logout");

  // The log says where the session is kept, and never a secret.
  std::string text = logText();
  EXPECT_NE(text.find("sesión guardada en: archivo " + sessionFile.string()), std::string::npos) << text;
  EXPECT_EQ(text.find("clave-ana-7"), std::string::npos);
  EXPECT_EQ(text.find(refresh), std::string::npos);
  EXPECT_EQ(text.find(kToken), std::string::npos);
}

TEST_F(SessionE2E, AnAccountServiceOverPlainHttpElsewhereIsRefused) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::write(in[1], (kToken + "\n").data(), kToken.size() + 1), static_cast<ssize_t>(kToken.size() + 1));
  ::close(in[1]);
  auto r = run(data.string(), "http://cuentas.example.com", "", in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(out[0]);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("la dirección del servicio de cuentas tiene que empezar con https://"));
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));
}

}  // namespace
}  // namespace quelvas::cmd
