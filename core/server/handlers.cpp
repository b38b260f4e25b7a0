// The handlers of the player catalog, the tournaments and the categories.
// Each handler reads its body (and its confirmation word) before it looks
// anything up, calls one operation of the tournament service, reads the
// answer back, announces the change and answers.
#include <charconv>

#include <fmt/format.h>

#include "core/flow/tournaments.hpp"
#include "core/server/handlers.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

namespace {

using store::Value;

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

// ---- shared steps ----

// Whether the categories `scope` picks (a condition on `c`, the category,
// with one parameter) hold groups or a bracket.
Result<bool> holdsDraw(Server& api, std::string_view scope, const std::string& id) {
  auto any = api.viewed([&](store::Querier& q) {
    return q.query_one(fmt::format("SELECT EXISTS (SELECT 1 FROM groups g JOIN categories c ON c.id = g.category_id "
                                   "WHERE {0}) OR EXISTS (SELECT 1 FROM brackets b JOIN categories c "
                                   "ON c.id = b.category_id WHERE {0})",
                                   scope),
                       {id, id});
  });
  if (!any) return std::unexpected(any.error());
  return *any && (**any)[0].as_int() != 0;
}

// Shared steps of the handlers: read the answer back, announce, write.
Result<> respondTournament(Server& api, Response& w, std::string_view id, int status) {
  auto t = api.viewed([&](Reads& v) { return v.tournament(id, true); });
  if (!t) return std::unexpected(t.error());
  api.changed(id, {"tournament"});
  writeJSON(w, status, *t);
  return {};
}

Result<> respondCategory(Server& api, Response& w, std::string_view id, int status) {
  auto c = api.viewed([&](Reads& v) { return v.category(id); });
  if (!c) return std::unexpected(c.error());
  api.changed(c->tournament_id, {"categories"});
  writeJSON(w, status, *c);
  return {};
}

}  // namespace

// ---- catalog ----

