// Server changes written here, and the organiser's decision on a conflict.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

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

std::string digest(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("{:016x}", h);
}

std::string conflictStamp(std::span<const json> currentRows) {
  std::string out;
  for (const auto& row : currentRows) {
    if (!out.empty()) out += '.';
    out += digest(row.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return out;
}

json acceptedRow(const Table& t, const json& filed, const json& server, const json& now) {
  auto valueIn = [](const json& row, const std::string& column) {
    return row.is_object() ? row.value(column, json(nullptr)) : json(nullptr);
  };
  // Exactly what the sheet lists: nothing it does not show is taken.
  const auto taken = wire::acceptedColumns(t.name, wire::Json(filed), wire::Json(server), wire::Json(now));
  json row = now;
  for (const auto& c : t.columns) {
    if (t.isKey(c)) continue;
    if (std::find(taken.columns.begin(), taken.columns.end(), c) != taken.columns.end()) row[c] = valueIn(server, c);
  }
  return row;
}

Result<const std::vector<foreignKey>*> Service::foreignKeys(store::Querier& reader) {
  std::lock_guard lock(factsMu_);
  if (foreignKeys_) return &*foreignKeys_;
  auto rows = reader.query(
      "SELECT m.name, f.\"from\", f.\"table\", COALESCE(f.\"to\", 'id'), f.on_delete FROM sqlite_master m, "
      "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.name, f.id, f.seq");
  if (!rows) return std::unexpected(rows.error());
  std::vector<foreignKey> keys;
  for (const auto& r : *rows) {
    keys.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text(), r[3].as_text(), r[4].as_text()});
  }
  foreignKeys_ = std::move(keys);
  return &*foreignKeys_;
}

