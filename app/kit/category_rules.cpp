/*
 * Turns the wire records of a category into what its screen shows and permits: tabs, tiles,
 * buttons, player lists and the sentences beside them. The functions take records by reference, or
 * by a pointer that may be null when something is not at hand, return new values and keep nothing
 * between calls. stepButton takes the answer of categoryAllows and drops a drawing button
 * accordingly. The longest path is bracketDrift: it gathers entrants and qualifiers, has
 * seedLayout work out which seed each place stands for, lets movedIn compare them match by match,
 * and bracketDriftDetail puts the outcome into words.
 */
#include "app/kit/category_rules.hpp"

#include <QHash>
#include <algorithm>
#include <array>

#include "app/kit/category_drafts.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "core/engine/bracket/bracket.hpp"

namespace quelvas::kit {

// The switch has no default, so a compiler that checks enum switches can point out a tab added
// without a label. The empty string after it answers for a value outside the enum.
QString tabLabel(CategoryTab tab) {
  switch (tab) {
    case CategoryTab::summary: return QStringLiteral("Resumen");
    case CategoryTab::players: return QStringLiteral("Jugadores");
    case CategoryTab::groups: return QStringLiteral("Grupos");
    case CategoryTab::standings: return QStringLiteral("Posiciones");
    case CategoryTab::bracket: return QStringLiteral("Llave");
    case CategoryTab::matches: return QStringLiteral("Partidos");
  }
  return {};
}

QList<CategoryTab> visibleTabs(const wire::Category* category) {
  using T = CategoryTab;
  // The pointer is tested before the format is read. A format that neither test names falls
  // through to the full list.
  if (category && category->format == wire::Format::singleElim) return {T::summary, T::players, T::bracket, T::matches};
  if (category && category->format == wire::Format::roundRobin) {
    return {T::summary, T::players, T::groups, T::standings, T::matches};
  }
  return {T::summary, T::players, T::groups, T::standings, T::bracket, T::matches};
}

QList<StatTile> statTiles(const wire::Category& c) {
  auto of = [](int64_t a, int64_t b) { return QStringLiteral("%1 de %2").arg(a).arg(b); };
  const auto& n = c.counts;
  // Without a positive max_players the tile counts against 16: 5 approved and a maximum of 0 read
  // "5 de 16".
  QList<StatTile> out{{QStringLiteral("Inscritos"), of(n.approved, c.max_players > 0 ? c.max_players : 16)}};
  if (n.pending > 0) out.append({QStringLiteral("Por aprobar"), QString::number(n.pending)});
  if (n.group_matches_total > 0) {
    out.append({QStringLiteral("Partidos de grupo"), of(n.group_matches_played, n.group_matches_total)});
  }
  // The total decides, not the played count, so a bracket just made already shows "0 de 8".
  if (n.bracket_matches_total > 0) {
    out.append({QStringLiteral("Partidos de llave"), of(n.bracket_matches_played, n.bracket_matches_total)});
  }
  return out;
}

StepButton stepButton(std::optional<wire::NextStepKey> key, const CategoryAllows& allows) {
  using A = StepAction;
  using K = wire::NextStepKey;
  if (!key) return {};
  switch (*key) {
    case K::enroll: return {QStringLiteral("Inscribir jugadores"), A::goPlayers};
    case K::generateGroups:
      // Of all the steps, the two that draw look at allows; the ones that only lead to another
      // tab, and closing, keep their button in a frozen category.
      if (!allows.draw) return {};
      return {QStringLiteral("Generar grupos"), A::generateGroups};
    case K::loadResults: return {QStringLiteral("Ir a los grupos"), A::goGroups};
    case K::generateBracket:
      if (!allows.draw) return {};
      return {QStringLiteral("Generar la llave"), A::generateBracket};
    case K::completeBracket: return {QStringLiteral("Ir a la llave"), A::goBracket};
    case K::closeCategory: return {QStringLiteral("Cerrar categoría"), A::closeCategory};
    case K::done: break;
  }
  return {};
}

namespace {

// The title of the bracket round in which a player lost a decided match
// (the third-place match aside: its loser still placed there), or "".
QString roundLost(const wire::Bracket* b, const std::string& playerID) {
  if (!b || playerID.empty()) return {};
  QString out;
  for (const auto& r : b->rounds) {
    if (r.round == bracket::kThirdPlaceRound) continue;
    for (const auto& m : r.matches) {
      // A match with a winner but one empty side has no loser, so it is passed over. This test
      // also has to come before the next line, which reads both players without checking them.
      if (!m.winner_id || !bothPlayers(m) || *m.winner_id == playerID) continue;
      // The search goes on after a hit, so with several losses the last one listed names the
      // round.
      if (m.p1.player->id == playerID || m.p2.player->id == playerID) out = roundTitle(r);
    }
  }
  return out;
}

}  // namespace

QList<PlacementRow> placementRows(const wire::Placement& placement, const wire::Bracket* bracket) {
  QList<PlacementRow> out;
  out.reserve(static_cast<qsizetype>(placement.places.size()));
  for (const auto& p : placement.places) {
    const QString stage = qs(p.reached);
    // Only the stage "bracket" needs the round looked up. With no bracket at hand or no lost match
    // the title stays empty, and stageLabel then gives the general name of the stage.
    const QString lostIn = stage == u"bracket" ? roundLost(bracket, p.player.id) : QString();
    out.append({p.place, p.player.name.empty() ? QStringLiteral("—") : qs(p.player.name), stageLabel(stage, lostIn)});
  }
  return out;
}

std::vector<wire::Match> allMatches(const std::vector<wire::Group>& groups, const wire::Bracket* bracket) {
  std::vector<wire::Match> out;
  for (const auto& g : groups) out.insert(out.end(), g.matches.begin(), g.matches.end());
  if (bracket) {
    for (const auto& r : bracket->rounds) out.insert(out.end(), r.matches.begin(), r.matches.end());
  }
  return out;
}

CategoryAllows categoryAllows(const wire::Category* category, std::optional<wire::TournamentStatus> tournament) {
  using S = wire::TournamentStatus;
  CategoryAllows out;
  // An empty optional equals no status, so a tournament not read yet freezes nothing. The category
  // is judged by closed_at and not by its state: one whose final is decided but which is not
  // closed can still have its results corrected.
  if (tournament == S::finished || tournament == S::archived) {
    out.frozen = Frozen::tournamentFinished;
    out.reason = QStringLiteral("El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.");
    out.unfreezeLabel = QStringLiteral("Volver a poner en juego");
  } else if (category && category->closed_at) {
    out.frozen = Frozen::categoryClosed;
    out.reason = QStringLiteral("La categoría está cerrada: reábrela para cambiar sus partidos.");
    out.unfreezeLabel = QStringLiteral("Reabrir categoría");
  } else {
    return out;
  }
  // Frozen: no change of its play at all.
  out.results = out.swaps = out.draw = out.schedule = out.reset = out.registrations = false;
  return out;
}

QStringList unfinishedCategories(const std::vector<wire::Category>& categories) {
  QStringList out;
  for (const auto& c : categories) {
    if (c.state != wire::CategoryState::finished) out << qs(c.name);
  }
  return out;
}

std::vector<wire::Registration> pendingRegistrations(const std::vector<wire::Registration>& all) {
  std::vector<wire::Registration> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const auto& r) { return r.status == wire::RegistrationStatus::pending; });
  return out;
}

