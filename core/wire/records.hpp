#pragma once
// The records of the local API, once for both programs: the answers the core
// writes and the application reads, the request bodies the application writes
// and the core reads, the event payloads and the error body.
//
// The core writes every field, in field order (null when absent). The rules
// in each field table (required, enumerations, instants) are what the
// application's reader checks; the core's writer ignores them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/wire/json.hpp"

namespace quelvas::wire {

using ref = std::optional<std::string>;
using intOpt = std::optional<int64_t>;

// The online site's base address (the operator's real one is not part of this
// build); a tournament's public page is this, "/quelvas/" and its id.
inline constexpr std::string_view kSiteBase = "https://sitio.operador.invalid";

// ---- enumerations ----
// Each written as the text of the same position in its table.

enum class TournamentStatus { draft, registration, inProgress, finished, archived };
inline constexpr std::array<std::string_view, 5> kTournamentStatuses{"draft", "registration", "in_progress",
                                                                     "finished", "archived"};
constexpr const auto& textsOf(TournamentStatus) { return kTournamentStatuses; }

enum class SyncState { synced, pending, offline, error };
inline constexpr std::array<std::string_view, 4> kSyncStates{"synced", "pending", "offline", "error"};
constexpr const auto& textsOf(SyncState) { return kSyncStates; }

enum class Format { groupsBracket, singleElim, roundRobin };
inline constexpr std::array<std::string_view, 3> kFormats{"groups_bracket", "single_elim", "round_robin"};
constexpr const auto& textsOf(Format) { return kFormats; }

enum class CategoryState { draft, upcoming, open, full, closed, pending, inProgress, finished };
inline constexpr std::array<std::string_view, 8> kCategoryStates{"draft",   "upcoming", "open",        "full",
                                                                 "closed",  "pending",  "in_progress", "finished"};
constexpr const auto& textsOf(CategoryState) { return kCategoryStates; }

enum class NextStepKey { enroll, generateGroups, loadResults, generateBracket, completeBracket, closeCategory, done };
inline constexpr std::array<std::string_view, 7> kNextStepKeys{"enroll",           "generate_groups",
                                                               "load_results",     "generate_bracket",
                                                               "complete_bracket", "close_category",
                                                               "done"};
constexpr const auto& textsOf(NextStepKey) { return kNextStepKeys; }

enum class RegistrationStatus { pending, approved, rejected };
inline constexpr std::array<std::string_view, 3> kRegistrationStatuses{"pending", "approved", "rejected"};
constexpr const auto& textsOf(RegistrationStatus) { return kRegistrationStatuses; }

enum class Stage { group, bracket };
inline constexpr std::array<std::string_view, 2> kStages{"group", "bracket"};
constexpr const auto& textsOf(Stage) { return kStages; }

enum class MatchStatus { played, draft, pending };
inline constexpr std::array<std::string_view, 3> kMatchStatuses{"played", "draft", "pending"};
constexpr const auto& textsOf(MatchStatus) { return kMatchStatuses; }

enum class SlotSource { seed, groupWinner, bracketWinner, bye, playInWinner, bracketLoser };
inline constexpr std::array<std::string_view, 6> kSlotSources{"seed", "group_winner",   "bracket_winner",
                                                              "bye",  "play_in_winner", "bracket_loser"};
constexpr const auto& textsOf(SlotSource) { return kSlotSources; }

enum class Decision { accepted, discarded };
inline constexpr std::array<std::string_view, 2> kDecisions{"accepted", "discarded"};
constexpr const auto& textsOf(Decision) { return kDecisions; }

// Where a conflicting change came from: a table's scoring app, the public
// registration page, or the web panel.
enum class ConflictOrigin { table, publicPage, web };
inline constexpr std::array<std::string_view, 3> kConflictOrigins{"table", "public", "web"};
constexpr const auto& textsOf(ConflictOrigin) { return kConflictOrigins; }

inline constexpr std::array<int64_t, 3> kBestOf{3, 5, 7};
inline constexpr std::array<int64_t, 6> kBracketSizes{4, 8, 16, 32, 64, 128};

// ---- the error body ----

// The body of every refused request.
struct ErrorBody {
  std::string code{};
  std::string msg{};
  Json status = "error";  // always "error"; any value is accepted when read
  static auto jsonFields() {
    return std::tuple{field("code", &ErrorBody::code, required), field("msg", &ErrorBody::msg, required),
                      field("status", &ErrorBody::status, required)};
  }
  bool operator==(const ErrorBody&) const = default;
};

// The HTTP status of an error code (first rule that matches).
int statusOf(std::string_view code);

// ---- catalog ----

struct PlayerRef {
  std::string id{};
  std::string name{};
  ref club_short{};
  static auto jsonFields() {
    return std::tuple{field("id", &PlayerRef::id, required), field("name", &PlayerRef::name, required),
                      field("club_short", &PlayerRef::club_short)};
  }
  bool operator==(const PlayerRef&) const = default;
};

struct Player {
  std::string id{};
  std::string name{};
  ref club_short{};
  ref club_id{};
  ref club_name{};
  int64_t ranking_points = 0;
  bool has_account = false;
  static auto jsonFields() {
    using P = Player;
    return std::tuple{field("id", &P::id, required),       field("name", &P::name, required),
                      field("club_short", &P::club_short), field("club_id", &P::club_id),
                      field("club_name", &P::club_name),   field("ranking_points", &P::ranking_points),
                      field("has_account", &P::has_account)};
  }
  PlayerRef asRef() const { return {id, name, club_short}; }
  bool operator==(const Player&) const = default;
};

struct Club {
  std::string id{};
  std::string name{};
  ref short_name{};
  ref city{};
  static auto jsonFields() {
    return std::tuple{field("id", &Club::id, required), field("name", &Club::name, required),
                      field("short_name", &Club::short_name), field("city", &Club::city)};
  }
  bool operator==(const Club&) const = default;
};

// ---- sync status and session ----

struct SyncError {
  std::string code{};
  std::string msg{};
  static auto jsonFields() { return std::tuple{field("code", &SyncError::code), field("msg", &SyncError::msg)}; }
  bool operator==(const SyncError&) const = default;
};

struct SyncStatus {
  SyncState state = SyncState::synced;
  int64_t pending_ops = 0;
  int64_t open_conflicts = 0;
  ref last_push_at{};
  ref last_pull_at{};
  ref offline_since{};
  std::optional<SyncError> last_error{};
  static auto jsonFields() {
    using S = SyncStatus;
    return std::tuple{field("state", &S::state, required),
                      field("pending_ops", &S::pending_ops, required),
                      field("open_conflicts", &S::open_conflicts, required),
                      field("last_push_at", &S::last_push_at, instant),
                      field("last_pull_at", &S::last_pull_at, instant),
                      field("offline_since", &S::offline_since, instant),
                      field("last_error", &S::last_error)};
  }
  bool operator==(const SyncStatus&) const = default;
};

struct SessionUser {
  std::string id{};
  std::string name{};
  std::string role;  // "admin", "club_manager", or whatever the account service stored
  static auto jsonFields() {
    return std::tuple{field("id", &SessionUser::id), field("name", &SessionUser::name),
                      field("role", &SessionUser::role)};
  }
  bool operator==(const SessionUser&) const = default;
};

// What "GET /v1/session" answers and "session.changed" carries. `user` is
// the signed-in user; `last_user`, only while nobody is signed in, the
// account that last signed in on this computer and whose session ended
// (expired or refused, not signed out): its data stays open offline.
struct Session {
  bool online = false;
  std::optional<SessionUser> user{};
  std::optional<SessionUser> last_user{};
  static auto jsonFields() {
    return std::tuple{field("online", &Session::online), field("user", &Session::user),
                      field("last_user", &Session::last_user)};
  }
  bool operator==(const Session&) const = default;
};

// ---- tournaments and categories ----

struct CategoryCounts {
  int64_t approved = 0;
  int64_t pending = 0;
  int64_t group_matches_played = 0;
  int64_t group_matches_total = 0;
  int64_t bracket_matches_played = 0;
  int64_t bracket_matches_total = 0;
  static auto jsonFields() {
    using C = CategoryCounts;
    return std::tuple{field("approved", &C::approved),
                      field("pending", &C::pending),
                      field("group_matches_played", &C::group_matches_played),
                      field("group_matches_total", &C::group_matches_total),
                      field("bracket_matches_played", &C::bracket_matches_played),
                      field("bracket_matches_total", &C::bracket_matches_total)};
  }
  bool operator==(const CategoryCounts&) const = default;
};

struct NextStep {
  std::optional<NextStepKey> key;  // always written by the core
  std::string label{};
  Json blocked_reason = nullptr;  // always null
  static auto jsonFields() {
    return std::tuple{field("key", &NextStep::key), field("label", &NextStep::label),
                      field("blocked_reason", &NextStep::blocked_reason)};
  }
  bool operator==(const NextStep&) const = default;
};

struct Category {
  std::string id{};
  std::string tournament_id{};
  std::string name{};
  ref description{};
  int64_t ordinal = 0;
  int64_t max_players = 0;
  int64_t group_size = 0;
  Format format{};
  int64_t best_of_groups = 0;
  int64_t best_of_bracket = 0;
  int64_t qualifiers_per_group = 0;
  intOpt bracket_size{};
  bool third_place = false;
  bool self_registration = false;
  bool requires_approval = false;
  ref closed_at{};
  CategoryState state{};
  std::string plan{};
  CategoryCounts counts{};
  NextStep next_step{};
  static auto jsonFields() {
    using C = Category;
    return std::tuple{field("id", &C::id, required),
                      field("tournament_id", &C::tournament_id, required),
                      field("name", &C::name),
                      field("description", &C::description),
                      field("ordinal", &C::ordinal, required),
                      field("max_players", &C::max_players),
                      field("group_size", &C::group_size),
                      field("format", &C::format),
                      field("best_of_groups", &C::best_of_groups, oneOf(kBestOf)),
                      field("best_of_bracket", &C::best_of_bracket, oneOf(kBestOf)),
                      field("qualifiers_per_group", &C::qualifiers_per_group),
                      field("bracket_size", &C::bracket_size, oneOf(kBracketSizes)),
                      field("third_place", &C::third_place),
                      field("self_registration", &C::self_registration),
                      field("requires_approval", &C::requires_approval),
                      field("closed_at", &C::closed_at, instant),
                      field("state", &C::state, required),
                      field("plan", &C::plan),
                      field("counts", &C::counts, required),
                      field("next_step", &C::next_step, required)};
  }
  bool operator==(const Category&) const = default;
};

struct TournamentSummary {
  std::string id{};
  std::string name{};
  std::string slug{};
  ref date{};
  TournamentStatus status{};
  std::string public_url{};
  SyncStatus sync{};
  static auto jsonFields() {
    using T = TournamentSummary;
    return std::tuple{field("id", &T::id, required),
                      field("name", &T::name, required),
                      field("slug", &T::slug, required),
                      field("date", &T::date),
                      field("status", &T::status, required),
                      field("public_url", &T::public_url, required),
                      field("sync", &T::sync, required)};
  }
  bool operator==(const TournamentSummary&) const = default;
};

struct Tournament {
  std::string id{};
  std::string name{};
  std::string slug{};
  ref date{};
  TournamentStatus status{};
  std::string public_url{};
  SyncStatus sync{};
  ref end_date{};
  ref start_time{};
  ref venue_name{};
  ref address{};
  ref city{};
  ref maps_url{};
  ref description{};
  ref rules_md{};
  ref contact_email{};
  ref contact_phone{};
  ref registration_opens_at{};
  ref registration_closes_at{};
  intOpt entry_fee_clp{};
  std::vector<Category> categories{};
  static auto jsonFields() {
    using T = Tournament;
    return std::tuple{field("id", &T::id, required),
                      field("name", &T::name, required),
                      field("slug", &T::slug, required),
                      field("date", &T::date),
                      field("status", &T::status, required),
                      field("public_url", &T::public_url, required),
                      field("sync", &T::sync, required),
                      field("end_date", &T::end_date),
                      field("start_time", &T::start_time),
                      field("venue_name", &T::venue_name),
                      field("address", &T::address),
                      field("city", &T::city),
                      field("maps_url", &T::maps_url),
                      field("description", &T::description),
                      field("rules_md", &T::rules_md),
                      field("contact_email", &T::contact_email),
                      field("contact_phone", &T::contact_phone),
                      field("registration_opens_at", &T::registration_opens_at, instant),
                      field("registration_closes_at", &T::registration_closes_at, instant),
                      field("entry_fee_clp", &T::entry_fee_clp),
                      field("categories", &T::categories)};
  }
  TournamentSummary summary() const { return {id, name, slug, date, status, public_url, sync}; }
  bool operator==(const Tournament&) const = default;
};

struct Registration {
  std::string id{};
  std::string category_id{};
  Player player{};
  RegistrationStatus status{};
  intOpt seed{};
  std::string requested_at{};
  ref reviewed_at{};
  static auto jsonFields() {
    using R = Registration;
    return std::tuple{field("id", &R::id, required),
                      field("category_id", &R::category_id),
                      field("player", &R::player, required),
                      field("status", &R::status, required),
                      field("seed", &R::seed),
                      field("requested_at", &R::requested_at, instant),
                      field("reviewed_at", &R::reviewed_at, instant)};
  }
  bool operator==(const Registration&) const = default;
};

// ---- matches, groups, brackets ----

struct Slot {
  std::optional<PlayerRef> player{};
  std::optional<SlotSource> source{};
  ref source_label{};
  Json seed = nullptr;  // always null
  static auto jsonFields() {
    return std::tuple{field("player", &Slot::player), field("source", &Slot::source),
                      field("source_label", &Slot::source_label), field("seed", &Slot::seed)};
  }
  bool operator==(const Slot&) const = default;
};

struct SetScore {
  int64_t p1 = 0;
  int64_t p2 = 0;
  static auto jsonFields() {
    return std::tuple{field("p1", &SetScore::p1, required), field("p2", &SetScore::p2, required)};
  }
  bool operator==(const SetScore&) const = default;
};

struct Match {
  std::string id{};
  Stage stage{};
  std::string category_id{};
  std::string category_name{};
  std::string label{};
  ref group_id{};
  int64_t round = 0;
  intOpt position{};
  Slot p1{};
  Slot p2{};
  std::vector<SetScore> sets{};
  intOpt p1_score{};
  intOpt p2_score{};
  ref winner_id{};
  int64_t best_of = 0;
  MatchStatus status{};
  ref scheduled_at{};
  intOpt table_no{};
  bool pending_sync = false;
  // The stored result's stamp (sets, played, winner): a save names it as
  // `based_on`, and is refused when the result has changed since.
  std::string result_stamp{};
  static auto jsonFields() {
    using M = Match;
    return std::tuple{field("id", &M::id, required),
                      field("stage", &M::stage, required),
                      field("category_id", &M::category_id, required),
                      field("category_name", &M::category_name),
                      field("label", &M::label),
                      field("group_id", &M::group_id),
                      field("round", &M::round),
                      field("position", &M::position),
                      field("p1", &M::p1, required),
                      field("p2", &M::p2, required),
                      field("sets", &M::sets),
                      field("p1_score", &M::p1_score),
                      field("p2_score", &M::p2_score),
                      field("winner_id", &M::winner_id),
                      field("best_of", &M::best_of, required, oneOf(kBestOf)),
                      field("status", &M::status, required),
                      field("scheduled_at", &M::scheduled_at, instant),
                      field("table_no", &M::table_no),
                      field("pending_sync", &M::pending_sync),
                      field("result_stamp", &M::result_stamp)};
  }
  bool operator==(const Match&) const = default;
};

struct GroupMember {
  std::string id{};
  std::string name{};
  ref club_short{};
  int64_t seed = 0;
  static auto jsonFields() {
    return std::tuple{field("id", &GroupMember::id, required), field("name", &GroupMember::name, required),
                      field("club_short", &GroupMember::club_short), field("seed", &GroupMember::seed)};
  }
  bool operator==(const GroupMember&) const = default;
};

struct Group {
  std::string id{};
  std::string name{};
  std::vector<GroupMember> members{};
  std::vector<Match> matches{};
  static auto jsonFields() {
    return std::tuple{field("id", &Group::id, required), field("name", &Group::name, required),
                      field("members", &Group::members, required), field("matches", &Group::matches, required)};
  }
  bool operator==(const Group&) const = default;
};

struct StandingRow {
  int64_t rank = 0;
  PlayerRef player{};
  int64_t played = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  int64_t sets_for = 0;
  int64_t sets_against = 0;
  int64_t sets_diff = 0;
  int64_t points = 0;
  bool qualified = false;
  static auto jsonFields() {
    using S = StandingRow;
    return std::tuple{field("rank", &S::rank),
                      field("player", &S::player, required),
                      field("played", &S::played),
                      field("wins", &S::wins),
                      field("losses", &S::losses),
                      field("sets_for", &S::sets_for),
                      field("sets_against", &S::sets_against),
                      field("sets_diff", &S::sets_diff),
                      field("points", &S::points),
                      field("qualified", &S::qualified)};
  }
  bool operator==(const StandingRow&) const = default;
};

struct GroupStandings {
  std::string group_id{};
  std::string name{};
  int64_t played = 0;
  int64_t total = 0;
  std::vector<StandingRow> rows{};
  static auto jsonFields() {
    using G = GroupStandings;
    return std::tuple{field("group_id", &G::group_id), field("name", &G::name), field("played", &G::played),
                      field("total", &G::total), field("rows", &G::rows)};
  }
  bool operator==(const GroupStandings&) const = default;
};

struct Standings {
  bool complete = false;
  std::vector<GroupStandings> groups{};
  static auto jsonFields() {
    return std::tuple{field("complete", &Standings::complete), field("groups", &Standings::groups)};
  }
  bool operator==(const Standings&) const = default;
};

struct BracketRound {
  int64_t round = 0;
  std::string label{};
  std::vector<Match> matches{};
  static auto jsonFields() {
    return std::tuple{field("round", &BracketRound::round), field("label", &BracketRound::label),
                      field("matches", &BracketRound::matches)};
  }
  bool operator==(const BracketRound&) const = default;
};

struct Bracket {
  std::string id{};
  int64_t total_rounds = 0;
  std::vector<BracketRound> rounds{};
  std::optional<PlayerRef> champion{};
  static auto jsonFields() {
    return std::tuple{field("id", &Bracket::id, required), field("total_rounds", &Bracket::total_rounds),
                      field("rounds", &Bracket::rounds, required), field("champion", &Bracket::champion)};
  }
  bool operator==(const Bracket&) const = default;
};

// One line of the final placement.
struct Place {
  int64_t place = 0;
  PlayerRef player{};
  std::string reached{};
  static auto jsonFields() {
    return std::tuple{field("place", &Place::place), field("player", &Place::player, required),
                      field("reached", &Place::reached)};
  }
  bool operator==(const Place&) const = default;
};

// The placement answer (a wrapper: keys in alphabetical order).
struct Placement {
  bool complete = false;
  std::vector<Place> places{};
  static auto jsonFields() {
    return std::tuple{field("complete", &Placement::complete), field("places", &Placement::places)};
  }
  bool operator==(const Placement&) const = default;
};

// One table of the control desk: its current match and how many more wait.
struct DeskTable {
  int64_t table_no = 0;
  Match current{};
  int64_t queued = 0;
  static auto jsonFields() {
    return std::tuple{field("table_no", &DeskTable::table_no), field("current", &DeskTable::current),
                      field("queued", &DeskTable::queued)};
  }
  bool operator==(const DeskTable&) const = default;
};

// The control desk (a wrapper: keys in alphabetical order).
struct ControlDesk {
  std::vector<Category> categories{};
  std::vector<Match> pending{};
  std::vector<DeskTable> tables{};
  static auto jsonFields() {
    return std::tuple{field("categories", &ControlDesk::categories), field("pending", &ControlDesk::pending),
                      field("tables", &ControlDesk::tables)};
  }
  bool operator==(const ControlDesk&) const = default;
};

// ---- enrolment ----

struct Warning {
  std::string code{};
  std::string msg{};
  static auto jsonFields() { return std::tuple{field("code", &Warning::code), field("msg", &Warning::msg)}; }
  bool operator==(const Warning&) const = default;
};

// The enrolment preview: "blocked" is left out when nothing blocks.
struct EnrollCheck {
  TournamentStatus tournament_status{};
  bool late = false;
  std::optional<ErrorBody> blocked{};
  std::vector<Warning> warnings{};
  static auto jsonFields() {
    using E = EnrollCheck;
    return std::tuple{field("tournament_status", &E::tournament_status), field("late", &E::late),
                      field("blocked", &E::blocked, omitWhenAbsent), field("warnings", &E::warnings)};
  }
  bool operator==(const EnrollCheck&) const = default;
};

// ---- conflicts ----

// What deleting a row here removes with it, found by deleting it in a
// change that is rolled back: the schema's own cascades, every table.
struct CascadeCount {
  std::string table{};
  int64_t rows = 0;
  static auto jsonFields() {
    return std::tuple{field("table", &CascadeCount::table, required), field("rows", &CascadeCount::rows)};
  }
  bool operator==(const CascadeCount&) const = default;
};
struct ConflictCascade {
  // Rows deleted with it, per table (its own row not counted); tables that
  // lose none are left out.
  std::vector<CascadeCount> removed{};
  // Rows that stay but lose their link to it (a player whose club goes).
  std::vector<CascadeCount> unlinked{};
  int64_t played = 0;  // of the matches removed, the ones with a result
  static auto jsonFields() {
    using C = ConflictCascade;
    return std::tuple{field("removed", &C::removed), field("unlinked", &C::unlinked), field("played", &C::played)};
  }
  bool operator==(const ConflictCascade&) const = default;
};

// Why "Aceptar" would be refused now: the refusal's code and words.
struct ConflictRefusal {
  std::string code{};
  std::string msg{};
  static auto jsonFields() {
    return std::tuple{field("code", &ConflictRefusal::code, required), field("msg", &ConflictRefusal::msg)};
  }
  bool operator==(const ConflictRefusal&) const = default;
};

// One row change of a conflict: how the row stands here and what the server
// sent (each null when there is none), labelled for people.
struct ConflictItem {
  std::string table{};
  std::string label{};
  Json local{};    // the row here when the conflict was filed (null: none)
  Json server{};   // the web's row (null: deleted online)
  Json current{};  // the row here now (null: none)
  // What each id among the item's listed values names ({id: text}): a
  // player, a category, a group, ...; and each place of a bracket match
  // ({"<source>|<reference>": text}): "Clasificado del Grupo A".
  Json names = Json::object();
  // For a row deleted online that is here now: what goes with it.
  std::optional<ConflictCascade> cascade{};
  static auto jsonFields() {
    return std::tuple{field("table", &ConflictItem::table),     field("label", &ConflictItem::label),
                      field("local", &ConflictItem::local),     field("server", &ConflictItem::server),
                      field("current", &ConflictItem::current), field("names", &ConflictItem::names),
                      field("cascade", &ConflictItem::cascade)};
  }
  bool operator==(const ConflictItem&) const = default;
};

struct Conflict {
  std::string id{};
  std::string tournament_id{};
  ConflictOrigin origin{};
  std::string origin_label{};
  ref kind{};
  std::string detected_at{};
  std::vector<ConflictItem> items{};
  // What the rows it names (each item's `current`) stand as here now; a
  // decision names it as `based_on`, and is refused when they changed since.
  std::string stamp{};
  // For an open conflict: why "Aceptar" would be refused now (null: it
  // would be taken).
  std::optional<ConflictRefusal> accept_refusal{};
  std::optional<Decision> decision{};
  static auto jsonFields() {
    using C = Conflict;
    return std::tuple{field("id", &C::id, required),
                      field("tournament_id", &C::tournament_id, required),
                      field("origin", &C::origin, required),
                      field("origin_label", &C::origin_label),
                      field("kind", &C::kind),
                      field("detected_at", &C::detected_at, required, instant),
                      field("items", &C::items, required),
                      field("stamp", &C::stamp),
                      field("accept_refusal", &C::accept_refusal),
                      field("decision", &C::decision)};
  }
  bool operator==(const Conflict&) const = default;
};

// ---- list answers (wrappers: keys in alphabetical order) ----

struct TournamentList {
  std::vector<TournamentSummary> tournaments{};
  static auto jsonFields() { return std::tuple{field("tournaments", &TournamentList::tournaments)}; }
  bool operator==(const TournamentList&) const = default;
};
struct ClubList {
  std::vector<Club> clubs{};
  static auto jsonFields() { return std::tuple{field("clubs", &ClubList::clubs)}; }
  bool operator==(const ClubList&) const = default;
};
struct PlayerSearch {
  ref as_of{};
  std::vector<Player> players{};
  static auto jsonFields() {
    return std::tuple{field("as_of", &PlayerSearch::as_of, instant), field("players", &PlayerSearch::players)};
  }
  bool operator==(const PlayerSearch&) const = default;
};
struct RegistrationList {
  std::vector<Registration> registrations{};
  static auto jsonFields() { return std::tuple{field("registrations", &RegistrationList::registrations)}; }
  bool operator==(const RegistrationList&) const = default;
};
struct GroupList {
  std::vector<Group> groups{};
  static auto jsonFields() { return std::tuple{field("groups", &GroupList::groups)}; }
  bool operator==(const GroupList&) const = default;
};
struct ConflictList {
  std::vector<Conflict> conflicts{};
  static auto jsonFields() { return std::tuple{field("conflicts", &ConflictList::conflicts)}; }
  bool operator==(const ConflictList&) const = default;
};
// The answer to a result: the stored match and the bracket matches it fed.
struct ResultAnswer {
  std::vector<Match> affected{};
  std::optional<Match> match{};
  static auto jsonFields() {
    return std::tuple{field("affected", &ResultAnswer::affected), field("match", &ResultAnswer::match)};
  }
  bool operator==(const ResultAnswer&) const = default;
};

// ---- events ----

// The names of the event stream's events.
inline constexpr char kTournamentChanged[] = "tournament.changed";
inline constexpr char kSyncStatus[] = "sync.status";
inline constexpr char kSessionChanged[] = "session.changed";
// Something the start could not do that the organiser must know (the day's
// copy failed): sent once when it happens, and first to each stream opened
// after it.
inline constexpr char kCoreNotice[] = "core.notice";

// The data of "core.notice".
struct CoreNotice {
  std::string msg{};
  static auto jsonFields() { return std::tuple{field("msg", &CoreNotice::msg, required)}; }
  bool operator==(const CoreNotice&) const = default;
};

// The data of "tournament.changed".
struct TournamentChanged {
  std::string tournament_id{};
  std::vector<std::string> what{};
  static auto jsonFields() {
    return std::tuple{field("tournament_id", &TournamentChanged::tournament_id),
                      field("what", &TournamentChanged::what)};
  }
  bool operator==(const TournamentChanged&) const = default;
};

// ---- start-up ----

// The core's announce line on its standard output.
struct Announce {
  int64_t port = 0;
  int64_t protocol = 0;
  int64_t sync_protocol = 0;
  std::string version{};
  static auto jsonFields() {
    return std::tuple{field("port", &Announce::port, required), field("protocol", &Announce::protocol, required),
                      field("sync_protocol", &Announce::sync_protocol, required),
                      field("version", &Announce::version, required)};
  }
  bool operator==(const Announce&) const = default;
};

// ---- request bodies ----

struct LoginBody {
  std::string email{};
  std::string password{};
  static auto jsonFields() {
    return std::tuple{field("email", &LoginBody::email), field("password", &LoginBody::password)};
  }
};

struct Confirm {
  std::string confirm{};
  static auto jsonFields() { return std::tuple{field("confirm", &Confirm::confirm)}; }
};

struct PlayerBody {
  std::string tournament_id{};
  ref id{};
  std::string name{};
  ref club_id{};
  intOpt ranking_points{};
  static auto jsonFields() {
    using B = PlayerBody;
    return std::tuple{field("tournament_id", &B::tournament_id), field("id", &B::id), field("name", &B::name),
                      field("club_id", &B::club_id), field("ranking_points", &B::ranking_points)};
  }
};

// One category of a new tournament, as the tournament service takes it.
struct CategoryBody {
  ref id{};
  std::string name{};
  ref description{};
  intOpt max_players{};
  intOpt group_size{};
  ref format{};
  intOpt best_of_groups{};
  intOpt best_of_bracket{};
  intOpt qualifiers_per_group{};
  intOpt bracket_size{};
  std::optional<bool> third_place{};
  std::optional<bool> self_registration{};
  std::optional<bool> requires_approval{};
  static auto jsonFields() {
    using B = CategoryBody;
    return std::tuple{field("id", &B::id),
                      field("name", &B::name),
                      field("description", &B::description),
                      field("max_players", &B::max_players),
                      field("group_size", &B::group_size),
                      field("format", &B::format),
                      field("best_of_groups", &B::best_of_groups),
                      field("best_of_bracket", &B::best_of_bracket),
                      field("qualifiers_per_group", &B::qualifiers_per_group),
                      field("bracket_size", &B::bracket_size),
                      field("third_place", &B::third_place),
                      field("self_registration", &B::self_registration),
                      field("requires_approval", &B::requires_approval)};
  }
};

// A new tournament with its categories, as the tournament service takes it.
struct TournamentBody {
  ref id{};
  std::string name{};
  ref date{};
  ref end_date{};
  ref start_time{};
  ref venue_name{};
  ref address{};
  ref city{};
  ref description{};
  ref status{};
  std::vector<CategoryBody> categories{};
  static auto jsonFields() {
    using B = TournamentBody;
    return std::tuple{field("id", &B::id),
                      field("name", &B::name),
                      field("date", &B::date),
                      field("end_date", &B::end_date),
                      field("start_time", &B::start_time),
                      field("venue_name", &B::venue_name),
                      field("address", &B::address),
                      field("city", &B::city),
                      field("description", &B::description),
                      field("status", &B::status),
                      field("categories", &B::categories)};
  }
};

// A partial update of a tournament: a key left out keeps its column, null
// clears it. Mistyped values are reported in field order.
struct TournamentPatch {
  Opt<std::string> name{};
  Opt<std::string> description{};
  Opt<std::string> date{};
  Opt<std::string> end_date{};
  Opt<std::string> start_time{};
  Opt<std::string> status{};
  Opt<std::string> venue_name{};
  Opt<std::string> address{};
  Opt<std::string> city{};
  Opt<std::string> maps_url{};
  Opt<std::string> registration_opens_at{};
  Opt<std::string> registration_closes_at{};
  Opt<int64_t> entry_fee_clp{};
  Opt<std::string> contact_email{};
  Opt<std::string> contact_phone{};
  Opt<std::string> rules_md{};
  static auto jsonFields() {
    using P = TournamentPatch;
    return std::tuple{field("name", &P::name),
                      field("description", &P::description),
                      field("date", &P::date),
                      field("end_date", &P::end_date),
                      field("start_time", &P::start_time),
                      field("status", &P::status),
                      field("venue_name", &P::venue_name),
                      field("address", &P::address),
                      field("city", &P::city),
                      field("maps_url", &P::maps_url),
                      field("registration_opens_at", &P::registration_opens_at),
                      field("registration_closes_at", &P::registration_closes_at),
                      field("entry_fee_clp", &P::entry_fee_clp),
                      field("contact_email", &P::contact_email),
                      field("contact_phone", &P::contact_phone),
                      field("rules_md", &P::rules_md)};
  }
};

// A partial update of a category, as TournamentPatch.
struct CategoryPatch {
  Opt<std::string> name{};
  Opt<std::string> description{};
  Opt<int64_t> max_players{};
  Opt<int64_t> group_size{};
  Opt<std::string> format{};
  Opt<int64_t> best_of_groups{};
  Opt<int64_t> best_of_bracket{};
  Opt<int64_t> qualifiers_per_group{};
  Opt<int64_t> bracket_size{};
  Opt<bool> third_place{};
  Opt<bool> self_registration{};
  Opt<bool> requires_approval{};
  Opt<std::string> registration_opens_at{};
  Opt<std::string> registration_closes_at{};
  Opt<int64_t> entry_fee_clp{};
  static auto jsonFields() {
    using P = CategoryPatch;
    return std::tuple{field("name", &P::name),
                      field("description", &P::description),
                      field("max_players", &P::max_players),
                      field("group_size", &P::group_size),
                      field("format", &P::format),
                      field("best_of_groups", &P::best_of_groups),
                      field("best_of_bracket", &P::best_of_bracket),
                      field("qualifiers_per_group", &P::qualifiers_per_group),
                      field("bracket_size", &P::bracket_size),
                      field("third_place", &P::third_place),
                      field("self_registration", &P::self_registration),
                      field("requires_approval", &P::requires_approval),
                      field("registration_opens_at", &P::registration_opens_at),
                      field("registration_closes_at", &P::registration_closes_at),
                      field("entry_fee_clp", &P::entry_fee_clp)};
  }
};

struct OrderBody {
  std::vector<std::string> order{};
  static auto jsonFields() { return std::tuple{field("order", &OrderBody::order)}; }
};

struct EnrollBody {
  std::vector<std::string> user_ids{};
  bool confirm_late = false;
  static auto jsonFields() {
    return std::tuple{field("user_ids", &EnrollBody::user_ids), field("confirm_late", &EnrollBody::confirm_late)};
  }
};

struct GroupsBody {
  bool force = false;
  static auto jsonFields() { return std::tuple{field("force", &GroupsBody::force)}; }
};

struct ReviewBody {
  std::string status{};
  static auto jsonFields() { return std::tuple{field("status", &ReviewBody::status)}; }
};

struct ResultBody {
  std::vector<SetScore> sets{};
  std::optional<bool> played{};
  // The match's `result_stamp` as the sheet read it; left out: no check.
  ref based_on{};
  static auto jsonFields() {
    return std::tuple{field("sets", &ResultBody::sets), field("played", &ResultBody::played),
                      field("based_on", &ResultBody::based_on)};
  }
};

// The time and table of one match ("PUT /v1/matches/{id}/schedule"): a key
// left out keeps its value, null clears it. `scheduled_at` is an instant.
struct MatchSchedule {
  Opt<std::string> scheduled_at{};
  Opt<int64_t> table_no{};
  static auto jsonFields() {
    return std::tuple{field("scheduled_at", &MatchSchedule::scheduled_at),
                      field("table_no", &MatchSchedule::table_no)};
  }
  bool operator==(const MatchSchedule&) const = default;
};

// One item of a round's schedule: a match and its time and table, as above.
struct ScheduleItem {
  std::string match_id{};
  Opt<std::string> scheduled_at{};
  Opt<int64_t> table_no{};
  static auto jsonFields() {
    return std::tuple{field("match_id", &ScheduleItem::match_id), field("scheduled_at", &ScheduleItem::scheduled_at),
                      field("table_no", &ScheduleItem::table_no)};
  }
  bool operator==(const ScheduleItem&) const = default;
};
struct ScheduleBody {
  std::vector<ScheduleItem> items{};
  static auto jsonFields() { return std::tuple{field("items", &ScheduleBody::items)}; }
};

struct ExportBody {
  std::string path{};
  static auto jsonFields() { return std::tuple{field("path", &ExportBody::path)}; }
};

struct DecisionBody {
  std::string decision{};
  // The conflict's `stamp` as the decision was made on it; left out: no check.
  ref based_on{};
  static auto jsonFields() {
    return std::tuple{field("decision", &DecisionBody::decision), field("based_on", &DecisionBody::based_on)};
  }
};

}  // namespace quelvas::wire
