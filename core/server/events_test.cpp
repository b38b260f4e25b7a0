/*
 * Tests the event hub at two levels: on a bare hub whose subscriber queues are read directly, and
 * through a served core whose event stream is read chunk by chunk over a raw connection. The
 * served tests share a fixture that runs the server loop on another thread and waits for it to end
 * on tear-down. A change announced on the server passes through the hub into each stream's queue
 * and is compared with the exact text the client receives. Opening a stream reads up to its
 * greeting, which is written after subscribing, so events published from then on reach it.
 */
#include "core/server/events.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/server/raw_client_test.hpp"
#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads every event waiting in `s` without blocking; their names in order.
std::vector<std::string> drain(subscriber& s) {
  std::vector<std::string> out;
  // A limit of 0 ms turns an empty queue into Timeout at once, which ends the loop; a closed hub
  // ends it too, even with events still queued.
  std::shared_ptr<const event> e;
  while (s.next(0ms, e) == subscriber::Wait::Event) out.push_back(e->name);
  return out;
}

TEST(Hub, FullQueueMissesEventsForThatSubscriberOnly) {
  hub h;
  auto slow = h.subscribe();
  auto fast = h.subscribe();
  // Exactly kCapacity events, so both queues are full and none has missed anything yet.
  for (int i = 0; i < 32; ++i) h.publish("e" + std::to_string(i), i);
  EXPECT_EQ(drain(*fast).size(), 32u);
  // The slow queue is full: these never reach it, and publishing does not wait.
  for (int i = 32; i < 40; ++i) h.publish("e" + std::to_string(i), i);
  auto got = drain(*fast);
  EXPECT_EQ(got, (std::vector<std::string>{"e32", "e33", "e34", "e35", "e36", "e37", "e38", "e39"}));
  auto slowGot = drain(*slow);
  ASSERT_EQ(slowGot.size(), 32u);
  // A full queue refuses the new event and keeps the old ones, so e0 to e31 remain and e32 to e39
  // are lost.
  EXPECT_EQ(slowGot.front(), "e0");
  EXPECT_EQ(slowGot.back(), "e31");
  // Still subscribed: once read, it gets the next ones again.
  h.publish("later", nullptr);
  EXPECT_EQ(drain(*slow), std::vector<std::string>{"later"});
  EXPECT_EQ(h.size(), 2u);
  h.unsubscribe(slow);
  EXPECT_EQ(h.size(), 1u);
}

TEST(Hub, CloseEndsWaitingSubscribersAndLaterOnes) {
  hub h;
  auto s = h.subscribe();
  // Whether close() comes before or during the wait, next() sees the closed flag and returns
  // Closed; the one-hour limit rules out a Timeout passing for it.
  auto waiting = std::async(std::launch::async, [&] {
    std::shared_ptr<const event> e;
    return s->next(std::chrono::hours(1), e);
  });
  h.close();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), subscriber::Wait::Closed);
  std::shared_ptr<const event> e;
  EXPECT_EQ(h.subscribe()->next(std::chrono::hours(1), e), subscriber::Wait::Closed);
}

// One raw HTTP connection to the event stream, read chunk by chunk.
class RawStream : public testing::RawClient {
 public:
  RawStream(int port, const std::string& token) : RawClient(port) {
    sent_ = send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  }
  bool ok() const { return RawClient::ok() && sent_; }

 private:
  // Keeps the outcome of the send made in the constructor, so that ok() covers both connecting and
  // sending.
  bool sent_ = false;
};