std::vector<wire::Registration> approvedRegistrations(const std::vector<wire::Registration>& all) {
  std::vector<wire::Registration> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const auto& r) { return r.status == wire::RegistrationStatus::approved; });
  // The sort must be stable: all unseeded players compare equal at 999, and a plain sort could
  // shuffle them. Seeds 3, none, 1, none come out as 1, 3, none, none, with the two unseeded in
  // the order they arrived.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.seed.value_or(999) < b.seed.value_or(999); });
  return out;
}

QSet<QString> enrolledIDs(const std::vector<wire::Registration>& all) {
  QSet<QString> out;
  for (const auto& r : all) {
    if (r.status != wire::RegistrationStatus::rejected) out.insert(qs(r.player.id));
  }
  return out;
}

QString playerDetail(const wire::Player& p) {
  QString points = QString::number(p.ranking_points) + QStringLiteral(" pts");
  if (!p.club_name || p.club_name->empty()) return points;
  return qs(p.club_name) + QStringLiteral(" · ") + points;
}

QString enrollCaption(qsizetype selected) {
  return selected > 0 ? QStringLiteral("Inscribir %1").arg(selected) : QStringLiteral("Inscribir");
}

QString namesLine(const QStringList& names) {
  // value(0) gives an empty string for an empty list, where first() would need an element.
  if (names.size() < 2) return names.value(0);
  return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + names.last();
}

