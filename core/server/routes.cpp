// The route table: every route of the local API with its handler, in one
// place. The changing ones (marked) run under the write lock.
#include <stdexcept>

#include "core/server/server.hpp"
#include "core/server/sheets.hpp"

namespace quelvas::server {

void Server::routes() {
  // The sheets are part of the program: one that does not parse is a build
  // fault, and the core must not start with it.
  if (auto r = sheetTemplatesReady(); !r) throw std::logic_error(r.error().text());
  (void)sheetZone();

  namespace routes = wire::routes;
  // plain: run as they come (reads, and requests that change no tournament
  // data); changes: under the write lock.
  enum Kind : bool { plain = false, changes = true };
  struct Entry {
    std::string_view method;
    std::string_view pattern;
    Handler handler;
    Kind kind;
  };
  auto entry = [](const auto& route, Handler h, Kind k) { return Entry{route.method, route.pattern, std::move(h), k}; };
  // A member handler of this server.
  auto on = [this](auto fn) -> Handler {
    return [this, fn](Response& w, const Request& r) { return (this->*fn)(w, r); };
  };
  Handler events = [this](Response& w, const Request& r) -> Result<> {
    handleEvents(w, r);
    return {};
  };

  Entry table[] = {
      entry(routes::events, events, plain),
      // catalog
      entry(routes::searchPlayers, on(&Server::searchPlayers), plain),
      entry(routes::createPlayer, on(&Server::createPlayer), changes),
      entry(routes::listClubs, on(&Server::listClubs), plain),
      // tournaments
      entry(routes::listTournaments, on(&Server::listTournaments), plain),
      entry(routes::createTournament, on(&Server::createTournament), changes),
      entry(routes::getTournament, on(&Server::getTournament), plain),
      entry(routes::updateTournament, on(&Server::updateTournament), changes),
      entry(routes::getControlDesk, on(&Server::getControlDesk), plain),
      entry(routes::resetTournament, on(&Server::resetTournament), changes),
      entry(routes::createCategory, on(&Server::createCategory), changes),
      entry(routes::reorderCategories, on(&Server::reorderCategories), changes),
      // categories
      entry(routes::getCategory, on(&Server::getCategory), plain),
      entry(routes::updateCategory, on(&Server::updateCategory), changes),
      entry(routes::deleteCategory, on(&Server::deleteCategory), changes),
      entry(routes::closeCategory, on(&Server::closeCategory), changes),
      entry(routes::reopenCategory, on(&Server::reopenCategory), changes),
      entry(routes::resetCategory, on(&Server::resetCategory), changes),
      // registrations
      entry(routes::listRegistrations, on(&Server::listRegistrations), plain),
      entry(routes::enroll, on(&Server::enroll), changes),
      entry(routes::enrollPreview, on(&Server::enrollPreview), plain),
      // groups, brackets and the placement
      entry(routes::listGroups, on(&Server::listGroups), plain),
      entry(routes::generateGroups, on(&Server::generateGroups), changes),
      entry(routes::getStandings, on(&Server::getStandings), plain),
      entry(routes::getBracket, on(&Server::getBracket), plain),
      entry(routes::generateBracket, on(&Server::generateBracket), changes),
      entry(routes::regenerateBracket, on(&Server::regenerateBracket), changes),
      entry(routes::getPlacement, on(&Server::getPlacement), plain),
      entry(routes::reviewRegistration, on(&Server::reviewRegistration), changes),
      entry(routes::deleteRegistration, on(&Server::deleteRegistration), changes),
      // matches and schedules
      entry(routes::getMatch, on(&Server::getMatch), plain),
      entry(routes::setResult, on(&Server::setResult), changes),
      entry(routes::scheduleMatch, on(&Server::scheduleMatch), changes),
      entry(routes::swapPlayers, on(&Server::swap), changes),
      entry(routes::scheduleRound, on(&Server::scheduleRound), changes),
      // sync
      entry(routes::getSyncStatus, on(&Server::getSyncStatus), plain),
      entry(routes::syncNow, on(&Server::syncNow), changes),
      // print and export
      entry(routes::print, on(&Server::print), plain),
      entry(routes::exportTournament, on(&Server::exportTournament), plain),
      // session
      entry(routes::getSession, on(&Server::getSession), plain),
      entry(routes::login, on(&Server::login), plain),
      entry(routes::logout, on(&Server::logout), plain),
      // conflicts
      entry(routes::listConflicts, on(&Server::listConflicts), plain),
      entry(routes::resolveConflict, on(&Server::resolveConflict), changes),
  };
  for (auto& e : table) {
    mux_.handle(std::string(e.method), e.pattern, e.kind == changes ? changing(std::move(e.handler)) : std::move(e.handler));
  }
}

}  // namespace quelvas::server
