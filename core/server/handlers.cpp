// The API's route table and the handlers of the player catalog, the
// tournaments and the categories. Each handler reads its body (and its
// confirmation word) before it looks anything up, calls one operation of the
// tournament service, reads the answer back, announces the change and answers.
#include <charconv>

#include "core/flow/tournaments.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

namespace {

using store::Value;

// ---- request bodies ----

// The service's input from the request body of a new category.
flow::CategoryInput categoryInput(const wire::CategoryBody& b) {
  return {b.id.value_or(""), b.name,           b.description,          b.max_players, b.group_size,
          b.format,          b.best_of_groups, b.best_of_bracket,      b.qualifiers_per_group,
          b.bracket_size,    b.third_place,    b.self_registration,    b.requires_approval};
}

template <class T>
flow::Opt<T> toFlow(Opt<T> o) {
  return {o.Set, std::move(o.Val)};
}

// An answer without a body (204, 202).
void noContent(Response& w, int status) {
  w.status = status;
  w.contentType.clear();
  w.body.clear();
}

// "limit" of the player search: 1 to 200, else 50.
int64_t searchLimit(std::string_view text) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size() || v < 1 || v > 200) return 50;
  return v;
}

}  // namespace

void Server::apiRoutes() {
  auto route = [this](std::string method, std::string_view pattern, Result<> (Server::*fn)(Response&, const Request&)) {
    Handler h = [this, fn](Response& w, const Request& r) { return (this->*fn)(w, r); };
    bool reads = method == "GET";
    handle(std::move(method), pattern, reads ? std::move(h) : changing(std::move(h)));
  };
  route("GET", "/v1/catalog/players", &Server::searchPlayers);
  route("POST", "/v1/catalog/players", &Server::createPlayer);
  route("GET", "/v1/catalog/clubs", &Server::listClubs);
  route("GET", "/v1/tournaments", &Server::listTournaments);
  route("POST", "/v1/tournaments", &Server::createTournament);
  route("GET", "/v1/tournaments/{id}", &Server::getTournament);
  route("PATCH", "/v1/tournaments/{id}", &Server::updateTournament);
  route("GET", "/v1/tournaments/{id}/control-desk", &Server::getControlDesk);
  route("POST", "/v1/tournaments/{id}/reset", &Server::resetTournament);
  route("POST", "/v1/tournaments/{id}/categories", &Server::createCategory);
  route("PUT", "/v1/tournaments/{id}/categories/order", &Server::reorderCategories);
  route("GET", "/v1/categories/{id}", &Server::getCategory);
  route("PATCH", "/v1/categories/{id}", &Server::updateCategory);
  route("DELETE", "/v1/categories/{id}", &Server::deleteCategory);
  route("POST", "/v1/categories/{id}/close", &Server::closeCategory);
  route("DELETE", "/v1/categories/{id}/close", &Server::reopenCategory);
  route("POST", "/v1/categories/{id}/reset", &Server::resetCategory);
  route("GET", "/v1/categories/{id}/registrations", &Server::listRegistrations);
  route("POST", "/v1/categories/{id}/registrations", &Server::enroll);
  route("GET", "/v1/categories/{id}/registrations/preview", &Server::enrollPreview);
  route("GET", "/v1/categories/{id}/groups", &Server::listGroups);
  route("POST", "/v1/categories/{id}/groups", &Server::generateGroups);
  route("GET", "/v1/categories/{id}/standings", &Server::getStandings);
  route("GET", "/v1/categories/{id}/bracket", &Server::getBracket);
  route("POST", "/v1/categories/{id}/bracket", &Server::generateBracket);
  route("PUT", "/v1/categories/{id}/bracket", &Server::regenerateBracket);
  route("GET", "/v1/categories/{id}/placement", &Server::getPlacement);
  route("PATCH", "/v1/registrations/{id}", &Server::reviewRegistration);
  route("DELETE", "/v1/registrations/{id}", &Server::deleteRegistration);
  route("GET", "/v1/matches/{id}", &Server::getMatch);
  route("PUT", "/v1/matches/{id}/result", &Server::setResult);
  route("PUT", "/v1/matches/{id}/schedule", &Server::scheduleMatch);
  route("POST", "/v1/matches/{id}/swap", &Server::swap);
  route("PUT", "/v1/schedule/round", &Server::scheduleRound);
  route("GET", "/v1/sync/status", &Server::getSyncStatus);
  route("POST", "/v1/sync/now", &Server::syncNow);
}

