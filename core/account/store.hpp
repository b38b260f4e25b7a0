#pragma once
// Where the account session's refresh token lives between runs of the core:
// the desktop's Secret Service when a keyring answers on the session bus,
// otherwise a file only the user can read inside the data folder.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/contract/error.hpp"

namespace quelvas::account {

class Store {
 public:
  virtual ~Store() = default;
  // The stored refresh token; empty when there is no stored session.
  virtual Result<std::string> Get() = 0;
  // Creates or replaces the stored token.
  virtual Result<> Set(const std::string& token) = 0;
  // Removes it; nothing stored is no error.
  virtual Result<> Delete() = 0;
};

// Held in memory only (tests, and nothing else).
class MemoryStore final : public Store {
 public:
  Result<std::string> Get() override;
  Result<> Set(const std::string& token) override;
  Result<> Delete() override;

 private:
  std::mutex mu_;
  std::string token_;
};

// One file with mode 0600, replaced whole on every write. A disk without
// room for it gives the coded error DISK_FULL.
class FileStore final : public Store {
 public:
  // How the file's bytes are written: ::write, or for tests a write that
  // fails as a full disk does.
  using Write = std::function<ssize_t(int fd, const void* data, size_t size)>;
  explicit FileStore(std::filesystem::path path, Write write = nullptr);
  Result<std::string> Get() override;
  Result<> Set(const std::string& token) override;
  Result<> Delete() override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::mutex mu_;
  std::filesystem::path path_;
  Write write_;
};

// One Secret Service item with the attributes "service" and "account".
class Keyring final : public Store {
 public:
  Keyring(std::string service, std::string user) : Service(std::move(service)), User(std::move(user)) {}
  Result<std::string> Get() override;
  Result<> Set(const std::string& token) override;
  Result<> Delete() override;

  const std::string Service;
  const std::string User;
};

inline constexpr std::string_view kKeyringService = "ZAV Quelvas";
inline constexpr std::string_view kKeyringUser = "sesion-escritorio";
// The file of the session inside the data folder when no keyring answers.
inline constexpr std::string_view kSessionFile = "sesion-escritorio";

// Whether a Secret Service answers on the session bus with an unlocked
// default collection, so that items can be written without a prompt.
bool keyringAnswers();

struct ChosenStore {
  std::shared_ptr<Store> store;
  std::string where;  // for the start-up log: which store, never its content
};

// The Keyring item when a keyring answers, else the file in `dataDir` (which
// the caller has made with mode 0700).
ChosenStore openStore(const std::filesystem::path& dataDir);

}  // namespace quelvas::account
