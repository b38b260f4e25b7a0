#pragma once
// The core's log: one line per message on standard error, as
// "[quelvas-core] YYYY/MM/DD HH:MM:SS message", and the same lines in a log
// file when one is set. Never pass a secret here.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/contract/error.hpp"

namespace quelvas::server {

// Writes one log line. Safe from any thread.
void logLine(std::string_view msg);

// Replaces where whole lines go (standard error by default); an empty function
// restores standard error. For tests.
void setLogSink(std::function<void(const std::string& line)> sink);

// The size at which the log file is set aside for a new one.
inline constexpr size_t kLogFileLimit = 1 << 20;

// Also appends every line to the file at `path` (created with mode 0600, and
// an existing one made 0600). When a line would take the file past `limit`
// bytes, the file is renamed to `path` + ".1" (replacing the older one) and a
// new one is begun, so the two hold the latest lines. An empty path stops
// writing to a file. On failure lines still go where they went before.
Result<> setLogFile(const std::string& path, size_t limit = kLogFileLimit);

// The prefix and local time of a line, "[quelvas-core] 2024/03/09 18:30:05 ".
std::string logPrefix();

}  // namespace quelvas::server
