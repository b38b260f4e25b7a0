// Runs the built quelvas-core program as the application does: token on its
// standard input, announce line from its standard output, HTTP on the
// announced port, and the end of standard input to stop it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/cmd/quelvas-core/core_process_test.hpp"
#include "core/store/store.hpp"
#include "core/testing/testing.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

using Core = quelvas::cmd::testing::CoreProcess;

constexpr auto kGenerous = std::chrono::seconds(60);

class CoreE2E : public ::testing::Test {
 protected:
  quelvas::testing::TestDir dir{"e2e"};
  fs::path data = dir / "datos";
};

// A log line: prefix, local date and time, message.
const std::regex kLogLine(R"(\[quelvas-core\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n)");

std::string lastLogMessage(const std::string& err) {
  std::smatch m;
  auto cut = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
  std::string last = cut == std::string::npos ? err : err.substr(cut + 1);
  if (!std::regex_match(last, m, kLogLine)) return "not a log line: " + last;
  return m[1];
}

TEST_F(CoreE2E, AnnouncesServesRefusesASecondCoreAndStopsAtEndOfInput) {
  Core core({"--data", data.string(), "-cuentas="});
  core.write(kToken + "\n");
  std::string line = core.readLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(\{"port":([0-9]+),"protocol":1,"sync_protocol":1,"version":"0\.1\.0"\}\n)")))
      << line;
  int port = std::stoi(m[1]);

  // The folder, the lock file and the day's backup, made beside the serving.
  EXPECT_TRUE(std::regex_match(lastLogMessage(core.readErrLine()),
                               std::regex(R"(copia diaria hecha: quelvas-\d{8}-\d{6}\.\d{3}-diario\.db)")));
  struct stat st{};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data / "quelvas-core.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Core::drain(::open((data / "quelvas-core.lock").c_str(), O_RDONLY | O_CLOEXEC)), std::to_string(core.pid));
  int backups = 0;
  for (auto& e : fs::directory_iterator(data / "backups")) {
    EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex(R"(quelvas-\d{8}-\d{6}\.\d{3}-diario\.db)")));
    ++backups;
  }
  EXPECT_EQ(backups, 1);

  httplib::Client anon("127.0.0.1", port);
  auto res = anon.Get("/v1/tournaments");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(res->body,
            "{\"code\":\"UNAUTHORIZED\",\"msg\":\"falta el token de arranque o no corresponde\",\"status\":\"error\"}\n");

  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{"Authorization", "Bearer " + kToken}});
  res = c.Get("/v1/tournaments", {{"Origin", "http://localhost:3000"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(nlohmann::json::parse(res->body)["code"], "FORBIDDEN_ORIGIN");

  res = c.Get("/v1/no-existe");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "404 page not found");

  // A second core on the same folder names the first one and changes nothing.
  {
    Core second({"-data=" + data.string()});
    second.write(kToken + "\n");
    second.closeInput();
    EXPECT_EQ(second.wait(kGenerous), 1);
    EXPECT_EQ(second.restOfOut(), "");
    EXPECT_EQ(lastLogMessage(second.err()), "ya hay un núcleo abierto sobre esta base (pid " +
                                                std::to_string(core.pid) +
                                                "). Cierra la otra ventana de Quelvas ZAV y pulsa Reintentar.");
  }
  EXPECT_TRUE(fs::exists(data / "quelvas-core.lock"));
  EXPECT_EQ(c.Get("/v1/no-existe")->status, 404);  // the first one still serves

  // The end of standard input stops it within 5 s, with status 0.
  core.closeInput();
  EXPECT_EQ(core.wait(std::chrono::seconds(5)), 0);
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));
  EXPECT_EQ(core.restOfOut(), "");  // nothing but the announce line
  EXPECT_EQ(core.err(), "");        // and nothing more logged (never the token)
}

TEST_F(CoreE2E, StopsWhileAClientKeepsItsConnectionOpen) {
  Core core({"-data", data.string()});
  core.write(kToken + "\n");
  std::string line = core.readLine();
  int port = nlohmann::json::parse(line)["port"];
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_default_headers({{"Authorization", kToken}});
  ASSERT_EQ(c.Get("/v1/x")->status, 404);
  core.closeInput();
  EXPECT_EQ(core.wait(std::chrono::seconds(5)), 0);
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));
}

