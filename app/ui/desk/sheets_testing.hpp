#pragma once
// What the tests of the desk's sheets share: tournaments made through the
// real core's API, and a stand-in core for answers the real one never gives.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"

namespace quelvas::ui::testing {

using kit::testing::await;

// A tournament open to registrations, with its categories as the core made
// them (in its order).
struct Made {
  QString tournament;
  std::vector<wire::Category> categories;
};

inline wire::CategoryBody category(std::string name, std::string format, int64_t maxPlayers = 16,
                                   int64_t groupSize = 4) {
  wire::CategoryBody c;
  c.name = std::move(name);
  c.format = std::move(format);
  c.max_players = maxPlayers;
  c.group_size = groupSize;
  return c;
}

inline std::optional<Made> makeTournament(const kit::Api& api, std::vector<wire::CategoryBody> categories,
                                          std::string name = "Copa de prueba") {
  wire::TournamentBody t;
  t.name = std::move(name);
  t.date = "2025-03-07";
  t.status = "registration";
  t.categories = std::move(categories);
  auto r = await(api.createTournament(t));
  if (!r) {
    qWarning("createTournament: %s", qPrintable(kit::failureText(r.error())));
    return std::nullopt;
  }
  return Made{kit::qs(r->id), r->categories};
}

// `n` new players of the tournament, enrolled in the category.
inline bool enroll(const kit::Api& api, const Made& t, const wire::Category& c, int n) {
  QStringList ids;
  for (int i = 0; i < n; ++i) {
    wire::PlayerBody p;
    p.tournament_id = kit::ss(t.tournament);
    p.name = kit::ss(QStringLiteral("%1 %2").arg(kit::qs(c.name)).arg(i + 1, 3, 10, QChar('0')));
    auto made = await(api.createPlayer(p));
    if (!made) {
      qWarning("createPlayer: %s", qPrintable(kit::failureText(made.error())));
      return false;
    }
    ids << kit::qs(made->id);
  }
  auto r = await(api.enroll(kit::qs(c.id), ids, false));
  if (!r) qWarning("enroll: %s", qPrintable(kit::failureText(r.error())));
  return bool(r);
}

inline bool generateGroups(const kit::Api& api, const wire::Category& c) {
  auto r = await(api.generateGroups(kit::qs(c.id), false));
  if (!r) qWarning("generateGroups: %s", qPrintable(kit::failureText(r.error())));
  return bool(r);
}

inline bool generateBracket(const kit::Api& api, const wire::Category& c) {
  auto r = await(api.generateBracket(kit::qs(c.id)));
  if (!r) qWarning("generateBracket: %s", qPrintable(kit::failureText(r.error())));
  return bool(r);
}

// A core that is a shell script announcing `server`'s port: the model talks
// to a scripted server as it would to the core.
class ScriptedCore {
 public:
  explicit ScriptedCore(kit::testing::ScriptedServer::Answer answer) : server(std::move(answer)) {
    QFile f(dir_.filePath("core"));
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nread t\necho '{\"port\":" + QByteArray::number(server.serverPort()) +
            ",\"protocol\":1,\"sync_protocol\":1,\"version\":\"x\"}'\ncat >/dev/null\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

}  // namespace quelvas::ui::testing
