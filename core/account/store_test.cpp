/*
 * Exercises the token stores through Get, Set and Delete, on disk and in memory, and checks which
 * store is chosen without a session bus.
 */
#include "core/account/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/testing/testing.hpp"

namespace quelvas::account {
namespace {

namespace fs = std::filesystem;

class FileStoreTest : public ::testing::Test {
 protected:
  quelvas::testing::TestDir dir{"account"};
};

TEST_F(FileStoreTest, KeepsOneTokenReadableOnlyByTheUser) {
  FileStore s(dir / "sesion-escritorio");
  EXPECT_EQ(*s.Get(), "");
  EXPECT_TRUE(s.Delete());  // nothing there is no error

  ASSERT_TRUE(s.Set("primero"));
  // The second Set must replace the first token, not append to it or fail because the file exists.
  ASSERT_TRUE(s.Set("segundo"));
  EXPECT_EQ(*s.Get(), "segundo");
  struct stat st{};
  ASSERT_EQ(::stat(s.path().c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // no temporary left behind

  ASSERT_TRUE(s.Delete());
  EXPECT_EQ(*s.Get(), "");
  EXPECT_FALSE(fs::exists(s.path()));
}

TEST_F(FileStoreTest, UnreadableOrUnwritablePlaceIsAnError) {
  FileStore s(dir / "no" / "sesion");
  // The parent folder "no" was never made, so the write has to fail.
  EXPECT_FALSE(s.Set("x"));
  fs::create_directories(dir / "carpeta");
  FileStore d(dir / "carpeta");
  // A directory at the path must give an error, since an empty token would mean no stored session.
  EXPECT_FALSE(d.Get());
}

TEST_F(FileStoreTest, WithoutASessionBusTheFileIsChosen) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(keyringAnswers());
  auto chosen = openStore(dir);
  auto* file = dynamic_cast<FileStore*>(chosen.store.get());
  // Null here would mean that another kind of Store was chosen.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path(), dir / "sesion-escritorio");
  EXPECT_EQ(chosen.where, "archivo " + (dir / "sesion-escritorio").string());
}

TEST(MemoryStore, GetSetDelete) {
  MemoryStore s;
  EXPECT_EQ(*s.Get(), "");
  ASSERT_TRUE(s.Set("t"));
  EXPECT_EQ(*s.Get(), "t");
  ASSERT_TRUE(s.Delete());
  EXPECT_EQ(*s.Get(), "");
}

}  // namespace
}  // namespace quelvas::account
