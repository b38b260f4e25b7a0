/*
 * Turns JSON text into operations and row changes, checks them against two constant lists, and
 * writes them back in one compact form. Reading checks little more than JSON types and leaves
 * missing or null fields empty, so a parsed Op or Change still has to go through validate().
 * Validation runs from the operation to its changes and on to the columns of the table's catalog
 * entry, stopping at the first failure. Writing does not validate: rows and keys pass through
 * writeTo, and exceptions thrown on the way become errors in guarded.
 */
#include "core/contract/contract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace quelvas::contract {

namespace {

// The static is built once, on the first call, even when threads race for it. The vector is const
// and never reallocates, so the pointers findTable returns stay valid until static destruction.
const std::vector<Table>& catalog() {
  // Entries are name, key, columns. An upsert must carry exactly these columns, so adding one here
  // makes rows without it fail with MISSING_COLUMN, and removing one makes rows that still have it
  // fail with COLUMN_NOT_SYNCABLE. Key columns have to be repeated in the column list, or an
  // upsert carrying them would be refused for having extras.
  static const std::vector<Table> t = {
      {"clubs", {"id"}, {"id", "name", "slug", "short_name", "city"}},
      {"users", {"id"}, {"id", "name", "club_id", "ranking_points"}},
      {"tournaments",
       {"id"},
       {"id", "name", "slug", "description", "date", "end_date", "start_time", "status", "venue_name", "address",
        "city", "maps_url", "registration_opens_at", "registration_closes_at", "entry_fee_clp", "contact_email",
        "contact_phone", "rules_md"}},
      {"categories",
       {"id"},
       {"id", "tournament_id", "name", "description", "ordinal", "max_players", "group_size", "format",
        "best_of_groups", "best_of_bracket", "qualifiers_per_group", "bracket_size", "third_place",
        "self_registration", "requires_approval", "registration_opens_at", "registration_closes_at",
        "entry_fee_clp", "closed_at"}},
      {"registrations",
       {"id"},
       {"id", "tournament_id", "category_id", "user_id", "status", "requested_at", "reviewed_at"}},
      {"groups", {"id"}, {"id", "category_id", "name"}},
      {"group_members", {"group_id", "user_id"}, {"group_id", "user_id", "seed"}},
      {"group_matches",
       {"id"},
       {"id", "group_id", "round", "p1_id", "p2_id", "p1_score", "p2_score", "sets", "played_at", "scheduled_at",
        "table_no"}},
      {"brackets", {"id"}, {"id", "category_id", "type"}},
      {"bracket_matches",
       {"id"},
       {"id", "bracket_id", "round", "position", "p1_id", "p2_id", "p1_source", "p2_source", "p1_source_ref",
        "p2_source_ref", "winner_id", "p1_score", "p2_score", "sets", "played_at", "scheduled_at", "table_no"}},
  };
  return t;
}

// The size is spelled out and must change with the list. Too many names do not compile, but too
// few leave empty views at the end, and knownKind("") would then be true.
constexpr std::array<std::string_view, 25> kKinds = {
    "tournament.create",   "tournament.update",   "tournament.set_status", "category.create",
    "category.update",     "category.reorder",    "category.close",        "category.reopen",
    "category.delete",     "club.create",         "player.create",         "player.update",
    "registration.create", "registration.review", "registration.delete",   "groups.generate",
    "match.result",        "match.schedule",      "round.schedule",        "bracket.generate",
    "bracket.regenerate",  "bracket.swap",        "category.reset",        "tournament.reset",
    "conflict.resolve",
};

// Failures of validation carry a code that callers can compare; the JSON functions below report
// theirs with Error::plain or Error::wrap instead.
std::unexpected<Error> invalid(std::string code, std::string msg) { return fail(std::move(code), std::move(msg)); }

// Reads exactly `n` ASCII digits at `pos`, with no sign or blanks: "07" gives 7. Text that is too
// short returns false before any character is read. After a false, `out` may be unset or half
// built, so callers use it only on success.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// checkColumns: the columns of one row or key against the catalog.
Result<> checkColumns(const Table& t, const std::optional<json>& obj, const std::vector<std::string>& required,
                      const std::vector<std::string>& keys) {
  if (!obj) return invalid("MISSING_COLUMN", fmt::format("{}: falta la fila", t.name));
  // Presence is enough here, so a column holding null passes. contains() is false for a value that
  // is not an object, and such a value therefore ends here, before it.key() below, which would
  // throw on one.
  for (const auto& c : required) {
    if (!obj->contains(c)) return invalid("MISSING_COLUMN", fmt::format("{}: falta la columna {}", t.name, quote(c)));
  }
  // A missing column is reported one at a time, in catalog order, while the extra ones are
  // gathered so that a single message names them all.
  std::vector<std::string> extra;
  for (auto it = obj->begin(); it != obj->end(); ++it) {
    if (std::find(required.begin(), required.end(), it.key()) == required.end()) extra.push_back(it.key());
  }
  if (!extra.empty()) {
    std::sort(extra.begin(), extra.end());
    return invalid("COLUMN_NOT_SYNCABLE", fmt::format("{}: columnas que no viajan: {}", t.name, fmt::join(extra, ", ")));
  }
  // A null key got past the presence check and is refused here. The type is tested before get_ref,
  // which throws on anything but a string.
  for (const auto& k : keys) {
    auto it = obj->find(k);
    if (it == obj->end() || !it->is_string() || !isLowerUUID(it->get_ref<const std::string&>())) {
      return invalid("INVALID_CHANGE",
                     fmt::format("{}: la clave {} tiene que ser un UUID en minúsculas", t.name, quote(k)));
    }
  }
  return {};
}

// A text as the JSON writer writes it (quoted, escaped, UTF-8 checked);
// printable ASCII without quote or backslash, the usual case, is copied as is.
void writeString(std::string& out, const std::string& s) {
  // Nothing is appended during the scan, so the first special byte can hand the whole string to
  // dump() without leaving half of it behind. Bytes that are not valid UTF-8 make dump() throw,
  // which is why this must run inside guarded.
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
      out += json(s).dump();
      return;
    }
  }
  out += '"';
  out += s;
  out += '"';
}

