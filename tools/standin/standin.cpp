/*
 * Imitates an account service on loopback HTTP, with users, sessions and tokens kept in memory.
 * Account requests go through the wrapper built by addRoute, which logs them, applies a fault set
 * for the path, runs the handler and writes the status back to the log. A login opens a family
 * that its later tokens share, so revoking the family ends them together. One mutex guards users,
 * tokens, faults and log, and its condition variable wakes held requests and callers waiting for
 * log entries.
 */
#include "tools/standin/standin.hpp"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fmt/format.h>

namespace quelvas::standin {

namespace {

using json = nlohmann::json;

// Gives two hex digits per byte, so 32 bytes make a 64-character token. getrandom may return fewer
// bytes than asked, hence the loop.
std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) std::abort();  // never a weak source for tokens
    got += static_cast<size_t>(n);
  }
  std::string out;
  // unsigned char keeps the value in 0 to 255, so each byte formats to exactly two digits.
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

Reply fail(int status, std::string code, std::string msg) {
  return {status, json{{"code", std::move(code)}, {"msg", std::move(msg)}}};
}

// The body as a JSON object whose listed members are all texts.
std::optional<json> textObject(const std::string& body, std::initializer_list<const char*> keys) {
  // Bad JSON yields a discarded value instead of an exception, and so ends as nullopt like a
  // non-object.
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  for (const char* k : keys) {
    if (!j.contains(k) || !j[k].is_string()) return std::nullopt;
  }
  return j;
}

// "1.2.10" > "1.2.9": dotted numbers compared part by part.
bool olderVersion(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view s) {
    std::vector<long> v;
    while (!s.empty()) {
      auto dot = s.find('.');
      std::string p(s.substr(0, dot));
      v.push_back(std::strtol(p.c_str(), nullptr, 10));
      if (dot == std::string_view::npos) break;
      s.remove_prefix(dot + 1);
    }
    return v;
  };
  // Vectors compare lexicographically and a shorter prefix counts as older: "1.9" is older than
  // "1.10", and "1.2" is older than "1.2.0". A part that is not a number reads as 0.
  return parts(a) < parts(b);
}

std::string bearerOf(const std::string& header) {
  constexpr std::string_view p = "Bearer ";
  return header.starts_with(p) ? header.substr(p.size()) : std::string();
}

}  // namespace

std::string formatInstant(std::chrono::system_clock::time_point t) {
  // Fractions of a second are lost here, so the text can be slightly earlier than the instant the
  // expiry checks use.
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Standin::Standin() : Standin(Options{}) {}

Standin::Standin(Options o)
    : opts_(std::move(o)), http_(std::make_unique<httplib::Server>()), now_([] { return std::chrono::system_clock::now(); }) {
  http_->set_keep_alive_timeout(1);
  accountRoutes();
}

Standin::~Standin() { stop(); }

std::string Standin::base() const { return fmt::format("http://127.0.0.1:{}", port_); }

int Standin::start() {
  if (opts_.port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = http_->bind_to_port("127.0.0.1", opts_.port) ? opts_.port : -1;
  }
  // No thread is started on a failed bind, so a later stop() has nothing to join.
  if (port_ < 0) return -1;
  // The socket already listens: connections wait in its backlog until the
  // accept loop runs.
  serving_ = std::thread([this] { http_->listen_after_bind(); });
  // stop() only ends an accept loop that has begun; this library version
  // has no readiness signal, so wait for its running flag.
  while (!http_->is_running()) std::this_thread::yield();
  return port_;
}

void Standin::stop() {
  {
    std::lock_guard lk(mu_);
    // Set before the join below, which also waits for workers; a request held by a fault would
    // otherwise keep it blocked until its 60 seconds ran out.
    stopping_ = true;
    cv_.notify_all();
  }
  http_->stop();
  if (serving_.joinable()) serving_.join();
}

void Standin::addRoute(std::string method, std::string path, Handler h) {
  auto run = [this, path, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    Incoming in{req.method, req.path, req.get_header_value("Authorization"), req.body};
    size_t entry;
    uint64_t logEpoch;
    uint64_t hangEpoch;  // taken on arrival, so a release after it counts
    std::optional<Fault> fault;
    {
      std::lock_guard lk(mu_);
      // The index and epoch are kept because the lock is dropped while the request is handled, and
      // other requests may append or clearLog may run meanwhile.
      entry = log_.size();
      logEpoch = logEpoch_;
      hangEpoch = hangEpoch_;
      log_.push_back({req.method, req.path, in.authorization, req.get_header_value("Content-Type"), req.body, 0});
      cv_.notify_all();
      if (auto it = faults_.find(path); it != faults_.end()) {
        fault = it->second.fault;
        // A positive count runs down and the fault is removed at 0: with 2, the second request
        // still fails and the third is normal. A negative count is never reduced, so the fault
        // stays until it is replaced or cleared.
        if (it->second.left > 0 && --it->second.left == 0) faults_.erase(it);
      }
    }
    if (fault && fault->kind == Fault::Kind::Hold) {
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(60), [&] { return stopping_ || hangEpoch_ != hangEpoch; });
      // A held request goes on to the real handler once the wait ends, unlike a hang, which ends
      // in 503.
      fault.reset();
    }
    Reply out;
    if (!fault) {
      // Called without mu_ held, because the account handlers lock it themselves.
      out = h(in);
    } else if (fault->kind == Fault::Kind::Error) {
      out = fail(fault->status, fault->code, fault->msg);
    } else if (fault->kind == Fault::Kind::BareStatus) {
      out = {fault->status, std::nullopt};
    } else {
      // No answer until released or stopped; bounded so a forgotten hang
      // cannot keep a test run alive for ever.
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(60), [&] { return stopping_ || hangEpoch_ != hangEpoch; });
      out = {503, std::nullopt};
    }
    res.status = out.status;
    if (out.body) res.set_content(out.body->dump(), "application/json");
    std::lock_guard lk(mu_);
    // After clearLog the index belongs to a log that is gone; the epoch check keeps this status
    // from landing on a newer request.
    if (logEpoch == logEpoch_) log_[entry].status = out.status;
  };
  if (method == "GET") {
    http_->Get(path, std::move(run));
  } else {
    http_->Post(path, std::move(run));
  }
}

