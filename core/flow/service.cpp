/*
 * Runs each change to tournament data as one database transaction that also queues an operation
 * with the final state of the touched rows. mutateImpl opens the transaction, gives the body a Tx,
 * then turns that Tx's record into changes and inserts them into ops before the single commit. The
 * Tx row primitives note each touched row and, where the stored contents follow from the bound
 * values, keep an image of it; without an image, changes() reads the row back. toSQL and fromSQL
 * are used on both routes, so an image and a read give the same JSON. Column facts and the actor
 * are shared between threads, each under its own mutex.
 */
#include "core/flow/service.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <cctype>

#include "core/flow/fields.hpp"

namespace quelvas::flow {

namespace {

using store::Value;

std::unexpected<Error> plainFail(std::string msg) { return fail(Error::plain(std::move(msg))); }

// The catalog entry of `name`, or a refusal naming the primitive. Nothing
// built from an unknown name ever reaches SQL text.
Result<const Table*> catalogTable(std::string_view op, std::string_view name) {
  const Table* t = contract::findTable(name);
  if (!t) {
    return plainFail(fmt::format("{}: la tabla {} no está en el catálogo de sincronización", op,
                                 contract::quote(name)));
  }
  return t;
}

// Go's "%v" plain text form of a JSON value (used in messages and row refs).
void plainText(std::string& out, const json& v) {
  // Recurses through objects and arrays, appending to one buffer. For example {"b": ["x", null],
  // "a": true} gives "map[a:true b:[x <nil>]]": keys come out sorted because nlohmann::json keeps
  // them so. Strings are not quoted, so the text is for messages and references and cannot be
  // parsed back.
  switch (v.type()) {
    case json::value_t::null: out += "<nil>"; break;
    case json::value_t::string: out += v.get_ref<const std::string&>(); break;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case json::value_t::object: {
      out += "map[";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ' ';
        first = false;
        out += it.key();
        out += ':';
        plainText(out, it.value());
      }
      out += ']';
      break;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        plainText(out, e);
      }
      out += ']';
      break;
    }
    default: {
      auto s = contract::writeValue(v);
      out += s ? *s : v.dump();
    }
  }
}

std::string plainText(const json& v) {
  std::string s;
  plainText(s, v);
  return s;
}

// The key columns of `key` (in catalog order) that it has.
json keyOf(const Table& t, const json& key) {
  // A key column that is missing is left out rather than set to null, and extra columns are
  // dropped, so a whole row can be passed where a key is wanted, as insert does.
  json k = json::object();
  if (!key.is_object()) return k;
  for (const auto& c : t.key) {
    if (auto it = key.find(c); it != key.end()) k[c] = *it;
  }
  return k;
}

}  // namespace

// ---- identifiers and instants ----

namespace {

// Bytes from the secure random source, fetched a few kilobytes at a time (one
// system call per 256 identifiers instead of one each); each byte is handed
// out once.
void secureRandom(unsigned char* out, size_t n) {
  // The pool and its count belong to the thread, so no lock is needed. The unused bytes are the
  // last `left` ones of the pool.
  thread_local unsigned char pool[4096];
  thread_local size_t left = 0;
  while (n > 0) {
    if (left == 0) {
      size_t got = 0;
      // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
      // goes on until the pool is full; no byte is handed out from a half-filled pool.
      while (got < sizeof pool) {
        ssize_t r = ::getrandom(pool + got, sizeof pool - got, 0);
        if (r < 0) {
          if (errno == EINTR) continue;
          std::fprintf(stderr, "[quelvas-core] getrandom falló (errno %d): sin fuente aleatoria segura\n", errno);
          std::abort();
        }
        got += static_cast<size_t>(r);
      }
      left = sizeof pool;
    }
    size_t take = std::min(n, left);
    unsigned char* from = pool + (sizeof pool - left);
    std::memcpy(out, from, take);
    // Bytes already given out are wiped, so the pool keeps no trace of identifiers it produced.
    std::memset(from, 0, take);
    left -= take;
    out += take;
    n -= take;
  }
}

}  // namespace

