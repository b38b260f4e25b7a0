/*
 * Works out a match's table and start time from its position alone, so slots can be asked for in
 * any order.
 */
#include "app/kit/round_plan.hpp"

#include <algorithm>

namespace quelvas::kit {

namespace {
constexpr qint64 kLastTable = 999;
}

RoundSlot RoundPlan::slot(qint64 position) const {
  const qint64 first = std::max<qint64>(firstTable, 1);
  const qint64 count = std::max<qint64>(tables, 1);
  RoundSlot out;
  // With first 5 and count 3, position 4 gives table 5 + 1 = 6.
  out.table = std::min(first + position % count, kLastTable);
  if (startsAt) {
    const qint64 wave = position / count;
    out.at = startsAt->addSecs(wave * slotMinutes * 60);
  }
  return out;
}

}  // namespace quelvas::kit
