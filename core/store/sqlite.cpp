/*
 * Runs SQL on a SQLite connection that threads share by taking turns. Database's query, scan and
 * exec take mu_ and hand over to the _locked methods, which fetch a prepared statement from a
 * cache, bind the values, step it and turn failures into an Error. A Tx holds the same mutex from
 * BEGIN until commit or destruction, so other threads wait and its own thread must go through the
 * Tx. Results come back as copied Rows, or through a Cursor on the running statement. Ids of rows
 * changed in watched tables are staged by one hook and published by another after a WAL commit.
 */
#include "core/store/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>

#include "core/engine/groups/order.hpp"

namespace quelvas::store {

namespace {
// Value::as_text returns a reference, so it needs a string that outlives the call when the value
// holds no text.
const std::string kEmpty;

// The collation "group_order": the draw's order of group names, for every
// query that lists groups ("ORDER BY name COLLATE group_order").
int groupOrder(void*, int na, const void* a, int nb, const void* b) {
  return groups::compareNames(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                              std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

// Process-wide settings, before SQLite's first use:
//  - no statistics of SQLite's own memory use: they take a lock shared by
//    every connection on each allocation;
//  - no initial bulk allocation of page-cache memory per cache: every
//    statement that checks a value list (CHECK (x IN (...))) opens a temporary
//    table with a cache of its own, and allocating and freeing ~90 KB for each
//    made the C library give the memory back to the kernel and take it again
//    on every such write.
void configureOnce() {
  // sqlite3_config is refused once the library is initialized, so sqlite3_initialize comes last. A
  // second thread opening a database waits here until the first has finished.
  static std::once_flag once;
  std::call_once(once, [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    (void)sqlite3_initialize();
  });
}

// The Fault behind an (extended) result code and the system's error number
// of the failing call.
Fault faultOf(int rc, int sysErrno) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xFF is 10, SQLITE_IOERR.
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Fault::damaged;
    case SQLITE_FULL: return Fault::full;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return Fault::readOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Fault::locked;
    case SQLITE_IOERR:
      // SQLite can report a full disk or a refused write as a general I/O error; only the system's
      // error number tells them apart.
      switch (sysErrno) {
        case ENOSPC:
        case EDQUOT: return Fault::full;
        case EROFS:
        case EACCES:
        case EPERM: return Fault::readOnly;
        default: return Fault::io;
      }
    default: return Fault::none;
  }
}
}  // namespace

// Empty for full, readOnly and none: error_locked has a separate message for full and uses
// SQLite's own text for the other two.
std::string faultText(Fault fault) {
  switch (fault) {
    case Fault::damaged: return "la base de datos está dañada";
    case Fault::locked: return "otro programa tiene ocupada la base de datos: ciérralo y vuelve a intentarlo";
    case Fault::io: return "el disco falló al leer o escribir la base de datos";
    default: return {};
  }
}

// A double is cut toward zero (2.9 gives 2, -2.9 gives -2). Text is not parsed, so "12" gives 0,
// the same as null; opt_int tells null from 0.
int64_t Value::as_int() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return static_cast<int64_t>(*d);
  return 0;
}
double Value::as_real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  return 0;
}
// Numbers are not turned into text: they give the empty string, as null does. The reference to
// held text lasts no longer than the Value.
const std::string& Value::as_text() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return kEmpty;
}
// Only null gives nullopt; a number or a blob gives an empty string.
std::optional<std::string> Value::opt_text() const {
  if (is_null()) return std::nullopt;
  return as_text();
}
std::optional<int64_t> Value::opt_int() const {
  if (is_null()) return std::nullopt;
  return as_int();
}

// Compares names exactly, case included, and takes the first match when two columns share a name.
const Value& Row::operator[](std::string_view name) const {
  for (size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == name) return values_[i];
  }
  throw std::out_of_range("no column " + std::string(name));
}

// ---- Cursor ----

bool Cursor::null(int i) const {
  // A Cursor has two sources: a finished Row when Querier::scan made it, otherwise the live
  // statement st_. The accessors below follow the same split.
  if (row_) return (*row_)[static_cast<size_t>(i)].is_null();
  return sqlite3_column_type(st_, i) == SQLITE_NULL;
}

int64_t Cursor::integer(int i) const {
  if (row_) return (*row_)[static_cast<size_t>(i)].as_int();
  // The stored type is checked first because sqlite3_column_int64 would convert text, reading "12"
  // as 12, while Value::as_int gives 0. Both sources must agree.
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(st_, i));
    case SQLITE_FLOAT: return static_cast<int64_t>(sqlite3_column_double(st_, i));
    default: return 0;
  }
}

