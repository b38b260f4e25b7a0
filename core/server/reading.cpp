// The read side of the server: the read-only connections the views read
// through, and the memory of what the operations waiting to be published
// touch.
#include <condition_variable>

#include <algorithm>
#include <tuple>

#include "core/server/log.hpp"
#include "core/server/search.hpp"
#include "core/server/server.hpp"
#include "core/store/store.hpp"

namespace quelvas::server {

namespace {

using store::Value;

// Row numbers as one bound JSON array, read back with json_each.
Value rowList(const std::vector<int64_t>& rowids) {
  Json list = Json::array();
  for (int64_t rowid : rowids) list.push_back(rowid);
  return Value(list.dump());
}

// What the unpublished operations touch: how many wait per tournament, and
// for each row id how many of them touch it ("id" of each upserted row or
// deleted key, text only). Kept up to date from the row numbers of `ops` that
// committed changes touched (the writer connection's watch): a recorded
// operation adds its rows, one published or gone with its tournament takes
// them away. Nothing costs in proportion to the queue, except the first look
// (and the one after more changes than the watch keeps), which reads it all.
class unpublishedOps {
 public:
  explicit unpublishedOps(std::shared_ptr<store::RowWatch> watch) : watch_(std::move(watch)) {}

  // What committed changes touched since the last look.
  store::RowWatch::Batch take() { return watch_->take(); }

  // Brings the memory up to date with `batch`, reading through `q`: its
  // reads must see every change committed before the batch was taken.
  Result<> apply(store::Querier& q, const store::RowWatch::Batch& batch) {
    std::lock_guard lk(mu_);
    if (!loaded_ || batch.overflowed) {
      clear();
      if (auto r = learn(q, "WHERE o.pushed_at IS NULL", {}); !r) return r;
      loaded_ = true;
      return {};
    }
    if (batch.rowids.empty()) return {};
    // Whatever those rows were, they are read again as they stand now.
    for (int64_t rowid : batch.rowids) {
      if (auto it = ops_.find(rowid); it != ops_.end()) forget(it);
    }
    Value arg = rowList(batch.rowids);
    if (auto r = learn(q, "WHERE o.rowid IN (SELECT value FROM json_each(?)) AND o.pushed_at IS NULL",
                       store::Params(&arg, 1));
        !r) {
      loaded_ = false;  // half read: read everything next time
      return r;
    }
    return {};
  }

  int64_t count(std::string_view tournament) const {
    std::lock_guard lk(mu_);
    if (tournament.empty()) return static_cast<int64_t>(ops_.size());
    auto it = tournaments_.find(std::string(tournament));
    return it == tournaments_.end() ? 0 : it->second;
  }

  // Marks the matches whose rows an unpublished operation touches.
  void mark(std::vector<Match>& ms) const {
    std::lock_guard lk(mu_);
    for (auto& m : ms) m.pending_sync = rows_.contains(m.id);
  }

  std::unordered_set<std::string> touched(const std::vector<std::string>& ids) const {
    std::unordered_set<std::string> out;
    std::lock_guard lk(mu_);
    for (const auto& id : ids) {
      if (rows_.contains(id)) out.insert(id);
    }
    return out;
  }

 private:
  using Counter = std::unordered_map<std::string, int64_t>;
  struct Op {
    std::string id;
    Counter::value_type* tournament = nullptr;
    std::vector<Counter::value_type*> rows;
  };

  static Counter::value_type* add(Counter& c, std::string_view key) {
    auto [it, _] = c.try_emplace(std::string(key), 0);
    ++it->second;
    return &*it;
  }
  static void drop(Counter& c, Counter::value_type* entry) {
    if (--entry->second <= 0) c.erase(entry->first);
  }

  void forget(std::unordered_map<int64_t, Op>::iterator it) {
    for (auto* r : it->second.rows) drop(rows_, r);
    drop(tournaments_, it->second.tournament);
    ops_.erase(it);
  }
  void clear() {
    ops_.clear();
    rows_.clear();
    tournaments_.clear();
  }

