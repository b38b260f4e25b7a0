// The read views of matches, groups, brackets, standings, the control desk
// and the sync status.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <tuple>

#include "core/engine/bracket/bracket.hpp"
#include "core/flow/play.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

using store::Row;
using store::Value;

namespace {

// One half of the match table: the group or the bracket matches with the same
// 23 columns (named as the table's), filtered by `tail` (a WHERE and ORDER BY
// written against the match m and its category c, and g or b). With
// `groupNames`, two more columns follow: for a place a group's qualifier
// fills, that group's name. Read one half at a time where the rows allow it:
// SQLite copies every value of a UNION ALL's rows once more.
enum class Half { group, bracket };
std::string halfSQL(Half half, std::string_view tail, bool groupNames) {
  std::string sql;
  if (half == Half::group) {
    sql =
        "SELECT m.id AS id, 'group' AS stage, c.id AS category_id, c.name AS category_name, g.id AS group_id, "
        "g.name AS group_name, m.round AS round, NULL AS position, m.p1_id AS p1_id, m.p2_id AS p2_id, "
        "NULL AS winner_id, NULL AS p1_source, NULL AS p2_source, NULL AS p1_source_ref, NULL AS p2_source_ref, "
        "m.p1_score AS p1_score, m.p2_score AS p2_score, m.sets AS sets, m.played_at AS played_at, "
        "m.scheduled_at AS scheduled_at, m.table_no AS table_no, c.best_of_groups AS best_of, 0 AS total_rounds";
    if (groupNames) sql += ", NULL AS p1_group_name, NULL AS p2_group_name";
    sql += " FROM group_matches m JOIN groups g ON g.id = m.group_id JOIN categories c ON c.id = g.category_id";
  } else {
    // A place filled by a match that has no winner now reads as still
    // waiting (no player) until that match is decided, though the stored row
    // keeps whoever an earlier decision sent there. total_rounds: the highest
    // round but 999, from the index of the bracket's rounds (rounds are never
    // negative).
    sql = fmt::format(
        "SELECT m.id AS id, 'bracket' AS stage, c.id AS category_id, c.name AS category_name, NULL AS group_id, "
        "NULL AS group_name, m.round AS round, m.position AS position, "
        "CASE WHEN m.winner_id IS NULL AND {} THEN NULL ELSE m.p1_id END AS p1_id, "
        "CASE WHEN m.winner_id IS NULL AND {} THEN NULL ELSE m.p2_id END AS p2_id, "
        "m.winner_id AS winner_id, m.p1_source AS p1_source, m.p2_source AS p2_source, "
        "m.p1_source_ref AS p1_source_ref, m.p2_source_ref AS p2_source_ref, m.p1_score AS p1_score, "
        "m.p2_score AS p2_score, m.sets AS sets, m.played_at AS played_at, m.scheduled_at AS scheduled_at, "
        "m.table_no AS table_no, c.best_of_bracket AS best_of, "
        "MAX(COALESCE((SELECT MAX(x.round) FROM bracket_matches x WHERE x.bracket_id = m.bracket_id AND x.round < 999), 0), "
        "COALESCE((SELECT MAX(x.round) FROM bracket_matches x WHERE x.bracket_id = m.bracket_id AND x.round > 999), 0)) "
        "AS total_rounds",
        flow::placeWaitsSQL(1), flow::placeWaitsSQL(2));
    if (groupNames) sql += ", s1.name AS p1_group_name, s2.name AS p2_group_name";
    sql += " FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id JOIN categories c ON c.id = b.category_id";
    if (groupNames) {
      sql +=
          " LEFT JOIN groups s1 ON m.p1_source = 'group_winner' AND s1.id = m.p1_source_ref"
          " LEFT JOIN groups s2 ON m.p2_source = 'group_winner' AND s2.id = m.p2_source_ref";
    }
  }
  if (!tail.empty()) {
    sql += ' ';
    sql += tail;
  }
  return sql;
}

// The whole match table, for a caller's clause written in its column names.
std::string matchTableSQL(bool groupNames) {
  return "SELECT * FROM (" + halfSQL(Half::group, "", groupNames) + " UNION ALL " +
         halfSQL(Half::bracket, "", groupNames) + ") ";
}

const std::string& kMatchRows() {
  static const std::string sql = matchTableSQL(false);
  return sql;
}

const std::string& kMatchesWithGroupNames() {
  static const std::string sql = matchTableSQL(true);
  return sql;
}

// Where a match stands among the desk's others beyond the scheduling keys:
// its category's place on the desk, then group matches before bracket ones,
// a group's place in the draw (A … Z, AA …) and a bracket match's position.
struct deskPlace {
  size_t category = 0;
  size_t group = 0;
};

// The order the tables take matches in: scheduled ones first by time, then
// those without a table, by table and round; then as the organiser reads a
// round: category by category, groups in the draw's order, bracket matches
// by position; the id last, so the order never varies between loads. Sorted
// here rather than in SQL, where the sorter would copy every wide row; the
// stored times and ids are texts and tables and rounds integers, so byte
// order and number order are SQLite's.
bool deskOrder(const Match& a, const deskPlace& pa, const Match& b, const deskPlace& pb) {
  auto key = [](const Match& m, const deskPlace& p) {
    return std::tuple<bool, const ref&, bool, const intOpt&, int64_t, size_t, bool, size_t, const intOpt&,
                      const std::string&>(!m.scheduled_at, m.scheduled_at, m.table_no.has_value(), m.table_no,
                                          m.round, p.category, m.stage == wire::Stage::bracket, p.group, m.position,
                                          m.id);
  };
  return key(a, pa) < key(b, pb);
}

// Rearranges `xs` so that it holds, in order, the elements at `order`
// (a permutation of its positions), each moved about once.
template <class T>
void permute(std::vector<T>& xs, const std::vector<size_t>& order) {
  std::vector<bool> placed(xs.size());
  for (size_t start = 0; start < xs.size(); ++start) {
    if (placed[start]) continue;
    T held = std::move(xs[start]);
    size_t at = start;
    for (;;) {
      placed[at] = true;
      size_t from = order[at];
      if (from == start) {
        xs[at] = std::move(held);
        break;
      }
      xs[at] = std::move(xs[from]);
      at = from;
    }
  }
}

PlayerRef refOf(const std::unordered_map<std::string, PlayerRef>& refs, const std::string& id) {
  auto it = refs.find(id);
  return it == refs.end() ? PlayerRef{} : it->second;
}

// One place of a match: its player (column `playerAt`; only the id here,
// the reference is filled in later) and its source (columns `srcAt` and
// `refSrcAt`; `groupAt`: the qualifier's group name).
Slot slotOf(const store::Cursor& r, int playerAt, int srcAt, int refSrcAt, int groupAt) {
  Slot s;
  if (!r.null(playerAt)) s.player = PlayerRef{std::string(r.text(playerAt)), "", std::nullopt};
  if (!r.null(srcAt)) s.source = stored<wire::SlotSource>(r.text(srcAt));
  if (s.source) {
    ref sourceRef = r.optText(refSrcAt);
    ref group = r.optText(groupAt);
    s.source_label = sourceLabel(*s.source, sourceRef, [&](const std::string&) { return group; });
  }
  return s;
}

// The match record of one row of the match table read with its group names
// (players' references and pending_sync are left to the caller).
Match matchOf(const store::Cursor& r) {
  Match x;
  x.id = std::string(r.text(0));
  x.stage = stored<wire::Stage>(r.text(1));
  x.category_id = std::string(r.text(2));
  x.category_name = std::string(r.text(3));
  x.group_id = r.optText(4);
  x.round = r.integer(6);
  bool group = x.stage == wire::Stage::group;
  x.label = group ? fmt::format("{} · Ronda {}", r.text(5), x.round) : bracket::roundLabel(x.round, r.integer(22));
  x.position = r.optInt(7);
  x.p1 = slotOf(r, 8, 11, 13, 23);
  x.p2 = slotOf(r, 9, 12, 14, 24);
  const std::vector<flow::SetScore> sets = r.null(17) ? std::vector<flow::SetScore>() : flow::storedSets(r.text(17));
  for (const auto& s : sets) x.sets.push_back({s.P1, s.P2});
  x.p1_score = r.optInt(15);
  x.p2_score = r.optInt(16);
  bool played = !r.null(18);
  if (!group) {
    x.winner_id = r.optText(10);
  } else if (x.p1_score && x.p2_score && played && *x.p1_score != *x.p2_score) {
    x.winner_id = *x.p1_score > *x.p2_score ? r.optText(8) : r.optText(9);
  }
  x.best_of = r.integer(21);
  using S = wire::MatchStatus;
  x.status = played ? S::played : (!x.sets.empty() ? S::draft : S::pending);
  x.scheduled_at = r.optText(19);
  x.table_no = r.optInt(20);
  x.result_stamp = flow::resultStamp(sets, played,
                                     group || r.null(10) ? std::string_view() : r.text(10));
  return x;
}

}  // namespace

