// Whole-database copies: the day's copy at start-up and one before each
// destructive operation, the 20 newest kept. A copy is written under a
// working name and takes its own name only once it is complete, so a copy
// cut short (the core stopped half-way through) never counts as a backup.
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

#include "core/server/server.hpp"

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
// journals, and copies that still have their journal beside them, with it.
void removePartial(const std::string& dir) {
  auto all = namesIn(dir);
  for (const auto& name : all) {
    if (!name.starts_with("quelvas-")) continue;
    bool working = name.ends_with(kWorking) || name.ends_with(std::string(kWorking) + std::string(kJournal));
    bool cutShort = name.ends_with(".db" + std::string(kJournal));
    if (!working && !cutShort) continue;
    std::error_code ec;
    fs::remove(fs::path(dir) / name, ec);
    if (cutShort) fs::remove(fs::path(dir) / name.substr(0, name.size() - kJournal.size()), ec);
  }
}

// Makes the finished copy at `path` owner-only and durable before it takes
// its name.
Result<> settle(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return contract::fail(Error::plain(fmt::format("{}: {}", path, std::strerror(errno))));
  int rc = ::fchmod(fd, 0600);
  if (rc == 0) rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return contract::fail(Error::plain(fmt::format("{}: {}", path, std::strerror(err))));
  return {};
}

// Gives the working copy `from` the name `to`, never replacing a file
// already there.
Result<> takeName(const std::string& from, const std::string& to) {
  int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {  // a file system without that flag
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
    } else {
      rc = ::rename(from.c_str(), to.c_str());
    }
  }
  if (rc != 0) return contract::fail(Error::plain(fmt::format("{}: {}", to, std::strerror(errno))));
  return {};
}

void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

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

Result<> Server::backup(std::string_view reason) const {
  if (backupDir_.empty()) return {};
  if (auto r = makeDirs(backupDir_); !r) return r;
  std::string path = (fs::path(backupDir_) / fmt::format("quelvas-{}-{}.db", stampOf(now_()), reason)).string();
  std::string working = path + std::string(kWorking);
  auto removeWorking = [&] {
    std::error_code ec;
    fs::remove(working, ec);
    fs::remove(working + std::string(kJournal), ec);
  };
  removeWorking();
  Result<> copied;
  if (auto r = db_.exec("VACUUM INTO ?", {working}); !r) copied = std::unexpected(r.error());
  if (copied) copied = settle(working);
  if (copied) copied = takeName(working, path);
  if (!copied) {
    removeWorking();
    return contract::fail(Error::wrap(fmt::format("no se pudo respaldar antes de {}", reason), copied.error()));
  }
  syncDir(backupDir_);
  auto names = backupNames(backupDir_, "quelvas-");
  for (size_t i = 0; i + kBackupsKept < names.size(); ++i) {
    std::error_code ec;
    fs::remove(fs::path(backupDir_) / names[i], ec);  // pruning never fails a backup
  }
  return {};
}

Result<> Server::DailyBackup() const {
  if (backupDir_.empty()) return {};
  // Nothing else writes backups at start-up: whatever is partial was cut short.
  removePartial(backupDir_);
  if (!backupNames(backupDir_, "quelvas-" + dayOf(now_()) + "-").empty()) return {};
  return backup("diario");
}

}  // namespace quelvas::server
