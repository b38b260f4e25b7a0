// Whole-database copies: the day's copy at start-up and one before each
// destructive operation, the 20 newest kept.
#include <sys/stat.h>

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

// Names in `dir` that begin with `prefix` and end with ".db", sorted. A folder
// that cannot be listed reads as empty.
std::vector<std::string> backupNames(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() >= prefix.size() + 3 && name.starts_with(prefix) && name.ends_with(".db")) {
      out.push_back(std::move(name));
    }
  }
  std::ranges::sort(out);
  return out;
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
  if (auto r = db_.exec("VACUUM INTO ?", {path}); !r) {
    return contract::fail(Error::wrap(fmt::format("no se pudo respaldar antes de {}", reason), r.error()));
  }
  auto names = backupNames(backupDir_, "quelvas-");
  for (size_t i = 0; i + kBackupsKept < names.size(); ++i) {
    std::error_code ec;
    fs::remove(fs::path(backupDir_) / names[i], ec);  // pruning never fails a backup
  }
  return {};
}

Result<> Server::DailyBackup() const {
  if (backupDir_.empty()) return {};
  if (!backupNames(backupDir_, "quelvas-" + dayOf(now_()) + "-").empty()) return {};
  return backup("diario");
}

}  // namespace quelvas::server