template <class Int>
void writeInt(std::string& out, Int v) {
  // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code needs no test. It writes no terminator, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Walks the value recursively and appends to one shared buffer. It may throw halfway and leave
// partial text in `out`, so the public writers build a local string inside guarded and drop it on
// failure.
void writeTo(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {  // std::map: sorted keys
        if (!first) out += ',';
        first = false;
        writeString(out, it.key());
        out += ':';
        writeTo(out, it.value());
      }
      out += '}';
      break;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        writeTo(out, e);
      }
      out += ']';
      break;
    }
    case json::value_t::number_float: {
      double d = v.get<double>();
      // 5.0 is written as 5, where dump() would give 5.0; 1.5 goes to dump() unchanged. From 1e21
      // up dump() is used as well, which avoids long runs of digits, and NaN or infinity comes out
      // of it as null.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) {
        out += fmt::format("{:.0f}", d);
      } else {
        out += v.dump();
      }
      break;
    }
    case json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case json::value_t::number_integer: writeInt(out, v.get<int64_t>()); break;
    case json::value_t::number_unsigned: writeInt(out, v.get<uint64_t>()); break;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case json::value_t::null: out += "null"; break;
    default:
      out += v.dump();
  }
}

// Runs `f` and turns any std::exception into a plain Error, so the library's exceptions do not
// escape from the writers that use it.
template <class F>
Result<std::string> guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return fail(Error::plain(e.what()));
  }
}

void writeChange(std::string& out, const Change& c) {
  out += "{\"table\":";
  writeString(out, c.table);
  out += ",\"action\":";
  writeString(out, c.action);
  // An empty object is dropped like an absent one. The written text therefore loses a difference
  // that validate() sees: a delete holding an empty row is refused, but after writing and reading
  // back its row is absent.
  auto present = [](const std::optional<json>& o) { return o && !o->is_null() && !o->empty(); };
  if (present(c.row)) {
    out += ",\"row\":";
    writeTo(out, *c.row);
  }
  if (present(c.key)) {
    out += ",\"key\":";
    writeTo(out, *c.key);
  }
  out += '}';
}

