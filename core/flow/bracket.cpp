// The category's single-elimination bracket and its final placement.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/engine/bracket/bracket.hpp"
#include "core/flow/play.hpp"
#include "core/flow/service.hpp"

namespace quelvas::flow {

using contract::fail;

namespace {

// The engine marks an absent player or reference with an empty string, while the tables hold NULL.
// placementOf turns it back the other way.
json jsonOrNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// Whether each place of every match can ever hold a player. A place fed by a
// match can as soon as that match can have one player; a bye never can.
// Matches come in play order (play-in first, then round by round).
bool semifinalsHaveTwoPlayers(const std::vector<bracket::Match>& matches, int64_t rounds) {
  // Filled while the matches are walked, and a reference not yet in it counts as unable to give a
  // player. That is why the play order matters: a match listed before its feeders would look
  // empty.
  std::map<std::string, bool> canHaveAPlayer;  // by match reference
  auto placeCan = [&](const std::string& source, const std::string& ref) {
    if (source == bracket::kSourceBye) return false;
    if (source == bracket::kSourceBracketWinner || source == bracket::kSourcePlayInWinner) {
      auto it = canHaveAPlayer.find(ref);
      return it != canHaveAPlayer.end() && it->second;
    }
    // Seeds and group places hold a player from the start.
    return true;
  };
  int semis = 0;
  for (const auto& m : matches) {
    const bool c1 = placeCan(m.P1Source, m.P1SourceRef);
    const bool c2 = placeCan(m.P2Source, m.P2SourceRef);
    // One player is enough to pass someone on: a match against a bye still sends its player to the
    // next round.
    canHaveAPlayer[bracket::matchRef(m.Round, m.Position)] = c1 || c2;
    // The semifinals are the round before the final. With 3 entrants in a bracket of 4 there are 2
    // rounds, and R1M1 pairs seed 1 with a bye, so the answer is false. With 5 in a bracket of 8
    // the byes are in round 1 and both semifinals in round 2 can fill up.
    if (m.Round == rounds - 1) {
      if (!c1 || !c2) return false;
      ++semis;
    }
  }
  return semis == 2;
}

}  // namespace

// Gives the entrants in seeding order. When the category has groups only their qualified rows
// count, and the registrations are not read even if no row qualifies; without groups it is every
// approved registration by ranking.
Result<std::vector<qualifier>> loadQualifiers(Tx& tx, std::string_view categoryID, int64_t q) {
  auto tables = computeStandings(tx, categoryID, q);
  if (!tables) return std::unexpected(tables.error());

  std::vector<qualifier> out;
  if (!tables->Groups.empty()) {
    int64_t order = 0;
    for (const auto& g : tables->Groups) {
      // One unfinished group refuses the whole list, since its places could still change.
      if (g.Incomplete) {
        return fail("GROUPS_INCOMPLETE",
                    fmt::format("group {} has unplayed matches ({}/{})", g.Name, g.Played, g.Total));
      }
      for (const auto& row : g.Rows) {
        if (!row.Qualified) continue;
        auto rank = tx.query_one("SELECT ranking_points FROM users WHERE id = ?", {row.UserID});
        if (!rank) return std::unexpected(rank.error());
        // A player without a stored user row is seeded with 0 points and not refused.
        const int64_t points = *rank ? (**rank)[0].as_int() : 0;
        out.push_back({row.UserID, points, g.GroupID, row.Rank, order});
      }
      ++order;
    }
    // All first places come before all second ones, then the order of the groups: A1, B1, A2, B2
    // for two groups with two qualifiers each. Each group has its own order number, so ranking
    // decides only between rows of one group that share a place.
    std::stable_sort(out.begin(), out.end(), [](const qualifier& a, const qualifier& b) {
      if (a.positionInGroup != b.positionInGroup) return a.positionInGroup < b.positionInGroup;
      if (a.groupOrder != b.groupOrder) return a.groupOrder < b.groupOrder;
      return a.ranking > b.ranking;
    });
    return out;
  }

  auto rows = tx.query(
      "SELECT u.id, u.ranking_points FROM registrations r JOIN users u ON u.id = r.user_id "
      "WHERE r.category_id = ? AND r.status = 'approved' ORDER BY u.ranking_points DESC, u.id",
      {categoryID});
  if (!rows) return std::unexpected(rows.error());
  // The empty group id is what tells bracketOp that this entrant is a plain seed.
  for (const auto& r : *rows) out.push_back({r[0].as_text(), r[1].as_int(), "", 0, 0});
  // The sort is stable, so players with equal points keep the id order of the query and the
  // seeding comes out the same on each run.
  std::stable_sort(out.begin(), out.end(),
                   [](const qualifier& a, const qualifier& b) { return a.ranking > b.ranking; });
  return out;
}

Result<> Service::GenerateBracket(std::string_view categoryID) {
  return bracketOp(categoryID, "bracket.generate", false);
}

Result<> Service::RegenerateBracket(std::string_view categoryID) {
  return bracketOp(categoryID, "bracket.regenerate", true);
}

Result<> Service::bracketOp(std::string_view categoryID, std::string_view kind, bool regenerate) {
  // Found first because mutatePlay needs the tournament to open the change. An unknown category
  // stops here.
  auto tournament = tournamentOfCategory(categoryID);
  if (!tournament) return std::unexpected(tournament.error());
  const std::string cat(categoryID);
  json args = {{"category_id", cat}};

  return mutatePlay(*tournament, PlayScope::ofCategory(cat), kind, args, [&](Tx& tx) -> Result<> {
    auto existing = tx.query_one("SELECT id FROM brackets WHERE category_id = ?", {cat});
    if (!existing) return std::unexpected(existing.error());
    std::optional<std::string> oldBracket;
    if (*existing) oldBracket = (**existing)[0].as_text();
    // The checks run in a fixed order: regenerating without a bracket is refused first, then a
    // groups-only format, then generating over an existing bracket. A groups-only category asked
    // to regenerate with no bracket therefore gets NO_BRACKET.
    if (regenerate && !oldBracket) {
      return fail("NO_BRACKET", "no bracket to regenerate; use generate-bracket instead");
    }

    auto format = loadFormat(tx, cat);
    if (!format) return std::unexpected(format.error());
    if (format->Format == "round_robin") {
      return fail("FORMAT_HAS_NO_BRACKET", "this category is groups only: the group tables are the final result");
    }
    if (!regenerate && oldBracket) return fail("BRACKET_EXISTS", "bracket already exists for this category");

    // Loaded, counted and paired before the old bracket is removed, so the refusals come ahead of
    // the first write.
    auto qualifiers = loadQualifiers(tx, cat, format->QualifiersPerGroup);
    if (!qualifiers) return std::unexpected(qualifiers.error());
    if (qualifiers->size() < 2) return fail("NOT_ENOUGH_ENTRANTS", "need at least 2 entrants");

    std::vector<bracket::Entrant> entrants;
    entrants.reserve(qualifiers->size());
    for (size_t i = 0; i < qualifiers->size(); ++i) {
      const qualifier& q = (*qualifiers)[i];
      // The position in the list becomes the seed, counted from 1, so the order given by
      // loadQualifiers decides the pairings.
      bracket::Entrant e{static_cast<int64_t>(i + 1), q.userID, std::string(bracket::kSourceSeed), ""};
      if (!q.groupID.empty()) {
        // The same source is used for every qualifier of a group, second places included; the
        // reference is the group's id.
        e.Source = std::string(bracket::kSourceGroupWinner);
        e.SourceRef = q.groupID;
      }
      entrants.push_back(std::move(e));
    }

    std::vector<bracket::Match> matches;
    int64_t rounds = 0;
    if (format->BracketSize && *format->BracketSize > 3) {
      // A bracket with fewer entrants than half its size would pair two byes
      // in round 1, a match nobody can ever win: use the smallest size that
      // pairs every bye with a player.
      int64_t size = *format->BracketSize;
      while (static_cast<int64_t>(entrants.size()) < size / 2) size /= 2;
      // With 3 entrants and a size of 16 the loop goes 16, 8, 4 and stops, since 3 is not below 2.
      // More entrants than places go the other way: 11 for a size of 8 get three play-in matches
      // in round 0, and more than twice the size is refused.
      auto b = bracket::GenerateMainBracket(entrants, size);
      if (!b) return fail("INVALID_INPUT", b.error().msg());
      matches = std::move(b->Matches);
      rounds = b->Rounds;
    } else {
      // Used when no size is set or it is 3 or less.
      auto b = bracket::GenerateSingleElim(entrants);
      if (!b) return fail("INVALID_INPUT", b.error().msg());
      matches = std::move(b->Matches);
      rounds = b->Rounds;
    }

    if (oldBracket) {
      // Has to go before the new one is written: placementOf reads the matches of every bracket
      // the category has, and old results would mix with the new ones.
      if (auto r = tx.remove("brackets", json{{"id", *oldBracket}}); !r) return r;
    }

    const std::string bracketID = NewID();
    if (auto r = tx.insert("brackets", json{{"id", bracketID}, {"category_id", cat}, {"type", "single_elim"}}); !r) {
      return r;
    }
    // Inserted in the engine's play order, play-in matches first, so the row order follows it as
    // well.
    for (const auto& m : matches) {
      if (auto r = tx.insert("bracket_matches", json{{"id", NewID()},
                                                     {"bracket_id", bracketID},
                                                     {"round", m.Round},
                                                     {"position", m.Position},
                                                     {"p1_id", jsonOrNull(m.P1)},
                                                     {"p2_id", jsonOrNull(m.P2)},
                                                     {"p1_source", m.P1Source},
                                                     {"p2_source", m.P2Source},
                                                     {"p1_source_ref", jsonOrNull(m.P1SourceRef)},
                                                     {"p2_source_ref", jsonOrNull(m.P2SourceRef)}});
          !r) {
        return r;
      }
    }

    // A semifinal against a bye never gives a loser, so the third-place
    // match is added only when both semifinals can be played.
    if (format->ThirdPlace && rounds > 1 && semifinalsHaveTwoPlayers(matches, rounds)) {
      // Both players are still unknown, so only the sources are stored: the losers of the two
      // semifinals. With 3 rounds these are R2M1 and R2M2. The round number lies outside the
      // normal rounds, which keeps this match apart from them.
      if (auto r = tx.insert("bracket_matches", json{{"id", NewID()},
                                                     {"bracket_id", bracketID},
                                                     {"round", bracket::kThirdPlaceRound},
                                                     {"position", 1},
                                                     {"p1_source", bracket::kSourceBracketLoser},
                                                     {"p2_source", bracket::kSourceBracketLoser},
                                                     {"p1_source_ref", bracket::matchRef(rounds - 1, 1)},
                                                     {"p2_source_ref", bracket::matchRef(rounds - 1, 2)}});
          !r) {
        return r;
      }
    }

    // Runs last because a player who faces a bye wins at once and moves on, which needs the next
    // round's match to be stored already.
    return propagateByes(tx, bracketID);
  });
}

Result<league::PlacementResult> Service::Placement(std::string_view categoryID) {
  return placementOf(lookups(), categoryID);
}

// Takes any Querier, so it can read inside a transaction or outside one. A category that does not
// exist gives empty lists, not an error.
Result<league::PlacementResult> placementOf(store::Querier& reader, std::string_view categoryID) {
  // Zero qualifiers per group will do, since the Qualified marks are not read here, only the rank
  // and the figures behind it.
  auto tables = computeStandings(reader, categoryID, 0);
  if (!tables) return std::unexpected(tables.error());

  std::vector<league::GroupInput> groups;
  for (const auto& g : tables->Groups) {
    // A group without rows has no one to place.
    if (g.Rows.empty()) continue;
    league::GroupInput in{g.GroupID, {}};
    for (const auto& r : g.Rows) in.Entries.push_back({r.UserID, r.Rank, r.Points, r.SetsDiff, r.SetsFor});
    groups.push_back(std::move(in));
  }

  auto rows = reader.query(
      "SELECT m.round, m.position, m.p1_id, m.p2_id, m.winner_id, m.p1_source, m.p2_source "
      "FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
      "WHERE b.category_id = ? ORDER BY m.round, m.position",
      {categoryID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<league::BracketMatchInput> matches;
  matches.reserve(rows->size());
  for (const auto& r : *rows) {
    // NULL players and winners become empty strings, the form the engine uses for a place not yet
    // filled.
    matches.push_back({r[0].as_int(), r[1].as_int(), r[2].opt_text().value_or(""), r[3].opt_text().value_or(""),
                       r[4].opt_text().value_or(""), r[5].as_text(), r[6].as_text()});
  }
  // The third-place round is passed along because its number is higher than the final's and would
  // otherwise pass for the last round.
  return league::FinalPlacement(groups, matches, bracket::kThirdPlaceRound);
}

}  // namespace quelvas::flow