// ---- shared steps ----

Handler Server::changing(Handler handler) {
  return [this, handler = std::move(handler)](Response& w, const Request& r) {
    std::lock_guard hold(writes_);
    return handler(w, r);
  };
}

Result<> Server::respondTournament(Response& w, std::string_view id, int status) {
  auto t = tournament(id, true);
  if (!t) return std::unexpected(t.error());
  changed(id, {"tournament"});
  writeJSON(w, status, *t);
  return {};
}

Result<> Server::respondCategory(Response& w, std::string_view id, int status) {
  auto c = category(id);
  if (!c) return std::unexpected(c.error());
  changed(c->tournament_id, {"categories"});
  writeJSON(w, status, *c);
  return {};
}

// ---- catalog ----

Result<> Server::searchPlayers(Response& w, const Request& r) {
  int64_t limit = searchLimit(r.query("limit"));
  std::string text(flow::trimSpace(r.query("q")));
  Json out = Json::object();
  auto read = viewed([&](store::Querier& q) -> Result<> {
    // The search runs over the players kept in memory, brought up to date by
    // this snapshot; their records are then read in the same snapshot.
    Json ids = searchCatalog(text, static_cast<size_t>(limit));
    Value arg(ids.dump());
    auto ps = players(q, "WHERE u.id IN (SELECT value FROM json_each(?)) ORDER BY u.ranking_points DESC, u.name, u.id",
                      store::Params(&arg, 1));
    if (!ps) return std::unexpected(ps.error());
    Json asOf = nullptr;
    auto row = q.query_one("SELECT value FROM settings WHERE key = 'catalog_as_of'");
    if (!row) return std::unexpected(row.error());
    if (*row) asOf = (**row)[0].as_text();
    out["as_of"] = std::move(asOf);
    out["players"] = toJson(*ps);
    return {};
  });
  if (!read) return read;
  writeJSON(w, 200, out);
  return {};
}

Result<> Server::createPlayer(Response& w, const Request& r) {
  wire::PlayerBody b;
  if (auto e = readJSON(r, b); !e) return e;
  auto id = svc_->CreatePlayer(b.tournament_id, {b.id.value_or(""), b.name, b.club_id, b.ranking_points});
  if (!id) return std::unexpected(id.error());
  Value arg(*id);
  auto ps = players("WHERE u.id = ?", store::Params(&arg, 1));
  if (!ps) return std::unexpected(ps.error());
  changed(b.tournament_id, {"players"});
  if (ps->empty()) return contract::fail("NOT_FOUND", "player not found");
  writeJSON(w, 201, ps->front());
  return {};
}

Result<> Server::listClubs(Response& w, const Request&) {
  auto rows =
      viewed([](store::Querier& q) { return q.query("SELECT id, name, short_name, city FROM clubs ORDER BY name"); });
  if (!rows) return std::unexpected(rows.error());
  std::vector<Club> clubs;
  clubs.reserve(rows->size());
  for (const auto& row : *rows) {
    clubs.push_back({row[0].as_text(), row[1].as_text(), row[2].opt_text(), row[3].opt_text()});
  }
  writeJSON(w, 200, wire::ClubList{std::move(clubs)});
  return {};
}

// ---- tournaments ----

Result<> Server::listTournaments(Response& w, const Request&) {
  auto ts = tournamentSummaries();
  if (!ts) return std::unexpected(ts.error());
  writeJSON(w, 200, wire::TournamentList{std::move(*ts)});
  return {};
}

