/*
 * Answers the publishing routes from memory and lets the owner script how they misbehave. The
 * three routes pass through one wrapper in attach, which logs the request, takes a scripted fault,
 * checks the headers, then sends either the fault or the result of push, pull or catalog, and
 * finally records the status in the log. One mutex guards the shared state between HTTP worker
 * threads and callers, and one condition variable announces both new log entries and releases.
 * PublishServer keeps its Publisher while it drops and rebuilds the HTTP server, so held
 * operations and changes survive going offline.
 */
#include "tools/publish/publish.hpp"

#include <httplib.h>

#include <ctime>
#include <future>

namespace quelvas::publish {

namespace {

std::string now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string errorBody(const std::string& code, const std::string& msg) {
  return json{{"code", code}, {"msg", msg}}.dump();
}

}  // namespace

Publisher::Publisher() = default;

Publisher::~Publisher() {
  std::lock_guard lk(mu_);
  closing_ = true;
  cv_.notify_all();
}

// The handlers capture this, so the Publisher has to outlive the serving of http.
void Publisher::attach(httplib::Server& http, const std::string& prefix) {
  // The work callback runs without mu_ held, because push, pull and catalog lock that
  // non-recursive mutex themselves.
  auto serve = [this](Route route, const httplib::Request& req, httplib::Response& res, auto work) {
    Logged entry{req.method,
                 req.target.empty() ? req.path : req.target,
                 req.get_header_value("Authorization"),
                 req.get_header_value("X-Sync-Protocol"),
                 req.get_header_value("Content-Type"),
                 req.body,
                 0};
    size_t index;
    std::optional<Fault> fault;
    std::string token;
    uint64_t releasesSeen;
    {
      std::lock_guard lk(mu_);
      // A release that comes once the request is logged ends its hang too.
      releasesSeen = releases_;
      index = log_.size();
      log_.emplace_back(route, entry);
      cv_.notify_all();
      // Taken under the same lock as the log entry, so faults are handed out in logged order. It
      // comes before the header checks: a request answered 401 or 400 still uses up one fault.
      fault = takeFault(route);
      token = token_;
    }
    Answer a;
    const std::string bearer = entry.authorization.starts_with("Bearer ") ? entry.authorization.substr(7) : "";
    // With no token set, any non-empty bearer passes; "Bearer " with nothing after it is refused
    // either way.
    if (bearer.empty() || (!token.empty() && bearer != token)) {
      a = {401, errorBody("UNAUTHORIZED", "falta un token válido"), true};
    } else if (entry.protocol != "1") {
      a = {400, errorBody("SYNC_PROTOCOL", "X-Sync-Protocol tiene que ser 1"), true};
    } else if (fault && fault->kind == Fault::Kind::Status) {
      a = {fault->status, fault->body, json::accept(fault->body)};
    } else if (fault && fault->kind == Fault::Kind::Hang) {
      hold(fault->hold, releasesSeen);
      a = {503, "", false};
    } else {
      a = work();
      // The work is already done here, so a client that gave up and retries gets duplicates: an
      // operation stored as 5 comes back as 5 with "duplicate" true.
      if (fault && fault->kind == Fault::Kind::LostReply) hold(fault->hold, releasesSeen);
    }
    res.status = a.status;
    if (!a.body.empty()) res.set_content(a.body, a.json ? "application/json" : "text/plain; charset=utf-8");
    std::lock_guard lk(mu_);
    if (index < log_.size()) log_[index].second.status = a.status;
  };

  http.Post(prefix + R"(/sync/tournaments/([^/]+)/ops)",
            [this, serve](const httplib::Request& req, httplib::Response& res) {
              serve(Route::Ops, req, res, [&] { return push(req.matches[1].str(), req.body); });
            });
  http.Get(prefix + R"(/sync/tournaments/([^/]+)/changes)",
           [this, serve](const httplib::Request& req, httplib::Response& res) {
             int64_t since = 0;
             // A missing or unreadable value gives 0, which means from the start, since sequences
             // begin at 1.
             if (req.has_param("since")) since = std::strtoll(req.get_param_value("since").c_str(), nullptr, 10);
             serve(Route::Changes, req, res, [&] { return pull(req.matches[1].str(), since); });
           });
  http.Get(prefix + "/sync/catalog", [this, serve](const httplib::Request& req, httplib::Response& res) {
    serve(Route::Catalog, req, res, [&] { return catalog(); });
  });
}

// ---- the wire ----

Publisher::Answer Publisher::push(const std::string& tid, const std::string& body) {
  // Parsing without exceptions yields a discarded value on bad input, which then fails the
  // is_object test.
  json in = json::parse(body, nullptr, false);
  if (!in.is_object() || !in.contains("ops") || !in["ops"].is_array()) {
    return {400, errorBody("INVALID_BODY", "se esperaba {\"ops\": [...]}")};
  }
  // The whole batch is checked before anything is stored, so one malformed operation leaves the
  // tournament untouched.
  for (const auto& op : in["ops"]) {
    if (!op.is_object() || !op.contains("id") || !op["id"].is_string() || op.value("tournament_id", "") != tid ||
        !op.contains("device_seq") || !op["device_seq"].is_number_integer() || !op.contains("changes")) {
      return {400, errorBody("INVALID_OP", "operación mal formada")};
    }
  }
  std::lock_guard lk(mu_);
  // The first push or pull creates the tournament. The lock is kept for the whole batch, so its
  // new operations get consecutive sequences.
  Tournament& t = tournaments_[tid];
  json applied = json::array();
  json failed = nullptr;
  const auto& ops = in["ops"];
  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string id = ops[i]["id"];
    // An operation already held is not refused, and meeting one at this position does not use up
    // the refusal. With position 2 and new operations a, b, c on an empty tournament, a and b get
    // 1 and 2, c fails, and the answer is 409 with last_server_seq 2.
    if (refusal_ && refusal_->position == i && !t.byID.contains(id)) {
      failed = {{"op_id", id}, {"code", refusal_->code}, {"msg", refusal_->msg}};
      if (--refusal_->left <= 0) refusal_.reset();
      break;
    }
    if (auto it = t.byID.find(id); it != t.byID.end()) {
      applied.push_back({{"op_id", id}, {"server_seq", it->second}, {"duplicate", true}});
      ++t.duplicates;
      continue;
    }
    int64_t seq = ++t.seq;
    t.byID[id] = seq;
    t.ops.push_back({seq, ops[i]});
    applied.push_back({{"op_id", id}, {"server_seq", seq}, {"duplicate", false}});
  }
  json out = {{"applied", applied}, {"last_server_seq", t.seq}, {"failed", failed}};
  return {failed.is_null() ? 200 : 409, out.dump()};
}

