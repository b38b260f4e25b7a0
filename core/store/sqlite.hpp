#pragma once
// A thin RAII layer over one SQLite connection. The connection sits behind a
// mutex: every statement outside a transaction takes it for its own length, and
// a transaction holds it for its whole life, so the core's writers are
// serialised and a transaction never sees another task's half-done work.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/contract/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quelvas::store {

// The collation every connection offers for group names: the draw's order
// (groups::compareNames), "Grupo Z" before "Grupo AA".
inline constexpr const char* kGroupOrder = "group_order";

struct Blob {
  std::vector<unsigned char> bytes;
  bool operator==(const Blob&) const = default;
};

// One SQL value; integers, reals, text, blobs and NULL stay apart.
class Value {
 public:
  using Variant = std::variant<std::monostate, int64_t, double, std::string, Blob>;
  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::monostate) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(bool v) : v_(int64_t{v ? 1 : 0}) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(Blob v) : v_(std::move(v)) {}
  template <class T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_blob() const { return std::holds_alternative<Blob>(v_); }

  // Accessors; each returns a neutral value when the type differs.
  int64_t as_int() const;
  double as_real() const;
  const std::string& as_text() const;
  std::optional<std::string> opt_text() const;
  std::optional<int64_t> opt_int() const;

  const Variant& variant() const { return v_; }
  bool operator==(const Value&) const = default;

 private:
  Variant v_;
};

// One result row with its column names.
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  size_t size() const { return values_.size(); }
  const Value& operator[](size_t i) const { return values_.at(i); }
  // The value of a named column; throws std::out_of_range for an unknown name
  // (a programming error, never a data error).
  const Value& operator[](std::string_view name) const;
  const std::string& name(size_t i) const { return names_->at(i); }
  const std::vector<Value>& values() const { return values_; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

using Params = std::span<const Value>;

class Database;
class Querier;

// The kind of storage trouble behind a failed statement, as the organiser
// can act on it.
enum class Fault {
  none,      // anything else (a constraint, a wrong statement, ...)
  damaged,   // the file is not a database, or its pages are malformed
  readOnly,  // the file or its folder cannot be written
  full,      // no space left on the disk
  io,        // another input/output failure of the disk
  locked,    // another program holds the database past the busy timeout
};

// The code and message of a statement that failed for lack of disk space.
inline constexpr std::string_view kDiskFull = "DISK_FULL";
inline constexpr std::string_view kDiskFullMessage = "el disco está lleno: libera espacio y vuelve a intentarlo";

// The codes of the other storage troubles a statement can meet while the
// core runs.
inline constexpr std::string_view kDatabaseDamaged = "DATABASE_DAMAGED";
inline constexpr std::string_view kDatabaseLocked = "DATABASE_LOCKED";
inline constexpr std::string_view kDiskError = "DISK_ERROR";

// The bare text of a failed statement whose trouble is damaged, locked or io:
// what is wrong, naming no folder. Whoever knows the folders says it to the
// organiser in full (the server's StorageFaults).
std::string faultText(Fault fault);

// The current row of a statement being stepped (see Querier::scan), read in
// place: a text is a view of the statement's own buffer and lasts only until
// the next row. Each accessor reads a column as the same-named Value
// accessor would read it from a fetched Row.
class Cursor {
 public:
  bool null(int i) const;
  int64_t integer(int i) const;  // Value::as_int
  std::string_view text(int i) const;  // Value::as_text
  std::optional<std::string> optText(int i) const;  // Value::opt_text
  std::optional<int64_t> optInt(int i) const;  // Value::opt_int

 private:
  friend class Database;
  friend class Querier;
  explicit Cursor(sqlite3_stmt* st) : st_(st) {}
  explicit Cursor(const Row* row) : row_(row) {}
  sqlite3_stmt* st_ = nullptr;
  const Row* row_ = nullptr;
};

// Statements run through a held lock. Both a transaction and the database's
// own per-statement access speak this interface.
class Querier {
 public:
  virtual ~Querier() = default;
  // Runs one statement with bound values; returns every row.
  virtual Result<std::vector<Row>> query(std::string_view sql, Params params = {}) = 0;
  // Runs one statement with bound values; returns the number of rows changed.
  virtual Result<int64_t> exec(std::string_view sql, Params params = {}) = 0;

  Result<std::vector<Row>> query(std::string_view sql, std::initializer_list<Value> params) {
    return query(sql, Params(params.begin(), params.size()));
  }
  Result<int64_t> exec(std::string_view sql, std::initializer_list<Value> params) {
    return exec(sql, Params(params.begin(), params.size()));
  }
  // Runs one statement with bound values and hands each row to `each` as it
  // is stepped, without copying the rows out first.
  virtual Result<> scan(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each);

  // The first row, or nullopt when there is none.
  Result<std::optional<Row>> query_one(std::string_view sql, Params params = {});
  Result<std::optional<Row>> query_one(std::string_view sql, std::initializer_list<Value> params) {
    return query_one(sql, Params(params.begin(), params.size()));
  }
};

// A transaction: holds the connection's lock until it ends. Rolled back when
// destroyed without a successful commit.
class Tx final : public Querier {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) = delete;
  ~Tx() override;

  Result<std::vector<Row>> query(std::string_view sql, Params params = {}) override;
  Result<int64_t> exec(std::string_view sql, Params params = {}) override;
  Result<> scan(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each) override;
  using Querier::exec;
  using Querier::query;

  // Runs several statements without values (a migration file).
  Result<> exec_script(std::string_view sql);
  Result<> commit();

 private:
  friend class Database;
  Tx(Database* db, std::unique_lock<std::mutex> lock);
  // Lets go of the connection (after the commit or the rollback).
  void release();
  Database* db_;
  std::unique_lock<std::mutex> lock_;
  bool done_ = false;
};

