#pragma once
// How the matches of one round are laid over numbered tables and start
// times: match i goes to the next table in turn and, once every table has a
// match, to the next wave, one slot later.
#include <QDateTime>
#include <QtGlobal>
#include <optional>

namespace quelvas::kit {

// Where and when one match of a round is played.
struct RoundSlot {
  qint64 table = 1;
  std::optional<QDateTime> at;  // nothing when the plan gives no times

  bool operator==(const RoundSlot&) const = default;
};

// The settings of a layout, stored as given; slot() applies the bounds.
struct RoundPlan {
  std::optional<QDateTime> startsAt;  // start of the first wave; nothing: no times
  qint64 firstTable = 1;              // below 1 counts as 1
  qint64 tables = 1;                  // how many tables play at once; below 1 counts as 1
  qint64 slotMinutes = 0;             // minutes from one wave to the next (not bounded)

  // Equal when both starts are absent or are the same instant, and the three
  // numbers are equal.
  bool operator==(const RoundPlan&) const = default;

  // The table and time of the match at `position` (0 for the first) in the
  // round. Tables above 999 are given as 999 (the highest the core accepts);
  // times move in elapsed seconds, so across a change of the clock the local
  // times shown jump with it.
  RoundSlot slot(qint64 position) const;
};

}  // namespace quelvas::kit
