// Drives the running quelvas-core through a whole category over its HTTP API
// and follows what it announces on "GET /v1/events".
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <httplib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/cmd/quelvas-core/core_process_test.hpp"
#include "core/testing/testing.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const std::string kToken = "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1";
constexpr auto kGenerous = std::chrono::seconds(60);

// The core as the application starts it: token on standard input, announce
// line on standard output; closing standard input stops it.
class Core {
 public:
  // Without an account service the core runs offline with no sync worker,
  // so the only events are the ones this test's changes cause.
  explicit Core(const fs::path& data) : proc_({"--data", data.string(), "--cuentas="}, false) {
    proc_.write(kToken + "\n");
  }
  ~Core() { stop(); }
  // The announced port, or 0.
  int port() {
    std::string line = proc_.readLine();
    if (line.ends_with('\n')) line.pop_back();
    auto j = json::parse(line, nullptr, false);
    return j.is_object() && j.contains("port") ? j["port"].get<int>() : 0;
  }
  // Closes standard input and reaps the process; its exit status.
  int stop() { return proc_.stop(); }
  // Ends the process at once (SIGKILL), as a crash or a forced quit does.
  void kill() {
    ::kill(proc_.pid, SIGKILL);
    EXPECT_EQ(proc_.wait(kGenerous), 128 + SIGKILL);
  }

 private:
  quelvas::cmd::testing::CoreProcess proc_;
};

struct Event {
  std::string name;
  json data;
};

// An open "GET /v1/events" on its own thread, collecting the events.
class Stream {
 public:
  explicit Stream(int port) : cli_("127.0.0.1", port) {
    cli_.set_read_timeout(120, 0);
    thread_ = std::thread([this] {
      cli_.Get("/v1/events", {{"Authorization", "Bearer " + kToken}},
               [this](const httplib::Response& res) {
                 std::lock_guard lk(mu_);
                 status_ = res.status;
                 contentType_ = res.get_header_value("Content-Type");
                 return true;
               },
               [this](const char* data, size_t n) {
                 std::lock_guard lk(mu_);
                 buf_.append(data, n);
                 for (size_t end; (end = buf_.find("\n\n")) != std::string::npos;) {
                   std::string block = buf_.substr(0, end);
                   buf_.erase(0, end + 2);
                   if (block == ": conectado") {
                     connected_ = true;
                   } else if (block.starts_with("event: ")) {
                     auto nl = block.find('\n');
                     events_.push_back({block.substr(7, nl - 7), json::parse(block.substr(nl + 7))});
                   } else {
                     bad_.push_back(block);
                   }
                 }
                 cv_.notify_all();
                 return true;
               });
      std::lock_guard lk(mu_);
      ended_ = true;
      cv_.notify_all();
    });
  }
  ~Stream() {
    if (thread_.joinable()) thread_.join();
  }
  bool waitConnected() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kGenerous, [&] { return connected_ || ended_; }) && connected_;
  }
  // Waits until `n` events have come (or the stream ended); the events.
  std::vector<Event> waitFor(size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, kGenerous, [&] { return events_.size() >= n || ended_; });
    return events_;
  }
  bool waitEnded() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kGenerous, [&] { return ended_; });
  }
  int status() {
    std::lock_guard lk(mu_);
    return status_;
  }
  std::string contentType() {
    std::lock_guard lk(mu_);
    return contentType_;
  }
  std::vector<std::string> bad() {
    std::lock_guard lk(mu_);
    return bad_;
  }

 private:
  httplib::Client cli_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string buf_;
  bool connected_ = false, ended_ = false;
  int status_ = 0;
  std::string contentType_;
  std::vector<Event> events_;
  std::vector<std::string> bad_;
};

