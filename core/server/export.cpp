// The tournament export: a copy of the live database trimmed down to one
// tournament, written beside the chosen path and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

#include "core/server/handlers.hpp"
#include "core/server/server.hpp"
#include "core/store/store.hpp"

namespace quelvas::server {

namespace fs = std::filesystem;

namespace {

// Removes a file and SQLite's companions of it (a journal or WAL left by an
// interrupted earlier run would otherwise be read into the new copy).
void removeWithCompanions(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(path + suffix, ec);
  }
}

// Makes the working copy's file, empty, to learn before any copying whether
// the folder takes files at all (a read-only place, a folder of the system
// such as /proc). VACUUM INTO accepts an empty file as its target.
Result<> makeWorkFile(const std::string& work) {
  int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);  // as SQLite makes its files
  if (fd < 0) {
    if (errno == ENOSPC || errno == EDQUOT) {
      return contract::fail(std::string(store::kDiskFull), std::string(store::kDiskFullMessage));
    }
    return contract::fail("INVALID_INPUT", "no se puede escribir en la carpeta de destino");
  }
  ::close(fd);
  return {};
}

}  // namespace

Result<> trimExport(const std::string& copy, std::string_view tournamentID) {
  auto db = store::Open(copy);
  if (!db) return std::unexpected(db.error());
  store::Value id(tournamentID);
  store::Params arg(&id, 1);
  // Other tournaments go with everything hanging from them (categories,
  // registrations, groups, matches, brackets, operations, sync state,
  // conflicts) by the cascading keys; then the players nobody left
  // references, the clubs no remaining player belongs to, and every setting.
  constexpr std::string_view steps[] = {
      "DELETE FROM tournaments WHERE id <> ?1",
      "DELETE FROM users WHERE id NOT IN ("
      "SELECT user_id FROM registrations "
      "UNION SELECT user_id FROM group_members "
      "UNION SELECT p1_id FROM bracket_matches WHERE p1_id IS NOT NULL "
      "UNION SELECT p2_id FROM bracket_matches WHERE p2_id IS NOT NULL)",
      "DELETE FROM clubs WHERE id NOT IN (SELECT club_id FROM users WHERE club_id IS NOT NULL)",
      "DELETE FROM settings",
  };
  for (std::string_view sql : steps) {
    // Only the first statement names the tournament.
    auto r = (*db)->exec(sql, sql.find("?1") != std::string_view::npos ? arg : store::Params{});
    if (!r) return contract::fail(Error::wrap("preparar la exportación", r.error()));
  }
  if (auto r = (*db)->exec("VACUUM"); !r) return std::unexpected(r.error());
  return {};
}

Result<> exportTournament(Server& api, Response& w, const Request& r) {
  wire::ExportBody body;
  if (auto rr = readJSON(r, body); !rr) return rr;
  std::string id = r.param("id");
  store::Value idv(id);
  auto found = api.db().query_one("SELECT 1 FROM tournaments WHERE id = ?", store::Params(&idv, 1));
  if (!found) return std::unexpected(found.error());
  if (!*found) return contract::fail("TOURNAMENT_NOT_FOUND", "tournament not found");

  const std::string& path = body.path;
  // A NUL would cut the name short in the system calls below, so the file
  // written and removed would not be the one that was checked.
  if (!path.starts_with('/') || !path.ends_with(".zavtorneo") || path.find('\0') != std::string::npos) {
    return contract::fail("INVALID_INPUT", "la ruta tiene que ser absoluta y terminar en .zavtorneo");
  }
  struct stat st{};
  std::string folder = fs::path(path).parent_path().string();
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return contract::fail("INVALID_INPUT", "la carpeta de destino no existe");
  }
  // The final rename cannot put a file where a folder stands.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return contract::fail("INVALID_INPUT", "la ruta de destino es una carpeta");
  }

  // The chosen path is written only by the final rename, so a failure on the
  // way never leaves a half-made file there.
  std::string work = path + ".parcial";
  removeWithCompanions(work);
  if (auto rr = makeWorkFile(work); !rr) return rr;
  if (auto rr = api.db().exec("VACUUM INTO ?", {work}); !rr) {
    removeWithCompanions(work);
    return std::unexpected(rr.error());
  }
  if (auto rr = trimExport(work, id); !rr) {
    removeWithCompanions(work);
    return rr;
  }
  if (std::rename(work.c_str(), path.c_str()) != 0) {
    int err = errno;
    removeWithCompanions(work);
    return contract::fail(Error::plain(fmt::format("rename {} {}: {}", work, path, std::strerror(err))));
  }
  w.status = 204;
  return {};
}

}  // namespace quelvas::server