// On a live statement the view points into SQLite's memory and ends with the next step or reset,
// so a callback that keeps the text must copy it, as optText does.
std::string_view Cursor::text(int i) const {
  if (row_) return (*row_)[static_cast<size_t>(i)].as_text();
  if (sqlite3_column_type(st_, i) != SQLITE_TEXT) return {};
  // The text is fetched before its length: this call settles the UTF-8 form that
  // sqlite3_column_bytes then measures.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  return {p, static_cast<size_t>(sqlite3_column_bytes(st_, i))};
}

std::optional<std::string> Cursor::optText(int i) const {
  if (null(i)) return std::nullopt;
  return std::string(text(i));
}

std::optional<int64_t> Cursor::optInt(int i) const {
  if (null(i)) return std::nullopt;
  return integer(i);
}

// Loads the whole result before the first callback, so a failed query calls nothing. Tx and
// Database step a live statement instead.
Result<> Querier::scan(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each) {
  auto rows = query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  for (const Row& r : *rows) each(Cursor(&r));
  return {};
}

// The query runs to its end and rows after the first are dropped, so a LIMIT in the SQL saves
// work. No row is a success holding an empty optional.
Result<std::optional<Row>> Querier::query_one(std::string_view sql, Params params) {
  auto rows = query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<Row>{};
  return std::optional<Row>(std::move(rows->front()));
}

// ---- Tx ----

Tx::Tx(Database* db, std::unique_lock<std::mutex> lock) : db_(db), lock_(std::move(lock)) {
  // Set once BEGIN has succeeded and with mu_ held; from here notInTransaction recognises this
  // thread.
  db_->txOwner_ = std::this_thread::get_id();
}

// The source is marked done and loses the lock, so its destructor neither rolls back nor unlocks.
Tx::Tx(Tx&& o) noexcept : db_(o.db_), lock_(std::move(o.lock_)), done_(o.done_) { o.done_ = true; }

// The rollback comes before the unlock, or the next thread would find the connection inside this
// transaction.
Tx::~Tx() {
  if (!done_ && lock_.owns_lock()) {
    (void)db_->exec_locked("ROLLBACK", {});
  }
  release();
}

void Tx::release() {
  if (!lock_.owns_lock()) return;
  // Cleared while the mutex is still held; afterwards it could erase the id written by the next
  // Tx. A second call, as from the destructor after commit, returns above.
  db_->txOwner_ = std::thread::id();
  lock_.unlock();
}

Result<std::vector<Row>> Tx::query(std::string_view sql, Params params) {
  // After commit the mutex is no longer held, so a finished Tx must not reach the connection.
  if (done_) return fail(Error::plain("transaction already ended"));
  return db_->query_locked(sql, params);
}
Result<int64_t> Tx::exec(std::string_view sql, Params params) {
  if (done_) return fail(Error::plain("transaction already ended"));
  return db_->exec_locked(sql, params);
}
Result<> Tx::scan(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each) {
  if (done_) return fail(Error::plain("transaction already ended"));
  return db_->scan_locked(sql, params, each);
}
Result<> Tx::exec_script(std::string_view sql) {
  if (done_) return fail(Error::plain("transaction already ended"));
  return db_->script_locked(sql);
}
Result<> Tx::commit() {
  if (done_) return fail(Error::plain("transaction already ended"));
  auto r = db_->exec_locked("COMMIT", {});
  if (!r) return std::unexpected(r.error());  // the destructor rolls back
  // Set only after COMMIT succeeds. On failure the lock stays held and the Tx keeps accepting
  // calls until it is destroyed.
  done_ = true;
  release();
  return {};
}

// ---- Database ----

Result<std::unique_ptr<Database>> Database::open(const std::string& path, Fault* fault) {
  configureOnce();
  sqlite3* raw = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection, so mu_ has to keep threads
  // apart.
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  return adopt(rc, raw, path, fault);
}

// Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
Result<std::unique_ptr<Database>> Database::openReadOnly(const std::string& path) {
  configureOnce();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  return adopt(rc, raw, path, nullptr);
}

