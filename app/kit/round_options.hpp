#pragma once
// The rounds of a category that can still be scheduled, as the round
// scheduling sheet offers them: group rounds first, then bracket rounds, each
// with the matches still to be played.
#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "app/kit/api.hpp"
#include "core/wire/records.hpp"

namespace quelvas::kit {

// One round the sheet can schedule.
struct RoundOption {
  QString id;                  // "g" + group round, "b" + bracket round: the picker's key
  QString label;               // "Grupos · ronda 2", or the bracket round's label
  QList<wire::Match> matches;  // the round's matches to schedule, in layout order

  bool operator==(const RoundOption&) const = default;
};

// The options of a category from its groups (in the core's order) and its
// bracket, if it has one. Group matches not yet played, by round ascending;
// then each bracket round's matches not yet played whose two players are
// known. A round with nothing to schedule gives no option.
QList<RoundOption> roundOptions(const std::vector<wire::Group>& groups, const std::optional<wire::Bracket>& bracket);

// What the sheet shows of the rounds of its chosen category.
struct RoundChoice {
  QList<RoundOption> rounds;
  std::optional<QString> roundKey;  // the chosen option's id
  std::optional<QString> error;     // the sheet's message line

  bool operator==(const RoundChoice&) const = default;
};

// Reads the category's groups, then its bracket, and returns the sheet's
// state after the load, given the state before it:
//   - no category: `current`, unchanged, and no request;
//   - the groups request failed: `current` with `error` set to the failure's
//     text (rounds and choice kept);
//   - otherwise the new options, the first one chosen, no error. Any failure
//     of the bracket request (a category without bracket among them) only
//     means no bracket rounds.
// A cancelled request (the sheet moved on or closed) returns `current`
// unchanged: a cancelled load shows nothing.
QCoro::Task<RoundChoice> loadRounds(Api api, std::optional<QString> categoryID, RoundChoice current);

}  // namespace quelvas::kit