const std::string kT = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A served core over a fresh database.
class StreamTest : public testing::ServerFixture {
 protected:
  StreamTest() : ServerFixture("events", kToken, "11111111-2222-4333-8444-555555555555") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    http = std::make_unique<HttpServer>(*srv);
    auto p = http->listen();
    ASSERT_TRUE(p);
    port = *p;
    // serve() blocks until shutdown, so it gets its own thread, after listen() has given the port.
    serving = std::async(std::launch::async, [this] { return http->serve(); });
  }
  void TearDown() override {
    if (http) {
      http->shutdown();
      // The thread uses http, so it must end before the reset. A test that already took the result
      // leaves the future invalid, and get() must not be called again.
      if (serving.valid()) serving.get();
    }
    http.reset();
    ServerFixture::TearDown();
  }
  // A stream that has read its headers and ": conectado".
  std::unique_ptr<RawStream> open() {
    auto s = std::make_unique<RawStream>(port, kToken);
    EXPECT_TRUE(s->ok());
    std::string head = s->head();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos) << head;
    EXPECT_EQ(s->chunk(), ": conectado\n\n");
    return s;
  }
  Result<> createTournament(const std::string& id) {
    return srv->Service().mutate(id, "tournament.create", flow::json::object(), [&](flow::Tx& tx) -> Result<> {
      return tx.insert("tournaments", flow::json{{"id", id}, {"name", "Copa <A&B>"}, {"slug", "copa"}});
    });
  }

  std::unique_ptr<HttpServer> http;
  std::future<Result<>> serving;
  int port = 0;
};

TEST_F(StreamTest, ChangeAnnouncesTheTournamentThenItsSyncStatus) {
  auto s = open();
  int kicks = 0;
  srv->SetSyncKick([&] { ++kicks; });
  auto made = createTournament(kT);
  ASSERT_TRUE(made) << made.error().text();
  srv->changed(kT, {"groups", "bracket"});
  EXPECT_EQ(s->chunk(), "event: tournament.changed\ndata: {\"tournament_id\":\"" + kT + "\",\"what\":[\"groups\",\"bracket\"]}\n\n");
  EXPECT_EQ(s->chunk(),
            "event: sync.status\ndata: {\"state\":\"pending\",\"pending_ops\":1,\"open_conflicts\":0,"
            "\"last_push_at\":null,\"last_pull_at\":null,\"offline_since\":null,\"last_error\":null}\n\n");
  // The kick comes once per change, between the two events, not once per event.
  EXPECT_EQ(kicks, 1);

  // Other streams get the same; texts are written in the answers' JSON form.
  auto second = open();
  srv->events().publish("x", Json{{"t", "<&>"}});
  EXPECT_EQ(s->chunk(), "event: x\ndata: {\"t\":\"\\u003c\\u0026\\u003e\"}\n\n");
  EXPECT_EQ(second->chunk(), "event: x\ndata: {\"t\":\"\\u003c\\u0026\\u003e\"}\n\n");
}

TEST_F(StreamTest, WithoutSyncWorkerBothEventsGoOut) {
  // With no subscriber in the hub, the status would not even be read and only the change would be
  // published.
  auto sub = srv->events().subscribe();
  auto made = createTournament(kT);
  ASSERT_TRUE(made) << made.error().text();
  srv->changed(kT, {"matches"});
  EXPECT_EQ(drain(*sub), (std::vector<std::string>{"tournament.changed", "sync.status"}));
  // A status that cannot be read is skipped; the change is still announced.
  ASSERT_TRUE(db->exec("DROP TABLE conflicts"));
  ASSERT_TRUE(db->exec("ALTER TABLE ops RENAME TO ops_gone"));
  srv->changed(kT, {"matches"});
  EXPECT_EQ(drain(*sub), std::vector<std::string>{"tournament.changed"});
  srv->events().unsubscribe(sub);
}

TEST_F(StreamTest, ClientThatGoesAwayFreesItsSubscriber) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(srv->events().waitForSize(2, 5s));
  a->close();
  // An idle stream checks its client every 250 ms, so 5 s leaves room for about 20 checks.
  EXPECT_TRUE(srv->events().waitForSize(1, 5s));
  b->close();
  EXPECT_TRUE(srv->events().waitForSize(0, 5s));
}

TEST_F(StreamTest, ShutdownEndsOpenStreams) {
  auto a = open();
  auto b = open();
  http->shutdown();
  // serve() returns only once every request, streams included, has ended.
  ASSERT_EQ(serving.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(serving.get());
  EXPECT_TRUE(a->ended());
  EXPECT_TRUE(b->ended());
  EXPECT_EQ(srv->events().size(), 0u);
}

TEST_F(StreamTest, StreamNeedsTheToken) {
  // Connects directly because open() expects a 200 and the greeting.
  RawStream s(port, "wrong");
  std::string head = s.head();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 401")) << head;
}

}  // namespace
}  // namespace quelvas::server