// ---- accounts ----

void Standin::accountRoutes() {
  addRoute("POST", "/v1/auth/login", [this](const Incoming& in) { return login(in); });
  addRoute("POST", "/v1/auth/refresh", [this](const Incoming& in) { return refresh(in); });
  addRoute("GET", "/v1/me", [this](const Incoming& in) { return me(in); });
  addRoute("POST", "/v1/auth/logout", [this](const Incoming& in) { return logout(in); });
}

void Standin::addUser(User u) {
  std::lock_guard lk(mu_);
  users_.push_back(std::move(u));
}

void Standin::setAccessLifetime(std::chrono::seconds s) {
  std::lock_guard lk(mu_);
  opts_.accessLifetime = s;
}

// The clock is called with mu_ held, so it must not call back into this object.
void Standin::setClock(Clock c) {
  std::lock_guard lk(mu_);
  now_ = std::move(c);
}

void Standin::revokeAll() {
  std::lock_guard lk(mu_);
  // Families are marked and not erased, so their tokens are still found and answer
  // SESSION_REVOKED. Later logins open new families and are unaffected.
  for (auto& [id, f] : families_) f.revoked = true;
}

// The caller must hold mu_ and use the pointer only while holding it, because addUser can move the
// vector's elements.
const User* Standin::userByID(const std::string& id) const {
  auto it = std::ranges::find(users_, id, &User::id);
  return it == users_.end() ? nullptr : &*it;
}

// The caller must hold mu_ and have registered the family. Earlier access tokens of the family are
// left in place and stay valid until they expire or the family is revoked.
json Standin::issue(const std::string& family, const User& u) {
  auto now = now_();
  std::string access = randomHex(32), refresh = randomHex(32);
  auto accessExp = now + opts_.accessLifetime;
  auto refreshExp = now + opts_.refreshLifetime;
  access_[access] = {family, accessExp};
  refresh_[refresh] = {family, false, refreshExp};
  return json{{"access_token", access},
              {"access_expires_at", formatInstant(accessExp)},
              {"refresh_token", refresh},
              {"refresh_expires_at", formatInstant(refreshExp)},
              {"user", {{"id", u.id}, {"name", u.name}, {"role", u.role}}}};
}

Reply Standin::login(const Incoming& in) {
  auto body = textObject(in.body, {"app_version", "email", "password", "platform"});
  if (!body) return fail(400, "INVALID_BODY", "cuerpo inválido");
  std::lock_guard lk(mu_);
  // Checked before the credentials, so an old app gets 426 even with a wrong password.
  if (olderVersion((*body)["app_version"].get<std::string>(), opts_.minAppVersion)) {
    return fail(426, "APP_TOO_OLD", "esta versión de la app ya no sirve: actualízala");
  }
  auto it = std::ranges::find_if(users_, [&](const User& u) {
    return u.email == (*body)["email"].get<std::string>() && u.password == (*body)["password"].get<std::string>();
  });
  if (it == users_.end()) return fail(401, "INVALID_CREDENTIALS", "correo o contraseña incorrectos");
  // Checked after the password, so the role answer goes only to someone who gave the right
  // credentials.
  if (it->role != "admin" && it->role != "club_manager") {
    return fail(403, "ROLE_NOT_ALLOWED", "esta cuenta no puede usar la app de escritorio");
  }
  std::string family = randomHex(16);
  // Registered before issue, since the token checks look up the family to learn its user and
  // whether it is revoked.
  families_[family] = {it->id, false};
  return {200, issue(family, *it)};
}

