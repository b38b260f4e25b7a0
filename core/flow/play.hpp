#pragma once
// Values and helpers of the playing stages of a category: round-robin groups
// and their tables, the single-elimination bracket, match results and the
// moves of bracket players. The operations themselves are members of Service
// (service.hpp); the helpers here take the reader or the change they work in.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/contract/error.hpp"
#include "core/engine/league/league.hpp"
#include "core/engine/standings/standings.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::flow {

class Tx;

// What the playing rules need of a category (its `categories` row).
struct categoryFormat {
  std::string Format;  // "groups_bracket", "single_elim" or "round_robin"
  int64_t GroupSize = 0;
  int64_t BestOfGroups = 0;
  int64_t BestOfBracket = 0;
  int64_t QualifiersPerGroup = 0;
  std::optional<int64_t> BracketSize;
  bool ThirdPlace = false;
};

// One row of a group table: the engine's figures plus whether the player
// goes on to the bracket.
struct StandingRow : standings::Standing {
  bool Qualified = false;
};

struct GroupStandings {
  std::string GroupID;
  std::string Name;
  std::vector<StandingRow> Rows;  // rank order; empty without members
  bool Incomplete = false;
  int64_t Played = 0;  // matches that count
  int64_t Total = 0;   // matches of a full round robin
};

// The tables of one category, groups in name order. Complete when no group is
// incomplete (also for a category without groups).
struct Standings {
  std::vector<GroupStandings> Groups;
  bool Complete = true;
};

// One bracket entrant as collected, before seeding.
struct qualifier {
  std::string userID;
  int64_t ranking = 0;
  std::string groupID;  // empty without groups
  int64_t positionInGroup = 0;
  int64_t groupOrder = 0;  // place of the group in the draw's order, from 0
};

// The points of both players in one set. JSON: {"p1": .., "p2": ..}.
struct SetScore {
  int64_t P1 = 0;
  int64_t P2 = 0;
  friend bool operator==(const SetScore&, const SetScore&) = default;
};
void to_json(nlohmann::json& j, const SetScore& s);
void from_json(const nlohmann::json& j, SetScore& s);

// The body of a result: the sheet in playing order and an optional "played".
struct ResultInput {
  std::vector<SetScore> Sets;
  std::optional<bool> Played;
  // The match's result stamp as the sender read it (resultStamp): when the
  // stored result differs from it now, the save is refused. None: no check.
  std::optional<std::string> BasedOn{};
};

// Where a match lives: "group" or "bracket", and its category.
struct matchStage {
  std::string stage;
  std::string categoryID;
  std::optional<std::string> tournamentID;  // read with it; none when the category is missing

  // The category's tournament (what tournamentOfCategory gives).
  Result<std::string> tournament() const;
};

// What propagation reads of a bracket match.
struct bracketRef {
  std::string bracketID;
  int64_t round = 0;
  int64_t position = 0;
  std::optional<std::string> p1;
  std::optional<std::string> p2;
  std::optional<std::string> winner;
};

// ---- groups and tables ----

// The category's format; "CATEGORY_NOT_FOUND" when there is no such category.
Result<categoryFormat> loadFormat(store::Querier& reader, std::string_view categoryID);
// The tables of every group of the category; `q` qualifiers per group.
Result<Standings> computeStandings(store::Querier& reader, std::string_view categoryID, int64_t q);
Result<GroupStandings> groupStandings(store::Querier& reader, std::string_view groupID, std::string_view name,
                                      int64_t q);
// Deletes the category's groups (their members and matches go by cascade).
Result<> deleteGroups(Tx& tx, std::string_view categoryID);

// ---- bracket ----

// The bracket entrants in seed order: group qualifiers (winners of every
// group in name order, then the second-placed, ...) or, without groups, every
// approved player by ranking. "GROUPS_INCOMPLETE" while a group is unplayed.
Result<std::vector<qualifier>> loadQualifiers(Tx& tx, std::string_view categoryID, int64_t q);
// The final placement of the category's players, read through `reader`
// (the body of Service::Placement).
Result<league::PlacementResult> placementOf(store::Querier& reader, std::string_view categoryID);

// ---- results ----

