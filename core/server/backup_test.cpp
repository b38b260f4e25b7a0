#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/server/server_fixture_test.hpp"
#include "core/testing/faulty_disk.hpp"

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
  ASSERT_EQ(::stat((backups / names()[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the copy is the user's alone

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

// A copy cut short (the core stopped during the day's backup) does not count
// as that day's backup nor among those kept, and the next start clears it:
// working copies, and copies an earlier version wrote straight under their
// name that still have their journal beside them.
TEST_F(BackupTest, CopiesCutShortDoNotCountAndAreCleared) {
  fs::create_directories(backups);
  touch("quelvas-20250313-090000.000-diario.db");  // yesterday's, complete
  touch("quelvas-20250314-010000.000-diario.db");
  touch("quelvas-20250314-010000.000-diario.db-journal");
  touch("quelvas-20250314-020000.000-reset-categoria.db.parcial");
  touch("quelvas-20250314-020000.000-reset-categoria.db.parcial-journal");
  touch("quelvas-20250314-030000.000-diario.db.parcial");
  ASSERT_TRUE(srv->DailyBackup());
  EXPECT_EQ(names(), (std::vector<std::string>{"quelvas-20250313-090000.000-diario.db",
                                               "quelvas-20250314-153012.045-diario.db"}));
}

class BackupOnFaultyDiskTest : public BackupTest {
 protected:
  quelvas::testing::FaultyDisk disk;  // made before the database opens, gone after it closes
};

// A copy that fails half-way (here the disk fills up) leaves nothing behind:
// no file under a backup's name, no working copy.
TEST_F(BackupOnFaultyDiskTest, AFailedCopyLeavesNothing) {
  disk.fail(quelvas::testing::FaultyDisk::Failure::full);
  auto r = srv->backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("DISK_FULL")) << r.error().text();
  EXPECT_EQ(names(), std::vector<std::string>{});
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

  // The copy cannot take its name: a backup already has it, and stays.
  ASSERT_TRUE(srv->backup("reset-torneo"));
  auto first = names();
  r = srv->backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg().starts_with("no se pudo respaldar antes de reset-torneo: ")) << r.error().msg();
  EXPECT_EQ(r.error().coded(), nullptr);  // answered as INTERNAL by the API
  EXPECT_EQ(names(), first);
}

}  // namespace
}  // namespace quelvas::server
