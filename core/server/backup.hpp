#pragma once
// The backups of the database: whole copies into the backups folder, the
// day's at start-up and one before each destructive operation, the 20 newest
// kept; and the words of the storage troubles, which name that folder.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/contract/error.hpp"
#include "core/server/advice.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::server {

// The day's copy, made in a thread of its own beside the serving (started
// by Backups::StartDailyBackup). Its outcome is logged.
class BackgroundCopy {
 public:
  // Stops the copy and waits for it, however long that takes.
  ~BackgroundCopy();
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;

  // Lets the copy go on until `finishBy`, then asks it to stop (what it
  // wrote is removed, and the next start makes it again) and waits for it
  // until `deadline`; whether it has ended. A copy in the middle of one
  // write to a slow disk stops after that write.
  bool stop(std::chrono::steady_clock::time_point finishBy, std::chrono::steady_clock::time_point deadline);
  // Whether it reads through the server's own connection (no other one
  // could be opened): the database must then stay open while it runs.
  bool throughWriter() const { return throughWriter_; }
  // Lets a copy that has not ended go on alone; for the process's end.
  void leave();

 private:
  friend class Backups;
  BackgroundCopy();
  struct Ended {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  std::stop_source stop_;
  std::shared_ptr<Ended> ended_;
  bool throughWriter_ = false;
  std::thread thread_;
};

// The copies of one database. Off (no folder) until SetBackupDir.
class Backups {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Says to the organiser what the start could not do.
  using Notice = std::function<void(std::string)>;

  // The copies of `db` (which must outlive them), named by the UTC time
  // `now` gives. A day's copy made beside the serving that fails is also
  // said through `notice`.
  Backups(store::Database& db, Clock now, Notice notice);
  Backups(const Backups&) = delete;
  Backups& operator=(const Backups&) = delete;

  // The backups folder; empty switches backups off. The storage troubles are
  // said naming it (the copy to go back to when the database is damaged) and
  // the data folder, the database's own. Start-up only.
  void SetBackupDir(std::string dir);
  const std::string& backupDir() const { return dir_; }
  // The one place that turns a storage trouble into its code and words.
  const StorageFaults& faults() const { return faults_; }
  // One copy of the live database named by the UTC time and `reason`; keeps
  // the 20 newest.
  Result<> backup(std::string_view reason) const;
  // A destructive operation: a copy first (none, and no operation, when it
  // fails), then `operation`. The copy takes its name (and counts among the
  // 20 kept, the oldest beyond them going) only once the operation is done;
  // a failed one removes it, and one cut short by the core's end is removed
  // at the next start.
  Result<> backedUp(std::string_view reason, const std::function<Result<>()>& operation) const;
  // The day's backup: only when the folder has none made this UTC day.
  // What copies cut short left is cleared first (start-up only: no other
  // copy may be under way).
  Result<> DailyBackup() const;
  // The same beside the serving: the clearing now, the copy in a thread of
  // its own (none when the day has its copy). Start-up only.
  // Its failure is also said through the notice.
  std::unique_ptr<BackgroundCopy> StartDailyBackup();

 private:
  // The name of a copy made now for `reason`.
  std::string backupName(std::string_view reason) const;
  // A read-only connection for one copy, beside the writer; none when the
  // database is not in WAL mode (the copy then reads through the writer).
  std::unique_ptr<store::Database> copyConnection() const;
  // Clears what copies cut short left; whether the day still needs its copy.
  bool dailyBackupDue() const;

  store::Database& db_;
  Clock now_;
  Notice notice_;
  std::string dir_;
  StorageFaults faults_;
};

// Creates `dir` and its missing parents with mode 0700; an existing folder is
// left as it is.
Result<> makeDirs(const std::filesystem::path& dir);

// Whether `e` is a copy into the backups folder that failed: the copy's
// folder or disk, not the database's, so publishing goes on.
bool backupFailed(const Error& e);

// Backup retention: the newest this many copies stay.
inline constexpr size_t kBackupsKept = 20;

}  // namespace quelvas::server
