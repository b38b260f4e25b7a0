#pragma once
// Builds a tournament through the local API, as an organiser would: the
// tournament and its categories, players enrolled, groups generated, part of
// the group results in, and some open matches given tables (a queue behind
// each). Shared by the desk's tests, the screenshots and the application's
// benchmark.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

#include "app/kit/api.hpp"

namespace quelvas::kit::testing {

struct SeedPlan {
  QString name = QStringLiteral("Abierto de Otoño");
  QString venue = QStringLiteral("Gimnasio Municipal");
  QString date = QStringLiteral("2025-03-08");
  QString status;  // set once everything is in ("in_progress"); empty: as created
  int categories = 1;
  int playersPerCategory = 8;
  int groupSize = 4;
  int bestOfGroups = 3;
  int bestOfBracket = 3;
  QString format = QStringLiteral("groups_bracket");
  bool generateGroups = true;
  // Of every category's group matches, every n-th (counted from the first)
  // gets a final result; 0: none.
  int playEvery = 0;
  // Open matches given tables 1..tables, each table `1 + queued` matches deep,
  // at `startsAt` and every 20 minutes after.
  int tables = 0;
  int queued = 0;
  QDateTime startsAt = QDateTime(QDate(2025, 3, 8), QTime(13, 0), Qt::UTC);
  // Extra operations left unpublished (catalog players nobody enrols).
  int extraOperations = 0;
  // The name of the i-th player made (from 0, across categories); none:
  // playerName(i).
  std::function<QString(int)> playerNames;
};

// The tournament of a busy day that the benchmarks and the screenshots use:
// 32 categories of 32 players (1,024), every group drawn, half the group
// results in, 16 tables with a queue of three, the tournament in play.
SeedPlan busyDay();

struct Seeded {
  QString tournamentID;
  QStringList categoryIDs;
};

// The tournament of `plan`; the first failure's text when a call fails.
QCoro::Task<Expected<Seeded, QString>> seedTournament(Api api, SeedPlan plan);

// A knock-out category of 8 with its third-place match, played through both
// semifinals; then the first semifinal emptied (a draft without sets) and
// the quarterfinal before it corrected for its other player. The final and
// the third-place match still hold that semifinal's former winner and loser
// in their stored rows, though the semifinal now has no winner.
struct ClearedSemifinal {
  QString tournamentID;
  QString categoryID;
  QString semifinal;  // the first one, now without a result
  QString final;
  QString thirdPlace;
};
QCoro::Task<Expected<ClearedSemifinal, QString>> seedClearedSemifinal(Api api);

// Adds `count` operations to the tournament's unpublished queue (catalog
// players nobody enrols).
QCoro::Task<Expected<bool, QString>> addCatalogPlayers(Api api, QString tournamentID, int count);

// The player names the seed uses: varied, readable, and different for the
// first 1,024 indexes.
QString playerName(int index);

}  // namespace quelvas::kit::testing
