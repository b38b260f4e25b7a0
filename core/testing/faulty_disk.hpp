#pragma once
// A disk that fails on demand, for tests: while a FaultyDisk lives, SQLite's
// default file layer is one that passes everything to the system's, except
// that once `fail` is called every write fails as a full or broken disk makes
// it fail (the result code and the system's error number SQLite sees), and
// once `pace` is called writes are slow. Either may be limited to the files
// whose path holds a given text (the copies in "backups", say).
// Connections opened while it lives must be closed before it goes (a test
// fixture's member outlives SetUp and TearDown). One at a time.
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace quelvas::testing {

class FaultyDisk {
 public:
  enum class Failure {
    none,
    full,      // the write reports SQLITE_FULL, as a short write does
    noSpace,   // an input/output error whose system error is ENOSPC
    brokenIO,  // an input/output error whose system error is EIO
  };

  FaultyDisk() {
    real() = sqlite3_vfs_find(nullptr);
    if (!real()) std::abort();
    sqlite3_vfs& v = vfs();
    v = *real();
    v.szOsFile = static_cast<int>(sizeof(File)) + real()->szOsFile;
    v.zName = "quelvas-faulty-disk";
    v.pNext = nullptr;
    v.xOpen = &open;
    v.xGetLastError = &lastError;
    if (sqlite3_vfs_register(&v, 1) != SQLITE_OK) std::abort();
  }
  ~FaultyDisk() {
    pace(std::chrono::milliseconds::zero());
    sqlite3_vfs_register(real(), 1);
    sqlite3_vfs_unregister(&vfs());
    failure() = Failure::none;
    std::lock_guard lk(slow().mu);
    failing() = {};
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // From now on every write fails so (none: writes work again); only those
  // to files whose path holds `onlyPathsWith` when it is not empty.
  void fail(Failure f, std::string onlyPathsWith = {}) {
    {
      std::lock_guard lk(slow().mu);
      failing() = std::move(onlyPathsWith);
    }
    failure() = f;
  }

  // From now on each write to a file whose path holds `pathsWith` first
  // waits `perWrite`: a slow disk. Zero makes writes quick again, also those
  // waiting now.
  void pace(std::chrono::milliseconds perWrite, std::string pathsWith = {}) {
    {
      std::lock_guard lk(slow().mu);
      slow().perWrite = perWrite;
      slow().paths = std::move(pathsWith);
    }
    slow().cv.notify_all();
  }

  // Waits until a slow write has begun, at most `limit`; whether one has.
  bool waitForSlowWrite(std::chrono::milliseconds limit) {
    std::unique_lock lk(slow().mu);
    return slow().cv.wait_for(lk, limit, [] { return slow().begun > 0; });
  }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* inner;  // the system layer's file, right after this one
    const char* path;     // valid until the file is closed; may be null
  };
  struct Slow {
    std::mutex mu;
    std::condition_variable cv;
    std::chrono::milliseconds perWrite{0};
    std::string paths;
    int begun = 0;
  };
  static Slow& slow() {
    static Slow s;
    return s;
  }
  // Under slow().mu.
  static std::string& failing() {
    static std::string paths;
    return paths;
  }
  static bool holds(const sqlite3_file* f, const std::string& text) {
    const char* path = reinterpret_cast<const File*>(f)->path;
    return text.empty() || (path && std::strstr(path, text.c_str()));
  }

  static sqlite3_vfs& vfs() {
    static sqlite3_vfs v{};
    return v;
  }
  static sqlite3_vfs*& real() {
    static sqlite3_vfs* v = nullptr;
    return v;
  }
  static std::atomic<Failure>& failure() {
    static std::atomic<Failure> f{Failure::none};
    return f;
  }
  static sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    file->path = name;
    int rc = real()->xOpen(real(), name, file->inner, flags, outFlags);
    if (rc == SQLITE_OK && file->inner->pMethods) file->base.pMethods = methods(file->inner->pMethods);
    return rc;
  }

  static int lastError(sqlite3_vfs*, int n, char* buf) {
    switch (failure().load()) {
      case Failure::noSpace: return ENOSPC;
      case Failure::brokenIO: return EIO;
      default: return real()->xGetLastError(real(), n, buf);
    }
  }

  static int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    {
      std::unique_lock lk(slow().mu);
      if (slow().perWrite.count() > 0 && holds(f, slow().paths)) {
        ++slow().begun;
        slow().cv.notify_all();
        auto until = std::chrono::steady_clock::now() + slow().perWrite;
        slow().cv.wait_until(lk, until, [] { return slow().perWrite.count() == 0; });
      }
      if (failure().load() != Failure::none && !holds(f, failing())) {
        lk.unlock();
        return inner(f)->pMethods->xWrite(inner(f), data, n, at);
      }
    }
    switch (failure().load()) {
      case Failure::full: return SQLITE_FULL;
      case Failure::noSpace:
      case Failure::brokenIO: return SQLITE_IOERR_WRITE;
      case Failure::none: break;
    }
    return inner(f)->pMethods->xWrite(inner(f), data, n, at);
  }

  // The system layer's methods, each passed through, but for the writes.
  static const sqlite3_io_methods* methods(const sqlite3_io_methods* of) {
    static sqlite3_io_methods m = [of] {
      sqlite3_io_methods x{};
      x.iVersion = of->iVersion;
      x.xClose = [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); };
      x.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 at) {
        return inner(f)->pMethods->xRead(inner(f), d, n, at);
      };
      x.xWrite = &write;
      x.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return inner(f)->pMethods->xTruncate(inner(f), n); };
      x.xSync = [](sqlite3_file* f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); };
      x.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return inner(f)->pMethods->xFileSize(inner(f), n); };
      x.xLock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); };
      x.xUnlock = [](sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); };
      x.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
      };
      x.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return inner(f)->pMethods->xFileControl(inner(f), op, arg);
      };
      x.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
      x.xDeviceCharacteristics = [](sqlite3_file* f) {
        return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
      };
      x.xShmMap = [](sqlite3_file* f, int pg, int sz, int extend, void volatile** p) {
        return inner(f)->pMethods->xShmMap(inner(f), pg, sz, extend, p);
      };
      x.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
      };
      x.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
      x.xShmUnmap = [](sqlite3_file* f, int del) { return inner(f)->pMethods->xShmUnmap(inner(f), del); };
      x.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
        return inner(f)->pMethods->xFetch(inner(f), at, n, p);
      };
      x.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
        return inner(f)->pMethods->xUnfetch(inner(f), at, p);
      };
      return x;
    }();
    return &m;
  }
};

}  // namespace quelvas::testing
