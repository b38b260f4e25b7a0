#pragma once
// The tournament service core and operation recording.
//
// Every change to tournament data is a body run by `Service::mutate`: one
// database transaction that also appends one operation (the full new state of
// every synced row the body touched) to the outgoing queue `ops`.
//
//   Result<> Service::SetResult(...) {
//     json args = {{"match_id", id}, ...};
//     return mutate(tournamentID, "match.result", args, [&](Tx& tx) -> Result<> {
//       auto row = tx.read("group_matches", {{"id", id}});       // plain read
//       if (!row) return std::unexpected(row.error());
//       if (auto r = tx.update("group_matches", {{"id", id}}, {{"p1_score", 3}}); !r) return r;
//       return {};
//     });
//   }
//
// Rows, keys and sets are JSON objects (column -> value) in the contract's JSON
// form: text, numbers, booleans for the three boolean columns, decoded lists for
// the `sets` columns, null. Table names are looked up in the synced-table
// catalog and refused before any SQL is built when they are not in it; column
// names written into SQL text always come from the catalog, never from the
// caller, and every value is a bound parameter.
//
// Concurrency: one Service serves many threads. The single connection of the
// store serialises transactions, so inside a body every read must go through
// the `Tx` (the database handle would deadlock: the body's thread already
// holds the connection). Look-ups through `lookups()` belong before `mutate`.
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/contract/contract.hpp"
#include "core/contract/error.hpp"
#include "core/flow/apply.hpp"
#include "core/flow/inputs.hpp"
#include "core/flow/play.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::flow {

using json = nlohmann::json;
using contract::Change;
using contract::Op;
using contract::Table;

// A new random identifier: a version-4 UUID in lower case, from getrandom(2).
// Aborts the process when the secure random source fails (never falls back to
// a weak source).
std::string NewUUID();

// The instant `t` as "YYYY-MM-DDTHH:MM:SSZ" in UTC (fraction dropped).
std::string formatInstant(std::chrono::system_clock::time_point t);

// Value conversions between the service's JSON values and SQL values.
//   toSQL: null stays null; boolean column: true -> 1, false -> 0; JSON column:
//   a non-text value becomes its JSON text; anything else passes unchanged.
//   fromSQL: NULL -> null; bytes -> text; boolean column: non-zero integer ->
//   true, else false; JSON column: text that parses -> the parsed value;
//   integers stay JSON integers (written without a fraction).
store::Value toSQL(const Table& table, std::string_view column, const json& value);
json fromSQL(const Table& table, std::string_view column, const store::Value& value);
bool isBoolColumn(const Table& table, std::string_view column);
bool isJSONColumn(const Table& table, std::string_view column);

// "k1 = ? AND k2 = ?" over the catalog's key columns, and the key's values in
// the same order (an absent one binds NULL).
struct Where {
  std::string sql;
  std::vector<store::Value> values;
};
Where whereKey(const Table& table, const json& key);

// The full row (every catalog column through fromSQL) or nullopt when there
// is none. `reader` is the Tx inside a change or the database handle outside
// one. An unknown table is refused without running SQL.
Result<std::optional<json>> readRow(store::Querier& reader, std::string_view table, const json& key);

// A database constraint failure (text containing "constraint failed") becomes
// the Error "INVALID_INPUT" "el cambio deja datos inválidos: <what>", the
// failure in words when it names a known field (constraintInWords), else the
// store's text; any other error passes unchanged.
Error constraintErr(Error e);
template <class T>
Result<T> constraintErr(Result<T> r) {
  if (r) return r;
  return std::unexpected(constraintErr(std::move(r).error()));
}

// The reference text of a row: the table name and each key value in catalog
// key order, in plain text form, joined by "|".
std::string rowRefID(const Table& table, const json& key);

class Service;

// Whose play a change alters: the categories it names, or, for the
// tournament's reset, every category of the tournament.
struct PlayScope {
  std::vector<std::string> categories;
  std::optional<std::string> tournament;  // set: the whole tournament

  static PlayScope ofCategory(std::string_view id) { return {{std::string(id)}, std::nullopt}; }
  static PlayScope ofTournament(std::string_view id) { return {{}, std::string(id)}; }
};

// The one rule that freezes play, checked by every change of play (results,
// drafts and clearing, swaps, groups, brackets, resets, schedules, the review
// and removal of registrations) through Service::mutatePlay: a tournament
// "finished" or "archived" refuses with TOURNAMENT_FINISHED "El torneo ya
// terminó: vuelve a ponerlo en juego para cambiarlo."; else a category of the
// scope whose `closed_at` is set (for the whole tournament: any of its
// categories) refuses with CATEGORY_CLOSED "La categoría está cerrada:
// reábrela para cambiar sus partidos.". A category or tournament that is not
// stored refuses nothing here: the operation says it is missing its own way.
// An accepted conflict passes it too, on the state before its writes
// (Service::ResolveConflict). Changes from the online side applied at once
// (ApplyChanges), a discarded conflict, and the edits, closing, reopening and
// status changes do not pass through it.
Result<> checkPlayOpen(store::Querier& reader, const PlayScope& scope);