std::string NewUUID() {
  unsigned char b[16];
  secureRandom(b, sizeof b);
  // The high four bits become the version and the top two bits of byte 8 the variant. For example
  // 0xA7 becomes 0x47 here, and 0xE5 in byte 8 becomes 0xA5; the other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits and 4 hyphens,
    // the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 0x0F];
  }
  return s;
}

std::string formatInstant(std::chrono::system_clock::time_point t) {
  // floor, unlike a plain cast, also moves instants before 1970 to the earlier second. The
  // reentrant gmtime_r is used because several threads may format at once, and the fixed-width
  // result sorts as text in time order for four-digit years.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// ---- value conversions ----

bool isBoolColumn(const Table& t, std::string_view c) {
  // The store has no boolean type of its own, so these columns are known by table and name. toSQL
  // and fromSQL both rely on this list; a boolean column missing from it would be read back as a
  // number.
  return t.name == "categories" && (c == "third_place" || c == "self_registration" || c == "requires_approval");
}

bool isJSONColumn(const Table& t, std::string_view c) {
  return (t.name == "group_matches" || t.name == "bracket_matches") && c == "sets";
}

namespace {
Value plainSQL(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return Value();
    case json::value_t::string: return Value(v.get_ref<const std::string&>());
    case json::value_t::boolean: return Value(v.get<bool>());
    // nlohmann::json holds non-negative numbers parsed from text as unsigned but a C++ int as
    // signed, so the same value can arrive under either type; both are bound as a signed 64-bit
    // integer.
    case json::value_t::number_integer: return Value(v.get<int64_t>());
    case json::value_t::number_unsigned: return Value(static_cast<int64_t>(v.get<uint64_t>()));
    case json::value_t::number_float: return Value(v.get<double>());
    default: {
      auto s = contract::writeValue(v);
      return Value(s ? *s : v.dump());
    }
  }
}
}  // namespace

Value toSQL(const Table& t, std::string_view column, const json& v) {
  if (v.is_null()) return Value();
  if (isBoolColumn(t, column) && v.is_boolean()) return Value(int64_t{v.get<bool>() ? 1 : 0});
  // A string given for a JSON column is taken as text already in stored form and bound as it is;
  // encoding it again would wrap it in quotes and it would no longer read back as a list.
  if (isJSONColumn(t, column) && !v.is_string()) {
    auto s = contract::writeValue(v);
    return Value(s ? *s : v.dump());
  }
  return plainSQL(v);
}

json fromSQL(const Table& t, std::string_view column, const Value& v) {
  if (v.is_null()) return nullptr;
  if (v.is_blob()) {
    const auto& b = std::get<store::Blob>(v.variant()).bytes;
    return std::string(b.begin(), b.end());
  }
  // NULL has already returned as null above, so it stays distinct from false. A value that is not
  // an integer counts as false.
  if (isBoolColumn(t, column)) return v.is_int() && v.as_int() != 0;
  if (isJSONColumn(t, column) && v.is_text()) {
    // Parsing with exceptions off yields a discarded value on bad text, and the raw text is then
    // returned, so one malformed cell does not make the whole row unreadable.
    json j = json::parse(v.as_text(), nullptr, false);
    if (!j.is_discarded()) return j;
    return v.as_text();
  }
  if (v.is_int()) return v.as_int();
  if (v.is_real()) return v.as_real();
  return v.as_text();
}

Where whereKey(const Table& t, const json& key) {
  Where w;
  std::vector<std::string> parts;
  for (const auto& c : t.key) {
    parts.push_back(c + " = ?");
    auto it = key.is_object() ? key.find(c) : key.end();
    // In SQL "column = NULL" matches no row. An incomplete key therefore finds nothing in readRow,
    // fails update's one-row check and deletes nothing in remove, instead of reaching a wider set
    // of rows.
    w.values.push_back(key.is_object() && it != key.end() ? plainSQL(*it) : Value());
  }
  w.sql = fmt::format("{}", fmt::join(parts, " AND "));
  return w;
}

