#pragma once
// The response records of the local API and the pure rules behind some of
// their fields. Each record writes its keys in field order; every field is
// always present (null when it has no value) and lists are never null.
// The read operations that build them are members of Server (server.hpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/flow/inputs.hpp"
#include "core/server/api.hpp"

namespace quelvas::server {

// The online site's base address; a tournament's public page is this,
// "/quelvas/" and its id.
inline constexpr std::string_view kSiteBase = "https://sitio.operador.invalid";

using ref = std::optional<std::string>;
using intOpt = std::optional<int64_t>;

struct PlayerRef {
  std::string id;
  std::string name;
  ref club_short;
  static auto jsonFields() {
    return std::tuple{field("id", &PlayerRef::id), field("name", &PlayerRef::name),
                      field("club_short", &PlayerRef::club_short)};
  }
};

struct Player {
  std::string id;
  std::string name;
  ref club_short;
  ref club_id;
  ref club_name;
  int64_t ranking_points = 0;
  bool has_account = false;
  static auto jsonFields() {
    return std::tuple{field("id", &Player::id),           field("name", &Player::name),
                      field("club_short", &Player::club_short), field("club_id", &Player::club_id),
                      field("club_name", &Player::club_name), field("ranking_points", &Player::ranking_points),
                      field("has_account", &Player::has_account)};
  }
  PlayerRef asRef() const { return {id, name, club_short}; }
};

struct Club {
  std::string id;
  std::string name;
  ref short_name;
  ref city;
  static auto jsonFields() {
    return std::tuple{field("id", &Club::id), field("name", &Club::name), field("short_name", &Club::short_name),
                      field("city", &Club::city)};
  }
};

struct SyncError {
  std::string code;
  std::string msg;
  static auto jsonFields() { return std::tuple{field("code", &SyncError::code), field("msg", &SyncError::msg)}; }
};

struct SyncStatus {
  std::string state = "synced";  // "synced", "pending", "offline" or "error"
  int64_t pending_ops = 0;
  int64_t open_conflicts = 0;
  ref last_push_at;
  ref last_pull_at;
  ref offline_since;
  std::optional<SyncError> last_error;
  static auto jsonFields() {
    return std::tuple{field("state", &SyncStatus::state),           field("pending_ops", &SyncStatus::pending_ops),
                      field("open_conflicts", &SyncStatus::open_conflicts),
                      field("last_push_at", &SyncStatus::last_push_at), field("last_pull_at", &SyncStatus::last_pull_at),
                      field("offline_since", &SyncStatus::offline_since), field("last_error", &SyncStatus::last_error)};
  }
};

struct CategoryCounts {
  int64_t approved = 0;
  int64_t pending = 0;
  int64_t group_matches_played = 0;
  int64_t group_matches_total = 0;
  int64_t bracket_matches_played = 0;
  int64_t bracket_matches_total = 0;
  static auto jsonFields() {
    return std::tuple{field("approved", &CategoryCounts::approved),
                      field("pending", &CategoryCounts::pending),
                      field("group_matches_played", &CategoryCounts::group_matches_played),
                      field("group_matches_total", &CategoryCounts::group_matches_total),
                      field("bracket_matches_played", &CategoryCounts::bracket_matches_played),
                      field("bracket_matches_total", &CategoryCounts::bracket_matches_total)};
  }
};

struct NextStep {
  std::string key;
  std::string label;
  Json blocked_reason = nullptr;  // always null
  static auto jsonFields() {
    return std::tuple{field("key", &NextStep::key), field("label", &NextStep::label),
                      field("blocked_reason", &NextStep::blocked_reason)};
  }
  bool operator==(const NextStep& o) const { return key == o.key && label == o.label; }
};

struct Category {
  std::string id;
  std::string tournament_id;
  std::string name;
  ref description;
  int64_t ordinal = 0;
  int64_t max_players = 0;
  int64_t group_size = 0;
  std::string format;
  int64_t best_of_groups = 0;
  int64_t best_of_bracket = 0;
  int64_t qualifiers_per_group = 0;
  intOpt bracket_size;
  bool third_place = false;
  bool self_registration = false;
  bool requires_approval = false;
  ref closed_at;
  std::string state;
  std::string plan;
  CategoryCounts counts;
  NextStep next_step;
  static auto jsonFields() {
    using C = Category;
    return std::tuple{field("id", &C::id),
                      field("tournament_id", &C::tournament_id),
                      field("name", &C::name),
                      field("description", &C::description),
                      field("ordinal", &C::ordinal),
                      field("max_players", &C::max_players),
                      field("group_size", &C::group_size),
                      field("format", &C::format),
                      field("best_of_groups", &C::best_of_groups),
                      field("best_of_bracket", &C::best_of_bracket),
                      field("qualifiers_per_group", &C::qualifiers_per_group),
                      field("bracket_size", &C::bracket_size),
                      field("third_place", &C::third_place),
                      field("self_registration", &C::self_registration),
                      field("requires_approval", &C::requires_approval),
                      field("closed_at", &C::closed_at),
                      field("state", &C::state),
                      field("plan", &C::plan),
                      field("counts", &C::counts),
                      field("next_step", &C::next_step)};
  }
};

struct TournamentSummary {
  std::string id;
  std::string name;
  std::string slug;
  ref date;
  std::string status;
  std::string public_url;
  SyncStatus sync;
  static auto jsonFields() {
    using T = TournamentSummary;
    return std::tuple{field("id", &T::id),         field("name", &T::name),     field("slug", &T::slug),
                      field("date", &T::date),     field("status", &T::status), field("public_url", &T::public_url),
                      field("sync", &T::sync)};
  }
};

struct Tournament {
  std::string id;
  std::string name;
  std::string slug;
  ref date;
  std::string status;
  std::string public_url;
  SyncStatus sync;
  ref end_date;
  ref start_time;
  ref venue_name;
  ref address;
  ref city;
  ref maps_url;
  ref description;
  ref rules_md;
  ref contact_email;
  ref contact_phone;
  ref registration_opens_at;
  ref registration_closes_at;
  intOpt entry_fee_clp;
  std::vector<Category> categories;
  static auto jsonFields() {
    using T = Tournament;
    return std::tuple{field("id", &T::id),
                      field("name", &T::name),
                      field("slug", &T::slug),
                      field("date", &T::date),
                      field("status", &T::status),
                      field("public_url", &T::public_url),
                      field("sync", &T::sync),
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
                      field("registration_opens_at", &T::registration_opens_at),
                      field("registration_closes_at", &T::registration_closes_at),
                      field("entry_fee_clp", &T::entry_fee_clp),
                      field("categories", &T::categories)};
  }
  TournamentSummary summary() const { return {id, name, slug, date, status, public_url, sync}; }
};

struct Registration {
  std::string id;
  std::string category_id;
  Player player;
  std::string status;
  intOpt seed;
  std::string requested_at;
  ref reviewed_at;
  static auto jsonFields() {
    using R = Registration;
    return std::tuple{field("id", &R::id),         field("category_id", &R::category_id),
                      field("player", &R::player), field("status", &R::status),
                      field("seed", &R::seed),     field("requested_at", &R::requested_at),
                      field("reviewed_at", &R::reviewed_at)};
  }
};

struct Slot {
  std::optional<PlayerRef> player;
  ref source;
  ref source_label;
  Json seed = nullptr;  // always null
  static auto jsonFields() {
    return std::tuple{field("player", &Slot::player), field("source", &Slot::source),
                      field("source_label", &Slot::source_label), field("seed", &Slot::seed)};
  }
};

struct SetScore {
  int64_t p1 = 0;
  int64_t p2 = 0;
  static auto jsonFields() { return std::tuple{field("p1", &SetScore::p1), field("p2", &SetScore::p2)}; }
};

struct Match {
  std::string id;
  std::string stage;  // "group" or "bracket"
  std::string category_id;
  std::string category_name;
  std::string label;
  ref group_id;
  int64_t round = 0;
  intOpt position;
  Slot p1;
  Slot p2;
  std::vector<SetScore> sets;
  intOpt p1_score;
  intOpt p2_score;
  ref winner_id;
  int64_t best_of = 0;
  std::string status;  // "played", "draft" or "pending"
  ref scheduled_at;
  intOpt table_no;
  bool pending_sync = false;
  static auto jsonFields() {
    using M = Match;
    return std::tuple{field("id", &M::id),
                      field("stage", &M::stage),
                      field("category_id", &M::category_id),
                      field("category_name", &M::category_name),
                      field("label", &M::label),
                      field("group_id", &M::group_id),
                      field("round", &M::round),
                      field("position", &M::position),
                      field("p1", &M::p1),
                      field("p2", &M::p2),
                      field("sets", &M::sets),
                      field("p1_score", &M::p1_score),
                      field("p2_score", &M::p2_score),
                      field("winner_id", &M::winner_id),
                      field("best_of", &M::best_of),
                      field("status", &M::status),
                      field("scheduled_at", &M::scheduled_at),
                      field("table_no", &M::table_no),
                      field("pending_sync", &M::pending_sync)};
  }
};

struct GroupMember {
  std::string id;
  std::string name;
  ref club_short;
  int64_t seed = 0;
  static auto jsonFields() {
    return std::tuple{field("id", &GroupMember::id), field("name", &GroupMember::name),
                      field("club_short", &GroupMember::club_short), field("seed", &GroupMember::seed)};
  }
};

struct Group {
  std::string id;
  std::string name;
  std::vector<GroupMember> members;
  std::vector<Match> matches;
  static auto jsonFields() {
    return std::tuple{field("id", &Group::id), field("name", &Group::name), field("members", &Group::members),
                      field("matches", &Group::matches)};
  }
};

struct StandingRow {
  int64_t rank = 0;
  PlayerRef player;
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
    return std::tuple{field("rank", &S::rank),         field("player", &S::player),
                      field("played", &S::played),     field("wins", &S::wins),
                      field("losses", &S::losses),     field("sets_for", &S::sets_for),
                      field("sets_against", &S::sets_against), field("sets_diff", &S::sets_diff),
                      field("points", &S::points),     field("qualified", &S::qualified)};
  }
};

