#include "core/server/server.hpp"

#include <algorithm>

#include "core/server/log.hpp"

namespace quelvas::server {

namespace {
constexpr std::string_view kBearer = "Bearer ";

// Whether a Host header names this machine: "127.0.0.1" or "localhost" (any
// case), with or without a port. Anything else may be a page whose name was
// pointed at 127.0.0.1 (DNS rebinding).
bool loopbackHost(std::string_view host) {
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    auto port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || equalFold(host, "localhost");
}
}  // namespace

Server::Server(store::Database& db, std::string token)
    : db_(db),
      token_(std::move(token)),
      now_([] { return std::chrono::system_clock::now(); }),
      backups_(db, [this] { return now_(); }, [this](std::string msg) { events_.notice(std::move(msg)); }),
      faults_(backups_.faults()) {}

std::unique_ptr<Server> Server::New(store::Database& db, std::string token, std::string actor) {
  std::unique_ptr<Server> s(new Server(db, std::move(token)));
  s->svc_ = std::make_unique<flow::Service>(db);
  s->svc_->SetActor(std::move(actor));
  s->reads_ = makeReadSide(db);
  s->svc_->SetLookups(s->lookups());
  s->routes();
  return s;
}

void Server::beginShutdown() {
  // Every open event stream ends, so the shut-down is not held up by them.
  events_.close();
  // Account calls in flight give up instead of holding the shut-down.
  stopping_.request_stop();
  identity_.request_stop();
}

bool Server::tokenMatches(std::string_view presented) const {
  if (presented.empty() || presented.size() != token_.size()) return false;
  // Every byte is looked at whatever the outcome, so the time taken does not
  // tell how much of the token was right.
  volatile unsigned char acc = 0;
  for (size_t i = 0; i < presented.size(); ++i) {
    acc = acc | static_cast<unsigned char>(presented[i] ^ token_[i]);
  }
  return acc == 0;
}

Result<> Server::admit(const Request& req) const {
  // A request without a Host (HTTP/1.0) comes from no browser; one with two
  // is malformed.
  size_t hosts = req.headerCount("Host");
  if (hosts > 1 || (hosts == 1 && !loopbackHost(req.header("Host")))) {
    return contract::fail("FORBIDDEN_HOST", "el núcleo solo atiende peticiones dirigidas a 127.0.0.1 o localhost");
  }
  if (!req.header("Origin").empty()) {
    return contract::fail("FORBIDDEN_ORIGIN", "el núcleo no atiende peticiones de un navegador");
  }
  std::string auth = req.header("Authorization");
  std::string_view presented = auth;
  if (presented.size() >= kBearer.size() && presented.starts_with(kBearer)) presented.remove_prefix(kBearer.size());
  if (!tokenMatches(presented)) return contract::fail("UNAUTHORIZED", "falta el token de arranque o no corresponde");
  return {};
}

void Server::ServeHTTP(Request& req, Response& res) const {
  if (auto ok = admit(req); !ok) {
    writeErr(res, ok.error());
    return;
  }
  route(req, res);
}

}  // namespace quelvas::server