std::string rowRefID(const Table& t, const json& key) {
  std::string id = t.name;
  for (const auto& c : t.key) {
    id += '|';
    // The values are compared as text by Tx::touched, so the number 7 and the string "7" in a key
    // column name the same row.
    auto it = key.is_object() ? key.find(c) : key.end();
    if (key.is_object() && it != key.end()) plainText(id, *it);
    else id += "<nil>";
  }
  return id;
}

Result<std::optional<json>> readRow(store::Querier& reader, std::string_view table, const json& key) {
  auto t = catalogTable("leer", table);
  if (!t) return std::unexpected(t.error());
  const Table& tab = **t;
  Where w = whereKey(tab, key);
  std::string sql = fmt::format("SELECT {} FROM {} WHERE {}", fmt::join(tab.columns, ", "), tab.name, w.sql);
  auto row = reader.query_one(sql, w.values);
  if (!row) return fail(Error::wrap("leer " + tab.name, row.error()));
  // Three outcomes are kept apart: an error, success with an empty optional when no row matches,
  // and success with the row. Callers must test the Result before the optional.
  if (!*row) return std::optional<json>{};
  json out = json::object();
  // The SELECT lists the catalog columns in this same order, so position i in the result is column
  // i; changing one order without the other would put values under wrong names.
  for (size_t i = 0; i < tab.columns.size(); ++i) {
    out[tab.columns[i]] = fromSQL(tab, tab.columns[i], (**row)[i]);
  }
  return std::optional<json>(std::move(out));
}

Error constraintErr(Error e) {
  std::string text = e.text();
  if (text.find("constraint failed") == std::string::npos) return e;
  std::string words = constraintInWords(text);
  return Error("INVALID_INPUT", "el cambio deja datos inválidos: " + (words.empty() ? text : words));
}

// ---- Tx ----

namespace {

// Whether a value bound to a column of the given type is stored as it is,
// so that reading it back gives fromSQL of the value itself (SQLite converts
// a text bound to an INTEGER column, a number bound to a TEXT one).
bool storedAsIs(const columnFact& f, const Value& v) {
  // Reals and blobs are not accepted: SQLite stores 3.0 in an INTEGER column as the integer 3, so
  // only a read back shows the final form. Answering false costs one extra read; answering true
  // wrongly would publish contents that differ from the database.
  return v.is_null() || (v.is_text() && f.text) || (v.is_int() && f.integer);
}

}  // namespace

Result<const std::vector<columnFact>*> Service::columnFacts(store::Querier& reader, const Table& table) {
  std::lock_guard lock(factsMu_);
  if (auto it = facts_.find(&table); it != facts_.end()) return &it->second;
  // Table names come from the catalog only.
  auto rows = reader.query("PRAGMA table_info(" + table.name + ")");
  if (!rows) return std::unexpected(rows.error());
  // One entry per catalog column, all false at first. A column the database does not report keeps
  // those defaults, which makes insert and update give up the image.
  std::vector<columnFact> facts(table.columns.size());
  for (const auto& r : *rows) {
    // In a table_info row, position 1 is the column name, 2 the declared type and 4 the default
    // value.
    auto at = std::find(table.columns.begin(), table.columns.end(), r[1].as_text());
    if (at == table.columns.end()) continue;
    std::string type = r[2].as_text();
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
    columnFact& f = facts[static_cast<size_t>(at - table.columns.begin())];
    // SQLite's first affinity rules; other declared types are read back.
    f.integer = type.find("INT") != std::string::npos;
    // INT is tested first, as SQLite does, so a type containing both INT and CHAR counts as
    // integer.
    f.text = !f.integer && (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
                            type.find("TEXT") != std::string::npos);
    f.nullDefault = r[4].is_null();
  }
  // References to unordered_map elements survive rehashing, so the returned pointer stays usable
  // after the lock is released and other tables are added.
  return &facts_.emplace(&table, std::move(facts)).first->second;
}