struct GroupStandings {
  std::string group_id;
  std::string name;
  int64_t played = 0;
  int64_t total = 0;
  std::vector<StandingRow> rows;
  static auto jsonFields() {
    using G = GroupStandings;
    return std::tuple{field("group_id", &G::group_id), field("name", &G::name), field("played", &G::played),
                      field("total", &G::total), field("rows", &G::rows)};
  }
};

struct Standings {
  bool complete = false;
  std::vector<GroupStandings> groups;
  static auto jsonFields() {
    return std::tuple{field("complete", &Standings::complete), field("groups", &Standings::groups)};
  }
};

struct BracketRound {
  int64_t round = 0;
  std::string label;
  std::vector<Match> matches;
  static auto jsonFields() {
    return std::tuple{field("round", &BracketRound::round), field("label", &BracketRound::label),
                      field("matches", &BracketRound::matches)};
  }
};

struct Bracket {
  std::string id;
  int64_t total_rounds = 0;
  std::vector<BracketRound> rounds;
  std::optional<PlayerRef> champion;
  static auto jsonFields() {
    return std::tuple{field("id", &Bracket::id), field("total_rounds", &Bracket::total_rounds),
                      field("rounds", &Bracket::rounds), field("champion", &Bracket::champion)};
  }
};

// One line of the final placement.
struct Place {
  int64_t place = 0;
  PlayerRef player;
  std::string reached;
  static auto jsonFields() {
    return std::tuple{field("place", &Place::place), field("player", &Place::player),
                      field("reached", &Place::reached)};
  }
};

