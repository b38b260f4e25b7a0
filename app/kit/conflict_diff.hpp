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

// The lines of a conflict item: every column "Aceptar" writes
// (wire::acceptedColumns: the fields in which its rows differed when it was
// filed, a bracket place whole, with a match's players its result, a row
// not here now whole), or for a row deleted online the row that goes, each
// with the value this computer holds now (`current`) beside the web's. Every
// value in the organiser's words: a link (category_id, p1_id, ...) as what
// it names by the item's `names`, a bracket place ("Clasificado del Grupo
// A") in one line, codes as the screens' labels ("Finalizado", "Grupos y
// llave", "Aprobada"), instants and dates as the screens write them ("7 de
// marzo 2025, 13:05"), a category reopened by the web as "Reabre la
// categoría".
QList<FieldChange> changes(const wire::ConflictItem& item);

// What the card says under an item's lines: a row deleted here since that
// "Aceptar" writes again whole, a result that goes with the players the web
// changed, what goes with a row deleted online, or that "Aceptar" changes
// nothing of the row; "" when there is nothing to say.
QString itemNote(const wire::ConflictItem& item);

// What goes with a row deleted online, as the card says it: "Se borran
// también 4 inscripciones, 1 grupo, 4 integrantes de grupo y 6 partidos, 1
// con resultado."; "No se borra nada más." when nothing does; a player who
// loses her club is said too ("2 jugadores quedan sin club."). Every count
// is said by what it counts.
QString cascadeText(const wire::ConflictCascade& cascade);

}  // namespace quelvas::kit
