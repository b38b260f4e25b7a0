// Server changes written here, and the organiser's decision on a conflict.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "core/flow/service.hpp"
#include "core/wire/conflict_fields.hpp"

namespace quelvas::flow {

using contract::fail;

namespace {

using store::Value;

std::unexpected<Error> plainFail(std::string msg) { return fail(Error::plain(std::move(msg))); }

// The key columns of `row` in catalog order; a missing one is null.
json keyFrom(const Table& t, const json& row) {
  json k = json::object();
  for (const auto& c : t.key) {
    auto it = row.is_object() ? row.find(c) : row.end();
    k[c] = row.is_object() && it != row.end() ? *it : json(nullptr);
  }
  return k;
}

// A whole-valued floating-point number becomes an integer (the server may
// write 1350.0 for an integer column).
json wholeAsInteger(const json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return v;
}

// The tables that hang from a parent, by the column that holds the parent's id.
struct Child {
  std::string_view table;
  std::string_view column;
};
std::span<const Child> childrenOf(std::string_view table) {
  static const Child tournaments[] = {{"categories", "tournament_id"}};
  static const Child categories[] = {
      {"registrations", "category_id"}, {"groups", "category_id"}, {"brackets", "category_id"}};
  static const Child groups[] = {{"group_members", "group_id"}, {"group_matches", "group_id"}};
  static const Child brackets[] = {{"bracket_matches", "bracket_id"}};
  if (table == "tournaments") return tournaments;
  if (table == "categories") return categories;
  if (table == "groups") return groups;
  if (table == "brackets") return brackets;
  return {};
}

}  // namespace

// ---- LocalRow ----

json toValue(const LocalRow& r) { return json{{"key", r.key}, {"row", r.row}, {"table", r.table}}; }

Result<LocalRow> localRowFromValue(const json& j) {
  if (!j.is_object()) return plainFail("fila local: tiene que ser un objeto");
  LocalRow r;
  auto t = j.find("table");
  if (t == j.end() || !t->is_string()) return plainFail("fila local: falta table");
  r.table = t->get<std::string>();
  if (auto k = j.find("key"); k != j.end() && k->is_object()) r.key = *k;
  else return plainFail("fila local: falta key");
  if (auto row = j.find("row"); row != j.end()) {
    if (!row->is_null() && !row->is_object()) return plainFail("fila local: row tiene que ser un objeto o null");
    r.row = *row;
  }
  return r;
}

Result<std::vector<LocalRow>> localRowsFromJSON(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_array()) return plainFail("filas locales: no es una lista JSON");
  std::vector<LocalRow> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    auto r = localRowFromValue(e);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// ---- server changes ----

Result<> ApplyChanges(store::Querier& exec, std::span<const Change> changes) {
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (auto v = c.validate(); !v) return fail(Error::wrap(fmt::format("cambio {}", i), v.error()));
    // Validation found the table in the catalog: every name below comes from it.
    const Table& t = *contract::findTable(c.table);
    Result<int64_t> r;
    if (c.action == "delete") {
      Where w = whereKey(t, *c.key);
      r = exec.exec(fmt::format("DELETE FROM {} WHERE {}", t.name, w.sql), w.values);
    } else {
      std::vector<Value> values;
      std::vector<std::string> sets;
      std::string marks;
      for (const auto& col : t.columns) {
        values.push_back(toSQL(t, col, wholeAsInteger(c.row->at(col))));
        marks += marks.empty() ? "?" : ", ?";
        if (!t.isKey(col)) sets.push_back(col + " = excluded." + col);
      }
      std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT ({}) DO ", t.name,
                                    fmt::join(t.columns, ", "), marks, fmt::join(t.key, ", "));
      sql += sets.empty() ? "NOTHING" : "UPDATE SET " + fmt::format("{}", fmt::join(sets, ", "));
      r = exec.exec(sql, values);
    }
    if (!r) return fail(Error::wrap(fmt::format("cambio {} ({})", i, t.name), r.error()));
  }
  return {};
}

// ---- put and restore ----

Result<> Tx::put(std::string_view table, const json& row) {
  const Table* t = contract::findTable(table);
  if (!t) return plainFail(fmt::format("put: la tabla {} no está en el catálogo de sincronización", contract::quote(table)));
  json key = keyFrom(*t, row);
  auto stored = read(t->name, key);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return insert(t->name, row);
  json set = json::object();
  for (const auto& c : t->columns) {
    if (t->isKey(c)) continue;
    auto it = row.is_object() ? row.find(c) : row.end();
    set[c] = row.is_object() && it != row.end() ? *it : json(nullptr);
  }
  return update(t->name, key, set);
}

json scanKey(const store::Row& row, const Table& t) {
  json k = json::object();
  for (size_t i = 0; i < t.key.size() && i < row.size(); ++i) k[t.key[i]] = fromSQL(t, t.key[i], row[i]);
  return k;
}

