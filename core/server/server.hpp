#pragma once
// The local API server: the gate every request passes (no browser origin, the
// start-up token), the route table, the backups, and the HTTP host that serves
// it on a loopback port.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/contract/error.hpp"
#include "core/server/api.hpp"
#include "core/server/router.hpp"
#include "core/store/sqlite.hpp"

namespace httplib {
class Server;
}

namespace quelvas::server {

class Server {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // New of server: the database, the start-up token and the local actor
  // identifier; registers the route table. The database must outlive it.
  static std::unique_ptr<Server> New(store::Database& db, std::string token, std::string actor);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The gate, then the router. Safe from many request tasks at once.
  void ServeHTTP(Request& req, Response& res) const;

  // Registers a route handler; only during start-up, before serving.
  void handle(std::string method, std::string_view pattern, Handler handler) {
    mux_.handle(std::move(method), pattern, std::move(handler));
  }

  // Called when the graceful shut-down begins, before waiting for requests in
  // flight: ends whatever holds a request open on purpose (event streams).
  void beginShutdown();

  store::Database& db() const { return db_; }
  const std::string& actor() const { return actor_; }

  // ---- backups ----
  // The backups folder; empty switches backups off.
  void SetBackupDir(std::string dir) { backupDir_ = std::move(dir); }
  const std::string& backupDir() const { return backupDir_; }
  // One copy of the live database named by the UTC time and `reason`; keeps
  // the 20 newest.
  Result<> backup(std::string_view reason) const;
  // The day's backup: only when the folder has none made this UTC day.
  Result<> DailyBackup() const;
  // Replaces the clock of backup names (tests).
  void setClock(Clock c) { now_ = std::move(c); }

 private:
  Server(store::Database& db, std::string token, std::string actor);
  // The route table; handlers arrive with the service.
  void routes();
  bool tokenMatches(std::string_view presented) const;

  store::Database& db_;
  std::string token_;
  std::string actor_;
  Router mux_;
  std::string backupDir_;
  Clock now_;
};

// Creates `dir` and its missing parents with mode 0700; an existing folder is
// left as it is.
Result<> makeDirs(const std::filesystem::path& dir);

// Backup retention: the newest this many copies stay.
inline constexpr size_t kBackupsKept = 20;

// The HTTP host of the local API on 127.0.0.1: every method and path goes to
// Server::ServeHTTP.
class HttpServer {
 public:
  explicit HttpServer(Server& api);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listener on 127.0.0.1 with a port the system picks.
  Result<int> listen();
  // Serves until shutdown(); returns only after every request in flight has
  // ended. Success after a shutdown, an error when serving stopped otherwise.
  Result<> serve();
  // Begins the graceful shut-down: ends the event streams, stops accepting.
  // Returns at once; serve() returns when the requests in flight are done.
  // Safe from any thread, also before serve() has started.
  void shutdown();

 private:
  Server& api_;
  std::unique_ptr<httplib::Server> http_;
  std::mutex mu_;
  bool running_ = false;   // the accept loop has started
  bool stopping_ = false;  // shutdown() was called
  bool ended_ = false;     // serve() has returned
};

}  // namespace quelvas::server
