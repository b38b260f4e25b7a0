/*
 * Checks the log through its public calls, with a sink that gathers each line in a string in place
 * of standard error. The tests compare that string with what the log file holds on disk. Log file
 * and sink are process-wide, so each test's teardown resets both.
 */
#include "core/server/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/testing/testing.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), {}};
}

unsigned modeOf(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Lines go to standard error (here the sink) and to the file alike; the
// file is owner-only and is set aside once at its limit, keeping one older.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](const std::string& line) { said += line; });
  }
  void TearDown() override {
    ASSERT_TRUE(setLogFile(""));
    // The sink captures this fixture, so it must be gone before the fixture is destroyed.
    setLogSink({});
  }
  quelvas::testing::TestDir dir{"log"};
  fs::path log = dir / "quelvas-core.log";
  std::string said;
};

TEST_F(LogFileTest, SameLinesAsStandardError) {
  { std::ofstream(log) << "línea anterior\n"; }
  ::chmod(log.c_str(), 0644);
  ASSERT_TRUE(setLogFile(log.string()));
  // The mode passed to open counts only for a new file; the 0644 set above becomes 0600 through
  // fchmod.
  EXPECT_EQ(modeOf(log), 0600u);
  logLine("primera");
  logLine("copia diaria: sin espacio");
  EXPECT_EQ(slurp(log), "línea anterior\n" + said);
  EXPECT_TRUE(std::regex_match(said, std::regex(R"((\[quelvas-core\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]+\n){2})")))
      << said;

  ASSERT_TRUE(setLogFile(""));
  logLine("solo a la salida de errores");
  // rfind finds where the third line starts, so only the two written while the file was set are
  // expected.
  EXPECT_EQ(slurp(log), "línea anterior\n" + said.substr(0, said.rfind("[quelvas-core]")));
}

TEST_F(LogFileTest, SetAsideAtItsLimitKeepingOneOlderFile) {
  const size_t limit = 400;
  ASSERT_TRUE(setLogFile(log.string(), limit));
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) {
    said.clear();
    logLine(fmt::format("mensaje número {:02}", i));
    lines.push_back(said);
  }
  std::string current = slurp(log), older = slurp(log.string() + ".1");
  EXPECT_LE(current.size(), limit);
  EXPECT_LE(older.size(), limit);
  // Lines are 54 bytes each: seven make 378, and an eighth would make 432, past 400. So the older
  // file holds 378, above 400 - 54 = 346.
  EXPECT_GT(older.size(), limit - lines[0].size());  // filled up before it was set aside
  EXPECT_EQ(modeOf(log.string() + ".1"), 0600u);
  // The two files hold the latest lines, in order, and nothing else.
  std::string all;
  for (const auto& l : lines) all += l;
  EXPECT_TRUE(all.ends_with(older + current));
  EXPECT_TRUE(current.ends_with(lines.back()));
  EXPECT_FALSE(fs::exists(log.string() + ".2"));
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedIsAFailureAndLinesStillGoOut) {
  // O_CREAT makes the file but not its missing parent directory.
  auto r = setLogFile((dir / "falta" / "quelvas-core.log").string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("No such file or directory"), std::string::npos) << r.error().text();
  logLine("sigue");
  EXPECT_NE(said.find(" sigue\n"), std::string::npos);
}

}  // namespace
}  // namespace quelvas::server
