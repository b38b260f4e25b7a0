// Whole-database copies: the day's copy at start-up and one before each
// destructive operation, the 20 newest kept. A copy is written under a
// working name and takes its own name only once it counts: the day's once it
// is complete, one made before an operation once that operation is done (it
// waits under a pending name meanwhile). So neither a copy cut short nor the
// copy of an operation that never happened (the core stopped half-way
// through) counts as a backup, and the next start removes both.
// Each copy reads through a read-only connection of its own beside the
// writer, so that it holds neither the writer's connection nor its lock: the
// day's copy runs beside the serving, however long it takes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

#include "core/server/backup.hpp"
#include "core/server/log.hpp"
#include "core/store/store.hpp"

namespace quelvas::server {

namespace fs = std::filesystem;

namespace {

std::tm utc(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

std::string dayOf(std::chrono::system_clock::time_point t) {
  std::tm tm = utc(t);
  return fmt::format("{:04d}{:02d}{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// "YYYYMMDD-HHMMSS.mmm" in UTC.
std::string stampOf(std::chrono::system_clock::time_point t) {
  std::tm tm = utc(t);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  return fmt::format("{}-{:02d}{:02d}{:02d}.{:03d}", dayOf(t), tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// What a copy is written as until it is complete.
constexpr std::string_view kWorking = ".parcial";
// What a complete copy made before an operation is named until that
// operation is done.
constexpr std::string_view kPending = ".pendiente";
constexpr std::string_view kBackupFailed = "no se pudo respaldar antes de";
// SQLite's journal beside a copy being written.
constexpr std::string_view kJournal = "-journal";

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  return out;
}

// Whether `name` is a complete backup beginning with `prefix`: it ends with
// ".db" and has no journal beside it (a copy written straight under its
// name by an earlier version and cut short keeps its journal).
bool completeBackup(const std::string& name, std::string_view prefix, const std::vector<std::string>& all) {
  return name.size() >= prefix.size() + 3 && name.starts_with(prefix) && name.ends_with(".db") &&
         std::ranges::find(all, name + std::string(kJournal)) == all.end();
}

// The complete backups in `dir` whose names begin with `prefix`, sorted. A
// folder that cannot be listed reads as empty.
std::vector<std::string> backupNames(const std::string& dir, std::string_view prefix) {
  auto all = namesIn(dir);
  std::vector<std::string> out;
  for (const auto& name : all) {
    if (completeBackup(name, "quelvas-", all) && name.starts_with(prefix)) out.push_back(name);
  }
  std::ranges::sort(out);
  return out;
}

// Removes what copies cut short left in `dir`: working copies and their
// journals, copies whose operation never finished, and copies that still have
// their journal beside them, with it.
void removePartial(const std::string& dir) {
  auto all = namesIn(dir);
  for (const auto& name : all) {
    if (!name.starts_with("quelvas-")) continue;
    bool working = name.ends_with(kWorking) || name.ends_with(std::string(kWorking) + std::string(kJournal)) ||
                   name.ends_with(kPending);
    bool cutShort = name.ends_with(".db" + std::string(kJournal));
    if (!working && !cutShort) continue;
    std::error_code ec;
    fs::remove(fs::path(dir) / name, ec);
    if (cutShort) fs::remove(fs::path(dir) / name.substr(0, name.size() - kJournal.size()), ec);
  }
}

// A failed step of a copy into the backups folder: the trouble of its system
// error `err`, when it is one the organiser can act on.
std::optional<CopyTrouble> troubleOf(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return CopyTrouble::full;
    case EIO: return CopyTrouble::disk;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR: return CopyTrouble::unwritable;
    default: return std::nullopt;
  }
}

// A system call on the copy at `path` failed with `err`.
Error fileError(const std::string& path, int err) {
  return Error::plain(fmt::format("{}: {}", path, std::strerror(err)));
}

// A step of a copy failed: the error and, when known, its trouble.
struct CopyFailure {
  Error error;
  std::optional<CopyTrouble> trouble;
};

// Makes the working copy's file, empty and owner-only, before SQLite writes
// into it: its journal takes its mode, so no part of a copy is ever readable
// by others. VACUUM INTO accepts an empty file as its target.
std::optional<CopyFailure> makeWorking(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return CopyFailure{fileError(path, errno), troubleOf(errno)};
  ::close(fd);
  return std::nullopt;
}

// Makes the finished copy at `path` owner-only and durable before it takes
// its name.
std::optional<CopyFailure> settle(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CopyFailure{fileError(path, errno), troubleOf(errno)};
  int rc = ::fchmod(fd, 0600);
  if (rc == 0) rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return CopyFailure{fileError(path, err), troubleOf(err)};
  return std::nullopt;
}

// Gives the working copy `from` the name `to`, never replacing a file
// already there.
std::optional<CopyFailure> takeName(const std::string& from, const std::string& to) {
  int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {  // a file system without that flag
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
    } else {
      rc = ::rename(from.c_str(), to.c_str());
    }
  }
  if (rc != 0) return CopyFailure{fileError(to, errno), troubleOf(errno)};
  return std::nullopt;
}

// The trouble of a statement of the copy that failed: it only writes to the
// backups folder, so a failing or read-only disk is that folder's.
std::optional<CopyTrouble> troubleOf(const Error& e, store::Fault fault) {
  if (e.is(store::kDiskFull)) return CopyTrouble::full;
  if (e.is(store::kDiskError)) return CopyTrouble::disk;
  if (fault == store::Fault::readOnly) return CopyTrouble::unwritable;
  return std::nullopt;
}

void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Removes the oldest complete backups in `dir` beyond the 20 newest.
void prune(const std::string& dir) {
  auto names = backupNames(dir, "quelvas-");
  for (size_t i = 0; i + kBackupsKept < names.size(); ++i) {
    std::error_code ec;
    fs::remove(fs::path(dir) / names[i], ec);  // pruning never fails a backup
  }
}

// Writes one copy of the database `conn` reads into the backups folder of
// `faults` as `name`, for `reason` (`before` a destructive operation, or the
// day's); its path. A copy made `before` an operation is left under its
// pending name (the path returned), and the name it will take is checked to
// be free. `stop` (on a connection of the copy's own) stops it under way. A
// failure leaves no file behind; a full, failing or unwritable folder is said
// as such, naming it. Older copies are not touched (see prune).
Result<std::string> copyInto(store::Database& conn, const StorageFaults& faults, const std::string& name,
                             std::string_view reason, bool before, std::stop_token stop) {
  const std::string& dir = faults.backups();
  std::optional<CopyFailure> failed;
  if (auto r = makeDirs(dir); !r) failed = CopyFailure{r.error(), CopyTrouble::unwritable};
  std::string path = (fs::path(dir) / name).string();
  std::string working = path + std::string(kWorking);
  std::string target = before ? path + std::string(kPending) : path;
  auto removeWorking = [&] {
    std::error_code ec;
    fs::remove(working, ec);
    fs::remove(working + std::string(kJournal), ec);
  };
  if (!failed) {
    removeWorking();
    failed = makeWorking(working);
  }
  if (!failed) {
    auto stopper = stop.stop_possible() ? conn.stopWhen(stop) : nullptr;
    if (auto r = conn.exec("VACUUM INTO ?", {working}); !r) {
      failed = CopyFailure{r.error(), troubleOf(r.error(), conn.lastFault())};
    }
  }
  if (!failed) failed = settle(working);
  if (!failed) failed = takeName(working, target);
  if (!failed && before) {
    // The copy's own name must still be free once the operation is done.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
      failed = CopyFailure{fileError(path, EEXIST), std::nullopt};
      std::error_code ec;
      fs::remove(target, ec);
    }
  }
  if (failed) {
    removeWorking();
    Error cause = failed->trouble ? faults.copyFailed(*failed->trouble, before) : failed->error;
    return contract::fail(Error::wrap(fmt::format("{} {}", kBackupFailed, reason), cause));
  }
  syncDir(dir);
  return target;
}

// The day's copy, then the 20 newest kept.
Result<> dailyCopy(store::Database& conn, const StorageFaults& faults, const std::string& name,
                   std::stop_token stop) {
  auto copy = copyInto(conn, faults, name, "diario", false, stop);
  if (!copy) return std::unexpected(copy.error());
  prune(faults.backups());
  return {};
}

// The data folder: the database's own.
std::string dataDirOf(const store::Database& db) { return fs::path(db.path()).parent_path().string(); }

}  // namespace

bool backupFailed(const Error& e) { return e.msg().starts_with(kBackupFailed); }

std::optional<std::string> newestBackup(const std::string& dir) {
  auto names = backupNames(dir, "quelvas-");
  if (names.empty()) return std::nullopt;
  return names.back();
}

Result<> makeDirs(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return contract::fail(Error::plain(fmt::format("mkdir {}: {}", dir.string(), std::strerror(ENOTDIR))));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = makeDirs(dir.parent_path()); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return contract::fail(Error::plain(fmt::format("mkdir {}: {}", dir.string(), std::strerror(errno))));
  }
  return {};
}

Backups::Backups(store::Database& db, Clock now, Notice notice)
    : db_(db), now_(std::move(now)), notice_(std::move(notice)), faults_(dataDirOf(db), "") {}

void Backups::SetBackupDir(std::string dir) {
  dir_ = std::move(dir);
  faults_ = StorageFaults(dataDirOf(db_), dir_);
}

std::string Backups::backupName(std::string_view reason) const {
  return fmt::format("quelvas-{}-{}.db", stampOf(now_()), reason);
}

std::unique_ptr<store::Database> Backups::copyConnection() const {
  auto c = store::OpenReader(db_);
  if (!c) return nullptr;
  return std::move(*c);
}

Result<> Backups::backedUp(std::string_view reason, const std::function<Result<>()>& operation) const {
  if (dir_.empty()) return operation();
  const std::string name = backupName(reason);
  std::string pending;
  {
    // Through the writer only when no reader opens beside it (no WAL).
    auto own = copyConnection();
    auto made = copyInto(own ? *own : db_, faults_, name, reason, true, {});
    if (!made) return std::unexpected(made.error());
    pending = std::move(*made);
  }
  auto done = operation();
  std::error_code ec;
  if (!done) {
    // A copy of an operation that did not happen is no backup: kept, it
    // would push an older one (the day's) out of the 20.
    fs::remove(pending, ec);
    syncDir(dir_);
    return done;
  }
  // The operation is done: its copy counts from now on.
  const std::string path = (fs::path(dir_) / name).string();
  if (auto failed = takeName(pending, path)) {
    logLine(fmt::format("la copia {} no pudo tomar su nombre: {}", pending, failed->error.text()));
  }
  syncDir(dir_);
  prune(dir_);
  return done;
}

Result<> Backups::backup(std::string_view reason) const {
  return backedUp(reason, [] { return Result<>(); });
}

bool Backups::dailyBackupDue() const {
  if (dir_.empty()) return false;
  // Nothing else writes backups at start-up: whatever is partial was cut short.
  removePartial(dir_);
  return backupNames(dir_, "quelvas-" + dayOf(now_()) + "-").empty();
}

Result<> Backups::DailyBackup() const {
  if (!dailyBackupDue()) return {};
  auto own = copyConnection();
  return dailyCopy(own ? *own : db_, faults_, backupName("diario"), {});
}

std::unique_ptr<BackgroundCopy> Backups::StartDailyBackup() {
  if (!dailyBackupDue()) return nullptr;
  std::unique_ptr<BackgroundCopy> copy(new BackgroundCopy());
  // The copy's own connection is chosen here, so that whoever stops it knows
  // whether it holds the writer.
  auto own = copyConnection();
  copy->throughWriter_ = !own;
  copy->thread_ = std::thread([notice = notice_, own = std::move(own), writer = &db_, faults = faults_,
                               name = backupName("diario"), stop = copy->stop_.get_token(),
                               ended = copy->ended_]() mutable {
    // Through the writer the copy cannot be stopped without stopping the
    // requests' statements too: it runs to its end.
    Result<> r = own ? dailyCopy(*own, faults, name, stop) : dailyCopy(*writer, faults, name, {});
    own.reset();
    if (r) {
      logLine("copia diaria hecha: " + name);
    } else if (stop.stop_requested()) {
      logLine("copia diaria interrumpida por el cierre: se hará en el próximo inicio");
    } else {
      logLine("copia diaria: " + r.error().text());
      // The window says it too: the organiser would otherwise go on without
      // the day's copy, unaware.
      const Error* said = r.error().coded();
      notice(said ? said->msg()
                  : fmt::format("no se pudo hacer la copia de seguridad del día en la carpeta de copias de seguridad "
                                "{}: {}",
                                faults.backups(), r.error().text()));
    }
    {
      std::lock_guard lk(ended->mu);
      ended->done = true;
    }
    ended->cv.notify_all();
  });
  return copy;
}

BackgroundCopy::BackgroundCopy() : ended_(std::make_shared<Ended>()) {}

BackgroundCopy::~BackgroundCopy() {
  if (!thread_.joinable()) return;
  stop_.request_stop();
  thread_.join();
}

bool BackgroundCopy::stop(std::chrono::steady_clock::time_point finishBy,
                          std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lk(ended_->mu);
  auto ended = [&] { return ended_->done; };
  if (!ended_->cv.wait_until(lk, finishBy, ended)) {
    stop_.request_stop();
    if (!ended_->cv.wait_until(lk, deadline, ended)) return false;
  }
  lk.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

void BackgroundCopy::leave() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace quelvas::server
