#pragma once
// The route handlers of the local API, by area: free functions of the server
// they answer for, registered in the route table (routes.cpp). Each can be
// called without a socket, as the router does.
#include "core/server/api.hpp"

namespace quelvas::server {

class Server;

// ---- catalog (handlers.cpp) ----
Result<> searchPlayers(Server& api, Response& w, const Request& r);
Result<> createPlayer(Server& api, Response& w, const Request& r);
Result<> listClubs(Server& api, Response& w, const Request& r);

// ---- tournaments (handlers.cpp) ----
Result<> listTournaments(Server& api, Response& w, const Request& r);
Result<> createTournament(Server& api, Response& w, const Request& r);
Result<> getTournament(Server& api, Response& w, const Request& r);
Result<> updateTournament(Server& api, Response& w, const Request& r);
Result<> getControlDesk(Server& api, Response& w, const Request& r);
Result<> resetTournament(Server& api, Response& w, const Request& r);

// ---- categories (handlers.cpp) ----
Result<> createCategory(Server& api, Response& w, const Request& r);
Result<> reorderCategories(Server& api, Response& w, const Request& r);
Result<> getCategory(Server& api, Response& w, const Request& r);
Result<> updateCategory(Server& api, Response& w, const Request& r);
Result<> deleteCategory(Server& api, Response& w, const Request& r);
Result<> closeCategory(Server& api, Response& w, const Request& r);
Result<> reopenCategory(Server& api, Response& w, const Request& r);
Result<> resetCategory(Server& api, Response& w, const Request& r);

// ---- registrations (handlers_play.cpp) ----
Result<> listRegistrations(Server& api, Response& w, const Request& r);
Result<> enroll(Server& api, Response& w, const Request& r);
Result<> enrollPreview(Server& api, Response& w, const Request& r);
Result<> reviewRegistration(Server& api, Response& w, const Request& r);
Result<> deleteRegistration(Server& api, Response& w, const Request& r);

// ---- groups, brackets and the placement (handlers_play.cpp) ----
Result<> listGroups(Server& api, Response& w, const Request& r);
Result<> generateGroups(Server& api, Response& w, const Request& r);
Result<> getStandings(Server& api, Response& w, const Request& r);
Result<> getBracket(Server& api, Response& w, const Request& r);
Result<> generateBracket(Server& api, Response& w, const Request& r);
Result<> regenerateBracket(Server& api, Response& w, const Request& r);
Result<> getPlacement(Server& api, Response& w, const Request& r);

// ---- matches and schedules (handlers_play.cpp) ----
Result<> getMatch(Server& api, Response& w, const Request& r);
Result<> setResult(Server& api, Response& w, const Request& r);
Result<> scheduleMatch(Server& api, Response& w, const Request& r);
Result<> swap(Server& api, Response& w, const Request& r);
Result<> scheduleRound(Server& api, Response& w, const Request& r);

// ---- sync (handlers_play.cpp) and the event stream (events.cpp) ----
Result<> getSyncStatus(Server& api, Response& w, const Request& r);
Result<> syncNow(Server& api, Response& w, const Request& r);
// "GET /v1/events": ": conectado", then one "event:"/"data:" block per
// event, until the client goes or the server shuts down.
void handleEvents(Server& api, Response& w, const Request& r);

// ---- account session (session.cpp) ----
Result<> getSession(Server& api, Response& w, const Request& r);
Result<> login(Server& api, Response& w, const Request& r);
Result<> logout(Server& api, Response& w, const Request& r);

// ---- conflicts (conflicts.cpp) ----
Result<> listConflicts(Server& api, Response& w, const Request& r);
Result<> resolveConflict(Server& api, Response& w, const Request& r);

// ---- print and export ----
// "GET /v1/print/{kind}": one category's printable sheet as HTML (sheets.cpp).
Result<> print(Server& api, Response& w, const Request& r);
// "POST /v1/tournaments/{id}/export" {"path"}: the tournament's trimmed
// copy of the database, written at the path (export.cpp).
Result<> exportTournament(Server& api, Response& w, const Request& r);

}  // namespace quelvas::server