namespace {

const json& field(const json& row, const std::string& column) {
  static const json none;
  if (!row.is_object()) return none;
  auto it = row.find(column);
  return it == row.end() ? none : *it;
}

std::optional<std::string> textField(const json& row, const std::string& column) {
  const json& v = field(row, column);
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return std::nullopt;
  return v.get<std::string>();
}

// The first text of the one row `sql` gives, if any.
Result<std::optional<std::string>> textOf(store::Querier& q, const std::string& sql, std::vector<Value> params) {
  auto row = q.query_one(sql, params);
  if (!row) return std::unexpected(row.error());
  if (!*row || (**row)[0].is_null()) return std::optional<std::string>();
  return std::optional((**row)[0].as_text());
}

// A player's name here, else in the web's rows of the conflict, else none.
std::string playerName(store::Querier& q, const std::optional<std::string>& id, std::span<const Change> changes) {
  if (!id) return "Por definir";
  if (auto n = textOf(q, "SELECT name FROM users WHERE id = ?", {Value(*id)}); n && *n) return **n;
  for (const auto& c : changes) {
    if (c.table == "users" && c.row && textField(*c.row, "id") == id) {
      if (auto n = textField(*c.row, "name")) return *n;
    }
  }
  return "un jugador que no está en este equipo";
}

// A row of the conflict in words, as the sentence's subject: "La inscripción
// de Ana Díaz", "El partido Ana Díaz vs Bea Soto", "La categoría «Damas»".
std::string rowWords(store::Querier& q, const std::string& table, const json& row, std::span<const Change> changes) {
  auto name = textField(row, "name").value_or("");
  auto player = [&](const char* column) { return playerName(q, textField(row, column), changes); };
  if (table == "users") return player("id");
  if (table == "registrations") return "La inscripción de " + player("user_id");
  if (table == "group_members") return player("user_id") + " como integrante de grupo";
  if (table == "group_matches" || table == "bracket_matches") {
    return "El partido " + player("p1_id") + " vs " + player("p2_id");
  }
  if (table == "groups") return "El grupo «" + name + "»";
  if (table == "brackets") return "La llave";
  if (table == "categories") return "La categoría «" + name + "»";
  if (table == "tournaments") return "El torneo «" + name + "»";
  if (table == "clubs") return "El club «" + name + "»";
  return "La fila";
}

// The thing a link names, with its article: "una categoría", "un grupo".
std::string linkNoun(const std::string& parent) {
  if (parent == "tournaments") return "un torneo";
  if (parent == "categories") return "una categoría";
  if (parent == "groups") return "un grupo";
  if (parent == "brackets") return "una llave";
  if (parent == "users") return "un jugador";
  if (parent == "clubs") return "un club";
  return "una fila";
}

// What a row that still links to a player does, said of her.
std::string useWords(const std::string& table) {
  if (table == "group_members") return "integra un grupo";
  if (table == "group_matches") return "tiene partidos de grupo";
  if (table == "bracket_matches") return "tiene partidos de llave";
  return "la usan otras filas";
}

// The categories whose play a row belongs to, as it stands in `row`.
Result<> addCategories(store::Querier& q, const std::string& table, const json& row, std::set<std::string>& out) {
  auto add = [&](const std::string& sql, const std::optional<std::string>& id) -> Result<> {
    if (!id) return {};
    auto rows = q.query(sql, {Value(*id)});
    if (!rows) return std::unexpected(rows.error());
    for (const auto& r : *rows) {
      if (!r[0].is_null()) out.insert(r[0].as_text());
    }
    return {};
  };
  if (!row.is_object()) return {};
  if (table == "categories") return add("SELECT ?1", textField(row, "id"));
  if (table == "registrations" || table == "groups" || table == "brackets") {
    return add("SELECT ?1", textField(row, "category_id"));
  }
  if (table == "group_members" || table == "group_matches") {
    return add("SELECT category_id FROM groups WHERE id = ?", textField(row, "group_id"));
  }
  if (table == "bracket_matches")
    return add("SELECT category_id FROM brackets WHERE id = ?", textField(row, "bracket_id"));
  if (table == "users") {
    return add(
        "SELECT category_id FROM registrations WHERE user_id = ?1 UNION "
        "SELECT g.category_id FROM group_members m JOIN groups g ON g.id = m.group_id WHERE m.user_id = ?1 UNION "
        "SELECT g.category_id FROM group_matches m JOIN groups g ON g.id = m.group_id "
        "WHERE m.p1_id = ?1 OR m.p2_id = ?1 UNION "
        "SELECT b.category_id FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
        "WHERE m.p1_id = ?1 OR m.p2_id = ?1 OR m.winner_id = ?1",
        textField(row, "id"));
  }
  return {};
}

// Every row of a category's play (registrations, groups with their members
// and matches, bracket with its matches) in one text: two texts differ
// exactly when something of its play changed.
Result<std::string> playPrint(store::Querier& q, const std::string& categoryID) {
  static const std::pair<std::string_view, std::string_view> kTables[] = {
      {"registrations", "category_id = ?1"},
      {"groups", "category_id = ?1"},
      {"group_members", "group_id IN (SELECT id FROM groups WHERE category_id = ?1)"},
      {"group_matches", "group_id IN (SELECT id FROM groups WHERE category_id = ?1)"},
      {"brackets", "category_id = ?1"},
      {"bracket_matches", "bracket_id IN (SELECT id FROM brackets WHERE category_id = ?1)"},
  };
  std::string print;
  for (const auto& [name, where] : kTables) {
    const Table& t = *contract::findTable(name);
    auto rows = q.query(fmt::format("SELECT {} FROM {} WHERE {} ORDER BY {}", fmt::join(t.columns, ", "), t.name, where,
                                    fmt::join(t.key, ", ")),
                        {Value(categoryID)});
    if (!rows) return std::unexpected(rows.error());
    print += name;
    for (const auto& r : *rows) {
      print += '\n';
      for (const auto& v : r.values()) {
        print += std::to_string(v.variant().index());
        print += v.is_int() ? std::to_string(v.as_int()) : v.is_real() ? fmt::format("{}", v.as_real()) : v.as_text();
        print += '\x1f';
      }
    }
    print += '\x1e';
  }
  return print;
}

Result<std::map<std::string, std::string>> playPrints(store::Querier& q, const std::set<std::string>& categories) {
  std::map<std::string, std::string> out;
  for (const auto& id : categories) {
    auto here = q.query_one("SELECT 1 FROM categories WHERE id = ?", {Value(id)});
    if (!here) return std::unexpected(here.error());
    if (!*here) continue;
    auto p = playPrint(q, id);
    if (!p) return std::unexpected(p.error());
    out.emplace(id, std::move(*p));
  }
  return out;
}

// Every table that deleting a row of `table` empties by the schema's
// cascades, `table` first.
std::vector<std::string> cascadeTables(const std::vector<foreignKey>& keys, const std::string& table) {
  std::vector<std::string> out{table};
  for (size_t i = 0; i < out.size(); ++i) {
    for (const auto& k : keys) {
      if (k.parent == out[i] && k.onDelete == "CASCADE" && std::find(out.begin(), out.end(), k.table) == out.end()) {
        out.push_back(k.table);
      }
    }
  }
  return out;
}

// Rows of each table, and matches with a result; the table names come from
// the schema's own list. Of the outgoing queue only what is still to be
// published counts, and of the conflicts only those still open: what the
// card's words name ("cambios por publicar", "cambios de la web por
// revisar"); a published operation or a decided conflict is no loss.
struct Counts {
  std::map<std::string, int64_t> rows;
  int64_t played = 0;
};
Result<Counts> countRows(store::Querier& q, const std::vector<std::string>& tables) {
  Counts c;
  for (const auto& t : tables) {
    const char* only = t == "ops" ? " WHERE pushed_at IS NULL" : t == "conflicts" ? " WHERE resolved_at IS NULL" : "";
    auto n = q.query_one(fmt::format("SELECT COUNT(*) FROM \"{}\"{}", t, only));
    if (!n) return std::unexpected(n.error());
    c.rows[t] = (**n)[0].as_int();
    if (t == "group_matches" || t == "bracket_matches") {
      auto p =
          q.query_one(fmt::format("SELECT COUNT(*) FROM {} WHERE played_at IS NOT NULL OR p1_score IS NOT NULL "
                                  "OR (sets IS NOT NULL AND json_array_length(sets) > 0)",
                                  t));
      if (!p) return std::unexpected(p.error());
      c.played += (**p)[0].as_int();
    }
  }
  return c;
}

// A coded refusal from a rule of the routes, said for a web change.
Error forTheChange(const Error& e, store::Querier& q, const std::string& categoryID) {
  const Error* c = e.coded();
  if (!c) return e;
  if (c->code() == "CATEGORY_CLOSED") {
    auto name = textOf(q, "SELECT name FROM categories WHERE id = ?", {Value(categoryID)});
    return Error(c->code(), fmt::format("La categoría «{}» está cerrada en este equipo: reábrela para aceptar este "
                                        "cambio, o descártalo.",
                                        name && *name ? **name : std::string("?")));
  }
  if (c->code() == "TOURNAMENT_FINISHED") {
    return Error(c->code(),
                 "El torneo ya terminó en este equipo: vuelve a ponerlo en juego para aceptar este "
                 "cambio, o descártalo.");
  }
  if (c->code() == "SETTING_LOCKED" && !c->msg().ends_with("descarta este cambio.")) {
    return Error(c->code(), c->msg() + " Si no, descarta este cambio.");
  }
  return *c;
}

// A decision made on the conflict's rows as `basedOn` stamped them: when
// one of them stands otherwise here now, CONFLICT_CHANGED naming it.
Result<> stillAsRead(store::Querier& q, std::string_view basedOn, std::span<const Change> changes,
                     std::span<const LocalRow> localRows) {
  std::vector<json> now;
  now.reserve(changes.size());
  for (const Change& c : changes) {
    auto row = currentRow(q, c);
    if (!row) return std::unexpected(row.error());
    now.push_back(std::move(*row));
  }
  if (conflictStamp(now) == basedOn) return {};
  // Which rows: those whose part of the stamp read differs (or is missing).
  std::vector<std::string_view> read;
  for (size_t from = 0; from <= basedOn.size();) {
    size_t dot = std::min(basedOn.find('.', from), basedOn.size());
    read.push_back(basedOn.substr(from, dot - from));
    from = dot + 1;
  }
  std::vector<std::string> subjects;
  for (size_t i = 0; i < changes.size(); ++i) {
    const json one[] = {now[i]};
    if (i < read.size() && conflictStamp(one) == read[i]) continue;
    const json& filed = i < localRows.size() ? localRows[i].row : json();
    const json& shown = now[i].is_object() ? now[i] : filed.is_object() ? filed : changes[i].row.value_or(json());
    std::string words = rowWords(q, changes[i].table, shown, changes);
    if (!subjects.empty() && (words.starts_with("El ") || words.starts_with("La "))) words[0] += 'a' - 'A';
    if (std::find(subjects.begin(), subjects.end(), words) == subjects.end()) subjects.push_back(std::move(words));
  }
  std::string said;
  for (size_t i = 0; i < subjects.size(); ++i) {
    if (i > 0) said += i + 1 == subjects.size() ? " y " : ", ";
    said += subjects[i];
  }
  if (said.empty()) said = "Las filas de este cambio de la web";
  return fail(kConflictChanged,
              fmt::format("{} {} en este equipo desde que se mostró este cambio de la web: revísalo como está "
                          "ahora antes de decidir.",
                          said, subjects.size() == 1 ? "cambió" : "cambiaron"));
}

}  // namespace

