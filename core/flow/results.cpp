// Match results set by set, and the moves of bracket players.
#include <fmt/format.h>

#include <cstdlib>

#include "core/engine/bracket/bracket.hpp"
#include "core/engine/sets/sets.hpp"
#include "core/flow/play.hpp"
#include "core/flow/service.hpp"
#include "core/flow/tournaments.hpp"

namespace quelvas::flow {

using contract::fail;

namespace {

json jsonOrNull(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json sheetJSON(std::span<const SetScore> sets) {
  json out = json::array();
  for (const auto& s : sets) out.push_back(s);
  return out;
}

// What a match has already recorded: a winner, a time played or a non-empty
// sheet. An empty sheet saved as a draft is how a match is cleared.
const char* kHasResult =
    "(winner_id IS NOT NULL OR played_at IS NOT NULL OR (sets IS NOT NULL AND json_array_length(sets) > 0))";

// The final's round: the bracket's highest round but the third-place one.
Result<int64_t> finalRoundOf(Tx& tx, std::string_view bracketID) {
  auto row = tx.query_one("SELECT COALESCE(MAX(round), 0) FROM bracket_matches WHERE bracket_id = ? AND round <> ?",
                          {bracketID, bracket::kThirdPlaceRound});
  if (!row) return std::unexpected(row.error());
  return *row ? (**row)[0].as_int() : 0;
}

// Refuses a save that would change who the match sends on (its winner to
// the next round, its loser to the third-place match) once a receiving match
// has a result of its own: the later result would silently stand on a player
// who no longer belongs there. A save that leaves the match without a winner
// (a draft, the emptied sheet that clears it) sends nobody on, so it changes
// who the match sends on just as another winner does. Every such match is
// named at once.
Result<> checkFedMatches(Tx& tx, const bracketRef& m, const std::string& winner, const std::string& loser) {
  const std::string ref = bracket::matchRef(m.round, m.position);
  struct Feed {
    int64_t round;
    std::string_view source;  // empty: any
    const std::string& player;  // empty: nobody
  };
  const Feed feeds[] = {{m.round + 1, "", winner}, {bracket::kThirdPlaceRound, bracket::kSourceBracketLoser, loser}};
  std::vector<laterMatch> played;
  for (const auto& f : feeds) {
    auto rows = tx.query(fmt::format("SELECT round, position, p1_id, p2_id, p1_source, p2_source, p1_source_ref, "
                                     "p2_source_ref, {} FROM bracket_matches WHERE bracket_id = ? AND round = ?",
                                     kHasResult),
                         {m.bracketID, f.round});
    if (!rows) return std::unexpected(rows.error());
    for (const auto& r : *rows) {
      if (r[8].as_int() == 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (r[6 + side].opt_text() != ref) continue;
        if (!f.source.empty() && r[4 + side].as_text() != f.source) continue;
        // An empty place is what sending nobody leaves.
        if (r[2 + side].opt_text().value_or("") == f.player) continue;
        played.push_back({r[0].as_int(), r[1].as_int()});
        break;
      }
    }
  }
  if (played.empty()) return {};
  auto last = finalRoundOf(tx, m.bracketID);
  if (!last) return std::unexpected(last.error());
  return fail("MATCH_CLOSED", clearFirstMessage(played, *last));
}

// Refuses a result for a bracket match whose two places are not both
// settled, naming what it waits for: a place filled by a match that has no
// winner now waits, whatever player an earlier decision left there.
Result<> checkPlacesSettled(Tx& tx, std::string_view matchID, std::string_view bracketID) {
  const std::string id(matchID);
  std::vector<std::string> awaited;
  std::optional<int64_t> last;  // the final's round, read once when a place waits
  for (int side = 1; side <= 2; ++side) {
    auto feeder = tx.query_one(fmt::format("SELECT f.round, f.position, m.p{}_source FROM bracket_matches m "
                                           "JOIN bracket_matches f ON {} WHERE m.id = ? AND f.winner_id IS NULL",
                                           side, feederOfPlaceSQL(side)),
                               {id});
    if (!feeder) return std::unexpected(feeder.error());
    if (!*feeder) continue;  // settled
    if (!last) {
      auto round = finalRoundOf(tx, bracketID);
      if (!round) return std::unexpected(round.error());
      last = *round;
    }
    const store::Row& f = **feeder;
    const char* who = f[2].as_text() == bracket::kSourceBracketLoser ? "al perdedor" : "al ganador";
    awaited.push_back(fmt::format("{} de {}", who, bracketMatchName(f[0].as_int(), f[1].as_int(), *last)));
  }
  if (awaited.empty()) return {};
  std::string text = "El partido espera " + awaited[0];
  for (size_t i = 1; i < awaited.size(); ++i) text += " y " + awaited[i];
  return fail("MATCH_NOT_READY", text + ".");
}

}  // namespace

void to_json(nlohmann::json& j, const SetScore& s) { j = nlohmann::json{{"p1", s.P1}, {"p2", s.P2}}; }
void from_json(const nlohmann::json& j, SetScore& s) {
  j.at("p1").get_to(s.P1);
  j.at("p2").get_to(s.P2);
}

// The final and the third-place match are one of a kind: they go without a
// number.
std::string bracketMatchName(int64_t round, int64_t position, int64_t finalRound) {
  if (round == bracket::kThirdPlaceRound) return "el partido por el 3er lugar";
  if (round == finalRound) return "la Final";
  auto label = bracket::roundLabel(round, finalRound);
  if (label.starts_with("Ronda ")) return fmt::format("{}, partido {}", label, position);
  return fmt::format("{} {}", label, position);
}

std::string clearFirstMessage(std::span<const laterMatch> later, int64_t finalRound) {
  std::string names;
  bool winner = false, loser = false;
  for (const auto& m : later) {
    std::string name = bracketMatchName(m.round, m.position, finalRound);
    if (!names.empty()) names += " y ";
    names += name.starts_with("el ") ? "del " + name.substr(3) : "de " + name;
    (m.round == bracket::kThirdPlaceRound ? loser : winner) = true;
  }
  const char* who = winner && loser ? "el ganador y el perdedor" : loser ? "el perdedor" : "el ganador";
  return fmt::format("Primero borra el resultado {}: {} con {} de este partido.", names,
                     later.size() > 1 ? "ya se jugaron" : "ya se jugó", who);
}

// A place is fed by the match whose reference ("R<round>M<position>") it
// holds, in the same bracket.
std::string feederOfPlaceSQL(int side) {
  return fmt::format(
      "(m.p{0}_source IN ('bracket_winner', 'play_in_winner', 'bracket_loser') AND f.bracket_id = m.bracket_id "
      "AND f.round = CAST(substr(m.p{0}_source_ref, 2, instr(m.p{0}_source_ref, 'M') - 2) AS INTEGER) "
      "AND f.position = CAST(substr(m.p{0}_source_ref, instr(m.p{0}_source_ref, 'M') + 1) AS INTEGER))",
      side);
}

std::string placeWaitsSQL(int side) {
  return fmt::format("EXISTS (SELECT 1 FROM bracket_matches f WHERE {} AND f.winner_id IS NULL)",
                     feederOfPlaceSQL(side));
}

int64_t setsToWin(int64_t bestOf) { return (bestOf + 1) / 2; }

std::pair<int64_t, int64_t> setsTotals(std::span<const SetScore> sets) {
  int64_t w1 = 0, w2 = 0;
  for (const auto& s : sets) {
    if (s.P1 > s.P2) ++w1;
    if (s.P2 > s.P1) ++w2;
  }
  return {w1, w2};
}

std::vector<SetScore> storedSets(std::string_view stored) {
  std::vector<SetScore> out;
  if (stored.empty()) return out;
  auto sets = json::parse(stored, nullptr, false);
  if (!sets.is_array()) return out;
  for (const auto& s : sets) {
    if (!s.is_object() || !s.contains("p1") || !s.contains("p2") || !s["p1"].is_number_integer() ||
        !s["p2"].is_number_integer()) {
      return {};
    }
    out.push_back({s["p1"].get<int64_t>(), s["p2"].get<int64_t>()});
  }
  return out;
}

std::string resultStamp(std::span<const SetScore> sets, bool played, std::string_view winner) {
  // The sets as their points only, then played and the winner, digested.
  std::string text;
  for (const auto& s : sets) text += fmt::format("{}-{},", s.P1, s.P2);
  text += played ? "|played|" : "|open|";
  text += winner;
  return digest(text);
}

std::string resultStamp(std::string_view stored, bool played, std::string_view winner) {
  return resultStamp(storedSets(stored), played, winner);
}

std::string ValidateSetsSheet(std::span<const SetScore> sets, int64_t bestOf) {
  if (static_cast<int64_t>(sets.size()) > bestOf) {
    return fmt::format("a best-of-{} match cannot have more than {} sets", bestOf, bestOf);
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    const auto& s = sets[i];
    const size_t n = i + 1;
    if (s.P1 < 0 || s.P1 > 99 || s.P2 < 0 || s.P2 > 99) return fmt::format("set {}: points go from 0 to 99", n);
    switch (sets::classify(s.P1, s.P2)) {
      case sets::Fault::none: break;
      case sets::Fault::tie: return fmt::format("set {} cannot end in a tie", n);
      case sets::Fault::winnerUnder11: return fmt::format("set {}: the winner needs at least 11 points", n);
      case sets::Fault::elevenByOne:
        return fmt::format("set {}: 11-{} needs a 2 point margin", n, sets::loserPoints(s.P1, s.P2));
      case sets::Fault::marginNotTwo: return fmt::format("set {}: past 10-10 the margin is exactly 2", n);
    }
  }
  // The match ends with the set in which a player reaches the sets needed:
  // a set after that one was never played.
  const int64_t needed = setsToWin(bestOf);
  int64_t w1 = 0, w2 = 0;
  for (const auto& s : sets) {
    if (w1 == needed || w2 == needed) {
      return fmt::format("a best-of-{} match ends at {} sets; remove the extra ones", bestOf, needed);
    }
    ++(s.P1 > s.P2 ? w1 : w2);
  }
  return {};
}

Result<matchStage> Service::stageOf(std::string_view matchID) {
  // The category's tournament comes in the same look-up.
  auto row = lookups().query_one(
      "SELECT 'group', g.category_id, c.tournament_id FROM group_matches m JOIN groups g ON g.id = m.group_id "
      "LEFT JOIN categories c ON c.id = g.category_id WHERE m.id = ?1 "
      "UNION ALL "
      "SELECT 'bracket', b.category_id, c.tournament_id FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
      "LEFT JOIN categories c ON c.id = b.category_id WHERE m.id = ?1",
      {matchID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail("NOT_FOUND", "match not found");
  return matchStage{(**row)[0].as_text(), (**row)[1].as_text(), (**row)[2].opt_text()};
}

Result<std::string> matchStage::tournament() const {
  if (!tournamentID) return fail("CATEGORY_NOT_FOUND", "category not found");
  return *tournamentID;
}

Result<> Service::SetResult(std::string_view matchID, const ResultInput& in) {
  auto stage = stageOf(matchID);
  if (!stage) return std::unexpected(stage.error());
  auto tournament = stage->tournament();
  if (!tournament) return std::unexpected(tournament.error());

  json args = {{"match_id", std::string(matchID)},
               {"stage", stage->stage},
               {"sets", sheetJSON(in.Sets)},
               {"played", in.Played ? json(*in.Played) : json(nullptr)}};
  const auto scope = PlayScope::ofCategory(stage->categoryID);
  return mutatePlay(*tournament, scope, "match.result", args, [&](Tx& tx) -> Result<> {
    // The match may have gone since it was looked up (its groups or bracket
    // made again): then nothing is written and nothing recorded.
    const bool group = stage->stage == "group";
    const char* table = group ? "group_matches" : "bracket_matches";
    if (auto r = requireRow(tx, table, matchID, Error("NOT_FOUND", "match not found")); !r) return r;
    // The result as it stands before this save, for a save that names the
    // one it was made from.
    std::string before;
    if (in.BasedOn) {
      auto row = tx.query_one(fmt::format("SELECT COALESCE(sets, ''), played_at IS NOT NULL, {} FROM {} WHERE id = ?",
                                          group ? "''" : "COALESCE(winner_id, '')", table),
                              {matchID});
      if (!row) return std::unexpected(row.error());
      if (*row) before = resultStamp((**row)[0].as_text(), (**row)[1].as_int() != 0, (**row)[2].as_text());
    }
    auto format = loadFormat(tx, stage->categoryID);
    if (!format) return std::unexpected(format.error());
    auto applied = group ? applyGroupResult(tx, matchID, in.Sets, in.Played, format->BestOfGroups)
                         : applyBracketResult(tx, matchID, in.Sets, in.Played, format->BestOfBracket);
    if (!applied) return applied;
    // Checked last, so a save the rules refuse says why: a result stored
    // since the sender read it is never overwritten unseen (the whole change
    // is rolled back).
    if (in.BasedOn && *in.BasedOn != before) {
      return fail("RESULT_CHANGED",
                  "Este partido tiene otro resultado desde que se abrió la planilla: revísalo antes de reemplazarlo.");
    }
    return applied;
  });
}

Result<> Service::applyGroupResult(Tx& tx, std::string_view matchID, std::span<const SetScore> sets,
                                   std::optional<bool> played, int64_t bestOf) {
  if (auto broken = ValidateSetsSheet(sets, bestOf); !broken.empty()) return fail("INVALID_SETS", broken);
  auto [w1, w2] = setsTotals(sets);
  const bool decided = w1 >= setsToWin(bestOf) || w2 >= setsToWin(bestOf);
  const bool isPlayed = played.value_or(decided);
  if (isPlayed && w1 == w2) return fail("INVALID_MATCH_RESULT", "a played match requires a clear winner");
  return tx.update("group_matches", json{{"id", std::string(matchID)}},
                   json{{"p1_score", w1},
                        {"p2_score", w2},
                        {"sets", sheetJSON(sets)},
                        {"played_at", isPlayed ? json(stamp()) : json(nullptr)}});
}

Result<> Service::applyBracketResult(Tx& tx, std::string_view matchID, std::span<const SetScore> sets,
                                     std::optional<bool> played, int64_t bestOf) {
  if (auto broken = ValidateSetsSheet(sets, bestOf); !broken.empty()) return fail("INVALID_SETS", broken);
  auto [w1, w2] = setsTotals(sets);

  auto m = loadBracketRef(tx, matchID);
  if (!m) return std::unexpected(m.error());
  // Only an emptied draft, which clears what the match holds, is taken
  // while its players are not settled.
  const bool clearing = sets.empty() && played == false;
  if (!clearing) {
    if (auto r = checkPlacesSettled(tx, matchID, m->bracketID); !r) return r;
  }

  std::string winner, loser;
  if (w1 > w2 && m->p1) {
    winner = *m->p1;
    loser = m->p2.value_or("");
  } else if (w2 > w1 && m->p2) {
    winner = *m->p2;
    loser = m->p1.value_or("");
  }
  const bool isPlayed = played.value_or(true);
  if (played == false) winner.clear(), loser.clear();
  if (isPlayed && winner.empty()) return fail("INVALID_MATCH_RESULT", "a played match requires a clear winner");

  if (auto r = checkFedMatches(tx, *m, winner, loser); !r) return r;

  const std::string id(matchID);
  if (auto r = tx.update("bracket_matches", json{{"id", id}},
                         json{{"p1_score", w1},
                              {"p2_score", w2},
                              {"winner_id", winner.empty() ? json(nullptr) : json(winner)},
                              {"sets", sheetJSON(sets)},
                              {"played_at", isPlayed ? json(stamp()) : json(nullptr)}});
      !r) {
    return r;
  }
  if (winner.empty()) return {};
  if (auto r = propagateWinner(tx, id); !r) return r;
  return propagateLoser(tx, id);
}

Result<> Service::SwapPlayers(std::string_view matchID) {
  auto stage = stageOf(matchID);
  if (!stage) return std::unexpected(stage.error());
  if (stage->stage == "group") return fail("INVALID_INPUT", "only bracket matches can be reordered");
  auto tournament = stage->tournament();
  if (!tournament) return std::unexpected(tournament.error());

  const std::string id(matchID);
  json args = {{"match_id", id}};
  const auto scope = PlayScope::ofCategory(stage->categoryID);
  return mutatePlay(*tournament, scope, "bracket.swap", args, [&](Tx& tx) -> Result<> {
    auto row = tx.query_one(
        "SELECT p1_id, p2_id, winner_id, p1_source, p2_source, p1_source_ref, p2_source_ref "
        "FROM bracket_matches WHERE id = ?",
        {id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail("NOT_FOUND", "match not found");
    const store::Row& r = **row;
    if (!r[2].is_null()) {
      return fail("MATCH_CLOSED", "cannot reorder players on a closed match; clear winner first");
    }
    return tx.update("bracket_matches", json{{"id", id}},
                     json{{"p1_id", jsonOrNull(r[1].opt_text())},
                          {"p2_id", jsonOrNull(r[0].opt_text())},
                          {"p1_source", r[4].as_text()},
                          {"p2_source", r[3].as_text()},
                          {"p1_source_ref", jsonOrNull(r[6].opt_text())},
                          {"p2_source_ref", jsonOrNull(r[5].opt_text())}});
  });
}

Result<bracketRef> loadBracketRef(Tx& tx, std::string_view matchID) {
  auto row = tx.query_one(
      "SELECT bracket_id, round, position, p1_id, p2_id, winner_id FROM bracket_matches WHERE id = ?", {matchID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail("NOT_FOUND", "match not found");
  const store::Row& r = **row;
  return bracketRef{r[0].as_text(), r[1].as_int(), r[2].as_int(), r[3].opt_text(), r[4].opt_text(), r[5].opt_text()};
}

Result<> propagateWinner(Tx& tx, std::string_view matchID) {
  auto m = loadBracketRef(tx, matchID);
  if (!m) return std::unexpected(m.error());
  if (!m->winner) return {};
  return fillSlots(tx, m->bracketID, m->round + 1, bracket::matchRef(m->round, m->position), "", *m->winner);
}

Result<> propagateLoser(Tx& tx, std::string_view matchID) {
  auto m = loadBracketRef(tx, matchID);
  if (!m) return std::unexpected(m.error());
  if (!m->winner) return {};
  const std::optional<std::string>& loser = m->winner == m->p1 ? m->p2 : m->p1;
  if (!loser) return {};
  return fillSlots(tx, m->bracketID, bracket::kThirdPlaceRound, bracket::matchRef(m->round, m->position),
                   bracket::kSourceBracketLoser, *loser);
}

Result<> fillSlots(Tx& tx, std::string_view bracketID, int64_t round, std::string_view ref, std::string_view source,
                   std::string_view player) {
  auto rows = tx.query(
      "SELECT id, p1_source, p1_source_ref, p2_source, p2_source_ref FROM bracket_matches "
      "WHERE bracket_id = ? AND round = ?",
      {bracketID, round});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::pair<std::string, json>> noted;
  for (const auto& r : *rows) {
    json set = json::object();
    auto fills = [&](const store::Value& src, const store::Value& placeRef) {
      return placeRef.is_text() && placeRef.as_text() == ref && (source.empty() || src.as_text() == source);
    };
    if (fills(r[1], r[2])) set["p1_id"] = player;
    if (fills(r[3], r[4])) set["p2_id"] = player;
    if (!set.empty()) noted.emplace_back(r[0].as_text(), std::move(set));
  }
  for (const auto& [id, set] : noted) {
    if (auto u = tx.update("bracket_matches", json{{"id", id}}, set); !u) return u;
  }
  return {};
}

Result<> Service::propagateByes(Tx& tx, std::string_view bracketID) {
  auto rows = tx.query(
      "SELECT id, p1_id, p2_id FROM bracket_matches WHERE bracket_id = ? AND ("
      "(p1_id IS NOT NULL AND p2_id IS NULL AND p2_source = 'bye') OR "
      "(p1_id IS NULL AND p2_id IS NOT NULL AND p1_source = 'bye')) "
      "ORDER BY round, position",
      {bracketID});
  if (!rows) return std::unexpected(rows.error());
  const std::string now = stamp();
  for (const auto& r : *rows) {
    const std::string id = r[0].as_text();
    const std::string player = r[1].is_null() ? r[2].as_text() : r[1].as_text();
    if (auto u = tx.update("bracket_matches", json{{"id", id}}, json{{"winner_id", player}, {"played_at", now}}); !u) {
      return u;
    }
    if (auto p = propagateWinner(tx, id); !p) return p;
    if (auto p = propagateLoser(tx, id); !p) return p;
  }
  return {};
}

}  // namespace quelvas::flow
