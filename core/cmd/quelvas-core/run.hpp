#pragma once
// The quelvas-core program: its options, the start-up exchange on standard
// input and output, the lock on the data folder, and the serving until
// standard input ends.
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/contract/error.hpp"
#include "core/server/advice.hpp"
#include "core/store/sqlite.hpp"

namespace quelvas::cmd {

inline constexpr std::string_view kVersion = "0.1.0";
// The log file in the data folder (with one older one, ".1").
inline constexpr std::string_view kLogFile = "quelvas-core.log";
// The operator's real addresses are not known to this build: these
// placeholders live under the reserved ".invalid" domain and never resolve.
inline constexpr std::string_view kDefaultCuentas = "https://cuentas.operador.invalid";
inline constexpr std::string_view kDefaultApi = "https://publicacion.operador.invalid/api";

struct Options {
  std::string data;
  std::string cuentas;
  std::string api;
};

// The outcome of reading the command line: the options, or the exit status to
// end with (0 after help, 2 after a bad option) and what to print on standard
// error first.
struct Parsed {
  std::optional<Options> options;
  int exitStatus = 0;
  std::string message;
};

// Each option after one or two dashes, its value joined by "=" or as the next
// argument; parsing stops at the first argument that is not an option, or "--".
Parsed parseOptions(std::span<const std::string> args);

// Every option with its usage text and default.
std::string usage();

// The whole program; returns the exit status.
int programMain(int argc, char** argv);

// The start-up road and the serving; `in` and `out` are the descriptors of the
// start-up exchange. Returns when serving has ended and everything is released.
Result<> run(const std::string& data, const std::string& cuentas, const std::string& api, int in, int out);

// The taken lock file. Holds an exclusive flock on it for its whole life so
// that exactly one core works on a data folder, even when two start at once.
class LockFile {
 public:
  LockFile() = default;
  LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  LockFile(LockFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}
  LockFile& operator=(LockFile&&) = delete;
  ~LockFile() { release(); }
  // Removes the file, then lets go of the lock. Idempotent.
  void release();

 private:
  std::string path_;
  int fd_ = -1;
};

// Takes the lock file at `path`, writing this process's identifier into it.
// A folder that cannot be written or a full disk is refused with
// storageRefusal.
Result<LockFile> lock(const std::string& path);

// The storage troubles of the data folder `data` in words (its copies in
// its "backups"): the same for the start and for the running core.
server::StorageFaults storageFaults(const std::string& data);
// What the organiser reads when the storage of the data folder `data` stops
// the start: what is wrong and what to do. Empty for Fault::none.
std::string storageRefusal(store::Fault fault, const std::string& data);

// Whether a process with identifier `pid` exists.
bool alive(pid_t pid);

// The local actor identifier of the settings, created on first use.
Result<std::string> localActor(store::Database& db);

// The default data folder: the user's configuration folder (or ".") joined
// with "ZAV Quelvas".
std::string defaultDataDir();

// Whether `token` is 32 or more lower-case hexadecimal digits.
bool validToken(std::string_view token);

// A new lower-case version-4 UUID from the system's secure random source.
std::string newUUID();

}  // namespace quelvas::cmd
