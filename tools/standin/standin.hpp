#pragma once
// A local stand-in of the operator's online services for tests and local runs.
// It speaks the account wire over plain HTTP on 127.0.0.1, keeps its users and
// sessions in memory, rotates refresh tokens and notices a reused one, and can
// be told to fail: a coded error, a bare status, or no answer at all. Every
// request is logged so tests can see what reached it.
//
// Each wire registers its routes through addRoute, which adds the request log
// and the fault switches; the publishing wire joins the same way.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quelvas::standin {

struct User {
  std::string id;
  std::string email;
  std::string password;
  std::string name;
  std::string role;  // "admin" and "club_manager" may use the desktop app
};

// A scripted failure of one route.
struct Fault {
  enum class Kind { Error, BareStatus, Hang, Hold };
  Kind kind = Kind::Error;
  int status = 0;
  std::string code;
  std::string msg;

  // The status with the error body {"code", "msg"}.
  static Fault error(int status, std::string code, std::string msg) {
    return {Kind::Error, status, std::move(code), std::move(msg)};
  }
  // The status with an empty body.
  static Fault bare(int status) { return {Kind::BareStatus, status, {}, {}}; }
  // No answer until the stand-in stops or releaseHangs() is called.
  static Fault hang() { return {Kind::Hang, 0, {}, {}}; }
  // Handled as usual, but only once releaseHangs() is called (or the
  // stand-in stops): a slow service.
  static Fault hold() { return {Kind::Hold, 0, {}, {}}; }
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string authorization;  // the "Authorization" header as received
  std::string contentType;
  std::string body;
  int status = 0;  // 0 while unanswered (or never answered)
};

// What a route handler gets and gives.
struct Incoming {
  std::string method;
  std::string path;
  std::string authorization;
  std::string body;
};
struct Reply {
  int status = 200;
  std::optional<nlohmann::json> body;  // none: an empty body
};

class Standin {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Handler = std::function<Reply(const Incoming&)>;

  struct Options {
    int port = 0;  // 0: the system picks a free one
    std::chrono::seconds accessLifetime{15 * 60};
    std::chrono::seconds refreshLifetime{30 * 24 * 3600};
    // Sign-ins from an older app_version are refused with APP_TOO_OLD.
    std::string minAppVersion = "0.1.0";
  };

  Standin();
  explicit Standin(Options o);
  ~Standin();
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  // Listens on 127.0.0.1 and serves in a background thread; the port, or -1
  // when the listener could not be opened.
  int start();
  // Stops serving; hanging requests are let go first. Idempotent.
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base() const;

  // Adds a route (only before start()). The request log and the faults apply.
  void addRoute(std::string method, std::string path, Handler h);
  // The HTTP server itself, for mounting another service's routes on the
  // same port (only before start()).
  httplib::Server& http() { return *http_; }

  // ---- accounts ----
  void addUser(User u);
  void setAccessLifetime(std::chrono::seconds s);
  void setClock(Clock c);
  // Ends every session, as an administrator would.
  void revokeAll();

  // ---- faults ----
  // Every later request to `path` fails as `f`; `times` answers, or for
  // good when negative.
  void setFault(const std::string& path, Fault f, int times = -1);
  void clearFaults();
  // Lets every hanging or held request go (hanging ones then answer 503
  // without a body).
  void releaseHangs();

  // ---- request log ----
  std::vector<LoggedRequest> requests() const;
  size_t count(std::string_view path) const;
  // Waits until `n` requests to `path` have arrived, at most `limit`.
  bool waitFor(std::string_view path, size_t n, std::chrono::milliseconds limit) const;
  void clearLog();

 private:
  struct Family {
    std::string userID;
    bool revoked = false;
  };
  struct RefreshToken {
    std::string family;
    bool used = false;
    std::chrono::system_clock::time_point expires;
  };
  struct AccessToken {
    std::string family;
    std::chrono::system_clock::time_point expires;
  };
  struct FaultSlot {
    Fault fault;
    int left;
  };

  void accountRoutes();
  Reply login(const Incoming& in);
  Reply refresh(const Incoming& in);
  Reply me(const Incoming& in);
  Reply logout(const Incoming& in);
  // A new session pair of `family`; under mu_.
  nlohmann::json issue(const std::string& family, const User& u);
  const User* userByID(const std::string& id) const;

  Options opts_;
  std::unique_ptr<httplib::Server> http_;
  std::thread serving_;
  int port_ = -1;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Clock now_;
  std::vector<User> users_;
  std::map<std::string, Family> families_;
  std::map<std::string, RefreshToken> refresh_;
  std::map<std::string, AccessToken> access_;
  std::map<std::string, FaultSlot, std::less<>> faults_;
  std::vector<LoggedRequest> log_;
  bool stopping_ = false;
  uint64_t hangEpoch_ = 0;
  uint64_t logEpoch_ = 0;  // bumped by clearLog, so late answers skip their entry
};

// RFC 3339 in UTC to the second: "2024-03-09T21:30:05Z".
std::string formatInstant(std::chrono::system_clock::time_point t);

}  // namespace quelvas::standin
