#pragma once
// Writing server changes into the local tables, and the local state of rows
// that a conflicting server change would overwrite.
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "core/contract/contract.hpp"
#include "core/contract/error.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::flow {

class Tx;

// How one row of a conflicting server change stood here when the conflict was
// filed: `row` is the full row as readRow gives it, or null when the row did
// not exist. JSON: {"key", "row", "table"}.
struct LocalRow {
  std::string table;
  nlohmann::json key = nlohmann::json::object();
  nlohmann::json row;  // null: no such row here

  bool operator==(const LocalRow&) const = default;
};
nlohmann::json toValue(const LocalRow& r);
Result<LocalRow> localRowFromValue(const nlohmann::json& j);
Result<std::vector<LocalRow>> localRowsFromJSON(std::string_view text);

// Writes server changes on `executor` (the caller's transaction): each change
// is validated against the synced-table catalog, a delete removes the row, an
// upsert inserts it or overwrites its synced columns (local-only columns
// stay). Touches no row and records no operation. Stops at the first failure;
// the caller rolls back so a list is applied whole or not at all.
Result<> ApplyChanges(store::Querier& executor, std::span<const contract::Change> changes);

// `put` of the row, then, depth first, of every stored row that hangs from
// it (tournament -> categories -> registrations, groups -> members and
// matches, brackets -> matches). Every row written is touched.
Result<> restore(Tx& tx, std::string_view table, const nlohmann::json& row);

// The stored row a change of a conflict is about, as it stands now: null
// when it is not here (or its table is not synced).
Result<nlohmann::json> currentRow(store::Querier& reader, const contract::Change& change);

// A short opaque text for `text` (FNV-1a, 16 hex digits): equal for equal
// texts, and different, all but surely, for different ones.
std::string digest(std::string_view text);

// What the rows a conflict names stand as here now (each change's row as
// currentRow reads it, in order): one digest per row, joined by ".". It
// changes whenever one of them does; a decision names the one it was made
// on (Service::ResolveConflict).
std::string conflictStamp(std::span<const nlohmann::json> currentRows);

// The row that accepting a server upsert leaves here, given the row as it
// was filed (`filed`, null when it was not here) and as it stands `now`:
// the web's value of every column the conflicts sheet lists
// (wire::acceptedColumns: the columns the filed row and the web's differ in,
// a bracket place whole, a match's result with its players); every other
// column as it is now.
nlohmann::json acceptedRow(const contract::Table& table, const nlohmann::json& filed, const nlohmann::json& server,
                           const nlohmann::json& now);

// The key columns of a result row that selected them first, in catalog key
// order, each value through fromSQL.
nlohmann::json scanKey(const store::Row& row, const contract::Table& table);

}  // namespace quelvas::flow
