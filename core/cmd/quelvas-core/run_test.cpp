/*
 * Checks how the core starts, refuses to start and stops, from its command-line options down to
 * the files it leaves in the data folder. The start-up tests call run() in-process over two pipes:
 * the token line goes in, one JSON line with the port comes out, and the end of input stops it.
 * Tests that need a start and an immediate stop use a helper that closes the input first; tests
 * that talk to a live core use a class that holds it open in a thread. The environment, the log
 * sink and the faulty disk act on the whole process, so a test that changes them has to put them
 * back.
 */
#include "core/cmd/quelvas-core/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>

#include "core/server/advice.hpp"
#include "core/server/log.hpp"
#include "core/server/log_testing.hpp"
#include "core/store/store.hpp"
#include "core/testing/damage.hpp"
#include "core/testing/faulty_disk.hpp"
#include "core/testing/testing.hpp"

namespace quelvas::cmd {
namespace {

namespace fs = std::filesystem;

using quelvas::testing::TestDir;

const std::string kToken(64, 'a');

// A file that cannot be opened reads as an empty string, so a missing lock file shows up below as
// a mismatch with the expected pid.
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), {}};
}

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// An option's value is the rest after the first "=" ("--data=/d=x" gives "/d=x") or else the whole
// next argument, even one that looks like an option: after "-api", "-data" is the API's value. A
// repeated option keeps its last value, here "b". An empty value stays empty and does not bring
// the default back. "resto" or "--" ends the options, so the "-bogus" after it is not refused.
TEST(ParseOptions, DashesEqualsAndNextArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string data, cuentas, api;
  } cases[] = {
      {{"-data", "/d"}, "/d", std::string(kDefaultCuentas), std::string(kDefaultApi)},
      {{"--data", "/d"}, "/d", std::string(kDefaultCuentas), std::string(kDefaultApi)},
      {{"-data=/d"}, "/d", std::string(kDefaultCuentas), std::string(kDefaultApi)},
      {{"--data=/d=x"}, "/d=x", std::string(kDefaultCuentas), std::string(kDefaultApi)},
      {{"-cuentas=", "--api", ""}, defaultDataDir(), "", ""},
      {{"-api", "-data", "--data", "a", "-data", "b"}, "b", std::string(kDefaultCuentas), "-data"},
      {{"resto", "-bogus"}, defaultDataDir(), std::string(kDefaultCuentas), std::string(kDefaultApi)},
      {{"--", "-bogus"}, defaultDataDir(), std::string(kDefaultCuentas), std::string(kDefaultApi)},
  };
  for (const auto& c : cases) {
    auto p = parseOptions(c.args);
    // This has to be an ASSERT: the lines below dereference the options, which are absent when
    // parsing ended the program.
    ASSERT_TRUE(p.options) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.options->data, c.data);
    EXPECT_EQ(p.options->cuentas, c.cuentas);
    EXPECT_EQ(p.options->api, c.api);
  }
}

// Help gives status 0 and a bad option 2, and both end with the usage text. An unknown option is
// reported with one dash and without its value ("--bogus=1" becomes "-bogus"), while a badly
// written one is echoed as it was typed.
TEST(ParseOptions, HelpAndBadOptionsEndTheProgram) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first;  // start of the message
  } cases[] = {
      {{"-h"}, 0, "Uso de quelvas-core:"},
      {{"--help"}, 0, "Uso de quelvas-core:"},
      {{"-data", "/d", "-help"}, 0, "Uso de quelvas-core:"},
      {{"-bogus"}, 2, "opción desconocida: -bogus\n"},
      {{"--bogus=1"}, 2, "opción desconocida: -bogus\n"},
      {{"-data"}, 2, "falta el valor de la opción -data\n"},
      {{"---data", "x"}, 2, "opción mal escrita: ---data\n"},
      {{"-=x"}, 2, "opción mal escrita: -=x\n"},
  };
  for (const auto& c : cases) {
    auto p = parseOptions(c.args);
    EXPECT_FALSE(p.options) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.exitStatus, c.status) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(p.message.starts_with(c.first)) << p.message;
    EXPECT_TRUE(p.message.ends_with(usage())) << p.message;
  }
}