// The names that files take in one folder by a rename (as a finished copy
// takes its name), as they come.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO), 0);
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  // Waits until a file whose name satisfies `wanted` comes.
  bool waitFor(const std::function<bool(const std::string&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (true) {
      alignas(inotify_event) char buf[4096];
      for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
        for (char* at = buf; at < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(at);
          if (ev->len > 0 && wanted(ev->name)) return true;
          at += sizeof(inotify_event) + ev->len;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

 private:
  int fd_;
};

class ApiE2E : public ::testing::Test {
 protected:
  quelvas::testing::TestDir dir{"api-e2e"};
};

struct Answer {
  int status = 0;
  json body;
  std::string raw;
};

class Api {
 public:
  explicit Api(int port) : cli_("127.0.0.1", port) { cli_.set_read_timeout(60, 0); }
  Answer call(const std::string& method, const std::string& path, const json& body = nullptr) {
    httplib::Headers h = {{"Authorization", "Bearer " + kToken}};
    std::string b = body.is_null() ? "" : body.dump();
    auto r = method == "GET"     ? cli_.Get(path, h)
             : method == "POST"  ? cli_.Post(path, h, b, "application/json")
             : method == "PUT"   ? cli_.Put(path, h, b, "application/json")
             : method == "PATCH" ? cli_.Patch(path, h, b, "application/json")
                                 : cli_.Delete(path, h, b, "application/json");
    if (!r) return {};
    Answer a{r->status, nullptr, r->body};
    if (!r->body.empty()) a.body = json::parse(r->body, nullptr, false);
    return a;
  }

 private:
  httplib::Client cli_;
};

// The "what" of every "tournament.changed", each checked to be followed by
// the tournament's "sync.status".
std::vector<json> changedWhats(const std::vector<Event>& evs, const std::string& tid) {
  std::vector<json> out;
  for (size_t i = 0; i < evs.size(); ++i) {
    if (evs[i].name != "tournament.changed") continue;
    EXPECT_EQ(evs[i].data["tournament_id"], tid);
    EXPECT_TRUE(i + 1 < evs.size() && evs[i + 1].name == "sync.status") << "event " << i;
    out.push_back(evs[i].data["what"]);
  }
  return out;
}

TEST_F(ApiE2E, WholeCategoryFromEnrolmentToPlacement) {
  Core core(dir / "datos");
  int port = core.port();
  ASSERT_GT(port, 0);
  Stream stream(port);
  ASSERT_TRUE(stream.waitConnected());
  EXPECT_EQ(stream.status(), 200);
  EXPECT_EQ(stream.contentType(), "text/event-stream");
  Api api(port);
  std::vector<json> want;  // the "what" of each change, in order

  // Tournament with one category: groups of 4, two qualify, third place.
  auto a = api.call("POST", "/v1/tournaments",
                    {{"name", "Abierto de Talca"},
                     {"date", "2024-03-10"},
                     {"categories", {{{"name", "Todo competidor"}, {"group_size", 4}, {"best_of_groups", 3}, {"best_of_bracket", 3}}}}});
  ASSERT_EQ(a.status, 201) << a.raw;
  want.push_back({"tournament"});
  std::string tid = a.body["id"], cid = a.body["categories"][0]["id"];
  EXPECT_EQ(a.body["categories"][0]["next_step"]["key"], "enroll");

  // Eight new players in the catalog.
  std::vector<std::string> players;
  for (int i = 1; i <= 8; ++i) {
    a = api.call("POST", "/v1/catalog/players",
                 {{"tournament_id", tid}, {"name", "Jugador " + std::to_string(i)}, {"ranking_points", 1000 - i}});
    ASSERT_EQ(a.status, 201) << a.raw;
    players.push_back(a.body["id"]);
    want.push_back({"players"});
  }
  a = api.call("GET", "/v1/catalog/players?q=jugador&limit=5");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["players"].size(), 5u);
  EXPECT_EQ(a.body["players"][0]["id"], players[0]);

  a = api.call("GET", "/v1/categories/" + cid + "/registrations/preview");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_FALSE(a.body.contains("blocked"));
  a = api.call("POST", "/v1/categories/" + cid + "/registrations", {{"user_ids", players}});
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["registrations"].size(), 8u);
  want.push_back({"registrations"});

  // Groups, and every group match played (the better ranked wins 2-0).
  a = api.call("POST", "/v1/categories/" + cid + "/groups");
  ASSERT_EQ(a.status, 201) << a.raw;
  want.push_back({"groups"});
  ASSERT_EQ(a.body["groups"].size(), 2u);
  std::vector<json> groupMatches;
  for (auto& g : a.body["groups"]) {
    for (auto& m : g["matches"]) groupMatches.push_back(m);
  }
  ASSERT_EQ(groupMatches.size(), 12u);
  auto rank = [&](const json& slot) {
    return std::find(players.begin(), players.end(), slot["player"]["id"].get<std::string>()) - players.begin();
  };
  auto play = [&](const json& m) {
    bool firstWins = rank(m["p1"]) < rank(m["p2"]);
    json set = firstWins ? json{{"p1", 11}, {"p2", 6}} : json{{"p1", 6}, {"p2", 11}};
    json sets = json::array();
    for (int i = 0; i < (m["best_of"].get<int>() + 1) / 2; ++i) sets.push_back(set);
    auto r = api.call("PUT", "/v1/matches/" + m["id"].get<std::string>() + "/result", {{"sets", sets}});
    want.push_back({"matches"});
    return r;
  };
  a = api.call("PUT", "/v1/schedule/round",
               {{"items", {{{"match_id", groupMatches[0]["id"]}, {"table_no", 1}, {"scheduled_at", "2024-03-10T13:00:00Z"}},
                           {{"match_id", groupMatches[1]["id"]}, {"table_no", 2}}}}});
  ASSERT_EQ(a.status, 204) << a.raw;
  want.push_back({"matches"});
  a = api.call("GET", "/v1/tournaments/" + tid + "/control-desk");
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(a.body["tables"].size(), 2u);
  EXPECT_EQ(a.body["tables"][0]["table_no"], 1);
  EXPECT_EQ(a.body["pending"].size(), 10u);
  for (auto& m : groupMatches) {
    a = play(m);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["affected"], json::array());
  }
  a = api.call("GET", "/v1/categories/" + cid + "/standings");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_TRUE(a.body["complete"]);
  EXPECT_EQ(api.call("GET", "/v1/categories/" + cid).body["next_step"]["key"], "generate_bracket");

  // The bracket of the four qualifiers, played through.
  a = api.call("POST", "/v1/categories/" + cid + "/bracket");
  ASSERT_EQ(a.status, 201) << a.raw;
  want.push_back({"bracket"});
  EXPECT_EQ(a.body["total_rounds"], 2);
  for (int pass = 0; pass < 3; ++pass) {
    a = api.call("GET", "/v1/categories/" + cid + "/bracket");
    ASSERT_EQ(a.status, 200) << a.raw;
    for (auto& round : a.body["rounds"]) {
      for (auto& m : round["matches"]) {
        if (m["status"] == "played" || m["p1"]["player"].is_null() || m["p2"]["player"].is_null()) continue;
        auto r = play(m);
        ASSERT_EQ(r.status, 200) << r.raw;
        if (round["label"] == "Semifinal") {
          EXPECT_EQ(r.body["affected"].size(), 2u) << r.raw;
        }
      }
    }
  }
  a = api.call("GET", "/v1/categories/" + cid + "/placement");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_TRUE(a.body["complete"]);
  ASSERT_GE(a.body["places"].size(), 4u);
  EXPECT_EQ(a.body["places"][0]["place"], 1);
  EXPECT_EQ(a.body["places"][0]["player"]["id"], players[0]);
  EXPECT_EQ(a.body["places"][0]["player"]["name"], "Jugador 1");

  a = api.call("POST", "/v1/categories/" + cid + "/close");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["state"], "finished");
  want.push_back({"categories"});

  // Refusals come through with the transport's and the service's errors.
  a = api.call("PUT", "/v1/categories/" + cid + "/bracket", {{"confirm", "regenerar"}});
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.raw, R"({"code":"CONFIRMATION_REQUIRED","msg":"para hacerlo hay que escribir REGENERAR","status":"error"})"
                   "\n");
  a = api.call("PUT", "/v1/matches/" + groupMatches[0]["id"].get<std::string>() + "/result", {{"sets", "x"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["code"], "INVALID_BODY");
  a = api.call("POST", "/v1/sync/now");
  EXPECT_EQ(a.status, 202);
  EXPECT_TRUE(a.raw.empty());

  // Every change came on the stream, each with its sync status.
  auto evs = stream.waitFor(want.size() * 2);
  EXPECT_EQ(changedWhats(evs, tid), want);
  EXPECT_TRUE(stream.bad().empty());
  EXPECT_EQ(evs.back().name, "sync.status");
  EXPECT_EQ(evs.back().data["state"], "pending");

  EXPECT_EQ(core.stop(), 0);
  EXPECT_TRUE(stream.waitEnded());
  EXPECT_EQ(stream.waitFor(0).size(), want.size() * 2);
}

// The core killed while a reset waits for a database another program holds,
// its copy already made: the category is as it was, and the copy of a reset
// that never happened neither stays through the next start nor counts among
// the 20 kept (it would push two older copies out at the next reset).
TEST_F(ApiE2E, AResetKilledWhileItWaitsLeavesNoCopy) {
  const fs::path data = dir / "datos";
  const fs::path backups = data / "backups";
  fs::create_directories(backups);
  fs::permissions(data, fs::perms::owner_all);
  fs::permissions(backups, fs::perms::owner_all);
  // Nineteen older copies; with the day's, twenty.
  auto old = [](int i) { return fmt::format("quelvas-20200101-0000{:02d}.000-diario.db", i); };
  for (int i = 0; i < 19; ++i) std::ofstream(backups / old(i)) << "x";
  auto kept = [&] {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(backups)) {
      std::string n = e.path().filename().string();
      if (n.ends_with(".db")) out.push_back(n);
    }
    std::ranges::sort(out);
    return out;
  };
  auto has = [](const std::vector<std::string>& names, std::string_view part) {
    return std::ranges::any_of(names, [&](const std::string& n) { return n.find(part) != std::string::npos; });
  };
  auto all = [&] {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(backups)) out.push_back(e.path().filename().string());
    return out;
  };

  std::string cid;
  json groups;
  {
    FolderWatch watch(backups);
    Core core(data);
    int port = core.port();
    ASSERT_GT(port, 0);
    // The day's copy, made beside the serving, is done.
    ASSERT_TRUE(watch.waitFor([](const std::string& n) { return n.ends_with("-diario.db"); }));
    Api api(port);
    auto a = api.call("POST", "/v1/tournaments",
                      {{"name", "Abierto de Talca"},
                       {"date", "2024-03-10"},
                       {"categories", {{{"name", "Todo competidor"}, {"group_size", 4}}}}});
    ASSERT_EQ(a.status, 201) << a.raw;
    std::string tid = a.body["id"];
    cid = a.body["categories"][0]["id"];
    std::vector<std::string> players;
    for (int i = 1; i <= 4; ++i) {
      a = api.call("POST", "/v1/catalog/players", {{"tournament_id", tid}, {"name", "Jugador " + std::to_string(i)}});
      ASSERT_EQ(a.status, 201) << a.raw;
      players.push_back(a.body["id"]);
    }
    ASSERT_EQ(api.call("POST", "/v1/categories/" + cid + "/registrations", {{"user_ids", players}}).status, 201);
    a = api.call("POST", "/v1/categories/" + cid + "/groups");
    ASSERT_EQ(a.status, 201) << a.raw;
    groups = a.body["groups"];

    // Another program holds the database; the reset makes its copy and waits.
    auto other = quelvas::store::Open((data / "quelvas.db").string());
    ASSERT_TRUE(other) << other.error().text();
    auto held = (*other)->begin();
    ASSERT_TRUE(held) << held.error().text();
    auto reset = std::async(std::launch::async, [port, cid] {
      return Api(port).call("POST", "/v1/categories/" + cid + "/reset", {{"confirm", "RESET"}});
    });
    // Its copy is complete (it left its working name): the reset goes on to
    // the database, and waits there.
    ASSERT_TRUE(watch.waitFor([](const std::string& n) { return n.find("-reset-categoria.db") != std::string::npos; }));
    core.kill();
    EXPECT_EQ(reset.get().status, 0);  // no answer: the core is gone
  }

  {
    // The next start: the copy of the reset that never happened is gone.
    Core core(data);
    int port = core.port();
    ASSERT_GT(port, 0);
    Api api(port);
    auto a = api.call("GET", "/v1/categories/" + cid + "/groups");
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body.size(), groups.size());  // nothing was reset
    EXPECT_FALSE(has(all(), "reset-categoria")) << fmt::format("{}", all());
    EXPECT_EQ(kept().size(), 20u);

    // A reset that is done keeps its copy, and only the oldest one goes.
    a = api.call("POST", "/v1/categories/" + cid + "/reset", {{"confirm", "RESET"}});
    ASSERT_EQ(a.status, 204) << a.raw;
    auto now = kept();
    EXPECT_EQ(now.size(), 20u);
    EXPECT_FALSE(has(now, old(0)));
    EXPECT_TRUE(has(now, old(1)));
    EXPECT_TRUE(has(now, "-reset-categoria.db"));
    EXPECT_EQ(all().size(), 20u) << fmt::format("{}", all());
    EXPECT_EQ(core.stop(), 0);
  }
}

}  // namespace
