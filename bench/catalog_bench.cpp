// The catalog search of the players tab: GET /v1/catalog/players through the
// server's router (no sockets) over a catalog of 200 clubs and 5,000 players
// whose names carry accents and "ñ", some of them stored decomposed (NFD) as
// other systems write them. Each query is one benchmark; the answer is built
// and encoded as the application receives it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/server/server.hpp"
#include "core/store/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quelvas;

const std::string kToken(64, 'a');

void must(const Result<>& r, std::string_view what) {
  if (!r) {
    std::cerr << what << ": " << r.error().text() << "\n";
    std::abort();
  }
}

// "é" as "e" followed by the combining acute accent, "ñ" as "n" and the
// combining tilde: the decomposed form.
std::string decomposed(std::string s) {
  struct Pair {
    std::string_view from, to;
  };
  static constexpr std::array<Pair, 6> pairs{{{"á", "a\xCC\x81"},
                                              {"é", "e\xCC\x81"},
                                              {"í", "i\xCC\x81"},
                                              {"ó", "o\xCC\x81"},
                                              {"ú", "u\xCC\x81"},
                                              {"ñ", "n\xCC\x83"}}};
  for (const auto& p : pairs) {
    for (size_t at; (at = s.find(p.from)) != std::string::npos;) s.replace(at, p.from.size(), p.to);
  }
  return s;
}

struct Env {
  fs::path dir;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<server::Server> srv;

  Env() {
    dir = fs::temp_directory_path() / fmt::format("quelvas-catalog-bench-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto opened = store::Open((dir / "quelvas.db").string());
    if (!opened) {
      std::cerr << "open: " << opened.error().text() << "\n";
      std::abort();
    }
    db = std::move(*opened);
    static constexpr std::array<std::string_view, 12> first{"José",  "María", "Ángel", "Inés",  "Sebastián", "Martín",
                                                            "Sofía", "Raúl",  "Lucía", "Tomás", "Begoña",    "Joaquín"};
    static constexpr std::array<std::string_view, 14> last{"Pérez",    "Muñoz",   "Álvarez", "Ñancupil", "González",
                                                           "Núñez",    "Rodríguez", "Díaz",  "Fernández", "Rojas",
                                                           "Castro",   "Sepúlveda", "Ibáñez", "Contreras"};
    auto tx = db->begin();
    if (!tx) std::abort();
    auto put = [&](std::string_view sql, std::initializer_list<store::Value> values, std::string_view what) {
      auto r = tx->exec(sql, values);
      if (!r) must(std::unexpected(r.error()), what);
    };
    for (int c = 0; c < 200; ++c) {
      put("INSERT INTO clubs(id, name, slug, short_name, city) VALUES (?, ?, ?, ?, 'Talca')",
          {fmt::format("club-{:03}", c), fmt::format("Club Deportivo Peñalolén {:03}", c), fmt::format("club-{:03}", c),
           fmt::format("CDP{:03}", c)},
          "club");
    }
    for (int p = 0; p < 5000; ++p) {
      std::string name = fmt::format("{} {} {}", first[p % first.size()], last[(p / 3) % last.size()],
                                     last[(p / 7 + 5) % last.size()]);
      if (p % 5 == 0) name = decomposed(name);
      store::Value club = p % 4 == 0 ? store::Value() : store::Value(fmt::format("club-{:03}", p % 200));
      put("INSERT INTO users(id, name, club_id, ranking_points) VALUES (?, ?, ?, ?)",
          {fmt::format("u-{:05}", p), name, club, 800 + (p * 37) % 1400}, "player");
    }
    must(tx->commit(), "commit");
    srv = server::Server::New(*db, kToken, "5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f");
  }
  ~Env() {
    srv.reset();
    db.reset();
    fs::remove_all(dir);
  }
};

Env& env() {
  static Env e;
  return e;
}

void search(benchmark::State& state, std::string q) {
  auto& e = env();
  server::Request req;
  req.method = "GET";
  req.path = wire::routes::searchPlayers.pattern;
  req.queryItems = {{"q", q}};
  req.headers = {{"Authorization", "Bearer " + kToken}};
  size_t bytes = 0;
  for (auto _ : state) {
    server::Response res;
    server::Request r = req;
    e.srv->ServeHTTP(r, res);
    if (res.status != 200) {
      state.SkipWithError("search failed");
      return;
    }
    bytes = res.body.size();
    benchmark::DoNotOptimize(res.body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

// Every player (the tab opened with an empty field): the first 50 by ranking.
BENCHMARK_CAPTURE(search, empty, std::string(""))->Unit(benchmark::kMillisecond);
// A plain surname typed without its accent: a fifth of the catalog matches.
BENCHMARK_CAPTURE(search, perez, std::string("perez"))->Unit(benchmark::kMillisecond);
// A capitalised accented name, stored both composed and decomposed.
BENCHMARK_CAPTURE(search, nancupil, std::string("Ñancupil"))->Unit(benchmark::kMillisecond);
// Nothing matches: every name and club is compared.
BENCHMARK_CAPTURE(search, none, std::string("zzzz"))->Unit(benchmark::kMillisecond);
// A club's short name.
BENCHMARK_CAPTURE(search, club, std::string("cdp017"))->Unit(benchmark::kMillisecond);