TEST(ParseOptions, UsageNamesEveryOptionWithItsDefault) {
  std::string u = usage();
  for (std::string s : {std::string("-data texto"), std::string("carpeta de la base local"), std::string("-cuentas texto"),
                        std::string("-api texto"), std::string("API donde se publican los quelvas; vacío no publica (la cola espera)"),
                        "\"" + std::string(kDefaultApi) + "\"", "\"" + std::string(kDefaultCuentas) + "\""}) {
    EXPECT_NE(u.find(s), std::string::npos) << s;
  }
  // The top-level domain .invalid is reserved and never resolves, so a core started with the
  // default API cannot publish to a real host by accident.
  EXPECT_TRUE(std::string(kDefaultApi).ends_with(".invalid/api"));
}

// The folder is looked for in XDG_CONFIG_HOME, then in .config under HOME, then in the current
// folder. A relative XDG_CONFIG_HOME counts as unset, so the last check falls through to "."
// because HOME is gone too.
TEST(DefaultDataDir, ConfigFolderOrDot) {
  // The values are copied into strings because a later setenv may invalidate the pointer that
  // getenv returned.
  std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/conf", 1);
  EXPECT_EQ(defaultDataDir(), "/conf/ZAV Quelvas");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/casa", 1);
  EXPECT_EQ(defaultDataDir(), "/casa/.config/ZAV Quelvas");
  ::unsetenv("HOME");
  EXPECT_EQ(defaultDataDir(), "./ZAV Quelvas");
  ::setenv("XDG_CONFIG_HOME", "relativo", 1);  // not a usable folder
  EXPECT_EQ(defaultDataDir(), "./ZAV Quelvas");
  // The checks above are EXPECTs, which do not leave the test, so this restoring is reached even
  // when one of them fails.
  if (xdg.empty()) ::unsetenv("XDG_CONFIG_HOME"); else ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
}