Result<> searchPlayers(Server& api, Response& w, const Request& r) {
  int64_t limit = searchLimit(r.query("limit"));
  std::string text(flow::trimSpace(r.query("q")));
  Json out = Json::object();
  auto read = api.viewed([&](Reads& v) -> Result<> {
    // The search runs over the players kept in memory, brought up to date by
    // this snapshot; their records are then read in the same snapshot.
    Json ids = v.searchCatalog(text, static_cast<size_t>(limit));
    Value arg(ids.dump());
    auto ps = v.players("WHERE u.id IN (SELECT value FROM json_each(?)) ORDER BY u.ranking_points DESC, u.name, u.id",
                        store::Params(&arg, 1));
    if (!ps) return std::unexpected(ps.error());
    Json asOf = nullptr;
    auto row = v.q().query_one("SELECT value FROM settings WHERE key = 'catalog_as_of'");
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

Result<> createPlayer(Server& api, Response& w, const Request& r) {
  wire::PlayerBody b;
  if (auto e = readJSON(r, b); !e) return e;
  auto id = api.Service().CreatePlayer(b);
  if (!id) return std::unexpected(id.error());
  Value arg(*id);
  auto ps = api.viewed([&](Reads& v) { return v.players("WHERE u.id = ?", store::Params(&arg, 1)); });
  if (!ps) return std::unexpected(ps.error());
  api.changed(b.tournament_id, {"players"});
  if (ps->empty()) return contract::fail("NOT_FOUND", "player not found");
  writeJSON(w, 201, ps->front());
  return {};
}

Result<> listClubs(Server& api, Response& w, const Request&) {
  auto rows =
      api.viewed([](store::Querier& q) { return q.query("SELECT id, name, short_name, city FROM clubs ORDER BY name"); });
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

Result<> listTournaments(Server& api, Response& w, const Request&) {
  auto ts = api.viewed([&](Reads& v) { return v.tournamentSummaries(); });
  if (!ts) return std::unexpected(ts.error());
  for (auto& t : *ts) api.overlayStorage(t.sync);  // each row says what the status says
  writeJSON(w, 200, wire::TournamentList{std::move(*ts)});
  return {};
}

Result<> createTournament(Server& api, Response& w, const Request& r) {
  wire::TournamentBody b;
  if (auto e = readJSON(r, b); !e) return e;
  if (!b.date) return contract::fail("INVALID_INPUT", "el torneo necesita fecha (date) para crearse");
  auto id = api.Service().CreateTournament(std::move(b));
  if (!id) return std::unexpected(id.error());
  return respondTournament(api, w, *id, 201);
}

Result<> getTournament(Server& api, Response& w, const Request& r) {
  auto t = api.viewed([&](Reads& v) { return v.tournament(r.param("id"), true); });
  if (!t) return std::unexpected(t.error());
  writeJSON(w, 200, *t);
  return {};
}

Result<> updateTournament(Server& api, Response& w, const Request& r) {
  wire::TournamentPatch p;
  if (auto e = readPatch(r, p); !e) return e;
  std::string id = r.param("id");
  if (auto e = api.Service().UpdateTournament(id, p); !e) return e;
  return respondTournament(api, w, id, 200);
}

Result<> getControlDesk(Server& api, Response& w, const Request& r) {
  auto d = api.viewed([&](Reads& v) { return v.controlDesk(r.param("id")); });
  if (!d) return std::unexpected(d.error());
  writeJSON(w, 200, *d);
  return {};
}

Result<> resetTournament(Server& api, Response& w, const Request& r) {
  if (auto e = confirmWord(r, "RESET"); !e) return e;
  std::string id = r.param("id");
  // An unknown tournament is refused before the backup: otherwise each such
  // call would leave a copy behind and push the real ones out.
  auto row = api.viewed([&](store::Querier& q) { return q.query_one("SELECT 1 FROM tournaments WHERE id = ?", {id}); });
  if (!row) return std::unexpected(row.error());
  if (!*row) return contract::fail("TOURNAMENT_NOT_FOUND", "tournament not found");
  // A finished tournament or a closed category is refused before the backup
  // too, with the service's refusal; the change checks it again.
  if (auto e = api.Service().PlayOpen(flow::PlayScope::ofTournament(id)); !e) return e;
  // Nothing to remove: nothing changes, and no copy pushes the kept ones out.
  auto drawn = holdsDraw(api, "c.tournament_id = ?", id);
  if (!drawn) return std::unexpected(drawn.error());
  if (!*drawn) {
    noContent(w, 204);
    return {};
  }
  if (auto e = api.backups().backedUp("reset-torneo", [&] { return api.Service().ResetTournament(id); }); !e) return e;
  api.changed(id, {"groups", "bracket"});
  noContent(w, 204);
  return {};
}

// ---- categories ----

Result<> createCategory(Server& api, Response& w, const Request& r) {
  wire::CategoryBody b;
  if (auto e = readJSON(r, b); !e) return e;
  auto id = api.Service().CreateCategory(r.param("id"), std::move(b));
  if (!id) return std::unexpected(id.error());
  return respondCategory(api, w, *id, 201);
}

Result<> reorderCategories(Server& api, Response& w, const Request& r) {
  wire::OrderBody b;
  if (auto e = readJSON(r, b); !e) return e;
  std::string id = r.param("id");
  if (auto e = api.Service().ReorderCategories(id, b.order); !e) return e;
  api.changed(id, {"categories"});
  noContent(w, 204);
  return {};
}

Result<> getCategory(Server& api, Response& w, const Request& r) {
  auto c = api.viewed([&](Reads& v) { return v.category(r.param("id")); });
  if (!c) return std::unexpected(c.error());
  writeJSON(w, 200, *c);
  return {};
}

Result<> updateCategory(Server& api, Response& w, const Request& r) {
  wire::CategoryPatch p;
  if (auto e = readPatch(r, p); !e) return e;
  std::string id = r.param("id");
  if (auto e = api.Service().UpdateCategory(id, p); !e) return e;
  return respondCategory(api, w, id, 200);
}

Result<> deleteCategory(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  auto c = api.viewed([&](Reads& v) { return v.category(id); });
  if (!c) return std::unexpected(c.error());
  if (auto e = api.backups().backedUp("quitar-categoria", [&] { return api.Service().DeleteCategory(id); }); !e) {
    return e;
  }
  api.changed(c->tournament_id, {"categories"});
  noContent(w, 204);
  return {};
}

Result<> closeCategory(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  if (auto e = api.Service().CloseCategory(id); !e) return e;
  return respondCategory(api, w, id, 200);
}

Result<> reopenCategory(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  if (auto e = api.Service().ReopenCategory(id); !e) return e;
  return respondCategory(api, w, id, 200);
}

Result<> resetCategory(Server& api, Response& w, const Request& r) {
  if (auto e = confirmWord(r, "RESET"); !e) return e;
  std::string id = r.param("id");
  auto c = api.viewed([&](Reads& v) { return v.category(id); });
  if (!c) return std::unexpected(c.error());
  if (auto e = api.Service().PlayOpen(flow::PlayScope::ofCategory(id)); !e) return e;
  // Nothing to remove: nothing changes, and no copy pushes the kept ones out.
  auto drawn = holdsDraw(api, "c.id = ?", id);
  if (!drawn) return std::unexpected(drawn.error());
  if (!*drawn) {
    noContent(w, 204);
    return {};
  }
  if (auto e = api.backups().backedUp("reset-categoria", [&] { return api.Service().ResetCategory(id); }); !e) return e;
  api.changed(c->tournament_id, {"groups", "bracket"});
  noContent(w, 204);
  return {};
}

}  // namespace quelvas::server
