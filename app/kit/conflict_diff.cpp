#include "app/kit/conflict_diff.hpp"

#include <QHash>
#include <algorithm>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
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
      {"short_name", "Nombre corto"},
      {"ranking_points", "Ranking"},
      {"type", "Tipo"},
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

// The side's text of one column as the card shows it: its value's
// (a link as what it names), or the absent row's mark.
QString sideText(const Json& row, const std::string& column, const QString& absent, const Json& names) {
  return row.is_null() ? absent : qs(wire::conflictValueText(column, valueOf(row, column), names));
}

// An instant as the screens write it, in Santiago: "7 de marzo 2025, 13:05".
QString instantWords(const Json& value) {
  if (!value.is_string()) return qs(wire::conflictText(value));
  auto at = instant(value.get<std::string>());
  if (!at) return qs(wire::conflictText(value));
  const QDateTime here = at->toTimeZone(chile());
  return spanishChile().toString(here.date(), QStringLiteral("d 'de' MMMM yyyy")) + QStringLiteral(", ") +
         formatTime(*at);
}

bool isInstantColumn(std::string_view column) {
  return column == "played_at" || column == "scheduled_at" || column == "requested_at" || column == "reviewed_at" ||
         column == "registration_opens_at" || column == "registration_closes_at" || column == "closed_at";
}

// A code as the screens say it; anything else as it is.
QString codeWords(std::string_view table, std::string_view column, const std::string& code) {
  if (table == "tournaments" && column == "status") {
    if (auto status = wire::enumOf<wire::TournamentStatus>(code)) return statusLabel(*status);
  }
  if (column == "format") {
    if (code == "groups_bracket") return QStringLiteral("Grupos y llave");
    if (code == "single_elim") return QStringLiteral("Solo llave");
    if (code == "round_robin") return QStringLiteral("Solo grupos");
  }
  if (table == "registrations" && column == "status") {
    if (code == "pending") return QStringLiteral("Por aprobar");
    if (code == "approved") return QStringLiteral("Aprobada");
    if (code == "rejected") return QStringLiteral("Rechazada");
  }
  if (table == "brackets" && column == "type" && code == "single_elim") return QStringLiteral("Eliminación directa");
  return qs(code);
}

// The value of `column` in `row` in the organiser's words: a link as what
// it names, a place of a bracket match as the bracket tab says it, a code
// as the screens' label, an instant or a date as the screens write it.
// `other` is the same column's value on the other side (a category
// reopened by the web reads "Reabre la categoría").
QString valueWords(std::string_view table, const std::string& column, const Json& row, const Json& names, bool web,
                   const Json& other) {
  const Json value = valueOf(row, column);
  if (column == "p1_source" || column == "p2_source") {
    const std::string key = wire::placeKey(value, valueOf(row, column + "_ref"));
    if (auto it = names.find(key); it != names.end() && it->is_string()) return qs(it->get<std::string>());
  }
  if (column == "closed_at" && value.is_null()) {
    return web && other.is_string() ? QStringLiteral("Reabre la categoría") : QStringLiteral("Abierta");
  }
  if (isInstantColumn(column)) return instantWords(value);
  if ((column == "date" || column == "end_date") && value.is_string()) return formatDate(qs(value.get<std::string>()));
  if (column == "sets" && value.is_array() && value.empty()) return QStringLiteral("—");
  if (value.is_string() && !wire::referenceColumn(column)) return codeWords(table, column, value.get<std::string>());
  return qs(wire::conflictValueText(column, value, names));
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
// and in `server`, as `text` says it.
template <class Text>
QList<FieldChange> lines(const std::vector<std::string>& columns, const Text& text) {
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
    auto [local, server] = text(c.column);
    out.push_back({qs(c.column), c.label, local, server});
  }
  return out;
}

}  // namespace

QList<FieldChange> fieldChanges(const Json& local, const Json& server) {
  const Json none = Json::object();
  return lines(wire::conflictFields(local, server), [&](const std::string& column) {
    return std::pair{sideText(local, column, QStringLiteral("(no existe)"), none),
                     sideText(server, column, QStringLiteral("(borrado)"), none)};
  });
}