TEST(ValidToken, LowerHexOf32OrMore) {
  EXPECT_TRUE(validToken(std::string(32, '0')));
  EXPECT_TRUE(validToken("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(validToken(kToken));
  EXPECT_FALSE(validToken(std::string(31, 'a')));
  EXPECT_FALSE(validToken("0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_FALSE(validToken(std::string(32, 'g')));
  // At 34 characters this is long enough, so it can be refused only for the space inside it.
  EXPECT_FALSE(validToken(std::string(32, 'a') + " a"));
  EXPECT_FALSE(validToken(""));
}

// To kill(2), 0 means the caller's process group and -1 every process it may signal, so neither
// may pass for one live process.
TEST(Alive, OwnProcessYesReapedChildNo) {
  EXPECT_TRUE(alive(::getpid()));
  EXPECT_FALSE(alive(0));
  EXPECT_FALSE(alive(-1));
  pid_t child = ::fork();
  // With _exit the child skips the exit handlers and does not flush output buffers copied from the
  // parent, which would print the test output twice.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int st = 0;
  // Until it is waited for, an ended child stays as a zombie whose pid still exists. The pid is
  // gone only after this call.
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  EXPECT_FALSE(alive(child));
}

TEST(Lock, WritesPidWithMode0600AndRemovesOnRelease) {
  TestDir dir("run");
  auto path = (dir.path() / "quelvas-core.lock").string();
  {
    auto l = lock(path);
    ASSERT_TRUE(l) << l.error().text();
    EXPECT_EQ(slurp(path), std::to_string(::getpid()));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second taker is refused by name while the first holds it; the file stays.
    auto again = lock(path);
    // The second taker is this same process. Classic fcntl record locks do not conflict within one
    // process, so they alone would not give this refusal.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "ya hay un núcleo abierto sobre esta base (pid " + std::to_string(::getpid()) +
                                        "). Cierra la otra ventana de Quelvas ZAV y pulsa Reintentar.");
    EXPECT_EQ(slurp(path), std::to_string(::getpid()));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(Lock, StaleFilesAreTakenOver) {
  TestDir dir("run");
  auto path = (dir.path() / "quelvas-core.lock").string();
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  int st = 0;
  ::waitpid(dead, &st, 0);
  // Left by a killed core: not a number, a dead process, or a live process
  // that holds no lock (an identifier reused after the kill).
  for (std::string content : {std::string("no soy un pid"), std::to_string(dead), std::string("1"), std::string()}) {
    { std::ofstream(path) << content; }
    ::chmod(path.c_str(), 0644);
    // The leftover file was set to 0644 just above, so the mode check below shows that taking it
    // over also tightens its permissions, not just its content.
    auto l = lock(path);
    ASSERT_TRUE(l) << content << ": " << l.error().text();
    EXPECT_EQ(slurp(path), std::to_string(::getpid())) << content;
    struct stat s{};
    ASSERT_EQ(::stat(path.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    // An explicit release removes the file now, and the lock object is destroyed right after, so
    // destroying a released lock must do no harm.
    l->release();
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(LocalActor, CreatedOnceAndKept) {
  TestDir dir("run");
  auto db = store::Open((dir.path() / "quelvas.db").string());
  ASSERT_TRUE(db);
  auto a = localActor(**db);
  ASSERT_TRUE(a) << a.error().text();
  // This is the shape of a random (version 4) UUID: the third group starts with the version digit
  // 4 and the fourth with the variant, one of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << *a;
  auto b = localActor(**db);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(newUUID(), newUUID());
}

// Runs `run` in-process over two pipes: `input` is written to its standard
// input, which is then closed.
struct RunResult {
  Result<> result;
  std::string out;
};
// Nobody reads the input while it is written, nor the output until run() has returned, so both
// must fit in a pipe's buffer or the test would block. The tests send a few dozen bytes and get at
// most the announce line. Since the input is already closed, a core that starts reaches end of
// input at once and stops.
RunResult runWith(const fs::path& data, const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  auto r = run(data.string(), "", "", in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  std::string text;
  char buf[256];
  // The loop ends when read() returns 0, which needs every write end closed. That is why out[1] is
  // closed before it.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  return {r, text};
}

TEST(Run, BadTokenLinesCreateNothing) {
  TestDir dir("run");
  auto data = dir.path() / "datos";
  // Only the first line counts: in the last case a valid token on the second line does not make up
  // for the blank first one. In the case before it, 32 good digits are spoiled by one "x".
  for (std::string input : {std::string(), std::string("\n"), std::string(31, 'a') + "\n",
                            std::string(32, 'A') + "\n", std::string(32, 'a') + "x\n", " \n" + kToken + "\n"}) {
    auto r = runWith(data, input);
    ASSERT_FALSE(r.result) << ::testing::PrintToString(input);
    EXPECT_EQ(r.result.error().text(), "el token de arranque tiene que ser hex en minúsculas de 32 caracteres o más");
    EXPECT_EQ(r.out, "");
    // No data folder means that the token is checked before anything is written to disk.
    EXPECT_FALSE(fs::exists(data));
  }
}

TEST(Run, UnreadableInputFailsTheTokenRead) {
  TestDir dir("run");
  auto r = run((dir.path() / "datos").string(), "", "", -1, -1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "leer el token: Bad file descriptor");
}

TEST(Run, TokenWithoutNewlineThenEndOfInputStartsAndStops) {
  TestDir dir("run");
  auto data = dir.path() / "a" / "datos";
  // Trailing white space (a carriage return here) is trimmed away.
  auto r = runWith(data, std::string(32, 'f') + "\r");
  ASSERT_TRUE(r.result) << r.result.error().text();
  // The pattern fixes the order of the keys and the final newline. The port may not start with 0,
  // so port 0, which asks the system to choose one, cannot be announced in place of the chosen
  // one.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(\{"port":[1-9][0-9]*,"protocol":1,"sync_protocol":1,"version":"0\.1\.0"\}\n)")))
      << r.out;
  struct stat st{};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(data.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));
  EXPECT_TRUE(fs::exists(data / "quelvas.db"));
  // The day's backup was made, and a second start the same day makes none.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "backups"), {}), 1);
  // What follows the token line is ignored. The input ends at once here too, so in the first run
  // the copy of a nearly empty database had to finish within the short wait of the shut-down.
  ASSERT_TRUE(runWith(data, kToken + "\n" + "ignored bytes\n").result);
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "backups"), {}), 1);
  // The actor made at the first start is kept.
  auto db = store::Open((data / "quelvas.db").string());
  ASSERT_TRUE(db);
  auto rows = (*db)->query("SELECT value FROM settings WHERE key = 'local_actor_id'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
}

TEST(Run, HeldLockIsRefusedAndLeftAlone) {
  TestDir dir("run");
  auto held = lock((dir.path() / "quelvas-core.lock").string());
  ASSERT_TRUE(held);
  auto r = runWith(dir.path(), kToken + "\n");
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().text(), "ya hay un núcleo abierto sobre esta base (pid " + std::to_string(::getpid()) +
                                         "). Cierra la otra ventana de Quelvas ZAV y pulsa Reintentar.");
  EXPECT_EQ(r.out, "");
  // The lock is taken before the database is opened: a refused core must not create or touch the
  // files of the one that holds it.
  EXPECT_FALSE(fs::exists(dir.path() / "quelvas.db"));
  EXPECT_TRUE(fs::exists(dir.path() / "quelvas-core.lock"));
}

TEST(Run, NewerDatabaseFailsAndReleasesTheLock) {
  TestDir dir("run");
  {
    auto db = store::Open((dir.path() / "quelvas.db").string());
    ASSERT_TRUE(db);
    // The block around this closes the database before the core opens it. The refusal must come
    // before the day's copy, so no "backups" folder appears.
    ASSERT_TRUE((*db)->exec("PRAGMA user_version = 99"));
  }
  auto r = runWith(dir.path(), kToken + "\n");
  ASSERT_FALSE(r.result);
  EXPECT_NE(r.result.error().text().find("la base está en la versión 99"), std::string::npos) << r.result.error().text();
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir.path() / "quelvas-core.lock"));
  EXPECT_FALSE(fs::exists(dir.path() / "backups"));
}

// A file that cannot be examined gives 0, which equals none of the expected modes, so a missing
// file fails the check too.
unsigned modeOf(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An existing data folder and the core's files in it become the user's
// alone, as a new one is; the database's own files with it. A file the core
// does not write is left as it is.
TEST(Run, DataFolderAndItsFilesBecomeOwnerOnly) {
  TestDir dir("run");
  auto data = dir.path() / "datos";
  fs::create_directories(data / "backups");
  ASSERT_TRUE(store::Open((data / "quelvas.db").string()));
  { std::ofstream(data / "notas.txt") << "x"; }
  { std::ofstream(data / "quelvas-core.log") << "x\n"; }
  { std::ofstream(data / "backups" / "quelvas-20200101-000000.000-diario.db") << "x"; }
  // Folders keep their execute bit, without which they could not be entered. The iterator does not
  // yield its own starting folder, so that one is changed separately.
  for (const auto& p : fs::recursive_directory_iterator(data)) ::chmod(p.path().c_str(), p.is_directory() ? 0755 : 0644);
  ::chmod(data.c_str(), 0755);

  ASSERT_TRUE(runWith(data, kToken + "\n").result);
  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(data / "backups"), 0700u);
  size_t files = 0;
  for (const auto& p : fs::recursive_directory_iterator(data)) {
    if (!p.is_regular_file()) continue;
    // The count keeps the loop from passing with nothing examined. The old copy carries another
    // day's date, so this start still makes its own and there are two.
    ++files;
    EXPECT_EQ(modeOf(p.path()), p.path().filename() == "notas.txt" ? 0644u : 0600u) << p.path();
  }
  EXPECT_GE(files, 5u);  // the database, the notes, the log, two backups

  // A new folder: the database and the files SQLite makes beside it while
  // the core runs.
  auto fresh = dir.path() / "nueva";
  ASSERT_TRUE(runWith(fresh, kToken + "\n").result);
  EXPECT_EQ(modeOf(fresh / "quelvas.db"), 0600u);
  {
    auto db = store::Open((fresh / "quelvas.db").string());
    ASSERT_TRUE(db);
    // The -wal and -shm files exist while a connection is open, hence the one opened here. SQLite
    // gives them the permissions of the main database file, so its 0600 carries over to them.
    for (std::string f : {"quelvas.db-wal", "quelvas.db-shm"}) EXPECT_EQ(modeOf(fresh / f), 0600u) << f;
  }
}

// `run` in a thread of its own over two pipes, its standard input open until
// stop(): the core as the application runs it, in-process.
class InProcess {
 public:
  // The token waits in the pipe until the thread reads it. The path is captured by value because
  // the caller's object may go first; the thread also keeps `this`, so the object must stay where
  // it is.
  explicit InProcess(const fs::path& data) {
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::pipe(out_), 0);
    std::string token = kToken + "\n";
    EXPECT_EQ(::write(in_[1], token.data(), token.size()), static_cast<ssize_t>(token.size()));
    thread_ = std::thread([this, data] {
      // The thread writes result_ and stop() reads it after the join, so it needs no lock. Closing
      // the output once run() returns lets announced() see the end at once if the start failed,
      // instead of waiting out its limit.
      result_ = run(data.string(), "", "", in_[0], out_[1]);
      ::close(out_[1]);
    });
  }
  ~InProcess() {
    // When a failed ASSERT leaves a test early, this stops the core; destroying a thread that is
    // still joinable would end the whole program. After an explicit stop() it is skipped, so
    // in_[1] is not closed twice.
    if (thread_.joinable()) (void)stop();
    for (int fd : {in_[0], out_[0]}) ::close(fd);
  }
  // The port of the announce line, waiting for it at most `limit`; 0 when
  // none came.
  int announced(std::chrono::milliseconds limit) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + limit;
    for (char c = 0; c != '\n';) {
      pollfd p{out_[0], POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Each poll gets only the time left, so slow single bytes cannot stretch the limit. A
      // time-out, a poll error and the end of the output all give 0.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1 || ::read(out_[0], &c, 1) != 1) {
        return 0;
      }
      line += c;
    }
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(R"(\{"port":([0-9]+),.*\}\n)"))) return 0;
    return std::stoi(m[1]);
  }
  // Ends standard input and waits for `run` to return; its outcome.
  Result<> stop() {
    ::close(in_[1]);
    thread_.join();
    return result_;
  }

 private:
  int in_[2] = {-1, -1}, out_[2] = {-1, -1};
  std::thread thread_;
  Result<> result_;
};