TEST_F(CoreE2E, BadTokenLineFailsWithStatusOne) {
  Core core({"-data", data.string()});
  core.write("ABCDEF0123456789ABCDEF0123456789\n");
  core.closeInput();
  EXPECT_EQ(core.wait(kGenerous), 1);
  EXPECT_EQ(core.restOfOut(), "");
  EXPECT_EQ(lastLogMessage(core.err()), "el token de arranque tiene que ser hex en minúsculas de 32 caracteres o más");
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(CoreE2E, NewerDatabaseFailsWithStatusOne) {
  fs::create_directories(data);
  {
    auto db = quelvas::store::Open((data / "quelvas.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->exec("PRAGMA user_version = 7"));
  }
  Core core({"--data=" + data.string()});
  core.write(kToken + "\n");
  core.closeInput();
  EXPECT_EQ(core.wait(kGenerous), 1);
  EXPECT_EQ(core.restOfOut(), "");
  EXPECT_EQ(lastLogMessage(core.err()), "la base está en la versión 7 y este núcleo conoce hasta la 1: actualiza la app");
  EXPECT_FALSE(fs::exists(data / "quelvas-core.lock"));
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Every log line also goes to quelvas-core.log in the data folder, so what
// the core said is there when nobody watched its standard error (the
// application starts it): the lines of a start, then those of a start that
// was refused.
TEST_F(CoreE2E, TheLogIsKeptInTheDataFolder) {
  std::string said;
  {
    Core core({"--data", data.string()});  // the account service's default: a line about the session store
    core.write(kToken + "\n");
    ASSERT_NE(core.readLine(), "");
    core.closeInput();
    EXPECT_EQ(core.wait(kGenerous), 0);
    said = core.err();
  }
  ASSERT_NE(said.find("sesión guardada en: "), std::string::npos) << said;
  EXPECT_EQ(slurp(data / "quelvas-core.log"), said);
  struct stat st{};
  ASSERT_EQ(::stat((data / "quelvas-core.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::ofstream(data / "quelvas.db", std::ios::trunc) << std::string(8192, 'x');
  Core refused({"--data", data.string(), "-cuentas="});
  refused.write(kToken + "\n");
  refused.closeInput();
  EXPECT_EQ(refused.wait(kGenerous), 1);
  std::string err = refused.err();
  EXPECT_TRUE(lastLogMessage(err).starts_with("la base de datos de la carpeta " + data.string() + " está dañada"))
      << err;
  EXPECT_EQ(slurp(data / "quelvas-core.log"), said + err);
}

// A day's copy that cannot be made (a file named "backups" where the folder
// should be): the core serves all the same, logs why, and its event stream
// says it first to whoever connects, naming the folder.
TEST_F(CoreE2E, AFailedDailyCopyIsTheStartsNotice) {
  fs::create_directories(data);
  std::ofstream(data / "backups") << "no soy una carpeta";
  Core core({"--data", data.string(), "-cuentas="});
  core.write(kToken + "\n");
  std::smatch m;
  std::string line = core.readLine();
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(\{"port":([0-9]+),.*\n)"))) << line;
  const std::string words = "no se pudo hacer la copia de seguridad del día: no se puede escribir en la carpeta de "
                            "copias de seguridad " + (data / "backups").string() + ": ";
  EXPECT_TRUE(lastLogMessage(core.readErrLine()).starts_with("copia diaria: no se pudo respaldar antes de diario: "
                                                             "DISK_ERROR: " + words));

  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  client.set_read_timeout(60, 0);
  std::string stream;
  auto noticeEnd = [&] {
    auto at = stream.find("event: core.notice\ndata: ");
    return at == std::string::npos ? std::string::npos : stream.find("\n\n", at);
  };
  (void)client.Get("/v1/events", {{"Authorization", "Bearer " + kToken}}, [&](const char* d, size_t n) {
    stream.append(d, n);
    return noticeEnd() == std::string::npos;
  });
  ASSERT_NE(noticeEnd(), std::string::npos) << stream;
  EXPECT_TRUE(stream.starts_with(": conectado\n\nevent: core.notice\n")) << stream;
  auto data0 = stream.find("data: ") + 6;
  auto notice = nlohmann::json::parse(stream.substr(data0, noticeEnd() - data0));
  EXPECT_TRUE(notice["msg"].get<std::string>().starts_with(words)) << notice.dump();
  EXPECT_TRUE(fs::is_regular_file(data / "backups"));  // left as it was
  core.closeInput();
  EXPECT_EQ(core.wait(kGenerous), 0);
}

TEST_F(CoreE2E, OptionsUsageAndExitStatuses) {
  {
    Core core({"--bogus", "x"});
    EXPECT_EQ(core.wait(kGenerous), 2);
    std::string err = core.err();
    EXPECT_TRUE(err.starts_with("opción desconocida: -bogus\nUso de quelvas-core:\n")) << err;
    EXPECT_NE(err.find("-data texto"), std::string::npos);
    EXPECT_EQ(core.restOfOut(), "");
  }
  {
    Core core({"-h"});
    EXPECT_EQ(core.wait(kGenerous), 0);
    EXPECT_TRUE(core.err().starts_with("Uso de quelvas-core:\n"));
    EXPECT_EQ(core.restOfOut(), "");
  }
}

}  // namespace
