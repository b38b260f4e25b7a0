/*
 * Turns database column names and constraint failures into Spanish wording. One constant table
 * maps a column, optionally tied to a table, to its name and to the rule its check enforces. Both
 * public functions go through the same lookup but treat a miss differently: the name lookup falls
 * back to the raw column, while the constraint translation returns an empty string, so its caller
 * has to handle that case.
 */
#include "core/flow/fields.hpp"

#include <fmt/format.h>

namespace quelvas::flow {

namespace {

struct Field {
  std::string_view table;  // "" for every table that has the column
  std::string_view column;
  std::string_view name;
  // What the column's check asks, said after its name; "" when it has none.
  // A check over two columns is reported by the one it names first.
  std::string_view rule = "";
};

// Entries of one table come before the shared ones of the same column.
constexpr Field kFields[] = {
    {"tournaments", "name", "el nombre del torneo"},
    {"categories", "name", "el nombre de la categoría"},
    {"users", "name", "el nombre"},
    {"tournaments", "description", "la descripción del torneo"},
    {"categories", "description", "la descripción de la categoría"},
    {"tournaments", "status", "el estado del torneo", "es draft, registration, in_progress, finished o archived"},
    {"", "date", "la fecha"},
    {"", "end_date", "la fecha de término", "no puede ser anterior a la fecha"},
    {"", "start_time", "la hora de inicio"},
    {"", "venue_name", "la sede"},
    {"", "address", "la dirección"},
    {"", "city", "la ciudad"},
    {"", "maps_url", "el enlace al mapa"},
    {"", "registration_opens_at", "la apertura de inscripciones", "no puede ser posterior al cierre de inscripciones"},
    {"", "registration_closes_at", "el cierre de inscripciones"},
    {"", "entry_fee_clp", "el valor de la inscripción", "no puede ser negativo"},
    {"", "contact_email", "el correo de contacto"},
    {"", "contact_phone", "el teléfono de contacto"},
    {"", "rules_md", "el reglamento"},
    {"", "max_players", "el cupo", "tiene que ser mayor que 0"},
    {"", "group_size", "el tamaño de los grupos", "va de 2 a 8"},
    {"", "format", "el formato", "es groups_bracket, single_elim o round_robin"},
    {"", "best_of_groups", "el máximo de sets en grupos", "es 3, 5 o 7"},
    {"", "best_of_bracket", "el máximo de sets en la llave", "es 3, 5 o 7"},
    {"", "qualifiers_per_group", "el número de clasificados por grupo", "va de 1 a 4"},
    {"", "bracket_size", "el tamaño de la llave", "es 4, 8, 16, 32, 64 o 128"},
    {"", "third_place", "el partido por el 3er lugar"},
    {"", "self_registration", "la inscripción desde la página"},
    {"", "requires_approval", "la aprobación de inscripciones"},
    {"", "ranking_points", "el ranking"},
    {"", "table_no", "la mesa", "tiene que ser mayor que 0"},
    {"", "scheduled_at", "la hora programada"},
};

// The first match wins, so a shared entry placed above a table's own entry for the same column
// would hide it. The pointer refers to static data and stays valid; null means no entry fits, as
// for "name" in a table other than the three listed.
const Field* find(std::string_view table, std::string_view column) {
  for (const Field& f : kFields) {
    if (f.column == column && (f.table.empty() || f.table == table)) return &f;
  }
  return nullptr;
}

// Upper case is left out, so an identifier ends at the first capital, space, dot or operator.
bool identChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The identifier at the start of s.
std::string_view identifierAt(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && identChar(s[n])) ++n;
  return s.substr(0, n);
}

}  // namespace

// On a miss the result views the caller's own column text, so it must not outlive that buffer.
std::string_view fieldName(std::string_view table, std::string_view column) {
  const Field* f = find(table, column);
  return f ? f->name : column;
}

// For example, "update tournaments: CHECK constraint failed: max_players > 0" gives "el cupo tiene
// que ser mayor que 0".
std::string constraintInWords(std::string_view text) {
  // "<insert|update> <table>: <the store's message>", as a change writes it.
  std::string_view table;
  for (std::string_view op : {"insert ", "update "}) {
    if (text.starts_with(op)) table = identifierAt(text.substr(op.size()));
  }
  constexpr std::string_view notNull = "NOT NULL constraint failed: ";
  constexpr std::string_view check = "CHECK constraint failed: ";
  // This message names its own table, so it is translated even when the text lacks the insert or
  // update prefix.
  if (auto at = text.find(notNull); at != std::string_view::npos) {
    // "<table>.<column>"
    std::string_view named = text.substr(at + notNull.size());
    std::string_view tab = identifierAt(named);
    // The size test comes first: it keeps the index in range and guarantees that the substr past
    // the dot cannot throw.
    if (named.size() <= tab.size() || named[tab.size()] != '.') return {};
    const Field* f = find(tab, identifierAt(named.substr(tab.size() + 1)));
    return f ? fmt::format("falta {}", f->name) : std::string();
  }
  if (auto at = text.find(check); at != std::string_view::npos && !table.empty()) {
    // Only the leading identifier of the check's expression is used. If the expression starts with
    // another character, such as a parenthesis, the identifier is empty, matches no entry and
    // yields an empty result.
    const Field* f = find(table, identifierAt(text.substr(at + check.size())));
    if (!f) return {};
    return f->rule.empty() ? fmt::format("{} tiene un valor no permitido", f->name)
                           : fmt::format("{} {}", f->name, f->rule);
  }
  return {};
}

}  // namespace quelvas::flow