// ---- labels ----

std::string sourceLabel(wire::SlotSource source, const ref& sourceRef,
                        const std::function<std::optional<std::string>(const std::string&)>& groupName) {
  using S = wire::SlotSource;
  std::string r = sourceRef.value_or("");
  switch (source) {
    case S::bye: return "BYE";
    case S::seed: return "Sembrado";
    case S::groupWinner: {
      std::optional<std::string> name;
      if (sourceRef && groupName) name = groupName(r);
      return name ? "Clasificado del " + *name : "Clasificado de grupo";
    }
    case S::bracketLoser: return "Perdedor de semifinal";
    case S::playInWinner: {
      std::string_view rest = r;
      if (rest.starts_with("R0M")) rest.remove_prefix(3);
      return "Ganador del repechaje " + std::string(rest);
    }
    case S::bracketWinner: break;
  }
  auto m = r.find('M');
  if (!sourceRef || m == std::string::npos || m == 0) return "Ganador pendiente";
  return "Ganador del partido " + r.substr(m + 1);
}

// ---- matches ----

Result<> Reads::readMatches(std::string_view sql, store::Params args, std::vector<Match>& out) {
  return q_.scan(sql, args, [&](const store::Cursor& c) { out.push_back(matchOf(c)); });
}

Result<std::vector<Match>> Reads::matchesWhere(std::string_view sql, store::Params args) {
  std::vector<Match> out;
  if (auto r = readMatches(sql, args, out); !r) return std::unexpected(r.error());
  completeMatches(out);
  return out;
}

