#pragma once
// The local API server: the gate every request passes (no browser origin, the
// start-up token), the route table, and the HTTP host that serves it on a
// loopback port.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/account/client.hpp"
#include "core/contract/error.hpp"
#include "core/flow/service.hpp"
#include "core/server/advice.hpp"
#include "core/server/api.hpp"
#include "core/server/backup.hpp"
#include "core/server/conflicts.hpp"
#include "core/server/events.hpp"
#include "core/server/router.hpp"
#include "core/server/session.hpp"
#include "core/server/views.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::server {

// The sync worker as the server sees it: kicked after changes, and told
// whom to notify at the end of each tournament's pass.
class Syncer {
 public:
  // `applied`: the synced tables the pass wrote server changes to.
  using Notify = std::function<void(const std::string& tournamentID, const std::vector<std::string>& applied)>;
  virtual ~Syncer() = default;
  // Asks for an early pass; never waits.
  virtual void Kick() = 0;
  // Sets the hook called after each tournament's pass (before the loop runs).
  virtual void SetNotify(Notify hook) = 0;
  // Sets the hook called with the outcome of each whole pass (before the
  // loop runs); a worker that reports none ignores it.
  using PassHook = std::function<void(const Result<>& pass)>;
  virtual void SetPassHook(PassHook) {}
};

class Server {
 public:
  using Clock = Backups::Clock;

  // New of server: the database, the start-up token and the local actor
  // identifier. Builds the process's tournament service over the database
  // (acting as that actor), an empty event hub and the backups (off until
  // their folder is set); registers the route table. The database must
  // outlive it.
  static std::unique_ptr<Server> New(store::Database& db, std::string token, std::string actor);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The gate, then the router. Safe from many request tasks at once.
  void ServeHTTP(Request& req, Response& res) const;
  // The gate alone, in this order: the Host must name this machine
  // (FORBIDDEN_HOST), no browser Origin (FORBIDDEN_ORIGIN), the start-up
  // token (UNAUTHORIZED). Looks at the headers only, so the HTTP host runs it
  // before it reads a body.
  Result<> admit(const Request& req) const;
  // The route table: every method and path pattern.
  std::vector<std::pair<std::string, std::string>> routeTable() const { return mux_.table(); }
  // The router alone, for a request that passed the gate.
  void route(Request& req, Response& res) const { mux_.dispatch(req, res); }

  // Registers a route handler; only during start-up, before serving.
  void handle(std::string method, std::string_view pattern, Handler handler) {
    mux_.handle(std::move(method), pattern, std::move(handler));
  }

  // Called when the graceful shut-down begins, before waiting for requests in
  // flight: ends whatever holds a request open on purpose (event streams).
  void beginShutdown();

  store::Database& db() const { return db_; }
  // The tournament service of the process.
  flow::Service& Service() const { return *svc_; }
  // The event hub, which also keeps the start's notice.
  hub& events() { return events_; }
  // The database's copies, and the words of its storage troubles.
  Backups& backups() { return backups_; }

  // ---- events ----
  // After a committed change: publishes "tournament.changed" {tournament_id,
  // what}, kicks the sync worker when one is attached, then publishes the
  // tournament's "sync.status" (skipped when it cannot be read).
  void changed(std::string_view tournamentID, std::vector<std::string> what);
  // The same with the tournament's status given by `status` (skipped when it
  // fails), for a handler that read it with its answer.
  void announce(std::string_view tournamentID, std::vector<std::string> what,
                const std::function<Result<SyncStatus>()>& status);
  // The sync worker's kick (it must not wait); set during start-up only.
  void SetSyncKick(std::function<void()> kick) { kick_ = std::move(kick); }
  // Asks the sync worker, when one is attached, for an early pass; never waits.
  void kickSync() const {
    if (kick_) kick_();
  }
  // Attaches the sync worker (start-up only): kicked by `changed` and "POST
  // /v1/sync/now"; each of its tournament passes is announced by publishSync.
  void SetSyncer(Syncer& syncer);
  // The publication status of one tournament, or (empty id) of all: as
  // read, or, when the database's own trouble (damaged, held by another
  // program, its disk failing) keeps it from being read, an "error" status
  // with that trouble's code and message.
  Result<SyncStatus> publication(std::string_view tournamentID) const;
  // A change (or a sync pass) that failed for the data disk (full, or
  // failing) stops publishing until one goes through again: from then on the
  // publication reads as failed with that trouble, at once, not as the last
  // reason the worker could record. A change or a pass that goes through
  // ends it; other refusals leave it as it is. Each turn is announced.
  void noteStorage(const Result<>& outcome);
  // A publication status as it reads now: failed with the data disk's
  // trouble while noteStorage holds one, else as it was read.
  void overlayStorage(SyncStatus& status) const;
  // After a tournament's sync pass: "sync.status" with its publication (an
  // empty id: that of all), then "tournament.changed" when the pass wrote
  // server changes to `applied` (synced tables) or the tournament has open
  // conflicts, "what" the words of those (syncWords). Reads only; never
  // fails.
  void publishSync(const std::string& tournamentID, const std::vector<std::string>& applied = {});

