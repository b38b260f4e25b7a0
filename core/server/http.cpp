// The HTTP host of the local API. cpp-httplib parses each request and writes
// each answer; which connection is served when, and on which thread, is ours:
//
//  - one reactor thread accepts connections and waits on all of them at once
//    until a request's whole header is in (or its deadline passes);
//  - a pool of workers serves complete requests: the gate first, then the
//    body (only when admitted, and never one over the limit), then the router;
//  - each event stream runs on a thread of its own, up to a cap;
//  - a connection kept alive goes back to the reactor between requests.
//
// So no client can hold a worker by sending slowly, by sending nothing, or by
// keeping streams open, and a request that finds no worker soon is answered
// 503 instead of waiting without end.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "core/server/server.hpp"

namespace quelvas::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kEventsPath = wire::routes::events.pattern;
// How long, and how much, a connection that is being closed keeps reading
// (and dropping) of what its client still sends, so that a client still busy
// sending a small body reads the answer rather than a reset. A flood is cut
// off at the byte limit.
constexpr milliseconds kLinger{1000};
constexpr size_t kLingerBytes = 1024 * 1024;
// Requests on one kept-alive connection (the "max" its answers announce).
constexpr size_t kRequestsPerConnection = 1000;
// How long accepting rests when the process has no descriptor left.
constexpr milliseconds kAcceptPause{100};

// One accepted connection and the bytes read from it that no request has used
// yet. Owned by one thread at a time: the reactor, a worker or a stream.
struct Conn {
  explicit Conn(int fd) : fd(fd) {}
  ~Conn() { ::close(fd); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  std::string_view pending() const { return std::string_view(in).substr(pos); }

  const int fd;
  std::string in;
  size_t pos = 0;
  size_t served = 0;
  size_t dropped = 0;  // bytes read and dropped while draining
  // In the reactor: when the connection is given up; whether a byte of the
  // next request has come; whether it only drains before closing.
  Clock::time_point deadline;
  bool started = false;
  bool draining = false;
  // While queued for a worker.
  Clock::time_point queuedAt;
  // While a request is served: whether our handler saw it (otherwise
  // cpp-httplib refused it on its own), and whether the connection must end
  // after the answer (a body left unread).
  bool handled = false;
  bool close = false;
  // The parts of the request's header too long for cpp-httplib's reader,
  // taken out of what it reads: the request target, and header fields.
  std::string longTarget;
  std::vector<std::pair<std::string, std::string>> longFields;
};

// How far the header of the next request on a connection has come. The limit
// holds for the whole header, from the request line to the blank line that
// ends it, however its bytes arrive.
enum class HeaderState { partial, complete, tooLarge };

HeaderState headerState(const Conn& c, size_t limit) {
  auto p = c.pending();
  auto end = p.find("\r\n\r\n");
  if (end == std::string_view::npos) return p.size() > limit ? HeaderState::tooLarge : HeaderState::partial;
  return end + 4 > limit ? HeaderState::tooLarge : HeaderState::complete;
}

Error headerTooLarge(size_t limit) {
  return Error("HEADER_TOO_LARGE", fmt::format("la cabecera de la petición pasa el máximo de {} bytes", limit));
}

// cpp-httplib reads a request line of at most CPPHTTPLIB_REQUEST_URI_MAX_LENGTH
// bytes and header lines of at most CPPHTTPLIB_HEADER_MAX_LENGTH, and answers
// a longer one itself, with an empty body. Our limit is the whole header's,
// so a longer line is taken out of the complete header pending on `c` before
// cpp-httplib reads it: the target of the request line is kept aside (the
// line keeps "/"), and so is a header field (the line goes), each to be put
// back into the request. The fields that frame the body stay with
// cpp-httplib, which reads the body by them: one that long is refused.
std::optional<Error> fitLongLines(Conn& c) {
  c.longTarget.clear();
  c.longFields.clear();
  std::string_view p = c.pending();
  const size_t lines = p.find("\r\n\r\n") + 2;  // the lines, each with its CRLF
  std::string kept;
  bool changed = false;
  for (size_t at = 0; at < lines;) {
    size_t next = std::min(p.find('\n', at) + 1, lines);
    std::string_view line = p.substr(at, next - at);
    const bool first = at == 0;
    at = next;
    // A line that does not end in CRLF is passed over by cpp-httplib as it
    // is; so is a line within its reader's size.
    const size_t max = first ? CPPHTTPLIB_REQUEST_URI_MAX_LENGTH : CPPHTTPLIB_HEADER_MAX_LENGTH;
    if (line.size() <= max || !line.ends_with("\r\n")) {
      kept += line;
      continue;
    }
    line.remove_suffix(2);
    if (first) {
      auto from = line.find(' ');
      auto to = line.rfind(' ');
      if (from == std::string_view::npos || to <= from + 1) {
        kept += line;
        kept += "\r\n";
        continue;
      }
      c.longTarget = line.substr(from + 1, to - from - 1);
      kept += fmt::format("{}/{}\r\n", line.substr(0, from + 1), line.substr(to));
      changed = true;
      continue;
    }
    changed = true;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a field: cpp-httplib drops it too
    std::string_view name = line.substr(0, colon);
    if (equalFold(name, "Content-Length")) {
      return Error("INVALID_BODY", "cuerpo inválido: Content-Length no es un número de bytes");
    }
    if (equalFold(name, "Transfer-Encoding")) {
      return Error("INVALID_BODY", "cuerpo inválido: solo se admite Transfer-Encoding chunked");
    }
    // The value as cpp-httplib gives it: blanks around it dropped, %XX decoded.
    std::string_view value = line.substr(colon + 1);
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    c.longFields.emplace_back(name, httplib::detail::decode_url(std::string(value), false));
  }
  if (changed) c.in.replace(c.pos, lines + 2, kept + "\r\n");
  return std::nullopt;
}

// The connection whose request this thread is serving.
thread_local Conn* tServing = nullptr;

// Waits until `fd` is ready for `events` or `until` passes.
bool waitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0 && Clock::now() >= until) return false;
  }
}

