#pragma once
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/contract/error.hpp"
#include "core/embed.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::store {

struct Migration {
  int version;
  std::string name;
  std::string_view text;
};

// Opens the database at `path` (created when absent), sets the connection's
// pragmas and brings the schema up to the newest embedded migration. On
// failure `fault`, when given, tells the kind of storage trouble behind it
// (Fault::none for a database that is newer than this core, for example).
Result<std::unique_ptr<Database>> Open(const std::string& path, Fault* fault = nullptr);

// Opens a read-only connection to the database of `writer`, already opened
// and migrated by Open (WAL mode), for readers that must not queue behind the
// writer. It waits up to 5 s for a lock like the writer.
Result<std::unique_ptr<Database>> OpenReader(const Database& writer);

// The embedded migrations, validated and sorted by version.
Result<std::vector<Migration>> migrationFiles(std::span<const embed::File> files);
// Brings `db` up to the newest of `files`.
Result<> migrate(Database& db, std::span<const embed::File> files);

// The migrations compiled into the executable.
std::span<const embed::File> embeddedMigrations();

}  // namespace quelvas::store
