#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "core/server/advice.hpp"
#include "core/server/log_testing.hpp"
#include "core/server/server_fixture_test.hpp"
#include "core/testing/faulty_disk.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::LogWatch;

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
    srv->backups().SetBackupDir(backups.string());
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
  auto r = srv->backups().backup("reset-categoria");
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
  ASSERT_TRUE(srv->backups().backup("regenerar-llave"));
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
  ASSERT_TRUE(srv->backups().DailyBackup());
  EXPECT_EQ(names().size(), 2u);
  now += 1h;
  ASSERT_TRUE(srv->backups().DailyBackup());
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(BackupTest, AnyReasonThatDayCountsForTheDailyBackup) {
  fs::create_directories(backups);
  touch("quelvas-20250314-010000.000-reset-categoria.db");
  ASSERT_TRUE(srv->backups().DailyBackup());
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
  touch("quelvas-20250314-040000.000-quitar-categoria.db.pendiente");  // its operation never finished
  ASSERT_TRUE(srv->backups().DailyBackup());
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
  auto r = srv->backups().backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("DISK_FULL")) << r.error().text();
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// A copy on a slow disk: its working file is the user's alone from the
// start, and the database goes on taking changes while it is written (the
// copy holds neither the connection nor the write lock).
TEST_F(BackupOnFaultyDiskTest, ACopyUnderWayIsPrivateAndHoldsNothing) {
  disk.pace(std::chrono::hours(1), "/backups/");
  auto copying = std::async(std::launch::async, [&] { return srv->backups().backup("reset-torneo"); });
  ASSERT_TRUE(disk.waitForSlowWrite(std::chrono::seconds(30)));
  const std::string working = "quelvas-20250314-153012.045-reset-torneo.db.parcial";
  struct stat st{};
  ASSERT_EQ(::stat((backups / working).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto writing = std::async(std::launch::async, [&] {
    return db->exec("INSERT INTO settings(key, value) VALUES ('durante', 'la copia')");
  });
  bool wrote = writing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  disk.pace(std::chrono::milliseconds::zero());
  EXPECT_TRUE(wrote) << "a change waited for the copy";
  EXPECT_TRUE(writing.get());
  ASSERT_TRUE(copying.get());
  EXPECT_EQ(names(), (std::vector<std::string>{"quelvas-20250314-153012.045-reset-torneo.db"}));
}

// A backups disk that fails: said with the folder whose disk it is, and
// nothing is left; the database's own disk goes on working.
TEST_F(BackupOnFaultyDiskTest, AFailingBackupsDiskIsNamed) {
  disk.fail(quelvas::testing::FaultyDisk::Failure::brokenIO, "/backups/");
  auto r = srv->backups().backup("reset-categoria");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is("DISK_ERROR")) << r.error().text();
  EXPECT_EQ(r.error().coded()->msg(), srv->backups().faults().copyFailed(CopyTrouble::disk, true).msg());
  EXPECT_NE(r.error().coded()->msg().find(backups.string()), std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{});
  EXPECT_TRUE(db->exec("INSERT INTO settings(key, value) VALUES ('sigue', 'escribiendo')"));
}

// The day's copy in a thread of its own: stopping it never waits past its
// deadline, even while it is held in a write to a slow disk; let go, it
// still ends by itself.
TEST_F(BackupOnFaultyDiskTest, StoppingTheDailyCopyKeepsToItsDeadline) {
  LogWatch log;
  disk.pace(std::chrono::hours(1), "/backups/");
  auto copy = srv->backups().StartDailyBackup();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->throughWriter());
  ASSERT_TRUE(disk.waitForSlowWrite(std::chrono::seconds(30)));
  auto now = std::chrono::steady_clock::now();
  EXPECT_FALSE(copy->stop(now, now + std::chrono::milliseconds(100)));
  copy->leave();
  copy.reset();
  disk.pace(std::chrono::milliseconds::zero());
  EXPECT_TRUE(log.waitFor("copia diaria ", std::chrono::seconds(30)));
}

