#include "app/kit/conflict_diff.hpp"

#include <QHash>
#include <algorithm>

#include "app/kit/convert.hpp"
#include "core/wire/conflict_fields.hpp"

namespace quelvas::kit {

namespace {

using wire::Json;

// The Spanish label of each column the sheet may show.
const QHash<QString, QString>& fieldLabels() {
  static const QHash<QString, QString> labels{
      {"name", "Nombre"},
      {"date", "Fecha"},
      {"end_date", "Hasta"},
      {"start_time", "Citación"},
      {"status", "Estado"},
      {"venue_name", "Sede"},
      {"address", "Dirección"},
      {"city", "Comuna"},
      {"maps_url", "Mapa"},
      {"description", "Descripción"},
      {"rules_md", "Bases"},
      {"contact_email", "Email de contacto"},
      {"contact_phone", "Teléfono"},
      {"entry_fee_clp", "Valor"},
      {"registration_opens_at", "Inscripción abre"},
      {"registration_closes_at", "Inscripción cierra"},
      {"max_players", "Cupo"},
      {"group_size", "Grupos de"},
      {"format", "Formato"},
      {"best_of_groups", "Grupos al mejor de"},
      {"best_of_bracket", "Llave al mejor de"},
      {"qualifiers_per_group", "Clasifican por grupo"},
      {"bracket_size", "Llave de"},
      {"third_place", "3er lugar"},
      {"self_registration", "Inscripción desde la página"},
      {"requires_approval", "Requiere aprobación"},
      {"closed_at", "Cerrada"},
      {"ordinal", "Orden"},
      {"seed", "Siembra"},
      {"p1_score", "Sets jugador 1"},
      {"p2_score", "Sets jugador 2"},
      {"sets", "Planilla"},
      {"played_at", "Jugado"},
      {"scheduled_at", "Hora"},
      {"table_no", "Mesa"},
      {"winner_id", "Ganador"},
      {"p1_id", "Jugador 1"},
      {"p2_id", "Jugador 2"},
      {"requested_at", "Pedida"},
      {"reviewed_at", "Revisada"},
  };
  return labels;
}

QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

// A row's value for a column; a missing key reads as null.
Json valueOf(const Json& row, const std::string& column) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(column);
  return it == row.end() ? Json() : *it;
}

// The side's text of one column: its value's, or the absent row's mark.
QString sideText(const Json& row, const std::string& column, const QString& absent) {
  return row.is_null() ? absent : displayValue(valueOf(row, column));
}

// Texts in Unicode code point order after canonical composition (QString's
// own order compares UTF-16 units, which puts characters above U+FFFF before
// U+E000..U+FFFF).
bool codePointsBefore(const QList<uint>& a, const QList<uint>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

QString displayValue(const Json& value) { return qs(wire::conflictText(value)); }

namespace {

// The lines of `columns`, sorted by label: the value of each in `local`
// and in `server`.
QList<FieldChange> lines(const std::vector<std::string>& columns, const Json& local, const Json& server) {
  struct Candidate {
    std::string column;
    QString label;
    QList<uint> sortKey;
  };
  std::vector<Candidate> candidates;
  for (const auto& column : columns) {
    const QString label = fieldLabels().value(qs(column), qs(column));
    candidates.push_back({column, label, nfc(label).toUcs4()});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return codePointsBefore(a.sortKey, b.sortKey); });
  QList<FieldChange> out;
  for (const Candidate& c : candidates) {
    out.push_back({qs(c.column), c.label, sideText(local, c.column, QStringLiteral("(no existe)")),
                   sideText(server, c.column, QStringLiteral("(borrado)"))});
  }
  return out;
}

}  // namespace

QList<FieldChange> fieldChanges(const Json& local, const Json& server) {
  return lines(wire::conflictFields(local, server), local, server);
}

QList<FieldChange> changes(const wire::ConflictItem& item) {
  // The fields differed when the conflict was filed; beside the web's value
  // stands the one this computer holds now.
  return lines(wire::conflictFields(item.local, item.server), item.current, item.server);
}

}  // namespace quelvas::kit
