#include "app/kit/conflict_diff.hpp"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/kit/convert.hpp"

namespace quelvas::kit {

namespace {

using wire::Json;

const QString kDash = QStringLiteral("—");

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

// Keys and links that mean nothing to the organiser: never listed.
const QSet<QString>& hiddenFields() {
  static const QSet<QString> hidden{"id",      "tournament_id", "category_id", "group_id",      "bracket_id",
                                    "user_id", "p1_source",     "p2_source",   "p1_source_ref", "p2_source_ref",
                                    "round",   "position",      "slug"};
  return hidden;
}

QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

// The shortest decimal text that reads back as the same double ("2.5",
// "1e+308").
QString shortest(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return QString::fromLatin1(buf, r.ptr - buf);
}

// A float without fraction reads as the integer it equals, the way a JSON
// integer of that value reads (so 16.0 and 16 look the same, and so do
// 2^63 written either way). Beyond the 64-bit integers, and for fractions,
// the shortest text.
QString floatText(double d) {
  constexpr double kTwo63 = 9223372036854775808.0, kTwo64 = 18446744073709551616.0;
  if (!std::isfinite(d) || std::trunc(d) != d) return shortest(d);
  if (d >= -kTwo63 && d < kTwo63) return QString::number(static_cast<qint64>(d));
  if (d >= 0 && d < kTwo64) return QString::number(static_cast<quint64>(d));
  return shortest(d);
}

QString listText(const Json& list) {
  const bool allObjects =
      !list.empty() && std::all_of(list.begin(), list.end(), [](const Json& e) { return e.is_object(); });
  QStringList parts;
  if (allObjects) {
    // A sheet of sets: "11-7 9-11".
    for (const Json& set : list) {
      parts << displayValue(set.value("p1", Json())) + QLatin1Char('-') + displayValue(set.value("p2", Json()));
    }
    return parts.join(QLatin1Char(' '));
  }
  for (const Json& e : list) parts << displayValue(e);
  return parts.join(QStringLiteral(", "));
}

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

QString displayValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return kDash;
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("sí") : QStringLiteral("no");
    case Json::value_t::string: {
      QString s = qs(value.get_ref<const std::string&>());
      return s.isEmpty() ? kDash : s;
    }
    case Json::value_t::number_integer: return QString::number(value.get<int64_t>());
    case Json::value_t::number_unsigned: return QString::number(value.get<uint64_t>());
    case Json::value_t::number_float: return floatText(value.get<double>());
    case Json::value_t::array: return listText(value);
    case Json::value_t::object:
    case Json::value_t::binary: break;
  }
  return qs(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QList<FieldChange> fieldChanges(const Json& local, const Json& server) {
  struct Candidate {
    std::string column;
    QString label;
    QList<uint> sortKey;
  };
  std::vector<Candidate> candidates;
  QSet<QString> seen;
  for (const Json* row : {&local, &server}) {
    if (!row->is_object()) continue;
    for (auto it = row->begin(); it != row->end(); ++it) {
      const std::string& key = it.key();
      const QString column = qs(key);
      if (hiddenFields().contains(column) || seen.contains(column)) continue;
      seen.insert(column);
      const QString label = fieldLabels().value(column, column);
      candidates.push_back({key, label, nfc(label).toUcs4()});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return codePointsBefore(a.sortKey, b.sortKey); });

  QList<FieldChange> out;
  for (const Candidate& c : candidates) {
    QString here = sideText(local, c.column, QStringLiteral("(no existe)"));
    QString online = sideText(server, c.column, QStringLiteral("(borrado)"));
    if (nfc(here) == nfc(online)) continue;
    out.push_back({qs(c.column), c.label, std::move(here), std::move(online)});
  }
  return out;
}

QList<FieldChange> changes(const wire::ConflictItem& item) { return fieldChanges(item.local, item.server); }

}  // namespace quelvas::kit
