#pragma once
// Shared test scaffolding: a fresh folder per test and a migrated database
// in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/store/store.hpp"

namespace quelvas::testing {

// A fresh, empty folder under the system's temporary folder, named after the
// process and the running test, and removed with everything in it when the
// object goes. Several may live at once: each gets its own number.
class TestDir {
 public:
  explicit TestDir(std::string_view prefix) {
    static int counter = 0;
    std::string name = "quelvas-" + std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++);
    if (auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name += "-" + std::string(info->name());
    }
    for (char& c : name) {
      if (c == '/') c = '_';  // parameterised test names
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }
  // The full name of `name` inside the folder.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Opens (creating and migrating) "quelvas.db" in `dir`. On failure the
// error is reported as a test failure and the result is null.
inline std::unique_ptr<store::Database> openTestDB(const std::filesystem::path& dir) {
  auto d = store::Open((dir / "quelvas.db").string());
  EXPECT_TRUE(d) << d.error().text();
  return d ? std::move(*d) : nullptr;
}

// The first value of the first row `sql` gives, as an integer; -1 (and a
// failure) when the query fails or gives no row.
inline int64_t countOf(store::Database& db, std::string_view sql, std::initializer_list<store::Value> params = {}) {
  auto r = db.query_one(sql, params);
  EXPECT_TRUE(r) << r.error().text();
  return r && *r ? (**r)[0].as_int() : -1;
}

// The first value of the first row `sql` gives; null (and a failure) when
// there is none.
inline store::Value scalarOf(store::Database& db, std::string_view sql,
                             std::initializer_list<store::Value> params = {}) {
  auto r = db.query_one(sql, params);
  EXPECT_TRUE(r && *r) << sql;
  return r && *r ? (**r)[0] : store::Value();
}

}  // namespace quelvas::testing