// The error_code forms do not throw, so a folder that does not exist gives an empty list. The
// order of the names is unspecified.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  return out;
}

// Makes the disk quick again when it goes (before the core is stopped).
struct QuickAgain {
  quelvas::testing::FaultyDisk& disk;
  // Locals are destroyed in reverse order, so this must be declared after the InProcess it
  // protects. Otherwise a failed ASSERT would stop the core while a write to the copy was still
  // held back.
  ~QuickAgain() { disk.pace(std::chrono::milliseconds::zero()); }
};

// The day's copy never holds up the start: on a slow backups disk the core
// announces itself and serves, changes included, while the copy is being
// written owner-only; the copy then ends by itself.
TEST(Run, TheDayCopyIsMadeBesideTheServing) {
  TestDir dir("run");
  auto data = dir.path() / "datos";
  fs::create_directories(data);
  ASSERT_TRUE(store::Open((data / "quelvas.db").string()));
  server::testing::LogWatch log;
  quelvas::testing::FaultyDisk disk;
  // An hour is far beyond the time limits in this test, so the copy cannot finish by itself while
  // its partial files and the serving are examined.
  disk.pace(std::chrono::hours(1), "/backups/");
  InProcess core(data);
  QuickAgain quick{disk};

  int port = core.announced(std::chrono::seconds(30));
  ASSERT_NE(port, 0) << "no announce line while the day's copy is written";
  ASSERT_TRUE(disk.waitForSlowWrite(std::chrono::seconds(30)));
  auto working = filesIn(data / "backups");
  ASSERT_FALSE(working.empty());
  for (const auto& name : working) {
    // Until it is complete the copy has ".parcial" after its name. The pattern allows more text
    // after that, for files that lie beside it.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(quelvas-\d{8}-\d{6}\.\d{3}-diario\.db\.parcial.*)"))) << name;
    EXPECT_EQ(modeOf(data / "backups" / name), 0600u) << name;
  }
  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{"Authorization", "Bearer " + kToken}});
  auto res = c.Post("/v1/tournaments", R"({"name":"Copa","date":"2025-04-12","categories":[{"name":"Todo"}]})",
                    "application/json");
  ASSERT_TRUE(res);
  // The new tournament is a write to the live database, so the unfinished copy must not keep it
  // locked.
  EXPECT_EQ(res->status, 201) << res->body;

  // This must also let go the write that is already waiting, since the copy has 30 seconds to end.
  // The single file expected afterwards shows that the partial name is gone.
  disk.pace(std::chrono::milliseconds::zero());
  auto done = log.waitFor("copia diaria hecha: ", std::chrono::seconds(30));
  ASSERT_TRUE(done);
  auto copies = filesIn(data / "backups");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(quelvas-\d{8}-\d{6}\.\d{3}-diario\.db)"))) << copies[0];
  EXPECT_NE(done->find(copies[0]), std::string::npos);
  EXPECT_EQ(modeOf(data / "backups" / copies[0]), 0600u);
  EXPECT_TRUE(core.stop());
}

