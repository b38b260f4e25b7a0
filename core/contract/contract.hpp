#pragma once
// The sync contract. What the core and the online publishing
// service agree on for a change to travel: the synced-table catalog, the
// operation-kind catalog, `Op`, `Change` and their validation.
//
// The catalogs are immutable statics built before first use; every function
// here is safe to call from any thread.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/error.hpp"

namespace quelvas::contract {

using json = nlohmann::json;

// One entry of the synced-table catalog. `columns` lists every synced column
// in its fixed order, key columns first; that order is the column order of
// every statement and row the service builds.
struct Table {
  std::string name;
  std::vector<std::string> key;
  std::vector<std::string> columns;

  bool hasColumn(std::string_view c) const;
  bool isKey(std::string_view c) const;
};

// The ten synced tables, in catalog order.
std::span<const Table> tables();
// The catalog entry of `name`, or nullptr when the table does not travel.
const Table* findTable(std::string_view name);

// The 25 operation kinds, in catalog order.
std::span<const std::string_view> kinds();
bool knownKind(std::string_view kind);

// "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"
bool isLowerUUID(std::string_view s);

// An RFC 3339 instant "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)": the
// moment in UTC and whether it was written with "Z".
// (Seconds and the fraction apart: nanosecond time points cannot reach the
// years 0000-9999 the form allows.)
struct Instant {
  std::chrono::sys_seconds utc;
  std::chrono::nanoseconds fraction{0};
  bool zulu = false;
};
// Nothing when `s` is not one. `lenient` also takes a lower-case "t" and "z"
// and a leap second (:60), as other services may write them.
std::optional<Instant> parseInstant(std::string_view s, bool lenient = false);

// Whether `s` is an RFC 3339 instant in UTC ("Z"), a fraction of a second
// allowed, and not the zero instant (0001-01-01T00:00:00Z).
bool isUTCInstant(std::string_view s);

// One row change. `row` / `key` are JSON objects; nullopt means absent, which
// is not the same as an empty object (validation tells them apart).
struct Change {
  std::string table;
  std::string action;  // "upsert" or "delete"
  std::optional<json> row;
  std::optional<json> key;

  // Validate of Change: nothing or the first failing check's Error.
  Result<> validate() const;

  bool operator==(const Change&) const = default;
};

// One recorded operation.
struct Op {
  std::string id;
  std::string tournament_id;
  int64_t device_seq = 0;
  std::string kind;
  std::string args;  // raw JSON text of an object, embedded as is
  std::vector<Change> changes;
  std::string created_at;
  std::string actor_user_id;

  // Validate of Op: every check in order; stops at the first failure.
  Result<> validate() const;

  bool operator==(const Op&) const = default;
};

// Free-function spellings of the two validations.
inline Result<> Validate(const Change& c) { return c.validate(); }
inline Result<> Validate(const Op& o) { return o.validate(); }

// ---- JSON ----
// Written compactly: Change fields as {"table","action","row","key"} (row/key
// left out when absent or empty), Op fields in record order; objects
// inside rows and keys with sorted keys; whole numbers without a fraction.
// Writers return an error only for text that is not valid UTF-8 or for args
// that are not valid JSON.

// A JSON value in the contract's form: sorted object keys, whole-valued
// floating-point numbers written as integers.
Result<std::string> writeValue(const json& v);
Result<std::string> toJSON(const Change& c);
Result<std::string> toJSON(std::span<const Change> changes);  // a JSON array
Result<std::string> toJSON(const Op& op);

Result<Change> changeFromValue(const json& j);
Result<Change> changeFromJSON(std::string_view text);
Result<std::vector<Change>> changesFromJSON(std::string_view text);
Result<Op> opFromJSON(std::string_view text);

// Removes insignificant white space from valid JSON text (order kept).
Result<std::string> compactJSON(std::string_view text);

}  // namespace quelvas::contract
