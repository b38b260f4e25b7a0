// The route table: every route of the local API with its handler, in one
// place. The changing ones (marked) run under the write lock.
#include <stdexcept>

#include "core/server/handlers.hpp"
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
  // A handler of this server; a storage trouble it meets is answered in the
  // words that name the folders.
  auto on = [this](auto fn) -> Handler {
    return [this, fn](Response& w, const Request& r) -> Result<> {
      auto done = fn(*this, w, r);
      if (!done) return contract::fail(faults_.answer(done.error()));
      return done;
    };
  };
  // A changing handler runs under writes_, and its outcome tells whether the
  // data disk stops publishing.
  auto changing = [this](Handler handler) -> Handler {
    return [this, handler = std::move(handler)](Response& w, const Request& r) {
      std::lock_guard hold(writes_);
      Result<> outcome = handler(w, r);
      noteStorage(outcome);
      return outcome;
    };
  };
  Handler events = [this](Response& w, const Request& r) -> Result<> {
    handleEvents(*this, w, r);
    return {};
  };

  Entry table[] = {
      entry(routes::events, events, plain),
      // catalog
      entry(routes::searchPlayers, on(searchPlayers), plain),
      entry(routes::createPlayer, on(createPlayer), changes),
      entry(routes::listClubs, on(listClubs), plain),
      // tournaments
      entry(routes::listTournaments, on(listTournaments), plain),
      entry(routes::createTournament, on(createTournament), changes),
      entry(routes::getTournament, on(getTournament), plain),
      entry(routes::updateTournament, on(updateTournament), changes),
      entry(routes::getControlDesk, on(getControlDesk), plain),
      entry(routes::resetTournament, on(resetTournament), changes),
      entry(routes::createCategory, on(createCategory), changes),
      entry(routes::reorderCategories, on(reorderCategories), changes),
      // categories
      entry(routes::getCategory, on(getCategory), plain),
      entry(routes::updateCategory, on(updateCategory), changes),
      entry(routes::deleteCategory, on(deleteCategory), changes),
      entry(routes::closeCategory, on(closeCategory), changes),
      entry(routes::reopenCategory, on(reopenCategory), changes),
      entry(routes::resetCategory, on(resetCategory), changes),
      // registrations
      entry(routes::listRegistrations, on(listRegistrations), plain),
      entry(routes::enroll, on(enroll), changes),
      entry(routes::enrollPreview, on(enrollPreview), plain),
      // groups, brackets and the placement
      entry(routes::listGroups, on(listGroups), plain),
      entry(routes::generateGroups, on(generateGroups), changes),
      entry(routes::getStandings, on(getStandings), plain),
      entry(routes::getBracket, on(getBracket), plain),
      entry(routes::generateBracket, on(generateBracket), changes),
      entry(routes::regenerateBracket, on(regenerateBracket), changes),
      entry(routes::getPlacement, on(getPlacement), plain),
      entry(routes::reviewRegistration, on(reviewRegistration), changes),
      entry(routes::deleteRegistration, on(deleteRegistration), changes),
      // matches and schedules
      entry(routes::getMatch, on(getMatch), plain),
      entry(routes::setResult, on(setResult), changes),
      entry(routes::scheduleMatch, on(scheduleMatch), changes),
      entry(routes::swapPlayers, on(swap), changes),
      entry(routes::scheduleRound, on(scheduleRound), changes),
      // sync
      entry(routes::getSyncStatus, on(getSyncStatus), plain),
      entry(routes::syncNow, on(syncNow), changes),
      // print and export
      entry(routes::print, on(print), plain),
      entry(routes::exportTournament, on(exportTournament), plain),
      // session
      entry(routes::getSession, on(getSession), plain),
      entry(routes::login, on(login), plain),
      entry(routes::logout, on(logout), plain),
      // conflicts
      entry(routes::listConflicts, on(listConflicts), plain),
      entry(routes::resolveConflict, on(resolveConflict), changes),
  };
  for (auto& e : table) {
    mux_.handle(std::string(e.method), e.pattern, e.kind == changes ? changing(std::move(e.handler)) : std::move(e.handler));
  }
}

}  // namespace quelvas::server
