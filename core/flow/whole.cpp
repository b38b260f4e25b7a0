// A category's rows as the core's own routes leave them: the rules a web
// change must keep before "Aceptar" writes it.
#include <fmt/format.h>

#include <map>
#include <set>

#include "core/engine/bracket/bracket.hpp"
#include "core/flow/play.hpp"
#include "core/flow/service.hpp"

namespace quelvas::flow {

using contract::fail;
using store::Value;

namespace {

// A player's name here, "Por definir" for an empty place.
std::string nameOf(store::Querier& q, const std::optional<std::string>& id) {
  // A failed query and a missing row give the same words, so a refusal can still be written when
  // the name cannot be read. The caller sees no error from here.
  if (!id) return "Por definir";
  auto row = q.query_one("SELECT name FROM users WHERE id = ?", {Value(*id)});
  if (!row || !*row) return "un jugador que no está en este equipo";
  return (**row)[0].as_text();
}

// Raises the first byte when it is a plain a–z letter: "la Final" gives "La Final". An accented
// initial starts with a byte outside that range and stays as it is, as does an empty string.
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// "de la Final", "del partido por el 3er lugar", "de Semifinal 1".
std::string ofMatch(const std::string& name) {
  return name.starts_with("el ") ? "del " + name.substr(3) : "de " + name;
}

// Looks for the rows the format has no place for: groups under "single_elim", a bracket under
// "round_robin". One such row is enough to refuse.
Result<> checkFormat(store::Querier& q, std::string_view categoryID, const std::string& category,
                     const std::string& format) {
  const char* drawn = format == "single_elim"   ? "SELECT 1 FROM groups WHERE category_id = ?"
                      : format == "round_robin" ? "SELECT 1 FROM brackets WHERE category_id = ?"
                                                : nullptr;
  // Any other format passes here, whatever has been drawn.
  if (!drawn) return {};
  auto row = q.query_one(drawn, {Value(categoryID)});
  // Two answers to tell apart: without an outer value the query failed and its error goes up; with
  // an empty inner one nothing was drawn and the format stands.
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  return fail("SETTING_LOCKED",
              fmt::format("«{}» quedaría en «{}» con {}: para aceptarlo, borra primero los grupos y la llave "
                          "(«Borrar grupos y llave…»), o descarta este cambio.",
                          category, format == "single_elim" ? "Solo llave" : "Solo grupos",
                          format == "single_elim" ? "sus grupos sorteados" : "su llave"));
}

// Each group plays one match between every two of its members, and no other.
Result<> checkGroups(store::Querier& q, std::string_view categoryID, const std::string& category) {
  auto groups =
      q.query("SELECT id, name FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order", {categoryID});
  if (!groups) return std::unexpected(groups.error());
  for (const auto& g : *groups) {
    const std::string& groupID = g[0].as_text();
    const std::string where = fmt::format("En el {} de «{}»", g[1].as_text(), category);
    auto members = q.query("SELECT user_id FROM group_members WHERE group_id = ? ORDER BY seed", {Value(groupID)});
    if (!members) return std::unexpected(members.error());
    // The vector keeps the seed order, so the pair named as missing below is the first by seed;
    // the set answers whether a player is a member.
    std::vector<std::string> order;
    std::set<std::string> in;
    for (const auto& m : *members) {
      order.push_back(m[0].as_text());
      in.insert(m[0].as_text());
    }
    auto matches =
        q.query("SELECT p1_id, p2_id FROM group_matches WHERE group_id = ? ORDER BY round, id", {Value(groupID)});
    if (!matches) return std::unexpected(matches.error());
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& m : *matches) {
      const auto p1 = m[0].opt_text(), p2 = m[1].opt_text();
      for (const auto& p : {p1, p2}) {
        // An empty place is refused too, as "Por definir". Past this loop both p1 and p2 hold a
        // value, which the dereferences below rely on.
        if (p && in.contains(*p)) continue;
        return fail(kConflictBlocked,
                    fmt::format("{}, el partido {} vs {} quedaría con {}, que no es del grupo: un grupo juega solo "
                                "entre sus integrantes. Descarta este cambio.",
                                where, nameOf(q, p1), nameOf(q, p2), nameOf(q, p)));
      }
      // Sorted by id, so A vs B and B vs A give the same key and the second of them fails to
      // insert. minmax returns references into p1 and p2; the set stores copies.
      auto pair = std::minmax(*p1, *p2);
      if (!pairs.insert(pair).second) {
        return fail(kConflictBlocked,
                    fmt::format("{}, {} y {} quedarían con dos partidos: en un grupo se juega una vez "
                                "con cada uno. Descarta este cambio.",
                                where, nameOf(q, p1), nameOf(q, p2)));
      }
    }
    // The pairs found are distinct and all between members, so what can still be wrong is a
    // missing one. Four members need 6 pairs; a group of one or none needs no match and passes.
    for (size_t i = 0; i < order.size(); ++i) {
      for (size_t j = i + 1; j < order.size(); ++j) {
        if (pairs.contains(std::minmax(order[i], order[j]))) continue;
        return fail(kConflictBlocked,
                    fmt::format("{}, {} y {} quedarían sin su partido: cada integrante de un grupo juega "
                                "una vez con cada uno. Descarta este cambio.",
                                where, nameOf(q, order[i]), nameOf(q, order[j])));
      }
    }
  }
  return {};
}

// Every fed place names a match that is there and holds whom it sends on;
// a match with a result waits for none of its places; a winner is one of
// the match's players.
Result<> checkBracket(store::Querier& q, std::string_view categoryID, const std::string& category) {
  // The last column counts a match as having a result if it has a winner, a playing time or at
  // least one set. The comparison in ORDER BY is 0 or 1 and puts the third place match last, so a
  // fault in the main rounds is reported before one there.
  auto rows = q.query(
      "SELECT m.round, m.position, m.p1_id, m.p2_id, m.p1_source, m.p2_source, m.p1_source_ref, m.p2_source_ref, "
      "m.winner_id, (m.winner_id IS NOT NULL OR m.played_at IS NOT NULL OR "
      "(m.sets IS NOT NULL AND json_array_length(m.sets) > 0)) "
      "FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id WHERE b.category_id = ? "
      "ORDER BY m.round = ?, m.round, m.position",
      {Value(categoryID), Value(bracket::kThirdPlaceRound)});
  if (!rows) return std::unexpected(rows.error());
  // Index 0 of each array is the p1 side and index 1 the p2 side, so one loop can check both
  // places.
  struct Match {
    int64_t round = 0, position = 0;
    std::optional<std::string> p[2], source[2], ref[2], winner;
    bool hasResult = false;
  };
  std::map<std::string, Match> byRef;
  std::vector<Match> all;
  int64_t finalRound = 0;
  for (const auto& r : *rows) {
    Match m{r[0].as_int(),
            r[1].as_int(),
            {r[2].opt_text(), r[3].opt_text()},
            {r[4].opt_text(), r[5].opt_text()},
            {r[6].opt_text(), r[7].opt_text()},
            r[8].opt_text(),
            r[9].as_int() != 0};
    // The third place match has a round number of its own. Letting it into the maximum would shift
    // which round bracketMatchName takes for the final.
    if (m.round != bracket::kThirdPlaceRound) finalRound = std::max(finalRound, m.round);
    // Copied into the map before the move on the next line empties m; the other way round the map
    // would hold matches without players.
    byRef[bracket::matchRef(m.round, m.position)] = m;
    all.push_back(std::move(m));
  }
  const std::string where = fmt::format("En la llave de «{}»", category);
  auto named = [&](const Match& m) { return bracketMatchName(m.round, m.position, finalRound); };
  for (const Match& m : all) {
    // These are optionals: a match without a winner skips the test, and a winner never equals an
    // empty place.
    if (m.winner && m.winner != m.p[0] && m.winner != m.p[1]) {
      return fail(kConflictBlocked,
                  fmt::format("{}, el ganador {} no sería uno de sus jugadores. Descarta este cambio.", where,
                              ofMatch(named(m))));
    }
    for (int side = 0; side < 2; ++side) {
      const std::string source = m.source[side].value_or("");
      const bool loser = source == bracket::kSourceBracketLoser;
      // Other sources, or none, mean the place is not fed by a match of the bracket, so there is
      // nothing to compare it with.
      if (!loser && source != bracket::kSourceBracketWinner && source != bracket::kSourcePlayInWinner) continue;
      const char* who = loser ? "al perdedor" : "al ganador";
      auto feeder = byRef.find(m.ref[side].value_or(""));
      if (feeder == byRef.end()) {
        return fail(kConflictBlocked,
                    fmt::format("{}, {} espera {} de un partido que ya no estaría en la llave. Descarta "
                                "este cambio.",
                                where, named(m), who));
      }
      const Match& f = feeder->second;
      // With the feeder undecided, whoever stands in the place is not compared. The match itself
      // must have no result, since that would have been played before its player was known.
      if (!f.winner) {
        if (!m.hasResult) continue;  // the place waits, as after an emptied sheet
        return fail(kConflictBlocked,
                    fmt::format("{}, {} quedaría con resultado sin {} {}: primero borra ese resultado "
                                "aquí, o descarta este cambio.",
                                where, capitalised(named(m)), loser ? "el perdedor" : "el ganador", ofMatch(named(f))));
      }
      std::optional<std::string> sent = f.winner;
      // The loser is the feeder's other place. If Ana beats Dora, a winner's place must hold Ana
      // and a loser's place Dora. The feeder's winner must be one of its two players for this to
      // be right, which the test above checks on each match.
      if (loser) sent = f.winner == f.p[0] ? f.p[1] : f.p[0];
      // A feeder with a winner but an empty other place has no loser to send, so a place waiting
      // for that loser is not checked.
      if (!sent || m.p[side] == sent) continue;
      return fail(kConflictBlocked, fmt::format("{}, {} quedaría con {} donde va {}, {} {}. Descarta este cambio.",
                                                where, named(m), nameOf(q, m.p[side]), nameOf(q, sent),
                                                loser ? "perdedor" : "ganador", ofMatch(named(f))));
    }
  }
  return {};
}

}  // namespace

// Changes nothing and stops at the first refusal or database error; both come back the same way.
// It reads through the querier it is given, so inside a transaction it judges the rows as that
// transaction leaves them.
Result<> checkCategoryWhole(store::Querier& q, std::string_view categoryID) {
  auto cat = q.query_one("SELECT name, format, best_of_groups, best_of_bracket FROM categories WHERE id = ?",
                         {Value(categoryID)});
  if (!cat) return std::unexpected(cat.error());
  // A category that is not there passes: after its deletion there is nothing left to judge.
  if (!*cat) return {};
  const store::Row& c = **cat;
  const std::string name = c[0].as_text();
  if (auto r = checkFormat(q, categoryID, name, c[1].as_text()); !r) return r;
  if (auto r = checkBestOf(q, categoryID, "best_of_groups", c[2].as_int()); !r) return r;
  if (auto r = checkBestOf(q, categoryID, "best_of_bracket", c[3].as_int()); !r) return r;
  if (auto r = checkGroups(q, categoryID, name); !r) return r;
  return checkBracket(q, categoryID, name);
}

}  // namespace quelvas::flow
