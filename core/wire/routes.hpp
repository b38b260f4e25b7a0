#pragma once
// The routes of the local API, once for both programs: each one's method,
// path pattern and answer (its status and the record it carries). The core's
// router registers them; the application's client fills in their patterns.
#include <span>
#include <string>
#include <string_view>

#include "core/wire/records.hpp"

namespace quelvas::wire {

// Answers that carry no record.
struct NoBody {};       // 204 or 202, no body
struct Page {};         // a printable HTML page
struct EventStream {};  // the event stream, open until one side ends it

// A route: `pattern` is "/" followed by segments, each literal or "{name}"
// (one path segment). `status` is the status of a successful answer.
template <class Answer>
struct Route {
  std::string_view method;
  std::string_view pattern;
  int status = 200;
};

// Every path starts with this.
inline constexpr std::string_view kApiRoot = "/v1";

// The path of `pattern` with its "{name}" segments replaced, in order, by
// `args` (each already escaped as a path segment); a missing one is empty.
inline std::string routePath(std::string_view pattern, std::span<const std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '{') {
      out += pattern[i++];
      continue;
    }
    size_t close = pattern.find('}', i);
    if (close == std::string_view::npos) close = pattern.size() - 1;
    if (arg != args.end()) out += *arg++;
    i = close + 1;
  }
  return out;
}

namespace routes {

inline constexpr Route<EventStream> events{"GET", "/v1/events"};

// ---- session and sync ----
inline constexpr Route<Session> getSession{"GET", "/v1/session"};
inline constexpr Route<Session> login{"POST", "/v1/session/login"};
inline constexpr Route<NoBody> logout{"POST", "/v1/session/logout", 204};
inline constexpr Route<SyncStatus> getSyncStatus{"GET", "/v1/sync/status"};
inline constexpr Route<NoBody> syncNow{"POST", "/v1/sync/now", 202};

// ---- catalog ----
inline constexpr Route<PlayerSearch> searchPlayers{"GET", "/v1/catalog/players"};
inline constexpr Route<Player> createPlayer{"POST", "/v1/catalog/players", 201};
inline constexpr Route<ClubList> listClubs{"GET", "/v1/catalog/clubs"};

// ---- tournaments ----
inline constexpr Route<TournamentList> listTournaments{"GET", "/v1/tournaments"};
inline constexpr Route<Tournament> createTournament{"POST", "/v1/tournaments", 201};
inline constexpr Route<Tournament> getTournament{"GET", "/v1/tournaments/{id}"};
inline constexpr Route<Tournament> updateTournament{"PATCH", "/v1/tournaments/{id}"};
inline constexpr Route<ControlDesk> getControlDesk{"GET", "/v1/tournaments/{id}/control-desk"};
inline constexpr Route<NoBody> resetTournament{"POST", "/v1/tournaments/{id}/reset", 204};
inline constexpr Route<Category> createCategory{"POST", "/v1/tournaments/{id}/categories", 201};
inline constexpr Route<NoBody> reorderCategories{"PUT", "/v1/tournaments/{id}/categories/order", 204};
inline constexpr Route<NoBody> exportTournament{"POST", "/v1/tournaments/{id}/export", 204};

// ---- categories ----
inline constexpr Route<Category> getCategory{"GET", "/v1/categories/{id}"};
inline constexpr Route<Category> updateCategory{"PATCH", "/v1/categories/{id}"};
inline constexpr Route<NoBody> deleteCategory{"DELETE", "/v1/categories/{id}", 204};
inline constexpr Route<Category> closeCategory{"POST", "/v1/categories/{id}/close"};
inline constexpr Route<Category> reopenCategory{"DELETE", "/v1/categories/{id}/close"};
inline constexpr Route<NoBody> resetCategory{"POST", "/v1/categories/{id}/reset", 204};
inline constexpr Route<RegistrationList> listRegistrations{"GET", "/v1/categories/{id}/registrations"};
inline constexpr Route<RegistrationList> enroll{"POST", "/v1/categories/{id}/registrations", 201};
inline constexpr Route<EnrollCheck> enrollPreview{"GET", "/v1/categories/{id}/registrations/preview"};
inline constexpr Route<GroupList> listGroups{"GET", "/v1/categories/{id}/groups"};
inline constexpr Route<GroupList> generateGroups{"POST", "/v1/categories/{id}/groups", 201};
inline constexpr Route<Standings> getStandings{"GET", "/v1/categories/{id}/standings"};
inline constexpr Route<Bracket> getBracket{"GET", "/v1/categories/{id}/bracket"};
inline constexpr Route<Bracket> generateBracket{"POST", "/v1/categories/{id}/bracket", 201};
inline constexpr Route<Bracket> regenerateBracket{"PUT", "/v1/categories/{id}/bracket"};
inline constexpr Route<Placement> getPlacement{"GET", "/v1/categories/{id}/placement"};

// ---- registrations ----
inline constexpr Route<Registration> reviewRegistration{"PATCH", "/v1/registrations/{id}"};
inline constexpr Route<NoBody> deleteRegistration{"DELETE", "/v1/registrations/{id}", 204};

// ---- matches and schedules ----
inline constexpr Route<Match> getMatch{"GET", "/v1/matches/{id}"};
inline constexpr Route<ResultAnswer> setResult{"PUT", "/v1/matches/{id}/result"};
inline constexpr Route<Match> scheduleMatch{"PUT", "/v1/matches/{id}/schedule"};
inline constexpr Route<Match> swapPlayers{"POST", "/v1/matches/{id}/swap"};
inline constexpr Route<NoBody> scheduleRound{"PUT", "/v1/schedule/round", 204};

// ---- printing and conflicts ----
inline constexpr Route<Page> print{"GET", "/v1/print/{kind}"};
inline constexpr Route<ConflictList> listConflicts{"GET", "/v1/conflicts"};
inline constexpr Route<Conflict> resolveConflict{"POST", "/v1/conflicts/{id}"};

}  // namespace routes

}  // namespace quelvas::wire
