#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2025-03-14 15:30:12.045 UTC
const system_clock::time_point kAt = sys_days{2025y / 3 / 14} + 15h + 30min + 12s + 45ms;

class BackupTest : public testing::ServerFixture {
 protected:
  BackupTest() : ServerFixture("backup") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    ASSERT_TRUE(db->exec("INSERT INTO settings(key, value) VALUES ('k', 'v')"));
    srv = Server::New(*db, "t", "a");
    backups = dir / "nested" / "backups";
    srv->SetBackupDir(backups.string());
    srv->setClock([this] { return now; });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(backups)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
  void touch(const std::string& name) const { std::ofstream(backups / name) << "x"; }

  fs::path backups;
  system_clock::time_point now = kAt;
};

TEST_F(BackupTest, CopyIsNamedByUtcTimeAndReasonAndReadable) {
  auto r = srv->backup("reset-categoria");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(names(), (std::vector<std::string>{"quelvas-20250314-153012.045-reset-categoria.db"}));
  struct stat st{};
  ASSERT_EQ(::stat(backups.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(backups.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // missing parents too

  auto copy = store::Open((backups / "quelvas-20250314-153012.045-reset-categoria.db").string());
  ASSERT_TRUE(copy) << copy.error().text();
  auto row = (*copy)->query_one("SELECT value FROM settings WHERE key = 'k'");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)[0].as_text(), "v");
}

TEST_F(BackupTest, KeepsTheTwentyNewest) {
  fs::create_directories(backups);
  for (int i = 0; i < 20; ++i) touch(fmt::format("quelvas-20250101-0000{:02d}.000-diario.db", i));
  touch("otro.db");  // not a backup: never pruned
  ASSERT_TRUE(srv->backup("regenerar-llave"));
  auto n = names();
  EXPECT_EQ(n.size(), 21u);
  EXPECT_EQ(std::ranges::count(n, "quelvas-20250101-000000.000-diario.db"), 0);
  EXPECT_EQ(std::ranges::count(n, "quelvas-20250101-000001.000-diario.db"), 1);
  EXPECT_EQ(std::ranges::count(n, "quelvas-20250314-153012.045-regenerar-llave.db"), 1);
  EXPECT_EQ(std::ranges::count(n, "otro.db"), 1);
}

TEST_F(BackupTest, DailyBackupOncePerUtcDay) {
  fs::create_directories(backups);
  touch("quelvas-20250313-235959.999-diario.db");  // yesterday (UTC) does not count
  ASSERT_TRUE(srv->DailyBackup());
  EXPECT_EQ(names().size(), 2u);
  now += 1h;
  ASSERT_TRUE(srv->DailyBackup());
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(BackupTest, AnyReasonThatDayCountsForTheDailyBackup) {
  fs::create_directories(backups);
  touch("quelvas-20250314-010000.000-reset-categoria.db");
  ASSERT_TRUE(srv->DailyBackup());
  EXPECT_EQ(names(), (std::vector<std::string>{"quelvas-20250314-010000.000-reset-categoria.db"}));
}

TEST_F(BackupTest, NoFolderMeansNoBackup) {
  srv->SetBackupDir("");
  EXPECT_TRUE(srv->backup("reset-torneo"));
  EXPECT_TRUE(srv->DailyBackup());
  EXPECT_FALSE(fs::exists(backups));
}

TEST_F(BackupTest, FailuresAreReturned) {
  // The folder's place is taken by a file.
  fs::create_directories(backups.parent_path());
  std::ofstream(backups) << "x";
  auto r = srv->backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "");
  fs::remove(backups);

  // The copy itself fails: the name is already taken.
  ASSERT_TRUE(srv->backup("reset-torneo"));
  r = srv->backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg().starts_with("no se pudo respaldar antes de reset-torneo: ")) << r.error().msg();
  EXPECT_EQ(r.error().coded(), nullptr);  // answered as INTERNAL by the API
}

}  // namespace
}  // namespace quelvas::server
