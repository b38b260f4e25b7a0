/*
 * Talks to the account service over HTTP and keeps one session: an access token in memory and a
 * refresh token in the store. Login, Access and Logout each take a turn through enter and leave,
 * so one session change runs at a time; mu_ guards only the fields and is not held during network
 * or store calls. Requests go through do_, which records whether the service answered and turns
 * error replies into coded errors. Access hands out the cached token or spends the refresh token
 * for a new pair, which keep records; a refusal leads to endSession.
 */
#include "core/account/client.hpp"

#include "core/contract/contract.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quelvas::account {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Renewal starts when this much or less is left of the access token.
constexpr auto kRenewMargin = 60s;
// A reply larger than this is not an account-service reply.
constexpr size_t kMaxReply = 1 << 20;

// Access looks for the code OFFLINE to tell a missing answer from a refusal; a turn that could not
// be taken in time or was cancelled gets the same error.
Error offline() { return Error("OFFLINE", "sin conexión con el servicio de cuentas"); }
Error unauthorized() { return Error("UNAUTHORIZED", "inicia sesión con tu cuenta del sitio en línea"); }
Error unreadable(std::string_view what) {
  return Error::plain(fmt::format("respuesta ilegible del servicio de cuentas: {}", what));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool loopbackHost(std::string_view host) {
  host = std::string_view(lower(host)) == "localhost" ? std::string_view("127.0.0.1") : host;
  if (host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  int parts = 0, first = -1;
  while (!host.empty()) {
    auto dot = host.find('.');
    auto part = host.substr(0, dot);
    int v = -1;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || v < 0 || v > 255) return false;
    if (parts++ == 0) first = v;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// The text of a JSON member, or an empty text when it is missing or null;
// a value of another type is a decoding failure.
std::optional<std::string> textMember(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fmt::format("\"{}\" no es un texto", key);
  out = it->get<std::string>();
  return std::nullopt;
}

// Only an absent key leaves out as it was. A null or an empty text goes on to parseInstant like
// any other text.
std::optional<std::string> instantMember(const json& o, const char* key, std::chrono::system_clock::time_point& out) {
  std::string text;
  if (auto e = textMember(o, key, text)) return e;
  if (text.empty() && !o.contains(key)) return std::nullopt;
  auto t = parseInstant(text);
  if (!t) return fmt::format("\"{}\" no es un instante", key);
  out = *t;
  return std::nullopt;
}

Result<session> decodeSession(const std::string& body) {
  // With exceptions off, a body that is not JSON parses to a discarded value, which is no object,
  // so the next check covers both cases.
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return contract::fail(unreadable("no es un objeto JSON"));
  session s;
  for (auto e : {textMember(j, "access_token", s.access_token), instantMember(j, "access_expires_at", s.access_expires_at),
                 textMember(j, "refresh_token", s.refresh_token),
                 instantMember(j, "refresh_expires_at", s.refresh_expires_at)}) {
    if (e) return contract::fail(unreadable(*e));
  }
  return s;
}

Result<Me> decodeMe(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return contract::fail(unreadable("no es un objeto JSON"));
  Me me;
  auto u = j.find("user");
  if (u == j.end() || u->is_null()) return me;
  if (!u->is_object()) return contract::fail(unreadable("\"user\" no es un objeto"));
  for (auto e : {textMember(*u, "id", me.user.id), textMember(*u, "name", me.user.name),
                 textMember(*u, "role", me.user.role)}) {
    if (e) return contract::fail(unreadable(*e));
  }
  return me;
}

// {code, msg} of an error reply; both empty when the body does not decode.
std::pair<std::string, std::string> decodeError(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return {};
  std::string code, msg;
  if (textMember(j, "code", code) || textMember(j, "msg", msg)) return {};
  return {code, msg};
}

struct Transfer {
  const Context* ctx;
  std::string body;
};

// The limit is on the sum of all chunks, 1,048,576 bytes. Returning fewer bytes than given makes
// libcurl fail the transfer, so do_ reports an oversized reply as OFFLINE.
size_t onData(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t len = size * n;
  if (t->body.size() + len > kMaxReply) return 0;  // ends the transfer
  t->body.append(p, len);
  return len;
}

// Nonzero makes libcurl abort, which is how a stop request ends a transfer already under way.
int onProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(ud)->ctx->stop.stop_requested() ? 1 : 0;
}

}  // namespace

bool sessionEnding(std::string_view code) {
  return code == "SESSION_EXPIRED" || code == "SESSION_REVOKED" || code == "REFRESH_REUSED";
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// https to any host passes; http passes only when loopbackHost accepts the host. An address that
// does not parse leaves host empty and is refused.
Result<> checkServiceAddress(std::string_view base, std::string_view what) {
  auto refuse = [&] {
    return contract::fail(Error::plain(fmt::format(
        "la dirección del {} tiene que empezar con https:// (http:// solo hacia este mismo equipo): {}", what, base)));
  };
  CURLU* u = curl_url();
  if (!u) return refuse();
  std::string scheme, host;
  if (curl_url_set(u, CURLUPART_URL, std::string(base).c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = lower(part);
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  if (host.empty()) return refuse();
  if (scheme == "https" || (scheme == "http" && loopbackHost(host))) return {};
  return refuse();
}

std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view s) {
  auto t = contract::parseInstant(s, /*lenient=*/true);
  if (!t) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(t->utc) + t->fraction;
}

// ---- Client ----

Client::Client(std::string base, std::chrono::milliseconds timeout, std::shared_ptr<Store> store, std::string version,
               Clock now)
    : base_(std::move(base)),
      timeout_(timeout),
      store_(std::move(store)),
      version_(std::move(version)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

Result<std::shared_ptr<Client>> Client::New(std::string base, std::chrono::milliseconds timeout,
                                            std::shared_ptr<Store> store, std::string version, Clock now) {
  if (auto r = checkServiceAddress(base, "servicio de cuentas"); !r) return std::unexpected(r.error());
  globalInit();
  return std::shared_ptr<Client>(new Client(std::move(base), timeout, std::move(store), std::move(version), std::move(now)));
}

Result<> Client::do_(const Context& ctx, std::string_view method, std::string_view path, const std::string& bearer,
                     const std::optional<std::string>& body, std::string* reply) {
  // The request's limit: the client's, or less when the caller's ends first.
  auto limit = timeout_;
  if (ctx.deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline - std::chrono::steady_clock::now());
    // With a 10 s timeout and 3 s left the limit is 3,000 ms; a deadline already past makes it
    // negative.
    limit = std::min(limit, left);
  }

  Transfer t{&ctx, {}};
  long status = 0;
  bool answered = false;
  // Zero would mean no time limit to CURLOPT_TIMEOUT_MS, so a spent limit skips the request and
  // ends as OFFLINE below.
  if (limit > 0ms && !ctx.stop.stop_requested()) {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string url = base_ + std::string(path);
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    std::string auth;
    if (!bearer.empty()) {
      auth = "Authorization: Bearer " + bearer;
      headers = curl_slist_append(headers, auth.c_str());
    }
    if (h && headers) {
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
      // A redirect is not followed, so the token and the password go to base_ alone.
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body ? body->size() : 0));
        // libcurl does not copy these bytes: body must stay alive until curl_easy_perform returns.
        // The empty literal keeps a POST without a body from taking its data from the read
        // callback.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
      } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      }
      // Any HTTP status counts as an answer, even 500; a timeout, a stop or a failed connection
      // leaves answered false.
      if (curl_easy_perform(h) == CURLE_OK) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        answered = status > 0;
      }
    }
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }

  {
    std::lock_guard lk(mu_);
    online_ = answered;
  }
  if (!answered) return contract::fail(offline());

  if (status < 400) {
    if (reply && status != 204) *reply = std::move(t.body);
    return {};
  }
  auto [code, msg] = decodeError(t.body);
  // A body without a usable code, such as a proxy's HTML page with status 502, gets a general code
  // and a message with the number.
  if (code.empty()) {
    code = "ACCOUNT_SERVICE_ERROR";
    msg = fmt::format("el servicio de cuentas respondió con el estado {}", status);
  }
  if (sessionEnding(code)) endSession();
  return contract::fail(std::move(code), std::move(msg));
}