Result<> Service::acceptChanges(Tx& tx, std::span<const Change> changes, std::span<const LocalRow> localRows,
                                std::vector<std::optional<wire::ConflictCascade>>* cascades) {
  auto keys = foreignKeys(tx);
  if (!keys) return std::unexpected(keys.error());

  // The categories whose play the change may touch, and their play now.
  std::set<std::string> touched;
  for (const Change& c : changes) {
    auto now = currentRow(tx, c);
    if (!now) return std::unexpected(now.error());
    if (auto r = addCategories(tx, c.table, *now, touched); !r) return r;
    if (c.row) {
      if (auto r = addCategories(tx, c.table, *c.row, touched); !r) return r;
    }
  }
  auto before = playPrints(tx, touched);
  if (!before) return std::unexpected(before.error());

  // A category's closing or reopening, and the tournament's status, are
  // written once every rule has passed on the state they had.
  struct Deferred {
    std::string table;
    std::string id;
    std::string column;
    json value;
  };
  std::vector<Deferred> deferred;
  struct Settings {
    std::string category;
    json set;
    store::Row before;
  };
  std::vector<Settings> settings;
  struct Moved {
    std::string user;
    std::string from;
    std::string to;
  };
  std::vector<Moved> moved;

  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    const Table& t = *contract::findTable(c.table);  // validated
    auto now = currentRow(tx, c);
    if (!now) return std::unexpected(now.error());

    if (c.action == "delete") {
      if (now->is_object()) {
        // What still links to it and keeps it from going.
        std::vector<std::string> uses;
        for (const auto& k : **keys) {
          if (k.parent != t.name || (k.onDelete != "RESTRICT" && k.onDelete != "NO ACTION")) continue;
          auto n = tx.query_one(fmt::format("SELECT EXISTS (SELECT 1 FROM \"{}\" WHERE \"{}\" = ?)", k.table, k.column),
                                {toSQL(t, k.parentColumn, field(*now, k.parentColumn))});
          if (!n) return std::unexpected(n.error());
          const std::string words = useWords(k.table);
          if ((**n)[0].as_int() != 0 && std::find(uses.begin(), uses.end(), words) == uses.end()) uses.push_back(words);
        }
        if (!uses.empty()) {
          std::string said = uses[0];
          for (size_t u = 1; u < uses.size(); ++u) said += (u + 1 == uses.size() ? " y " : ", ") + uses[u];
          return fail(kConflictBlocked,
                      fmt::format("{} no se puede borrar de este equipo: todavía {}. Descarta este cambio.",
                                  rowWords(tx, t.name, *now, changes), said));
        }
      }
      std::optional<Counts> counted;
      std::vector<std::string> tables;
      if (cascades && now->is_object()) {
        tables = cascadeTables(**keys, t.name);
        auto n = countRows(tx, tables);
        if (!n) return std::unexpected(n.error());
        counted = std::move(*n);
      }
      wire::ConflictCascade cascade;
      if (counted) {
        // Rows that stay but lose their link to it.
        for (const auto& k : **keys) {
          if (k.parent != t.name || k.onDelete != "SET NULL") continue;
          auto n = tx.query_one(fmt::format("SELECT COUNT(*) FROM \"{}\" WHERE \"{}\" = ?", k.table, k.column),
                                {toSQL(t, k.parentColumn, field(*now, k.parentColumn))});
          if (!n) return std::unexpected(n.error());
          if (int64_t rows = (**n)[0].as_int(); rows > 0) cascade.unlinked.push_back({k.table, rows});
        }
      }
      if (auto r = tx.remove(t.name, *c.key); !r) return r;
      if (counted) {
        auto after = countRows(tx, tables);
        if (!after) return std::unexpected(after.error());
        for (const auto& name : tables) {
          int64_t gone = counted->rows[name] - after->rows[name] - (name == t.name ? 1 : 0);
          if (gone > 0) cascade.removed.push_back({name, gone});
        }
        // The synced tables in catalog order, then the local ones.
        auto rank = [](const std::string& name) {
          const auto all = contract::tables();
          for (size_t r = 0; r < all.size(); ++r) {
            if (all[r].name == name) return r;
          }
          return all.size();
        };
        std::stable_sort(cascade.removed.begin(), cascade.removed.end(), [&](const auto& a, const auto& b) {
          return std::pair(rank(a.table), a.table) < std::pair(rank(b.table), b.table);
        });
        // The deleted match itself is not among what goes with it.
        const bool selfPlayed = (t.name == "group_matches" || t.name == "bracket_matches") &&
                                (!field(*now, "played_at").is_null() || !field(*now, "p1_score").is_null() ||
                                 (field(*now, "sets").is_array() && !field(*now, "sets").empty()));
        cascade.played = counted->played - after->played - (selfPlayed ? 1 : 0);
        cascades->resize(changes.size());
        (*cascades)[i] = std::move(cascade);
      }
      // Counted above all the same: the card says what it would take.
      if (t.name == "tournaments" && now->is_object()) {
        return fail(kConflictBlocked,
                    "La web borró el torneo entero: un torneo no se borra al aceptar un cambio. Descarta este "
                    "cambio y el sitio lo vuelve a tener.");
      }
      continue;
    }

    const json filed = i < localRows.size() && localRows[i].table == t.name ? localRows[i].row : json(nullptr);
    json row = now->is_object() ? acceptedRow(t, filed, *c.row, *now) : *c.row;
    for (auto& [column, value] : row.items()) value = wholeAsInteger(value);
    if (now->is_object()) {
      const std::string id = field(*now, "id").is_string() ? field(*now, "id").get<std::string>() : std::string();
      auto defer = [&](const char* column) {
        if (wire::sameConflictValue(wire::Json(field(row, column)), wire::Json(field(*now, column)))) return;
        deferred.push_back({t.name, id, column, field(row, column)});
        row[column] = field(*now, column);
      };
      if (t.name == "categories") {
        defer("closed_at");
        auto stored = playSettingsOf(tx, id);
        if (!stored) return std::unexpected(stored.error());
        json set = json::object();
        for (std::string_view name : playSettingColumns()) {
          const std::string column(name);
          if (!wire::sameConflictValue(wire::Json(field(row, column)), wire::Json(field(*now, column)))) {
            set[column] = field(row, column);
          }
        }
        if (*stored && !set.empty()) settings.push_back({id, std::move(set), std::move(**stored)});
      }
      if (t.name == "tournaments") defer("status");
      if (t.name == "registrations") {
        auto from = textField(*now, "category_id"), to = textField(row, "category_id");
        if (from && to && from != to) moved.push_back({textField(row, "user_id").value_or(""), *from, *to});
      }
    }
    // Every link names a row that is here (or that an earlier change of
    // the same conflict wrote).
    for (const auto& k : **keys) {
      if (k.table != t.name) continue;
      auto value = textField(row, k.column);
      if (!value) continue;
      auto there =
          tx.query_one(fmt::format("SELECT 1 FROM \"{}\" WHERE \"{}\" = ?", k.parent, k.parentColumn), {Value(*value)});
      if (!there) return std::unexpected(there.error());
      if (*there) continue;
      return fail(kConflictBlocked, fmt::format("{} apunta a {} que no está en este equipo: descarta este cambio.",
                                                rowWords(tx, t.name, row, changes), linkNoun(k.parent)));
    }
    if (auto r = tx.put(t.name, row); !r) {
      if (r.error().text().find("FOREIGN KEY constraint failed") != std::string::npos) {
        return fail(kConflictBlocked, fmt::format("{} apunta a filas que no están en este equipo: descarta este "
                                                  "cambio.",
                                                  rowWords(tx, t.name, row, changes)));
      }
      return fail(constraintErr(r.error()));
    }
  }

  // The rules of the routes, on the rows as they stand now.
  auto after = playPrints(tx, touched);
  if (!after) return std::unexpected(after.error());
  std::set<std::string> changed;
  for (const auto& [id, print] : *before) {
    if (auto it = after->find(id); it != after->end() && it->second != print) changed.insert(id);
  }
  std::set<std::string> frozenChecks = changed;
  // A category the web made keeps the same rules (its freeze is its own).
  for (const auto& [id, print] : *after) {
    if (!before->contains(id)) changed.insert(id);
  }
  for (const auto& s : settings) frozenChecks.insert(s.category);
  for (const auto& id : frozenChecks) {
    if (auto r = checkPlayOpen(tx, PlayScope::ofCategory(id)); !r) return fail(forTheChange(r.error(), tx, id));
  }
  for (const auto& s : settings) {
    // Drawn or not as the rows stand now: a web change that takes the draw
    // away with the setting leaves nothing to contradict.
    auto now = playSettingsOf(tx, s.category);
    if (!now) return std::unexpected(now.error());
    if (!*now) continue;
    if (auto r = checkPlaySettings(tx, s.category, s.set, withDrawOf(s.before, **now)); !r) {
      return fail(forTheChange(r.error(), tx, s.category));
    }
    changed.insert(s.category);
  }
  for (const auto& m : moved) {
    auto where = textOf(tx,
                        "SELECT g.name FROM group_members gm JOIN groups g ON g.id = gm.group_id "
                        "WHERE g.category_id = ?1 AND gm.user_id = ?2 UNION ALL "
                        "SELECT 'la llave' FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
                        "WHERE b.category_id = ?1 AND (m.p1_id = ?2 OR m.p2_id = ?2) LIMIT 1",
                        {Value(m.from), Value(m.user)});
    if (!where) return std::unexpected(where.error());
    if (!*where) continue;
    auto from = textOf(tx, "SELECT name FROM categories WHERE id = ?", {Value(m.from)});
    auto to = textOf(tx, "SELECT name FROM categories WHERE id = ?", {Value(m.to)});
    if (!from) return std::unexpected(from.error());
    if (!to) return std::unexpected(to.error());
    const std::string player = playerName(tx, m.user, changes);
    return fail(kConflictBlocked,
                fmt::format("{} juega en «{}» ({}): la web pasa su inscripción a «{}». Para aceptarlo, quita "
                            "primero a {} de «{}» en «Jugadores» (sus partidos quedan), o descarta este cambio.",
                            player, from->value_or("?"), **where, to->value_or("?"), player, from->value_or("?")));
  }
  for (const auto& id : changed) {
    if (auto r = checkCategoryWhole(tx, id); !r) return fail(forTheChange(r.error(), tx, id));
  }

  for (const auto& d : deferred) {
    if (auto r = tx.update(d.table, json{{"id", d.id}}, json{{d.column, d.value}}); !r) {
      return fail(constraintErr(r.error()));
    }
  }
  return {};
}

