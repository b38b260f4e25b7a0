#include "core/server/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <mutex>

namespace quelvas::server {

namespace {
std::mutex mu;
std::function<void(const std::string&)> sink;

// The log file; guarded by mu.
struct LogFile {
  std::string path;
  size_t limit = kLogFileLimit;
  int fd = -1;
  size_t size = 0;
} file;

// One write per line so lines of different threads never interleave.
void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Opens (or creates) the file at `path` for appending, owner-only; -1 on
// failure, with errno set.
int openLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) (void)::fchmod(fd, 0600);
  return fd;
}

void closeLog() {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.size = 0;
}

// Sets the full file aside as "<path>.1" and begins a new one. A failure
// keeps writing to the file there is.
void rotate() {
  if (::rename(file.path.c_str(), (file.path + ".1").c_str()) != 0) return;
  int fd = openLog(file.path);
  if (fd < 0) return;
  ::close(file.fd);
  file.fd = fd;
  file.size = 0;
}
}  // namespace

std::string logPrefix() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("[quelvas-core] {:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void logLine(std::string_view msg) {
  std::string line = logPrefix();
  line.append(msg);
  line += '\n';
  std::lock_guard lk(mu);
  if (sink) {
    sink(line);
  } else {
    writeAll(STDERR_FILENO, line);
  }
  if (file.fd < 0) return;
  if (file.size > 0 && file.size + line.size() > file.limit) rotate();
  writeAll(file.fd, line);
  file.size += line.size();
}

void setLogSink(std::function<void(const std::string&)> s) {
  std::lock_guard lk(mu);
  sink = std::move(s);
}

Result<> setLogFile(const std::string& path, size_t limit) {
  std::lock_guard lk(mu);
  closeLog();
  file.path = path;
  file.limit = limit;
  if (path.empty()) return {};
  int fd = openLog(path);
  if (fd < 0) return contract::fail(Error::plain(fmt::format("{}: {}", path, std::strerror(errno))));
  struct stat st{};
  file.fd = fd;
  file.size = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  return {};
}

}  // namespace quelvas::server
