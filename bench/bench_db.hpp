#pragma once
// Shared set-up of the flow benchmarks: a migrated database file in WAL mode
// in a fresh folder, and a recording service over it. Any failure aborts: a
// benchmark has no one to report it to.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/flow/service.hpp"
#include "core/store/store.hpp"

namespace quelvas::bench {

struct BenchDB {
  std::filesystem::path dir;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<flow::Service> svc;

  explicit BenchDB(std::string_view name) {
    static int n = 0;
    dir = std::filesystem::temp_directory_path() / fmt::format("quelvas-{}-{}-{}", name, ::getpid(), n++);
    std::filesystem::create_directories(dir);
    auto d = store::Open((dir / "quelvas.db").string());
    if (!d) std::abort();
    db = std::move(*d);
    auto jm = db->query_one("PRAGMA journal_mode");
    if (!jm || !*jm || (**jm)[0].as_text() != "wal") std::abort();
    svc = std::make_unique<flow::Service>(*db);
    svc->SetActor(flow::NewUUID());
  }
  ~BenchDB() {
    svc.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
  BenchDB(const BenchDB&) = delete;
  BenchDB& operator=(const BenchDB&) = delete;
};

}  // namespace quelvas::bench