// The newest finished copy is the one named to go back to: copies being
// written and copies cut short never are.
TEST_F(BackupTest, NewestFinishedCopy) {
  EXPECT_EQ(newestBackup(backups.string()), std::nullopt);  // no folder yet
  fs::create_directories(backups);
  EXPECT_EQ(newestBackup(backups.string()), std::nullopt);
  touch("quelvas-20250312-090000.000-diario.db");
  touch("quelvas-20250313-090000.000-reset-categoria.db");
  touch("quelvas-20250314-090000.000-diario.db.parcial");
  touch("quelvas-20250314-100000.000-reset-torneo.db.pendiente");
  touch("quelvas-20250314-080000.000-diario.db");
  touch("quelvas-20250314-080000.000-diario.db-journal");
  touch("otro.db");
  EXPECT_EQ(newestBackup(backups.string()), "quelvas-20250313-090000.000-reset-categoria.db");
}

// The copy of a destructive operation counts only once the operation is
// done: meanwhile it waits under a pending name, neither among the 20 kept
// nor the newest; a done operation gives it its name and prunes, a failed
// one removes it.
TEST_F(BackupTest, ACopyCountsOnceItsOperationIsDone) {
  fs::create_directories(backups);
  for (int i = 0; i < 20; ++i) touch(fmt::format("quelvas-20250101-0000{:02d}.000-diario.db", i));
  const std::string name = "quelvas-20250314-153012.045-reset-categoria.db";
  auto during = [&] {
    auto n = names();
    EXPECT_EQ(std::ranges::count(n, name + ".pendiente"), 1);
    EXPECT_EQ(std::ranges::count(n, name), 0);
    EXPECT_EQ(n.size(), 21u);  // nothing pruned yet
    EXPECT_EQ(newestBackup(backups.string()), "quelvas-20250101-000019.000-diario.db");
  };
  auto refused = srv->backups().backedUp("reset-categoria", [&]() -> Result<> {
    during();
    return contract::fail("CATEGORY_CLOSED", "cerrada");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(names().size(), 20u);
  EXPECT_EQ(std::ranges::count(names(), "quelvas-20250101-000000.000-diario.db"), 1);

  ASSERT_TRUE(srv->backups().backedUp("reset-categoria", [&]() -> Result<> {
    during();
    return {};
  }));
  auto n = names();
  EXPECT_EQ(n.size(), 20u);
  EXPECT_EQ(std::ranges::count(n, name), 1);
  EXPECT_EQ(std::ranges::count(n, "quelvas-20250101-000000.000-diario.db"), 0);
  EXPECT_EQ(std::ranges::count(n, "quelvas-20250101-000001.000-diario.db"), 1);
}

TEST_F(BackupTest, NoFolderMeansNoBackup) {
  srv->backups().SetBackupDir("");
  EXPECT_TRUE(srv->backups().backup("reset-torneo"));
  EXPECT_TRUE(srv->backups().DailyBackup());
  EXPECT_FALSE(fs::exists(backups));
}

TEST_F(BackupTest, FailuresAreReturned) {
  // The folder's place is taken by a file.
  fs::create_directories(backups.parent_path());
  std::ofstream(backups) << "x";
  auto r = srv->backups().backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "");
  fs::remove(backups);

  // The copy cannot take its name: a backup already has it, and stays.
  ASSERT_TRUE(srv->backups().backup("reset-torneo"));
  auto first = names();
  r = srv->backups().backup("reset-torneo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg().starts_with("no se pudo respaldar antes de reset-torneo: ")) << r.error().msg();
  EXPECT_EQ(r.error().coded(), nullptr);  // answered as INTERNAL by the API
  EXPECT_EQ(names(), first);
}

}  // namespace
}  // namespace quelvas::server