  // Adds the operations chosen by `where` (on ops o) with the rows they
  // touch. SQLite's own JSON reader walks the changes, which is much quicker
  // than decoding them here; every stored `changes` is a JSON array (a CHECK
  // of the table), and elements that are not objects give nothing.
  Result<> learn(store::Querier& conn, std::string_view where, store::Params args) {
    std::string sql =
        "SELECT o.rowid, o.id, o.tournament_id, CASE WHEN c.type <> 'object' THEN NULL "
        "WHEN json_type(c.value, '$.row.id') = 'text' THEN json_extract(c.value, '$.row.id') "
        "WHEN json_type(c.value, '$.key.id') = 'text' THEN json_extract(c.value, '$.key.id') END "
        "FROM ops o LEFT JOIN json_each(o.changes) c ";
    sql += where;
    Op* current = nullptr;
    int64_t currentRowid = 0;
    return conn.scan(sql, args, [&](const store::Cursor& r) {
      int64_t rowid = r.integer(0);
      if (!current || rowid != currentRowid) {
        auto [it, fresh] = ops_.try_emplace(rowid);
        current = &it->second;
        currentRowid = rowid;
        if (fresh) {
          current->id = std::string(r.text(1));
          current->tournament = add(tournaments_, r.text(2));
        }
      }
      if (!r.null(3)) current->rows.push_back(add(rows_, r.text(3)));
    });
  }

  mutable std::mutex mu_;
  std::shared_ptr<store::RowWatch> watch_;
  bool loaded_ = false;
  std::unordered_map<int64_t, Op> ops_;  // by row number of ops
  Counter rows_;
  Counter tournaments_;
};

// Every user's reference (name and club short name), kept up to date the
// same way from the row numbers of `users` and `clubs` that committed changes
// touched: the views resolve players without a look-up per player in the
// database (two index searches each, most of the control desk's time). The
// catalog search runs over the same memory, with the names kept folded.
class playerRefs {
 public:
  playerRefs(std::shared_ptr<store::RowWatch> users, std::shared_ptr<store::RowWatch> clubs)
      : usersWatch_(std::move(users)), clubsWatch_(std::move(clubs)) {}

  struct Batches {
    store::RowWatch::Batch users, clubs;
  };
  Batches take() { return {usersWatch_->take(), clubsWatch_->take()}; }

  // As unpublishedOps::apply.
  Result<> apply(store::Querier& conn, const Batches& b) {
    std::lock_guard lk(mu_);
    if (!loaded_ || b.users.overflowed || b.clubs.overflowed) {
      users_.clear();
      userByID_.clear();
      clubs_.clear();
      clubByID_.clear();
      if (auto r = learnUsers(conn, "", {}); !r) return r;
      if (auto r = learnClubs(conn, "", {}); !r) return r;
      loaded_ = true;
      return {};
    }
    Result<> r;
    if (!b.users.rowids.empty()) {
      for (int64_t rowid : b.users.rowids) forget(users_, userByID_, rowid);
      Value arg = rowList(b.users.rowids);
      r = learnUsers(conn, "WHERE rowid IN (SELECT value FROM json_each(?))", store::Params(&arg, 1));
    }
    if (r && !b.clubs.rowids.empty()) {
      for (int64_t rowid : b.clubs.rowids) forget(clubs_, clubByID_, rowid);
      Value arg = rowList(b.clubs.rowids);
      r = learnClubs(conn, "WHERE rowid IN (SELECT value FROM json_each(?))", store::Params(&arg, 1));
    }
    if (!r) loaded_ = false;  // half read: read everything next time
    return r;
  }

  // Runs `use` with the look-up of a reference (an unknown id gives an
  // empty one).
  void resolve(const std::function<void(const std::function<PlayerRef(std::string_view)>&)>& use) const {
    std::lock_guard lk(mu_);
    use([this](std::string_view id) { return refOf(id); });
  }