// Images are kept here, so statements that change rows belong in exec, which drops them.
Result<std::vector<store::Row>> Tx::query(std::string_view sql, store::Params params) { return tx_.query(sql, params); }
Result<int64_t> Tx::exec(std::string_view sql, store::Params params) {
  // The statement text is not inspected, so any touched row might be altered by it; all images go
  // and changes() reads those rows again.
  forgetImages();
  return tx_.exec(sql, params);
}

Tx::RowRef& Tx::touched(const Table& table, const json& key, bool deleted) {
  json k = keyOf(table, key);
  // The proposed index is the current size, the place the push_back below fills. When the
  // reference already exists, try_emplace leaves its index alone, so a row touched at place 0 and
  // again later keeps place 0 and its first key.
  auto [it, fresh] = at_.try_emplace(rowRefID(table, k), order_.size());
  if (fresh) order_.push_back(RowRef{&table, std::move(k), deleted, std::nullopt});
  RowRef& ref = order_[it->second];
  ref.deleted = deleted;
  return ref;
}

void Tx::forgetImages() {
  for (auto& r : order_) r.image.reset();
}

Result<> Tx::touch(std::string_view table, const json& key, bool deleted) {
  auto t = catalogTable("touch", table);
  if (!t) return std::unexpected(t.error());
  // The row's contents are not known here: it is read back.
  touched(**t, key, deleted).image.reset();
  return {};
}

Result<> Tx::insert(std::string_view table, const json& row) {
  auto t = catalogTable("insert", table);
  if (!t) return std::unexpected(t.error());
  const Table& tab = **t;
  if (!row.is_object()) return plainFail(fmt::format("insert {}: la fila tiene que ser un objeto", tab.name));
  auto facts = svc_.columnFacts(tx_, tab);
  if (!facts) return std::unexpected(facts.error());
  // The statement depends only on which columns the row has: one text (and
  // one prepared statement) per such set.
  std::string sql = "INSERT INTO " + tab.name + " (";
  std::string marks;
  std::vector<Value> values;
  values.reserve(tab.columns.size());
  // The row as stored, in the contract's form, while it can be told: every
  // value stored as bound and every column left out NULL.
  std::optional<json> image = json::object();
  // Walking the catalog rather than the row makes the order of columns independent of the caller,
  // and keeps names out of the SQL unless the catalog has them.
  for (size_t i = 0; i < tab.columns.size(); ++i) {
    const auto& c = tab.columns[i];
    const auto& f = (**facts)[i];
    auto it = row.find(c);
    if (it == row.end()) {
      if (image && f.nullDefault) (*image)[c] = nullptr;
      else image.reset();
      continue;
    }
    if (!values.empty()) {
      sql += ", ";
      marks += ", ";
    }
    sql += c;
    marks += '?';
    values.push_back(toSQL(tab, c, *it));
    // The image takes the value after a round trip through SQL form: a 1 given for an INTEGER
    // boolean column appears as true, just as a read would show it. Once dropped, the image is not
    // rebuilt for later columns.
    if (image && storedAsIs(f, values.back())) (*image)[c] = fromSQL(tab, c, values.back());
    else image.reset();
  }
  sql += ") VALUES (";
  sql += marks;
  sql += ')';
  // Calls the store's transaction directly instead of Tx::exec, which would discard the images of
  // every other touched row. The row is recorded only after the statement succeeds.
  if (auto r = tx_.exec(sql, values); !r) return fail(Error::wrap("insert " + tab.name, r.error()));
  touched(tab, row, false).image = std::move(image);
  return {};
}