Result<> restore(Tx& tx, std::string_view table, const json& row) {
  if (auto r = tx.put(table, row); !r) return r;
  const Table* t = contract::findTable(table);  // put refused an unknown one
  auto parentID = row.is_object() ? row.value(t->key.front(), json(nullptr)) : json(nullptr);
  for (const Child& ch : childrenOf(t->name)) {
    const Table& ct = *contract::findTable(ch.table);
    auto rows = tx.query(fmt::format("SELECT {} FROM {} WHERE {} = ?", fmt::join(ct.key, ", "), ct.name, ch.column),
                         {toSQL(ct, ch.column, parentID)});
    if (!rows) return fail(Error::wrap("leer " + ct.name, rows.error()));
    std::vector<json> keys;
    keys.reserve(rows->size());
    for (const auto& r : *rows) keys.push_back(scanKey(r, ct));
    for (const auto& k : keys) {
      auto child = tx.read(ct.name, k);
      if (!child) return std::unexpected(child.error());
      if (!*child) continue;
      if (auto r = restore(tx, ct.name, **child); !r) return r;
    }
  }
  return {};
}

// ---- conflict decisions ----

Result<json> currentRow(store::Querier& reader, const Change& change) {
  const Table* t = contract::findTable(change.table);
  if (!t) return json(nullptr);
  json key = change.action == "delete" ? keyFrom(*t, change.key.value_or(json::object()))
                                       : keyFrom(*t, change.row.value_or(json::object()));
  auto row = readRow(reader, t->name, key);
  if (!row) return std::unexpected(row.error());
  return *row ? **row : json(nullptr);
}

json acceptedRow(const Table& t, const json& filed, const json& server, const json& now) {
  auto valueIn = [](const json& row, const std::string& column) {
    return row.is_object() ? row.value(column, json(nullptr)) : json(nullptr);
  };
  // Exactly what the sheet lists: nothing it does not show is taken.
  const auto shown = wire::conflictFields(wire::Json(filed), wire::Json(server));
  json row = now;
  for (const auto& c : t.columns) {
    if (t.isKey(c)) continue;
    if (std::find(shown.begin(), shown.end(), c) != shown.end()) row[c] = valueIn(server, c);
  }
  return row;
}

Result<> Service::ResolveConflict(std::string_view tournamentID, std::string_view conflictID,
                                  std::string_view decision, std::span<const Change> serverChanges,
                                  std::span<const LocalRow> localRows) {
  if (decision != "accepted" && decision != "discarded") {
    return fail("INVALID_DECISION", "la decisión es accepted o discarded");
  }
  // What the server sent is checked against the catalog again before any of
  // it is written: the stored conflict is outside text.
  if (decision == "accepted") {
    for (size_t i = 0; i < serverChanges.size(); ++i) {
      if (auto v = serverChanges[i].validate(); !v) return fail(Error::wrap(fmt::format("cambio {}", i), v.error()));
    }
  }
  json args = json::object();
  args["conflict_id"] = std::string(conflictID);
  args["decision"] = std::string(decision);
  std::string now = stamp();
  return mutate(tournamentID, "conflict.resolve", args, [&](Tx& tx) -> Result<> {
    auto n = tx.exec(
        "UPDATE conflicts SET resolved_at = ?, decision = ? WHERE id = ? AND tournament_id = ? AND resolved_at IS NULL",
        {Value(now), Value(decision), Value(conflictID), Value(tournamentID)});
    if (!n) return std::unexpected(n.error());
    if (*n != 1) return fail("CONFLICT_NOT_FOUND", "ese conflicto no existe o ya se resolvió");
    if (decision == "accepted") {
      // The web's values of what the conflict is about, over the row as it
      // stands now: what changed here since, or was never different, stays.
      // A row deleted online goes; one not here now takes the web's whole
      // row.
      for (size_t i = 0; i < serverChanges.size(); ++i) {
        const Change& c = serverChanges[i];
        if (c.action == "delete") {
          if (auto r = tx.remove(c.table, *c.key); !r) return r;
          continue;
        }
        const Table& t = *contract::findTable(c.table);  // validated above
        auto now = currentRow(tx, c);
        if (!now) return std::unexpected(now.error());
        const json filed = i < localRows.size() && localRows[i].table == t.name ? localRows[i].row : json(nullptr);
        auto r = tx.put(t.name, now->is_object() ? acceptedRow(t, filed, *c.row, *now) : *c.row);
        if (!r) return r;
      }
      return {};
    }
    // Discarded: each row as it stands now, so edits made since the conflict
    // was filed are published rather than undone; a row that is not here is
    // deleted, so one the server created goes again.
    for (const auto& lr : localRows) {
      const Table* t = contract::findTable(lr.table);
      if (!t) return plainFail(fmt::format("la tabla {} no se sincroniza", contract::quote(lr.table)));
      json key = keyFrom(*t, lr.key);
      auto current = tx.read(t->name, key);
      if (!current) return std::unexpected(current.error());
      auto r = *current ? restore(tx, t->name, **current) : tx.remove(t->name, key);
      if (!r) return r;
    }
    return {};
  });
}

}  // namespace quelvas::flow
