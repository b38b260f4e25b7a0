#pragma once
// The publishing wire of the local stand-in of the online services, for
// tests and local runs. In memory, per tournament: one sequence shared by
// the operations it accepts and the server changes that tests inject (as if
// made in the web panel, by a referee's table app or on the public page).
//
//   POST /sync/tournaments/{id}/ops       {"ops": [...]} -> {"applied", "last_server_seq", "failed"}
//   GET  /sync/tournaments/{id}/changes?since=N -> {"changes", "has_more", "last_server_seq"}
//   GET  /sync/catalog[?updated_since=T]  -> {"clubs", "players", "as_of"}
//
// An operation whose id it already holds is answered as a duplicate with its
// first sequence. Faults are scripted per route and consumed in order; the
// server can also go unreachable. Every request is logged.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quelvas::publish {

using json = nlohmann::json;

// The three routes, for faults and the log.
enum class Route { Catalog, Ops, Changes };

struct Fault {
  enum class Kind {
    Status,     // answers `status` with `body` (JSON when it parses, else plain text)
    Hang,       // answers nothing for `hold`, then 503 (the client has timed out)
    LostReply,  // does the work, then answers nothing for `hold` (the reply is lost)
  };
  Kind kind = Kind::Status;
  int status = 500;
  std::string body;
  std::chrono::milliseconds hold{0};

  static Fault answer(int status, std::string body) { return {Kind::Status, status, std::move(body), {}}; }
  static Fault error(int status, const std::string& code, const std::string& msg) {
    return {Kind::Status, status, json{{"code", code}, {"msg", msg}}.dump(), {}};
  }
  static Fault hang(std::chrono::milliseconds hold) { return {Kind::Hang, 0, {}, hold}; }
  static Fault lostReply(std::chrono::milliseconds hold) { return {Kind::LostReply, 0, {}, hold}; }
};

struct Logged {
  std::string method;
  std::string target;  // path and query as sent
  std::string authorization;
  std::string protocol;  // "X-Sync-Protocol"
  std::string contentType;
  std::string body;
  int status = 0;  // 0: no answer sent
};

// One operation as the service holds it.
struct HeldOp {
  int64_t server_seq = 0;
  json op;  // as received
};

// One server change as the service sequenced it.
struct HeldChange {
  int64_t server_seq = 0;
  std::string origin;
  json kind;     // text or null
  json changes;  // list of Change objects
  std::string at;
};

class Publisher {
 public:
  Publisher();
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Registers the routes on `http` under `prefix` ("" or "/api").
  void attach(httplib::Server& http, const std::string& prefix = "");

  // ---- state ----
  // Sequences a server change of `tournament`; returns its server_seq.
  int64_t inject(const std::string& tournament, const std::string& origin, const json& changes,
                 const json& kind = nullptr);
  // Every operation held for the tournament, in sequence order.
  std::vector<HeldOp> ops(const std::string& tournament) const;
  int64_t lastSeq(const std::string& tournament) const;
  // How many operations of the tournament were answered as duplicates.
  size_t duplicates(const std::string& tournament) const;
  // How many server changes one page carries (default 100).
  void setPageSize(size_t n);
  // Only this bearer token is accepted (empty: any non-empty one).
  void setToken(std::string token);
  // What the catalog answers.
  void setCatalog(json clubs, json players, std::string asOf);

  // ---- faults ----
  // The next pushes refuse the op at `position` (from 0) of their batch with
  // 409 and {"failed": {op_id, code, msg}}; the ops before it are applied.
  void refuseAt(size_t position, std::string code, std::string msg, int times = 1);
  // The next `times` requests of `route` fail as `f`.
  void fail(Route route, Fault f, int times = 1);
  void clearFaults();

  // ---- log ----
  std::vector<Logged> log() const;
  size_t count(Route route) const;
  // Waits until `n` requests of `route` have arrived (at most 60 s).
  bool waitRequests(Route route, size_t n) const;
  void clearLog();

  // Ends hanging answers now (they answer 503).
  void release();

 private:
  struct Tournament {
    int64_t seq = 0;
    std::vector<HeldOp> ops;
    std::map<std::string, int64_t> byID;
    std::vector<HeldChange> changes;
    size_t duplicates = 0;
  };
  struct Refusal {
    size_t position;
    std::string code, msg;
    int left;
  };
  struct Answer {
    int status = 200;
    std::string body;
    bool json = true;
  };

  Answer push(const std::string& tournament, const std::string& body);
  Answer pull(const std::string& tournament, int64_t since);
  Answer catalog();
  std::optional<Fault> takeFault(Route r);
  // Holds until `d` passes or a release later than `seen` (a count of releases).
  void hold(std::chrono::milliseconds d, uint64_t seen);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t releases_ = 0;
  bool closing_ = false;
  std::map<std::string, Tournament> tournaments_;
  std::map<Route, std::deque<Fault>> faults_;
  std::optional<Refusal> refusal_;
  size_t pageSize_ = 100;
  std::string token_;
  json clubs_ = json::array(), players_ = json::array();
  std::string asOf_ = "2024-01-01T00:00:00Z";
  std::vector<std::pair<Route, Logged>> log_;
};

// A Publisher on its own loopback HTTP server, which can go unreachable (it
// stops listening) and come back on the same port.
class PublishServer {
 public:
  PublishServer();
  ~PublishServer();
  // Listens on 127.0.0.1; the port, or -1.
  int start();
  void stop();
  // "http://127.0.0.1:<port>"
  std::string base() const;
  // Not listening (connections are refused) until online() is called.
  void offline();
  bool online();
  Publisher& publisher() { return pub_; }

 private:
  bool listen(int port);
  Publisher pub_;
  std::unique_ptr<httplib::Server> http_;
  std::thread serving_;
  int port_ = -1;
};

}  // namespace quelvas::publish
