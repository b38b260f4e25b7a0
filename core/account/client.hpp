#pragma once
// The core's client of the operator's online account service: sign-in with
// e-mail and password, the refresh token kept in a Store, the short-lived
// access token held in memory and renewed with it, the signed-in user, and
// sign-out. One Client per process, shared by every task.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/account/store.hpp"
#include "core/contract/error.hpp"

namespace quelvas::account {

// What a caller gives every network operation: a way to cancel it and an
// optional time limit of its own (each request also has the client's).
struct Context {
  std::stop_token stop;
  std::optional<std::chrono::steady_clock::time_point> deadline;

  static Context cancelledBy(std::stop_token st) { return {std::move(st), std::nullopt}; }
  static Context withTimeout(std::chrono::milliseconds limit, std::stop_token st = {}) {
    return {std::move(st), std::chrono::steady_clock::now() + limit};
  }
  bool done() const {
    return stop.stop_requested() || (deadline && std::chrono::steady_clock::now() >= *deadline);
  }
};

// The signed-in user as the account service gives it.
struct User {
  std::string id;
  std::string name;
  std::string role;
  bool operator==(const User&) const = default;
};
struct Me {
  User user;
};

// A session reply: the new token pair.
struct session {
  std::string access_token;
  std::chrono::system_clock::time_point access_expires_at;
  std::string refresh_token;
  std::chrono::system_clock::time_point refresh_expires_at;
};

// Codes that end the session wherever they come back.
bool sessionEnding(std::string_view code);

// Whether `base` may carry passwords and tokens: "https://", or "http://" to
// a loopback host (the local stand-in). Otherwise an error naming `what`.
Result<> checkServiceAddress(std::string_view base, std::string_view what);

// Once per process, before any other thread starts (libcurl's global set-up).
void globalInit();

class Client {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `base` is used unchanged: each request path is appended to it. `timeout`
  // bounds every request. Fails when the address would send secrets in clear.
  static Result<std::shared_ptr<Client>> New(std::string base, std::chrono::milliseconds timeout,
                                             std::shared_ptr<Store> store, std::string version, Clock now = nullptr);

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Signs in; on success the refresh token is stored and the access token
  // cached. The service's refusal codes come back unchanged.
  Result<> Login(const Context& ctx, const std::string& email, const std::string& password);
  // A valid access token, renewed when 60 s or less remain. One renewal runs
  // at a time; a caller that waited for one takes its result.
  Result<std::string> Access(const Context& ctx);
  // The signed-in user.
  Result<account::Me> Me(const Context& ctx);
  // Tells the service (when an access token is cached) and forgets the
  // stored session.
  Result<> Logout(const Context& ctx);
  // A refresh token is stored, or one renewed while the store refused it is
  // held until it can be stored.
  bool HasSession() const;
  // Forgets the cached access token when it is `token` (the publishing
  // service refused it), so that the next Access renews it.
  void Forget(const std::string& token);
  // Called, on the thread that noticed it, whenever the service ends the
  // session (a session-ending code, a refused renewal). Set before any
  // other thread uses the client.
  void OnSessionEnded(std::function<void()> f) { onEnded_ = std::move(f); }
  // The last request to the service got an answer.
  bool Online() const;

  const std::string& base() const { return base_; }
  // Waits until `n` callers wait for a renewal, sign-in or sign-out in
  // progress, at most `limit`; true when that happened. For tests, which
  // must not poll.
  bool waitForWaiters(size_t n, std::chrono::milliseconds limit) const;

 private:
  Client(std::string base, std::chrono::milliseconds timeout, std::shared_ptr<Store> store, std::string version,
         Clock now);

  // One request: body (JSON text) or none; reply filled from a success body
  // when asked for. Errors: OFFLINE, the service's code, ACCOUNT_SERVICE_ERROR,
  // or an uncoded decoding failure.
  Result<> do_(const Context& ctx, std::string_view method, std::string_view path, const std::string& bearer,
               const std::optional<std::string>& body, std::string* reply);
  // Stores the new refresh token and caches the access token. A renewal
  // (`renewal`) whose token the store refuses keeps the session in memory
  // instead: the access token is cached and the new refresh token is held
  // to be stored later; the stored one stays as it was. A sign-in fails.
  Result<> keep(const session& s, bool renewal);
  // Tries again to store a held refresh token; inside a session change.
  void storeHeld();
  // Drops the session here and in the store, and says so.
  void endSession();
  // The cached access token when more than 60 s remain; under mu_.
  std::optional<std::string> cachedLocked() const;
  // Waits until no other session change (renewal, sign-in, sign-out) runs,
  // then marks one running. False when the context ended first.
  bool enter(const Context& ctx);
  void leave();

  const std::string base_;
  const std::chrono::milliseconds timeout_;
  const std::shared_ptr<Store> store_;
  const std::string version_;
  const Clock now_;

  mutable std::mutex mu_;
  std::string access_;
  std::chrono::system_clock::time_point accessExp_{};
  bool online_ = false;
  // A renewed refresh token the store has not taken yet (a full disk): the
  // one to renew with, and to store at the next chance.
  std::string held_;
  // One session change at a time; mu_ is never held during its request.
  bool busy_ = false;
  size_t waiters_ = 0;
  mutable std::condition_variable_any idle_;
  std::function<void()> onEnded_;
};

// RFC 3339 instant ("2024-03-09T21:30:05Z", with or without a fraction, "Z"
// or a numeric offset); none when malformed.
std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view s);

}  // namespace quelvas::account