// The connection as cpp-httplib's stream: the bytes already read first, then
// the socket, every read bounded by the request's deadline and every write by
// the write time.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(Conn& c, Clock::time_point readBy, milliseconds writeTime)
      : c_(c), readBy_(readBy), writeTime_(writeTime) {}

  bool is_readable() const override { return c_.pos < c_.in.size() || waitFor(c_.fd, POLLIN, readBy_); }

  // A client that has closed its end is not writable: this is how an event
  // stream learns that its reader went away.
  bool is_writable() const override { return waitFor(c_.fd, POLLOUT, Clock::now() + writeTime_) && alive(); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.pos < c_.in.size()) {
      size_t n = std::min(size, c_.in.size() - c_.pos);
      std::memcpy(ptr, c_.in.data() + c_.pos, n);
      c_.pos += n;
      if (c_.pos == c_.in.size()) {
        c_.in.clear();
        c_.pos = 0;
      }
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!waitFor(c_.fd, POLLIN, readBy_)) return -1;
      ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      return n;
    }
  }

  // Writes everything or fails.
  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitFor(c_.fd, POLLOUT, Clock::now() + writeTime_)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(&::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(&::getsockname, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  bool alive() const {
    pollfd p{c_.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    if (p.revents & (POLLERR | POLLHUP)) return false;
    char b;
    ssize_t n = ::recv(c_.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
  }
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (get(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(a.sin_port);
  }

  Conn& c_;
  Clock::time_point readBy_;
  milliseconds writeTime_;
};

// Sends what the socket takes at once; the rest is dropped.
void sendNow(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

std::string_view reasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// A whole answer with the error body, for a connection that is closed after it.
std::string errorAnswer(const Error& e) {
  Response r;
  writeErr(r, e);
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     r.status, reasonOf(r.status), r.contentType, r.body.size(), r.body);
}

// The request line's method and path (without the query).
std::pair<std::string_view, std::string_view> requestLine(std::string_view head) {
  auto sp = head.find(' ');
  if (sp == std::string_view::npos) return {};
  auto method = head.substr(0, sp);
  auto target = head.substr(sp + 1);
  target = target.substr(0, std::min(target.find(' '), target.find("\r\n")));
  return {method, target.substr(0, target.find('?'))};
}

Error tooLarge(size_t limit) {
  return Error("BODY_TOO_LARGE", fmt::format("el cuerpo de la petición pasa el máximo de {} bytes", limit));
}

// What the request says of its body.
struct BodyPlan {
  enum { None, Length, Chunked } kind = None;
  uint64_t length = 0;
};

Result<BodyPlan> bodyPlan(const httplib::Request& h) {
  if (h.has_header("Transfer-Encoding")) {
    if (!equalFold(h.get_header_value("Transfer-Encoding"), "chunked") || h.get_header_value_count("Transfer-Encoding") > 1) {
      return contract::fail("INVALID_BODY", "cuerpo inválido: solo se admite Transfer-Encoding chunked");
    }
    return BodyPlan{BodyPlan::Chunked};
  }
  if (!h.has_header("Content-Length")) return BodyPlan{};  // no body: nothing to wait for
  std::string text = h.get_header_value("Content-Length");
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      h.get_header_value_count("Content-Length") > 1) {
    return contract::fail("INVALID_BODY", "cuerpo inválido: Content-Length no es un número de bytes");
  }
  return BodyPlan{n ? BodyPlan::Length : BodyPlan::None, n};
}

// The request's header fields: those cpp-httplib read, then those too long
// for it.
std::vector<std::pair<std::string, std::string>> headersOf(const httplib::Request& h, const Conn& c) {
  std::vector<std::pair<std::string, std::string>> out(h.headers.begin(), h.headers.end());
  out.insert(out.end(), c.longFields.begin(), c.longFields.end());
  return out;
}

}  // namespace

struct HttpServer::Impl {
  Impl(Server& api, HttpLimits limits);

  // ---- threads ----
  // Accepts and reads until the shut-down; false when the listener failed.
  bool reactor();
  void worker();
  void stream(std::unique_ptr<Conn> c);

  // Serves the request whose header is pending on `c`; whether the
  // connection may carry another.
  bool serveOne(Conn& c, bool last);
  // A served connection goes back to the reactor: to wait for its next
  // request, or to drain and close.
  void release(std::unique_ptr<Conn> c, bool keep);
  // A connection whose next header is complete goes to a worker or a stream
  // thread, one whose header is over the limit is refused; what is not
  // handed on comes back (to wait for more, or to drain).
  std::unique_ptr<Conn> advance(std::unique_ptr<Conn> c);
  std::unique_ptr<Conn> dispatch(std::unique_ptr<Conn> c);
  // Answers with the error body and prepares the connection to drain.
  std::unique_ptr<Conn> refuse(std::unique_ptr<Conn> c, const Error& e);
  void wake();

  // ---- requests (on the serving thread) ----
  void handle(const httplib::Request& h, httplib::Response& out, const httplib::ContentReader* reader);
  int expectContinue(const httplib::Request& h, httplib::Response& out);
  // Reads the body into `body` as the request declares it.
  Result<> readBody(const httplib::Request& h, const httplib::ContentReader* reader, std::string& body);

  // cpp-httplib with its protected request processing opened to us.
  struct Engine : httplib::Server {
    using httplib::Server::process_request;
    // cpp-httplib ends a streamed answer once its own listening socket is
    // gone; ours stands in for it while we serve.
    void listening(int fd) { svr_sock_ = fd; }
  };

  Server& api;
  const HttpLimits limits;
  Engine http;
  int listenFd = -1;
  int wakeFd = -1;

  std::mutex mu;
  std::condition_variable jobsCv;     // workers: a job, or the end
  std::condition_variable streamsCv;  // serve(): the last stream ended
  std::deque<std::unique_ptr<Conn>> jobs;
  std::vector<std::unique_ptr<Conn>> returned;  // back to the reactor
  size_t busy = 0;                              // workers serving a request
  size_t streams = 0;                           // stream threads running
  bool stopping = false;
  bool serving = false;
};

HttpServer::Impl::Impl(Server& api, HttpLimits limits) : api(api), limits(limits) {
  // The announced keep-alive (the reactor applies the real idle time).
  http.set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.idleTime).count()));
  http.set_keep_alive_max_count(kRequestsPerConnection);
  http.set_payload_max_length(limits.maxBody);
  http.set_expect_100_continue_handler(
      [this](const httplib::Request& h, httplib::Response& out) { return expectContinue(h, out); });
  // One catch-all per method: the gate and our own router decide everything.
  // The methods that may carry a body get a reader, so nothing is read before
  // the gate has passed.
  auto plain = [this](const httplib::Request& h, httplib::Response& out) { handle(h, out, nullptr); };
  auto reading = [this](const httplib::Request& h, httplib::Response& out, const httplib::ContentReader& r) {
    handle(h, out, &r);
  };
  const std::string all = ".*";
  http.Get(all, plain);
  http.Options(all, plain);
  http.Post(all, reading);
  http.Put(all, reading);
  http.Patch(all, reading);
  http.Delete(all, reading);
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HttpServer::HttpServer(Server& api, HttpLimits limits) {
  limits.workers = std::max<size_t>(1, limits.workers);
  impl_ = std::make_unique<Impl>(api, limits);
}