// Takes ownership of raw: it is closed on failure or passed to the new Database.
Result<std::unique_ptr<Database>> Database::adopt(int rc, sqlite3* raw, const std::string& path, Fault* fault) {
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the error and must be closed; raw
    // is null when SQLite could not allocate one. Message and codes are read before the close that
    // destroys them.
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if (fault) *fault = faultOf(raw ? sqlite3_extended_errcode(raw) : rc, raw ? sqlite3_system_errno(raw) : 0);
    sqlite3_close_v2(raw);
    return fail(Error::plain(msg));
  }
  sqlite3_extended_result_codes(raw, 1);
  // Collations belong to a connection, so each one opened here needs its own registration before a
  // query can name this one.
  if (int c = sqlite3_create_collation_v2(raw, kGroupOrder, SQLITE_UTF8, nullptr, groupOrder, nullptr);
      c != SQLITE_OK) {
    std::string msg = sqlite3_errstr(c);
    sqlite3_close_v2(raw);
    return fail(Error::plain(msg));
  }
  return std::unique_ptr<Database>(new Database(raw, path));
}

Database::~Database() {
  // Statements go first: sqlite3_close_v2 keeps the connection alive for as long as one is left
  // unfinalized.
  for (auto& [_, st] : cache_) sqlite3_finalize(st);
  sqlite3_close_v2(db_);
}

Error Database::error_locked(std::string_view what) {
  (void)what;
  // Reads the connection's latest error, so call it with mu_ held and before any other SQLite call
  // on db_. Callers build the Error before their Reset runs.
  Fault f = faultOf(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_));
  // Overwritten by each error that passes here, with none when it matches no Fault; a later
  // success does not clear it.
  lastFault_ = f;
  switch (f) {
    case Fault::full: return Error(std::string(kDiskFull), std::string(kDiskFullMessage));
    case Fault::damaged: return Error(std::string(kDatabaseDamaged), faultText(f));
    case Fault::locked: return Error(std::string(kDatabaseLocked), faultText(f));
    case Fault::io: return Error(std::string(kDiskError), faultText(f));
    default: return Error::plain(sqlite3_errmsg(db_));
  }
}

// Once a stop is requested, the running statement fails with SQLITE_INTERRUPT, which ends as a
// plain Error. A connection has a single progress handler, so keep one Stopper at a time, and
// destroy it before the Database. Creating and destroying it both lock mu_, so do neither on a
// thread that holds a Tx.
std::unique_ptr<Database::Stopper> Database::stopWhen(std::stop_token stop) {
  std::unique_ptr<Stopper> s(new Stopper(*this, std::move(stop)));
  std::lock_guard lock(mu_);
  // Every 1000 steps of the virtual machine: often enough to stop within
  // milliseconds, rarely enough to cost nothing.
  sqlite3_progress_handler(
      db_, 1000, [](void* p) { return static_cast<Stopper*>(p)->stop_.stop_requested() ? 1 : 0; }, s.get());
  return s;
}

Database::Stopper::~Stopper() {
  std::lock_guard lock(db_.mu_);
  sqlite3_progress_handler(db_.db_, 0, nullptr, nullptr);
}

// The cache is keyed by the exact text and keeps its statements until the Database is destroyed.
// Pass changing values as params: written into the SQL, each would add an entry. Callers must not
// finalize what they get.
Result<sqlite3_stmt*> Database::prepare_locked(std::string_view sql) {
  std::string key(sql);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                              &tail);
  if (rc != SQLITE_OK) return fail(error_locked(sql));
  // A text of only white space or comments compiles without error to a null statement.
  if (!st) return fail(Error::plain("empty statement"));
  // SQLite compiles only the first statement of a text and would silently
  // ignore the rest: anything after it but white space and comments is a
  // mistake of the caller.
  const char* end = sql.data() + sql.size();
  if (tail && tail < end) {
    sqlite3_stmt* more = nullptr;
    // Compiling the tail tells the cases apart: "SELECT 1; -- x" leaves more null and passes,
    // while "SELECT 1; SELECT 2" yields a second statement and is refused. A tail that does not
    // compile is refused too.
    int moreRC = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &more, nullptr);
    sqlite3_finalize(more);
    if (moreRC != SQLITE_OK || more) {
      sqlite3_finalize(st);
      return fail(Error::plain(fmt::format("la consulta trae más de una sentencia: {}", sql)));
    }
  }
  cache_.emplace(std::move(key), st);
  return st;
}

