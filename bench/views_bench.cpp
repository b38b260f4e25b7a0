// The read views on a busy day: one tournament with 32 categories of 32
// players (1,024 in all), every category's groups generated and half of the
// group results in, one category's bracket generated, and 10,000 operations
// waiting to be published. Arg(2) doubles everything (64 categories, 2,048
// players, 20,000 operations) to show how the time grows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "core/server/server.hpp"
#include "core/store/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quelvas;

void must(const Result<>& r, std::string_view what) {
  if (!r) {
    std::cerr << what << ": " << r.error().text() << "\n";
    std::abort();
  }
}
template <class T>
T must(Result<T> r, std::string_view what) {
  if (!r) {
    std::cerr << what << ": " << r.error().text() << "\n";
    std::abort();
  }
  return std::move(*r);
}

struct Env {
  fs::path dir;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<server::Server> srv;
  std::string actor = flow::NewUUID();  // the local actor the server acts as
  std::string tournament;
  std::string category;         // a category with groups half played
  std::string bracketCategory;  // a category with its bracket
  std::vector<std::string> groupMatchOps;

  explicit Env(int scale) {
    dir = fs::temp_directory_path() / fmt::format("quelvas-views-bench-{}-{}", ::getpid(), scale);
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = must(store::Open((dir / "quelvas.db").string()), "open");
    srv = server::Server::New(*db, std::string(64, 'a'), actor);
    auto& svc = srv->Service();
    const int categories = 32 * scale;
    wire::TournamentBody t;
    t.name = "Abierto";
    for (int c = 0; c < categories; ++c) {
      wire::CategoryBody ci;
      ci.name = fmt::format("Categoría {:02}", c);
      ci.max_players = 32;
      t.categories.push_back(std::move(ci));
    }
    tournament = must(svc.CreateTournament(t), "tournament");
    auto cats = must(server::queryStrings(*db, "SELECT id FROM categories ORDER BY ordinal"), "categories");
    for (int c = 0; c < categories; ++c) {
      std::vector<std::string> players;
      for (int p = 0; p < 32; ++p) {
        wire::PlayerBody pi;
        pi.tournament_id = tournament;
        pi.name = fmt::format("Jugador {}-{}", c, p);
        pi.ranking_points = 1000 + (p * 37 + c * 11) % 900;
        players.push_back(must(svc.CreatePlayer(pi), "player"));
      }
      must(svc.Enroll(cats[c], players), "enroll");
      must(svc.GenerateGroups(cats[c], false), "groups");
    }
    category = cats[1];
    bracketCategory = cats[0];
    // Half of the group results of every category; all of them in the
    // bracket's category, whose bracket is then generated.
    auto ms = must(db->query("SELECT m.id, c.id FROM group_matches m JOIN groups g ON g.id = m.group_id "
                             "JOIN categories c ON c.id = g.category_id ORDER BY c.ordinal, m.round, m.id"),
                   "matches");
    std::map<std::string, int> seen;
    for (const auto& r : ms) {
      std::string cat = r[1].as_text();
      if (cat != bracketCategory && seen[cat]++ % 2 == 1) continue;
      flow::ResultInput in;
      in.Sets = {{11, 5}, {11, 7}, {11, 9}};
      in.Played = true;
      must(svc.SetResult(r[0].as_text(), in), "result");
    }
    must(svc.GenerateBracket(bracketCategory), "bracket");
    // Fill the queue up to 10,000 (20,000) unpublished operations, each the
    // full row of one group match like a result's.
    auto pending = must(db->query_one("SELECT COUNT(*) FROM ops WHERE pushed_at IS NULL"), "count");
    int64_t have = (*pending)[0].as_int();
    auto tx = must(db->begin(), "begin");
    auto seq = must(tx.query_one("SELECT MAX(device_seq) FROM ops"), "seq");
    int64_t next = (*seq)[0].as_int();
    for (int64_t i = have; i < 10000 * scale; ++i) {
      const auto& m = ms[static_cast<size_t>(i) % ms.size()];
      std::string changes = fmt::format(
          R"([{{"table":"group_matches","action":"upsert","row":{{"id":"{}","group_id":"{}","round":1,)"
          R"("p1_id":"{}","p2_id":"{}","p1_score":3,"p2_score":0,"sets":[{{"p1":11,"p2":5}},{{"p1":11,"p2":7}},)"
          R"({{"p1":11,"p2":9}}],"played_at":"2024-03-09T10:00:00Z","scheduled_at":null,"table_no":null}}}}])",
          m[0].as_text(), flow::NewUUID(), flow::NewUUID(), flow::NewUUID());
      must(tx.exec("INSERT INTO ops(id, tournament_id, device_seq, kind, args, changes, created_at, actor_user_id) "
                   "VALUES (?, ?, ?, 'match.result', '{}', ?, '2024-03-09T10:00:00Z', ?)",
                   {flow::NewUUID(), tournament, ++next, changes, actor}),
           "op");
    }
    must(tx.commit(), "commit");
    // The first look decodes every queued operation once (BM_PendingFirstLook).
    must(srv->viewed([&](server::Reads& v) { return v.pendingRows({}); }), "warm");
  }
  ~Env() {
    srv.reset();
    db.reset();
    fs::remove_all(dir);
  }
};

