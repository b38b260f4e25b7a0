#pragma once
// What the organiser reads when the storage of the core fails: what is wrong
// and what to do, in Spanish, naming the data folder, the backups folder, and
// for a damaged database the copy to go back to. The store says only which
// trouble it met (its code and a bare text); the one StorageFaults of the
// core, which knows both folders, turns that into the answer of a running
// core and into the refusal of a start alike.
#include <optional>
#include <string>
#include <string_view>

#include "core/contract/error.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::server {

// When the trouble is met: at the start (the core then ends), or while it
// serves (the request, or the publication, fails).
enum class When { starting, running };

// Why a copy into the backups folder failed.
enum class CopyTrouble {
  full,        // no room on its disk: DISK_FULL
  disk,        // its disk failed to write
  unwritable,  // the folder cannot be made or written (read-only, or a file in its place)
};

class StorageFaults {
 public:
  // The database is quelvas.db in `data`; its copies go to `backups` (empty:
  // none are kept).
  StorageFaults(std::string data, std::string backups) : data_(std::move(data)), backups_(std::move(backups)) {}

  const std::string& data() const { return data_; }
  const std::string& backups() const { return backups_; }

  // The words for `fault` of the database. Empty for Fault::none, and while
  // running for the troubles that have no words of their own there (a full
  // disk is DISK_FULL's own message).
  std::string words(store::Fault fault, When when) const;

  // A failure of a running core as it is answered: a storage error of the
  // database as the store raised it (DATABASE_DAMAGED, DATABASE_LOCKED,
  // DISK_ERROR with the store's bare text) gets the words that name the
  // folders; anything else is returned as it is.
  Error answer(const Error& err) const;

  // A storage step of the start failed with `cause`: the words of `fault`
  // when it has some (the one line the application shows), else the cause.
  Error refusal(store::Fault fault, Error cause) const;

  // A copy into the backups folder failed: before a destructive operation
  // (`before` true: nothing was changed) or the day's copy.
  Error copyFailed(CopyTrouble trouble, bool before) const;

 private:
  std::string restoreStep() const;
  std::string data_;
  std::string backups_;
};

// Whether an answer with this code is the core's own trouble, kept in the
// log with the answer: its database, its disk, the copies.
bool loggedAnswer(std::string_view code);

// The file name of the newest finished copy in `dir`, if there is one.
std::optional<std::string> newestBackup(const std::string& dir);

}  // namespace quelvas::server
