#include "core/server/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fmt/format.h>
#include <mutex>

namespace quelvas::server {

namespace {
std::mutex mu;
std::function<void(const std::string&)> sink;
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
    return;
  }
  // One write per line so lines of different threads never interleave.
  for (size_t off = 0; off < line.size();) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void setLogSink(std::function<void(const std::string&)> s) {
  std::lock_guard lk(mu);
  sink = std::move(s);
}

}  // namespace quelvas::server