HttpServer::~HttpServer() {
  impl_->http.listening(-1);
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

Result<int> HttpServer::listen() {
  auto fail = [] { return contract::fail(Error::plain(fmt::format("no se pudo abrir un puerto en 127.0.0.1: {}", std::strerror(errno)))); };
  if (impl_->wakeFd < 0) return fail();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    auto r = fail();
    ::close(fd);
    return r;
  }
  impl_->listenFd = fd;
  impl_->http.listening(fd);
  return static_cast<int>(ntohs(a.sin_port));
}

Result<> HttpServer::serve() {
  Impl& s = *impl_;
  {
    std::lock_guard lk(s.mu);
    if (s.stopping) return {};
    if (s.listenFd < 0 || s.serving) return contract::fail(Error::plain("el servidor HTTP no está escuchando"));
    s.serving = true;
  }
  std::vector<std::thread> workers;
  for (size_t i = 0; i < s.limits.workers; ++i) workers.emplace_back([&s] { s.worker(); });
  bool stopped = s.reactor();
  // Stopping: the workers end their requests in flight, the streams end
  // because the hub was closed.
  s.jobsCv.notify_all();
  for (auto& w : workers) w.join();
  std::unique_lock lk(s.mu);
  s.streamsCv.wait(lk, [&] { return s.streams == 0; });
  if (!stopped) return contract::fail(Error::plain("el servidor HTTP dejó de atender"));
  return {};
}

