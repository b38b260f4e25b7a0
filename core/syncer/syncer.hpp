#pragma once
// The sync worker: keeps this computer's tournaments in step with the online
// publishing service. One background loop runs passes; a pass downloads the
// changed part of the club and player catalog, then per tournament publishes
// the queued operations (in batches of 200) and takes back the server's
// changes page by page, applying them or filing them as conflicts.
//
// Every request carries "Authorization: Bearer <token>" (from the token
// source), "X-Sync-Protocol: 1" and "Content-Type: application/json", and has
// a time limit (30 s). Stopping the loop cancels a request in flight.
//
// Concurrency: one pass at a time (the pass lock). Kick() never waits. The
// worker's database work goes through the shared connection; nothing reads
// through the handle while the worker holds one of its own transactions.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/contract.hpp"
#include "core/contract/error.hpp"
#include "core/flow/apply.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::syncer {

using json = nlohmann::json;
using contract::Change;

// Where the bearer token comes from: a fresh access token, or an Error such
// as "OFFLINE" or "UNAUTHORIZED".
using TokenSource = std::function<Result<std::string>()>;
// Called after each tournament's pass with the synced tables the pass wrote
// server changes to (in catalog order; none when it applied nothing).
using NotifyHook = std::function<void(const std::string& tournamentID, const std::vector<std::string>& applied)>;

// Makes libcurl ready; call once before any thread starts.
void GlobalInit();

// The loop's timing. Tests shorten or stretch it; the defaults are the
// product's.
struct Timing {
  std::chrono::milliseconds every{60'000};        // between passes after a pass
  std::chrono::milliseconds afterKick{2'000};     // from a kick to its pass
  std::chrono::milliseconds backoffFirst{5'000};  // first wait while offline or signed out
  std::chrono::milliseconds backoffMax{300'000};
  std::chrono::milliseconds requestLimit{30'000};  // per request
};

// One server change as the publishing service sequences it.
struct ServerChange {
  int64_t server_seq = 0;
  std::string origin;
  std::optional<std::string> kind;
  std::vector<Change> changes;
  std::string at;
};

// The row identity: the table name and the key values in catalog key order,
// as text, joined by "|". The values come from `row` for an upsert and from
// `key` for a delete.
std::string rowID(std::string_view table, std::string_view action, const json& row, const json& key);

// Own rows: row identity -> the largest sequence of a local operation on it
// (INT64_MAX for one not yet published).
using OwnRows = std::map<std::string, int64_t, std::less<>>;
inline constexpr int64_t kUnpublished = INT64_MAX;

// Whether a server change clashes with local work: a web-panel change always
// does; a table-app change does when a local operation on one of its rows is
// unpublished or was sequenced after it; any other origin never does.
bool conflictOf(const ServerChange& change, const OwnRows& own);

class Syncer {
 public:
  // New: trims trailing "/" from the address.
  static std::unique_ptr<Syncer> New(store::Database& db, std::string api, TokenSource token,
                                     NotifyHook notify = nullptr, Timing timing = {});
  ~Syncer();
  Syncer(const Syncer&) = delete;
  Syncer& operator=(const Syncer&) = delete;

  store::Database& DB;
  const std::string API;
  TokenSource Token;
  // Told the access token the publishing service refused (401), before the
  // request is sent once more with a new one; set before Run starts.
  std::function<void(const std::string& token)> Rejected;
  NotifyHook Notify;  // set before Run starts
  std::function<std::chrono::system_clock::time_point()> Now;
  const Timing timing;

  // The loop: a pass at once, then every `every`, `afterKick` after a kick,
  // and backing off (5 s doubling to 300 s) while offline or signed out.
  // Returns when `stop` is requested; a request in flight is cancelled.
  void Run(std::stop_token stop);
  // Asks for an early pass without waiting; kicks while one waits are one.
  void Kick();

  // ---- loop observation ----
  // Called by the loop, before it starts waiting, with the wait it starts:
  // "delay" (the next regular or back-off pass) or "kick" (the short wait
  // after a kick), and its length (tests). Then after each pass with its
  // outcome (the server, which tells a full disk from it, and tests).
  std::function<void(std::string_view what, std::chrono::milliseconds)> OnWait;
  std::function<void(const Result<>&)> OnPass;
  // Ends the loop's current (or next) wait as if its time had passed.
  void Expire();

  // ---- one pass ----
  Result<> SyncAll();
  Result<> SyncTournament(const std::string& id);
  Result<> Catalog();

  // ---- push and pull ----
  struct PullCount {
    int64_t applied = 0;
    int64_t filed = 0;
  };
  Result<int64_t> Push(const std::string& id);
  Result<PullCount> Pull(const std::string& id);

  // One request: the status, or the failure. `reply` is filled for a status
  // below 400 and for 409. Sent again once after a 401 (see Rejected).
  Result<long> call(std::string_view method, std::string_view path, const json* body, json* reply);

  // Up to 200 queued operations of the tournament, in device_seq order.
  Result<std::vector<contract::Op>> pending(const std::string& id);
  // The own rows of the operations unpublished or sequenced after `since`.
  Result<OwnRows> ownRows(store::Querier& q, const std::string& id, int64_t since);
  // The local state of each change's row (read through `q`).
  Result<std::vector<flow::LocalRow>> localRows(store::Querier& q, const std::vector<Change>& changes);
  // Takes one server change: filed or applied, with the new last sequence,
  // in one transaction.
  Result<> take(const std::string& id, const OwnRows& own, PullCount& count, const ServerChange& change);

  // ---- state ----
  void setState(const std::string& id, const std::vector<std::pair<std::string_view, store::Value>>& values);
  void recordError(const std::string& id, const Error& failure);
  void clearError(const std::string& id);
  void notify(const std::string& id, const std::vector<std::string>& applied);
  std::string stamp() const;
  Result<std::vector<std::string>> tournaments();

  // Whether `e` is the worker's own no-connection error (not one from the
  // token source).
  bool isOwnOffline(const Error& e) const;

 private:
  Syncer(store::Database& db, std::string api, TokenSource token, NotifyHook notify, Timing timing);
  // One sending of a request; `status` is the answer's (0 without one) and
  // `bearer` the access token it carried.
  Result<long> attempt(std::string_view method, std::string_view path, const std::string& payload, json* reply,
                       long& status, std::string& bearer);
  struct Http;

  std::mutex mu_;  // held for a whole pass
  std::unique_ptr<Http> http_;
  std::string offlineMsg_;
  std::atomic<bool> cancelled_{false};
  int64_t ownMark_ = -1;  // the ops table's mark when the own rows were last read
  // The tables the tournament's pass under way wrote server changes to
  // (taken and committed), announced at its end.
  std::set<std::string> applied_;

  // The kick queue (one place), the expiry switch and the stop flag.
  std::mutex loopMu_;
  std::condition_variable loopCv_;
  bool kicked_ = false;
  bool expired_ = false;
  bool stopping_ = false;
};

}  // namespace quelvas::syncer