  // ---- account session (session.cpp) ----
  // Attaches the account client, or none (start-up only, before serving).
  // A stored user_id becomes the acting user; with a stored session the
  // signed-in user is fetched again in the background, after which
  // "session.changed" is published.
  void SetAccount(std::shared_ptr<account::Client> client);
  account::Client* account() const { return account_.get(); }
  // Stopped when the shut-down begins: account calls of requests in flight give up.
  std::stop_token stopping() const { return stopping_.get_token(); }
  // The current Session: "online" from the account client, "user" from the
  // settings rows while the client holds a stored session, else
  // "last_user" from them. Never waits for the network.
  Session sessionView() const;
  // After a sign-in: clears the tournaments' publishing failures that only
  // said nobody was signed in, announces their status, and asks the sync
  // worker for a pass.
  void clearSessionErrors();
  // A settings value; empty when the row is missing or cannot be read.
  std::string setting(std::string_view key) const;
  // Writes each key (an empty value deletes the row); the first failure.
  Result<> setSettings(const std::map<std::string, std::string>& values);
  // Fetches the signed-in user, stores it and makes it the acting user.
  Result<> refreshIdentity(const account::Context& ctx);

  // ---- read views ----
  // Each view reads inside one read transaction on a read-only connection of
  // its own (reading.cpp): every query of one view sees the same committed
  // state, and no view waits for a writer. A read error fails the view. The
  // views themselves are those of Reads.
  // One read of the views: a read transaction on a read-only connection, or,
  // when none could be opened, plain statements on the database handle.
  // Taking one first brings the memory of unpublished operations up to date.
  class Snapshot {
   public:
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) = delete;
    ~Snapshot();
    store::Querier& q() { return tx_ ? static_cast<store::Querier&>(*tx_) : *direct_; }

   private:
    friend class Server;
    friend class Reads;
    struct readSide;
    class pooledReads;
    Snapshot(std::shared_ptr<readSide> side, std::unique_ptr<store::Database> conn, store::Querier* direct)
        : side_(std::move(side)), conn_(std::move(conn)), direct_(direct) {}
    std::shared_ptr<readSide> side_;
    std::unique_ptr<store::Database> conn_;
    store::Querier* direct_;
    std::optional<store::Tx> tx_;  // last: ends before the connection goes back
  };
  Result<Snapshot> snapshot() const;
  // Runs `read` (a function of a Reads, or of the bare querier) on a new
  // snapshot; a plain answer comes back as a Result.
  template <class F>
  auto viewed(F&& read) const;

  // Replaces the clock of backup names and category states (tests).
  void setClock(Clock c) { now_ = std::move(c); }
  std::chrono::system_clock::time_point now() const { return now_(); }

 private:
  Server(store::Database& db, std::string token);
  // Registers the route table (routes.cpp): every route with its handler,
  // the changing ones run under writes_.
  void routes();
  bool tokenMatches(std::string_view presented) const;

  store::Database& db_;
  std::string token_;
  Router mux_;
  Clock now_;
  std::unique_ptr<flow::Service> svc_;
  hub events_;
  Backups backups_;
  // The words of the storage troubles; the backups keep them, as they name
  // the backups folder.
  const StorageFaults& faults_;
  std::function<void()> kick_;
  // The data disk's trouble that stops publishing now (noteStorage).
  mutable std::mutex storageMu_;
  std::optional<wire::SyncError> storageFault_;
  // Held by a changing request from its first look-up to the reading back of
  // its answer, so that no other request's change lands in between: a change
  // that was applied is answered as applied, and one that was refused has
  // recorded nothing.
  std::mutex writes_;
  // The views' read-only connections and what every unpublished operation
  // touches, kept between calls (reading.cpp).
  static std::shared_ptr<Snapshot::readSide> makeReadSide(store::Database& db);
  // Single statements on the views' read-only connections (start-up makes it).
  store::Querier& lookups() const;
  std::shared_ptr<Snapshot::readSide> reads_;
  std::shared_ptr<account::Client> account_;
  // Cancels account calls of requests in flight when the shut-down begins.
  std::stop_source stopping_;
  // The start-up identity refresh; declared last so that it is stopped and
  // joined before anything it uses goes.
  std::jthread identity_;
};

