#pragma once
// The core's log lines as a test sees them: kept while the watch lives, and
// waited for as they come from other threads.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/server/log.hpp"

namespace quelvas::server::testing {

class LogWatch {
 public:
  LogWatch() {
    setLogSink([this](const std::string& line) {
      {
        std::lock_guard lk(mu_);
        lines_.push_back(line);
      }
      cv_.notify_all();
    });
  }
  ~LogWatch() { setLogSink({}); }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Waits for a line that holds `text`, at most `limit`; that line.
  std::optional<std::string> waitFor(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    std::optional<std::string> found;
    cv_.wait_for(lk, limit, [&] {
      for (const auto& l : lines_) {
        if (l.find(text) != std::string::npos) found = l;
      }
      return found.has_value();
    });
    return found;
  }
  // Whether a line holds `text`.
  bool said(std::string_view text) {
    std::lock_guard lk(mu_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace quelvas::server::testing
