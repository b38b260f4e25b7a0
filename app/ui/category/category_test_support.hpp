#pragma once
// What the category screen's tests share: tournaments, players and results
// made through the local API, and waiting for the screen's store.
#include <QApplication>
#include <QTest>
#include <sqlite3.h>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/ui/category/category_view.hpp"

namespace quelvas::ui::testsupport {

using kit::qs;
using kit::ss;
using kit::testing::await;

inline bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

// A tournament of one category; its category's id.
inline QString makeCategory(kit::Api api, const QString& status, wire::CategoryBody category,
                            QString* tournamentID = nullptr) {
  wire::TournamentBody t;
  t.name = "Abierto de prueba";
  t.date = "2026-03-07";
  t.status = ss(status);
  if (category.name.empty()) category.name = "Todo competidor";
  t.categories.push_back(std::move(category));
  auto r = await(api.createTournament(t));
  if (!r) {
    qWarning("createTournament: %s", qPrintable(kit::failureText(r.error())));
    return {};
  }
  if (tournamentID) *tournamentID = qs(r->id);
  return qs(r->categories.at(0).id);
}

inline wire::CategoryBody categoryOf(const QString& format, int maxPlayers = 16) {
  wire::CategoryBody c;
  c.format = ss(format);
  c.max_players = maxPlayers;
  c.best_of_groups = 3;
  c.best_of_bracket = 3;
  return c;
}

// `n` catalog players named prefix + number, ranked from 1000 down.
inline QStringList makePlayers(kit::Api api, const QString& tournamentID, int n, const QString& prefix) {
  QStringList ids;
  for (int i = 0; i < n; ++i) {
    wire::PlayerBody b;
    b.tournament_id = ss(tournamentID);
    b.name = ss(prefix + QStringLiteral(" %1").arg(i + 1, 2, 10, QChar(u'0')));
    b.ranking_points = 1000 - i;
    auto r = await(api.createPlayer(b));
    if (!r) return {};
    ids << qs(r->id);
  }
  return ids;
}

inline bool enrollAll(kit::Api api, const QString& categoryID, const QStringList& ids) {
  return bool(await(api.enroll(categoryID, ids, true)));
}

inline QString tournamentOf(kit::Api api, const QString& categoryID) {
  auto c = await(api.getCategory(categoryID));
  return c ? qs(c->tournament_id) : QString();
}

// The sets of a win of side 1 (or 2) in a match of `bestOf`.
inline wire::ResultBody win(int64_t bestOf, int side = 1) {
  wire::ResultBody b;
  for (int64_t i = 0; i < bestOf / 2 + 1; ++i) b.sets.push_back(side == 1 ? wire::SetScore{11, 6} : wire::SetScore{6, 11});
  return b;
}

// Registrations set back to pending in the data folder's database, as the
// public registration page leaves them (the application approves every
// enrolment it makes); whether every one was.
inline bool makePending(const QString& dataDir, const QStringList& registrationIDs) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dataDir + "/quelvas.db").toUtf8().constData(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  bool ok = true;
  for (const auto& id : registrationIDs) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE registrations SET status = 'pending', reviewed_at = NULL WHERE id = ?", -1, &st,
                       nullptr);
    sqlite3_bind_text(st, 1, id.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return ok;
}

// Opens the category's screen and waits for its first load.
struct Screen {
  CategoryView view;
  Screen(kit::AppModel& model, const QString& categoryID) : view(model, categoryID) {
    view.resize(1280, 900);
    view.show();
  }
  bool loaded() {
    return waitFor([&] { return view.store().category().has_value(); });
  }
  // Waits for the store's next load to end.
  bool reloaded() {
    QSignalSpy done(&view.store(), &kit::CategoryStore::loadFinished);
    view.reload();
    return done.count() > 0 || done.wait(15000);
  }
  template <class T>
  T* tab() {
    return qobject_cast<T*>(view.tabView());
  }
};

}  // namespace quelvas::ui::testsupport