// The views over one snapshot: every read of one Reads sees the same
// committed state. Made by Server::viewed; lives no longer than its call.
class Reads {
 public:
  Reads(store::Querier& q, Server::Snapshot::readSide& side, const Server::Clock& now, const StorageFaults& faults)
      : q_(q), side_(side), now_(now), faults_(faults) {}
  Reads(const Reads&) = delete;
  Reads& operator=(const Reads&) = delete;

  // The snapshot's querier, for reads that are not views.
  store::Querier& q() { return q_; }

  // Users left-joined with their club; `clause` (filter, order, limit written
  // against u and c) is appended.
  Result<std::vector<Player>> players(std::string_view clause, store::Params args = {});
  // The references of the given users; an unknown id maps to an empty
  // reference.
  std::unordered_map<std::string, PlayerRef> refs(const std::vector<std::string>& ids) const;
  // Every tournament, latest date first, with its sync status.
  Result<std::vector<TournamentSummary>> tournamentSummaries();
  Result<Tournament> tournament(std::string_view id, bool withCategories);
  Result<Category> category(std::string_view id);
  Result<std::vector<Registration>> registrations(std::string_view categoryID);
  // The final placement with each player's reference.
  Result<Placement> placement(std::string_view categoryID);
  // Rows of the derived match table; `clause` is written in its column names.
  Result<std::vector<matchRow>> matchRows(std::string_view clause, store::Params args = {});
  Result<std::vector<Match>> matches(std::string_view clause, store::Params args = {});
  Result<std::vector<Group>> groups(std::string_view categoryID);
  // NO_BRACKET when the category has none.
  Result<Bracket> bracket(std::string_view categoryID);
  Result<Standings> standings(std::string_view categoryID);
  // One tournament's status, or (empty id) that of every tournament together.
  Result<SyncStatus> syncStatus(std::string_view tournamentID);
  // The tournament with its categories, its open matches waiting for a table
  // and the tables with their current and queued matches.
  Result<ControlDesk> controlDesk(std::string_view tournamentID);
  // Which of `ids` are rows touched by an operation not yet published.
  std::unordered_set<std::string> pendingRows(const std::vector<std::string>& ids) const;
  // One match by id, or nothing.
  Result<std::optional<Match>> matchByID(std::string_view id);
  // The bracket matches a decided match sent its players to: of its next
  // round and the third-place match, those holding one of its two players.
  Result<std::vector<Match>> nextMatches(const Match& m);
  // The ids of the catalog's players whose name, club name or club short
  // name holds `text` (compared without case or accents; "%" and "_" are
  // wildcards as in LIKE), best ranking first, then by name; at most
  // `limit`.
  std::vector<std::string> searchCatalog(std::string_view text, size_t limit) const;