// Empty when the sheet keeps the set rules of a best-of-`bestOf` match, else
// the text of the first rule broken. A sheet may stop before the match is
// decided (a draft), never go on after the set that decides it. Every road
// that stores or keeps a sheet judges it by this rule.
std::string ValidateSetsSheet(std::span<const SetScore> sets, int64_t bestOf);
// Sets needed to win a best-of-`bestOf` match.
int64_t setsToWin(int64_t bestOf);
// Sets won by the first and by the second player.
std::pair<int64_t, int64_t> setsTotals(std::span<const SetScore> sets);
// A match's `sets` column as stored, decoded; none when it is empty or does
// not decode.
std::vector<SetScore> storedSets(std::string_view stored);
// What a match's stored result is, as a short opaque text: equal for equal
// results (the sets' points, whether it is played, its stored winner), so a
// save can name the result it was made from.
std::string resultStamp(std::span<const SetScore> sets, bool played, std::string_view winner);
// The same from the `sets` column as stored (storedSets).
std::string resultStamp(std::string_view storedSets, bool played, std::string_view winner);
// A bracket match named as the bracket tab shows it, with its article where
// it takes one: "la Final", "el partido por el 3er lugar", "Semifinal 1",
// "Cuartos de final 2", "Repechaje 3", "Ronda 1, partido 7" (the final being
// round `finalRound`).
std::string bracketMatchName(int64_t round, int64_t position, int64_t finalRound);
// A later match, by round and position.
struct laterMatch {
  int64_t round = 0;
  int64_t position = 0;
};
// Why a bracket result cannot change who it sends on (another player, or
// nobody when the save leaves the match without a winner): the later matches
// (the next round's, the third-place match) were already played with the
// players it holds. All of them are named at once: "Primero borra el
// resultado de la Final y del partido por el 3er lugar: …".
std::string clearFirstMessage(std::span<const laterMatch> later, int64_t finalRound);

// SQL over the bracket match `m`: the condition that the bracket match `f`
// is the one whose winner (or, for a third-place place, whose loser) fills
// place `side` (1 or 2) of `m`.
std::string feederOfPlaceSQL(int side);
// SQL over the bracket match `m`: true while place `side` is filled by a
// match that has no winner now. A player it holds was sent there by an
// earlier decision since taken back, so the place still waits.
std::string placeWaitsSQL(int side);

// ---- settings of play ----

// Refuses (SETTING_LOCKED) a best-of (`column`: "best_of_groups" or
// "best_of_bracket") that a stored sheet of that stage does not fit (a
// draft must keep the set rule under it, a played match must still be
// complete under it), naming the first such match.
Result<> checkBestOf(store::Querier& reader, std::string_view categoryID, std::string_view column, int64_t bestOf);
// The settings of play as stored, in playSettingColumns' order, then whether
// the category has groups and a bracket (0 or 1); none when there is no such
// category.
Result<std::optional<store::Row>> playSettingsOf(store::Querier& reader, std::string_view categoryID);
// The columns of the settings of play (format, group_size,
// qualifiers_per_group, best_of_groups, best_of_bracket, bracket_size,
// third_place), in the order playSettingsOf reads them.
std::span<const std::string_view> playSettingColumns();
// Settings as playSettingsOf gave them, with the draw (groups, bracket) of
// another reading of the same category, `drawn`.
store::Row withDrawOf(const store::Row& settings, const store::Row& drawn);
// A change of a category's settings (`set`: column -> value; `row`: the
// settings as playSettingsOf gave them before it) that changes how it is
// played: refused while its play is frozen, and, while it is open, when it
// would contradict what is drawn or played (SETTING_LOCKED). A setting sent
// with its stored value is no change.
Result<> checkPlaySettings(Tx& tx, std::string_view categoryID, const nlohmann::json& set, const store::Row& row);

// The code of a decision refused because it would leave rows that the
// core's own routes never leave.
inline constexpr const char* kConflictBlocked = "CONFLICT_BLOCKED";
// The code of a decision made on a conflict's rows as they no longer stand.
inline constexpr const char* kConflictChanged = "CONFLICT_CHANGED";

// Whether the category's rows are as the core's own routes leave them: its
// format has the draw it holds (no groups for "single_elim", no bracket for
// "round_robin"); every sheet fits its stage's best-of (checkBestOf); each
// group's matches are one between every two of its members and none other;
// in the bracket every place fed by a match names a match that is there,
// holds the player that match sends on once it is decided, and a match
// with a result waits for none of its places; a winner is one of the
// match's players. The refusal names what stands in the way, as a decision
// on a web change would leave it ("quedaría"). A category that is not
// stored passes.
Result<> checkCategoryWhole(store::Querier& reader, std::string_view categoryID);

// ---- propagation ----

Result<bracketRef> loadBracketRef(Tx& tx, std::string_view matchID);
// Puts the match's winner into the place of round + 1 that refers to it.
Result<> propagateWinner(Tx& tx, std::string_view matchID);
// Puts the match's loser into the third-place match place that refers to it.
Result<> propagateLoser(Tx& tx, std::string_view matchID);
// Writes `player` into every place of (bracket, round) whose reference is
// `ref` and, when `source` is not empty, whose source is `source`.
Result<> fillSlots(Tx& tx, std::string_view bracketID, int64_t round, std::string_view ref, std::string_view source,
                   std::string_view player);

}  // namespace quelvas::flow