void HttpServer::shutdown() {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  impl_->api.beginShutdown();
  impl_->jobsCv.notify_all();
  impl_->wake();
}

void HttpServer::Impl::wake() {
  uint64_t one = 1;
  (void)!::write(wakeFd, &one, sizeof one);
}

// ---- the reactor ----

bool HttpServer::Impl::reactor() {
  std::vector<std::unique_ptr<Conn>> waiting;
  std::vector<pollfd> fds;
  Clock::time_point acceptAgain;
  bool failed = false;
  char scratch[64 * 1024];
  auto keepOrDispatch = [&](std::unique_ptr<Conn> c) {
    if (auto kept = advance(std::move(c))) waiting.push_back(std::move(kept));
  };
  for (;;) {
    auto now = Clock::now();
    std::vector<std::unique_ptr<Conn>> back;
    std::vector<std::unique_ptr<Conn>> expired;
    Clock::time_point nextExpiry = Clock::time_point::max();
    {
      std::lock_guard lk(mu);
      if (stopping) break;
      back.swap(returned);
      // Requests that found no worker in time.
      while (!jobs.empty() && jobs.front()->queuedAt + limits.queueWait <= now) {
        expired.push_back(std::move(jobs.front()));
        jobs.pop_front();
      }
      if (!jobs.empty()) nextExpiry = jobs.front()->queuedAt + limits.queueWait;
    }
    for (auto& c : expired) {
      waiting.push_back(refuse(std::move(c), Error("BUSY", "el núcleo está ocupado: inténtalo de nuevo en un momento")));
    }
    for (auto& c : back) keepOrDispatch(std::move(c));

    // Out of descriptors, the listener stays readable: it rests a moment
    // instead of spinning.
    bool accepting = now >= acceptAgain;
    if (!accepting) nextExpiry = std::min(nextExpiry, acceptAgain);
    fds.assign({{accepting ? listenFd : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}});
    for (const auto& c : waiting) {
      fds.push_back({c->fd, POLLIN, 0});
      nextExpiry = std::min(nextExpiry, c->deadline);
    }
    int timeout = -1;
    if (nextExpiry != Clock::time_point::max()) {
      timeout = static_cast<int>(std::clamp<int64_t>(std::chrono::ceil<milliseconds>(nextExpiry - now).count(), 0, 60'000));
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
      // Serving cannot go on: end it as a shut-down would, and say so.
      {
        std::lock_guard lk(mu);
        stopping = true;
      }
      api.beginShutdown();
      failed = true;
      break;
    }
    now = Clock::now();
    if (fds[1].revents) {
      uint64_t count;
      (void)!::read(wakeFd, &count, sizeof count);
    }

    std::vector<std::unique_ptr<Conn>> still;
    still.reserve(waiting.size());
    for (size_t i = 0; i < waiting.size(); ++i) {
      auto& c = waiting[i];
      if (fds[i + 2].revents) {
        bool gone = false;
        for (;;) {
          ssize_t got = ::recv(c->fd, scratch, sizeof scratch, MSG_DONTWAIT);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (got <= 0) {
            gone = true;
            break;
          }
          if (c->draining) {
            c->dropped += static_cast<size_t>(got);
            if (c->dropped > kLingerBytes) {
              gone = true;
              break;
            }
            continue;
          }
          if (!c->started) {
            c->started = true;
            c->deadline = now + limits.headerTime;
          }
          c->in.append(scratch, static_cast<size_t>(got));
          if (headerState(*c, limits.maxHeader) != HeaderState::partial) break;
        }
        if (gone) continue;
        if (!c->draining && headerState(*c, limits.maxHeader) != HeaderState::partial) {
          if (auto kept = advance(std::move(c))) still.push_back(std::move(kept));
          continue;
        }
      }
      // A header that did not arrive in time, an idle kept-alive connection,
      // or a drain that is over: closed.
      if (c->deadline <= now) continue;
      still.push_back(std::move(c));
    }
    waiting.swap(still);

    if (fds[0].revents) {
      for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptAgain = now + kAcceptPause;
          break;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_unique<Conn>(fd);
        c->started = true;
        c->deadline = now + limits.headerTime;
        waiting.push_back(std::move(c));
      }
    }
  }
  // Stopping: no more connections; waiting ones and queued requests close.
  http.listening(-1);
  ::close(listenFd);
  listenFd = -1;
  std::lock_guard lk(mu);
  jobs.clear();
  returned.clear();
  return !failed;
}

std::unique_ptr<Conn> HttpServer::Impl::advance(std::unique_ptr<Conn> c) {
  if (c->draining) return c;
  switch (headerState(*c, limits.maxHeader)) {
    case HeaderState::partial: return c;
    case HeaderState::tooLarge: return refuse(std::move(c), headerTooLarge(limits.maxHeader));
    case HeaderState::complete: break;
  }
  if (auto bad = fitLongLines(*c)) return refuse(std::move(c), *bad);
  return dispatch(std::move(c));
}

std::unique_ptr<Conn> HttpServer::Impl::dispatch(std::unique_ptr<Conn> c) {
  auto [method, path] = requestLine(c->pending());
  // A target too long for cpp-httplib was kept aside (fitLongLines).
  if (!c->longTarget.empty()) path = std::string_view(c->longTarget).substr(0, c->longTarget.find('?'));
  bool events = (method == "GET" || method == "HEAD") && path == kEventsPath;
  std::unique_lock lk(mu);
  if (events) {
    if (streams >= limits.streams) {
      lk.unlock();
      return refuse(std::move(c), Error("TOO_MANY_STREAMS", fmt::format("hay demasiados flujos de eventos abiertos "
                                                                        "(máximo {})",
                                                                        limits.streams)));
    }
    ++streams;
    lk.unlock();
    std::thread([this, c = std::move(c)]() mutable { stream(std::move(c)); }).detach();
    return nullptr;
  }
  // Requests being served plus those waiting: one more than the workers and
  // the queue take is refused at once.
  if (busy + jobs.size() >= limits.workers + limits.queued) {
    lk.unlock();
    return refuse(std::move(c), Error("BUSY", "el núcleo está ocupado: inténtalo de nuevo en un momento"));
  }
  c->queuedAt = Clock::now();
  jobs.push_back(std::move(c));
  lk.unlock();
  jobsCv.notify_one();
  return nullptr;
}

std::unique_ptr<Conn> HttpServer::Impl::refuse(std::unique_ptr<Conn> c, const Error& e) {
  sendNow(c->fd, errorAnswer(e));
  ::shutdown(c->fd, SHUT_WR);
  c->in.clear();
  c->pos = 0;
  c->draining = true;
  c->deadline = Clock::now() + kLinger;
  return c;
}

// ---- workers and streams ----

void HttpServer::Impl::worker() {
  for (;;) {
    std::unique_ptr<Conn> c;
    bool last;
    {
      std::unique_lock lk(mu);
      jobsCv.wait(lk, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      c = std::move(jobs.front());
      jobs.pop_front();
      ++busy;
      last = stopping;
    }
    bool keep = serveOne(*c, last || ++c->served >= kRequestsPerConnection);
    release(std::move(c), keep);
    std::lock_guard lk(mu);
    --busy;
  }
}

void HttpServer::Impl::stream(std::unique_ptr<Conn> c) {
  serveOne(*c, true);
  c.reset();
  std::lock_guard lk(mu);
  --streams;
  streamsCv.notify_all();
}

bool HttpServer::Impl::serveOne(Conn& c, bool last) {
  ConnStream strm(c, Clock::now() + limits.bodyTime, limits.writeTime);
  c.handled = c.close = false;
  tServing = &c;
  bool closed = false;
  bool ok = http.process_request(strm, last, closed, nullptr);
  tServing = nullptr;
  return ok && !closed && !last && c.handled && !c.close;
}

void HttpServer::Impl::release(std::unique_ptr<Conn> c, bool keep) {
  auto now = Clock::now();
  if (keep) {
    c->started = !c->pending().empty();
    c->deadline = now + (c->started ? limits.headerTime : limits.idleTime);
  } else {
    // The answer is out; what the client may still send is dropped until it
    // closes (or the linger ends).
    ::shutdown(c->fd, SHUT_WR);
    c->draining = true;
    c->deadline = now + kLinger;
  }
  {
    std::lock_guard lk(mu);
    if (stopping) return;  // closed here
    returned.push_back(std::move(c));
  }
  wake();
}

// ---- one request ----

void HttpServer::Impl::handle(const httplib::Request& h, httplib::Response& out, const httplib::ContentReader* reader) {
  Conn& c = *tServing;
  c.handled = true;
  Request req;
  req.method = h.method;
  const std::string& target = c.longTarget.empty() ? h.target : c.longTarget;
  req.path = c.longTarget.empty() ? h.path : httplib::detail::decode_url(target.substr(0, target.find('?')), false);
  req.headers = headersOf(h, c);
  // Only the query string of the target counts (never a form body).
  if (auto q = target.find('?'); q != std::string::npos) {
    httplib::Params ps;
    httplib::detail::parse_query_text(target.substr(q + 1), ps);
    for (const auto& [k, v] : ps) req.queryItems.emplace_back(k, v);
  }
  Response res;
  if (auto admitted = api.admit(req); !admitted) {
    writeErr(res, admitted.error());
    // Whatever body it declared stays unread.
    if (auto plan = bodyPlan(h); !plan || plan->kind != BodyPlan::None) c.close = true;
  } else if (auto body = readBody(h, reader, req.body); !body) {
    writeErr(res, body.error());
    c.close = true;
  } else {
    api.route(req, res);
  }

  out.status = res.status;
  for (const auto& [k, v] : res.headers) out.set_header(k, v);
  if (c.close) out.set_header("Connection", "close");
  if (res.stream) {
    // The provider runs the whole stream in one call, then ends the chunked
    // answer; the status and headers have gone out before it starts.
    struct SinkWriter final : StreamWriter {
      explicit SinkWriter(httplib::DataSink& sink) : sink(sink) {}
      bool write(std::string_view data) override { return sink.write(data.data(), data.size()); }
      bool alive() override { return sink.is_writable(); }
      httplib::DataSink& sink;
    };
    out.set_chunked_content_provider(res.contentType, [stream = std::move(res.stream)](size_t, httplib::DataSink& sink) {
      SinkWriter w(sink);
      stream(w);
      sink.done();
      return true;
    });
  } else if (!res.contentType.empty()) {
    out.set_content(res.body, res.contentType);
  }
}

Result<> HttpServer::Impl::readBody(const httplib::Request& h, const httplib::ContentReader* reader, std::string& body) {
  auto plan = bodyPlan(h);
  if (!plan) return std::unexpected(plan.error());
  if (plan->kind == BodyPlan::None) return {};
  if (plan->kind == BodyPlan::Length && plan->length > limits.maxBody) return contract::fail(tooLarge(limits.maxBody));
  if (!reader) {
    // A body on a GET: not read and not used; the connection ends after the
    // answer, since its bytes are still on the way.
    tServing->close = true;
    return {};
  }
  bool over = false;
  auto take = [&](const char* data, size_t n) {
    if (body.size() + n > limits.maxBody) {
      over = true;
      return false;
    }
    body.append(data, n);
    return true;
  };
  bool ok = h.is_multipart_form_data() ? (*reader)([](const httplib::MultipartFormData&) { return true; }, take)
                                        : (*reader)(take);
  if (over) return contract::fail(tooLarge(limits.maxBody));
  if (!ok) return contract::fail("INVALID_BODY", "cuerpo inválido: el cuerpo no llegó completo");
  return {};
}

int HttpServer::Impl::expectContinue(const httplib::Request& h, httplib::Response& out) {
  // The client waits for our word before it sends the body: refuse here
  // what would be refused anyway, and it sends nothing.
  Request req;
  req.headers = headersOf(h, *tServing);
  auto ok = api.admit(req);
  if (ok) {
    auto plan = bodyPlan(h);
    if (!plan) {
      ok = std::unexpected(plan.error());
    } else if (plan->kind == BodyPlan::Length && plan->length > limits.maxBody) {
      ok = contract::fail(tooLarge(limits.maxBody));
    }
  }
  if (ok) return 100;
  Response res;
  writeErr(res, ok.error());
  tServing->handled = true;
  tServing->close = true;
  out.status = res.status;
  out.set_header("Connection", "close");
  out.set_header("Content-Length", std::to_string(res.body.size()));
  out.set_content(res.body, res.contentType);
  return res.status;
}

}  // namespace quelvas::server
