/*
 * Turns the fault that the core finds in a set's points into a sentence for the organiser.
 */
#include "app/kit/set_rule.hpp"

#include "core/engine/sets/sets.hpp"

namespace quelvas::kit {

std::optional<QString> setProblem(qint64 p1, qint64 p2) {
  switch (sets::classify(p1, p2)) {
    case sets::Fault::none: return std::nullopt;
    case sets::Fault::tie: return QStringLiteral("un set no termina empatado");
    case sets::Fault::winnerUnder11: return QStringLiteral("el ganador necesita 11");
    case sets::Fault::elevenByOne:
      return QStringLiteral("11-%1 necesita 2 de diferencia").arg(sets::loserPoints(p1, p2));
    case sets::Fault::marginNotTwo: return QStringLiteral("pasado 10-10 se gana por 2");
  }
  // With no default case, a value outside those above lands here and counts as no problem.
  return std::nullopt;
}

}  // namespace quelvas::kit