void Client::endSession() {
  {
    std::lock_guard lk(mu_);
    access_.clear();
    held_.clear();
  }
  (void)store_->Delete();
  // Called without mu_, so the callback may ask Online or HasSession. When Access led here its
  // turn is still taken, and Login, Access or Logout called from the callback would wait for it.
  if (onEnded_) onEnded_();
}

Result<> Client::keep(const session& s, bool renewal) {
  auto stored = store_->Set(s.refresh_token);
  if (!stored && !renewal) return contract::fail(Error::wrap("guardar la sesión en el llavero", stored.error()));
  // A renewal has already spent the stored token at the service: the new
  // pair is the session now, stored or not.
  std::lock_guard lk(mu_);
  // A token the store refused waits in held_ for storeHeld to try again; one that was stored
  // empties it.
  held_ = stored ? std::string() : s.refresh_token;
  access_ = s.access_token;
  accessExp_ = s.access_expires_at;
  return {};
}

void Client::storeHeld() {
  std::string held;
  {
    std::lock_guard lk(mu_);
    held = held_;
  }
  if (held.empty() || !store_->Set(held)) return;
  std::lock_guard lk(mu_);
  if (held_ == held) held_.clear();
}

// The caller holds mu_. A token with 61 s left is returned; with exactly 60 s left it is not.
std::optional<std::string> Client::cachedLocked() const {
  if (!access_.empty() && accessExp_ - now_() > kRenewMargin) return access_;
  return std::nullopt;
}

