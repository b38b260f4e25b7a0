#include "core/server/server.hpp"

#include <httplib.h>

#include <thread>

#include "core/server/log.hpp"

namespace quelvas::server {

namespace {
constexpr std::string_view kBearer = "Bearer ";

class SinkWriter final : public StreamWriter {
 public:
  explicit SinkWriter(httplib::DataSink& sink) : sink_(sink) {}
  bool write(std::string_view data) override { return sink_.write(data.data(), data.size()); }
  // A client that closed its end reads as not writable.
  bool alive() override { return sink_.is_writable(); }

 private:
  httplib::DataSink& sink_;
};
}  // namespace

Server::Server(store::Database& db, std::string token, std::string actor)
    : db_(db), token_(std::move(token)), actor_(std::move(actor)), now_([] { return std::chrono::system_clock::now(); }) {}

std::unique_ptr<Server> Server::New(store::Database& db, std::string token, std::string actor) {
  std::unique_ptr<Server> s(new Server(db, std::move(token), std::move(actor)));
  s->svc_ = std::make_unique<flow::Service>(db);
  s->svc_->SetActor(s->actor_);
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

void Server::ServeHTTP(Request& req, Response& res) const {
  if (!req.header("Origin").empty()) {
    writeErr(res, Error("FORBIDDEN_ORIGIN", "el núcleo no atiende peticiones de un navegador"));
    return;
  }
  std::string auth = req.header("Authorization");
  std::string_view presented = auth;
  if (presented.size() >= kBearer.size() && presented.starts_with(kBearer)) presented.remove_prefix(kBearer.size());
  if (!tokenMatches(presented)) {
    writeErr(res, Error("UNAUTHORIZED", "falta el token de arranque o no corresponde"));
    return;
  }
  mux_.dispatch(req, res);
}

// ---- HttpServer ----

HttpServer::HttpServer(Server& api) : api_(api), http_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& hreq, httplib::Response& hres) {
    Request req;
    req.method = hreq.method;
    req.path = hreq.path;
    req.body = hreq.body;
    for (const auto& [k, v] : hreq.headers) req.headers.emplace_back(k, v);
    // Only the query string of the target counts (never a form body).
    if (auto q = hreq.target.find('?'); q != std::string::npos) {
      httplib::Params ps;
      httplib::detail::parse_query_text(hreq.target.substr(q + 1), ps);
      for (const auto& [k, v] : ps) req.queryItems.emplace_back(k, v);
    }
    Response res;
    api_.ServeHTTP(req, res);
    hres.status = res.status;
    for (const auto& [k, v] : res.headers) hres.set_header(k, v);
    if (res.stream) {
      // The provider runs the whole stream in one call, then ends the chunked
      // answer. The status and headers have gone out before it starts.
      hres.set_chunked_content_provider(res.contentType, [stream = std::move(res.stream)](size_t, httplib::DataSink& sink) {
        SinkWriter w(sink);
        stream(w);
        sink.done();
        return true;
      });
    } else if (!res.contentType.empty()) {
      hres.set_content(res.body, res.contentType);
    }
  };
  // One catch-all per method: the gate and our own router decide everything.
  const std::string all = ".*";
  http_->Get(all, handler);
  http_->Post(all, handler);
  http_->Put(all, handler);
  http_->Patch(all, handler);
  http_->Delete(all, handler);
  http_->Options(all, handler);
  // A request's header must arrive within 10 s; an idle kept-alive
  // connection is dropped after 1 s so the shut-down is not held up by it.
  http_->set_read_timeout(10, 0);
  http_->set_keep_alive_timeout(1);
  // Answers go out at once: without this a kept-alive connection waits on
  // the client's delayed acknowledgement (about 40 ms) between writes.
  http_->set_tcp_nodelay(true);
  // A client that takes nothing for 2 s is given up, so a stalled event
  // stream cannot hold the shut-down past its limit.
  http_->set_write_timeout(2, 0);
  // Our own pool: each open event stream holds one worker. The pool is made
  // when the accept loop starts, which is also the first moment stop() works.
  http_->new_task_queue = [this]() -> httplib::TaskQueue* {
    bool stopNow;
    {
      std::lock_guard lk(mu_);
      running_ = true;
      stopNow = stopping_;
    }
    if (stopNow) http_->stop();
    return new httplib::ThreadPool(std::max(32u, std::thread::hardware_concurrency()));
  };
}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::listen() {
  int port = http_->bind_to_any_port("127.0.0.1");
  if (port < 0) return contract::fail(Error::plain("no se pudo abrir un puerto en 127.0.0.1"));
  return port;
}

Result<> HttpServer::serve() {
  bool ok = http_->listen_after_bind();
  bool asked;
  {
    std::lock_guard lk(mu_);
    ended_ = true;
    asked = stopping_;
  }
  if (ok && asked) return {};
  return contract::fail(Error::plain("el servidor HTTP dejó de atender"));
}

void HttpServer::shutdown() {
  bool stopNow;
  {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    stopping_ = true;
    stopNow = running_ && !ended_;
  }
  api_.beginShutdown();
  if (stopNow) http_->stop();
}

}  // namespace quelvas::server