QList<FieldChange> changes(const wire::ConflictItem& item) {
  // What "Aceptar" writes (or, for a row deleted online, the row that
  // goes), each with the value this computer holds now beside the web's.
  const auto taken = wire::acceptedColumns(item.table, item.local, item.server, item.current);
  std::vector<std::string> columns;
  for (const auto& c : taken.columns) {
    // A place is one line: its source, said with the match or group it names.
    if (c.ends_with("_source_ref") &&
        std::find(taken.columns.begin(), taken.columns.end(), c.substr(0, c.size() - 4)) != taken.columns.end()) {
      continue;
    }
    columns.push_back(c);
  }
  const std::string_view table = item.table;
  return lines(columns, [&](const std::string& column) {
    auto side = [&](const Json& row, const Json& other, bool web, const char* absent) {
      return row.is_null() ? QString::fromUtf8(absent)
                           : valueWords(table, column, row, item.names, web, valueOf(other, column));
    };
    return std::pair{side(item.current, item.server, false, "(no existe)"),
                     side(item.server, item.current, true, "(borrado)")};
  });
}

QString itemNote(const wire::ConflictItem& item) {
  QStringList notes;
  const auto taken = wire::acceptedColumns(item.table, item.local, item.server, item.current);
  if (taken.recreated) {
    notes << QStringLiteral(
        "Se vuelve a crear: en este equipo se borró después, y «Aceptar» la escribe entera, con "
        "estos valores.");
  }
  if (taken.resultFollows) {
    notes << QStringLiteral(
        "El resultado de este equipo se jugó con otros jugadores: «Aceptar» lo deja como está "
        "en la web.");
  }
  if (item.cascade) notes << cascadeText(*item.cascade);
  if (notes.isEmpty() && changes(item).isEmpty()) {
    notes << QStringLiteral("Sin diferencias: «Aceptar» no cambia nada de esta fila.");
  }
  return notes.join(QLatin1Char(' '));
}

namespace {

QString counted(int64_t n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

}  // namespace

QString cascadeText(const wire::ConflictCascade& c) {
  // Each table's rows in the organiser's words, in the order a category
  // holds them; both kinds of match are matches. Every count the core gives
  // is said, each by what it counts (a group's members too; the core counts
  // of the queue only what is still to publish, of the conflicts only the
  // open ones).
  struct Noun {
    const char* table;
    const char* one;
    const char* many;
  };
  static const Noun nouns[] = {
      {"tournaments", "torneo", "torneos"},
      {"categories", "categoría", "categorías"},
      {"registrations", "inscripción", "inscripciones"},
      {"groups", "grupo", "grupos"},
      {"group_members", "integrante de grupo", "integrantes de grupo"},
      {"brackets", "llave", "llaves"},
      {"group_matches", "partido", "partidos"},
      {"users", "jugador", "jugadores"},
      {"clubs", "club", "clubes"},
      {"ops", "cambio por publicar", "cambios por publicar"},
      {"conflicts", "cambio de la web por revisar", "cambios de la web por revisar"},
      {"sync_state", "registro de publicación", "registros de publicación"},
  };
  QHash<QString, int64_t> rows;
  for (const auto& r : c.removed) rows[qs(r.table == "bracket_matches" ? "group_matches" : r.table)] += r.rows;
  QStringList parts;
  for (const Noun& n : nouns) {
    const int64_t count = rows.take(QString::fromUtf8(n.table));
    if (count <= 0) continue;
    QString part = counted(count, n.one, n.many);
    if (std::string_view(n.table) == "group_matches" && c.played > 0) {
      part += QStringLiteral(", %1 con resultado").arg(c.played);
    }
    parts << part;
  }
  // A table without words of its own is named as it is.
  QStringList others = rows.keys();
  std::sort(others.begin(), others.end());
  for (const QString& t : others) {
    if (rows[t] > 0) parts << QStringLiteral("%1 filas de %2").arg(rows[t]).arg(t);
  }
  QString text;
  if (parts.isEmpty()) {
    text = QStringLiteral("No se borra nada más.");
  } else {
    QString list = parts.takeLast();
    if (!parts.isEmpty()) list = parts.join(QStringLiteral(", ")) + QStringLiteral(" y ") + list;
    text = QStringLiteral("Se borran también %1.").arg(list);
  }
  for (const auto& u : c.unlinked) {
    if (u.rows <= 0) continue;
    if (u.table == "users") {
      text += QStringLiteral(" %1 %2 sin club.")
                  .arg(counted(u.rows, "jugador", "jugadores"),
                       u.rows == 1 ? QStringLiteral("queda") : QStringLiteral("quedan"));
    } else {
      text += QStringLiteral(" %1 filas de %2 quedan sin ese enlace.").arg(u.rows).arg(qs(u.table));
    }
  }
  return text;
}

}  // namespace quelvas::kit
