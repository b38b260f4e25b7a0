#pragma once
// Which fields a conflict item is about: the one rule the conflicts sheet
// lists them by and the core accepts the web's values by, so that "Aceptar"
// takes exactly what the organiser was shown.
#include <string>
#include <vector>

#include "core/wire/json.hpp"

namespace quelvas::wire {

// The text shown for one value of a row (UTF-8). Null (and a missing key,
// passed as null) is "—"; booleans "sí" / "no"; texts as they are ("" is
// "—"); integers in decimal, a float without fraction as the whole number
// it equals (16.0 is 16), other floats in their shortest form; a list of
// sets as "11-7 9-11"; other lists joined with ", "; an object as its
// compact JSON text.
std::string conflictText(const Json& value);

// Whether two values show as the same text (compared after canonical
// composition), so 16 and 16.0, or null and "", are the same value.
bool sameConflictValue(const Json& a, const Json& b);

// A row's own id, which never changes: never listed. Every other column
// is, links included (shown as what they name), so that the sheet shows
// every value "Aceptar" takes.
bool hiddenConflictField(std::string_view column);

// Whether the column holds the id of another row (a player, a category, a
// group, ...): "category_id", "p1_id", "winner_id", ...
bool referenceColumn(std::string_view column);

// The text shown for a column's value: for a link, what it names as
// `names` ({id: text}) says, when it says; else conflictText.
std::string conflictValueText(std::string_view column, const Json& value, const Json& names);

// The columns in which two rows of a conflict item differ (null: the row
// does not exist on that side, and then every column of the other side
// counts), hidden columns left out; in the order first met, the local row's
// keys before the server row's. Links compare as ids.
std::vector<std::string> conflictFields(const Json& local, const Json& server);

// What "Aceptar" writes of one upsert of a conflict, by the one rule the
// core accepts by and the sheet lists by, so that the card never shows less
// than the accept writes. `filed` is the row here when the conflict was
// filed, `server` the web's (null: deleted online), `current` the row here
// now (null: not here).
struct AcceptedColumns {
  // The columns whose web value is written, in the order met. For a row
  // deleted online: the columns of the row (each goes).
  std::vector<std::string> columns;
  // Not here now but here when filed: deleted here since, the web's whole
  // row is written again.
  bool recreated = false;
  // The web changed the match's players and the result here differs from
  // the web's: the result goes with the pairing it was played by, so the
  // web's result columns are written too.
  bool resultFollows = false;
};
// The columns in which the two rows differed when filed
// (conflictFields(filed, server)); a place of a bracket match (its source
// and reference) as a whole; with a match's players, its result. A row not
// here now takes every column of the web's row.
AcceptedColumns acceptedColumns(std::string_view table, const Json& filed, const Json& server, const Json& current);

// The key under which `names` carries the words of a bracket place:
// "<source>|<reference>" ("group_winner|<group id>", "bye|").
std::string placeKey(const Json& source, const Json& reference);

}  // namespace quelvas::wire
