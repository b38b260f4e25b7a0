#pragma once
// The core's log: one line per message on standard error, as
// "[quelvas-core] YYYY/MM/DD HH:MM:SS message". Never pass a secret here.
#include <functional>
#include <string>
#include <string_view>

namespace quelvas::server {

// Writes one log line. Safe from any thread.
void logLine(std::string_view msg);

// Replaces where whole lines go (standard error by default); an empty function
// restores standard error. For tests.
void setLogSink(std::function<void(const std::string& line)> sink);

// The prefix and local time of a line, "[quelvas-core] 2024/03/09 18:30:05 ".
std::string logPrefix();

}  // namespace quelvas::server
