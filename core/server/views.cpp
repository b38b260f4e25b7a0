// The read views of players, tournaments, categories, registrations and the
// placement, and the pure rules of the category record.
#include <fmt/format.h>

#include <charconv>
#include <unordered_set>

#include "core/server/server.hpp"

namespace quelvas::server {

using store::Row;
using store::Value;

namespace {

std::string text(const Value& v) { return v.is_text() ? v.as_text() : std::string(); }

Player playerOf(const Row& r, size_t at) {
  Player p;
  p.id = text(r[at]);
  p.name = text(r[at + 1]);
  p.club_short = r[at + 2].opt_text();
  p.club_id = r[at + 3].opt_text();
  p.club_name = r[at + 4].opt_text();
  p.ranking_points = r[at + 5].as_int();
  p.has_account = r[at + 6].as_int() != 0;
  return p;
}

constexpr std::string_view kPlayerColumns =
    "SELECT u.id, u.name, c.short_name, u.club_id, c.name, u.ranking_points, u.has_account "
    "FROM users u LEFT JOIN clubs c ON c.id = u.club_id ";

// The categories chosen by `where` (written against categories c, one bound
// value), in the order of their tournament (ordinal, name, then creation),
// with their counts, state, plan and next step. Three reads whatever the
// number of categories: the rows, every category's counts, and whether each
// final is decided.
Result<std::vector<Category>> categoriesWhere(store::Database& db, std::string_view where, const Value& arg,
                                              std::chrono::system_clock::time_point now) {
  store::Params args(&arg, 1);
  std::string sql =
      "SELECT c.id, c.tournament_id, c.name, c.description, c.ordinal, c.max_players, c.group_size, c.format, "
      "c.best_of_groups, c.best_of_bracket, c.qualifiers_per_group, c.bracket_size, c.third_place, "
      "c.self_registration, c.requires_approval, c.closed_at, c.registration_opens_at, c.registration_closes_at, "
      "t.status, t.registration_opens_at, t.registration_closes_at "
      "FROM categories c JOIN tournaments t ON t.id = c.tournament_id WHERE ";
  sql += where;
  sql += " ORDER BY c.ordinal, c.name, c.rowid";
  auto rows = db.query(sql, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<Category> out;
  if (rows->empty()) return out;

  // The counts and the finals are tolerated to fail: zeros and not decided.
  std::unordered_map<std::string, CategoryCounts> counts;
  sql =
      "SELECT c.id, "
      "(SELECT COUNT(*) FROM registrations r WHERE r.category_id = c.id AND r.status = 'approved'), "
      "(SELECT COUNT(*) FROM registrations r WHERE r.category_id = c.id AND r.status = 'pending'), "
      "(SELECT COUNT(*) FROM group_matches m JOIN groups g ON g.id = m.group_id "
      "  WHERE g.category_id = c.id AND m.played_at IS NOT NULL), "
      "(SELECT COUNT(*) FROM group_matches m JOIN groups g ON g.id = m.group_id WHERE g.category_id = c.id), "
      "(SELECT COUNT(*) FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
      "  WHERE b.category_id = c.id AND m.played_at IS NOT NULL), "
      "(SELECT COUNT(*) FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id WHERE b.category_id = c.id) "
      "FROM categories c WHERE ";
  sql += where;
  if (auto n = db.query(sql, args)) {
    for (const auto& k : *n) {
      counts[text(k[0])] = {k[1].as_int(), k[2].as_int(), k[3].as_int(), k[4].as_int(), k[5].as_int(), k[6].as_int()};
    }
  }
  std::unordered_set<std::string> decided;
  sql =
      "SELECT c.id FROM categories c WHERE ";
  sql += where;
  sql +=
      " AND EXISTS (SELECT 1 FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
      "WHERE b.category_id = c.id AND m.round <> 999 AND m.winner_id IS NOT NULL AND m.round = "
      "(SELECT MAX(x.round) FROM bracket_matches x WHERE x.bracket_id = m.bracket_id AND x.round <> 999))";
  if (auto f = db.query(sql, args)) {
    for (const auto& k : *f) decided.insert(text(k[0]));
  }

  out.reserve(rows->size());
  for (const Row& r : *rows) {
    Category c;
    c.id = text(r[0]);
    c.tournament_id = text(r[1]);
    c.name = text(r[2]);
    c.description = r[3].opt_text();
    c.ordinal = r[4].as_int();
    c.max_players = r[5].as_int();
    c.group_size = r[6].as_int();
    c.format = text(r[7]);
    c.best_of_groups = r[8].as_int();
    c.best_of_bracket = r[9].as_int();
    c.qualifiers_per_group = r[10].as_int();
    c.bracket_size = r[11].opt_int();
    c.third_place = r[12].as_int() != 0;
    c.self_registration = r[13].as_int() != 0;
    c.requires_approval = r[14].as_int() != 0;
    c.closed_at = r[15].opt_text();
    if (auto n = counts.find(c.id); n != counts.end()) c.counts = n->second;
    bool finalDecided = decided.contains(c.id);

    categoryFacts facts;
    facts.closedAt = c.closed_at;
    facts.tournamentStatus = text(r[18]);
    facts.hasMatches = c.counts.group_matches_total + c.counts.bracket_matches_total > 0;
    facts.finalDecided = finalDecided;
    facts.opensAt = r[16].is_null() ? r[19].opt_text() : r[16].opt_text();
    facts.closesAt = r[17].is_null() ? r[20].opt_text() : r[17].opt_text();
    facts.approved = c.counts.approved;
    facts.pending = c.counts.pending;
    facts.maxPlayers = c.max_players;
    c.state = categoryState(facts, now);
    c.plan = plan({c.format, c.group_size, c.qualifiers_per_group, c.bracket_size, c.third_place, c.best_of_groups,
                   c.best_of_bracket});
    c.next_step = nextStep(c.closed_at.has_value(), c.format, c.counts, finalDecided);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// ---- pure rules ----

std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view s) {
  auto t = contract::parseInstant(s);
  if (!t) return std::nullopt;
  // The fraction does not matter at the precision the rules compare.
  return t->utc;
}

std::string categoryState(const categoryFacts& f, std::chrono::system_clock::time_point now) {
  const auto& ts = f.tournamentStatus;
  if (f.closedAt || ts == "finished" || ts == "archived") return "finished";
  if (ts == "draft") return "draft";
  if (f.hasMatches) return f.finalDecided ? "finished" : "in_progress";
  if (ts == "in_progress") return "pending";
  if (f.opensAt) {
    if (auto t = parseInstant(*f.opensAt); t && now < *t) return "upcoming";
  }
  if (f.closesAt) {
    if (auto t = parseInstant(*f.closesAt); t && now > *t) return "closed";
  }
  return f.approved + f.pending < f.maxPlayers ? "open" : "full";
}

std::string plan(const planFacts& p) {
  std::vector<std::string> parts;
  if (p.format == "round_robin") {
    parts.push_back(fmt::format("grupos de {}", p.groupSize));
    parts.push_back("la tabla decide");
  } else if (p.format == "single_elim") {
    parts.push_back("solo llave");
  } else if (p.format == "groups_bracket") {
    parts.push_back(fmt::format("grupos de {}", p.groupSize));
    parts.push_back(fmt::format("clasifican {} por grupo", p.qualifiersPerGroup));
  }
  if (p.format != "round_robin") {
    if (p.bracketSize) parts.push_back(fmt::format("llave de {}", *p.bracketSize));
    if (p.thirdPlace) parts.push_back("con 3er lugar");
  }
  if (p.format == "single_elim" || p.bestOfGroups == p.bestOfBracket) {
    parts.push_back(fmt::format("al mejor de {}", p.bestOfBracket));
  } else {
    parts.push_back(fmt::format("al mejor de {} en grupos y {} en la llave", p.bestOfGroups, p.bestOfBracket));
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += " · ";
    out += part;
  }
  return out;
}

NextStep nextStep(bool closed, std::string_view format, const CategoryCounts& n, bool finalDecided) {
  if (closed) return {"done", "Categoría cerrada"};
  if (n.approved < 2) return {"enroll", "Inscribir jugadores"};
  if (format != "single_elim") {
    if (n.group_matches_total == 0) return {"generate_groups", "Generar los grupos"};
    if (n.group_matches_played < n.group_matches_total) {
      return {"load_results", fmt::format("Cargar resultados ({} de {})", n.group_matches_played, n.group_matches_total)};
    }
  }
  if (format == "round_robin") return {"close_category", "Cerrar la categoría"};
  if (n.bracket_matches_total == 0) return {"generate_bracket", "Generar la llave"};
  if (finalDecided) return {"close_category", "Cerrar la categoría"};
  return {"complete_bracket",
          fmt::format("Completar la llave ({} de {})", n.bracket_matches_played, n.bracket_matches_total)};
}

Json enrollCheckJSON(const flow::EnrollCheck& c) {
  wire::EnrollCheck out{c.TournamentStatus, c.Late, std::nullopt, {}};
  if (c.Blocked) {
    const Error* coded = c.Blocked->coded();
    out.blocked = coded ? wire::ErrorBody{coded->code(), coded->msg()}
                        : wire::ErrorBody{"INTERNAL", "error interno del núcleo"};
  }
  for (const auto& x : c.Warnings) out.warnings.push_back({x.Code, x.Msg});
  return toJson(out);
}

// ---- queries ----

Result<std::vector<std::string>> queryStrings(store::Querier& db, std::string_view query, store::Params args) {
  auto rows = db.query(query, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(text(r[0]));
  return out;
}

Result<std::vector<Player>> Server::players(std::string_view clause, store::Params args) const {
  std::string sql(kPlayerColumns);
  sql += clause;
  auto rows = db_.query(sql, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<Player> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(playerOf(r, 0));
  return out;
}

Result<std::unordered_map<std::string, PlayerRef>> Server::refs(const std::vector<std::string>& ids) const {
  std::unordered_map<std::string, PlayerRef> out;
  if (ids.empty()) return out;
  // One statement text whatever the number of ids: the list travels as one
  // JSON array.
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  Value arg(list.dump(-1, ' ', false, Json::error_handler_t::replace));
  auto ps = players("WHERE u.id IN (SELECT value FROM json_each(?))", store::Params(&arg, 1));
  if (!ps) return std::unexpected(ps.error());
  for (auto& p : *ps) out.emplace(p.id, p.asRef());
  for (const auto& id : ids) out.try_emplace(id, PlayerRef{});
  return out;
}

Result<Tournament> Server::tournament(std::string_view id, bool withCategories) const {
  auto row = db_.query_one(
      "SELECT id, name, slug, date, status, end_date, start_time, venue_name, address, city, maps_url, "
      "description, rules_md, contact_email, contact_phone, registration_opens_at, registration_closes_at, "
      "entry_fee_clp FROM tournaments WHERE id = ?",
      {id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return contract::fail("TOURNAMENT_NOT_FOUND", "tournament not found");
  const Row& r = **row;
  Tournament t;
  t.id = text(r[0]);
  t.name = text(r[1]);
  t.slug = text(r[2]);
  t.date = r[3].opt_text();
  t.status = text(r[4]);
  t.public_url = std::string(kSiteBase) + "/quelvas/" + t.id;
  t.end_date = r[5].opt_text();
  t.start_time = r[6].opt_text();
  t.venue_name = r[7].opt_text();
  t.address = r[8].opt_text();
  t.city = r[9].opt_text();
  t.maps_url = r[10].opt_text();
  t.description = r[11].opt_text();
  t.rules_md = r[12].opt_text();
  t.contact_email = r[13].opt_text();
  t.contact_phone = r[14].opt_text();
  t.registration_opens_at = r[15].opt_text();
  t.registration_closes_at = r[16].opt_text();
  t.entry_fee_clp = r[17].opt_int();
  auto sync = syncStatus(t.id);
  if (!sync) return std::unexpected(sync.error());
  t.sync = std::move(*sync);
  if (withCategories) {
    auto cs = categoriesWhere(db_, "c.tournament_id = ?", Value(id), now_());
    if (!cs) return std::unexpected(cs.error());
    t.categories = std::move(*cs);
  }
  return t;
}

Result<std::vector<TournamentSummary>> Server::tournamentSummaries() const {
  auto ids = queryStrings(db_, "SELECT id FROM tournaments ORDER BY COALESCE(date, '') DESC, created_at DESC");
  if (!ids) return std::unexpected(ids.error());
  std::vector<TournamentSummary> out;
  out.reserve(ids->size());
  for (const auto& id : *ids) {
    auto t = tournament(id, false);
    if (!t) return std::unexpected(t.error());
    out.push_back(t->summary());
  }
  return out;
}

Result<Category> Server::category(std::string_view id) const {
  auto cs = categoriesWhere(db_, "c.id = ?", Value(id), now_());
  if (!cs) return std::unexpected(cs.error());
  if (cs->empty()) return contract::fail("CATEGORY_NOT_FOUND", "category not found");
  return std::move(cs->front());
}

Result<std::vector<Registration>> Server::registrations(std::string_view categoryID) const {
  auto rows = db_.query(
      "SELECT r.id, r.category_id, r.status, r.requested_at, r.reviewed_at, "
      "u.id, u.name, c.short_name, u.club_id, c.name, u.ranking_points, u.has_account "
      "FROM registrations r JOIN users u ON u.id = r.user_id LEFT JOIN clubs c ON c.id = u.club_id "
      "WHERE r.category_id = ? ORDER BY u.ranking_points DESC, u.name, r.id",
      {categoryID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<Registration> out;
  out.reserve(rows->size());
  int64_t seed = 0;
  for (const auto& r : *rows) {
    Registration g;
    g.id = text(r[0]);
    g.category_id = text(r[1]);
    g.status = text(r[2]);
    g.requested_at = text(r[3]);
    g.reviewed_at = r[4].opt_text();
    g.player = playerOf(r, 5);
    if (g.status == "approved") g.seed = ++seed;
    out.push_back(std::move(g));
  }
  return out;
}

Result<Placement> Server::placement(std::string_view categoryID) const {
  auto p = svc_->Placement(categoryID);
  if (!p) return std::unexpected(p.error());
  std::vector<std::string> ids;
  ids.reserve(p->Placements.size());
  for (const auto& x : p->Placements) ids.push_back(x.UserID);
  auto rs = refs(ids);
  if (!rs) return std::unexpected(rs.error());
  Placement out;
  out.complete = p->Complete;
  for (const auto& x : p->Placements) out.places.push_back({x.Place, (*rs)[x.UserID], x.Stage});
  return out;
}

}  // namespace quelvas::server