Publisher::Answer Publisher::pull(const std::string& tid, int64_t since) {
  std::lock_guard lk(mu_);
  Tournament& t = tournaments_[tid];
  json changes = json::array();
  bool more = false;
  // Changes were appended in rising sequence order, so a client can pass the last server_seq it
  // received as the next since.
  for (const auto& c : t.changes) {
    if (c.server_seq <= since) continue;
    // Tested before adding, so has_more is true only when a further change exists: with a page
    // size of 100, exactly 100 pending changes give false and 101 give true.
    if (changes.size() == pageSize_) {
      more = true;
      break;
    }
    changes.push_back({{"server_seq", c.server_seq},
                       {"origin", c.origin},
                       {"kind", c.kind},
                       {"changes", c.changes},
                       {"at", c.at}});
  }
  // last_server_seq counts pushed operations too, so it can lie beyond the last change: change 1
  // followed by operations 2 and 3 reports 3.
  json out = {{"changes", changes}, {"has_more", more}, {"last_server_seq", t.seq}};
  return {200, out.dump()};
}

Publisher::Answer Publisher::catalog() {
  std::lock_guard lk(mu_);
  return {200, json{{"clubs", clubs_}, {"players", players_}, {"as_of", asOf_}}.dump()};
}

// ---- state ----

int64_t Publisher::inject(const std::string& tid, const std::string& origin, const json& changes, const json& kind) {
  std::lock_guard lk(mu_);
  Tournament& t = tournaments_[tid];
  // The same counter that push advances, so a change and an operation never share a number.
  int64_t seq = ++t.seq;
  t.changes.push_back({seq, origin, kind, changes, now()});
  return seq;
}

std::vector<HeldOp> Publisher::ops(const std::string& tid) const {
  std::lock_guard lk(mu_);
  // Looking up with find keeps a question about an unknown tournament from creating it.
  auto it = tournaments_.find(tid);
  return it == tournaments_.end() ? std::vector<HeldOp>{} : it->second.ops;
}

int64_t Publisher::lastSeq(const std::string& tid) const {
  std::lock_guard lk(mu_);
  auto it = tournaments_.find(tid);
  return it == tournaments_.end() ? 0 : it->second.seq;
}