// A shut-down during the day's copy waits for it only a little: the copy
// stops where it is and leaves nothing behind. The next start clears what a
// copy cut short left (a core that was ended half-way) and makes the copy.
TEST(Run, AShutDownDuringTheDayCopyLeavesItToTheNextStart) {
  TestDir dir("run");
  auto data = dir.path() / "datos";
  fs::create_directories(data);
  {
    auto db = store::Open((data / "quelvas.db").string());
    ASSERT_TRUE(db);
    // 16 MB: more than a copy keeps in memory before it writes.
    ASSERT_TRUE((*db)->exec("CREATE TABLE relleno(b BLOB)"));
    // 4000 rows of 4000 random bytes make 16,000,000 bytes. Each row nearly fills one of SQLite's
    // default 4096-byte pages.
    ASSERT_TRUE((*db)->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                            "INSERT INTO relleno SELECT randomblob(4000) FROM n"));
  }
  server::testing::LogWatch log;
  quelvas::testing::FaultyDisk disk;
  // With about 4000 pages to write, 2 ms a write adds up to some 8 seconds: long enough to be
  // caught half-way, yet each write returns soon enough for the copy to notice the shut-down.
  disk.pace(std::chrono::milliseconds(2), "/backups/");
  {
    InProcess core(data);
    QuickAgain quick{disk};
    ASSERT_NE(core.announced(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(disk.waitForSlowWrite(std::chrono::seconds(30)));
    // An interrupted copy is no failure of the run: the core still returns success, and the log
    // tells of the interruption.
    EXPECT_TRUE(core.stop());
  }
  EXPECT_TRUE(log.said("copia diaria interrumpida por el cierre"));
  EXPECT_FALSE(log.said("copia diaria hecha"));
  EXPECT_EQ(filesIn(data / "backups"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));

  disk.pace(std::chrono::milliseconds::zero());
  // This stands for a core that was killed and could not tidy up. The single file counted at the
  // end proves that the start removed it.
  writeFile(data / "backups" / "quelvas-20200101-000000.000-diario.db.parcial", "x");
  {
    InProcess core(data);
    ASSERT_NE(core.announced(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(log.waitFor("copia diaria hecha: ", std::chrono::seconds(60)));
    EXPECT_TRUE(core.stop());
  }
  auto copies = filesIn(data / "backups");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(quelvas-\d{8}-\d{6}\.\d{3}-diario\.db)"))) << copies[0];
}

// A start that the storage of the data folder stops says in Spanish what is
// wrong and what to do, in one line (the one the application shows).
struct StorageCase {
  // The name becomes the end of the test's name, so it must be unique and made of letters, digits
  // or underscores.
  std::string name;
  // Makes the trouble; what it returns is kept while the core starts.
  std::function<std::shared_ptr<void>(const fs::path& data)> prepare;
  quelvas::testing::FaultyDisk::Failure disk;
  store::Fault fault;
  std::string says;  // a part of the refusal
};
// Without this, a failing case would be printed by GoogleTest as raw bytes.
void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class RunStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(RunStorage, RefusalSaysWhatToDo) {
  const auto& c = GetParam();
  TestDir dir("run");
  auto data = dir.path() / "datos";
  fs::create_directories(data);
  // This keeps what the case holds, such as an open database, until the test ends. It is prepared
  // before the disk is made to fail, so that the preparation itself succeeds.
  auto kept = c.prepare(data);
  std::string logged;
  // The sink refers to a local string, so it is taken away again before the first ASSERT that
  // could leave the test.
  server::setLogSink([&](const std::string& line) { logged += line; });
  RunResult r;
  {
    quelvas::testing::FaultyDisk disk;
    disk.fail(c.disk);
    r = runWith(data, kToken + "\n");
  }
  server::setLogSink({});
  ASSERT_FALSE(r.result);
  // The whole text must be the one for the expected fault. The search below then checks the part
  // of it that belongs to this case.
  EXPECT_EQ(r.result.error().text(), storageRefusal(c.fault, data.string()));
  EXPECT_NE(r.result.error().text().find(c.says), std::string::npos) << r.result.error().text();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(logged, "");
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));
}

// A database whose first page past its header is overwritten; its folder
// has copies, the newest finished one of them to go back to.
std::shared_ptr<void> malformedWithCopies(const fs::path& data) {
  EXPECT_TRUE(store::Open((data / "quelvas.db").string()));
  std::fstream f(data / "quelvas.db", std::ios::in | std::ios::out | std::ios::binary);
  // The SQLite header is the first 100 bytes. With it intact the file still passes for a database
  // and fails on its content, unlike the NotADatabase case.
  f.seekp(100);
  f << std::string(3000, '\x5a');
  fs::create_directories(data / "backups");
  // The newest name, of 3 March, is an unfinished ".parcial" and must be passed over, so the
  // refusal offers the copy of 2 March. The message gives that copy's 10:00 as 07:00, so the name
  // and the message use clocks three hours apart.
  for (std::string name : {"quelvas-20250301-100000.000-diario.db", "quelvas-20250302-100000.000-regenerar-llave.db",
                           "quelvas-20250303-100000.000-diario.db.parcial"}) {
    writeFile(data / "backups" / name, "x");
  }
  return {};
}

// Another program has the database to itself, and keeps it.
std::shared_ptr<void> heldByAnother(const fs::path& data) {
  auto db = store::Database::open((data / "quelvas.db").string());
  EXPECT_TRUE(db);
  EXPECT_TRUE((*db)->exec("PRAGMA locking_mode = EXCLUSIVE"));
  EXPECT_TRUE((*db)->exec("CREATE TABLE otra(x)"));
  // As a shared_ptr<void> it still remembers how to destroy a Database, so letting go of it closes
  // the connection and frees the lock.
  return std::shared_ptr<store::Database>(std::move(*db));
}

using Disk = quelvas::testing::FaultyDisk::Failure;
INSTANTIATE_TEST_SUITE_P(
    Kinds, RunStorage,
    ::testing::Values(
        StorageCase{"NotADatabase",
                    [](const fs::path& d) {
                      writeFile(d / "quelvas.db", std::string(8192, 'x'));
                      return std::shared_ptr<void>();
                    },
                    Disk::none, store::Fault::damaged, "No hay copias de seguridad en su carpeta \"backups\""},
        StorageCase{"Malformed", malformedWithCopies, Disk::none, store::Fault::damaged,
                    "La copia más reciente de su carpeta \"backups\" es "
                    "quelvas-20250302-100000.000-regenerar-llave.db, hecha el 02-03-2025 07:00: lo que se cambió "
                    "después de hacerla no está en ella. Para volver a esa copia, cierra la app"},
        StorageCase{"FullDisk", [](const fs::path&) { return std::shared_ptr<void>(); }, Disk::full,
                    store::Fault::full, "está lleno"},
        StorageCase{"BrokenDisk", [](const fs::path&) { return std::shared_ptr<void>(); }, Disk::brokenIO,
                    store::Fault::io, "el disco falló"},
        StorageCase{"HeldByAnotherProgram", heldByAnother, Disk::none, store::Fault::locked,
                    "otro programa tiene ocupada la base de datos"}),
    [](const ::testing::TestParamInfo<StorageCase>& info) { return info.param.name; });

TEST(StorageRefusal, NamesTheFolderAndWhatToDo) {
  const std::string data = "/home/ana/datos quelvas";
  struct Case {
    store::Fault fault;
    std::vector<std::string> says;
  } cases[] = {
      {store::Fault::damaged, {"está dañada", "\"backups\"", "quelvas.db-wal"}},
      {store::Fault::readOnly, {"no se puede escribir", "permiso"}},
      // At start-up the window offers "Reintentar": that is what to press.
      {store::Fault::full, {"está lleno", "libera espacio y pulsa Reintentar"}},
      {store::Fault::io, {"el disco falló", "pulsa Reintentar", "\"backups\""}},
      {store::Fault::locked, {"otro programa", "quelvas.db", "vuelve a intentarlo"}},
  };
  for (const auto& c : cases) {
    std::string text = storageRefusal(c.fault, data);
    EXPECT_NE(text.find(data), std::string::npos) << text;
    for (const auto& s : c.says) EXPECT_NE(text.find(s), std::string::npos) << s << " in " << text;
  }
  // No fault gives an empty text, so a caller can tell from the text alone that there is nothing
  // to refuse.
  EXPECT_EQ(storageRefusal(store::Fault::none, data), "");
}

// A data folder the user cannot write: said so, not "the lock could not be
// taken". Root writes anywhere, so the start runs as another user there.
TEST(Run, ReadOnlyFolderIsToldInSpanish) {
  TestDir dir("run");
  auto data = dir.path() / "datos";
  fs::create_directories(data);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(data.c_str(), 0555);
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer[0]);
    // The group has to go first, because after setuid the process no longer has the right to
    // change it. Status 3 marks a failed change of user, which the parent reports apart from a
    // wrong text.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string logged;
    server::setLogSink([&](const std::string& line) { logged += line; });
    auto r = runWith(data, kToken + "\n");
    // The refusal is the only thing said (the application shows it whole).
    std::string text = (r.result ? "arrancó" : r.result.error().text()) + logged;
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buf[512];
  // The parent reads to the end before it waits for the child; the other way round, a child
  // blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(answer[0]);
  int st = 0;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  // The child added its log lines to the text, so a single logged line would break this equality.
  EXPECT_EQ(text, storageRefusal(store::Fault::readOnly, data.string()));
  ::chmod(data.c_str(), 0700);
}

TEST(Run, DataPathThatIsAFileFails) {
  TestDir dir("run");
  std::ofstream(dir.path() / "archivo") << "x";
  auto r = runWith(dir.path() / "archivo", kToken + "\n");
  ASSERT_FALSE(r.result);
  // For a path that exists, mkdir(2) itself reports "File exists", so this text needs a look at
  // what is there.
  EXPECT_EQ(r.result.error().text(), "mkdir " + (dir.path() / "archivo").string() + ": Not a directory");
}

}  // namespace
}  // namespace quelvas::cmd