Result<Service::AcceptPreview> Service::PreviewAccept(std::string_view conflictID,
                                                      std::span<const Change> serverChanges,
                                                      std::span<const LocalRow> localRows) {
  AcceptPreview preview;
  for (size_t i = 0; i < serverChanges.size(); ++i) {
    if (auto v = serverChanges[i].validate(); !v) {
      preview.refusal = Error(v.error().code(), fmt::format("cambio {}: {}", i, v.error().msg()));
      return preview;
    }
  }
  auto stx = db_.begin();
  if (!stx) return std::unexpected(stx.error());
  Tx tx(*stx, *this);  // never committed: the store's transaction rolls back
  // As the decision does: the conflict is decided first, so it is not
  // among the open ones that go with a row.
  auto decided = tx.exec(
      "UPDATE conflicts SET resolved_at = ?, decision = 'accepted' WHERE id = ? AND resolved_at IS NULL",
      {Value(stamp()), Value(conflictID)});
  if (!decided) return std::unexpected(decided.error());
  Result<> done;
  try {
    done = acceptChanges(tx, serverChanges, localRows, &preview.cascades);
  } catch (const std::exception& e) {
    done = plainFail(fmt::format("probar la aceptación: {}", e.what()));
  }
  if (!done) {
    const Error* coded = done.error().coded();
    if (!coded) return std::unexpected(done.error());
    preview.refusal = *coded;
  }
  preview.cascades.resize(serverChanges.size());
  return preview;
}

Result<> Service::ResolveConflict(std::string_view tournamentID, std::string_view conflictID,
                                  std::string_view decision, std::span<const Change> serverChanges,
                                  std::span<const LocalRow> localRows, std::optional<std::string_view> basedOn) {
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
    // Decided on the rows as the organiser saw them, or not at all: in this
    // change, so no other can land between the check and the write.
    if (basedOn) {
      if (auto r = stillAsRead(tx, *basedOn, serverChanges, localRows); !r) return r;
    }
    // Accepted: the web's values of what the conflict is about, over the
    // row as it stands now (what changed here since, or was never
    // different, stays), under the rules of the routes.
    if (decision == "accepted") return acceptChanges(tx, serverChanges, localRows, nullptr);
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