 private:
  // Appends the match records of the rows `sql` reads from the match table
  // with its group names (views_match.cpp), in its order; their players'
  // references and unpublished marks come with completeMatches.
  Result<> readMatches(std::string_view sql, store::Params args, std::vector<Match>& out);
  // Fills in what readMatches leaves: players' references and pending_sync.
  void completeMatches(std::vector<Match>& ms) const;
  // readMatches and completeMatches.
  Result<std::vector<Match>> matchesWhere(std::string_view sql, store::Params args);
  // Unpublished operations (of one tournament, or of all for "").
  int64_t unpublishedCount(std::string_view tournamentID) const;
  // Runs `use` with the look-up of players' references (an unknown id gives
  // an empty reference).
  void withPlayerRefs(const std::function<void(const std::function<PlayerRef(std::string_view)>&)>& use) const;

  store::Querier& q_;
  Server::Snapshot::readSide& side_;
  const Server::Clock& now_;
  // A publishing failure recorded as the store raised it is said in full.
  const StorageFaults& faults_;
};

// The answer of Server::viewed for a read answering T.
template <class T>
struct viewedAnswer {
  using type = Result<T>;
};
template <class T>
struct viewedAnswer<Result<T>> {
  using type = Result<T>;
};

template <class F>
auto Server::viewed(F&& read) const {
  constexpr bool onReads = std::is_invocable_v<F&, Reads&>;
  using Answer = std::conditional_t<onReads, std::invoke_result<F&, Reads&>, std::invoke_result<F&, store::Querier&>>;
  using Out = typename viewedAnswer<typename Answer::type>::type;
  auto s = snapshot();
  if (!s) return Out(std::unexpected(s.error()));
  if constexpr (onReads) {
    Reads r(s->q(), *reads_, now_, faults_);
    return Out(read(r));
  } else {
    return Out(read(s->q()));
  }
}

// The texts of a one-column query, in row order.
Result<std::vector<std::string>> queryStrings(store::Querier& db, std::string_view query, store::Params args = {});

// Trims the database copy at `copy` down to one tournament: no other
// tournament or its rows, only the players and clubs it references, no
// settings; then compacts it.
Result<> trimExport(const std::string& copy, std::string_view tournamentID);

// Limits of the HTTP host; the defaults are the core's.
struct HttpLimits {
  // Requests served at once; each holds a worker only while it is served,
  // never while its header is on the way or its connection is idle.
  size_t workers = 32;
  // Requests whose header is in and that wait for a worker: one more than
  // this is answered 503 at once, and so is one that waits for `queueWait`.
  size_t queued = 64;
  std::chrono::milliseconds queueWait{5000};
  // Open event streams, each served on a thread of its own outside the
  // workers: one more is answered 503.
  size_t streams = 64;
  // The whole request header must have arrived this long after the
  // connection opened, or after the first byte of a kept-alive request.
  std::chrono::milliseconds headerTime{10000};
  // A kept-alive connection that starts no new request is closed after this.
  std::chrono::milliseconds idleTime{1000};
  // The whole body must have arrived this long after its header.
  std::chrono::milliseconds bodyTime{10000};
  // A client that takes no bytes of its answer for this long is given up.
  std::chrono::milliseconds writeTime{2000};
  // The largest request header, and the largest body: a bigger body is
  // refused (413) before a byte of it is read. Real bodies are a few KB; the
  // largest legitimate ones (a tournament's rules, a round of 128 matches)
  // stay far below.
  size_t maxHeader = 64 * 1024;
  size_t maxBody = 1024 * 1024;
};

// The HTTP host of the local API on 127.0.0.1: every method and path goes
// through the gate and then the router of the Server.
//
// Connections are read by one thread that waits on all of them at once: a
// request reaches a worker only when its whole header is in, so a client that
// sends its header slowly (or nothing) costs a descriptor, not a worker, and
// is dropped at the header deadline. The token, the origin and the host are
// checked before any body is read, and a body larger than the limit is
// refused unread. Event streams run on threads of their own, so open streams
// never starve the requests.
class HttpServer {
 public:
  explicit HttpServer(Server& api, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listener on 127.0.0.1 with a port the system picks.
  Result<int> listen();
  // Serves until shutdown(); returns only after every request in flight and
  // every event stream has ended. Success after a shutdown, an error when
  // serving stopped otherwise.
  Result<> serve();
  // Begins the graceful shut-down: ends the event streams, stops accepting.
  // Returns at once; serve() returns when the requests in flight are done.
  // Safe from any thread, also before serve() has started.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quelvas::server
