#pragma once
// The printable sheets of a category: the round sheet, the group tables and
// the bracket, rendered as HTML from templates compiled into the program.
#include <chrono>
#include <string>
#include <string_view>

#include "core/contract/error.hpp"
#include "core/server/api.hpp"

namespace date {
class time_zone;
}

namespace quelvas::server {

// The zone every time on a sheet is shown in: an IANA zone, or, when it
// cannot be loaded, a fixed zone "CLT" three hours behind UTC.
struct SheetZone {
  const date::time_zone* tz = nullptr;  // null: the fixed zone
  std::string name;
  // Seconds east of UTC at `t`.
  std::chrono::seconds offsetAt(std::chrono::system_clock::time_point t) const;
};

// Loads `name` from the system's time-zone database, or the fixed zone.
SheetZone loadSheetZone(std::string_view name);
// "America/Santiago", loaded once.
const SheetZone& sheetZone();

// The time of day of an RFC 3339 instant in `z` as HH:MM; empty when the text
// is not an instant.
std::string sheetHour(const SheetZone& z, std::string_view instant);
// `t` in `z` as DD-MM-YYYY HH:MM.
std::string sheetStamp(const SheetZone& z, std::chrono::system_clock::time_point t);

// A YYYY-MM-DD date as DD-MM-YYYY; any other text unchanged.
std::string sheetDay(std::string_view date);

// The names of the three sheets.
inline constexpr std::string_view kSheetKinds[] = {"round-sheet", "groups", "bracket"};

// Parses every sheet template; the first one that does not parse is an
// error naming it. Done once at start-up by the route registration.
Result<> sheetTemplatesReady();
// Renders sheet `kind` ("round-sheet", "groups" or "bracket") over `page`,
// the page data by key (Tournament, Category, Generated, ...). Every value
// inserted is HTML-escaped. A failure carries no code.
Result<std::string> renderSheet(std::string_view kind, const Json& page, const SheetZone& z = sheetZone());

}  // namespace quelvas::server
