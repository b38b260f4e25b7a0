// The account session: the attachment of the account client at start-up, the
// signed-in user's identity in the settings, and the session endpoints.
#include <chrono>

#include "core/server/handlers.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

namespace {

using namespace std::chrono_literals;

// How long the start-up identity refresh may take in all.
constexpr auto kIdentityRefreshLimit = 15s;

Error noAccountService() {
  return Error("NOT_IMPLEMENTED", "este núcleo funciona sin el servicio de cuentas: no se puede iniciar sesión");
}

}  // namespace

void Server::SetAccount(std::shared_ptr<account::Client> client) {
  account_ = std::move(client);
  if (std::string id = setting("user_id"); !id.empty()) svc_->SetActor(id);
  if (!account_) return;
  // A session the service ends while the core runs (an expired one, found
  // by the sync worker) is announced like a sign-out.
  account_->OnSessionEnded([this] { events_.publish(wire::kSessionChanged, toJson(sessionView())); });
  if (!account_->HasSession()) return;
  identity_ = std::jthread([this](std::stop_token stop) {
    auto ctx = account::Context::withTimeout(kIdentityRefreshLimit, std::move(stop));
    // A failure keeps the stored identity; the session is announced anyway.
    (void)refreshIdentity(ctx);
    events_.publish(wire::kSessionChanged, toJson(sessionView()));
  });
}

std::string Server::setting(std::string_view key) const {
  // One row on its own: not through a view's snapshot, whose memory of the
  // unpublished operations a damaged queue keeps from being read (the
  // session would then read as signed out).
  auto row = lookups().query_one("SELECT value FROM settings WHERE key = ?", {std::string(key)});
  if (!row || !*row) return {};
  return (**row)[0].as_text();
}

Result<> Server::setSettings(const std::map<std::string, std::string>& values) {
  // All of them or none: a session's user is never left half written.
  auto tx = db_.begin();
  if (!tx) return std::unexpected(tx.error());
  for (const auto& [key, value] : values) {
    auto r = value.empty() ? tx->exec("DELETE FROM settings WHERE key = ?", {key})
                           : tx->exec("INSERT INTO settings(key, value) VALUES (?, ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                      {key, value});
    if (!r) return std::unexpected(r.error());
  }
  return tx->commit();
}

Session Server::sessionView() const {
  Session v;
  if (!account_) return v;
  v.online = account_->Online();
  std::string id = setting("user_id");
  if (id.empty()) return v;
  SessionUser user{id, setting("user_name"), setting("user_role")};
  (account_->HasSession() ? v.user : v.last_user) = std::move(user);
  return v;
}

void Server::clearSessionErrors() {
  // The failures that only said nobody was signed in are over; the next
  // pass says how publishing stands.
  auto cleared = queryStrings(db_,
                              "UPDATE sync_state SET last_error = NULL, last_error_at = NULL "
                              "WHERE json_extract(last_error, '$.code') IN "
                              "('UNAUTHORIZED', 'SESSION_EXPIRED', 'SESSION_REVOKED', 'REFRESH_REUSED') "
                              "RETURNING tournament_id");
  kickSync();
  if (cleared) {
    for (const auto& id : *cleared) publishSync(id);
  }
}

Result<> Server::refreshIdentity(const account::Context& ctx) {
  if (!account_) return contract::fail(noAccountService());
  auto me = account_->Me(ctx);
  if (!me) return std::unexpected(me.error());
  // Operations must never be recorded under an empty actor.
  if (me->user.id.empty()) {
    return contract::fail(Error::plain("respuesta ilegible del servicio de cuentas: falta el usuario"));
  }
  if (auto r = setSettings({{"user_id", me->user.id}, {"user_name", me->user.name}, {"user_role", me->user.role}}); !r) {
    return r;
  }
  svc_->SetActor(me->user.id);
  return {};
}

Result<> getSession(Server& api, Response& w, const Request&) {
  writeJSON(w, 200, api.sessionView());
  return {};
}

Result<> login(Server& api, Response& w, const Request& r) {
  if (!api.account()) return contract::fail(noAccountService());
  LoginBody body;
  if (auto e = readJSON(r, body); !e) return e;
  auto ctx = account::Context::cancelledBy(api.stopping());
  if (auto e = api.account()->Login(ctx, body.email, body.password); !e) return e;
  if (auto e = api.refreshIdentity(ctx); !e) return e;
  api.clearSessionErrors();
  api.events().publish(wire::kSessionChanged, toJson(api.sessionView()));
  writeJSON(w, 200, api.sessionView());
  return {};
}

Result<> logout(Server& api, Response& w, const Request&) {
  if (api.account()) {
    if (auto e = api.account()->Logout(account::Context::cancelledBy(api.stopping())); !e) return e;
  }
  if (auto e = api.setSettings({{"user_id", ""}, {"user_name", ""}, {"user_role", ""}}); !e) return e;
  api.events().publish(wire::kSessionChanged, toJson(api.sessionView()));
  w.status = 204;
  return {};
}

}  // namespace quelvas::server
