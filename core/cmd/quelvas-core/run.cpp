#include "core/cmd/quelvas-core/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <future>
#include <thread>

#include "core/account/client.hpp"
#include "core/account/store.hpp"
#include "core/server/advice.hpp"
#include "core/server/log.hpp"
#include "core/server/server.hpp"
#include "core/syncer/syncer.hpp"
#include "core/store/store.hpp"

namespace quelvas::cmd {

namespace fs = std::filesystem;
using server::logLine;

namespace {

Error sysError(int err) { return Error::plain(std::strerror(err)); }

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A 4096-byte buffered reader over a descriptor.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // Up to and including the first newline, with no length limit; the end of
  // input before a newline gives what was read so far.
  Result<std::string> readLine() {
    std::string line;
    for (;;) {
      auto nl = std::find(buf_.begin() + pos_, buf_.begin() + len_, '\n');
      if (nl != buf_.begin() + len_) {
        size_t end = static_cast<size_t>(nl - buf_.begin()) + 1;
        line.append(buf_.data() + pos_, end - pos_);
        pos_ = end;
        return line;
      }
      line.append(buf_.data() + pos_, len_ - pos_);
      pos_ = len_ = 0;
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return line;
    }
  }

  // Reads and drops one buffer's worth; 0 at the end of input.
  Result<size_t> discard() {
    if (pos_ < len_) {
      size_t n = len_ - pos_;
      pos_ = len_ = 0;
      return n;
    }
    pos_ = len_ = 0;
    return fill();
  }

  bool buffered() const { return pos_ < len_; }

 private:
  Result<size_t> fill() {
    for (;;) {
      ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(sysError(errno));
      len_ = static_cast<size_t>(n);
      pos_ = 0;
      return len_;
    }
  }

  int fd_;
  std::array<char, 4096> buf_{};
  size_t pos_ = 0, len_ = 0;
};

Result<> writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sysError(errno));
    s.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A pipe whose write end wakes a thread blocked in poll().
class Waker {
 public:
  Waker() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Waker() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool ok() const { return fds_[0] >= 0; }
  int fd() const { return fds_[0]; }
  void wake() {
    if (fds_[1] >= 0) {
      (void)!::write(fds_[1], "x", 1);
    }
  }

 private:
  int fds_[2];
};

// How long the graceful shut-down may wait for requests in flight.
constexpr auto kShutdownLimit = std::chrono::seconds(5);
// How long a day's copy under way at the shut-down may take to end.
constexpr auto kCopyGrace = std::chrono::seconds(2);
// The time limit of each request to the account service.
constexpr auto kAccountTimeout = std::chrono::seconds(10);

}  // namespace

bool validToken(std::string_view t) {
  if (t.size() < 32) return false;
  return std::ranges::all_of(t, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string newUUID() {
  std::array<unsigned char, 16> b{};
  size_t got = 0;
  while (got < b.size()) {
    ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Never fall back to a weak source.
    if (n <= 0) std::abort();
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += fmt::format("{:02x}", b[i]);
  }
  return s;
}

// ---- options ----

std::string defaultDataDir() {
  // A path rather than a string assigned from a literal: GCC 12 warns
  // falsely (-Wrestrict) on that assignment in an optimised build.
  fs::path base(".");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    if (xdg[0] == '/') base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  }
  return (base / "ZAV Quelvas").string();
}

namespace {
struct OptionDef {
  std::string_view name;
  std::string_view usage;
  std::string Options::*member;
};
constexpr std::string_view kCuentasUsage =
    "servicio de cuentas para iniciar sesión; vacío funciona sin cuentas (sin sesión ni sincronización)";
constexpr std::string_view kApiUsage = "API donde se publican los quelvas; vacío no publica (la cola espera)";

Options defaults() { return {defaultDataDir(), std::string(kDefaultCuentas), std::string(kDefaultApi)}; }

const std::array<OptionDef, 3> kOptions{{
    {"api", kApiUsage, &Options::api},
    {"cuentas", kCuentasUsage, &Options::cuentas},
    {"data", "carpeta de la base local", &Options::data},
}};
}  // namespace

std::string usage() {
  Options d = defaults();
  std::string out = "Uso de quelvas-core:\n";
  for (const auto& o : kOptions) {
    out += fmt::format("  -{} texto\n    \t{} (por omisión {})\n", o.name, o.usage, contract::quote(d.*(o.member)));
  }
  return out;
}

Parsed parseOptions(std::span<const std::string> args) {
  Options opts = defaults();
  auto bad = [](std::string msg) { return Parsed{std::nullopt, 2, msg + "\n" + usage()}; };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view s = args[i];
    if (s.size() < 2 || s[0] != '-') break;  // the first plain argument ends the options
    size_t dashes = 1;
    if (s[1] == '-') {
      if (s.size() == 2) break;  // "--"
      dashes = 2;
    }
    std::string_view name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return bad(fmt::format("opción mal escrita: {}", s));
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") return Parsed{std::nullopt, 0, usage()};
    auto def = std::ranges::find(kOptions, name, &OptionDef::name);
    if (def == kOptions.end()) return bad(fmt::format("opción desconocida: -{}", name));
    if (!value) {
      if (i + 1 >= args.size()) return bad(fmt::format("falta el valor de la opción -{}", name));
      value = args[++i];
    }
    opts.*(def->member) = std::string(*value);
  }
  return Parsed{opts, 0, {}};
}

