#pragma once
// The fields in which the two sides of a conflict item differ, as the
// conflicts review sheet lists them: each with its Spanish label and the text
// of the value on this computer and online. Pure: no calls, no state.
#include <QList>
#include <QString>

#include "core/wire/records.hpp"

namespace quelvas::kit {

// One differing field of a conflict item.
struct FieldChange {
  QString field;   // the column name, the key in the row object
  QString label;   // its Spanish label, or the column name when it has none
  QString local;   // display text of the value here, or "(no existe)"
  QString server;  // display text of the value online, or "(borrado)"

  // The change's identity in a list: its column.
  const QString& id() const { return field; }
  bool operator==(const FieldChange&) const = default;
};

// The text shown for one value of a row. Null (and a missing key, passed as
// null) is "—"; booleans "sí" / "no"; texts as they are ("" is "—");
// numbers in decimal, a float without fraction as a whole number (16.0 is
// 16); a list of sets as "11-7 9-11"; other lists joined with ", "; an object
// as its compact JSON text.
QString displayValue(const wire::Json& value);

// The differing fields of two rows (null: the row does not exist on that
// side), the row's own id left out, sorted by label. A field counts as changed
// when its two display texts differ, so 16 and 16.0, or null and "", are the
// same value (wire::conflictFields, the rule the core accepts by).
QList<FieldChange> fieldChanges(const wire::Json& local, const wire::Json& server);

// The lines of a conflict item: the fields in which its rows differed when
// it was filed (`local` against `server`), each with the value this computer
// holds now (`current`) beside the web's; a link (category_id, p1_id, ...)
// as what it names by the item's `names`.
QList<FieldChange> changes(const wire::ConflictItem& item);

// What goes with a row deleted online, as the card says it: "Se borran
// también 4 inscripciones, 1 grupo y 6 partidos, 1 con resultado."; "No se
// borra nada más." when nothing does.
QString cascadeText(const wire::ConflictCascade& cascade);

}  // namespace quelvas::kit