// One link of the schema: `table`.`column` holds `parent`.`parentColumn`;
// `onDelete` is what deleting the parent does ("CASCADE", "SET NULL",
// "RESTRICT", "NO ACTION", ...).
struct foreignKey {
  std::string table;
  std::string column;
  std::string parent;
  std::string parentColumn;
  std::string onDelete;
};

// What the schema says of one synced column.
struct columnFact {
  bool integer = false;      // INTEGER affinity
  bool text = false;         // TEXT affinity
  bool nullDefault = false;  // left out of an insert, it is NULL
};

// One change in progress: the database transaction plus the record of which
// synced rows were touched. Lives for one call of `mutate`.
class Tx final : public store::Querier {
 public:
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // Plain statements on the transaction (neither recorded nor checked).
  Result<std::vector<store::Row>> query(std::string_view sql, store::Params params = {}) override;
  Result<int64_t> exec(std::string_view sql, store::Params params = {}) override;
  using store::Querier::exec;
  using store::Querier::query;
  using store::Querier::query_one;

  // Row primitives (recorded). Each refuses a table outside the catalog.
  // insert: writes the catalog columns the row has (others ignored).
  Result<> insert(std::string_view table, const json& row);
  // update: set's columns must all be catalog columns; must hit exactly one
  // row. An empty set does nothing.
  Result<> update(std::string_view table, const json& key, const json& set);
  // delete (spelled `remove`, `delete` being a keyword); a missing row is fine.
  Result<> remove(std::string_view table, const json& key);
  // Records that a row was touched; the last touch decides whether it ends
  // deleted, the first decides its place.
  Result<> touch(std::string_view table, const json& key, bool deleted);

  // readRow through this transaction.
  Result<std::optional<json>> read(std::string_view table, const json& key) {
    return readRow(*this, table, key);
  }

  // put: inserts the row, or overwrites every non-key synced column of the
  // stored one (a column the row lacks becomes NULL); the row is touched.
  Result<> put(std::string_view table, const json& row);

  // The changes of the rows touched so far, in first-touch order.
  Result<std::vector<Change>> changes();
  bool touchedAny() const { return !order_.empty(); }

  // The underlying store transaction (for writing server rows with `put`).
  store::Tx& raw() { return tx_; }

 private:
  friend class Service;
  Tx(store::Tx& tx, Service& svc) : tx_(tx), svc_(svc) {}

  // One synced row touched: its key as first touched, whether its last touch
  // deleted it, and, when known exactly without reading it back, the row as
  // it stands (in the contract's JSON form).
  struct RowRef {
    const Table* table;
    json key;
    bool deleted = false;
    std::optional<json> image;
  };
  // The row's entry, added at the end of `order_` on its first touch.
  RowRef& touched(const Table& table, const json& key, bool deleted);
  // Rows may have changed under the images (a delete's cascades, a plain
  // statement): forget them all.
  void forgetImages();

  store::Tx& tx_;
  Service& svc_;
  std::vector<RowRef> order_;
  std::unordered_map<std::string, size_t> at_;  // reference text -> place in order_
};

class Service {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using IDSource = std::function<std::string()>;
  using Body = std::function<Result<>(Tx&)>;

  // `db` must outlive the service.
  explicit Service(store::Database& db, Clock now = nullptr, IDSource newID = nullptr);

  store::Database& db() const { return db_; }
  // What look-ups made before a change read through: the database handle,
  // unless a reader beside the writer is set (start-up only), which spares
  // them waiting for other changes' transactions.
  void SetLookups(store::Querier& reader) { lookups_ = &reader; }
  store::Querier& lookups() const { return lookups_ ? *lookups_ : db_; }

  // The acting user's id, replaced and read atomically.
  void SetActor(std::string id);
  std::string Actor() const;

  // The clock and the identifier source (system clock and NewUUID by
  // default). Set them before the service is shared between threads.
  Clock Now;
  IDSource NewID;

  // Now() in UTC to the second: "YYYY-MM-DDTHH:MM:SSZ".
  std::string stamp() const;

  // ---- Tournaments, categories, players, enrolment, edits and scheduling ----
  // (declared in this block; defined in core/flow/tournaments.cpp and friends)