Reply Standin::refresh(const Incoming& in) {
  auto body = textObject(in.body, {"refresh_token"});
  if (!body) return fail(400, "INVALID_BODY", "cuerpo inválido");
  std::lock_guard lk(mu_);
  auto it = refresh_.find((*body)["refresh_token"].get<std::string>());
  if (it == refresh_.end()) return fail(401, "SESSION_REVOKED", "la sesión ya no vale");
  Family& fam = families_[it->second.family];
  if (fam.revoked) return fail(401, "SESSION_REVOKED", "la sesión ya no vale");
  // Tested before expiry, so replaying a used token ends the session even when that token is also
  // out of date.
  if (it->second.used) {
    // A refresh token presented twice: someone else may hold it, so the
    // whole session ends.
    fam.revoked = true;
    return fail(401, "REFRESH_REUSED", "esta sesión se usó en otro lugar; inicia sesión de nuevo");
  }
  // The expiry instant itself is already too late: a lifetime of 900 seconds from 12:00:00 is
  // refused from 12:15:00 on.
  if (now_() >= it->second.expires) return fail(401, "SESSION_EXPIRED", "la sesión venció; inicia sesión de nuevo");
  // Each refresh token works once; the answer below carries its successor in the same family.
  it->second.used = true;
  const User* u = userByID(fam.userID);
  if (!u) return fail(401, "SESSION_REVOKED", "la sesión ya no vale");
  return {200, issue(it->second.family, *u)};
}

Reply Standin::me(const Incoming& in) {
  std::string token = bearerOf(in.authorization);
  if (token.empty()) return fail(401, "UNAUTHORIZED", "falta el token de acceso");
  std::lock_guard lk(mu_);
  auto it = access_.find(token);
  if (it == access_.end() || families_[it->second.family].revoked) {
    return fail(401, "SESSION_REVOKED", "la sesión ya no vale");
  }
  if (now_() >= it->second.expires) return fail(401, "ACCESS_EXPIRED", "el token de acceso venció");
  const User* u = userByID(families_[it->second.family].userID);
  if (!u) return fail(401, "SESSION_REVOKED", "la sesión ya no vale");
  return {200, json{{"user", {{"email", u->email}, {"id", u->id}, {"name", u->name}, {"role", u->role}}}}};
}

Reply Standin::logout(const Incoming& in) {
  std::lock_guard lk(mu_);
  // Expiry is not checked, so an access token that has run out can still end its session. An
  // unknown or missing token gets the same 204.
  if (auto it = access_.find(bearerOf(in.authorization)); it != access_.end()) {
    families_[it->second.family].revoked = true;
  }
  return {204, std::nullopt};
}

// ---- faults ----

void Standin::setFault(const std::string& path, Fault f, int times) {
  std::lock_guard lk(mu_);
  // A stored count of 0 would never run down in addRoute and would act as a permanent fault.
  if (times == 0) return;
  faults_[path] = {std::move(f), times};
}

void Standin::clearFaults() {
  std::lock_guard lk(mu_);
  faults_.clear();
}

void Standin::releaseHangs() {
  std::lock_guard lk(mu_);
  // Requests compare this with the value they saw on arrival, so a release ends those already
  // logged and leaves later ones held.
  ++hangEpoch_;
  cv_.notify_all();
}

// ---- request log ----

std::vector<LoggedRequest> Standin::requests() const {
  std::lock_guard lk(mu_);
  return log_;
}

size_t Standin::count(std::string_view path) const {
  std::lock_guard lk(mu_);
  return static_cast<size_t>(std::ranges::count(log_, path, &LoggedRequest::path));
}

bool Standin::waitFor(std::string_view path, size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(mu_);
  // Entries already in the log count, so this returns at once if enough have arrived; false means
  // the limit passed first.
  return cv_.wait_for(lk, limit, [&] { return static_cast<size_t>(std::ranges::count(log_, path, &LoggedRequest::path)) >= n; });
}

void Standin::clearLog() {
  std::lock_guard lk(mu_);
  log_.clear();
  // Tells requests still in progress that their log index no longer applies.
  ++logEpoch_;
}

}  // namespace quelvas::standin