// Takes the turn for a session change, waiting until busy_ is false, the deadline passes or a stop
// is requested. On false the turn was not taken and leave must not be called.
bool Client::enter(const Context& ctx) {
  std::unique_lock lk(mu_);
  auto idle = [this] { return !busy_; };
  if (!busy_) {
    busy_ = true;
    return true;
  }
  ++waiters_;
  // Wakes waitForWaiters, which watches waiters_ on the same condition variable.
  idle_.notify_all();
  bool ok = ctx.deadline ? idle_.wait_until(lk, ctx.stop, *ctx.deadline, idle) : idle_.wait(lk, ctx.stop, idle);
  --waiters_;
  if (!ok) return false;
  busy_ = true;
  return true;
}

void Client::leave() {
  {
    std::lock_guard lk(mu_);
    busy_ = false;
  }
  // A single wake-up could go to waitForWaiters instead of a waiting session change, so all are
  // woken.
  idle_.notify_all();
}

namespace {
// Leaves the client's session change on every way out.
template <class F>
struct OnExit {
  F f;
  ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;
}  // namespace

Result<> Client::Login(const Context& ctx, const std::string& email, const std::string& password) {
  if (!enter(ctx)) return contract::fail(offline());
  // Set up only after enter succeeded: otherwise leave would free a turn that another call holds.
  OnExit done{[this] { leave(); }};
  json body{{"app_version", version_}, {"email", email}, {"password", password}, {"platform", "macos"}};
  std::string reply;
  if (auto r = do_(ctx, "POST", "/v1/auth/login", {}, body.dump(), &reply); !r) return r;
  auto s = decodeSession(reply);
  if (!s) return std::unexpected(s.error());
  return keep(*s, /*renewal=*/false);
}

Result<std::string> Client::Access(const Context& ctx) {
  {
    std::lock_guard lk(mu_);
    // A held token skips this shortcut, so that each call tries the store again until it takes the
    // token.
    if (auto t = cachedLocked(); t && held_.empty()) return *t;
  }
  if (!enter(ctx)) return contract::fail(offline());
  OnExit done{[this] { leave(); }};
  // A session the store refused earlier is stored as soon as it takes it.
  storeHeld();
  std::string token;
  {
    // The renewal we may have waited for has left a fresh token.
    std::lock_guard lk(mu_);
    if (auto t = cachedLocked()) return *t;
    // held_ comes before the store: what the store still has then was spent by the last renewal.
    token = held_;
  }
  if (token.empty()) {
    auto stored = store_->Get();
    if (!stored || stored->empty()) return contract::fail(unauthorized());
    token = std::move(*stored);
  }
  std::string reply;
  if (auto r = do_(ctx, "POST", "/v1/auth/refresh", {}, json{{"refresh_token", token}}.dump(), &reply); !r) {
    // Without an answer, or with an unreadable one, the session may still be
    // good; any refusal ends it (a session-ending code has ended it already).
    if (!r.error().is("OFFLINE") && r.error().coded() && !sessionEnding(r.error().coded()->code())) endSession();
    return std::unexpected(r.error());
  }
  auto s = decodeSession(reply);
  if (!s) return std::unexpected(s.error());
  if (auto k = keep(*s, /*renewal=*/true); !k) return std::unexpected(k.error());
  return s->access_token;
}

// The comparison matters when another call has already renewed: Forget("t1") leaves a newer "t2"
// in place. The refresh token stays, so the next Access renews.
void Client::Forget(const std::string& token) {
  std::lock_guard lk(mu_);
  if (!token.empty() && access_ == token) access_.clear();
}

// Access has given its turn back before the GET, so a slow reply here does not hold up a login or
// a renewal.
Result<Me> Client::Me(const Context& ctx) {
  auto token = Access(ctx);
  if (!token) return std::unexpected(token.error());
  std::string reply;
  if (auto r = do_(ctx, "GET", "/v1/me", *token, std::nullopt, &reply); !r) return std::unexpected(r.error());
  return decodeMe(reply);
}

Result<> Client::Logout(const Context& ctx) {
  if (!enter(ctx)) return contract::fail(offline());
  OnExit done{[this] { leave(); }};
  std::string token;
  {
    std::lock_guard lk(mu_);
    // Memory is emptied before the request, so Access cannot hand out the old token meanwhile;
    // without a cached token the service is not told.
    token = std::exchange(access_, {});
    held_.clear();
  }
  // The service is told when we can; its answer changes nothing here.
  if (!token.empty()) (void)do_(ctx, "POST", "/v1/auth/logout", token, std::nullopt, nullptr);
  return store_->Delete();
}

bool Client::HasSession() const {
  {
    std::lock_guard lk(mu_);
    if (!held_.empty()) return true;
  }
  auto t = store_->Get();
  return t && !t->empty();
}

bool Client::waitForWaiters(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(mu_);
  return idle_.wait_for(lk, limit, [&] { return waiters_ >= n; });
}

// Tells how the last request ended, not the present state of the network; a stopped or expired
// request also sets it to false.
bool Client::Online() const {
  std::lock_guard lk(mu_);
  return online_;
}

}  // namespace quelvas::account
