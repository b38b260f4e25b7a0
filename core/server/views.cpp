// The read views of players, tournaments, categories, registrations and the
// placement, and the pure rules of the category record.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_set>

#include "core/flow/play.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

using store::Row;
using store::Value;

namespace {

// A value that is not text, such as a NULL column, becomes an empty string instead of an error.
// Columns where absence matters are read with opt_text, which keeps the two cases apart.
std::string text(const Value& v) { return v.is_text() ? v.as_text() : std::string(); }

// Reads seven consecutive columns starting at `at`, in the order of kPlayerColumns.
// Reads::registrations repeats that column list after five columns of its own and passes 5, so a
// change of order has to be made in both SELECTs and here together.
Player playerOf(const store::Cursor& r, int at) {
  Player p;
  p.id = std::string(r.text(at));
  p.name = std::string(r.text(at + 1));
  p.club_short = r.optText(at + 2);
  p.club_id = r.optText(at + 3);
  p.club_name = r.optText(at + 4);
  p.ranking_points = r.integer(at + 5);
  p.has_account = r.integer(at + 6) != 0;
  return p;
}

// The LEFT JOIN keeps players without a club, whose club columns are then NULL. The text ends in a
// space because Reads::players appends its clause directly, and that clause can use the aliases u
// and c.
constexpr std::string_view kPlayerColumns =
    "SELECT u.id, u.name, c.short_name, u.club_id, c.name, u.ranking_points, u.has_account "
    "FROM users u LEFT JOIN clubs c ON c.id = u.club_id ";

// The categories chosen by `where` (written against categories c, its one
// bound value numbered ?1), in the order of their tournament (ordinal, name,
// then creation), with their counts, state, plan and next step. Two reads
// whatever the number of categories: the rows, then every category's counts
// and whether its final is decided in one grouped pass.
Result<std::vector<Category>> categoriesWhere(store::Querier& q, std::string_view where, const Value& arg,
                                              std::chrono::system_clock::time_point now) {
  store::Params args(&arg, 1);
  std::string sql =
      "SELECT c.id, c.tournament_id, c.name, c.description, c.ordinal, c.max_players, c.group_size, c.format, "
      "c.best_of_groups, c.best_of_bracket, c.qualifiers_per_group, c.bracket_size, c.third_place, "
      "c.self_registration, c.requires_approval, c.closed_at, c.registration_opens_at, c.registration_closes_at, "
      "t.status, t.registration_opens_at, t.registration_closes_at "
      "FROM categories c JOIN tournaments t ON t.id = c.tournament_id WHERE ";
  // `where` is spliced into the SQL as it stands, so outside data belongs in the bound value only.
  // Both callers in this file pass a fixed literal.
  sql += where;
  sql += " ORDER BY c.ordinal, c.name, c.rowid";
  std::vector<Category> out;
  std::vector<categoryFacts> facts;
  // The indexes follow the SELECT list: 0 to 17 belong to the category, 18 to 20 to its
  // tournament. A column added in the middle shifts every later index.
  auto read = q.scan(sql, args, [&](const store::Cursor& r) {
    Category c;
    c.id = std::string(r.text(0));
    c.tournament_id = std::string(r.text(1));
    c.name = std::string(r.text(2));
    c.description = r.optText(3);
    c.ordinal = r.integer(4);
    c.max_players = r.integer(5);
    c.group_size = r.integer(6);
    c.format = stored<wire::Format>(r.text(7));
    c.best_of_groups = r.integer(8);
    c.best_of_bracket = r.integer(9);
    c.qualifiers_per_group = r.integer(10);
    c.bracket_size = r.optInt(11);
    c.third_place = r.integer(12) != 0;
    c.self_registration = r.integer(13) != 0;
    c.requires_approval = r.integer(14) != 0;
    c.closed_at = r.optText(15);
    // `out` and `facts` grow together, one push each per row, so the same index means the same
    // category in both. The later passes rely on this.
    categoryFacts f;
    f.closedAt = c.closed_at;
    f.tournamentStatus = stored<wire::TournamentStatus>(r.text(18));
    // Opening and closing fall back separately: a category with its own opening but no closing
    // uses its opening with the tournament's closing.
    f.opensAt = r.null(16) ? r.optText(19) : r.optText(16);
    f.closesAt = r.null(17) ? r.optText(20) : r.optText(17);
    f.maxPlayers = c.max_players;
    out.push_back(std::move(c));
    facts.push_back(std::move(f));
  });
  if (!read) return std::unexpected(read.error());
  // No match is a success with an empty list, not an error. Reads::category turns it into
  // CATEGORY_NOT_FOUND, while a tournament without categories is just an empty list.
  if (out.empty()) return out;

  // Per category: (0) approved and pending registrations, (1) played and all
  // group matches, (2) played and all bracket matches (the third-place match
  // included), (3) a row when the final is decided: some match outside round
  // 999 has a winner and its round is the highest of its bracket but 999,
  // (4) one row per drawn group with its number of members.
  std::string w(where);
  // (Grouped in the order the categories are walked in, so no sorting.)
  const std::string byCategory = " GROUP BY c.ordinal, c.name, c.rowid ";
  // Every branch yields four columns: a tag, the category id and two numbers. SUM over a
  // comparison adds 1 per matching row, and COUNT(m.played_at) skips NULLs, so it counts played
  // matches only. The inner joins give no row for a category without registrations or matches,
  // whose counts then keep their initial values; the LEFT JOIN in branch 4 still reports an empty
  // group as 0. `where` appears five times, which is why its value must be numbered ?1: plain
  // placeholders would each ask for a value of their own.
  sql = "SELECT 0, c.id, SUM(r.status = 'approved'), SUM(r.status = 'pending') "
        "FROM categories c JOIN registrations r ON r.category_id = c.id WHERE " + w + byCategory +
        "UNION ALL SELECT 1, c.id, COUNT(m.played_at), COUNT(*) "
        "FROM categories c JOIN groups g ON g.category_id = c.id JOIN group_matches m ON m.group_id = g.id "
        "WHERE " + w + byCategory +
        "UNION ALL SELECT 2, c.id, COUNT(m.played_at), COUNT(*) "
        "FROM categories c JOIN brackets b ON b.category_id = c.id JOIN bracket_matches m ON m.bracket_id = b.id "
        "WHERE " + w + byCategory +
        "UNION ALL SELECT 3, b.category_id, 0, 0 FROM categories c JOIN brackets b ON b.category_id = c.id "
        "WHERE " + w + " AND EXISTS (SELECT 1 FROM bracket_matches m WHERE m.bracket_id = b.id "
        "AND m.round <> 999 AND m.winner_id IS NOT NULL AND m.round = "
        "(SELECT MAX(x.round) FROM bracket_matches x WHERE x.bracket_id = m.bracket_id AND x.round <> 999)) "
        "UNION ALL SELECT 4, c.id, COUNT(gm.user_id), 0 FROM categories c JOIN groups g ON g.category_id = c.id "
        "LEFT JOIN group_members gm ON gm.group_id = g.id WHERE " + w + " GROUP BY g.id";
  // The keys are views into the ids held by `out`, so `out` must not grow, shrink or change an id
  // while this map is in use. The scan below writes only to the counts.
  std::unordered_map<std::string_view, size_t> at;
  for (size_t i = 0; i < out.size(); ++i) at.emplace(out[i].id, i);
  std::vector<std::vector<int64_t>> drawn(out.size());
  auto counted = q.scan(sql, args, [&](const store::Cursor& r) {
    auto it = at.find(r.text(1));
    // A row for a category that the first read did not return is ignored.
    if (it == at.end()) return;
    CategoryCounts& n = out[it->second].counts;
    switch (r.integer(0)) {
      case 0: n.approved = r.integer(2), n.pending = r.integer(3); break;
      case 1: n.group_matches_played = r.integer(2), n.group_matches_total = r.integer(3); break;
      case 2: n.bracket_matches_played = r.integer(2), n.bracket_matches_total = r.integer(3); break;
      case 3: facts[it->second].finalDecided = true; break;
      // Tag 4 comes once per group rather than once per category, so the sizes accumulate in a
      // list.
      default: drawn[it->second].push_back(r.integer(2));
    }
  });
  if (!counted) return std::unexpected(counted.error());

  // State, plan and next step are worked out only now because they depend on the counts and on the
  // decided final, which the second read supplies.
  for (size_t i = 0; i < out.size(); ++i) {
    Category& c = out[i];
    categoryFacts& f = facts[i];
    f.hasMatches = c.counts.group_matches_total + c.counts.bracket_matches_total > 0;
    f.approved = c.counts.approved;
    f.pending = c.counts.pending;
    c.state = categoryState(f, now);
    // The initializer is positional and must follow the field order of planFacts; the neighbouring
    // integers would swap without a compile error.
    c.plan = plan({c.format, c.group_size, c.qualifiers_per_group, c.bracket_size, c.third_place, c.best_of_groups,
                   c.best_of_bracket, std::move(drawn[i])});
    c.next_step = nextStep(c.closed_at.has_value(), c.format, c.counts, f.finalDecided);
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

// The order of the rules decides the result. A closed category or a finished tournament outranks
// everything, a draft tournament outranks existing matches, and matches outrank the registration
// window. Dates and free places count only when none of those apply.
wire::CategoryState categoryState(const categoryFacts& f, std::chrono::system_clock::time_point now) {
  using S = wire::CategoryState;
  using T = wire::TournamentStatus;
  const auto ts = f.tournamentStatus;
  if (f.closedAt || ts == T::finished || ts == T::archived) return S::finished;
  if (ts == T::draft) return S::draft;
  // Matches that merely exist are enough to be in progress; none has to be played yet.
  if (f.hasMatches) return f.finalDecided ? S::finished : S::inProgress;
  if (ts == T::inProgress) return S::pending;
  if (f.opensAt) {
    // A text that does not parse leaves this bound out, as if it were not set. The comparisons are
    // strict, so registration is already open at the opening instant and still open at the closing
    // instant.
    if (auto t = parseInstant(*f.opensAt); t && now < *t) return S::upcoming;
  }
  if (f.closesAt) {
    if (auto t = parseInstant(*f.closesAt); t && now > *t) return S::closed;
  }
  // Pending registrations take up places too: with 16 places, 12 approved and 4 pending make the
  // category full.
  return f.approved + f.pending < f.maxPlayers ? S::open : S::full;
}

// Counts runs of equal sizes after sorting. Sizes 3, 4, 3, 3 become 4, 3, 3, 3, then the runs (4,
// 1) and (3, 3), and read "1 grupo de 4 y 3 de 3". The list is taken by value, so the caller's
// order stays as it was. An empty list gives an empty string, which plan avoids by checking first.
std::string drawnGroups(std::vector<int64_t> sizes) {
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  std::vector<std::pair<int64_t, int64_t>> runs;  // (size, how many groups)
  for (int64_t n : sizes) {
    if (runs.empty() || runs.back().first != n) runs.emplace_back(n, 0);
    ++runs.back().second;
  }
  std::string out;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto [size, groups] = runs[i];
    if (i == 0) {
      // Only the first run names the groups, in singular or plural; later runs give just the
      // number and the size.
      out = groups == 1 ? fmt::format("1 grupo de {}", size) : fmt::format("{} grupos de {}", groups, size);
      continue;
    }
    out += i + 1 == runs.size() ? " y " : ", ";
    out += fmt::format("{} de {}", groups, size);
  }
  return out;
}

// Before the draw, a groupsBracket category with groups of 4, 2 qualifiers, a bracket of 8, a
// third place and best of 3 and 5 reads "grupos de 4 · clasifican 2 por grupo · llave de 8 · con
// 3er lugar · al mejor de 3 en grupos y 5 en la llave".
std::string plan(const planFacts& p) {
  std::vector<std::string> parts;
  using F = wire::Format;
  const std::string groups =
      p.drawnSizes.empty() ? fmt::format("grupos de {}", p.groupSize) : drawnGroups(p.drawnSizes);
  switch (p.format) {
    case F::roundRobin:
      parts.push_back(groups);
      parts.push_back("la tabla decide");
      break;
    case F::singleElim: parts.push_back("solo llave"); break;
    case F::groupsBracket:
      parts.push_back(groups);
      parts.push_back(fmt::format("clasifican {} por grupo", p.qualifiersPerGroup));
      break;
  }
  if (p.format != F::roundRobin) {
    if (p.bracketSize) parts.push_back(fmt::format("llave de {}", *p.bracketSize));
    if (p.thirdPlace) parts.push_back("con 3er lugar");
  }
  // Single elimination has no group matches, so only the bracket's value is given even when the
  // two differ.
  if (p.format == F::singleElim || p.bestOfGroups == p.bestOfBracket) {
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

// Walks the life of a category in order and returns the first step still to be done, so each check
// may assume that the earlier ones passed.
NextStep nextStep(bool closed, wire::Format format, const CategoryCounts& n, bool finalDecided) {
  using K = wire::NextStepKey;
  using F = wire::Format;
  if (closed) return {K::done, "Categoría cerrada"};
  // Only approved registrations count here; pending ones do not, unlike in the places check of
  // categoryState.
  if (n.approved < 2) return {K::enroll, "Inscribir jugadores"};
  if (format != F::singleElim) {
    if (n.group_matches_total == 0) return {K::generateGroups, "Generar los grupos"};
    // The bracket step is not reached until every group match is played: 5 of 12 gives "Cargar
    // resultados (5 de 12)".
    if (n.group_matches_played < n.group_matches_total) {
      return {K::loadResults, fmt::format("Cargar resultados ({} de {})", n.group_matches_played, n.group_matches_total)};
    }
  }
  if (format == F::roundRobin) return {K::closeCategory, "Cerrar la categoría"};
  if (n.bracket_matches_total == 0) return {K::generateBracket, "Generar la llave"};
  // The decided final is what counts, not played against total, so an unplayed third-place match
  // does not hold back closing.
  if (finalDecided) return {K::closeCategory, "Cerrar la categoría"};
  return {K::completeBracket,
          fmt::format("Completar la llave ({} de {})", n.bracket_matches_played, n.bracket_matches_total)};
}

Json enrollCheckJSON(const flow::EnrollCheck& c) {
  wire::EnrollCheck out{stored<wire::TournamentStatus>(c.TournamentStatus), c.Late, std::nullopt, {}};
  if (c.Blocked) {
    // A coded error passes on its own code and message. Any other error is replaced by a generic
    // body, so its details stay out of the response.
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
  // Only the first column of each row is used, and a NULL there becomes an empty string.
  for (const auto& r : *rows) out.push_back(text(r[0]));
  return out;
}

// The clause follows the FROM part directly, so it can carry WHERE, ORDER BY or both, with `args`
// filling its placeholders.
Result<std::vector<Player>> Reads::players(std::string_view clause, store::Params args) {
  std::string sql(kPlayerColumns);
  sql += clause;
  std::vector<Player> out;
  auto r = q_.scan(sql, args, [&](const store::Cursor& c) { out.push_back(playerOf(c, 0)); });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::unordered_map<std::string, PlayerRef> Reads::refs(const std::vector<std::string>& ids) const {
  std::unordered_map<std::string, PlayerRef> out;
  withPlayerRefs([&](const auto& ref) {
    // A repeated id keeps its first entry, and every requested id ends up as a key.
    // Reads::placement depends on that.
    for (const auto& id : ids) out.try_emplace(id, ref(id));
  });
  return out;
}

Result<Tournament> Reads::tournament(std::string_view id, bool withCategories) {
  auto row = q_.query_one(
      "SELECT id, name, slug, date, status, end_date, start_time, venue_name, address, city, maps_url, "
      "description, rules_md, contact_email, contact_phone, registration_opens_at, registration_closes_at, "
      "entry_fee_clp FROM tournaments WHERE id = ?",
      {id});
  if (!row) return std::unexpected(row.error());
  // The outer result tells whether the query ran, the inner one whether a row was found; the two
  // failures are reported differently.
  if (!*row) return contract::fail("TOURNAMENT_NOT_FOUND", "tournament not found");
  const Row& r = **row;
  Tournament t;
  t.id = text(r[0]);
  t.name = text(r[1]);
  t.slug = text(r[2]);
  t.date = r[3].opt_text();
  t.status = stored<wire::TournamentStatus>(text(r[4]));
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
    // The clock is read once, so all categories of the tournament are judged at the same instant.
    auto cs = categoriesWhere(q_, "c.tournament_id = ?1", Value(id), now_());
    if (!cs) return std::unexpected(cs.error());
    t.categories = std::move(*cs);
  }
  return t;
}

Result<std::vector<TournamentSummary>> Reads::tournamentSummaries() {
  // An undated tournament sorts as an empty text and so comes last; among equal dates the newest
  // created comes first.
  auto ids = queryStrings(q_, "SELECT id FROM tournaments ORDER BY COALESCE(date, '') DESC, created_at DESC");
  if (!ids) return std::unexpected(ids.error());
  std::vector<TournamentSummary> out;
  out.reserve(ids->size());
  for (const auto& id : *ids) {
    // Passing false skips the category reads. One tournament that fails to load, even as not
    // found, fails the whole list.
    auto t = tournament(id, false);
    if (!t) return std::unexpected(t.error());
    out.push_back(t->summary());
  }
  return out;
}

Result<Category> Reads::category(std::string_view id) {
  auto cs = categoriesWhere(q_, "c.id = ?1", Value(id), now_());
  if (!cs) return std::unexpected(cs.error());
  if (cs->empty()) return contract::fail("CATEGORY_NOT_FOUND", "category not found");
  return std::move(cs->front());
}

Result<std::vector<Registration>> Reads::registrations(std::string_view categoryID) {
  std::vector<Registration> out;
  int64_t seed = 0;
  Value arg(categoryID);
  // An unknown category gives an empty list, not an error. The final r.id in the ordering fixes
  // the order of players equal in points and name, and with it their seeds.
  auto r = q_.scan(
      "SELECT r.id, r.category_id, r.status, r.requested_at, r.reviewed_at, "
      "u.id, u.name, c.short_name, u.club_id, c.name, u.ranking_points, u.has_account "
      "FROM registrations r JOIN users u ON u.id = r.user_id LEFT JOIN clubs c ON c.id = u.club_id "
      "WHERE r.category_id = ? ORDER BY u.ranking_points DESC, u.name, r.id",
      store::Params(&arg, 1), [&](const store::Cursor& c) {
        Registration g;
        g.id = std::string(c.text(0));
        g.category_id = std::string(c.text(1));
        g.status = stored<wire::RegistrationStatus>(c.text(2));
        g.requested_at = std::string(c.text(3));
        g.reviewed_at = c.optText(4);
        g.player = playerOf(c, 5);
        // Rows arrive strongest first, so counting the approved ones gives the seeds. Approved,
        // pending, approved yields 1, none, 2.
        if (g.status == wire::RegistrationStatus::approved) g.seed = ++seed;
        out.push_back(std::move(g));
      });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<Placement> Reads::placement(std::string_view categoryID) {
  auto p = flow::placementOf(q_, categoryID);
  if (!p) return std::unexpected(p.error());
  std::vector<std::string> ids;
  ids.reserve(p->Placements.size());
  for (const auto& x : p->Placements) ids.push_back(x.UserID);
  auto rs = refs(ids);
  Placement out;
  out.complete = p->Complete;
  // The key is always there because refs was given these same ids, so operator[] never inserts a
  // blank player.
  for (const auto& x : p->Placements) out.places.push_back({x.Place, rs[x.UserID], x.Stage});
  return out;
}

}  // namespace quelvas::server
