/*
 * Translates a message of the core by trying a constant table of patterns in order; the first one
 * that fits the whole message decides. The parts it captured are then put into the Spanish text of
 * the same row. A message that fits no row comes back unchanged, so callers can pass in whatever
 * the core sent. A new text needs only a new row, as the compiled patterns take their number and
 * order from the table.
 */
#include "app/kit/core_words.hpp"

#include <QRegularExpression>
#include <array>

#include "app/kit/format.hpp"

namespace quelvas::kit {

namespace {

// One text of the core: its pattern (whole text; numbers or a code
// captured) and the window's words (%1, %2: what was captured, in order).
struct Words {
  // A regular expression, so a literal point must be escaped, and a group that only offers
  // alternatives is written (?:...) to keep it out of the captures.
  const char* english;
  // Needs one marker for each capture in the pattern, numbered in the same order.
  const char* spanish;
  bool status = false;  // what is captured is a tournament's status: said by its label
};

// The set rules, in the order the core checks them, then the other rules
// and look-ups a window can meet.
constexpr std::array kWords{
    Words{R"(a best-of-(\d+) match cannot have more than (\d+) sets)",
          "un partido al mejor de %1 no tiene más de %2 sets"},
    Words{R"(set (\d+): points go from 0 to 99)", "set %1: los puntos van de 0 a 99"},
    Words{R"(set (\d+) cannot end in a tie)", "set %1: un set no termina empatado"},
    Words{R"(set (\d+): the winner needs at least 11 points)", "set %1: el ganador necesita 11"},
    Words{R"(set (\d+): 11-(\d+) needs a 2 point margin)", "set %1: 11-%2 necesita 2 de diferencia"},
    Words{R"(set (\d+): past 10-10 the margin is exactly 2)", "set %1: pasado 10-10 se gana por 2"},
    Words{R"(a best-of-(\d+) match ends at (\d+) sets; remove the extra ones)",
          "un partido al mejor de %1 termina cuando alguien gana %2 sets: borra los que sobran"},
    Words{"a played match requires a clear winner", "un partido jugado necesita un ganador: los sets no pueden quedar iguales"},
    Words{"cannot reorder players on a closed match; clear winner first",
          "el partido ya tiene ganador: borra su resultado antes de cambiar los lados"},
    Words{"only bracket matches can be reordered", "solo los partidos de la llave cambian de lado"},
    Words{"match not found", "ese partido ya no existe"},
    Words{"category not found", "esa categoría ya no existe"},
    Words{"tournament not found", "ese torneo ya no existe"},
    Words{"registration not found", "esa inscripción ya no existe"},
    Words{"(?:player|user) not found", "ese jugador no existe"},
    Words{"club not found", "ese club no existe"},
    Words{"already registered", "ya está inscrito en la categoría"},
    Words{"category is full", "la categoría está llena"},
    Words{"bracket already exists for this category", "la categoría ya tiene llave"},
    Words{"the category already has a bracket; reset it before regenerating groups",
          "la categoría ya tiene llave: bórrala antes de armar los grupos de nuevo"},
    Words{"this category is groups only: the group tables are the final result",
          "esta categoría se juega solo en grupos: sus tablas son el resultado final"},
    Words{"this category is bracket only: generate the bracket directly",
          "esta categoría se juega solo con llave: genera la llave directamente"},
    Words{"need at least 2 entrants", "la llave necesita al menos 2 jugadores"},
    Words{"need at least 2 approved players", "hacen falta al menos 2 jugadores aprobados"},
    Words{"no bracket to regenerate; use generate-bracket instead", "no hay llave que regenerar: genera la llave"},
    Words{"registration closes before it opens", "la inscripción cierra antes de abrir"},
    Words{"nothing to update", "no hay nada que cambiar"},
    // Spanish, with the status as stored.
    Words{R"(El torneo está en ([a-z_]+): ábrelo a inscripciones para inscribir\.)",
          "El torneo está en «%1»: ábrelo a inscripciones para inscribir.", true},
};

}  // namespace

QString inSpanish(const QString& message) {
  // Compiled on the first call and kept for later ones; patterns[i] belongs to kWords[i].
  static const auto patterns = [] {
    std::array<QRegularExpression, kWords.size()> out;
    for (size_t i = 0; i < kWords.size(); ++i) {
      // Anchored at both ends: "match not found" is translated, while "match not found here" stays
      // as it is.
      out[i] = QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(kWords[i].english)));
    }
    return out;
  }();
  for (size_t i = 0; i < kWords.size(); ++i) {
    const QRegularExpressionMatch m = patterns[i].match(message);
    if (!m.hasMatch()) continue;
    QString words = QString::fromUtf8(kWords[i].spanish);
    // Capture 0 is the whole match, so the pieces start at 1; a pattern without groups skips the
    // loop.
    for (int n = 1; n <= m.lastCapturedIndex(); ++n) {
      QString said = m.captured(n);
      if (kWords[i].status) {
        // The pattern accepts any lower-case word, so "draft" becomes its label, but "pausa" is no
        // status and the whole message is returned untouched.
        auto status = wire::enumOf<wire::TournamentStatus>(said.toStdString());
        if (!status) return message;  // not a status after all: as the core said it
        said = statusLabel(*status);
      }
      // Each arg() fills the lowest marker left: for "set 1: 11-10 needs a 2 point margin" the
      // first pass puts in 1, the second 10. Captures hold only digits, or lower-case letters and
      // underscores, so they can't bring in a marker of their own.
      words = words.arg(said);
    }
    return words;
  }
  return message;
}

}  // namespace quelvas::kit