// ---- the data folder ----

server::StorageFaults storageFaults(const std::string& data) {
  return server::StorageFaults(data, (fs::path(data) / "backups").string());
}

std::string storageRefusal(store::Fault fault, const std::string& data) {
  return storageFaults(data).words(fault, server::When::starting);
}

namespace {

// The trouble behind a failed call on a file, by its system error.
store::Fault faultOfErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return store::Fault::readOnly;
    case ENOSPC:
    case EDQUOT: return store::Fault::full;
    case EIO: return store::Fault::io;
    default: return store::Fault::none;
  }
}

// A failure of a storage step of the start: what the organiser can act on
// when its kind is known, else the error as it is. It is the one line the
// application shows, so SQLite's own text (which says no more than the kind)
// is left out.
Error refused(store::Fault fault, const std::string& data, Error cause) {
  return storageFaults(data).refusal(fault, std::move(cause));
}

// The data folder and the backups folder are the user's alone (0700), and so
// is every file of the core in them (0600), whatever they were before. Files
// the core does not write are left as they are: the folder is the user's
// choice and may hold other things.
void keepPrivate(const fs::path& data) {
  auto tighten = [](const fs::path& p, mode_t mode) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 07777) == mode) return;
    if (::chmod(p.c_str(), mode) != 0) {
      logLine(fmt::format("no se pudieron cerrar los permisos de {}: {}", p.string(), std::strerror(errno)));
    }
  };
  const std::string logFile(kLogFile);
  const std::string own[] = {"quelvas.db",          "quelvas.db-wal",  "quelvas.db-shm",
                             "quelvas.db-journal",  "quelvas-core.lock", logFile,
                             logFile + ".1",        std::string(account::kSessionFile)};
  tighten(data, 0700);
  for (const auto& name : own) tighten(data / name, 0600);
  fs::path backups = data / "backups";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(backups, ec))) return;
  tighten(backups, 0700);
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("quelvas-")) tighten(it->path(), 0600);
  }
}

// Creates the database file owner-only when it is missing, so that SQLite's
// own files beside it (its -wal and -shm take the database's mode) are too.
void createPrivately(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

// ---- lock ----

bool alive(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

void LockFile::release() {
  if (fd_ < 0) return;
  // Remove while still holding the lock, so a core starting now either sees
  // us alive or finds the path free.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

namespace {
std::optional<long> readPid(int fd) {
  std::string text;
  char buf[64];
  for (off_t off = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    off += n;
    if (text.size() > 64) return std::nullopt;
  }
  auto t = trimSpace(text);
  long pid = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), pid);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return pid;
}
}  // namespace

Result<LockFile> lock(const std::string& path) {
  int openErr = 0;  // why the file could not be opened, the last time
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      openErr = errno;
      ::unlink(path.c_str());  // whatever sits there is not a usable lock file
      continue;
    }
    openErr = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Another core holds it: name that core.
      auto pid = readPid(fd);
      ::close(fd);
      if (pid && *pid > 0) {
        // Its owner is, as a rule, the application's other window.
        return contract::fail(Error::plain(fmt::format(
            "ya hay un núcleo abierto sobre esta base (pid {}). Cierra la otra ventana de Quelvas ZAV y pulsa "
            "Reintentar.",
            *pid)));
      }
      continue;  // its owner has not written its identifier yet
    }
    // The path must still name the file we locked: a core that is ending
    // removes it while holding the lock.
    struct stat mine{}, now{};
    if (::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &now) != 0 || mine.st_dev != now.st_dev ||
        mine.st_ino != now.st_ino) {
      ::close(fd);
      continue;
    }
    // Nobody holds it, so whatever an earlier core left in it is stale.
    std::string pid = std::to_string(::getpid());
    (void)::ftruncate(fd, 0);
    (void)::fchmod(fd, 0600);
    (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return LockFile(path, fd);
  }
  // A folder that cannot be written, or a full disk: say so.
  if (std::string text = storageRefusal(faultOfErrno(openErr), fs::path(path).parent_path().string());
      !text.empty()) {
    return contract::fail(Error::plain(std::move(text)));
  }
  return contract::fail(Error::plain("no se pudo tomar el lock de la base"));
}