Env& env(int scale) {
  static std::map<int, std::unique_ptr<Env>> envs;
  auto& e = envs[scale];
  if (!e) e = std::make_unique<Env>(scale);
  return *e;
}

void BM_Category(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(must(e.srv->viewed([&](server::Reads& v) { return v.category(e.category); }), "category"));
}

void BM_Groups(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(must(e.srv->viewed([&](server::Reads& v) { return v.groups(e.category); }), "groups"));
}

void BM_Bracket(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        must(e.srv->viewed([&](server::Reads& v) { return v.bracket(e.bracketCategory); }), "bracket"));
}

// The control desk's reads: the tournament with every category and every
// open match with both players.
void BM_ControlDesk(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        must(e.srv->viewed([&](server::Reads& v) { return v.controlDesk(e.tournament); }), "desk"));
}

// The tournament with every category: the first half of the control desk.
void BM_TournamentWithCategories(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        must(e.srv->viewed([&](server::Reads& v) { return v.tournament(e.tournament, true); }), "tournament"));
}
// The open matches read through the generic derived table, filtered from
// outside: every match of every tournament is read. The control desk filters
// inside each half instead; this stays to show the difference.
void BM_OpenMatchRows(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto rows = e.srv->viewed([&](server::Reads& v) {
      return v.matchRows(
          "WHERE category_id IN (SELECT id FROM categories WHERE tournament_id = ?) AND played_at IS NULL "
          "AND p1_id IS NOT NULL AND p2_id IS NOT NULL "
          "ORDER BY scheduled_at IS NULL, scheduled_at, table_no IS NOT NULL, table_no, round, id",
          std::vector<store::Value>{e.tournament});
    });
    benchmark::DoNotOptimize(must(std::move(rows), "rows"));
  }
}

// The control desk right after a result was entered (one more unpublished
// operation): what the application reloads after every change.
void BM_ControlDeskAfterResult(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  auto open = must(e.srv->viewed([&](server::Reads& v) {
    return v.matchRows("WHERE stage = 'group' AND category_id = ? AND played_at IS NULL",
                       std::vector<store::Value>{e.category});
  }),
                   "open");
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    flow::ResultInput in;
    in.Sets = {{11, 5 + static_cast<int64_t>(i % 5)}};
    must(e.srv->Service().SetResult(open[i++ % open.size()].id, in), "result");
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        must(e.srv->viewed([&](server::Reads& v) { return v.controlDesk(e.tournament); }), "desk"));
  }
}

// The first look at the queue after start-up: every unpublished operation read.
void BM_PendingFirstLook(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = server::Server::New(*e.db, std::string(64, 'a'), e.actor);
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(fresh->viewed([&](server::Reads& v) { return v.pendingRows({}); }), "pending"));
  }
}

// Only the look at the unpublished operations, right after a result.
void BM_PendingAfterResult(benchmark::State& state) {
  auto& e = env(static_cast<int>(state.range(0)));
  auto open = must(e.srv->viewed([&](server::Reads& v) {
    return v.matchRows("WHERE stage = 'group' AND category_id = ? AND played_at IS NULL",
                       std::vector<store::Value>{e.category});
  }),
                   "open");
  std::vector<std::string> ids{open[0].id};
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    flow::ResultInput in;
    in.Sets = {{11, 5 + static_cast<int64_t>(i % 5)}};
    must(e.srv->Service().SetResult(open[i++ % open.size()].id, in), "result");
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(e.srv->viewed([&](server::Reads& v) { return v.pendingRows(ids); }), "pending"));
  }
}

BENCHMARK(BM_Category)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Groups)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bracket)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlDesk)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TournamentWithCategories)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMatchRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingFirstLook)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingAfterResult)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlDeskAfterResult)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
