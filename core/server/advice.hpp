#pragma once
// What the organiser reads when the storage of the data folder fails: what is
// wrong and what to do, in Spanish, naming the folder, the disk, and for a
// damaged database the copy to go back to. The start-up refusals and the
// errors of a running core say the same.
#include <optional>
#include <string>

#include "core/store/sqlite.hpp"

namespace quelvas::server {

// When the trouble is met: at the start (the core then ends), or while it
// serves (the request, or the publication, fails).
enum class When { starting, running };

// The text for `fault` of the database in the folder `data` whose copies
// are kept in `backups` (empty: none are kept). Empty for Fault::none, and
// while running for the troubles that have no advice there (a full disk is
// DISK_FULL's own message; a folder that cannot be written is not coded).
std::string storageAdvice(store::Fault fault, const std::string& data, const std::string& backups, When when);

// The advice of a running database in `data` whose copies are in `backups`.
store::Advice runningAdvice(const std::string& data, const std::string& backups);

// A copy could not be written because the disk of `backups` failed.
std::string backupDiskAdvice(const std::string& backups);

// The file name of the newest finished copy in `dir`, if there is one.
std::optional<std::string> newestBackup(const std::string& dir);

}  // namespace quelvas::server