  // The ids of the players whose name, club name or club short name holds
  // the pattern, best ranking first, then by name; at most `limit`.
  std::vector<std::string> search(const SearchPattern& pattern, size_t limit) const {
    std::lock_guard lk(mu_);
    // A missing club or short name would count as "", which the pattern
    // holds only when it holds every name anyway.
    std::unordered_set<std::string_view> clubs;
    for (const auto& [_, c] : clubs_) {
      if (pattern.matches(c.foldedName) || (c.shortName && pattern.matches(c.foldedShort))) clubs.insert(c.id);
    }
    std::vector<const User*> found;
    for (const auto& [_, u] : users_) {
      if (pattern.matches(u.folded) || (u.club && clubs.contains(*u.club))) found.push_back(&u);
    }
    size_t n = std::min(limit, found.size());
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end(),
                      [](const User* a, const User* b) {
                        return std::tie(b->ranking, a->name, a->id) < std::tie(a->ranking, b->name, b->id);
                      });
    std::vector<std::string> ids;
    ids.reserve(n);
    for (size_t i = 0; i < n; ++i) ids.push_back(found[i]->id);
    return ids;
  }

  // Fills in the players of the matches' places from their ids.
  void resolveSlots(std::vector<Match>& ms) const {
    std::lock_guard lk(mu_);
    for (auto& m : ms) {
      for (Slot* s : {&m.p1, &m.p2}) {
        if (!s->player) continue;
        PlayerRef& p = *s->player;
        auto u = userByID_.find(p.id);
        if (u == userByID_.end()) {
          p = PlayerRef{};
          continue;
        }
        p.name = u->second->name;
        p.club_short = clubOf(*u->second);
      }
    }
  }

 private:
  struct User {
    std::string id;
    std::string name;
    std::optional<std::string> club;
    int64_t ranking = 0;
    std::string folded;  // the name as the search compares it
  };
  struct Club {
    std::string id;
    std::optional<std::string> shortName;
    std::string foldedName, foldedShort;
  };
  PlayerRef refOf(std::string_view id) const {
    auto u = userByID_.find(id);
    if (u == userByID_.end()) return PlayerRef{};
    return PlayerRef{u->second->id, u->second->name, clubOf(*u->second)};
  }
  std::optional<std::string> clubOf(const User& u) const {
    if (!u.club) return std::nullopt;
    auto c = clubByID_.find(*u.club);
    return c == clubByID_.end() ? std::nullopt : c->second->shortName;
  }

  template <class T>
  using ByRow = std::unordered_map<int64_t, T>;
  template <class T>
  using ByID = std::unordered_map<std::string_view, const T*>;

  template <class T>
  static void forget(ByRow<T>& rows, ByID<T>& byID, int64_t rowid) {
    auto it = rows.find(rowid);
    if (it == rows.end()) return;
    if (auto i = byID.find(it->second.id); i != byID.end() && i->second == &it->second) byID.erase(i);
    rows.erase(it);
  }
  template <class T>
  static void add(ByRow<T>& rows, ByID<T>& byID, int64_t rowid, T value) {
    forget(rows, byID, rowid);
    auto& stored = rows.insert_or_assign(rowid, std::move(value)).first->second;
    byID.insert_or_assign(std::string_view(stored.id), &stored);
  }

  Result<> learnUsers(store::Querier& conn, std::string_view where, store::Params args) {
    return conn.scan("SELECT rowid, id, name, club_id, ranking_points FROM users " + std::string(where), args,
                     [&](const store::Cursor& r) {
                       add(users_, userByID_, r.integer(0),
                           User{std::string(r.text(1)), std::string(r.text(2)), r.optText(3), r.integer(4),
                                fold(r.text(2))});
                     });
  }
  Result<> learnClubs(store::Querier& conn, std::string_view where, store::Params args) {
    return conn.scan("SELECT rowid, id, short_name, name FROM clubs " + std::string(where), args,
                     [&](const store::Cursor& r) {
                       add(clubs_, clubByID_, r.integer(0),
                           Club{std::string(r.text(1)), r.optText(2), fold(r.text(3)), fold(r.text(2))});
                     });
  }

  mutable std::mutex mu_;
  std::shared_ptr<store::RowWatch> usersWatch_, clubsWatch_;
  bool loaded_ = false;
  ByRow<User> users_;
  ByID<User> userByID_;
  ByRow<Club> clubs_;
  ByID<Club> clubByID_;
};

// How many read-only connections the views may hold at once.
constexpr size_t kMaxReaders = 4;

}  // namespace


struct Server::Snapshot::readSide {
  readSide(store::Database& w) : writer(w), pending(w.watch("ops")), players(w.watch("users"), w.watch("clubs")) {}

