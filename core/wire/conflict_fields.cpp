#include "core/wire/conflict_fields.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

namespace quelvas::wire {

namespace {

const std::string kDash = "—";
const std::string kNoRowHere = "(no existe)";
const std::string kDeletedOnline = "(borrado)";

// The shortest decimal text that reads back as the same double ("2.5",
// "1e+308").
std::string shortest(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// A float without fraction reads as the integer it equals, the way a JSON
// integer of that value reads (so 16.0 and 16 look the same, and so do 2^63
// written either way). Beyond the 64-bit integers, and for fractions, the
// shortest text.
std::string floatText(double d) {
  constexpr double kTwo63 = 9223372036854775808.0, kTwo64 = 18446744073709551616.0;
  if (!std::isfinite(d) || std::trunc(d) != d) return shortest(d);
  if (d >= -kTwo63 && d < kTwo63) return std::to_string(static_cast<int64_t>(d));
  if (d >= 0 && d < kTwo64) return std::to_string(static_cast<uint64_t>(d));
  return shortest(d);
}

std::string listText(const Json& list) {
  const bool allObjects =
      !list.empty() && std::all_of(list.begin(), list.end(), [](const Json& e) { return e.is_object(); });
  std::string out;
  if (allObjects) {
    // A sheet of sets: "11-7 9-11".
    for (const Json& set : list) {
      if (!out.empty()) out += ' ';
      out += conflictText(set.value("p1", Json())) + '-' + conflictText(set.value("p2", Json()));
    }
    return out;
  }
  for (const Json& e : list) {
    if (&e != &list.front()) out += ", ";
    out += conflictText(e);
  }
  return out;
}

// A row's value for a column; a missing key reads as null.
Json valueOf(const Json& row, const std::string& column) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(column);
  return it == row.end() ? Json() : *it;
}

// The side's text of one column: its value's, or the absent row's mark.
std::string sideText(const Json& row, const std::string& column, const std::string& absent) {
  return row.is_null() ? absent : conflictText(valueOf(row, column));
}

// The text after canonical composition (as it is when it is not UTF-8).
std::string nfc(const std::string& s) {
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
      utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(s.c_str())), &std::free);
  return composed ? std::string(reinterpret_cast<const char*>(composed.get())) : s;
}

bool sameText(const std::string& a, const std::string& b) { return a == b || nfc(a) == nfc(b); }

}  // namespace

std::string conflictText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return kDash;
    case Json::value_t::boolean: return value.get<bool>() ? "sí" : "no";
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      return s.empty() ? kDash : s;
    }
    case Json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float: return floatText(value.get<double>());
    case Json::value_t::array: return listText(value);
    case Json::value_t::object:
    case Json::value_t::binary: break;
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool sameConflictValue(const Json& a, const Json& b) { return sameText(conflictText(a), conflictText(b)); }

bool hiddenConflictField(std::string_view column) { return column == "id"; }

bool referenceColumn(std::string_view column) { return column.ends_with("_id"); }

std::string conflictValueText(std::string_view column, const Json& value, const Json& names) {
  if (referenceColumn(column) && value.is_string() && names.is_object()) {
    auto it = names.find(value.get_ref<const std::string&>());
    if (it != names.end() && it->is_string()) return it->get<std::string>();
  }
  return conflictText(value);
}

std::vector<std::string> conflictFields(const Json& local, const Json& server) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const Json* row : {&local, &server}) {
    if (!row->is_object()) continue;
    for (auto it = row->begin(); it != row->end(); ++it) {
      const std::string& column = it.key();
      if (hiddenConflictField(column) || !seen.insert(column).second) continue;
      if (sameText(sideText(local, column, kNoRowHere), sideText(server, column, kDeletedOnline))) continue;
      out.push_back(column);
    }
  }
  return out;
}

namespace {

bool matchTable(std::string_view table) { return table == "group_matches" || table == "bracket_matches"; }

void addOnce(std::vector<std::string>& columns, const std::string& column) {
  if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
}

}  // namespace

AcceptedColumns acceptedColumns(std::string_view table, const Json& filed, const Json& server, const Json& current) {
  AcceptedColumns out;
  if (server.is_object() && !current.is_object()) {
    // Written whole: every column of the web's row.
    out.columns = conflictFields(Json(), server);
    out.recreated = filed.is_object();
    return out;
  }
  out.columns = conflictFields(filed, server);
  if (!server.is_object()) return out;
  const auto listed = [&](const char* column) {
    return std::find(out.columns.begin(), out.columns.end(), column) != out.columns.end();
  };
  // A place is its source and the match or group it names, together.
  for (const auto& [source, ref] : {std::pair{"p1_source", "p1_source_ref"}, std::pair{"p2_source", "p2_source_ref"}}) {
    if ((listed(source) || listed(ref)) && server.contains(source) && server.contains(ref)) {
      addOnce(out.columns, source);
      addOnce(out.columns, ref);
    }
  }
  // A result stands with the players who played it.
  if (matchTable(table) && current.is_object()) {
    const bool players = !sameConflictValue(valueOf(current, "p1_id"), valueOf(server, "p1_id")) ||
                         !sameConflictValue(valueOf(current, "p2_id"), valueOf(server, "p2_id"));
    if (players) {
      for (const char* c : {"p1_score", "p2_score", "sets", "played_at", "winner_id"}) {
        if (!server.contains(c) || sameConflictValue(valueOf(current, c), valueOf(server, c))) continue;
        if (!listed(c)) out.resultFollows = true;
        addOnce(out.columns, c);
      }
    }
  }
  return out;
}

std::string placeKey(const Json& source, const Json& reference) {
  return (source.is_string() ? source.get<std::string>() : std::string()) + "|" +
         (reference.is_string() ? reference.get<std::string>() : std::string());
}

}  // namespace quelvas::wire