  // Creates the tournament and its categories in one change; returns its id.
  // A missing or empty id gets a new one, likewise the status
  // "registration"; the same for each category's id.
  Result<std::string> CreateTournament(wire::TournamentBody input);
  // Adds a category after the tournament's others; returns its id.
  Result<std::string> CreateCategory(std::string_view tournamentID, wire::CategoryBody input);
  // Inserts one category row; fills a missing id and self_registration
  // (false) into `input`.
  Result<std::string> insertCategory(Tx& tx, std::string_view tournamentID, int64_t ordinal, wire::CategoryBody& input);
  // Creates a player record, published with its `tournament_id`.
  Result<std::string> CreatePlayer(wire::PlayerBody input);
  // Whether players can be enrolled in the category and what that causes.
  Result<EnrollCheck> EnrollPreview(std::string_view categoryID);
  // Enrols every listed player, approved, or nobody.
  Result<> Enroll(std::string_view categoryID, const std::vector<std::string>& userIDs, EnrollOptions options = {});
  // Deletes the category's groups and bracket.
  Result<> ResetCategory(std::string_view categoryID);
  // The category's tournament, through the database handle (before a change).
  Result<std::string> tournamentOfCategory(std::string_view categoryID);

  Result<> UpdateTournament(std::string_view tournamentID, const wire::TournamentPatch& patch);
  // Deletes the groups and brackets of every category of the tournament.
  Result<> ResetTournament(std::string_view tournamentID);
  Result<> UpdateCategory(std::string_view categoryID, const wire::CategoryPatch& patch);
  Result<> CloseCategory(std::string_view categoryID);
  Result<> ReopenCategory(std::string_view categoryID);
  // Writes `closed_at` (an instant or null) under `kind`.
  Result<> setClosed(std::string_view categoryID, std::string_view kind, const json& value);
  // `order`: every category id of the tournament once; ordinals follow it.
  Result<> ReorderCategories(std::string_view tournamentID, const std::vector<std::string>& order);
  Result<> DeleteCategory(std::string_view categoryID);
  // status: "approved" or "rejected".
  Result<> ReviewRegistration(std::string_view registrationID, std::string_view status);
  Result<> DeleteRegistration(std::string_view registrationID);
  // The registration's tournament and category, through the database
  // handle (before a change); NOT_FOUND "registration not found".
  struct registrationPlace {
    std::string tournamentID;
    std::string categoryID;
  };
  Result<registrationPlace> placeOfRegistration(std::string_view registrationID);
  Result<> ScheduleMatch(const wire::ScheduleItem& item);
  // 1 to 128 items of one tournament.
  Result<> ScheduleRound(const std::vector<wire::ScheduleItem>& items);
  Result<> schedule(std::string_view kind, const std::vector<wire::ScheduleItem>& items);

  // ---- Server changes and conflict decisions ----
  // (declared in this block; defined in core/flow/apply.cpp)

  // Decides an open conflict of the tournament ("conflict.resolve", args
  // {"conflict_id", "decision"}). "accepted" writes the server changes;
  // "discarded" publishes this computer's rows again as they stand now (with
  // every row below them), deleting the ones that do not exist here.
  // INVALID_DECISION before anything is read; CONFLICT_NOT_FOUND when the
  // conflict is unknown, of another tournament or already decided.
  // `basedOn`, when given, is the conflict's stamp as the organiser read it
  // (conflictStamp of the rows it names): checked in the decision's own
  // change, so nothing slips in between, and when the rows stand otherwise
  // now the decision is refused with CONFLICT_CHANGED, naming what changed
  // here, and nothing is written.
  //
  // "accepted" passes the rules the core's own routes apply, on the rows as
  // they stand after it: a change of play in a category frozen here
  // (checkPlayOpen), settings of play that contradict what is drawn or
  // played (checkPlaySettings), a registration moved out of a category in
  // whose draw its player is, a link to a row that is not here, a deletion
  // of a player who still plays, the deletion of the tournament, and
  // whatever leaves a category touched by it short of checkCategoryWhole
  // are refused, with words that say what stands in the way and how to go
  // on; the conflict stays open. Closing or reopening (a category's
  // `closed_at`, the tournament's `status`) is written after those checks,
  // so a web change that reopens a category does not pass its own freeze.
  Result<> ResolveConflict(std::string_view tournamentID, std::string_view conflictID, std::string_view decision,
                           std::span<const Change> serverChanges, std::span<const LocalRow> localRows,
                           std::optional<std::string_view> basedOn = std::nullopt);

  // What "accepted" would do now to the conflict `conflictID`, found by
  // doing it in a change that is always rolled back: why it would be refused
  // (its coded Error), and, for each change that deletes a row here, what
  // goes with it by the schema's own cascades (in the order of the changes;
  // none for the others, and for the changes after a refusal): of the
  // outgoing queue the operations still to publish, of the conflicts the
  // other open ones. A failure without a code is returned.
  struct AcceptPreview {
    std::optional<Error> refusal;
    std::vector<std::optional<wire::ConflictCascade>> cascades;
  };
  Result<AcceptPreview> PreviewAccept(std::string_view conflictID, std::span<const Change> serverChanges,
                                      std::span<const LocalRow> localRows);