// The placement answer (a wrapper: keys in alphabetical order).
struct Placement {
  bool complete = false;
  std::vector<Place> places;
  static auto jsonFields() {
    return std::tuple{field("complete", &Placement::complete), field("places", &Placement::places)};
  }
};

// One table of the control desk: its current match and how many more wait.
struct DeskTable {
  int64_t table_no = 0;
  Match current;
  int64_t queued = 0;
  static auto jsonFields() {
    return std::tuple{field("table_no", &DeskTable::table_no), field("current", &DeskTable::current),
                      field("queued", &DeskTable::queued)};
  }
};

// The control desk (a wrapper: keys in alphabetical order).
struct ControlDesk {
  std::vector<Category> categories;
  std::vector<Match> pending;
  std::vector<DeskTable> tables;
  static auto jsonFields() {
    return std::tuple{field("categories", &ControlDesk::categories), field("pending", &ControlDesk::pending),
                      field("tables", &ControlDesk::tables)};
  }
};

// One row of the derived table of group and bracket matches.
struct matchRow {
  std::string id;
  std::string stage;
  std::string category_id;
  std::string category_name;
  ref group_id;
  ref group_name;
  int64_t round = 0;
  intOpt position;
  ref p1_id;
  ref p2_id;
  ref winner_id;
  ref p1_source;
  ref p2_source;
  ref p1_source_ref;
  ref p2_source_ref;
  intOpt p1_score;
  intOpt p2_score;
  ref sets;
  ref played_at;
  ref scheduled_at;
  intOpt table_no;
  int64_t best_of = 0;
  int64_t total_rounds = 0;
};