Result<> Tx::update(std::string_view table, const json& key, const json& set) {
  auto t = catalogTable("update", table);
  if (!t) return std::unexpected(t.error());
  const Table& tab = **t;
  // Returns before the row is looked for, so an empty set neither checks that the row exists nor
  // counts as a touch.
  if (set.is_null() || (set.is_object() && set.empty())) return {};
  if (!set.is_object()) return plainFail(fmt::format("update {}: el cambio tiene que ser un objeto", tab.name));
  for (auto it = set.begin(); it != set.end(); ++it) {
    if (!tab.hasColumn(it.key())) {
      return plainFail(fmt::format("update {}: columnas fuera del contrato en {}", tab.name, plainText(set)));
    }
  }
  auto facts = svc_.columnFacts(tx_, tab);
  if (!facts) return std::unexpected(facts.error());
  std::string assigns;
  std::vector<Value> values;
  // Pairs a catalog column index with its place in `values`. The key values are appended after the
  // assigned ones, so these places stay valid.
  std::vector<std::pair<size_t, size_t>> written;  // column, value
  for (size_t i = 0; i < tab.columns.size(); ++i) {
    const auto& c = tab.columns[i];
    if (auto it = set.find(c); it != set.end()) {
      if (!assigns.empty()) assigns += ", ";
      assigns += c + " = ?";
      written.emplace_back(i, values.size());
      values.push_back(toSQL(tab, c, *it));
    }
  }
  Where w = whereKey(tab, key);
  values.insert(values.end(), w.values.begin(), w.values.end());
  std::string sql = "UPDATE " + tab.name + " SET " + assigns + " WHERE " + w.sql;
  auto n = tx_.exec(sql, values);
  if (!n) return fail(Error::wrap("update " + tab.name, n.error()));
  // Zero rows means the key matched nothing. It is an error rather than a silent no-op, because
  // recording the touch would otherwise publish a change that did not happen.
  if (*n != 1) return plainFail(fmt::format("update {}: se esperaba 1 fila, fueron {}", tab.name, *n));
  RowRef& ref = touched(tab, key, false);
  if (ref.image) {
    for (auto [col, at] : written) {
      const auto& c = tab.columns[col];
      // Changing a key column or binding a value SQLite may convert makes the contents uncertain,
      // so the image is dropped and changes() reads the row. Otherwise only the written columns
      // are replaced.
      if (tab.isKey(c) || !storedAsIs((**facts)[col], values[at])) {
        ref.image.reset();
        break;
      }
      (*ref.image)[c] = fromSQL(tab, c, values[at]);
    }
  }
  return {};
}

Result<> Tx::remove(std::string_view table, const json& key) {
  auto t = catalogTable("delete", table);
  if (!t) return std::unexpected(t.error());
  const Table& tab = **t;
  Where w = whereKey(tab, key);
  std::string sql = "DELETE FROM " + tab.name + " WHERE " + w.sql;
  // Its cascades may take or change other rows.
  forgetImages();
  if (auto r = tx_.exec(sql, w.values); !r) return fail(Error::wrap("delete " + tab.name, r.error()));
  // Recorded even when no row was deleted, so the deletion is still published. Rows removed by
  // cascades are not recorded here; a body that needs them published must touch them itself.
  touched(tab, key, true);
  return {};
}

