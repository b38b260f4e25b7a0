#pragma once
// What the tests of the sheets share: tournaments seeded through the
// real core's API with their categories as the desk gets them, and a
// stand-in core for answers the real one never gives.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"

namespace quelvas::ui::testing {

using kit::testing::await;

// A seeded tournament and its categories, in the core's order.
struct Seeded {
  QString tournament;
  std::vector<wire::Category> categories;
};

inline std::optional<Seeded> seed(const kit::Api& api, kit::testing::SeedPlan plan) {
  auto made = await(kit::testing::seedTournament(api, std::move(plan)));
  if (!made) {
    qWarning("seed: %s", qPrintable(made.error()));
    return std::nullopt;
  }
  auto t = await(api.getTournament(made->tournamentID));
  if (!t) {
    qWarning("getTournament: %s", qPrintable(kit::failureText(t.error())));
    return std::nullopt;
  }
  return Seeded{made->tournamentID, t->categories};
}

// A core that is a shell script announcing `server`'s port: the model talks
// to a scripted server as it would to the core.
class ScriptedCore {
 public:
  explicit ScriptedCore(kit::testing::ScriptedServer::Answer answer) : server(std::move(answer)) {
    QFile f(dir_.filePath("core"));
    if (f.open(QIODevice::WriteOnly)) {
      f.write("#!/bin/sh\nread t\necho '{\"port\":" + QByteArray::number(server.serverPort()) +
              ",\"protocol\":1,\"sync_protocol\":1,\"version\":\"x\"}'\ncat >/dev/null\n");
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
  ~ScriptedCore() { model.stopNow(); }
  bool start() {
    await(model.start({dir_.filePath("core"), dir_.filePath("data"), {}}));
    return model.core() != nullptr;
  }
  kit::testing::ScriptedServer server;
  kit::AppModel model;

 private:
  QTemporaryDir dir_;
};

// What a request asked for: its first line ("GET /v1/... HTTP/1.1").
inline QByteArray target(const QByteArray& request) { return request.left(request.indexOf("\r\n")); }

// A category as the desk hands it over (only id and name are read).
inline wire::Category category(std::string id, std::string name) {
  wire::Category c;
  c.id = std::move(id);
  c.name = std::move(name);
  return c;
}

}  // namespace quelvas::ui::testing
