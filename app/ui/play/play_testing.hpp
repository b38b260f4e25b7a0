#pragma once
// For the tests of the play parts and of the screens that show them: match
// slots and a pending group match to vary per case.
#include "core/wire/records.hpp"

namespace quelvas::ui::testing {

inline wire::Slot player(const char* id, const char* name) {
  wire::Slot s;
  s.player = wire::PlayerRef{id, name, std::nullopt};
  return s;
}

inline wire::Slot placeholder(const char* label) {
  wire::Slot s;
  if (label) s.source_label = label;
  return s;
}

// A pending group match of Ana and Bea, to be varied per case.
inline wire::Match match(const char* id = "m1") {
  wire::Match m;
  m.id = id;
  m.stage = wire::Stage::group;
  m.category_name = "Todo competidor";
  m.label = "Grupo A · Ronda 1";
  m.p1 = player("pa", "Ana");
  m.p2 = player("pb", "Bea");
  m.best_of = 3;
  m.status = wire::MatchStatus::pending;
  return m;
}

}  // namespace quelvas::ui::testing