// ---- actor ----

Result<std::string> localActor(store::Database& db) {
  auto row = db.query_one("SELECT value FROM settings WHERE key = ?", {"local_actor_id"});
  if (!row) return std::unexpected(row.error());
  if (*row) return (**row)[0].as_text();
  std::string id = newUUID();
  if (auto r = db.exec("INSERT INTO settings(key, value) VALUES (?, ?)", {"local_actor_id", id}); !r) {
    return std::unexpected(r.error());
  }
  return id;
}

// ---- run ----

Result<> run(const std::string& data, const std::string& cuentas, const std::string& api, int in, int out) {
  // The token line first: nothing is created on disk before it is good.
  auto reader = std::make_unique<LineReader>(in);
  auto line = reader->readLine();
  if (!line) return contract::fail(Error::wrap("leer el token", line.error()));
  std::string token(trimSpace(*line));
  if (!validToken(token)) {
    return contract::fail(Error::plain("el token de arranque tiene que ser hex en minúsculas de 32 caracteres o más"));
  }

  // The data folder, the log file in it, and its lock.
  if (auto r = server::makeDirs(data); !r) return r;
  auto logFile = server::setLogFile((fs::path(data) / kLogFile).string());
  auto lockFile = lock((fs::path(data) / "quelvas-core.lock").string());
  // A folder that refuses the lock refused the log file for the same reason:
  // the lock's refusal alone says it.
  if (!lockFile) return std::unexpected(lockFile.error());
  if (!logFile) logLine("registro: " + logFile.error().text());
  keepPrivate(data);

  // Database, actor, server.
  fs::path dbPath = fs::path(data) / "quelvas.db";
  createPrivately(dbPath);
  store::Fault fault = store::Fault::none;
  auto db = store::Open(dbPath.string(), &fault);
  if (!db) return contract::fail(refused(fault, data, db.error()));
  auto actor = localActor(**db);
  if (!actor) return contract::fail(refused((*db)->lastFault(), data, actor.error()));
  auto srv = server::Server::New(**db, token, *actor);
  srv->backups().SetBackupDir((fs::path(data) / "backups").string());

  // The account client, only when an account service is configured.
  // Passwords and tokens travel only over HTTPS (or to this machine).
  std::shared_ptr<account::Client> accountClient;
  if (!cuentas.empty()) {
    if (auto r = account::checkServiceAddress(cuentas, "servicio de cuentas"); !r) return r;
    if (!api.empty()) {
      if (auto r = account::checkServiceAddress(api, "servicio de publicación"); !r) return r;
    }
    auto chosen = account::openStore(data);
    logLine("sesión guardada en: " + chosen.where);
    auto client = account::Client::New(cuentas, kAccountTimeout, chosen.store, std::string(kVersion));
    if (!client) return std::unexpected(client.error());
    accountClient = *client;
    srv->SetAccount(accountClient);
  }
  // The sync worker, only with an account client and a publishing address;
  // otherwise the operation queue waits. Stopping its loop also cancels a
  // token renewal in flight.
  std::stop_source syncStop;
  std::unique_ptr<syncer::Syncer> worker;
  std::unique_ptr<server::Syncer> workerLink;
  std::jthread syncLoop;  // the sync worker's loop when one runs; stopped and joined first on the way out
  if (accountClient && !api.empty()) {
    worker = syncer::Syncer::New(**db, api, [client = accountClient, st = syncStop.get_token()] {
      return client->Access(account::Context::cancelledBy(st));
    });
    worker->Rejected = [client = accountClient](const std::string& token) { client->Forget(token); };
    // The server's view of the worker: kicks and the end-of-pass notice.
    struct link final : server::Syncer {
      explicit link(syncer::Syncer& w) : w(w) {}
      void Kick() override { w.Kick(); }
      void SetNotify(Notify hook) override { w.Notify = std::move(hook); }
      void SetPassHook(PassHook hook) override { w.OnPass = std::move(hook); }
      syncer::Syncer& w;
    };
    workerLink = std::make_unique<link>(*worker);
    srv->SetSyncer(*workerLink);
    syncLoop = std::jthread([w = worker.get(), &syncStop](std::stop_token st) {
      std::stop_callback cancel(st, [&syncStop] { syncStop.request_stop(); });
      w->Run(st);
    });
  }

  // Listen on a free loopback port and announce it.
  auto http = std::make_unique<server::HttpServer>(*srv);
  auto port = http->listen();
  if (!port) return std::unexpected(port.error());
  // The watcher's wake-up line, made before any task starts.
  Waker waker;
  if (!waker.ok()) return std::unexpected(sysError(errno));
  std::string announce;
  wire::appendJSON(announce, wire::Announce{*port, 1, 1, std::string(kVersion)});
  if (auto r = writeAll(out, announce + "\n"); !r) return r;

  // The day's backup, beside the serving: a large database on a slow disk
  // takes longer than the application waits for the announce line. A
  // failure is logged and does not stop the core.
  std::unique_ptr<server::BackgroundCopy> daily = srv->backups().StartDailyBackup();

  // Serve in the background; the outcome comes back through `state`.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<>> outcome;
    std::optional<std::chrono::steady_clock::time_point> stopAt;
  };
  auto state = std::make_shared<State>();
  server::HttpServer* host = http.get();
  std::thread serving([state, host] {
    auto r = host->serve();
    std::lock_guard lk(state->mu);
    state->outcome = std::move(r);
    state->cv.notify_all();
  });

  // Watch standard input: its end (or a read failure) stops the server.
  std::thread watcher([&reader, &waker, state, host, in] {
    auto stop = [&] {
      {
        std::lock_guard lk(state->mu);
        state->stopAt = std::chrono::steady_clock::now() + kShutdownLimit;
        state->cv.notify_all();
      }
      host->shutdown();
    };
    for (;;) {
      if (!reader->buffered()) {
        pollfd fds[2] = {{in, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return stop();
        if (fds[1].revents) return;  // serving ended on its own
      }
      auto got = reader->discard();
      if (!got || *got == 0) return stop();
    }
  });

  // Wait for the serving outcome; after a stop, for at most the limit.
  std::unique_lock guard(state->mu);
  for (;;) {
    if (state->outcome) break;
    if (state->stopAt) {
      if (!state->cv.wait_until(guard, *state->stopAt, [&] { return state->outcome.has_value(); })) break;
    } else {
      state->cv.wait(guard);
    }
  }
  std::optional<Result<>> outcome = state->outcome;
  auto deadline = state->stopAt.value_or(std::chrono::steady_clock::now() + kShutdownLimit);
  guard.unlock();

  waker.wake();
  watcher.join();

  // The day's copy may end within a short grace; past it, it stops where it
  // is (the next start makes it again), within the same limit.
  bool copyEnded = !daily || daily->stop(std::min(deadline, std::chrono::steady_clock::now() + kCopyGrace), deadline);
  if (!copyEnded) {
    logLine("la copia diaria no se detuvo en 5 s: queda sin terminar");
    daily->leave();
  }

  if (!outcome || (!copyEnded && daily->throughWriter())) {
    // Requests (or the day's copy through the database's connection) are
    // still running past the limit. The database must not close under them:
    // leave it, the server and its task behind for the process's end, and
    // release only the lock.
    if (!outcome) logLine("el cierre no terminó en 5 s: quedan peticiones en curso");
    if (outcome) serving.join();
    else serving.detach();
    if (syncLoop.joinable()) {
      syncLoop.request_stop();
      syncLoop.join();
    }
    (void)workerLink.release();  // the server left behind still points at it
    (void)worker.release();
    (void)http.release();
    (void)srv.release();
    (void)db->release();
    return {};
  }
  serving.join();
  // Release: the sync loop, then the database, then the lock file.
  if (syncLoop.joinable()) {
    syncLoop.request_stop();
    syncLoop.join();
  }
  http.reset();
  srv.reset();
  db->reset();
  lockFile->release();
  return *outcome;
}

// ---- entry ----

int programMain(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Parsed p = parseOptions(args);
  if (!p.options) {
    (void)writeAll(STDERR_FILENO, p.message);
    return p.exitStatus;
  }
  // A closed standard output must fail the announce write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  server::setLogSink({});
  // libcurl's global set-up must happen before any thread starts.
  account::globalInit();
  syncer::GlobalInit();
  auto r = run(p.options->data, p.options->cuentas, p.options->api, STDIN_FILENO, STDOUT_FILENO);
  if (!r) {
    logLine(r.error().text());
    return 1;
  }
  return 0;
}

}  // namespace quelvas::cmd