QString removalReason(const wire::Registration& r, const wire::Category* category,
                      const std::vector<wire::Group>& groups, const wire::Bracket* bracket) {
  // The reasons are tried from the most final to the least: a finished category, then the bracket,
  // then a group. A player who is in both a group and the bracket is therefore told of the
  // bracket.
  if (category && (category->state == wire::CategoryState::finished || category->closed_at)) {
    return QStringLiteral("La categoría ya terminó.");
  }
  const std::string& player = r.player.id;
  auto plays = [&](const wire::Slot& s) { return s.player && s.player->id == player; };
  if (bracket) {
    for (const auto& round : bracket->rounds) {
      for (const auto& m : round.matches) {
        if (plays(m.p1) || plays(m.p2)) return QStringLiteral("Ya está en la llave.");
      }
    }
  }
  for (const auto& g : groups) {
    for (const auto& m : g.members) {
      if (m.id == player) return QStringLiteral("Ya está en un grupo.");
    }
  }
  return {};
}

namespace {

// Blanks, tabs and the other space separators; not line breaks.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

QString trimmedName(const QString& name) {
  // QString::trimmed would take line breaks off too, hence the two indexes. For two blanks, "Al",
  // a blank and a tab, start stops at 2 and end at 4, which leaves "Al". In a name of blanks alone
  // they meet, and the result is empty.
  qsizetype start = 0;
  qsizetype end = name.size();
  while (start < end && isBlank(name[start])) ++start;
  while (end > start && isBlank(name[end - 1])) --end;
  return name.mid(start, end - start);
}

bool canCreatePlayer(const QString& name) { return visibleLetters(name) >= 3; }

std::optional<int64_t> readRanking(const QString& text) {
  QString t = text.trimmed();
  bool ok = false;
  // The Chilean reading comes first, so "1.200" is one thousand two hundred; the C locale is tried
  // only when that fails. A number too big for 64 bits leaves ok false in both and ends as
  // nothing, like letters do.
  qlonglong v = spanishChile().toLongLong(t, &ok);
  if (!ok) v = QLocale::c().toLongLong(t, &ok);
  if (!ok) return std::nullopt;
  return static_cast<int64_t>(v);
}

// Writes with the locale that readRanking tries first, so a grouped number the field shows reads
// back as the same value.
QString rankingText(int64_t points) { return spanishChile().toString(static_cast<qlonglong>(points)); }

int playedMatches(const wire::Group& group) {
  return static_cast<int>(
      std::count_if(group.matches.begin(), group.matches.end(), [](const auto& m) { return m.status == wire::MatchStatus::played; }));
}

bool bothPlayers(const wire::Match& m) { return m.p1.player && m.p2.player; }

bool isWinner(const wire::Match& m, const wire::Slot& slot) {
  return m.winner_id && slot.player && *m.winner_id == slot.player->id;
}

QString roundTitle(const wire::BracketRound& round) {
  if (!round.label.empty()) return qs(round.label);
  return QStringLiteral("Ronda %1").arg(round.round);
}

namespace {

// The source matters as much as the player: somebody moved on by a result sits in later slots as
// well, and those say nothing about where the draw put him.
bool isEntrant(const wire::Slot& slot) {
  return slot.player && (slot.source == wire::SlotSource::groupWinner || slot.source == wire::SlotSource::seed);
}

// The matches where entrants start: the play-in round (0) and the first
// round of the bracket.
bool entrantRound(const wire::BracketRound& r, int64_t first) { return r.round == 0 || r.round == first; }

// One current qualifier: his seed now (from 0) and where he stands.
struct Standing {
  int64_t seed = 0;
  int64_t rank = 0;
  QString name;
  QString group;
};

// The seed each entrant place of the bracket's first matches stands for,
// by round and position, then side (-1: a bye or a play-in winner's
// place). The engine lays out `entrants` seeds for the bracket's size
// again; without moving anybody, so each place gets its own seed. Nothing
// when the bracket's places are not laid out that way (then no place is
// judged).
std::optional<QHash<QPair<int64_t, int64_t>, std::array<int64_t, 2>>> seedLayout(const wire::Bracket& b,
                                                                                 int64_t first, int64_t entrants) {
  int64_t firstMatches = 0;
  for (const auto& r : b.rounds) {
    if (r.round == first) firstMatches = static_cast<int64_t>(r.matches.size());
  }
  // The main bracket's size comes from its first round: 2 matches make 4 places. A play-in can at
  // most double that, so 4 places take up to 8 entrants, and 6 fit.
  const int64_t size = 2 * firstMatches;
  if (entrants < 2 || size < 2 || !bracket::isPowerOf2(size) || entrants > 2 * size) return std::nullopt;
  std::vector<bracket::Entrant> dummies;
  for (int64_t i = 0; i < entrants; ++i) {
    dummies.push_back({i + 1, std::to_string(i), std::string(bracket::kSourceSeed), ""});
  }
  auto laid = bracket::GenerateMainBracket(dummies, size);
  if (!laid) return std::nullopt;
  QHash<QPair<int64_t, int64_t>, std::array<int64_t, 2>> out;
  for (const auto& m : laid->Matches) {
    // Later rounds hold winners and no seeds. The engine's first round is 1, while the stored
    // bracket's may have another number, so it is filed under that one to be found again below.
    if (m.Round != 0 && m.Round != 1) continue;
    auto seedOf = [](const std::string& id) { return id.empty() ? int64_t{-1} : std::stoll(id); };
    out.insert({m.Round == 0 ? 0 : first, m.Position}, {seedOf(m.P1), seedOf(m.P2)});
  }
  // The stored matches have their entrants where the layout has seeds.
  for (const auto& r : b.rounds) {
    if (!entrantRound(r, first)) continue;
    for (size_t i = 0; i < r.matches.size(); ++i) {
      const auto& m = r.matches[i];
      auto it = out.constFind({r.round, m.position.value_or(static_cast<int64_t>(i) + 1)});
      if (it == out.cend()) return std::nullopt;
      // Only the number of entrants is compared, not their side, so a match whose players were
      // inverted still fits. One entrant beside a bye fits {0, -1} as well as {-1, 0}.
      if (isEntrant(m.p1) + isEntrant(m.p2) != ((*it)[0] >= 0) + ((*it)[1] >= 0)) return std::nullopt;
    }
  }
  return out;
}

// The qualifiers of a match who hold a place of another tier than their
// seed's now. Each is first matched with his own side's place, then with
// the other one (sides inverted); who is left holds a place not his.
QStringList movedIn(const wire::Match& m, const std::array<int64_t, 2>& seeds,
                    const QHash<QString, Standing>& now) {
  struct Side {
    QString id;
    int64_t tier = 0;
    bool qualifies = true;
    bool matched = false;
  };
  std::vector<Side> players;
  std::vector<std::pair<int64_t, bool>> places;  // tier, taken
  const wire::Slot* sides[] = {&m.p1, &m.p2};
  for (int side = 0; side < 2; ++side) {
    // A side without a seed adds no place; -2 merely fills the tier of an entrant found there who
    // no longer qualifies, and he is not reported in any case.
    const int64_t own = seeds[side] >= 0 ? bracket::bandaDeSeed(seeds[side]) : -2;
    if (seeds[side] >= 0) places.push_back({own, false});
    if (!isEntrant(*sides[side])) continue;
    const QString id = qs(sides[side]->player->id);
    auto it = now.constFind(id);
    // Who no longer qualifies is said as such; he keeps his own place.
    if (it == now.cend()) players.push_back({id, own, false});
    else players.push_back({id, bracket::bandaDeSeed(it->seed)});
  }
  // Own side first: both places filled, in side order.
  if (players.size() == places.size()) {
    // This pass decides who is named when two players suit one place. Say the places are the tiers
    // of seeds 1 and 4, held by ana and eva, whose seeds are now 3 and 4. Both belong to tier 3–4;
    // eva keeps her own place, and ana is the one who moved. Without the pass ana would take eva's
    // place and eva would be named.
    for (size_t i = 0; i < players.size(); ++i) {
      if (players[i].tier == places[i].first) players[i].matched = places[i].second = true;
    }
  }
  QStringList out;
  for (auto& p : players) {
    if (p.matched) continue;
    // Each place can be claimed once, so two players of one tier cannot both be satisfied by a
    // single place.
    for (auto& [tier, taken] : places) {
      if (!taken && tier == p.tier) {
        taken = p.matched = true;
        break;
      }
    }
    if (!p.matched && p.qualifies) out << p.id;
  }
  return out;
}

}  // namespace

BracketDrift bracketDrift(const wire::Standings* standings, const wire::Bracket* bracket) {
  BracketDrift out;
  if (!standings || !bracket || !standings->complete || standings->groups.empty()) return out;
  // The bracket's first round (round 0 is the play-in).
  int64_t first = 0;
  // Takes the lowest round number from 1 up instead of trusting the order of the list. If there is
  // none, first stays 0 and the places are not judged.
  for (const auto& r : bracket->rounds) {
    if (r.round >= 1 && r.round != bracket::kThirdPlaceRound && (first == 0 || r.round < first)) first = r.round;
  }
  // Entrants, in bracket order, each once.
  QStringList entrantIDs, entrantNames;
  for (const auto& r : bracket->rounds) {
    for (const auto& m : r.matches) {
      for (const wire::Slot* slot : {&m.p1, &m.p2}) {
        if (!isEntrant(*slot)) continue;
        QString id = qs(slot->player->id);
        // Skipping a repeated id before either append keeps the two lists in step; the names of
        // the extras are later read by the index of their id.
        if (entrantIDs.contains(id)) continue;
        entrantIDs << id;
        entrantNames << qs(slot->player->name);
      }
    }
  }
  // The qualifiers as the bracket seeds them: by place in the group, then
  // by the groups' order.
  struct Qualifier {
    int64_t rank;
    size_t group;
    QString id;
  };
  std::vector<Qualifier> seeded;
  QHash<QString, Standing> now;
  for (size_t gi = 0; gi < standings->groups.size(); ++gi) {
    const auto& g = standings->groups[gi];
    for (const auto& row : g.rows) {
      if (!row.qualified) continue;
      QString id = qs(row.player.id);
      // The seed is a placeholder until all qualifiers are known and sorted; the name and the
      // group are kept here for the sentences about moves.
      now.insert(id, {0, row.rank, qs(row.player.name), qs(g.name)});
      seeded.push_back({row.rank, gi, id});
      if (!entrantIDs.contains(id)) out.missing << qs(row.player.name);
    }
  }
  for (qsizetype i = 0; i < entrantIDs.size(); ++i) {
    if (!now.contains(entrantIDs[i])) out.extra << entrantNames[i];
  }

  // The places, judged only while the bracket holds as many entrants as
  // qualify now (otherwise every seed after a change moved).
  if (first == 0 || static_cast<qsizetype>(seeded.size()) != entrantIDs.size()) return out;
  std::stable_sort(seeded.begin(), seeded.end(), [](const Qualifier& a, const Qualifier& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.group < b.group;
  });
  // With three groups of two qualifiers, the winners get seeds 0, 1 and 2 and the seconds 3, 4 and
  // 5. The ids were put into the hash together with the list, so this fills existing entries.
  for (size_t i = 0; i < seeded.size(); ++i) now[seeded[i].id].seed = static_cast<int64_t>(i);
  const auto layout = seedLayout(*bracket, first, static_cast<int64_t>(seeded.size()));
  // Without a layout the missing and extra players found so far still stand; only the moves go
  // unsaid.
  if (!layout) return out;
  QSet<QString> moved;
  for (const auto& r : bracket->rounds) {
    if (!entrantRound(r, first)) continue;
    for (size_t i = 0; i < r.matches.size(); ++i) {
      const auto& m = r.matches[i];
      // The key must be built as in seedLayout, list order standing in for an absent position.
      // seedLayout returns nothing if one of these matches has no entry, so the lookup here does
      // not fall back on a default.
      const auto seeds = layout->value({r.round, m.position.value_or(static_cast<int64_t>(i) + 1)});
      for (const QString& id : movedIn(m, seeds, now)) moved.insert(id);
    }
  }
  // The set has no order of its own, so the standings are walked again to list the moves group by
  // group.
  for (const auto& g : standings->groups) {
    for (const auto& row : g.rows) {
      const QString id = qs(row.player.id);
      if (!moved.contains(id)) continue;
      const Standing& s = now[id];
      out.moved << QStringLiteral("%1 es ahora %2º del %3").arg(s.name).arg(s.rank).arg(s.group);
    }
  }
  return out;
}

QString bracketDriftTitle() { return QStringLiteral("La llave ya no coincide con las posiciones de los grupos."); }

QString bracketDriftDetail(const BracketDrift& drift) {
  QStringList parts;
  if (!drift.missing.isEmpty()) {
    parts << QStringLiteral("Clasifican y no están en la llave: %1.").arg(drift.missing.join(QStringLiteral(", ")));
  }
  if (!drift.extra.isEmpty()) {
    parts << QStringLiteral("Están en la llave sin clasificar: %1.").arg(drift.extra.join(QStringLiteral(", ")));
  }
  if (!drift.moved.isEmpty()) parts << namesLine(drift.moved) + u'.';
  // The advice is added whatever the drift holds, so an empty drift would still yield this
  // sentence: ask any() before showing the text.
  parts << QStringLiteral("Regenera la llave para armarla con los clasificados de ahora.");
  return parts.join(u' ');
}

}  // namespace quelvas::kit