// Missing and null both give a successful result holding nullopt, while {} gives an engaged
// optional with an empty object. An error means that the field is there with another type.
Result<std::optional<json>> objectField(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::optional<json>{};
  if (!it->is_object()) return fail(Error::plain(fmt::format("change: {} tiene que ser un objeto JSON", name)));
  return std::optional<json>(*it);
}

// A missing or null field becomes an empty string, not an error. For the fields read this way
// validate() refuses the empty string later, with its own code.
Result<std::string> stringField(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(Error::plain(fmt::format("{} tiene que ser texto", name)));
  return it->get<std::string>();
}

}  // namespace

bool Table::hasColumn(std::string_view c) const { return std::find(columns.begin(), columns.end(), c) != columns.end(); }
bool Table::isKey(std::string_view c) const { return std::find(key.begin(), key.end(), c) != key.end(); }

std::span<const Table> tables() { return catalog(); }

const Table* findTable(std::string_view name) {
  for (const auto& t : catalog()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::span<const std::string_view> kinds() { return kKinds; }

bool knownKind(std::string_view kind) { return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end(); }

// Checks the shape alone: 36 characters, dashes at 8, 13, 18 and 23, lower-case hex elsewhere. The
// version and variant digits are not examined.
bool isLowerUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::optional<Instant> parseInstant(std::string_view s, bool lenient) {
  // Lenient mode raises the character read to upper case, so `c` must be passed in upper case. A
  // position past the end is simply no match, which lets the chain below run on short text.
  auto is = [&](size_t pos, char c) {
    if (pos >= s.size()) return false;
    char got = s[pos];
    if (lenient) got = static_cast<char>(std::toupper(static_cast<unsigned char>(got)));
    return got == c;
  };
  int y, mo, d, h, mi, se;
  // The order matters: || stops at the first failure, so the six numbers are read further down
  // only when all of them were set.
  if (!digits(s, 0, 4, y) || !is(4, '-') || !digits(s, 5, 2, mo) || !is(7, '-') || !digits(s, 8, 2, d) ||
      !is(10, 'T') || !digits(s, 11, 2, h) || !is(13, ':') || !digits(s, 14, 2, mi) || !is(16, ':') ||
      !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  if (!ymd.ok() || h > 23 || mi > 59 || se > (lenient ? 60 : 59)) return std::nullopt;
  size_t i = 19;
  nanoseconds frac{0};
  if (is(i, '.')) {
    size_t start = ++i;
    // The first digit is worth 100,000,000 ns and each later one a tenth of that, so .250 adds
    // 200,000,000 and 50,000,000. After nine digits the scale is 0: further digits are accepted
    // but add nothing.
    int64_t scale = 100'000'000;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) frac += nanoseconds((s[i] - '0') * scale);
    if (i == start) return std::nullopt;
  }
  Instant out;
  minutes offset{0};  // east of UTC
  if (is(i, 'Z')) {
    out.zulu = true;
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || !is(i + 3, ':') || !digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: -03:30 is -210 minutes.
    offset = (s[i] == '-' ? -1 : 1) * minutes(oh * 60 + om);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole instant invalid.
  if (i != s.size()) return std::nullopt;
  // Subtracting the offset gives UTC: 18:30:05 at -03:00 is 18:30:05 plus three hours, 21:30:05. A
  // lenient :60 needs no special case, because 23:59:60 rolls over to 00:00:00 of the next day.
  out.utc = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - offset;
  out.fraction = frac;
  return out;
}

bool isUTCInstant(std::string_view s) {
  auto t = parseInstant(s);
  // A numeric offset parses as RFC 3339, but the instant must end in "Z"; the
  // zero instant is refused.
  using namespace std::chrono;
  // Both parts are compared because the fraction is kept apart from the seconds;
  // 0001-01-01T00:00:00.5Z is not the zero instant and passes.
  return t && t->zulu && !(t->utc == sys_days(year(1) / January / 1) && t->fraction == nanoseconds(0));
}

Result<> Change::validate() const {
  // The table is looked up first, so an unknown table is reported even when the action is wrong
  // too.
  const Table* t = findTable(table);
  if (!t) return invalid("TABLE_NOT_SYNCABLE", fmt::format("la tabla {} no se sincroniza", quote(table)));
  if (action == "delete") {
    // This tests whether the optional is engaged, not whether the object has content, so an empty
    // row is refused as well.
    if (row) return invalid("INVALID_CHANGE", "un delete lleva key, no row");
    // The key columns serve as both lists: a delete must carry all of them and nothing else.
    return checkColumns(*t, key, t->key, t->key);
  }
  if (action == "upsert") {
    if (key) return invalid("INVALID_CHANGE", "un upsert lleva row, no key");
    return checkColumns(*t, row, t->columns, t->key);
  }
  return invalid("INVALID_CHANGE", fmt::format("action {}: tiene que ser upsert o delete", quote(action)));
}

Result<> Op::validate() const {
  if (!isLowerUUID(id)) return invalid("INVALID_OP", fmt::format("id {} no es un UUID en minúsculas", quote(id)));
  if (!isLowerUUID(tournament_id)) {
    return invalid("INVALID_OP", fmt::format("tournament_id {} no es un UUID en minúsculas", quote(tournament_id)));
  }
  // Op starts with device_seq at 0, so an operation read from JSON without that field is refused
  // here.
  if (device_seq < 1) return invalid("INVALID_OP", fmt::format("device_seq tiene que ser >= 1, vino {}", device_seq));
  if (!knownKind(kind)) return invalid("UNKNOWN_KIND", fmt::format("kind {} no está en el catálogo", quote(kind)));
  // Looks at the first character only, so leading white space is refused. The syntax of the rest
  // is examined when toJSON compacts the text.
  if (args.empty() || args.front() != '{') return invalid("INVALID_OP", "args tiene que ser un objeto JSON");
  if (!isLowerUUID(actor_user_id)) {
    return invalid("INVALID_OP", fmt::format("actor_user_id {} no es un UUID en minúsculas", quote(actor_user_id)));
  }
  if (!isUTCInstant(created_at)) {
    return invalid("INVALID_OP", fmt::format("created_at {} no es RFC 3339 en UTC", quote(created_at)));
  }
  if (changes.empty()) return invalid("EMPTY_CHANGES", "una operación sin cambios no se sube");
  for (size_t i = 0; i < changes.size(); ++i) {
    // The code of the inner failure is kept and the zero-based position is put before its message,
    // as in "changes[2]: groups: falta la fila".
    if (auto r = changes[i].validate(); !r) {
      const Error& e = r.error();
      return invalid(e.code(), fmt::format("changes[{}]: {}", i, e.msg()));
    }
  }
  return {};
}

// ---- JSON ----

Result<std::string> writeValue(const json& v) {
  return guarded([&] {
    std::string out;
    writeTo(out, v);
    return out;
  });
}

Result<std::string> toJSON(const Change& c) {
  return guarded([&] {
    std::string out;
    writeChange(out, c);
    return out;
  });
}

Result<std::string> toJSON(std::span<const Change> changes) {
  return guarded([&] {
    std::string out = "[";
    for (size_t i = 0; i < changes.size(); ++i) {
      if (i) out += ',';
      writeChange(out, changes[i]);
    }
    out += ']';
    return out;
  });
}

Result<std::string> compactJSON(std::string_view text) {
  // The loop below relies on this check: in valid JSON a quote outside a string opens one, and
  // white space outside strings has no meaning.
  if (!json::accept(text.begin(), text.end())) return fail(Error::plain("JSON inválido"));
  std::string out;
  out.reserve(text.size());
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      out += c;
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inString = true;
    out += c;
  }
  return out;
}

Result<std::string> toJSON(const Op& op) {
  // Empty args are not valid JSON text and would break the object, so null stands in for them;
  // opFromJSON reads that null back as empty.
  std::string args = "null";
  if (!op.args.empty()) {
    // The text is compacted, not parsed and rewritten, so args keep their key order and number
    // spelling, unlike rows and keys.
    auto a = compactJSON(op.args);
    if (!a) return fail(Error::wrap("args", a.error()));
    args = std::move(*a);
  }
  auto changes = toJSON(std::span<const Change>(op.changes));
  if (!changes) return changes;
  return guarded([&] {
    std::string out = "{\"id\":";
    out += json(op.id).dump();
    out += ",\"tournament_id\":";
    out += json(op.tournament_id).dump();
    out += ",\"device_seq\":";
    out += std::to_string(op.device_seq);
    out += ",\"kind\":";
    out += json(op.kind).dump();
    out += ",\"args\":";
    out += args;
    out += ",\"changes\":";
    out += *changes;
    out += ",\"created_at\":";
    out += json(op.created_at).dump();
    out += ",\"actor_user_id\":";
    out += json(op.actor_user_id).dump();
    out += '}';
    return out;
  });
}

// Fields with other names are ignored. The parts are moved into the Change after all four have
// been read, so an error returns no half-filled one.
Result<Change> changeFromValue(const json& j) {
  if (!j.is_object()) return fail(Error::plain("un cambio tiene que ser un objeto JSON"));
  Change c;
  auto table = stringField(j, "table");
  if (!table) return std::unexpected(table.error());
  auto action = stringField(j, "action");
  if (!action) return std::unexpected(action.error());
  auto row = objectField(j, "row");
  if (!row) return std::unexpected(row.error());
  auto key = objectField(j, "key");
  if (!key) return std::unexpected(key.error());
  c.table = std::move(*table);
  c.action = std::move(*action);
  c.row = std::move(*row);
  c.key = std::move(*key);
  return c;
}

Result<Change> changeFromJSON(std::string_view text) {
  // The last argument turns exceptions off; malformed text gives a discarded value, which has to
  // be tested before use.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return fail(Error::plain("cambio: JSON inválido"));
  return changeFromValue(j);
}

Result<std::vector<Change>> changesFromJSON(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return fail(Error::plain("changes: JSON inválido"));
  std::vector<Change> out;
  // JSON null counts as an empty list. Op::validate refuses an operation without changes, but this
  // function does not.
  if (j.is_null()) return out;
  if (!j.is_array()) return fail(Error::plain("changes tiene que ser una lista JSON"));
  out.reserve(j.size());
  for (const auto& e : j) {
    auto c = changeFromValue(e);
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

Result<Op> opFromJSON(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail(Error::plain("operación: JSON inválido"));
  Op op;
  // Pairs each field name with a pointer into `op`, so all five texts share one read. They are
  // read in this order, and the first one of a wrong type ends the parse.
  for (auto [name, field] : {std::pair{"id", &op.id}, std::pair{"tournament_id", &op.tournament_id},
                             std::pair{"kind", &op.kind}, std::pair{"created_at", &op.created_at},
                             std::pair{"actor_user_id", &op.actor_user_id}}) {
    auto s = stringField(j, name);
    if (!s) return std::unexpected(s.error());
    *field = std::move(*s);
  }
  if (auto it = j.find("device_seq"); it != j.end() && !it->is_null()) {
    // Tests the JSON type, not the value: 1 is taken, 1.0 is refused.
    if (!it->is_number_integer()) return fail(Error::plain("device_seq tiene que ser un entero"));
    op.device_seq = it->get<int64_t>();
  }
  if (auto it = j.find("args"); it != j.end() && !it->is_null()) {
    // Here args are parsed and written again, so their keys come out sorted and whole floats lose
    // the fraction. {"force":false,"category_id":"x"} is stored with category_id first, and may
    // differ from the text that was sent.
    auto a = writeValue(*it);
    if (!a) return std::unexpected(a.error());
    op.args = std::move(*a);
  }
  if (auto it = j.find("changes"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return fail(Error::plain("changes tiene que ser una lista JSON"));
    for (const auto& e : *it) {
      auto c = changeFromValue(e);
      if (!c) return std::unexpected(c.error());
      op.changes.push_back(std::move(*c));
    }
  }
  return op;
}

}  // namespace quelvas::contract