Result<> Server::createTournament(Response& w, const Request& r) {
  wire::TournamentBody b;
  if (auto e = readJSON(r, b); !e) return e;
  if (!b.date) return contract::fail("INVALID_INPUT", "el torneo necesita fecha (date) para crearse");
  flow::TournamentInput in{b.id.value_or(""), b.name,    b.date,        b.end_date, b.start_time, b.venue_name,
                           b.address,         b.city,    b.description, b.status.value_or(""), {}};
  in.Categories.reserve(b.categories.size());
  for (const auto& c : b.categories) in.Categories.push_back(categoryInput(c));
  auto id = svc_->CreateTournament(std::move(in));
  if (!id) return std::unexpected(id.error());
  return respondTournament(w, *id, 201);
}

Result<> Server::getTournament(Response& w, const Request& r) {
  auto t = tournament(r.param("id"), true);
  if (!t) return std::unexpected(t.error());
  writeJSON(w, 200, *t);
  return {};
}

Result<> Server::updateTournament(Response& w, const Request& r) {
  auto f = readFields(r);
  if (!f) return std::unexpected(f.error());
  flow::TournamentPatch p;
  p.Name = toFlow(optOf<std::string>(*f, "name"));
  p.Description = toFlow(optOf<std::string>(*f, "description"));
  p.Date = toFlow(optOf<std::string>(*f, "date"));
  p.EndDate = toFlow(optOf<std::string>(*f, "end_date"));
  p.StartTime = toFlow(optOf<std::string>(*f, "start_time"));
  p.Status = toFlow(optOf<std::string>(*f, "status"));
  p.VenueName = toFlow(optOf<std::string>(*f, "venue_name"));
  p.Address = toFlow(optOf<std::string>(*f, "address"));
  p.City = toFlow(optOf<std::string>(*f, "city"));
  p.MapsURL = toFlow(optOf<std::string>(*f, "maps_url"));
  p.RegistrationOpensAt = toFlow(optOf<std::string>(*f, "registration_opens_at"));
  p.RegistrationClosesAt = toFlow(optOf<std::string>(*f, "registration_closes_at"));
  p.EntryFeeCLP = toFlow(optOf<int64_t>(*f, "entry_fee_clp"));
  p.ContactEmail = toFlow(optOf<std::string>(*f, "contact_email"));
  p.ContactPhone = toFlow(optOf<std::string>(*f, "contact_phone"));
  p.RulesMD = toFlow(optOf<std::string>(*f, "rules_md"));
  if (auto e = f->done(); !e) return e;
  std::string id = r.param("id");
  if (auto e = svc_->UpdateTournament(id, p); !e) return e;
  return respondTournament(w, id, 200);
}

Result<> Server::getControlDesk(Response& w, const Request& r) {
  auto d = controlDesk(r.param("id"));
  if (!d) return std::unexpected(d.error());
  writeJSON(w, 200, *d);
  return {};
}

Result<> Server::resetTournament(Response& w, const Request& r) {
  if (auto e = confirmWord(r, "RESET"); !e) return e;
  std::string id = r.param("id");
  // An unknown tournament is refused before the backup: otherwise each such
  // call would leave a copy behind and push the real ones out.
  auto row = viewed([&](store::Querier& q) { return q.query_one("SELECT 1 FROM tournaments WHERE id = ?", {id}); });
  if (!row) return std::unexpected(row.error());
  if (!*row) return contract::fail("TOURNAMENT_NOT_FOUND", "tournament not found");
  if (auto e = backup("reset-torneo"); !e) return e;
  if (auto e = svc_->ResetTournament(id); !e) return e;
  changed(id, {"groups", "bracket"});
  noContent(w, 204);
  return {};
}

// ---- categories ----

