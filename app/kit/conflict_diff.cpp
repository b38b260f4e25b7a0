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
      // Links and places: shown too, since "Aceptar" takes them.
      {"tournament_id", "Torneo"},
      {"category_id", "Categoría"},
      {"group_id", "Grupo"},
      {"bracket_id", "Llave"},
      {"user_id", "Jugador"},
      {"club_id", "Club"},
      {"round", "Ronda"},
      {"position", "Posición"},
      {"p1_source", "Origen jugador 1"},
      {"p2_source", "Origen jugador 2"},
      {"p1_source_ref", "Viene de (jugador 1)"},
      {"p2_source_ref", "Viene de (jugador 2)"},
      {"slug", "Dirección en el sitio"},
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

// The side's text of one column: its value's (a link as what it names), or
// the absent row's mark.
QString sideText(const Json& row, const std::string& column, const QString& absent, const Json& names) {
  return row.is_null() ? absent : qs(wire::conflictValueText(column, valueOf(row, column), names));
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
QList<FieldChange> lines(const std::vector<std::string>& columns, const Json& local, const Json& server,
                         const Json& names) {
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
    out.push_back({qs(c.column), c.label, sideText(local, c.column, QStringLiteral("(no existe)"), names),
                   sideText(server, c.column, QStringLiteral("(borrado)"), names)});
  }
  return out;
}

}  // namespace

QList<FieldChange> fieldChanges(const Json& local, const Json& server) {
  return lines(wire::conflictFields(local, server), local, server, Json::object());
}

QList<FieldChange> changes(const wire::ConflictItem& item) {
  // The fields differed when the conflict was filed; beside the web's value
  // stands the one this computer holds now.
  return lines(wire::conflictFields(item.local, item.server), item.current, item.server, item.names);
}

namespace {

QString counted(int64_t n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

}  // namespace

QString cascadeText(const wire::ConflictCascade& c) {
  QStringList parts;
  if (c.categories > 0) parts << counted(c.categories, "categoría", "categorías");
  if (c.registrations > 0) parts << counted(c.registrations, "inscripción", "inscripciones");
  if (c.groups > 0) parts << counted(c.groups, "grupo", "grupos");
  // A group's members go with it without a word; alone, they are said.
  if (c.groups == 0 && c.members > 0) parts << counted(c.members, "integrante de grupo", "integrantes de grupo");
  if (c.brackets > 0) parts << counted(c.brackets, "llave", "llaves");
  if (c.matches > 0) {
    QString matches = counted(c.matches, "partido", "partidos");
    if (c.played > 0) matches += QStringLiteral(", %1 con resultado").arg(c.played);
    parts << matches;
  }
  if (parts.isEmpty()) return QStringLiteral("No se borra nada más.");
  QString list = parts.takeLast();
  if (!parts.isEmpty()) list = parts.join(QStringLiteral(", ")) + QStringLiteral(" y ") + list;
  return QStringLiteral("Se borran también %1.").arg(list);
}

}  // namespace quelvas::kit
