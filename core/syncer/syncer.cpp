/*
 * Keeps the local tournaments in step with a remote HTTP service. Run waits, calls SyncAll and
 * picks the next delay from its result, while Kick and Expire wake it from other threads. A pass
 * fetches the catalog, then for each tournament pushes the queued operations in batches and, if
 * that worked, pulls the server's changes page by page. A pulled change is either applied or filed
 * as a conflict, in the same transaction that moves last_server_seq, so a broken pass resumes
 * where it stopped. SyncAll holds mu_ throughout, because applied_ and ownMark_ are working state
 * of the pass.
 */
#include "core/syncer/syncer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/flow/service.hpp"

namespace quelvas::syncer {

using contract::fail;

namespace {

using store::Value;
using namespace std::chrono_literals;

// Both the limit pending() reads by and the sign Push() goes by: a shorter batch is the last one.
// 450 queued operations go out as 200, 200 and 50.
constexpr size_t kBatch = 200;

std::unexpected<Error> plainFail(std::string msg) { return fail(Error::plain(std::move(msg))); }

// Text of white space alone gives an empty string. Otherwise the second search cannot fail, since
// a non-blank character was already found.
std::string trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The host of a base address ("https://quelvas.example:8443/api" -> "quelvas.example").
std::string hostOf(std::string_view url) {
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  // The path is cut before the port is looked for, so a colon inside the path is not taken for the
  // one before a port.
  if (auto p = url.find('/'); p != std::string_view::npos) url = url.substr(0, p);
  // An IPv6 address has colons of its own, so a host in brackets is left whole: "[::1]:8443" stays
  // as it is, port included.
  if (auto p = url.rfind(':'); p != std::string_view::npos && url.find(']') == std::string_view::npos) {
    url = url.substr(0, p);
  }
  return std::string(url);
}

// Called by curl once per piece of the body, so it appends. Returning any other number than the
// bytes received would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The flag is the syncer's cancelled_, set from the thread that asks for the stop, hence atomic.
// curl also calls this while no data moves, so a hanging request ends soon after the stop and not
// at its time limit.
int progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Non-zero aborts the transfer: the loop is stopping.
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

// curl's global set-up must come before any handle is made and must not race with itself, so every
// Syncer built through New passes here and only the first call does the work.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- row identity and the conflict rule ----

std::string rowID(std::string_view table, std::string_view action, const json& row, const json& key) {
  // A delete carries just the key, other actions the full row, so the identity is read from
  // whichever is there. Rows of an unknown table all share the table's name as their identity.
  const contract::Table* t = contract::findTable(table);
  if (!t) return std::string(table);
  return flow::rowRefID(*t, action == "delete" ? key : row);
}

namespace {
std::string rowIDOf(const Change& c) {
  return rowID(c.table, c.action, c.row.value_or(json()), c.key.value_or(json()));
}
}  // namespace

// Decides whether a server change waits for a person. Edits from the web always do. Those from a
// table do only if a row they touch was changed here later in the server's order: against change
// 10, an own operation numbered 12 is a conflict and one numbered 8 is not. Other origins, such as
// public registrations, are simply applied.
bool conflictOf(const ServerChange& change, const OwnRows& own) {
  if (change.origin.starts_with("web:")) return true;
  if (!change.origin.starts_with("table:")) return false;
  for (const auto& c : change.changes) {
    auto it = own.find(rowIDOf(c));
    if (it != own.end() && it->second > change.server_seq) return true;
  }
  return false;
}

// ---- HTTP ----

struct Syncer::Http {
  // Made on first use and then kept, so that later requests can reuse the open connection.
  CURL* h = nullptr;
  std::mutex mu;  // one request at a time on the handle
  ~Http() {
    if (h) curl_easy_cleanup(h);
  }
};

Syncer::Syncer(store::Database& db, std::string api, TokenSource token, NotifyHook notifyHook, Timing t)
    : DB(db),
      API(std::move(api)),
      Token(std::move(token)),
      Notify(std::move(notifyHook)),
      Now([] { return std::chrono::system_clock::now(); }),
      timing(t),
      http_(std::make_unique<Http>()) {
  // Built once because isOwnOffline() compares against this exact text. It reads API, since the
  // parameter was moved from above.
  offlineMsg_ = fmt::format("no hay conexión con {}", hostOf(API));
}

Syncer::~Syncer() = default;

std::unique_ptr<Syncer> Syncer::New(store::Database& db, std::string api, TokenSource token, NotifyHook notify,
                                    Timing timing) {
  // Must precede any use of curl. The trailing slashes are then cut because every request path
  // starts with one.
  GlobalInit();
  while (!api.empty() && api.back() == '/') api.pop_back();
  return std::unique_ptr<Syncer>(new Syncer(db, std::move(api), std::move(token), std::move(notify), timing));
}

// The service or the token source could also report a code OFFLINE. Matching the text and the
// absence of a cause singles out the failure that attempt() makes when no answer came.
bool Syncer::isOwnOffline(const Error& e) const {
  return e.code() == "OFFLINE" && e.msg() == offlineMsg_ && !e.cause();
}

// Sends one request, and a second one only after a 401. Returns the status for a usable answer and
// an error for the rest; reply is written only when the body was read as JSON.
Result<long> Syncer::call(std::string_view method, std::string_view path, const json* body, json* reply) {
  std::string payload;
  // Serialised once, so the retry sends the same bytes.
  if (body) {
    auto text = contract::writeValue(*body);
    if (!text) return std::unexpected(text.error());
    payload = std::move(*text);
  }
  long status = 0;
  std::string bearer;
  auto first = attempt(method, path, payload, reply, status, bearer);
  // An access token the service refuses (expired on its side before its
  // time here) is renewed, and the request sent once more, before anything
  // is reported.
  if (!first && status == 401 && Rejected) {
    // Gets the token that was refused, as recorded by attempt(). The retry then asks the token
    // source again; a second 401 goes back to the caller.
    Rejected(bearer);
    return attempt(method, path, payload, reply, status, bearer);
  }
  return first;
}

Result<long> Syncer::attempt(std::string_view method, std::string_view path, const std::string& payload, json* reply,
                             long& status, std::string& bearer) {
  // Cleared at the start so that a retry that gets no answer does not leave the 401 of the first
  // try behind.
  status = 0;
  auto token = Token ? Token() : Result<std::string>(fail("UNAUTHORIZED", "no hay sesión iniciada"));
  if (!token) return std::unexpected(token.error());
  bearer = *token;

  std::string url = API + std::string(path);
  std::string got;
  CURLcode rc;
  {
    // Held from the reset to the end of the transfer: the options live on the shared handle, and
    // Catalog() uses the same handle for escaping.
    std::lock_guard lk(http_->mu);
    if (!http_->h) http_->h = curl_easy_init();
    CURL* h = http_->h;
    if (!h) return plainFail("no se pudo preparar el cliente HTTP");
    // Drops the options of the previous request, so a GET does not inherit the method and body of
    // an earlier POST. Open connections survive the reset.
    curl_easy_reset(h);
    curl_slist* headers = nullptr;
    std::string auth = "Authorization: Bearer " + *token;
    headers = curl_slist_append(headers, auth.c_str());
    headers = curl_slist_append(headers, "X-Sync-Protocol: 1");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // An empty value removes the header. curl would otherwise announce larger bodies with "Expect:
    // 100-continue" and wait for the server's go-ahead before sending them.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Keeps curl from using signals for its time-outs, which does not go together with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timing.requestLimit.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancelled_);
    if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
      // curl keeps only the pointer to the body, so payload has to outlive the transfer; it
      // belongs to call(). The method string may be a temporary because curl copies it.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    }
    rc = curl_easy_perform(h);
    if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The list is used by the transfer and must not be freed before it is over. It is freed on
    // success and failure alike.
    curl_slist_free_all(headers);
  }
  // No answer, a broken or cut-off reply, a time-out, a cancelled request.
  if (rc != CURLE_OK) return fail("OFFLINE", offlineMsg_);

  // A 409 counts as an answer here: its body still lists what was applied and what failed, and
  // Push() needs both.
  if (status < 400 || status == 409) {
    if (reply) {
      json j = json::parse(got, nullptr, false);
      if (j.is_discarded()) {
        return fail(Error::wrap(fmt::format("respuesta de {} ilegible", path),
                                Error::plain("el cuerpo no es JSON")));
      }
      *reply = std::move(j);
    }
    return status;
  }
  // An error body with a non-empty code keeps that code and its message. Anything else is named
  // after the status: a 502 with the plain text "Bad Gateway" becomes SYNC_HTTP_502 with that
  // text.
  json j = json::parse(got, nullptr, false);
  if (j.is_object() && j.contains("code") && j["code"].is_string() && !j["code"].get<std::string>().empty()) {
    std::string msg = j.contains("msg") && j["msg"].is_string() ? j["msg"].get<std::string>() : "";
    return fail(j["code"].get<std::string>(), std::move(msg));
  }
  return fail(fmt::format("SYNC_HTTP_{}", status), trimmed(got));
}

// ---- state ----

std::string Syncer::stamp() const { return flow::formatInstant(Now()); }

// The row is created first, since an UPDATE on a missing row would change nothing. Results are
// ignored: trouble with this bookkeeping does not fail the pass. It goes through the database
// handle, which refuses a thread that holds a transaction, so call it after the transaction has
// ended.
void Syncer::setState(const std::string& id, const std::vector<std::pair<std::string_view, Value>>& values) {
  (void)DB.exec("INSERT INTO sync_state (tournament_id) VALUES (?) ON CONFLICT DO NOTHING", {id});
  for (const auto& [column, value] : values) {
    // Column names are constants of this file, never input.
    (void)DB.exec(fmt::format("UPDATE sync_state SET {} = ? WHERE tournament_id = ?", column), {value, Value(id)});
  }
}

void Syncer::recordError(const std::string& id, const Error& failure) {
  std::string code = "SYNC_ERROR", msg = failure.text();
  if (const Error* e = failure.coded()) {
    code = e->code();
    msg = e->msg();
  }
  // The time is that of the first failure in a run of the same code. OFFLINE at 10:00 and again at
  // 10:05 keeps 10:00; a different code in between, or clearError(), makes the next one count
  // anew.
  bool sameKind = false;
  if (auto row = DB.query_one("SELECT last_error FROM sync_state WHERE tournament_id = ?", {id}); row && *row) {
    json stored = json::parse((**row)[0].as_text(), nullptr, false);
    sameKind = stored.is_object() && stored.contains("code") && stored["code"] == code;
  }
  std::vector<std::pair<std::string_view, Value>> values = {{"last_error", json{{"code", code}, {"msg", msg}}.dump()}};
  if (!sameKind) values.push_back({"last_error_at", stamp()});
  setState(id, values);
}

void Syncer::clearError(const std::string& id) { setState(id, {{"last_error", Value()}, {"last_error_at", Value()}}); }

void Syncer::notify(const std::string& id, const std::vector<std::string>& applied) {
  if (Notify) Notify(id, applied);
}

Result<std::vector<std::string>> Syncer::tournaments() {
  // The first term is 0 for a dated tournament and 1 for one without a date, so undated ones come
  // last. Dated ones go newest first, and the id settles ties.
  auto rows = DB.query("SELECT id FROM tournaments ORDER BY date IS NULL, date DESC, id");
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  for (const auto& r : *rows) ids.push_back(r[0].as_text());
  return ids;
}

// ---- the loop ----

void Syncer::Kick() {
  bool already;
  {
    std::lock_guard lk(loopMu_);
    already = kicked_;
    kicked_ = true;
  }
  // A kick already waiting for its pass covers this one: nobody to wake
  // (the core kicks after every change).
  if (!already) loopCv_.notify_all();
}

// Ends the current wait as if its time were up. The mark is cleared when a wait begins, so a call
// made during a pass has no effect.
void Syncer::Expire() {
  {
    std::lock_guard lk(loopMu_);
    expired_ = true;
  }
  loopCv_.notify_all();
}

void Syncer::Run(std::stop_token stop) {
  std::stop_callback onStop(stop, [this] {
    // Set before the lock is taken, so a request in progress starts to abort at once. stopping_ is
    // then changed under the lock, which keeps the loop from missing the wake-up between its check
    // and its sleep.
    cancelled_ = true;
    {
      std::lock_guard lk(loopMu_);
      stopping_ = true;
    }
    loopCv_.notify_all();
  });
  enum class Woke { Elapsed, Kicked, Stopped };
  // Waits `d`, or until a kick (when `kicks`), Expire() or the stop.
  auto wait = [this](std::string_view what, std::chrono::milliseconds d, bool kicks) {
    {
      // Cleared before OnWait is called, so an Expire() made from that hook still counts. The hook
      // runs without the lock, or Expire() and Kick() would block on it.
      std::lock_guard lk(loopMu_);
      expired_ = false;
    }
    if (OnWait) OnWait(what, d);
    std::unique_lock lk(loopMu_);
    loopCv_.wait_for(lk, d, [&] { return stopping_ || expired_ || (kicks && kicked_); });
    if (stopping_) return Woke::Stopped;
    // An Expire() wins over a kick: the wait counts as elapsed and the pause after a kick is
    // skipped.
    if (kicks && kicked_ && !expired_) return Woke::Kicked;
    return Woke::Elapsed;
  };

  // No delay before the first pass.
  std::chrono::milliseconds delay{0};
  auto backoff = timing.backoffFirst;
  for (;;) {
    Woke w = wait("delay", delay, true);
    if (w == Woke::Stopped) return;
    // After a kick the loop waits a little more and ignores further kicks meanwhile, so a burst of
    // changes goes out in one pass.
    if (w == Woke::Kicked && wait("kick", timing.afterKick, false) == Woke::Stopped) return;
    {
      // This pass covers every kick made so far; a kick during it asks for another.
      std::lock_guard lk(loopMu_);
      kicked_ = false;
    }
    Result<> r = SyncAll();
    if (OnPass) OnPass(r);
    if (cancelled_) return;
    // Without a connection or a session the delay doubles up to the limit: from 5 s with a limit
    // of 300 s it goes 5, 10, 20, 40, 80, 160, 300. A kick still cuts it short. Other errors keep
    // the regular interval, and they reset the doubling just as a success does.
    if (!r && (r.error().is("OFFLINE") || r.error().is("UNAUTHORIZED"))) {
      delay = backoff;
      backoff = std::min(backoff * 2, timing.backoffMax);
    } else {
      delay = timing.every;
      backoff = timing.backoffFirst;
    }
  }
}

Result<> Syncer::SyncAll() {
  std::lock_guard pass(mu_);
  auto cat = Catalog();
  // With no connection, each tournament would only wait out its own time limit, so all are marked
  // offline at once. Any other catalog error lets the tournaments go ahead.
  if (!cat && isOwnOffline(cat.error())) {
    auto ids = tournaments();
    if (ids && !cancelled_) {
      for (const auto& id : *ids) {
        recordError(id, cat.error());
        notify(id, {});
      }
    }
    return cat;
  }
  auto ids = tournaments();
  if (!ids) return std::unexpected(ids.error());
  std::optional<Error> first;
  for (const auto& id : *ids) {
    if (cancelled_) break;
    auto r = SyncTournament(id);
    // One failing tournament does not hold up the others. Each error is recorded with its own
    // tournament; only the first is returned, and a catalog error goes before it.
    if (!r && !first) first = r.error();
  }
  if (!cat) return cat;
  if (first) return std::unexpected(*first);
  return {};
}

Result<> Syncer::SyncTournament(const std::string& id) {
  applied_.clear();
  Result<> r;
  // Nothing is pulled while the push fails, so the pull starts with the numbers the server gave to
  // this computer's operations already stored.
  if (auto p = Push(id); !p) {
    r = std::unexpected(p.error());
  } else if (auto q = Pull(id); !q) {
    r = std::unexpected(q.error());
  }
  // A pass cut short by the stop is no failure of the tournament.
  if (cancelled_) return r;
  if (!r) recordError(id, r.error());
  else clearError(id);
  // What the pass wrote here, also when it stopped after some changes: each
  // change taken was committed.
  std::vector<std::string> applied;
  // Walks the contract's tables rather than the set itself, so the names are reported in the
  // contract's order.
  for (const auto& t : contract::tables()) {
    if (applied_.contains(t.name)) applied.push_back(t.name);
  }
  applied_.clear();
  notify(id, applied);
  return r;
}

// ---- catalog ----

Result<> Syncer::Catalog() {
  std::string path = "/sync/catalog";
  // With no stored time the whole catalog is asked for.
  if (auto row = DB.query_one("SELECT value FROM settings WHERE key = 'catalog_as_of'"); row && *row) {
    // The stored time is outside text: escaped before it joins the address.
    std::lock_guard lk(http_->mu);
    // Escaping needs a handle, so the shared one is used under its lock. The lock must be gone
    // before call(), which takes the same mutex again further down.
    if (!http_->h) http_->h = curl_easy_init();
    const std::string& asOf = (**row)[0].as_text();
    char* esc = http_->h ? curl_easy_escape(http_->h, asOf.c_str(), static_cast<int>(asOf.size())) : nullptr;
    if (!esc) return plainFail("no se pudo escribir la dirección del catálogo");
    path += "?updated_since=";
    path += esc;
    curl_free(esc);
  }
  json reply;
  if (auto st = call("GET", path, nullptr, &reply); !st) return std::unexpected(st.error());

  auto unreadable = [&](const std::string& why) {
    return fail(Error::wrap(fmt::format("respuesta de {} ilegible", path), Error::plain(why)));
  };
  if (!reply.is_object()) return unreadable("no es un objeto");
  json clubs = reply.value("clubs", json::array());
  json players = reply.value("players", json::array());
  if (!clubs.is_array() || !players.is_array() || !reply.contains("as_of") || !reply["as_of"].is_string()) {
    return unreadable("faltan clubs, players o as_of");
  }
  // Plain values of a member: text stays text, a missing member is null.
  auto member = [](const json& o, const char* k) -> Value {
    if (!o.is_object() || !o.contains(k)) return Value();
    const json& v = o[k];
    if (v.is_string()) return Value(v.get<std::string>());
    if (v.is_number_integer()) return Value(v.get<int64_t>());
    if (v.is_number()) return Value(v.get<double>());
    if (v.is_boolean()) return Value(v.get<bool>());
    if (v.is_null()) return Value();
    return Value(v.dump());
  };

  // Clubs, players and the new time form one transaction. Any early return below rolls all of it
  // back, and the next pass asks again from the old time.
  auto tx = DB.begin();
  if (!tx) return std::unexpected(tx.error());
  for (const auto& c : clubs) {
    // An upsert and not a REPLACE, which would delete the existing row first and set off the
    // foreign keys that point to it.
    auto r = tx->exec(
        "INSERT INTO clubs (id, name, slug, short_name, city) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, slug = excluded.slug, "
        "short_name = excluded.short_name, city = excluded.city",
        {member(c, "id"), member(c, "name"), member(c, "slug"), member(c, "short_name"), member(c, "city")});
    if (!r) {
      std::string id = c.is_object() && c.contains("id") ? (c["id"].is_string() ? c["id"].get<std::string>() : c["id"].dump()) : "<nil>";
      return fail(Error::wrap("club " + id, r.error()));
    }
  }
  for (const auto& p : players) {
    // A player must have a text id, a text name and whole-number ranking points. The club may be
    // missing or null, and a missing has_account counts as false. One player of another shape
    // refuses the whole catalog.
    bool ok = p.is_object() && p.contains("id") && p["id"].is_string() && p.contains("name") &&
              p["name"].is_string() && (!p.contains("club_id") || p["club_id"].is_null() || p["club_id"].is_string()) &&
              p.contains("ranking_points") && p["ranking_points"].is_number_integer() &&
              (!p.contains("has_account") || p["has_account"].is_boolean());
    if (!ok) return unreadable("un jugador no tiene la forma esperada");
    std::string id = p["id"].get<std::string>();
    auto r = tx->exec(
        "INSERT INTO users (id, name, club_id, ranking_points, has_account) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, club_id = excluded.club_id, "
        "ranking_points = excluded.ranking_points, has_account = excluded.has_account",
        {Value(id), member(p, "name"), member(p, "club_id"), member(p, "ranking_points"),
         Value(int64_t{p.value("has_account", false) ? 1 : 0})});
    if (!r) return fail(Error::wrap("jugador " + id, r.error()));
  }
  // The time is the server's own as_of, not the local clock, so a wrong clock here cannot skip
  // catalog changes.
  if (auto r = tx->exec("INSERT INTO settings (key, value) VALUES ('catalog_as_of', ?) "
                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                        {Value(reply["as_of"].get<std::string>())});
      !r) {
    return std::unexpected(r.error());
  }
  return tx->commit();
}

// ---- push ----

Result<std::vector<contract::Op>> Syncer::pending(const std::string& id) {
  // Oldest first by device_seq, the order in which the service is to receive them.
  auto rows = DB.query(
      "SELECT id, device_seq, kind, args, changes, created_at, actor_user_id FROM ops "
      "WHERE tournament_id = ? AND pushed_at IS NULL ORDER BY device_seq LIMIT ?",
      {Value(id), Value(static_cast<int64_t>(kBatch))});
  if (!rows) return std::unexpected(rows.error());
  std::vector<contract::Op> ops;
  ops.reserve(rows->size());
  for (const auto& r : *rows) {
    contract::Op op;
    op.id = r[0].as_text();
    op.tournament_id = id;
    op.device_seq = r[1].as_int();
    op.kind = r[2].as_text();
    op.args = r[3].as_text();
    auto changes = contract::changesFromJSON(r[4].as_text());
    // Fails the whole batch rather than leaving the operation out, which would send later ones
    // ahead of it.
    if (!changes) return fail(Error::wrap("operación " + op.id, changes.error()));
    op.changes = std::move(*changes);
    op.created_at = r[5].as_text();
    op.actor_user_id = r[6].as_text();
    ops.push_back(std::move(op));
  }
  return ops;
}

// Returns how many operations were marked as sent. The queue is read again on each round, so
// operations recorded during a long push can still join it.
Result<int64_t> Syncer::Push(const std::string& id) {
  int64_t published = 0;
  const std::string path = "/sync/tournaments/" + id + "/ops";
  for (;;) {
    auto batch = pending(id);
    if (!batch) return std::unexpected(batch.error());
    if (batch->empty()) return published;

    // {"ops": [...]} with each op's args embedded as the stored object.
    json ops = json::array();
    for (const auto& op : *batch) {
      auto text = contract::toJSON(op);
      if (!text) return std::unexpected(text.error());
      ops.push_back(json::parse(*text));
    }
    json body = {{"ops", std::move(ops)}};
    json reply;
    auto status = call("POST", path, &body, &reply);
    if (!status) return std::unexpected(status.error());

    auto unreadable = [&](const std::string& why) {
      return fail(Error::wrap(fmt::format("respuesta de {} ilegible", path), Error::plain(why)));
    };
    json applied = reply.is_object() ? reply.value("applied", json::array()) : json();
    if (!applied.is_array()) return unreadable("applied no es una lista");
    // All entries are checked before the first is written, so a malformed reply marks nothing.
    for (const auto& a : applied) {
      if (!a.is_object() || !a.contains("op_id") || !a["op_id"].is_string() || !a.contains("server_seq") ||
          !a["server_seq"].is_number_integer()) {
        return unreadable("una entrada de applied no tiene op_id y server_seq");
      }
    }
    // The batch's acknowledgements in one transaction: one disk write instead
    // of one per operation. Lost on a failure, they come back as duplicates.
    std::string now = stamp();
    int64_t progress = 0;
    if (!applied.empty()) {
      auto tx = DB.begin();
      if (!tx) return std::unexpected(tx.error());
      for (const auto& a : applied) {
        auto n = tx->exec("UPDATE ops SET pushed_at = ?, server_seq = ?, last_error = NULL WHERE id = ?",
                          {Value(now), Value(a["server_seq"].get<int64_t>()), Value(a["op_id"].get<std::string>())});
        if (!n) return std::unexpected(n.error());
        // Adds the rows really changed: an op_id that is not known here adds nothing.
        progress += *n;
      }
      if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    }
    published += progress;
    if (progress > 0) setState(id, {{"last_push_at", Value(now)}});

    const json failed = reply.is_object() ? reply.value("failed", json()) : json();
    // The acknowledged operations were stored above, before this point, so they are not sent
    // again. The refused one keeps its error and stays unsent, so it is tried again in the next
    // pass.
    if (*status == 409 && failed.is_object()) {
      std::string code = failed.value("code", ""), msg = failed.value("msg", "");
      std::string opID = failed.value("op_id", "");
      (void)DB.exec("UPDATE ops SET last_error = ? WHERE id = ?",
                    {Value(json{{"code", code}, {"msg", msg}}.dump()), Value(opID)});
      if (code.empty()) code = "SYNC_ERROR";
      return fail(code, msg);
    }
    if (batch->size() < kBatch) return published;
    // A full batch the service took none of would be sent again for ever.
    if (progress == 0) return plainFail("el servicio no tomó ninguna operación del lote");
  }
}

// ---- pull ----

Result<OwnRows> Syncer::ownRows(store::Querier& q, const std::string& id, int64_t since) {
  // Operations numbered up to since are left out: they cannot be later than a change that itself
  // comes after since, so they could not cause a conflict.
  auto rows = q.query(
      "SELECT changes, server_seq FROM ops WHERE tournament_id = ? AND (pushed_at IS NULL OR server_seq > ?)",
      {Value(id), Value(since)});
  if (!rows) return std::unexpected(rows.error());
  OwnRows own;
  for (const auto& r : *rows) {
    int64_t seq = r[1].is_null() ? kUnpublished : r[1].as_int();
    auto changes = contract::changesFromJSON(r[0].as_text());
    if (!changes) continue;  // adds nothing
    for (const auto& c : *changes) {
      // Keeps the highest number for each row: operations 12 and 15 on the same player leave 15.
      auto [it, fresh] = own.try_emplace(rowIDOf(c), seq);
      if (!fresh) it->second = std::max(it->second, seq);
    }
  }
  return own;
}

// Reads how each row touched by the change looks here, for storing beside a filed conflict. A row
// that does not exist here is kept as null, with its key.
Result<std::vector<flow::LocalRow>> Syncer::localRows(store::Querier& q, const std::vector<Change>& changes) {
  std::vector<flow::LocalRow> out;
  out.reserve(changes.size());
  for (const auto& c : changes) {
    const contract::Table* t = contract::findTable(c.table);
    if (!t) return plainFail(fmt::format("la tabla {} no se sincroniza", contract::quote(c.table)));
    flow::LocalRow lr;
    lr.table = t->name;
    if (c.action == "delete") {
      lr.key = c.key.value_or(json::object());
    } else {
      // A change other than a delete carries no separate key, so it is picked out of the row, with
      // null for a missing column.
      for (const auto& k : t->key) lr.key[k] = c.row && c.row->contains(k) ? (*c.row)[k] : json(nullptr);
    }
    auto row = flow::readRow(q, t->name, lr.key);
    if (!row) return std::unexpected(row.error());
    lr.row = *row ? **row : json(nullptr);
    out.push_back(std::move(lr));
  }
  return out;
}

namespace {
// The newest operation row: a local change recorded after the own rows were
// read moves it.
Result<int64_t> opsMark(store::Querier& q) {
  auto row = q.query_one("SELECT COALESCE(MAX(rowid), 0), COUNT(*) FROM ops");
  if (!row) return std::unexpected(row.error());
  // Joins both figures in one number to compare. With 7 as the highest rowid and 7 rows it is
  // 7000028, and one more insert makes it 8000032. The count also shows a deletion that leaves the
  // highest rowid alone. Updates do not move it.
  return (**row)[0].as_int() * 1'000'003 + (**row)[1].as_int();
}
}  // namespace

// Handles one server change in one transaction: checks it, decides by conflictOf(), then applies
// or files it and moves last_server_seq.
Result<> Syncer::take(const std::string& id, const OwnRows& own, PullCount& count, const ServerChange& change) {
  // What the server sent is checked against the catalog before anything of
  // it is written or filed; no name of it reaches SQL text unchecked.
  for (size_t i = 0; i < change.changes.size(); ++i) {
    if (auto v = change.changes[i].validate(); !v) return fail(Error::wrap(fmt::format("cambio {}", i), v.error()));
  }
  auto tx = DB.begin();
  if (!tx) return std::unexpected(tx.error());

  // The transaction holds the one connection, so no local change can slip in
  // between the decision and the write. When one was recorded since the own
  // rows were read, they are read again here.
  const OwnRows* rows = &own;
  OwnRows fresh;
  auto mark = opsMark(*tx);
  if (!mark) return std::unexpected(mark.error());
  if (*mark != ownMark_) {
    auto since = tx->query_one("SELECT last_server_seq FROM sync_state WHERE tournament_id = ?", {id});
    if (!since) return std::unexpected(since.error());
    auto r = ownRows(*tx, id, *since ? (**since)[0].as_int() : 0);
    if (!r) return std::unexpected(r.error());
    fresh = std::move(*r);
    rows = &fresh;
  }

  const bool filed = conflictOf(change, *rows);
  if (filed) {
    auto local = localRows(*tx, change.changes);
    if (!local) return std::unexpected(local.error());
    json lr = json::array();
    for (const auto& l : *local) lr.push_back(flow::toValue(l));
    auto changesText = contract::toJSON(std::span<const Change>(change.changes));
    if (!changesText) return std::unexpected(changesText.error());
    // A change already on file under this tournament and number is left as it is, so taking it
    // again makes no second conflict.
    auto r = tx->exec(
        "INSERT INTO conflicts (id, tournament_id, server_seq, origin, kind, changes, local_rows, detected_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (tournament_id, server_seq) DO NOTHING",
        {Value(flow::NewUUID()), Value(id), Value(change.server_seq), Value(change.origin), Value(change.kind),
         Value(*changesText), Value(lr.dump()), Value(stamp())});
    if (!r) return std::unexpected(r.error());
    ++count.filed;
  } else {
    if (auto r = flow::ApplyChanges(*tx, change.changes); !r) return r;
    ++count.applied;
  }
  // Moved for filed changes too, as they are dealt with once they are on file. Being in the same
  // transaction, the number and the change are stored together or not at all.
  auto r = tx->exec(
      "INSERT INTO sync_state (tournament_id, last_server_seq) VALUES (?, ?) "
      "ON CONFLICT (tournament_id) DO UPDATE SET last_server_seq = excluded.last_server_seq",
      {Value(id), Value(change.server_seq)});
  if (!r) return std::unexpected(r.error());
  if (auto done = tx->commit(); !done) return done;
  // Noted only after the commit, so a failed transaction is not announced. A filed change altered
  // no synchronised row and is left out.
  if (!filed) {
    for (const auto& c : change.changes) applied_.insert(c.table);
  }
  return {};
}

Result<Syncer::PullCount> Syncer::Pull(const std::string& id) {
  PullCount count;
  // Stays 0 for a tournament never pulled before, which asks for everything.
  int64_t since = 0;
  if (auto row = DB.query_one("SELECT last_server_seq FROM sync_state WHERE tournament_id = ?", {id}); !row) {
    return std::unexpected(row.error());
  } else if (*row) {
    since = (**row)[0].as_int();
  }
  for (;;) {
    std::string path = fmt::format("/sync/tournaments/{}/changes?since={}", id, since);
    json reply;
    if (auto st = call("GET", path, nullptr, &reply); !st) return std::unexpected(st.error());
    auto unreadable = [&](const std::string& why) {
      return fail(Error::wrap(fmt::format("respuesta de {} ilegible", path), Error::plain(why)));
    };
    if (!reply.is_object() || !reply.contains("changes") || !reply["changes"].is_array()) {
      return unreadable("falta changes");
    }
    // The page is parsed in full before any change is taken, so a malformed entry refuses the page
    // with nothing of it written.
    std::vector<ServerChange> page;
    for (const auto& c : reply["changes"]) {
      ServerChange sc;
      if (!c.is_object() || !c.contains("server_seq") || !c["server_seq"].is_number_integer() ||
          !c.contains("origin") || !c["origin"].is_string() || !c.contains("changes") || !c["changes"].is_array()) {
        return unreadable("un cambio no tiene server_seq, origin y changes");
      }
      sc.server_seq = c["server_seq"].get<int64_t>();
      sc.origin = c["origin"].get<std::string>();
      if (c.contains("kind") && c["kind"].is_string()) sc.kind = c["kind"].get<std::string>();
      sc.at = c.contains("at") && c["at"].is_string() ? c["at"].get<std::string>() : "";
      for (const auto& ch : c["changes"]) {
        auto parsed = contract::changeFromValue(ch);
        if (!parsed) return unreadable(parsed.error().text());
        sc.changes.push_back(std::move(*parsed));
      }
      page.push_back(std::move(sc));
    }
    bool hasMore = reply.value("has_more", false);
    int64_t last = reply.contains("last_server_seq") && reply["last_server_seq"].is_number_integer()
                       ? reply["last_server_seq"].get<int64_t>()
                       : 0;

    // The mark must be read before the own rows. An operation recorded between the two reads then
    // makes the mark differ in take(), which reads the rows again; in the reverse order it would
    // go unnoticed.
    auto mark = opsMark(DB);
    if (!mark) return std::unexpected(mark.error());
    ownMark_ = *mark;
    auto own = ownRows(DB, id, since);
    if (!own) return std::unexpected(own.error());
    for (const auto& sc : page) {
      if (auto r = take(id, *own, count, sc); !r) {
        return fail(Error::wrap(fmt::format("cambio {} del servidor", sc.server_seq), r.error()));
      }
      // Moves change by change, so the next request continues after the last one taken.
      since = sc.server_seq;
    }
    if (!hasMore) {
      // The server's last number may lie beyond the last change it sent: with changes up to 40 and
      // a reported 45, the next pull starts at 45. A missing number counts as 0 and alters
      // nothing.
      since = std::max(since, last);
      break;
    }
    // since would not have moved, so the same request would be repeated for ever.
    if (page.empty()) return unreadable("has_more sin cambios");
  }
  setState(id, {{"last_server_seq", Value(since)}, {"last_pull_at", Value(stamp())}});
  return count;
}

}  // namespace quelvas::syncer
