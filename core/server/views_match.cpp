// The read views of matches, groups, brackets, standings, the control desk
// and the sync status, and the memory of what unpublished operations touch.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "core/server/server.hpp"

namespace quelvas::server {

using store::Row;
using store::Value;

namespace {

std::string text(const Value& v) { return v.is_text() ? v.as_text() : std::string(); }

// A list of texts as one bound JSON array, read back with json_each, so a
// statement keeps one text whatever the number of values.
Value jsonList(const std::vector<std::string>& xs) {
  Json a = Json::array();
  for (const auto& x : xs) a.push_back(x);
  return Value(a.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The derived table of group and bracket matches, 23 columns. `filter`, when
// given, is added to both halves, written against the match m (of either
// kind) and its category c: SQLite does not carry an outer filter into a
// UNION ALL of joins, and without it every match of every tournament is read.
// Its bound values are numbered (?1) as it appears twice.
std::string matchRowsSQL(std::string_view filter = {}) {
  std::string where = filter.empty() ? std::string() : " WHERE " + std::string(filter);
  return "SELECT * FROM ("
         "SELECT m.id AS id, 'group' AS stage, c.id AS category_id, c.name AS category_name, g.id AS group_id, "
         "g.name AS group_name, m.round AS round, NULL AS position, m.p1_id AS p1_id, m.p2_id AS p2_id, "
         "NULL AS winner_id, NULL AS p1_source, NULL AS p2_source, NULL AS p1_source_ref, NULL AS p2_source_ref, "
         "m.p1_score AS p1_score, m.p2_score AS p2_score, m.sets AS sets, m.played_at AS played_at, "
         "m.scheduled_at AS scheduled_at, m.table_no AS table_no, c.best_of_groups AS best_of, 0 AS total_rounds "
         "FROM group_matches m JOIN groups g ON g.id = m.group_id JOIN categories c ON c.id = g.category_id" +
         where +
         " UNION ALL "
         "SELECT m.id, 'bracket', c.id, c.name, NULL, NULL, m.round, m.position, m.p1_id, m.p2_id, m.winner_id, "
         "m.p1_source, m.p2_source, m.p1_source_ref, m.p2_source_ref, m.p1_score, m.p2_score, m.sets, "
         "m.played_at, m.scheduled_at, m.table_no, c.best_of_bracket, "
         "COALESCE((SELECT MAX(x.round) FROM bracket_matches x WHERE x.bracket_id = m.bracket_id AND x.round <> 999), 0) "
         "FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id JOIN categories c ON c.id = b.category_id" +
         where + ") ";
}

const std::string& kMatchRows() {
  static const std::string sql = matchRowsSQL();
  return sql;
}

// The control desk's matches: every open match of the tournament with both
// players (put in order by deskOrder).
const std::string& kOpenMatchRows() {
  static const std::string sql =
      matchRowsSQL("c.tournament_id = ?1 AND m.played_at IS NULL AND m.p1_id IS NOT NULL AND m.p2_id IS NOT NULL");
  return sql;
}

// The order the tables take matches in: scheduled ones first by time, then
// those without a table, by table, round and id. Sorted here rather than in
// SQL, where the sorter would copy every wide row; the stored times and ids
// are texts and tables and rounds integers, so byte order and number order
// are SQLite's.
bool deskOrder(const matchRow& a, const matchRow& b) {
  auto key = [](const matchRow& m) {
    return std::tuple<bool, const ref&, bool, const intOpt&, int64_t, const std::string&>(
        !m.scheduled_at, m.scheduled_at, m.table_no.has_value(), m.table_no, m.round, m.id);
  };
  return key(a) < key(b);
}

Result<std::vector<matchRow>> readMatchRows(store::Database& db, std::string_view sql, store::Params args) {
  auto rows = db.query(sql, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<matchRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    matchRow m;
    m.id = text(r[0]);
    m.stage = text(r[1]);
    m.category_id = text(r[2]);
    m.category_name = text(r[3]);
    m.group_id = r[4].opt_text();
    m.group_name = r[5].opt_text();
    m.round = r[6].as_int();
    m.position = r[7].opt_int();
    m.p1_id = r[8].opt_text();
    m.p2_id = r[9].opt_text();
    m.winner_id = r[10].opt_text();
    m.p1_source = r[11].opt_text();
    m.p2_source = r[12].opt_text();
    m.p1_source_ref = r[13].opt_text();
    m.p2_source_ref = r[14].opt_text();
    m.p1_score = r[15].opt_int();
    m.p2_score = r[16].opt_int();
    m.sets = r[17].opt_text();
    m.played_at = r[18].opt_text();
    m.scheduled_at = r[19].opt_text();
    m.table_no = r[20].opt_int();
    m.best_of = r[21].as_int();
    m.total_rounds = r[22].as_int();
    out.push_back(std::move(m));
  }
  return out;
}

// The stored sets as {p1, p2} pairs; [] when none is stored or the text does
// not decode.
std::vector<SetScore> decodeSets(const ref& stored) {
  std::vector<SetScore> out;
  if (!stored) return out;
  auto j = nlohmann::json::parse(*stored, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& s : j) {
    if (!s.is_object() || !s.contains("p1") || !s.contains("p2") || !s["p1"].is_number_integer() ||
        !s["p2"].is_number_integer()) {
      return {};
    }
    out.push_back({s["p1"].get<int64_t>(), s["p2"].get<int64_t>()});
  }
  return out;
}

PlayerRef refOf(const std::unordered_map<std::string, PlayerRef>& refs, const std::string& id) {
  auto it = refs.find(id);
  return it == refs.end() ? PlayerRef{} : it->second;
}

}  // namespace

// ---- labels ----

std::string roundLabel(int64_t round, int64_t total) {
  if (round == 999) return "3er lugar";
  if (round == 0) return "Repechaje";
  if (round == total) return "Final";
  if (total == round + 1) return "Semifinal";
  if (total == round + 2) return "Cuartos de final";
  if (total == round + 3) return "Octavos de final";
  if (total == round + 4) return "Dieciseisavos de final";
  return fmt::format("Ronda {}", round);
}

std::string sourceLabel(std::string_view source, const ref& sourceRef,
                        const std::function<std::optional<std::string>(const std::string&)>& groupName) {
  std::string r = sourceRef.value_or("");
  if (source == "bye") return "BYE";
  if (source == "seed") return "Sembrado";
  if (source == "group_winner") {
    std::optional<std::string> name;
    if (sourceRef && groupName) name = groupName(r);
    return name ? "Clasificado del " + *name : "Clasificado de grupo";
  }
  if (source == "bracket_loser") return "Perdedor de semifinal";
  if (source == "play_in_winner") {
    std::string_view rest = r;
    if (rest.starts_with("R0M")) rest.remove_prefix(3);
    return "Ganador del repechaje " + std::string(rest);
  }
  auto m = r.find('M');
  if (!sourceRef || m == std::string::npos || m == 0) return "Ganador pendiente";
  return "Ganador del partido " + r.substr(m + 1);
}

// ---- unpublished operations ----

// What every unpublished operation touches, kept between calls so a view does
// not decode every queued operation again. Exact because:
//  - an operation's changes never change after it is recorded; only its
//    publication mark is set later (and never cleared);
//  - total_changes() of the one connection grows with every write, so an
//    equal value means nothing was written since the last look;
//  - SQLite gives a new row the highest row number plus one, so while the row
//    last seen on top is still there under the same id, no older row number
//    was reused: new operations are exactly those above it, and older ones can
//    only have been published or deleted, which shrinks their count.
// Anything else (first use, the top row gone) reads the whole list of
// unpublished ids again and decodes only operations not seen before.
struct Server::pendingCache {
  std::mutex mu;
  bool valid = false;
  int64_t writes = 0;  // total_changes() when last brought up to date
  int64_t top = 0;     // highest row number of ops then (0: none)
  std::string topID;
  std::map<int64_t, std::string> queued;  // unpublished: row number -> op id
  std::unordered_map<std::string, std::vector<std::string>> byOp;  // op id -> row ids it touches
  std::unordered_map<std::string, int64_t> rows;  // row id -> unpublished operations touching it

  void forget(std::map<int64_t, std::string>::iterator it) {
    if (auto op = byOp.find(it->second); op != byOp.end()) {
      for (const auto& r : op->second) {
        if (auto x = rows.find(r); x != rows.end() && --x->second <= 0) rows.erase(x);
      }
      byOp.erase(op);
    }
    queued.erase(it);
  }
  // Reads the operations chosen by `where` (on ops o) and the row ids each
  // touches: "id" of each upserted row or deleted key, text only;
  // SQLite's own JSON reader walks the changes, which is much quicker than
  // decoding them here. Every stored `changes` is a JSON array (a CHECK of
  // the table); elements that are not objects give nothing.
  Result<> learn(store::Database& db, std::string_view where, store::Params args) {
    std::string sql =
        "SELECT o.rowid, o.id, CASE WHEN c.type <> 'object' THEN NULL "
        "WHEN json_type(c.value, '$.row.id') = 'text' THEN json_extract(c.value, '$.row.id') "
        "WHEN json_type(c.value, '$.key.id') = 'text' "
        "THEN json_extract(c.value, '$.key.id') END "
        "FROM ops o LEFT JOIN json_each(o.changes) c ";
    sql += where;
    auto got = db.query(sql, args);
    if (!got) return std::unexpected(got.error());
    for (const auto& r : *got) {
      std::string id = text(r[1]);
      auto& touched = byOp[id];
      queued[r[0].as_int()] = id;
      if (r[2].is_text()) {
        touched.push_back(r[2].as_text());
        ++rows[r[2].as_text()];
      }
    }
    return {};
  }

  // Brings the list of unpublished operations up to date with `listed` (row
  // number -> id), decoding only the operations not known yet.
  Result<> reconcile(store::Database& db, const std::map<int64_t, std::string>& listed) {
    for (auto it = queued.begin(); it != queued.end();) {
      auto l = listed.find(it->first);
      if (l != listed.end() && l->second == it->second) {
        ++it;
      } else {
        forget(it++);
      }
    }
    std::vector<std::string> arrived;
    for (const auto& [rowid, id] : listed) {
      if (!queued.contains(rowid)) arrived.push_back(id);
    }
    if (arrived.empty()) return {};
    Value arg = jsonList(arrived);
    return learn(db, "WHERE o.id IN (SELECT value FROM json_each(?))", store::Params(&arg, 1));
  }

  Result<> refresh(store::Database& db) {
    auto w = db.query_one("SELECT total_changes()");
    if (!w) return std::unexpected(w.error());
    int64_t writes_ = *w ? (**w)[0].as_int() : -1;
    if (valid && writes_ == writes) return {};

    auto t = db.query_one("SELECT rowid, id FROM ops ORDER BY rowid DESC LIMIT 1");
    if (!t) return std::unexpected(t.error());
    int64_t newTop = *t ? (**t)[0].as_int() : 0;
    std::string newTopID = *t ? text((**t)[1]) : std::string();

    bool topStands = false;
    if (valid && top == 0) {
      topStands = true;
    } else if (valid) {
      Value at(top);
      auto same = db.query_one("SELECT id FROM ops WHERE rowid = ?", store::Params(&at, 1));
      if (!same) return std::unexpected(same.error());
      topStands = *same && text((**same)[0]) == topID;
    }

    if (!topStands) {
      auto all = db.query("SELECT rowid, id FROM ops WHERE pushed_at IS NULL");
      if (!all) return std::unexpected(all.error());
      std::map<int64_t, std::string> listed;
      for (const auto& r : *all) listed.emplace(r[0].as_int(), text(r[1]));
      if (auto r = reconcile(db, listed); !r) return r;
    } else {
      // Older operations: published or deleted ones leave.
      Value at(top);
      // "+rowid": count over the small index of unpublished operations, not
      // the table's (large) rows.
      auto n = db.query_one("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL AND +rowid <= ?", store::Params(&at, 1));
      if (!n) return std::unexpected(n.error());
      if (*n && (**n)[0].as_int() != static_cast<int64_t>(queued.size())) {
        auto still = db.query("SELECT rowid, id FROM ops WHERE pushed_at IS NULL AND +rowid <= ?",
                              store::Params(&at, 1));
        if (!still) return std::unexpected(still.error());
        std::map<int64_t, std::string> listed;
        for (const auto& r : *still) listed.emplace(r[0].as_int(), text(r[1]));
        if (auto r = reconcile(db, listed); !r) return r;
      }
      // Newer operations.
      if (auto r = learn(db, "WHERE o.rowid > ? AND o.pushed_at IS NULL", store::Params(&at, 1)); !r) return r;
      // Rows above the new top may have come in between; they are taken up
      // next time, as the write count will have moved.
      for (auto it = queued.upper_bound(newTop); it != queued.end();) forget(it++);
    }
    writes = writes_;
    top = newTop;
    topID = std::move(newTopID);
    valid = true;
    return {};
  }
};

std::shared_ptr<Server::pendingCache> Server::makePendingCache() { return std::make_shared<pendingCache>(); }

Result<std::unordered_set<std::string>> Server::pendingRows(const std::vector<std::string>& ids) const {
  std::lock_guard lk(pending_->mu);
  if (auto r = pending_->refresh(db_); !r) return std::unexpected(r.error());
  std::unordered_set<std::string> out;
  for (const auto& id : ids) {
    if (pending_->rows.contains(id)) out.insert(id);
  }
  return out;
}

// ---- matches ----

namespace {

// The match records of `rows`: players' references, place labels and the
// marks of unpublished changes.
Result<std::vector<Match>> matchesOf(const Server& srv, std::vector<matchRow> rows) {
  std::vector<std::string> players, ids, groupRefs;
  for (const auto& m : rows) {
    ids.push_back(m.id);
    for (const auto* p : {&m.p1_id, &m.p2_id}) {
      if (*p) players.push_back(**p);
    }
    if (m.p1_source == "group_winner" && m.p1_source_ref) groupRefs.push_back(*m.p1_source_ref);
    if (m.p2_source == "group_winner" && m.p2_source_ref) groupRefs.push_back(*m.p2_source_ref);
  }
  std::ranges::sort(players);
  players.erase(std::unique(players.begin(), players.end()), players.end());
  auto rs = srv.refs(players);
  if (!rs) return std::unexpected(rs.error());
  auto pending = srv.pendingRows(ids);
  if (!pending) return std::unexpected(pending.error());
  // The groups named by qualifier places, read once; a group that cannot be
  // read labels its place "Clasificado de grupo".
  std::unordered_map<std::string, std::string> groupNames;
  if (!groupRefs.empty()) {
    Value arg = jsonList(groupRefs);
    if (auto g = srv.db().query("SELECT id, name FROM groups WHERE id IN (SELECT value FROM json_each(?))",
                                store::Params(&arg, 1))) {
      for (const auto& r : *g) groupNames.emplace(text(r[0]), text(r[1]));
    }
  }
  auto groupName = [&](const std::string& id) -> std::optional<std::string> {
    auto it = groupNames.find(id);
    if (it == groupNames.end()) return std::nullopt;
    return it->second;
  };
  auto slot = [&](const ref& player, const ref& source, const ref& sourceRef) {
    Slot s;
    if (player) s.player = refOf(*rs, *player);
    s.source = source;
    if (source) s.source_label = sourceLabel(*source, sourceRef, groupName);
    return s;
  };

  std::vector<Match> out;
  out.reserve(rows.size());
  for (auto& m : rows) {
    Match x;
    x.id = m.id;
    x.stage = m.stage;
    x.category_id = m.category_id;
    x.category_name = m.category_name;
    bool group = m.stage == "group";
    x.label = group ? fmt::format("{} · Ronda {}", m.group_name.value_or(""), m.round) : roundLabel(m.round, m.total_rounds);
    x.group_id = m.group_id;
    x.round = m.round;
    x.position = m.position;
    x.p1 = slot(m.p1_id, m.p1_source, m.p1_source_ref);
    x.p2 = slot(m.p2_id, m.p2_source, m.p2_source_ref);
    x.sets = decodeSets(m.sets);
    x.p1_score = m.p1_score;
    x.p2_score = m.p2_score;
    if (!group) {
      x.winner_id = m.winner_id;
    } else if (m.p1_score && m.p2_score && m.played_at && *m.p1_score != *m.p2_score) {
      x.winner_id = *m.p1_score > *m.p2_score ? m.p1_id : m.p2_id;
    }
    x.best_of = m.best_of;
    x.status = m.played_at ? "played" : (!x.sets.empty() ? "draft" : "pending");
    x.scheduled_at = m.scheduled_at;
    x.table_no = m.table_no;
    x.pending_sync = pending->contains(m.id);
    out.push_back(std::move(x));
  }
  return out;
}

}  // namespace

Result<std::vector<matchRow>> Server::matchRows(std::string_view clause, store::Params args) const {
  return readMatchRows(db_, kMatchRows() + std::string(clause), args);
}

Result<std::vector<Match>> Server::matches(std::string_view clause, store::Params args) const {
  auto rows = matchRows(clause, args);
  if (!rows) return std::unexpected(rows.error());
  return matchesOf(*this, std::move(*rows));
}

// ---- groups, bracket, standings ----

Result<std::vector<Group>> Server::groups(std::string_view categoryID) const {
  Value cat(categoryID);
  auto gs = db_.query("SELECT id, name FROM groups WHERE category_id = ? ORDER BY name", store::Params(&cat, 1));
  if (!gs) return std::unexpected(gs.error());
  std::vector<Group> out;
  if (gs->empty()) return out;
  std::unordered_map<std::string, size_t> at;
  for (const auto& r : *gs) {
    at.emplace(text(r[0]), out.size());
    out.push_back({text(r[0]), text(r[1]), {}, {}});
  }
  // Every group's members and matches in one read each, shared out by group
  // (each group's own order kept).
  auto ms = db_.query(
      "SELECT m.group_id, m.user_id, m.seed FROM group_members m JOIN groups g ON g.id = m.group_id "
      "WHERE g.category_id = ? ORDER BY m.group_id, m.seed",
      store::Params(&cat, 1));
  if (ms) {
    std::vector<std::string> users;
    for (const auto& r : *ms) users.push_back(text(r[1]));
    auto rs = refs(users);
    if (!rs) return std::unexpected(rs.error());
    for (const auto& r : *ms) {
      auto g = at.find(text(r[0]));
      if (g == at.end()) continue;
      PlayerRef p = refOf(*rs, text(r[1]));
      out[g->second].members.push_back({p.id, p.name, p.club_short, r[2].as_int()});
    }
  }
  auto matchList = matches("WHERE stage = 'group' AND category_id = ? ORDER BY group_id, round, id", store::Params(&cat, 1));
  if (!matchList) return std::unexpected(matchList.error());
  for (auto& m : *matchList) {
    auto g = at.find(m.group_id.value_or(""));
    if (g != at.end()) out[g->second].matches.push_back(std::move(m));
  }
  return out;
}

Result<Bracket> Server::bracket(std::string_view categoryID) const {
  Value cat(categoryID);
  auto id = db_.query_one("SELECT id FROM brackets WHERE category_id = ?", store::Params(&cat, 1));
  if (!id) return std::unexpected(id.error());
  if (!*id) return contract::fail("NO_BRACKET", "la categoría todavía no tiene llave");
  Bracket b;
  b.id = text((**id)[0]);
  auto ms = matches("WHERE stage = 'bracket' AND category_id = ? ORDER BY round = 999, round, position",
                    store::Params(&cat, 1));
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

Result<Standings> Server::standings(std::string_view categoryID) const {
  auto s = svc_->Standings(categoryID);
  if (!s) return std::unexpected(s.error());
  std::vector<std::string> users;
  for (const auto& g : s->Groups) {
    for (const auto& r : g.Rows) users.push_back(r.UserID);
  }
  auto rs = refs(users);
  if (!rs) return std::unexpected(rs.error());
  Standings out;
  out.complete = s->Complete;
  for (const auto& g : s->Groups) {
    GroupStandings gs{g.GroupID, g.Name, g.Played, g.Total, {}};
    for (const auto& r : g.Rows) {
      gs.rows.push_back({r.Rank, refOf(*rs, r.UserID), r.Played, r.Wins, r.Losses, r.SetsFor, r.SetsAgainst,
                         r.SetsDiff, r.Points, r.Qualified});
    }
    out.groups.push_back(std::move(gs));
  }
  return out;
}

// ---- control desk ----

Result<ControlDesk> Server::controlDesk(std::string_view tournamentID) const {
  auto t = tournament(tournamentID, true);
  if (!t) return std::unexpected(t.error());
  Value arg(tournamentID);
  auto rows = readMatchRows(db_, kOpenMatchRows(), store::Params(&arg, 1));
  if (!rows) return std::unexpected(rows.error());
  std::ranges::sort(*rows, deskOrder);
  auto open = matchesOf(*this, std::move(*rows));
  if (!open) return std::unexpected(open.error());
  ControlDesk d;
  d.categories = std::move(t->categories);
  std::unordered_map<int64_t, size_t> at;
  for (auto& m : *open) {
    if (!m.table_no) {
      d.pending.push_back(std::move(m));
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
  return d;
}

// ---- sync status ----

Result<SyncStatus> Server::syncStatus(std::string_view tournamentID) const {
  SyncStatus s;
  bool one = !tournamentID.empty();
  Value arg(tournamentID);
  store::Params args = one ? store::Params(&arg, 1) : store::Params();
  std::string only = one ? " AND tournament_id = ?" : "";
  auto pending = db_.query_one("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL" + only, args);
  if (!pending) return std::unexpected(pending.error());
  if (*pending) s.pending_ops = (**pending)[0].as_int();
  if (auto c = db_.query_one("SELECT COUNT(*) FROM conflicts WHERE resolved_at IS NULL" + only, args); c && *c) {
    s.open_conflicts = (**c)[0].as_int();
  }
  ref lastError, lastErrorAt;
  if (one) {
    if (auto r = db_.query_one(
            "SELECT last_push_at, last_pull_at, last_error, last_error_at FROM sync_state WHERE tournament_id = ?",
            args);
        r && *r) {
      s.last_push_at = (**r)[0].opt_text();
      s.last_pull_at = (**r)[1].opt_text();
      lastError = (**r)[2].opt_text();
      lastErrorAt = (**r)[3].opt_text();
    }
  } else {
    if (auto r = db_.query_one("SELECT MAX(last_push_at), MAX(last_pull_at) FROM sync_state"); r && *r) {
      s.last_push_at = (**r)[0].opt_text();
      s.last_pull_at = (**r)[1].opt_text();
    }
    if (auto r = db_.query_one(
            "SELECT last_error, last_error_at FROM sync_state WHERE last_error IS NOT NULL "
            "ORDER BY last_error_at DESC LIMIT 1");
        r && *r) {
      lastError = (**r)[0].opt_text();
      lastErrorAt = (**r)[1].opt_text();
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
    s.state = e.code == "OFFLINE" ? "offline" : "error";
    if (e.code == "OFFLINE") s.offline_since = lastErrorAt;
    s.last_error = std::move(e);
  } else {
    s.state = s.pending_ops > 0 ? "pending" : "synced";
  }
  return s;
}

}  // namespace quelvas::server