namespace {

// Binds every value; the statement must take exactly as many as given.
Result<> bind(sqlite3* db, sqlite3_stmt* st, std::string_view sql, Params params) {
  // SQLite would run a statement with unbound parameters and treat them as NULL, so a missing
  // value has to be caught here.
  if (int want = sqlite3_bind_parameter_count(st); want != static_cast<int>(params.size())) {
    return fail(Error::plain(fmt::format("la consulta espera {} valores y recibió {}: {}", want, params.size(), sql)));
  }
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1: params[0] goes to index 1.
    int idx = static_cast<int>(i) + 1;
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(st, idx);
          else if constexpr (std::is_same_v<T, int64_t>) return sqlite3_bind_int64(st, idx, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(st, idx, v);
          else if constexpr (std::is_same_v<T, std::string>)
            return sqlite3_bind_text64(st, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          else
            return sqlite3_bind_blob64(st, idx, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        },
        params[i].variant());
    if (rc != SQLITE_OK) return fail(Error::plain(sqlite3_errmsg(db)));
  }
  return {};
}

// Copies text and blobs out, since SQLite's pointers are good only until the next step.
Value column(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return Value(static_cast<int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Value(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    case SQLITE_BLOB: {
      // For a blob of zero length the pointer is null and the size 0, which gives an empty vector.
      auto p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
      return Value(Blob{std::vector<unsigned char>(p, p + sqlite3_column_bytes(st, i))});
    }
    default: return Value();
  }
}

// Resets the statement on every way out so it can be reused from the cache.
struct Reset {
  sqlite3_stmt* st;
  ~Reset() {
    // Without the reset, a statement left midway by an error or a throwing callback would keep its
    // read open. sqlite3_reset keeps the bound values, so they are cleared separately.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

}  // namespace

Result<std::vector<Row>> Database::query_locked(std::string_view sql, Params params) {
  auto st = prepare_locked(sql);
  if (!st) return std::unexpected(st.error());
  // Placed before bind so that a failed binding also leaves the cached statement clean.
  Reset reset{*st};
  if (auto b = bind(db_, *st, sql, params); !b) return std::unexpected(b.error());
  std::vector<Row> rows;
  std::shared_ptr<std::vector<std::string>> names;
  int n = sqlite3_column_count(*st);
  for (;;) {
    int rc = sqlite3_step(*st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(error_locked(sql));
    // Built at the first row and shared by all rows of the result; an empty result never needs it.
    if (!names) {
      names = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(*st, i));
    }
    std::vector<Value> vals;
    vals.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) vals.push_back(column(*st, i));
    rows.emplace_back(names, std::move(vals));
  }
  return rows;
}

Result<int64_t> Database::exec_locked(std::string_view sql, Params params) {
  auto st = prepare_locked(sql);
  if (!st) return std::unexpected(st.error());
  Reset reset{*st};
  if (auto b = bind(db_, *st, sql, params); !b) return std::unexpected(b.error());
  // Rows, such as those of a RETURNING clause, are stepped over and dropped so that the statement
  // runs to completion.
  for (;;) {
    int rc = sqlite3_step(*st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(error_locked(sql));
  }
  // Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements, such as BEGIN, leave
  // the earlier number in place, so it means nothing for them.
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

// Takes several statements, without params or the cache. It stops at the first failure; earlier
// statements stay applied unless a surrounding transaction is rolled back.
Result<> Database::script_locked(std::string_view sql) {
  // sqlite3_exec needs a terminating null, which a string_view does not promise.
  std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    Error e = error_locked(sql);
    return fail(e.coded() ? e : Error::plain(msg));
  }
  return {};
}

Result<> Database::scan_locked(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each) {
  auto st = prepare_locked(sql);
  if (!st) return std::unexpected(st.error());
  Reset reset{*st};
  if (auto b = bind(db_, *st, sql, params); !b) return std::unexpected(b.error());
  const Cursor cursor(*st);
  for (;;) {
    int rc = sqlite3_step(*st);
    if (rc == SQLITE_DONE) return {};
    // The rows before the failure have already been given to the callback, so the caller must
    // discard what it gathered.
    if (rc != SQLITE_ROW) return fail(error_locked(sql));
    // Runs with mu_ held, so the callback must not call the Database. Within a Tx it must not run
    // the same SQL text either: the cache would return the very statement being stepped.
    each(cursor);
  }
}

// Locking mu_ again on the thread whose Tx holds it would block forever, so callers check this
// before the lock and get an error instead.
Result<> Database::notInTransaction() const {
  if (txOwner_.load() != std::this_thread::get_id()) return {};
  return fail(Error::plain(
      "consulta por la base desde el hilo que tiene una transacción abierta: tiene que ir por la transacción"));
}

Result<std::vector<Row>> Database::query(std::string_view sql, Params params) {
  if (auto r = notInTransaction(); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  return query_locked(sql, params);
}

Result<> Database::scan(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each) {
  if (auto r = notInTransaction(); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  return scan_locked(sql, params, each);
}

Result<int64_t> Database::exec(std::string_view sql, Params params) {
  if (auto r = notInTransaction(); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  return exec_locked(sql, params);
}

Result<Tx> Database::begin() {
  if (auto r = notInTransaction(); !r) return std::unexpected(r.error());
  std::unique_lock lock(mu_);
  // IMMEDIATE takes the write lock now, so a clash with another connection shows here and not at a
  // later write. The mutex then moves into the Tx.
  auto r = exec_locked("BEGIN IMMEDIATE", {});
  if (!r) return std::unexpected(r.error());
  return Tx(this, std::move(lock));
}

Result<Tx> Database::beginRead() {
  std::unique_lock lock(mu_);
  // A plain BEGIN is deferred: SQLite takes no database lock until the first statement that reads
  // or writes.
  auto r = exec_locked("BEGIN", {});
  if (!r) return std::unexpected(r.error());
  return Tx(this, std::move(lock));
}

// ---- watching committed changes ----

void RowWatch::stage(int64_t rowid) {
  if (stagedOverflow_) return;
  // At kMaxKept ids the list gives way to a flag, which bounds memory in large transactions. A row
  // changed twice is listed twice. staged_ needs no lock of its own because the hooks run while
  // the Database's mutex is held.
  if (staged_.size() >= kMaxKept) {
    stagedOverflow_ = true;
    staged_.clear();
    return;
  }
  staged_.push_back(rowid);
}

void RowWatch::committed() {
  if (staged_.empty() && !stagedOverflow_) return;
  std::lock_guard lk(mu_);
  // Ids are published whole or not at all: if ready_ has room for one more and two are staged,
  // both lists are dropped and overflowed_ is set. Later commits then add nothing until take()
  // clears it.
  if (stagedOverflow_ || ready_.size() + staged_.size() > kMaxKept) {
    overflowed_ = true;
    ready_.clear();
  } else if (!overflowed_) {
    ready_.insert(ready_.end(), staged_.begin(), staged_.end());
  }
  staged_.clear();
  stagedOverflow_ = false;
}

// List and flag are taken under one lock, so no commit falls between them. With the flag set the
// list is empty, and the reader cannot tell which rows changed.
RowWatch::Batch RowWatch::take() {
  std::lock_guard lk(mu_);
  Batch b{std::move(ready_), overflowed_};
  ready_.clear();
  overflowed_ = false;
  return b;
}

void Database::onUpdate(void* self, int, const char* db, const char* table, int64_t rowid) {
  auto* d = static_cast<Database*>(self);
  // Skips temporary and attached databases, where a table may have the same name.
  if (std::string_view(db) != "main") return;
  for (const auto& w : d->watches_) {
    // Inserts, updates and deletes are staged alike. This runs inside the write's own
    // sqlite3_step, so it must not use the connection.
    if (auto watch = w.lock(); watch && watch->table_ == table) watch->stage(rowid);
  }
}

// SQLite calls this after a commit in WAL mode only; in other journal modes nothing would be
// published. pages is the current length of the log: 999 leaves it alone, 1000 starts a
// checkpoint.
int Database::onWalCommit(void* self, sqlite3* db, const char* name, int pages) {
  auto* d = static_cast<Database*>(self);
  std::erase_if(d->watches_, [](const std::weak_ptr<RowWatch>& w) { return w.expired(); });
  for (const auto& w : d->watches_) {
    if (auto watch = w.lock()) watch->committed();
  }
  // What SQLite's own commit hook does, which this one replaces.
  if (pages >= 1000) (void)sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

std::shared_ptr<RowWatch> Database::watch(std::string table) {
  std::lock_guard lock(mu_);
  std::shared_ptr<RowWatch> w(new RowWatch(std::move(table)));
  // The hooks are installed with the first watch, so a connection without watches does not pay for
  // them. Installing them again after all watches have expired just replaces them.
  if (watches_.empty()) {
    sqlite3_update_hook(db_, [](void* self, int op, const char* db, const char* table, sqlite3_int64 rowid) {
      onUpdate(self, op, db, table, static_cast<int64_t>(rowid));
    }, this);
    sqlite3_wal_hook(db_, &Database::onWalCommit, this);
  }
  // watches_ holds weak pointers: the caller's shared_ptr keeps the watch alive, and dropping it
  // ends the watch, with the entry removed at the next WAL commit.
  watches_.push_back(w);
  return w;
}

}  // namespace quelvas::store