// The enrolment preview: "blocked" (the full error body) is left out when
// nothing blocks; "warnings" is always a list.
Json enrollCheckJSON(const flow::EnrollCheck& c);

// ---- pure rules of the category record ----

// What the category's state depends on.
struct categoryFacts {
  ref closedAt;
  std::string tournamentStatus;
  bool hasMatches = false;  // at least one group or bracket match
  bool finalDecided = false;
  ref opensAt;   // the category's registration opening, else the tournament's
  ref closesAt;  // the same for the closing
  int64_t approved = 0;
  int64_t pending = 0;
  int64_t maxPlayers = 0;
};
// "finished", "draft", "in_progress", "pending", "upcoming", "closed",
// "open" or "full", by the first rule that holds at `now`.
std::string categoryState(const categoryFacts& f, std::chrono::system_clock::time_point now);

// What the plan text depends on.
struct planFacts {
  std::string format;
  int64_t groupSize = 0;
  int64_t qualifiersPerGroup = 0;
  intOpt bracketSize;
  bool thirdPlace = false;
  int64_t bestOfGroups = 0;
  int64_t bestOfBracket = 0;
};
// The plan fragments joined by " · ".
std::string plan(const planFacts& p);

NextStep nextStep(bool closed, std::string_view format, const CategoryCounts& counts, bool finalDecided);

// An RFC 3339 instant ("2024-03-09T18:30:05Z", fraction and offset allowed);
// nothing when the text is not one.
std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view s);

// ---- labels of matches ----

// "3er lugar", "Repechaje", "Final", "Semifinal", "Cuartos de final",
// "Octavos de final", "Dieciseisavos de final" or "Ronda %d".
std::string roundLabel(int64_t round, int64_t total);
// The label of a bracket place's source; `groupName` gives the name of a
// group by id (nothing when no such group was read).
std::string sourceLabel(std::string_view source, const ref& sourceRef,
                        const std::function<std::optional<std::string>(const std::string&)>& groupName);

}  // namespace quelvas::server
