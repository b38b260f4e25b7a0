/*
 * Turns a category's groups and bracket into a list of rounds with matches left to schedule, and
 * loads both from the API to do so. loadRounds passes what it read to roundOptions and chooses the
 * first option; its early exits hand back the caller's state instead.
 */
#include "app/kit/round_options.hpp"

#include <map>

#include "app/kit/convert.hpp"

namespace quelvas::kit {

namespace {
// A draft result still counts as to play.
bool toPlay(const wire::Match& m) { return m.status != wire::MatchStatus::played; }
}  // namespace

QList<RoundOption> roundOptions(const std::vector<wire::Group>& groups, const std::optional<wire::Bracket>& bracket) {
  QList<RoundOption> out;

  // Group rounds count from 1; a match read without a round has 0 and is
  // left out.
  std::map<int64_t, QList<wire::Match>> byRound;
  // Matches of one round share an entry across groups, in group order. The numeric key puts round
  // 2 before round 10, which the text ids would not.
  for (const auto& group : groups) {
    for (const auto& m : group.matches) {
      if (toPlay(m) && m.round >= 1) byRound[m.round].push_back(m);
    }
  }
  for (auto& [round, matches] : byRound) {
    out.push_back(
        {QStringLiteral("g%1").arg(round), QStringLiteral("Grupos · ronda %1").arg(round), std::move(matches)});
  }

  if (!bracket) return out;
  for (const auto& round : bracket->rounds) {
    QList<wire::Match> ready;
    for (const auto& m : round.matches) {
      if (toPlay(m) && m.p1.player && m.p2.player) ready.push_back(m);
    }
    if (ready.isEmpty()) continue;
    out.push_back({QStringLiteral("b%1").arg(round.round),
                   round.label.empty() ? QStringLiteral("Llave") : qs(round.label), std::move(ready)});
  }
  return out;
}

QCoro::Task<RoundChoice> loadRounds(Api api, std::optional<QString> categoryID, RoundChoice current) {
  if (!categoryID) co_return current;

  auto groups = co_await api.listGroups(*categoryID);
  if (!groups) {
    if (groups.error().isCancelled()) co_return current;
    current.error = failureText(groups.error());
    co_return current;
  }
  // Only after the groups: the two requests never run together.
  auto bracket = co_await api.getBracket(*categoryID);
  if (!bracket && bracket.error().isCancelled()) co_return current;

  // Built afresh, so the old choice and message do not carry over.
  RoundChoice next;
  next.rounds = roundOptions(*groups, bracket ? std::optional(std::move(*bracket)) : std::nullopt);
  if (!next.rounds.isEmpty()) next.roundKey = next.rounds.first().id;
  co_return next;
}

}  // namespace quelvas::kit