  store::Database& writer;
  unpublishedOps pending;
  playerRefs players;
  std::mutex refreshing;  // one refresh at a time, from the take to the last read
  std::unique_ptr<pooledReads> lookups;  // made once, at start-up
  std::mutex mu;
  std::condition_variable freed;
  std::vector<std::unique_ptr<store::Database>> idle;
  size_t opened = 0;
  bool direct = false;  // no read-only connection opens: read through the writer

  // A read-only connection, or null when the views must read through the
  // writer. Waits while every allowed connection is in use.
  std::unique_ptr<store::Database> acquire() {
    std::unique_lock lk(mu);
    for (;;) {
      if (direct) return nullptr;
      if (!idle.empty()) {
        auto c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
      if (opened < kMaxReaders) break;
      freed.wait(lk);
    }
    ++opened;
    lk.unlock();
    auto c = store::OpenReader(writer);
    lk.lock();
    if (c) return std::move(*c);
    --opened;
    if (!direct) {
      direct = true;
      logLine("las vistas leen por la conexión de escritura: " + c.error().text());
    }
    freed.notify_all();
    return nullptr;
  }

  // Brings both memories up to date through `q`, a read that has not read
  // yet: everything taken from the watches was committed before its first
  // read, which is made after the take. One refresh at a time, so a later
  // one never applies an older state.
  Result<> refresh(store::Querier& q) {
    std::lock_guard lk(refreshing);
    auto ops = pending.take();
    auto refs = players.take();
    if (auto r = pending.apply(q, ops); !r) return r;
    return players.apply(q, refs);
  }

  void release(std::unique_ptr<store::Database> c) {
    {
      std::lock_guard lk(mu);
      idle.push_back(std::move(c));
    }
    freed.notify_one();
  }
};

// Single statements on a pooled read-only connection: the tournament
// service's look-ups before a change.
class Server::Snapshot::pooledReads final : public store::Querier {
 public:
  explicit pooledReads(readSide& side) : side_(side) {}
  Result<std::vector<store::Row>> query(std::string_view sql, store::Params params) override {
    auto c = side_.acquire();
    if (!c) return side_.writer.query(sql, params);
    auto r = c->query(sql, params);
    side_.release(std::move(c));
    return r;
  }
  Result<int64_t> exec(std::string_view, store::Params) override {
    return contract::fail(Error::plain("las consultas previas a un cambio no escriben"));
  }

 private:
  readSide& side_;
};

std::shared_ptr<Server::Snapshot::readSide> Server::makeReadSide(store::Database& db) {
  return std::make_shared<Snapshot::readSide>(db);
}

store::Querier& Server::lookups() const {
  if (!reads_->lookups) reads_->lookups = std::make_unique<Snapshot::pooledReads>(*reads_);
  return *reads_->lookups;
}

Server::Snapshot::~Snapshot() {
  tx_.reset();
  if (conn_ && side_) side_->release(std::move(conn_));
}

Result<Server::Snapshot> Server::snapshot() const {
  auto conn = reads_->acquire();
  Snapshot s(reads_, std::move(conn), &db_);
  if (s.conn_) {
    // Deferred: the snapshot starts at the transaction's first read.
    auto tx = s.conn_->beginRead();
    if (!tx) return std::unexpected(tx.error());
    s.tx_.emplace(std::move(*tx));
  }
  if (auto r = reads_->refresh(s.q()); !r) return std::unexpected(r.error());
  return s;
}

int64_t Reads::unpublishedCount(std::string_view tournamentID) const { return side_.pending.count(tournamentID); }

void Reads::completeMatches(std::vector<Match>& ms) const {
  side_.pending.mark(ms);
  side_.players.resolveSlots(ms);
}

std::vector<std::string> Reads::searchCatalog(std::string_view text, size_t limit) const {
  return side_.players.search(SearchPattern(fold(text)), limit);
}

void Reads::withPlayerRefs(const std::function<void(const std::function<PlayerRef(std::string_view)>&)>& use) const {
  side_.players.resolve(use);
}

std::unordered_set<std::string> Reads::pendingRows(const std::vector<std::string>& ids) const {
  return side_.pending.touched(ids);
}

}  // namespace quelvas::server