// The row numbers of one table that changes made through one connection
// touched (inserts, updates and deletes, cascades included), handed over only
// once the transaction that made them has committed: a reader that starts
// after `take` sees their committed state. A transaction rolled back hands
// its row numbers over with the next commit; reading them again finds them
// as they stand, so that is harmless. Needs the database in WAL mode.
class RowWatch {
 public:
  struct Batch {
    std::vector<int64_t> rowids;  // in the order touched; may repeat
    bool overflowed = false;      // more than could be kept: read everything again
  };
  // Everything committed since the last call.
  Batch take();

 private:
  friend class Database;
  static constexpr size_t kMaxKept = 1 << 16;
  explicit RowWatch(std::string table) : table_(std::move(table)) {}
  void stage(int64_t rowid);  // under the database's lock
  void committed();           // under the database's lock

  const std::string table_;
  std::vector<int64_t> staged_;  // guarded by the database's lock
  bool stagedOverflow_ = false;
  std::mutex mu_;
  std::vector<int64_t> ready_;
  bool overflowed_ = false;
};

class Database final : public Querier {
 public:
  // Opens (creating when absent) the file at `path`. On failure `fault`, when
  // given, tells the kind of trouble.
  static Result<std::unique_ptr<Database>> open(const std::string& path, Fault* fault = nullptr);
  // Opens the existing file at `path` for reading only: a reader beside the
  // one writer, which in WAL mode reads the last committed state without
  // waiting for the writer's transaction.
  static Result<std::unique_ptr<Database>> openReadOnly(const std::string& path);
  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Result<std::vector<Row>> query(std::string_view sql, Params params = {}) override;
  Result<int64_t> exec(std::string_view sql, Params params = {}) override;
  Result<> scan(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each) override;
  using Querier::exec;
  using Querier::query;

  // Begins a transaction ("BEGIN IMMEDIATE": it writes, so take the write lock
  // at once rather than fail half-way).
  Result<Tx> begin();
  // Begins a read transaction ("BEGIN"): every statement in it sees the same
  // committed state, the one current at its first read. Ending it without a
  // commit (destroying it) just ends the read.
  Result<Tx> beginRead();

  // Starts watching the committed changes of `table` made through this
  // connection ("main" database only). Several watches may coexist; a watch
  // stops when its last owner drops it. This takes over the connection's WAL
  // commit hook and keeps SQLite's automatic checkpoint (every 1000 pages).
  std::shared_ptr<RowWatch> watch(std::string table);

  const std::string& path() const { return path_; }

  // The kind of trouble behind the last statement that failed on this
  // connection (none before any failure); later successes leave it.
  Fault lastFault() const { return lastFault_.load(); }

  // While the returned value lives, a statement on this connection stops
  // with an error soon after `stop` is requested. It is checked between the
  // steps of the statement's work, so not during one write to the disk.
  class Stopper;
  [[nodiscard]] std::unique_ptr<Stopper> stopWhen(std::stop_token stop);

 private:
  friend class Tx;
  Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

  // Refuses a statement through the database handle on the thread that holds
  // a transaction: it would wait for its own lock for ever.
  Result<> notInTransaction() const;

  // Takes over a connection just opened (rc its outcome).
  static Result<std::unique_ptr<Database>> adopt(int rc, sqlite3* raw, const std::string& path, Fault* fault);

  // Callers hold mu_.
  Result<std::vector<Row>> query_locked(std::string_view sql, Params params);
  Result<int64_t> exec_locked(std::string_view sql, Params params);
  Result<> script_locked(std::string_view sql);
  Result<> scan_locked(std::string_view sql, Params params, const std::function<void(const Cursor&)>& each);
  Result<sqlite3_stmt*> prepare_locked(std::string_view sql);
  // The error of the statement that just failed; notes its Fault. A full
  // disk gives the coded error DISK_FULL; a damaged or locked database and a
  // failing disk give DATABASE_DAMAGED, DATABASE_LOCKED and DISK_ERROR with
  // their faultText.
  Error error_locked(std::string_view what);
  // SQLite's hooks, called inside a statement (so under mu_).
  static void onUpdate(void* self, int op, const char* db, const char* table, int64_t rowid);
  static int onWalCommit(void* self, sqlite3* db, const char* name, int pages);

  sqlite3* db_;
  std::string path_;
  std::mutex mu_;
  // The thread whose transaction holds mu_, if any.
  std::atomic<std::thread::id> txOwner_{};
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::vector<std::weak_ptr<RowWatch>> watches_;  // guarded by mu_
  std::atomic<Fault> lastFault_{Fault::none};
};

class Database::Stopper {
 public:
  ~Stopper();
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;

 private:
  friend class Database;
  Stopper(Database& db, std::stop_token stop) : db_(db), stop_(std::move(stop)) {}
  Database& db_;
  std::stop_token stop_;
};

}  // namespace quelvas::store
