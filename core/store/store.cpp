#include "core/store/store.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace quelvas::store {

namespace migrations_embed {
std::span<const embed::File> files();
}

std::span<const embed::File> embeddedMigrations() { return migrations_embed::files(); }

Result<std::vector<Migration>> migrationFiles(std::span<const embed::File> files) {
  std::vector<Migration> out;
  for (const auto& f : files) {
    auto bad = [&] {
      return fail(Error::plain(fmt::format("migración con nombre inválido: {} (se espera NNNN_nombre.sql)", f.name)));
    };
    auto cut = f.name.find('_');
    if (cut == std::string_view::npos) return bad();
    auto digits = f.name.substr(0, cut);
    int version = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || version <= 0) return bad();
    out.push_back({version, std::string(f.name), f.data});
  }
  std::ranges::sort(out, {}, &Migration::version);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].version != static_cast<int>(i) + 1) {
      return fail(Error::plain(
          fmt::format("las migraciones tienen que ser consecutivas desde 0001: falta la {:04d}", i + 1)));
    }
  }
  return out;
}

Result<> migrate(Database& db, std::span<const embed::File> files) {
  auto ms = migrationFiles(files);
  if (!ms) return std::unexpected(ms.error());
  auto row = db.query_one("PRAGMA user_version");
  if (!row) return std::unexpected(row.error());
  int64_t v = *row ? (**row)[0].as_int() : 0;
  // A negative version is no version this core wrote: refuse to touch it.
  if (v < 0) return fail(Error::plain(fmt::format("la base tiene una versión inválida: {}", v)));
  auto n = static_cast<int64_t>(ms->size());
  if (v > n) {
    return fail(Error::plain(
        fmt::format("la base está en la versión {} y este núcleo conoce hasta la {}: actualiza la app", v, n)));
  }
  for (const auto& m : *ms) {
    if (m.version <= v) continue;
    auto tx = db.begin();
    if (!tx) return fail(Error::wrap(m.name, tx.error()));
    if (auto r = tx->exec_script(m.text); !r) return fail(Error::wrap(m.name, r.error()));
    // PRAGMA takes no bound values; the version is a number from our own file name.
    if (auto r = tx->exec_script(fmt::format("PRAGMA user_version = {}", m.version)); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = tx->commit(); !r) return fail(Error::wrap(m.name, r.error()));
  }
  return {};
}

Result<std::unique_ptr<Database>> Open(const std::string& path, Fault* fault) {
  if (fault) *fault = Fault::none;
  auto db = Database::open(path, fault);
  if (!db) return db;
  // A failure's kind is the one of the statement that failed on the way.
  auto failed = [&](Error e) {
    if (fault) *fault = (*db)->lastFault();
    return fail(std::move(e));
  };
  // The busy timeout first: a database another program holds for a moment
  // (a copy of the folder being made) is waited for, not refused at once.
  static constexpr std::string_view pragmas[] = {
      "PRAGMA busy_timeout = 5000",
      "PRAGMA foreign_keys = ON",
      "PRAGMA journal_mode = WAL",
      "PRAGMA synchronous = NORMAL",
  };
  for (auto p : pragmas) {
    if (auto r = (*db)->exec(p); !r) return failed(Error::wrap(std::string(p), r.error()));
  }
  if (auto r = migrate(**db, embeddedMigrations()); !r) return failed(r.error());
  return db;
}

Result<std::unique_ptr<Database>> OpenReader(const Database& writer) {
  const std::string& path = writer.path();
  auto db = Database::openReadOnly(path);
  if (!db) return db;
  static constexpr std::string_view pragmas[] = {"PRAGMA busy_timeout = 5000", "PRAGMA cache_size = -4000"};
  for (auto p : pragmas) {
    if (auto r = (*db)->exec(p); !r) return fail(Error::wrap(std::string(p), r.error()));
  }
  // Reading beside a writer needs the write-ahead log; any other journal
  // would make the reader and the writer lock each other out.
  auto mode = (*db)->query_one("PRAGMA journal_mode");
  if (!mode) return std::unexpected(mode.error());
  if (!*mode || (**mode)[0].as_text() != "wal") {
    return fail(Error::plain("la base no está en modo WAL: " + path));
  }
  return db;
}

}  // namespace quelvas::store
