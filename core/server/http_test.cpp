// The HTTP host over real sockets: what slow, idle, greedy or hostile clients
// can and cannot hold, and how bodies are refused before they are read.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "core/server/raw_client_test.hpp"
#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;

// Defined before kAuth on purpose: kAuth is built from it at start-up, and objects of one file are
// built in the order they are written. The fixture gets the same string, so a request carrying
// kAuth matches the server's token.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kAuth = "Authorization: Bearer " + kToken + "\r\n";
const std::string kHost = "Host: 127.0.0.1\r\n";
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Runs a real HttpServer on a second thread while the test body plays the client. SetUp() adds the
// ping route, a test may add the hold route, start() listens and serves, and TearDown() unwinds it
// in reverse. Routes go in before start(), and start() runs once per test, because it overwrites
// http, port and serving.
class HttpTest : public testing::ServerFixture {
 protected:
  HttpTest() : ServerFixture("http", kToken, "11111111-2222-4333-8444-555555555555") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    // Echoes what the router and the query parser made of the target, so a test can see both. The
    // id arrives decoded ("x%20y" gives "x y"), the first of repeated q values wins, and a missing
    // q gives an empty string.
    srv->handle("GET", "/v1/ping/{id}", [](Response& w, const Request& r) -> Result<> {
      writeJSON(w, 200, Json{{"id", r.param("id")}, {"q", r.query("q")}});
      return {};
    });
  }
  // The ASSERT in here only leaves this helper, not the test that called it. Callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE so that a failed listen() stops the test before it connects to port
  // 0.
  void start(HttpLimits limits = {}) {
    http = std::make_unique<HttpServer>(*srv, limits);
    // Listening happens on the test's own thread and before serve() starts, so the port is known
    // and clients can connect as soon as start() returns.
    auto p = http->listen();
    ASSERT_TRUE(p) << p.error().text();
    port = *p;
    // The lambda reads http through this from the other thread. The pointer must therefore stay in
    // place until the future is done, which is why TearDown() collects serving before it resets
    // http.
    serving = std::async(std::launch::async, [this] { return http->serve(); });
  }
  void TearDown() override {
    // Comes first because a test that fails early may leave a handler waiting in the hold route.
    // serve() does not end while a handler runs, so serving.get() below would then never return.
    release();
    if (http) {
      http->shutdown();
      // A future can be collected only once. Tests that already called serving.get() leave it
      // invalid, and so does a start() whose listen() failed; calling get() on it again would be
      // undefined.
      if (serving.valid()) {
        EXPECT_TRUE(serving.get());
      }
    }
    // The server was built on *srv, so it is destroyed before the base class tears down its own
    // part.
    http.reset();
    ServerFixture::TearDown();
  }
  // A new client, with a connection of its own, on each call. The token goes along by default. The
  // read timeout of 10 seconds turns an answer that never comes into an empty result, so callers
  // check the result before they use it.
  std::unique_ptr<httplib::Client> client() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_default_headers({{"Authorization", "Bearer " + kToken}});
    c->set_read_timeout(10, 0);
    return c;
  }
  // An event stream that has read its headers and ": conectado".
  std::unique_ptr<RawClient> openStream() {
    auto s = std::make_unique<RawClient>(port);
    EXPECT_TRUE(s->send("GET /v1/events HTTP/1.1\r\n" + kHost + kAuth + "\r\n"));
    std::string head = s->head();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    // Reading this first chunk makes sure the stream is really running when the helper returns,
    // not merely accepted. Tests that count streams depend on it.
    EXPECT_EQ(s->chunk(), ": conectado\n\n");
    return s;
  }
  // "GET /v1/test/hold" waits in its handler until release().
  void addHoldRoute() {
    // Waiting on holdCv gives holdMu back while the handler is blocked, so waitHeld() and
    // release() can take it. The one condition variable serves both directions: the handler
    // announces that it is in, then sleeps until released is set.
    srv->handle("GET", "/v1/test/hold", [this](Response& w, const Request&) -> Result<> {
      std::unique_lock lk(holdMu);
      ++held;
      holdCv.notify_all();
      holdCv.wait(lk, [&] { return released; });
      writeJSON(w, 200, Json::object());
      return {};
    });
  }
  // Returns once at least n requests have entered the hold handler, which proves that their
  // workers are taken. Without this wait a test could send its next request before the first one
  // had reached a worker.
  void waitHeld(int n) {
    std::unique_lock lk(holdMu);
    ASSERT_TRUE(holdCv.wait_for(lk, 10s, [&] { return held >= n; }));
  }
  void release() {
    std::lock_guard lk(holdMu);
    released = true;
    holdCv.notify_all();
  }

  std::unique_ptr<HttpServer> http;
  std::future<Result<>> serving;
  int port = 0;
  std::mutex holdMu;
  std::condition_variable holdCv;
  // Counts entries and is never lowered, so waitHeld(1) stays true after the handler has returned.
  // Both this and released are guarded by holdMu.
  int held = 0;
  // Never set back to false: after release(), a later request to the hold route passes straight
  // through.
  bool released = false;
};

