/*
 * Implements the session store in memory and in a file, and chooses between the desktop keyring
 * and the file. Each method holds its store's mutex for the whole call, and a missing token reads
 * as an empty string, not an error. The file is replaced by writing a temporary one and renaming
 * it, so a failed write leaves the old token in place.
 */
#include "core/account/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "core/store/sqlite.hpp"

namespace quelvas::account {

namespace {
Error sysError(std::string_view what, int err) { return Error::plain(fmt::format("{}: {}", what, std::strerror(err))); }

// A failed write of the session: a full disk is said as the saves say it.
Error writeError(int err) {
  // An exceeded quota counts as a full disk too; other errors carry the system's own text.
  if (err == ENOSPC || err == EDQUOT) {
    return Error::wrap("guardar la sesión", Error(std::string(store::kDiskFull), std::string(store::kDiskFullMessage)));
  }
  return sysError("guardar la sesión", err);
}
}  // namespace

// ---- MemoryStore ----

Result<std::string> MemoryStore::Get() {
  std::lock_guard lk(mu_);
  return token_;
}

Result<> MemoryStore::Set(const std::string& token) {
  std::lock_guard lk(mu_);
  token_ = token;
  return {};
}

Result<> MemoryStore::Delete() {
  std::lock_guard lk(mu_);
  token_.clear();
  return {};
}

// ---- FileStore ----

FileStore::FileStore(std::filesystem::path path, Write write)
    : path_(std::move(path)), write_(write ? std::move(write) : Write([](int fd, const void* data, size_t size) {
        return ::write(fd, data, size);
      })) {}

Result<std::string> FileStore::Get() {
  std::lock_guard lk(mu_);
  // A missing file is no session; a symbolic link in its place fails the open instead of being
  // followed.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return contract::fail(sysError("leer la sesión", errno));
  }
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return contract::fail(sysError("leer la sesión", e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<> FileStore::Set(const std::string& token) {
  std::lock_guard lk(mu_);
  // Written beside it and renamed over it, so a reader never sees half a
  // token; created 0600 so it is never readable by others, not even briefly.
  auto tmp = path_;
  // In the same directory, so the rename stays within one file system. A leftover from an
  // interrupted Set is removed first, since O_EXCL would refuse to open over it.
  tmp += ".nuevo";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return contract::fail(writeError(errno));
  std::string_view rest = token;
  while (!rest.empty()) {
    ssize_t n = write_(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return contract::fail(writeError(e));
    }
    // A write may take only part: of 40 bytes with 30 written, the last 10 go in the next round.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return contract::fail(writeError(e));
  }
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return contract::fail(writeError(e));
  }
  return {};
}

Result<> FileStore::Delete() {
  std::lock_guard lk(mu_);
  // Nothing to delete counts as done, as in the keyring.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return contract::fail(sysError("borrar la sesión", errno));
  return {};
}

// ---- choice ----

ChosenStore openStore(const std::filesystem::path& dataDir) {
  // A locked keyring counts as not answering, so the file is used then as well.
  if (keyringAnswers()) {
    return {std::make_shared<Keyring>(std::string(kKeyringService), std::string(kKeyringUser)),
            "llavero del escritorio (Secret Service)"};
  }
  auto path = dataDir / kSessionFile;
  return {std::make_shared<FileStore>(path), "archivo " + path.string()};
}

}  // namespace quelvas::account