Result<std::vector<Match>> Reads::matches(std::string_view clause, store::Params args) {
  return matchesWhere(kMatchesWithGroupNames() + std::string(clause), args);
}

Result<std::vector<matchRow>> Reads::matchRows(std::string_view clause, store::Params args) {
  std::vector<matchRow> out;
  auto r = q_.scan(kMatchRows() + std::string(clause), args, [&](const store::Cursor& c) {
    matchRow m;
    m.id = std::string(c.text(0));
    m.stage = std::string(c.text(1));
    m.category_id = std::string(c.text(2));
    m.category_name = std::string(c.text(3));
    m.group_id = c.optText(4);
    m.group_name = c.optText(5);
    m.round = c.integer(6);
    m.position = c.optInt(7);
    m.p1_id = c.optText(8);
    m.p2_id = c.optText(9);
    m.winner_id = c.optText(10);
    m.p1_source = c.optText(11);
    m.p2_source = c.optText(12);
    m.p1_source_ref = c.optText(13);
    m.p2_source_ref = c.optText(14);
    m.p1_score = c.optInt(15);
    m.p2_score = c.optInt(16);
    m.sets = c.optText(17);
    m.played_at = c.optText(18);
    m.scheduled_at = c.optText(19);
    m.table_no = c.optInt(20);
    m.best_of = c.integer(21);
    m.total_rounds = c.integer(22);
    out.push_back(std::move(m));
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<std::optional<Match>> Reads::matchByID(std::string_view id) {
  static const std::string group = halfSQL(Half::group, "WHERE m.id = ?", true);
  static const std::string bracket = halfSQL(Half::bracket, "WHERE m.id = ?", true);
  Value arg(id);
  std::vector<Match> ms;
  for (const auto* sql : {&group, &bracket}) {
    if (auto r = readMatches(*sql, store::Params(&arg, 1), ms); !r) return std::unexpected(r.error());
    if (!ms.empty()) break;
  }
  if (ms.empty()) return std::optional<Match>{};
  completeMatches(ms);
  return std::optional<Match>(std::move(ms.front()));
}

Result<std::vector<Match>> Reads::nextMatches(const Match& m) {
  // The next round's match and the third-place match that hold one of this
  // match's players.
  static const std::string sql = halfSQL(Half::bracket,
                                         "WHERE b.category_id = ?1 AND m.id <> ?2 AND (m.round = ?3 OR m.round = 999) "
                                         "AND (m.p1_id IN (?4, ?5) OR m.p2_id IN (?4, ?5))",
                                         true);
  Value args[] = {Value(m.category_id), Value(m.id), Value(m.round + 1),
                  m.p1.player ? Value(m.p1.player->id) : Value(), m.p2.player ? Value(m.p2.player->id) : Value()};
  return matchesWhere(sql, store::Params(args, 5));
}

// ---- groups, bracket, standings ----

Result<std::vector<Group>> Reads::groups(std::string_view categoryID) {
  Value cat(categoryID);
  std::vector<Group> out;
  std::unordered_map<std::string, size_t> at;
  auto gs = q_.scan("SELECT id, name FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order",
                    store::Params(&cat, 1),
                    [&](const store::Cursor& r) {
                      at.emplace(std::string(r.text(0)), out.size());
                      out.push_back({std::string(r.text(0)), std::string(r.text(1)), {}, {}});
                    });
  if (!gs) return std::unexpected(gs.error());
  if (out.empty()) return out;
  // Every group's members and matches in one read each, shared out by group
  // (each group's own order kept).
  auto ms = q_.scan(
      "SELECT m.group_id, m.user_id, m.seed FROM group_members m JOIN groups g ON g.id = m.group_id "
      "WHERE g.category_id = ? ORDER BY m.group_id, m.seed",
      store::Params(&cat, 1), [&](const store::Cursor& r) {
        auto g = at.find(std::string(r.text(0)));
        if (g == at.end()) return;
        out[g->second].members.push_back({std::string(r.text(1)), "", std::nullopt, r.integer(2)});
      });
  if (!ms) return std::unexpected(ms.error());
  withPlayerRefs([&](const auto& refOf) {
    for (auto& g : out) {
      for (auto& member : g.members) {
        PlayerRef p = refOf(member.id);
        member = {std::move(p.id), std::move(p.name), std::move(p.club_short), member.seed};
      }
    }
  });
  static const std::string sql =
      halfSQL(Half::group, "WHERE g.category_id = ? ORDER BY m.group_id, m.round, m.id", true);
  auto matchList = matchesWhere(sql, store::Params(&cat, 1));
  if (!matchList) return std::unexpected(matchList.error());
  for (auto& m : *matchList) {
    auto g = at.find(m.group_id.value_or(""));
    if (g != at.end()) out[g->second].matches.push_back(std::move(m));
  }
  return out;
}

Result<Bracket> Reads::bracket(std::string_view categoryID) {
  Value cat(categoryID);
  auto id = q_.query_one("SELECT id FROM brackets WHERE category_id = ?", store::Params(&cat, 1));
  if (!id) return std::unexpected(id.error());
  if (!*id) return contract::fail("NO_BRACKET", "la categoría todavía no tiene llave");
  Bracket b;
  b.id = (**id)[0].is_text() ? (**id)[0].as_text() : std::string();
  static const std::string sql =
      halfSQL(Half::bracket, "WHERE b.category_id = ? ORDER BY m.round = 999, m.round, m.position", true);
  auto ms = matchesWhere(sql, store::Params(&cat, 1));
  if (!ms) return std::unexpected(ms.error());
  for (auto& m : *ms) {
    if (m.round != 999) b.total_rounds = std::max(b.total_rounds, m.round);
    if (b.rounds.empty() || b.rounds.back().round != m.round) b.rounds.push_back({m.round, m.label, {}});
    b.rounds.back().matches.push_back(std::move(m));
  }
  for (const auto& r : b.rounds) {
    if (r.round != b.total_rounds) continue;
    if (r.matches.size() == 1 && r.matches[0].winner_id) {
      const Match& f = r.matches[0];
      bool second = f.p2.player && f.p2.player->id == *f.winner_id;
      b.champion = second ? f.p2.player : f.p1.player;
    }
    break;
  }
  return b;
}

Result<Standings> Reads::standings(std::string_view categoryID) {
  auto format = flow::loadFormat(q_, categoryID);
  if (!format) return std::unexpected(format.error());
  auto s = flow::computeStandings(q_, categoryID, format->QualifiersPerGroup);
  if (!s) return std::unexpected(s.error());
  std::vector<std::string> users;
  for (const auto& g : s->Groups) {
    for (const auto& r : g.Rows) users.push_back(r.UserID);
  }
  auto rs = refs(users);
  Standings out;
  out.complete = s->Complete;
  for (const auto& g : s->Groups) {
    GroupStandings gs{g.GroupID, g.Name, g.Played, g.Total, {}};
    for (const auto& r : g.Rows) {
      gs.rows.push_back({r.Rank, refOf(rs, r.UserID), r.Played, r.Wins, r.Losses, r.SetsFor, r.SetsAgainst,
                         r.SetsDiff, r.Points, r.Qualified});
    }
    out.groups.push_back(std::move(gs));
  }
  return out;
}

// ---- control desk ----

Result<ControlDesk> Reads::controlDesk(std::string_view tournamentID) {
  auto t = tournament(tournamentID, true);
  if (!t) return std::unexpected(t.error());
  Value arg(tournamentID);
  // At most every match without a result: room for all at once.
  size_t unplayed = 0;
  for (const auto& c : t->categories) {
    const auto& n = c.counts;
    unplayed += static_cast<size_t>(std::max<int64_t>(
        0, n.group_matches_total - n.group_matches_played + n.bracket_matches_total - n.bracket_matches_played));
  }
  // Every open match of the tournament with both players, group and bracket
  // alike (put in order below); a bracket place still waiting for a match
  // without a winner has no player yet.
  static constexpr std::string_view open =
      "WHERE c.tournament_id = ? AND m.played_at IS NULL AND m.p1_id IS NOT NULL AND m.p2_id IS NOT NULL";
  static const std::string groupOpen = halfSQL(Half::group, open, true);
  static const std::string bracketOpen = halfSQL(
      Half::bracket,
      fmt::format("{} AND NOT {} AND NOT {}", open, flow::placeWaitsSQL(1), flow::placeWaitsSQL(2)), true);
  std::vector<Match> found;
  found.reserve(unplayed);
  for (const auto* sql : {&groupOpen, &bracketOpen}) {
    if (auto r = readMatches(*sql, store::Params(&arg, 1), found); !r) return std::unexpected(r.error());
  }
  completeMatches(found);
  // Each match's category on the desk and its group's place in the draw.
  std::unordered_map<std::string, size_t> categoryAt, groupAt;
  for (size_t i = 0; i < t->categories.size(); ++i) categoryAt.emplace(t->categories[i].id, i);
  size_t drawn = 0;
  auto gs = q_.scan(
      "SELECT g.id FROM groups g JOIN categories c ON c.id = g.category_id WHERE c.tournament_id = ? "
      "ORDER BY g.category_id, g.name COLLATE group_order",
      store::Params(&arg, 1), [&](const store::Cursor& r) { groupAt.emplace(std::string(r.text(0)), drawn++); });
  if (!gs) return std::unexpected(gs.error());
  std::vector<deskPlace> places(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    if (auto c = categoryAt.find(found[i].category_id); c != categoryAt.end()) places[i].category = c->second;
    if (found[i].group_id) {
      if (auto g = groupAt.find(*found[i].group_id); g != groupAt.end()) places[i].group = g->second;
    }
  }
  // Put in the tables' order where they stand (each record is large: no
  // second list), then share out: a match without a table waits in
  // "pending", the first of each table is its current one, the others only
  // count.
  std::vector<size_t> order(found.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::sort(order, [&](size_t a, size_t b) { return deskOrder(found[a], places[a], found[b], places[b]); });
  permute(found, order);
  ControlDesk d;
  d.categories = std::move(t->categories);
  std::unordered_map<int64_t, size_t> at;
  size_t kept = 0;
  for (Match& m : found) {
    if (!m.table_no) {
      if (&found[kept] != &m) found[kept] = std::move(m);
      ++kept;
      continue;
    }
    if (auto it = at.find(*m.table_no); it != at.end()) {
      ++d.tables[it->second].queued;
      continue;
    }
    at.emplace(*m.table_no, d.tables.size());
    int64_t no = *m.table_no;
    d.tables.push_back({no, std::move(m), 0});
  }
  found.erase(found.begin() + static_cast<std::ptrdiff_t>(kept), found.end());
  d.pending = std::move(found);
  return d;
}

// ---- sync status ----

Result<SyncStatus> Reads::syncStatus(std::string_view tournamentID) {
  SyncStatus s;
  bool one = !tournamentID.empty();
  Value arg(tournamentID);
  store::Params args = one ? store::Params(&arg, 1) : store::Params();
  std::string only = one ? " AND tournament_id = ?" : "";
  // Kept up to date as operations are recorded and published: no count of
  // the queue here.
  s.pending_ops = unpublishedCount(tournamentID);
  auto c = q_.query_one("SELECT COUNT(*) FROM conflicts WHERE resolved_at IS NULL" + only, args);
  if (!c) return std::unexpected(c.error());
  if (*c) s.open_conflicts = (**c)[0].as_int();
  ref lastError, lastErrorAt;
  if (one) {
    auto r = q_.query_one(
        "SELECT last_push_at, last_pull_at, last_error, last_error_at FROM sync_state WHERE tournament_id = ?", args);
    if (!r) return std::unexpected(r.error());
    if (*r) {
      s.last_push_at = (**r)[0].opt_text();
      s.last_pull_at = (**r)[1].opt_text();
      lastError = (**r)[2].opt_text();
      lastErrorAt = (**r)[3].opt_text();
    }
  } else {
    auto r = q_.query_one("SELECT MAX(last_push_at), MAX(last_pull_at) FROM sync_state");
    if (!r) return std::unexpected(r.error());
    if (*r) {
      s.last_push_at = (**r)[0].opt_text();
      s.last_pull_at = (**r)[1].opt_text();
    }
    auto e = q_.query_one(
        "SELECT last_error, last_error_at FROM sync_state WHERE last_error IS NOT NULL "
        "ORDER BY last_error_at DESC LIMIT 1");
    if (!e) return std::unexpected(e.error());
    if (*e) {
      lastError = (**e)[0].opt_text();
      lastErrorAt = (**e)[1].opt_text();
    }
  }
  if (lastError) {
    SyncError e;
    auto j = nlohmann::json::parse(*lastError, nullptr, false);
    if (j.is_object()) {
      if (auto c = j.find("code"); c != j.end() && c->is_string()) e.code = c->get<std::string>();
      if (auto m = j.find("msg"); m != j.end() && m->is_string()) e.msg = m->get<std::string>();
    }
    if (e.code.empty()) e = {*lastError, ""};
    // A pass that met the database's own trouble recorded the store's bare
    // text: said as every answer says it.
    e.msg = faults_.answer(Error(e.code, e.msg)).msg();
    s.state = e.code == "OFFLINE" ? wire::SyncState::offline : wire::SyncState::error;
    if (e.code == "OFFLINE") s.offline_since = lastErrorAt;
    s.last_error = std::move(e);
  } else {
    s.state = s.pending_ops > 0 ? wire::SyncState::pending : wire::SyncState::synced;
  }
  return s;
}

}  // namespace quelvas::server
