#include "core/wire/records.hpp"

namespace quelvas::wire {

int statusOf(std::string_view code) {
  auto endsWith = [&](std::string_view s) { return code.size() >= s.size() && code.substr(code.size() - s.size()) == s; };
  if (code == "APP_TOO_OLD") return 426;
  if (code == "RATE_LIMITED") return 429;
  if (code == "REFRESH_REUSED" || code == "SESSION_EXPIRED" || code == "SESSION_REVOKED") return 401;
  if (code == "ROLE_NOT_ALLOWED") return 403;
  if (code == "INVALID_CREDENTIALS") return 401;
  if (code == "UNAUTHORIZED") return 401;
  if (code == "FORBIDDEN_ORIGIN") return 403;
  // The HTTP host's own refusals: a Host that is not this machine, a header
  // or body over its limit, no worker or stream place free.
  if (code == "FORBIDDEN_HOST") return 403;
  if (code == "BODY_TOO_LARGE") return 413;
  if (code == "HEADER_TOO_LARGE") return 431;
  if (code == "BUSY" || code == "TOO_MANY_STREAMS") return 503;
  if (code == "EMPTY_PATCH" || code == "INVALID_BODY") return 400;
  if (code == "NOT_FOUND" || endsWith("_NOT_FOUND") || code == "NO_BRACKET") return 404;
  if (code == "OFFLINE") return 503;
  // No space left on the disk for the database, a backup or an export.
  if (code == "DISK_FULL") return 507;
  // The database or its disk failed: damaged pages, a disk that fails to
  // read or write (the core's own trouble), or another program holding the
  // database (it may let go: try again).
  if (code == "DATABASE_DAMAGED" || code == "DISK_ERROR") return 500;
  if (code == "DATABASE_LOCKED") return 503;
  if (code == "NOT_IMPLEMENTED") return 501;
  if (code.starts_with("INVALID_")) return 422;
  if (code == "NOT_ENOUGH_PLAYERS" || code == "NOT_ENOUGH_ENTRANTS") return 422;
  return 409;
}

}  // namespace quelvas::wire