  // The links of the schema, read once (every table, local ones too).
  Result<const std::vector<foreignKey>*> foreignKeys(store::Querier& reader);

  // ---- Groups, standings, brackets, placement and results ----
  // (declared in this block; defined in core/flow/groups.cpp and friends)

  // Plans, deals and writes the category's groups with every round-robin
  // match ("groups.generate"). Without force, refuses when a group match is
  // played or a bracket exists; with force, replaces the groups regardless.
  Result<> GenerateGroups(std::string_view categoryID, bool force);
  // The tables of the category's groups, with the qualifiers marked.
  Result<flow::Standings> Standings(std::string_view categoryID);

  // Builds the bracket from the group qualifiers (or every approved player
  // without groups), lets the players facing a bye pass ("bracket.generate").
  Result<> GenerateBracket(std::string_view categoryID);
  // Replaces the existing bracket, results included ("bracket.regenerate").
  Result<> RegenerateBracket(std::string_view categoryID);
  Result<> bracketOp(std::string_view categoryID, std::string_view kind, bool regenerate);
  // The final placement of the category's players.
  Result<league::PlacementResult> Placement(std::string_view categoryID);

  // Stores a result set by set ("match.result"); a decided bracket match
  // moves its winner on and its semifinal loser to the third-place match.
  Result<> SetResult(std::string_view matchID, const ResultInput& in);
  Result<> applyGroupResult(Tx& tx, std::string_view matchID, std::span<const SetScore> sets,
                            std::optional<bool> played, int64_t bestOf);
  Result<> applyBracketResult(Tx& tx, std::string_view matchID, std::span<const SetScore> sets,
                              std::optional<bool> played, int64_t bestOf);
  // Exchanges the two places of an undecided bracket match ("bracket.swap").
  Result<> SwapPlayers(std::string_view matchID);
  // The stage ("group" or "bracket") and category of a match; "NOT_FOUND".
  Result<matchStage> stageOf(std::string_view matchID);
  // Decides every first-round match of the bracket that faces a bye.
  Result<> propagateByes(Tx& tx, std::string_view bracketID);

  // A change of play: `mutate` whose body first runs checkPlayOpen on the
  // scope inside the same transaction, so that a category closed or a
  // tournament finished by a change just before is seen.
  template <class Args>
  Result<> mutatePlay(std::string_view tournamentID, const PlayScope& scope, std::string_view kind, const Args& args,
                      const Body& body) {
    return mutate(tournamentID, kind, args, [&](Tx& tx) -> Result<> {
      if (auto r = checkPlayOpen(tx, scope); !r) return r;
      return body(tx);
    });
  }
  // checkPlayOpen through lookups(), for a caller that must refuse before a
  // step of its own (a backup) rather than at the change.
  Result<> PlayOpen(const PlayScope& scope) { return checkPlayOpen(lookups(), scope); }

  // The one write path: runs body on a new Tx inside one transaction and
  // records the operation. `args` is any value whose
  // JSON form is an object; it is written after body ran, so a body that
  // captured it by reference may fill it in. Body errors return unchanged;
  // an invalid operation fails with "el núcleo armó una operación inválida
  // (<kind>): <validation text>" keeping the validation Error as its cause.
  template <class Args>
  Result<> mutate(std::string_view tournamentID, std::string_view kind, const Args& args, const Body& body) {
    return mutateImpl(
        tournamentID, kind,
        [&]() -> json {
          if constexpr (wire::JsonRecord<Args>) {
            return wire::requestJSON(args);
          } else {
            return json(args);
          }
        },
        body);
  }

 private:
  // The writes and checks of "accepted" (see ResolveConflict); `cascades`,
  // when given, gets what each deletion removed.
  Result<> acceptChanges(Tx& tx, std::span<const Change> serverChanges, std::span<const LocalRow> localRows,
                         std::vector<std::optional<wire::ConflictCascade>>* cascades);

  Result<> mutateImpl(std::string_view tournamentID, std::string_view kind, const std::function<json()>& args,
                      const Body& body);

  // What the schema says of each catalog column of a table, in catalog
  // order, read once through `reader` (PRAGMA table_info).
  Result<const std::vector<columnFact>*> columnFacts(store::Querier& reader, const Table& table);
  friend class Tx;

  store::Database& db_;
  store::Querier* lookups_ = nullptr;
  std::mutex factsMu_;
  std::unordered_map<const Table*, std::vector<columnFact>> facts_;
  std::optional<std::vector<foreignKey>> foreignKeys_;  // under factsMu_
  mutable std::mutex actorMu_;
  std::string actor_;
};

}  // namespace quelvas::flow