Result<std::vector<Change>> Tx::changes() {
  std::vector<Change> out;
  out.reserve(order_.size());
  // One change per row, whatever happened to it on the way: a row inserted, updated and then
  // removed gives a single delete.
  for (auto& ref : order_) {
    Change c;
    c.table = ref.table->name;
    if (ref.deleted) {
      c.action = "delete";
      c.key = ref.key;
    } else if (ref.image) {
      c.action = "upsert";
      c.row = std::move(*ref.image);
      // The contents were moved out, so the image is cleared; a second call to changes() then
      // reads the row back instead of publishing an empty value.
      ref.image.reset();
    } else {
      auto row = readRow(*this, ref.table->name, ref.key);
      if (!row) return std::unexpected(row.error());
      if (*row) {
        c.action = "upsert";
        c.row = std::move(**row);
      } else {
        // A row last touched as present can be gone by now, for instance through the cascade of a
        // later delete, and is then published as deleted.
        c.action = "delete";
        c.key = ref.key;
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

// ---- Service ----

Service::Service(store::Database& db, Clock now, IDSource newID)
    : Now(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      NewID(newID ? std::move(newID) : IDSource(NewUUID)),
      db_(db) {}

void Service::SetActor(std::string id) {
  std::lock_guard lock(actorMu_);
  actor_ = std::move(id);
}

std::string Service::Actor() const {
  // Returns a copy made under the lock, so a later SetActor cannot alter what the caller holds.
  std::lock_guard lock(actorMu_);
  return actor_;
}

std::string Service::stamp() const { return formatInstant(Now()); }

Result<> Service::mutateImpl(std::string_view tournamentID, std::string_view kind,
                             const std::function<json()>& args, const Body& body) {
  // 1. Begin (waits for the one connection). The store::Tx rolls back on
  // every way out that does not commit.
  auto stx = db_.begin();
  if (!stx) return std::unexpected(stx.error());

  // 2. Run body.
  Tx tx(*stx, *this);
  // Exceptions derived from std::exception, such as nlohmann type errors, become an ordinary
  // failure naming the kind, and leaving the function rolls the transaction back.
  try {
    if (auto r = body(tx); !r) return r;
  } catch (const std::exception& e) {
    return plainFail(fmt::format("{}: {}", kind, e.what()));
  }

  // 3. Nothing touched: nothing recorded.
  if (!tx.touchedAny()) return stx->commit();

  // 4. The changes.
  auto changes = tx.changes();
  if (!changes) return std::unexpected(changes.error());

  // 5. Args, written now that body ran.
  Result<std::string> argsText;
  try {
    argsText = contract::writeValue(args());
  } catch (const std::exception& e) {
    argsText = plainFail(fmt::format("args: {}", e.what()));
  }
  if (!argsText) return std::unexpected(argsText.error());

  // 6. The operation.
  Op op;
  op.id = NewID();
  op.tournament_id = std::string(tournamentID);
  op.kind = std::string(kind);
  op.args = std::move(*argsText);
  op.changes = std::move(*changes);
  op.created_at = stamp();
  op.actor_user_id = Actor();

  // 7. device_seq inside the same transaction.
  auto seq = stx->query_one("SELECT COALESCE(MAX(device_seq), 0) + 1 FROM ops WHERE tournament_id = ?",
                            {Value(op.tournament_id)});
  if (!seq) return std::unexpected(seq.error());
  // COALESCE makes the first operation of a tournament 0 + 1 = 1; with a stored maximum of 5 the
  // next is 6. Reading it in this transaction keeps another change from taking the same number
  // meanwhile.
  op.device_seq = (*seq) ? (**seq)[0].as_int() : 1;

  // 8. Validate.
  if (auto v = op.validate(); !v) {
    return fail(Error::wrap(fmt::format("el núcleo armó una operación inválida ({})", kind), v.error()));
  }

  // 9. Queue it.
  auto changesText = contract::toJSON(std::span<const Change>(op.changes));
  if (!changesText) return std::unexpected(changesText.error());
  auto ins = stx->exec(
      "INSERT INTO ops (id, tournament_id, device_seq, kind, args, changes, created_at, actor_user_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {Value(op.id), Value(op.tournament_id), Value(op.device_seq), Value(op.kind), Value(op.args),
       Value(*changesText), Value(op.created_at), Value(op.actor_user_id)});
  if (!ins) return std::unexpected(ins.error());

  // 10. Commit.
  return stx->commit();
}

}  // namespace quelvas::flow