size_t Publisher::duplicates(const std::string& tid) const {
  std::lock_guard lk(mu_);
  auto it = tournaments_.find(tid);
  return it == tournaments_.end() ? 0 : it->second.duplicates;
}

void Publisher::setPageSize(size_t n) {
  std::lock_guard lk(mu_);
  // A page of zero would report has_more without carrying a change, and a client would never
  // advance.
  pageSize_ = n ? n : 1;
}

void Publisher::setToken(std::string token) {
  std::lock_guard lk(mu_);
  token_ = std::move(token);
}

void Publisher::setCatalog(json clubs, json players, std::string asOf) {
  std::lock_guard lk(mu_);
  clubs_ = std::move(clubs);
  players_ = std::move(players);
  asOf_ = std::move(asOf);
}

// ---- faults ----

void Publisher::refuseAt(size_t position, std::string code, std::string msg, int times) {
  std::lock_guard lk(mu_);
  // Replaces an earlier refusal, whatever it had left.
  refusal_ = Refusal{position, std::move(code), std::move(msg), times};
}

void Publisher::fail(Route route, Fault f, int times) {
  std::lock_guard lk(mu_);
  // Queued behind faults already waiting for the route; a count of zero or less adds nothing.
  for (int i = 0; i < times; ++i) faults_[route].push_back(f);
}

// Drops what is still scripted; requests already being held go on waiting until release or their
// time limit.
void Publisher::clearFaults() {
  std::lock_guard lk(mu_);
  faults_.clear();
  refusal_.reset();
}

// The caller must hold mu_.
std::optional<Fault> Publisher::takeFault(Route r) {
  auto it = faults_.find(r);
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  Fault f = it->second.front();
  it->second.pop_front();
  return f;
}

void Publisher::hold(std::chrono::milliseconds d, uint64_t seen) {
  std::unique_lock lk(mu_);
  // Comparing counts catches a release that came before this wait began: if seen is 3 and the
  // count is already 4, it returns at once. The mutex is free during the wait, so other requests
  // proceed.
  cv_.wait_for(lk, d, [&] { return closing_ || releases_ != seen; });
}

void Publisher::release() {
  std::lock_guard lk(mu_);
  ++releases_;
  cv_.notify_all();
}

// ---- log ----

std::vector<Logged> Publisher::log() const {
  std::lock_guard lk(mu_);
  std::vector<Logged> out;
  for (const auto& [r, l] : log_) out.push_back(l);
  return out;
}

size_t Publisher::count(Route route) const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const auto& [r, l] : log_) n += r == route;
  return n;
}

// Counts logged requests, answered or not, so a test can catch one while it hangs. False means the
// time ran out; clearLog restarts the count.
bool Publisher::waitRequests(Route route, size_t n) const {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, std::chrono::seconds(60), [&] {
    size_t got = 0;
    for (const auto& [r, l] : log_) got += r == route;
    return got >= n;
  });
}

void Publisher::clearLog() {
  std::lock_guard lk(mu_);
  log_.clear();
}

// ---- PublishServer ----

PublishServer::PublishServer() = default;
PublishServer::~PublishServer() { stop(); }

bool PublishServer::listen(int port) {
  http_ = std::make_unique<httplib::Server>();
  http_->set_keep_alive_timeout(1);
  pub_.attach(*http_);
  if (port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) return false;
  } else if (!http_->bind_to_port("127.0.0.1", port)) {
    return false;
  }
  // stop() only works once the accept loop runs: wait for it, or a stop
  // that comes right after this would be lost and the join would hang.
  auto running = std::make_shared<std::promise<void>>();
  auto started = running->get_future();
  // The server calls this as its accept loop begins, which makes it the readiness signal. The
  // promise is shared because a std::function must be copyable, which a promise is not.
  http_->new_task_queue = [running] {
    running->set_value();
    return new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
  };
  serving_ = std::thread([h = http_.get()] { h->listen_after_bind(); });
  started.wait();
  return true;
}

int PublishServer::start() { return listen(0) ? port_ : -1; }

void PublishServer::offline() {
  if (!http_) return;
  // Held handlers are released first, because the join below also waits for the workers running
  // them. The server is destroyed only after the join, since the serving thread uses its raw
  // pointer.
  pub_.release();
  http_->stop();
  if (serving_.joinable()) serving_.join();
  http_.reset();
}

// Binds the port kept from before, so base() stays the same address.
bool PublishServer::online() { return http_ || listen(port_); }

void PublishServer::stop() { offline(); }

std::string PublishServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace quelvas::publish