Result<> Server::createCategory(Response& w, const Request& r) {
  wire::CategoryBody b;
  if (auto e = readJSON(r, b); !e) return e;
  auto id = svc_->CreateCategory(r.param("id"), categoryInput(b));
  if (!id) return std::unexpected(id.error());
  return respondCategory(w, *id, 201);
}

Result<> Server::reorderCategories(Response& w, const Request& r) {
  wire::OrderBody b;
  if (auto e = readJSON(r, b); !e) return e;
  std::string id = r.param("id");
  if (auto e = svc_->ReorderCategories(id, b.order); !e) return e;
  changed(id, {"categories"});
  noContent(w, 204);
  return {};
}

Result<> Server::getCategory(Response& w, const Request& r) {
  auto c = category(r.param("id"));
  if (!c) return std::unexpected(c.error());
  writeJSON(w, 200, *c);
  return {};
}

Result<> Server::updateCategory(Response& w, const Request& r) {
  auto f = readFields(r);
  if (!f) return std::unexpected(f.error());
  flow::CategoryPatch p;
  p.Name = toFlow(optOf<std::string>(*f, "name"));
  p.Description = toFlow(optOf<std::string>(*f, "description"));
  p.MaxPlayers = toFlow(optOf<int64_t>(*f, "max_players"));
  p.GroupSize = toFlow(optOf<int64_t>(*f, "group_size"));
  p.Format = toFlow(optOf<std::string>(*f, "format"));
  p.BestOfGroups = toFlow(optOf<int64_t>(*f, "best_of_groups"));
  p.BestOfBracket = toFlow(optOf<int64_t>(*f, "best_of_bracket"));
  p.QualifiersPerGroup = toFlow(optOf<int64_t>(*f, "qualifiers_per_group"));
  p.BracketSize = toFlow(optOf<int64_t>(*f, "bracket_size"));
  p.ThirdPlace = toFlow(optOf<bool>(*f, "third_place"));
  p.SelfRegistration = toFlow(optOf<bool>(*f, "self_registration"));
  p.RequiresApproval = toFlow(optOf<bool>(*f, "requires_approval"));
  p.RegistrationOpensAt = toFlow(optOf<std::string>(*f, "registration_opens_at"));
  p.RegistrationClosesAt = toFlow(optOf<std::string>(*f, "registration_closes_at"));
  p.EntryFeeCLP = toFlow(optOf<int64_t>(*f, "entry_fee_clp"));
  if (auto e = f->done(); !e) return e;
  std::string id = r.param("id");
  if (auto e = svc_->UpdateCategory(id, p); !e) return e;
  return respondCategory(w, id, 200);
}

Result<> Server::deleteCategory(Response& w, const Request& r) {
  std::string id = r.param("id");
  auto c = category(id);
  if (!c) return std::unexpected(c.error());
  if (auto e = backup("quitar-categoria"); !e) return e;
  if (auto e = svc_->DeleteCategory(id); !e) return e;
  changed(c->tournament_id, {"categories"});
  noContent(w, 204);
  return {};
}

Result<> Server::closeCategory(Response& w, const Request& r) {
  std::string id = r.param("id");
  if (auto e = svc_->CloseCategory(id); !e) return e;
  return respondCategory(w, id, 200);
}

Result<> Server::reopenCategory(Response& w, const Request& r) {
  std::string id = r.param("id");
  if (auto e = svc_->ReopenCategory(id); !e) return e;
  return respondCategory(w, id, 200);
}

Result<> Server::resetCategory(Response& w, const Request& r) {
  if (auto e = confirmWord(r, "RESET"); !e) return e;
  std::string id = r.param("id");
  auto c = category(id);
  if (!c) return std::unexpected(c.error());
  if (auto e = backup("reset-categoria"); !e) return e;
  if (auto e = svc_->ResetCategory(id); !e) return e;
  changed(c->tournament_id, {"groups", "bracket"});
  noContent(w, 204);
  return {};
}

}  // namespace quelvas::server