// The status line and the error body's code of a whole answer.
std::pair<std::string, std::string> statusAndCode(const std::string& answer) {
  std::string status = answer.substr(0, answer.find("\r\n"));
  // The 4 skips the blank line's "\r\n\r\n". Parsing runs with exceptions off, so a plain-text
  // body such as "404 page not found" gives a discarded value and an empty code instead of a
  // throw. A JSON object without "code" also gives an empty code.
  auto body = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
  return {status, body.is_object() && body.contains("code") ? body["code"].get<std::string>() : ""};
}

// Compared as a whole body, so the order of the keys and the final newline are part of what the
// tests hold fixed.
const std::string k401 =
    "{\"code\":\"UNAUTHORIZED\",\"msg\":\"falta el token de arranque o no corresponde\",\"status\":\"error\"}\n";
const std::string k403 =
    "{\"code\":\"FORBIDDEN_ORIGIN\",\"msg\":\"el núcleo no atiende peticiones de un navegador\",\"status\":\"error\"}\n";

TEST_F(HttpTest, AnswersOverTheWire) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = client();
  auto res = c->Get("/v1/ping/x%20y?q=uno&q=dos");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, "{\"id\":\"x y\",\"q\":\"uno\"}\n");

  // SetUp() registers the route for GET alone. HEAD is answered through it all the same, and the
  // 405 further down lists both methods in Allow.
  res = c->Head("/v1/ping/x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body.empty());

  res = c->Post("/v1/ping/x", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD");
  EXPECT_EQ(res->body, "Method Not Allowed");

  res = c->Get("/v1/nada");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "404 page not found");

  // A client built by hand, because the one from client() would send the token.
  httplib::Client anon("127.0.0.1", port);
  res = anon.Get("/v1/ping/x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(res->body, k401);

  // The token is right here, so the refusal comes from the Origin header alone.
  res = c->Get("/v1/ping/x", {{"Origin", "https://example.org"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, k403);
}

TEST_F(HttpTest, ShutdownWaitsForTheRequestInFlight) {
  addHoldRoute();
  ASSERT_NO_FATAL_FAILURE(start());
  // Runs on its own thread because Get() blocks until the handler is released, and this test has
  // to call shutdown() in between.
  auto reply = std::async(std::launch::async, [this] { return client()->Get("/v1/test/hold"); });
  ASSERT_NO_FATAL_FAILURE(waitHeld(1));
  // Must return without waiting for the held request: release() is only called further down on
  // this same thread, so a shutdown() that waited would hang the test.
  http->shutdown();
  // The handler is still blocked, so serving cannot have ended.
  EXPECT_EQ(serving.wait_for(0s), std::future_status::timeout);
  release();
  auto res = reply.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{}\n");
  // Collects the future here to check the result of serve(). TearDown() then finds it invalid and
  // skips it, though it still calls shutdown() a second time.
  auto r = serving.get();
  EXPECT_TRUE(r) << r.error().text();
  // Nothing is accepted any more.
  EXPECT_FALSE(client()->Get("/v1/ping/x"));
}

// Works without the fixture so that serve() can be called on the test's own thread, after
// shutdown(). With start() the order of the two calls would be left to chance.
TEST(HttpServerStop, ShutdownBeforeServeStillEndsIt) {
  quelvas::testing::TestDir dir("http-early");
  auto db = quelvas::testing::openTestDB(dir);
  ASSERT_TRUE(db);
  auto srv = Server::New(*db, kToken, "actor");
  HttpServer http(*srv);
  ASSERT_TRUE(http.listen());
  http.shutdown();
  auto r = http.serve();  // would block for good if the early stop were lost
  EXPECT_TRUE(r) << r.error().text();
}

// ---- connections that hold nothing ----

TEST_F(HttpTest, SlowHeadersAndOpenStreamsLeaveRequestsServed) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = client();
  // A group match to put a result on.
  auto t = c->Post("/v1/tournaments", R"({"name":"Copa","date":"2024-03-10","categories":[{"name":"Todo"}]})",
                   "application/json");
  ASSERT_TRUE(t && t->status == 201);
  std::string cid = Json::parse(t->body)["categories"][0]["id"];
  // The players go straight into the table with fixed ids, which the registration request below
  // can then name. Two of them are enough for the group to hold one match.
  sql("INSERT INTO users(id, name) VALUES ('00000000-0000-4000-8000-000000000001', 'Ana'), "
      "('00000000-0000-4000-8000-000000000002', 'Bea')");
  ASSERT_EQ(c->Post("/v1/categories/" + cid + "/registrations",
                    R"({"user_ids":["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002"]})",
                    "application/json")
                ->status,
            201);
  auto g = c->Post("/v1/categories/" + cid + "/groups");
  ASSERT_TRUE(g && g->status == 201);
  std::string match = Json::parse(g->body)["groups"][0]["matches"][0]["id"];

  // More streams and more clients stuck in their header than there are
  // workers.
  std::vector<std::unique_ptr<RawClient>> streams, slow;
  for (int i = 0; i < 40; ++i) streams.push_back(openStream());
  // Waits until the event hub counts all 40 streams before anything is changed. A stream that
  // joined after the result was stored could miss the event checked below.
  ASSERT_TRUE(srv->events().waitForSize(40, 10s));
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    // The text stops after the Host line, without the blank line that ends a header, so the server
    // is left waiting for more on each of these connections.
    ASSERT_TRUE(slow.back()->send("GET /v1/tournaments HTTP/1.1\r\n" + kHost));
  }
  auto got = c->Get("/v1/tournaments");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  auto put = c->Put("/v1/matches/" + match + "/result", R"({"sets":[{"p1":11,"p2":3},{"p1":11,"p2":4},{"p1":11,"p2":5}]})",
                    "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200) << put->body;
  // The streams saw the change.
  EXPECT_TRUE(streams.front()->chunk().starts_with("event: tournament.changed\n"));

  // The shut-down ends them all.
  http->shutdown();
  // The bounded wait comes before get(), so a shut-down that hangs on a stream or on a half-sent
  // header is reported here instead of blocking in get().
  ASSERT_EQ(serving.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(serving.get());
  for (auto& s : streams) EXPECT_TRUE(s->ended());
  for (auto& s : slow) EXPECT_TRUE(s->ended());
}

TEST_F(HttpTest, TheWholeHeaderMustArriveInTime) {
  ASSERT_NO_FATAL_FAILURE(start({.headerTime = 300ms}));
  RawClient c(port);
  // The text is 438 bytes long. At one byte per 50 ms it would take about 22 seconds, while a
  // limit of 300 ms leaves room for roughly six bytes, so the two outcomes cannot be confused.
  std::string header = "GET /v1/tournaments HTTP/1.1\r\nX-Slow: " + std::string(400, 'a');
  // One byte at a time, each as soon as 50 ms pass without the server
  // closing the connection: every byte comes well within any per-read limit.
  size_t sent = 0;
  // readable(50ms) does two jobs: it sets the pace and it notices the server's answer or close. A
  // failed send ends the loop as well, since the connection may go between the two calls.
  while (sent < header.size() && !c.readable(50ms)) {
    if (!c.send(header.substr(sent++, 1))) break;
  }
  EXPECT_LT(sent, header.size()) << "the header was still taken after " << sent << " bytes";
  EXPECT_TRUE(c.ended());
}

TEST_F(HttpTest, AHeaderOverItsLimitIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start({.maxHeader = 1024}));
  // Still coming, and already over.
  RawClient c(port);
  // No line end follows the long field, so the header never completes. The refusal has to come
  // from counting bytes as they arrive, not from a finished header.
  c.send("GET /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "X-Big: " + std::string(2048, 'a'));
  auto [status, code] = statusAndCode(c.answer());
  EXPECT_EQ(status, "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(code, "HEADER_TOO_LARGE");
  EXPECT_TRUE(c.ended());
  // Whole in one write, and over.
  RawClient d(port);
  d.send("GET /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "X-Big: " + std::string(1100, 'a') + "\r\n\r\n");
  std::tie(status, code) = statusAndCode(d.answer());
  EXPECT_EQ(status, "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(code, "HEADER_TOO_LARGE");
}

// A stream asked for with a target too long for one header line is still a
// stream: it runs on a thread of its own and leaves the one worker free.
TEST_F(HttpTest, AStreamWithALongTargetHoldsNoWorker) {
  // If the stream took the only worker, the GET below would sit in the queue for up to 10 seconds
  // and not get its 200. The long wait also keeps a worker that is busy for a moment from failing
  // the test.
  ASSERT_NO_FATAL_FAILURE(start({.workers = 1, .queueWait = 10000ms}));
  RawClient s(port);
  ASSERT_TRUE(s.send("GET /v1/events?desde=" + std::string(9000, 'x') + " HTTP/1.1\r\n" + kHost + kAuth + "\r\n"));
  std::string head = s.head();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_EQ(s.chunk(), ": conectado\n\n");
  auto r = client()->Get("/v1/tournaments");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The whole header, from the request line to its blank line, may hold up to
// 64 KiB however its lines are cut and however its bytes arrive; past that it
// is refused with the error body.
struct HeaderCase {
  std::string name;
  // The exact bytes to send, blank line included.
  std::string request;
  std::string status;
  std::string code;  // of the error body; the ping's answer for a 200
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, it would dump
// the raw bytes of the struct instead of the case's name.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderLimit : public HttpTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderLimit, HoldsForTheWholeHeader) {
  ASSERT_NO_FATAL_FAILURE(start());
  const HeaderCase& hc = GetParam();
  // Each case runs twice, on a fresh connection each time: once as a single write, once cut every
  // 1000 bytes wherever that falls. A header of 64 KiB then takes 66 writes, so line ends and
  // field names can be split between reads.
  for (size_t piece : {hc.request.size(), size_t{1000}}) {
    SCOPED_TRACE(piece == hc.request.size() ? "in one write" : "in pieces of 1000 bytes");
    RawClient c(port);
    for (size_t at = 0; at < hc.request.size(); at += piece) {
      // The server may refuse and close while pieces are still going out. A failed send is
      // therefore no error in itself: the answer read afterwards decides.
      if (!c.send(std::string_view(hc.request).substr(at, piece))) break;  // refused already
    }
    std::string answer = c.answer();
    auto [status, code] = statusAndCode(answer);
    EXPECT_EQ(status, hc.status) << answer.substr(0, 300);
    // An answer of 200 carries no error code, so for these cases the field code holds the expected
    // body and the whole body is compared.
    if (hc.status.starts_with("HTTP/1.1 200")) {
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), hc.code);
    } else {
      EXPECT_EQ(code, hc.code) << answer.substr(0, 300);
    }
  }
}

// A GET of the ping route whose header, with `fields` added, is `size`
// bytes in all.
std::string pingOfSize(size_t size, const std::string& fields = "") {
  std::string head = "GET /v1/ping/x HTTP/1.1\r\n" + kHost + kAuth + fields;
  const std::string name = "X-Fill: ";
  // The 4 is the "\r\n\r\n" at the end. With no extra fields the head is 130 bytes, so 65536 gives
  // 65536 - 130 - 8 - 4 = 65394 fill bytes. The sum is unsigned: a size smaller than the fixed
  // parts would wrap round to a huge count.
  size_t fill = size - head.size() - name.size() - 4;
  return head + name + std::string(fill, 'f') + "\r\n\r\n";
}

std::string linesOf(int n, size_t bytes) {
  std::string out;
  // A line costs 14 bytes besides its value, 1014 for a value of 1000. So 120 lines make 121680
  // bytes, well over 64 KiB, and 60 lines make 60840, which still fits with the request line, host
  // and token added. The number keeps the field names distinct.
  for (int i = 0; i < n; ++i) out += fmt::format("X-Line-{:03}: {}\r\n", i, std::string(bytes, 'b'));
  return out;
}

// Leaves the token out, so that cases can add kAuth or an Authorization line of their own.
const std::string kPing = "GET /v1/ping/x HTTP/1.1\r\n" + kHost;
const std::string kPong = "{\"id\":\"x\",\"q\":\"\"}\n";
const std::string k200 = "HTTP/1.1 200 OK";
const std::string k431 = "HTTP/1.1 431 Request Header Fields Too Large";

// Two cases turn on detail. LongTokenLine pads the right token with 9000 spaces and still passes,
// so trailing white space is no part of the value. LongContentLength is 9000 zeros and a 2, which
// as a number would match the two bytes of "{}", and is refused all the same. The sizes on either
// side of 64 KiB fix the limit as inclusive: 65536 bytes pass and 65537 do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderLimit,
    ::testing::Values(
        HeaderCase{"ManyLinesOverTheLimit", kPing + kAuth + linesOf(120, 1000) + "\r\n", k431, "HEADER_TOO_LARGE"},
        HeaderCase{"ManyLinesWithinTheLimit", kPing + kAuth + linesOf(60, 1000) + "\r\n", k200, kPong},
        HeaderCase{"ExactlyTheLimit", pingOfSize(64 * 1024), k200, kPong},
        HeaderCase{"OneByteOverTheLimit", pingOfSize(64 * 1024 + 1), k431, "HEADER_TOO_LARGE"},
        HeaderCase{"OneLongLine", kPing + kAuth + "X-Note: " + std::string(9000, 'n') + "\r\n\r\n", k200, kPong},
        HeaderCase{"OneLineOfAlmostTheLimit", pingOfSize(64 * 1024, "X-Note: " + std::string(40000, 'n') + "\r\n"),
                   k200, kPong},
        HeaderCase{"OneLineOverTheLimit", kPing + kAuth + "X-Note: " + std::string(70000, 'n') + "\r\n\r\n", k431,
                   "HEADER_TOO_LARGE"},
        // A long field still reaches the gate, as it came.
        HeaderCase{"LongTokenLine", kPing + "Authorization: Bearer " + kToken + std::string(9000, ' ') + "\r\n\r\n",
                   k200, kPong},
        HeaderCase{"LongWrongTokenLine", kPing + "Authorization: Bearer " + std::string(9000, 'x') + "\r\n\r\n",
                   "HTTP/1.1 401 Unauthorized", "UNAUTHORIZED"},
        HeaderCase{"LongOriginLine", kPing + kAuth + "Origin: https://" + std::string(9000, 'o') + ".example\r\n\r\n",
                   "HTTP/1.1 403 Forbidden", "FORBIDDEN_ORIGIN"},
        // A long target: the path and query as they came.
        HeaderCase{"LongTarget",
                   "GET /v1/ping/x%20y?q=" + std::string(9000, 'q') + "&q=dos HTTP/1.1\r\n" + kHost + kAuth + "\r\n",
                   k200, "{\"id\":\"x y\",\"q\":\"" + std::string(9000, 'q') + "\"}\n"},
        // The body is read by this field: never guessed at.
        HeaderCase{"LongContentLength",
                   "POST /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "Content-Length: " + std::string(9000, '0') +
                       "2\r\n\r\n{}",
                   "HTTP/1.1 400 Bad Request", "INVALID_BODY"}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return i.param.name; });

TEST_F(HttpTest, NoFreeWorkerIsAnswered503AtOnce) {
  addHoldRoute();
  // One worker and no room to queue: once the hold route has the worker, the next request has
  // nowhere to wait.
  ASSERT_NO_FATAL_FAILURE(start({.workers = 1, .queued = 0}));
  auto first = std::async(std::launch::async, [this] { return client()->Get("/v1/test/hold"); });
  ASSERT_NO_FATAL_FAILURE(waitHeld(1));
  RawClient c(port);
  c.send("GET /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "\r\n");
  std::string answer = c.answer();
  auto [status, code] = statusAndCode(answer);
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(code, "BUSY") << answer;
  // Has to come before first.get(), which waits for the held handler to finish.
  release();
  auto r = first.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(HttpTest, ARequestWaitingTooLongForAWorkerIsAnswered503) {
  addHoldRoute();
  // There is room in the queue this time, so the request is taken in and gives up only after 200
  // ms. The worker is released after the answer has been read, so it cannot have served the
  // request.
  ASSERT_NO_FATAL_FAILURE(start({.workers = 1, .queued = 4, .queueWait = 200ms}));
  auto first = std::async(std::launch::async, [this] { return client()->Get("/v1/test/hold"); });
  ASSERT_NO_FATAL_FAILURE(waitHeld(1));
  RawClient c(port);
  c.send("GET /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "\r\n");
  auto [status, code] = statusAndCode(c.answer());
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(code, "BUSY");
  release();
  EXPECT_EQ(first.get()->status, 200);
}

TEST_F(HttpTest, StreamsBeyondTheCapAreRefusedAndRequestsGoOn) {
  ASSERT_NO_FATAL_FAILURE(start({.workers = 1, .streams = 2}));
  // Both clients stay in scope to the end of the test. Destroying one would free its place and the
  // third stream could be let in.
  auto a = openStream();
  auto b = openStream();
  RawClient third(port);
  third.send("GET /v1/events HTTP/1.1\r\n" + kHost + kAuth + "\r\n");
  std::string answer = third.answer();
  auto [status, code] = statusAndCode(answer);
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(code, "TOO_MANY_STREAMS") << answer;
  // The one worker is free for requests.
  auto r = client()->Get("/v1/tournaments");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// ---- bodies ----

struct RefusedBodyCase {
  std::string name;
  // Follows the request line and Content-Type. Every case brings its own Host line, because one of
  // them needs a wrong one.
  std::string headers;
  std::string status;
  std::string code;
};

void PrintTo(const RefusedBodyCase& c, std::ostream* os) { *os << c.name; }

class RefusedBody : public HttpTest, public ::testing::WithParamInterface<RefusedBodyCase> {};

// The answer comes although not one byte of the body is sent.
TEST_P(RefusedBody, IsAnsweredUnreadAndTheConnectionCloses) {
  ASSERT_NO_FATAL_FAILURE(start());
  RawClient c(port);
  c.send("POST /v1/tournaments HTTP/1.1\r\nContent-Type: application/json\r\n" + GetParam().headers + "\r\n");
  std::string answer = c.answer();
  auto [status, code] = statusAndCode(answer);
  EXPECT_EQ(status, GetParam().status) << answer;
  EXPECT_EQ(code, GetParam().code) << answer;
  // The announced body was never read. On a connection kept open, its bytes would be taken for the
  // start of the next request.
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(c.ended());
}

const std::string kGiBLength = "Content-Length: " + std::to_string(kGiB) + "\r\n";

// The cases also fix the order of the checks. A body of 1 GiB without a token gets 401 and not
// 413, and a foreign Host or Origin gets 403 even with the right token and the same length. The
// two Expect cases get their final status as the first answer, with no 100 Continue before it.
// 1048577 is 1 MiB plus one byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBody,
    ::testing::Values(
        RefusedBodyCase{"NoToken", kHost + kGiBLength, "HTTP/1.1 401 Unauthorized", "UNAUTHORIZED"},
        RefusedBodyCase{"WithTokenTooLarge", kHost + kAuth + kGiBLength, "HTTP/1.1 413 Payload Too Large",
                        "BODY_TOO_LARGE"},
        RefusedBodyCase{"JustOverTheLimit", kHost + kAuth + "Content-Length: 1048577\r\n",
                        "HTTP/1.1 413 Payload Too Large", "BODY_TOO_LARGE"},
        RefusedBodyCase{"OtherHost", "Host: evil.example\r\n" + kAuth + kGiBLength, "HTTP/1.1 403 Forbidden",
                        "FORBIDDEN_HOST"},
        RefusedBodyCase{"Origin", kHost + kAuth + "Origin: http://evil.example\r\n" + kGiBLength,
                        "HTTP/1.1 403 Forbidden", "FORBIDDEN_ORIGIN"},
        RefusedBodyCase{"ExpectContinueNoToken", kHost + "Expect: 100-continue\r\nContent-Length: 10\r\n",
                        "HTTP/1.1 401 Unauthorized", "UNAUTHORIZED"},
        RefusedBodyCase{"ExpectContinueTooLarge", kHost + kAuth + "Expect: 100-continue\r\n" + kGiBLength,
                        "HTTP/1.1 413 Payload Too Large", "BODY_TOO_LARGE"},
        RefusedBodyCase{"LengthNotANumber", kHost + kAuth + "Content-Length: 12abc\r\n", "HTTP/1.1 400 Bad Request",
                        "INVALID_BODY"},
        RefusedBodyCase{"UnknownTransferEncoding", kHost + kAuth + "Transfer-Encoding: gzip\r\n",
                        "HTTP/1.1 400 Bad Request", "INVALID_BODY"}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpTest, AChunkedBodyIsCutOffAtTheLimit) {
  ASSERT_NO_FATAL_FAILURE(start({.maxBody = 4096}));
  RawClient c(port);
  c.send("POST /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "Transfer-Encoding: chunked\r\n\r\n");
  // 1 KB chunks until the server answers (or 1 MB has gone).
  size_t sent = 0;
  // The chunk size is written in hexadecimal: 400 is 1024 bytes. The closing chunk of size zero is
  // never sent, so the server cannot wait for the end of the body before it answers.
  std::string chunk = "400\r\n" + std::string(1024, ' ') + "\r\n";
  while (sent < 1024 * 1024 && !c.readable(20ms) && c.send(chunk)) sent += 1024;
  // The fifth chunk brings the body to 5120 bytes, past the limit of 4096. The bound is far looser
  // than that because more chunks may leave before the answer becomes readable.
  EXPECT_LT(sent, 64u * 1024);
  auto [status, code] = statusAndCode(c.answer());
  EXPECT_EQ(status, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(code, "BODY_TOO_LARGE");
}

TEST_F(HttpTest, ABodyMustArriveInTime) {
  ASSERT_NO_FATAL_FAILURE(start({.bodyTime = 300ms}));
  RawClient c(port);
  // Announces 100 bytes, sends 8 and then goes quiet, so only the time limit can end the read.
  c.send("POST /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "Content-Length: 100\r\n\r\n{\"name\":");
  std::string answer = c.answer();
  auto [status, code] = statusAndCode(answer);
  EXPECT_EQ(status, "HTTP/1.1 400 Bad Request");
  EXPECT_NE(answer.find("el cuerpo no llegó completo"), std::string::npos) << answer;
  EXPECT_TRUE(c.ended());
}

TEST_F(HttpTest, ExpectContinueLetsAnAdmittedBodyThrough) {
  ASSERT_NO_FATAL_FAILURE(start());
  RawClient c(port);
  std::string body = R"({"order":[]})";
  c.send("PUT /v1/tournaments/x/categories/order HTTP/1.1\r\n" + kHost + kAuth + "Expect: 100-continue\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // The body is held back until this interim answer arrives, as a client that sends Expect does.
  // The final answer is read separately, after the body.
  EXPECT_EQ(c.head(), "HTTP/1.1 100 Continue");
  c.send(body);
  auto [status, code] = statusAndCode(c.answer());
  // Reaching the lookup of tournament "x" shows that the body was read and accepted; a body that
  // had not arrived would have been answered with 400.
  EXPECT_EQ(status, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(code, "TOURNAMENT_NOT_FOUND");
}

// What curl -X POST sends: no body and no Content-Length. It is an empty body,
// answered at once; the connection stays open for the next request.
TEST_F(HttpTest, APostWithoutBodyOrLengthIsAnsweredAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  RawClient c(port);
  c.send("POST /v1/sync/now HTTP/1.1\r\n" + kHost + kAuth + "\r\n");
  EXPECT_TRUE(c.answer().starts_with("HTTP/1.1 202 Accepted\r\n"));
  // This route needs a JSON value, so the empty body is refused, but as a body that was read to
  // its end. The connection survives the 400, which the DELETE on the same client then shows.
  c.send("POST /v1/categories/x/reset HTTP/1.1\r\n" + kHost + kAuth + "\r\n");
  std::string answer = c.answer();
  auto [status, code] = statusAndCode(answer);
  EXPECT_EQ(status, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(code, "INVALID_BODY");
  EXPECT_NE(answer.find("cuerpo inválido: "), std::string::npos) << answer;
  c.send("DELETE /v1/categories/x HTTP/1.1\r\n" + kHost + kAuth + "\r\n");
  EXPECT_TRUE(c.answer().starts_with("HTTP/1.1 404 Not Found\r\n"));
}

TEST_F(HttpTest, KeptAliveRequestsAreServedInTurn) {
  ASSERT_NO_FATAL_FAILURE(start());
  RawClient c(port);
  // Two requests in one go, the second with a body.
  std::string body = R"({"order":[]})";
  // Both requests leave in one write, so the server may read the second along with the first.
  // Those extra bytes must be kept for the next turn, and the answers must come back in the order
  // of the requests.
  c.send("GET /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "\r\n" + "PUT /v1/tournaments/x/categories/order HTTP/1.1\r\n" +
         kHost + kAuth + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(c.answer().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(statusAndCode(c.answer()).second, "TOURNAMENT_NOT_FOUND");
  // A GET that carries a body is served; its body is not read, so the
  // connection ends after the answer.
  c.send("GET /v1/tournaments HTTP/1.1\r\n" + kHost + kAuth + "Content-Length: 5\r\n\r\nabcde");
  std::string answer = c.answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(c.ended());
}

// A body is one JSON value and nothing after it but white space: a valid
// body followed by text, by a second value or by a NUL byte and more is
// refused on every route that reads one, and nothing of it is stored.
TEST_F(HttpTest, BytesAfterTheBodysValueAreRefusedOnEveryRoute) {
  // The data is set up through the service directly, before start(), so no request is being served
  // while it is written.
  flow::Service& svc = srv->Service();
  wire::TournamentBody in;
  in.name = "Copa de Talca";
  in.date = "2024-03-10";
  wire::CategoryBody todo;
  todo.name = "Todo competidor";
  todo.max_players = 16;
  in.categories.push_back(todo);
  // An error becomes an empty string, which the ASSERT below catches before the id is built into
  // any path.
  const std::string tournament = svc.CreateTournament(in).value_or("");
  ASSERT_FALSE(tournament.empty());
  // Gives the first column of the first row, or an empty string when the query fails or finds
  // nothing.
  auto text = [&](const std::string& sql) {
    auto r = db->query_one(sql);
    return r && *r ? (**r)[0].as_text() : std::string();
  };
  const std::string category = text("SELECT id FROM categories");
  std::vector<std::string> players;
  for (const char* name : {"Ana", "Bea", "Carla", "Dora"}) {
    wire::PlayerBody p;
    p.name = name;
    p.tournament_id = tournament;
    players.push_back(svc.CreatePlayer(p).value_or(""));
  }
  ASSERT_TRUE(svc.Enroll(category, players));
  ASSERT_TRUE(svc.GenerateGroups(category, false));
  const std::string match = text("SELECT id FROM group_matches ORDER BY round, id LIMIT 1");
  const std::string registration = text("SELECT id FROM registrations LIMIT 1");
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = client();
  // Any method other than POST and PUT is sent as PATCH; the table of routes below uses just these
  // three.
  auto send = [&](const std::string& method, const std::string& path, const std::string& body) {
    if (method == "POST") return c->Post(path, body, "application/json");
    if (method == "PUT") return c->Put(path, body, "application/json");
    return c->Patch(path, body, "application/json");
  };

  // White space after the value is taken.
  const std::string played = R"({"sets":[{"p1":11,"p2":3},{"p1":11,"p2":4},{"p1":11,"p2":5}]})";
  // Besides testing the white space, this stores a result. A refused body that got through later,
  // such as one with empty sets or a reset, would then show up as a change in count().
  auto res = send("PUT", "/v1/matches/" + match + "/result", played + " \r\n\t ");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;

  // Joins into one string the things these routes could alter: row counts, the sets and table of
  // each match, the registration states and the tournament's name. COALESCE is needed because
  // joining with a null gives null in SQL, and group_concat would then skip that match.
  const auto count = [&] {
    return text("SELECT (SELECT COUNT(*) FROM ops) || '|' || (SELECT COUNT(*) FROM tournaments) || '|' || "
                "(SELECT COUNT(*) FROM categories) || '|' || (SELECT COUNT(*) FROM users) || '|' || "
                "(SELECT group_concat(COALESCE(sets, '') || COALESCE(table_no, '-'), ';') FROM group_matches) || '|' || "
                "(SELECT group_concat(status, ';') FROM registrations) || '|' || "
                "(SELECT name FROM tournaments WHERE id = '" + tournament + "')");
  };
  const std::string before = count();
  // The export route writes a file, which the database snapshot would not show, so its absence is
  // checked separately.
  const std::filesystem::path exported = dir / "copia.db";
  struct Route {
    std::string method, path, body;
  };
  // The paths use ids made above, except the conflict, which this test never creates. It must
  // still answer INVALID_BODY, so the body is judged before the conflict is looked up.
  const std::vector<Route> routes = {
      {"POST", "/v1/catalog/players", R"({"name":"Eva"})"},
      {"POST", "/v1/tournaments", R"({"name":"Copa B","date":"2024-03-10"})"},
      {"PATCH", "/v1/tournaments/" + tournament, R"({"name":"Copa C"})"},
      {"POST", "/v1/tournaments/" + tournament + "/reset", R"({"confirm":"RESET"})"},
      {"POST", "/v1/tournaments/" + tournament + "/categories", R"({"name":"Damas"})"},
      {"PUT", "/v1/tournaments/" + tournament + "/categories/order", R"({"order":[")" + category + R"("]})"},
      {"POST", "/v1/tournaments/" + tournament + "/export", Json{{"path", exported.string()}}.dump()},
      {"PATCH", "/v1/categories/" + category, R"({"name":"Libre"})"},
      {"POST", "/v1/categories/" + category + "/reset", R"({"confirm":"RESET"})"},
      {"POST", "/v1/categories/" + category + "/registrations", R"({"user_ids":[]})"},
      {"POST", "/v1/categories/" + category + "/groups", R"({"force":true})"},
      {"PUT", "/v1/categories/" + category + "/bracket", R"({"confirm":"REGENERAR"})"},
      {"PATCH", "/v1/registrations/" + registration, R"({"status":"rejected"})"},
      {"PUT", "/v1/matches/" + match + "/result", R"({"sets":[],"played":false})"},
      {"PUT", "/v1/matches/" + match + "/schedule", R"({"table_no":3})"},
      {"PUT", "/v1/schedule/round", R"({"items":[{"match_id":")" + match + R"(","table_no":4}]})"},
      {"POST", "/v1/conflicts/76000000-0000-4000-8000-000000000001", R"({"decision":"accepted"})"},
  };
  // The tails with a NUL are built with an explicit length. From a plain literal the string would
  // end at the NUL and the tail would be empty, leaving a valid body. "\0basura" is 7 bytes: the
  // NUL and six letters.
  const std::vector<std::pair<std::string, std::string>> tails = {
      {"text", " xx"},
      {"a second value", R"({"sets":[],"played":false})"},
      {"a NUL byte and more", std::string("\0basura", 7)},
      {"a NUL byte alone", std::string(1, '\0')},
  };
  // 17 routes with 4 tails each make 68 requests, all against the same data. The state is compared
  // once at the end, so a single one that got through is enough to fail it.
  for (const auto& route : routes) {
    for (const auto& [what, tail] : tails) {
      SCOPED_TRACE(route.method + " " + route.path + " followed by " + what);
      res = send(route.method, route.path, route.body + tail);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 400) << res->body;
      const Json error = Json::parse(res->body, nullptr, false);
      EXPECT_EQ(error.value("code", ""), "INVALID_BODY") << res->body;
    }
  }
  EXPECT_EQ(count(), before) << "nothing stored";
  EXPECT_FALSE(std::filesystem::exists(exported));

  // The loop checks only the code, which other faults in a body share. This request pins the
  // message, to show that the refusal is about the bytes after the value.
  res = send("PUT", "/v1/matches/" + match + "/result", R"({"sets":[]} xx)");
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body, nullptr, false).value("msg", ""),
            "cuerpo inválido: después del valor JSON solo puede haber espacios");
}

}  // namespace
}  // namespace quelvas::server
