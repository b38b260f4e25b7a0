#pragma once
// Damaged pages, for tests: overwrites with junk the pages that hold the rows
// of one table of a database nobody has open, as a failing disk or a stray
// program leaves them. The database still opens; reading that table fails
// as malformed. Header-only over SQLite's own interface, so the
// application's tests can use it too.
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quelvas::testing {

// Whether the pages of `table` in the database file `path` were damaged.
inline bool damageTable(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // Everything into the main file first, so the junk is what is read.
  bool ok = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  long pageSize = 0;
  std::vector<long> pages;
  sqlite3_stmt* st = nullptr;
  if (ok && sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    pageSize = static_cast<long>(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  st = nullptr;
  if (ok && sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf'", -1, &st,
                               nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(static_cast<long>(sqlite3_column_int64(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!ok || pageSize <= 0 || pages.empty()) return false;

  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  const std::string junk(static_cast<size_t>(pageSize), '\x5a');
  for (long page : pages) {
    ok = ok && std::fseek(f, (page - 1) * pageSize, SEEK_SET) == 0 && std::fwrite(junk.data(), 1, junk.size(), f) == junk.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace quelvas::testing
