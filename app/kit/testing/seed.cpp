/*
 * Fills a core with tournaments through its API, as coroutines that stop at the first failing step
 * and return its text; what was made before the failure stays. seedTournament() works category by
 * category (players, enrolment, groups, results) and gathers the matches left open, then gives
 * those tables, sets the status and adds the extra players. Independent calls are started in
 * batches and awaited by all(). Names, points, winners and table order are worked out from
 * indexes, not from the core's ids, so a plan can be repeated with the same outcome.
 */
#include "app/kit/testing/seed.hpp"

#include <QUuid>

#include "app/kit/convert.hpp"

namespace quelvas::kit::testing {

namespace {

// Waits for a batch of calls started together; the first failure's text.
template <class T>
QCoro::Task<Expected<std::vector<T>, QString>> all(std::vector<QCoro::Task<Reply<T>>> tasks) {
  // Results keep the order of `tasks`, whichever call finishes first; createPlayers() relies on
  // this to return ids in index order.
  std::vector<T> out;
  std::optional<QString> failed;
  for (auto& t : tasks) {
    auto r = co_await std::move(t);
    if (!r) {
      // The loop goes on after a failure, so the calls already started are all awaited before
      // returning; only the first failure's text is kept.
      if (!failed) failed = failureText(r.error());
    } else {
      out.push_back(std::move(*r));
    }
  }
  if (failed) co_return std::unexpected(*failed);
  co_return out;
}

// Calls in flight at once (the network manager keeps six connections).
constexpr size_t kBatch = 24;

// Makes the players with indexes `first` to `first + count - 1`; a count of 50 goes out as batches
// of 24, 24 and 2. Without `names`, playerName() supplies them.
QCoro::Task<Expected<std::vector<std::string>, QString>> createPlayers(const Api& api, const std::string& tournament,
                                                                       int first, int count,
                                                                       std::function<QString(int)> names) {
  std::vector<std::string> ids;
  for (int done = 0; done < count;) {
    std::vector<QCoro::Task<Reply<wire::Player>>> batch;
    for (; done < count && batch.size() < kBatch; ++done) {
      wire::PlayerBody body;
      body.tournament_id = tournament;
      body.name = ss(names ? names(first + done) : playerName(first + done));
      // Points fall from 2400 in steps of 37 and wrap at 1800: index 0 has 2400, 1 has 2363, 48
      // has 624 and 49 is back up at 2387. They stay between 601 and 2400 and do not repeat within
      // 1,800 consecutive indexes.
      body.ranking_points = 2400 - ((first + done) * 37) % 1800;
      batch.push_back(api.createPlayer(body));
    }
    auto made = co_await all(std::move(batch));
    if (!made) co_return std::unexpected(made.error());
    for (auto& p : *made) ids.push_back(p.id);
  }
  co_return ids;
}

}  // namespace

QString playerName(int index) {
  static const QStringList first{
      "Camila",    "Benjamín", "Valentina", "Matías",  "Isidora",  "Vicente", "Florencia", "Agustín",
      "Antonia",   "Tomás",    "Catalina",  "Joaquín", "Martina",  "Diego",   "Josefa",    "Cristóbal",
      "Fernanda",  "Sebastián", "Javiera",  "Lucas",   "Constanza", "Felipe", "Ignacia",   "Maximiliano",
      "Trinidad",  "Nicolás",  "Amanda",    "Gaspar",  "Emilia",   "Bastián", "Renata",    "Alonso"};
  static const QStringList last{
      "González", "Muñoz",    "Rojas",   "Díaz",     "Pérez",   "Soto",    "Contreras", "Silva",
      "Martínez", "Sepúlveda", "Morales", "Rodríguez", "López", "Fuentes", "Hernández", "Torres",
      "Araya",    "Flores",   "Espinoza", "Valenzuela", "Castillo", "Tapia", "Reyes",   "Gutiérrez",
      "Castro",   "Pizarro",  "Álvarez", "Vásquez",  "Sánchez", "Fernández", "Ramírez", "Carrasco"};
  const int f = index % first.size();
  // With 32 names in each list, every full round of first names moves the surname on by one: index
  // 0 is "Camila González", 32 is "Camila Muñoz", and only 1024 gives the first again. Changing
  // the length of either list changes where the repeats begin.
  const int l = (index / first.size() + index * 7) % last.size();
  return first[f] + QStringLiteral(" ") + last[l];
}

SeedPlan busyDay() {
  SeedPlan plan;
  plan.name = QStringLiteral("Gran Abierto de Otoño");
  plan.categories = 32;
  plan.playersPerCategory = 32;
  plan.groupSize = 4;
  plan.playEvery = 2;
  plan.tables = 16;
  // One match on each table and three behind it: at most 16 * (1 + 3) = 64 open matches get a
  // table.
  plan.queued = 3;
  plan.status = QStringLiteral("in_progress");
  return plan;
}

QCoro::Task<Expected<Seeded, QString>> seedTournament(Api api, SeedPlan plan) {
  wire::TournamentBody t;
  t.name = ss(plan.name);
  if (!plan.date.isEmpty()) t.date = ss(plan.date);
  if (!plan.venue.isEmpty()) t.venue_name = ss(plan.venue);
  static const QStringList categoryNames{"Todo competidor", "Damas", "Varones", "Sub 15", "Sub 18", "Senior",
                                         "Maxi 50", "Novicios"};
  for (int c = 0; c < plan.categories; ++c) {
    wire::CategoryBody cat;
    // The eight listed names come first; the ninth category is "Categoría 9".
    cat.name = ss(c < categoryNames.size() ? categoryNames[c] : QStringLiteral("Categoría %1").arg(c + 1));
    cat.max_players = plan.playersPerCategory;
    cat.group_size = plan.groupSize;
    cat.best_of_groups = plan.bestOfGroups;
    cat.best_of_bracket = plan.bestOfBracket;
    cat.format = ss(plan.format);
    t.categories.push_back(std::move(cat));
  }
  auto made = co_await api.createTournament(t);
  if (!made) co_return std::unexpected(failureText(made.error()));
  Seeded out;
  out.tournamentID = qs(made->id);
  for (const auto& c : made->categories) out.categoryIDs << qs(c.id);

  std::vector<std::string> open;  // open group matches, category by category
  for (int c = 0; c < out.categoryIDs.size(); ++c) {
    // The start index moves on by a whole category, so names do not start over: with 32 players
    // each, the third category begins at index 64.
    auto players = co_await createPlayers(api, made->id, c * plan.playersPerCategory, plan.playersPerCategory,
                                      plan.playerNames);
    if (!players) co_return std::unexpected(players.error());
    QStringList ids;
    for (const auto& id : *players) ids << qs(id);
    auto enrolled = co_await api.enroll(out.categoryIDs[c], ids, false);
    if (!enrolled) co_return std::unexpected(failureText(enrolled.error()));
    if (!plan.generateGroups) continue;
    auto groups = co_await api.generateGroups(out.categoryIDs[c], false);
    if (!groups) co_return std::unexpected(failureText(groups.error()));
    // These point into `groups`, which lives until this category is done; sorting moves the
    // pointers, not the matches.
    std::vector<const wire::Match*> matches;
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) matches.push_back(&m);
    }
    // By round, then group and players: the core's order follows its random
    // ids, and the same plan must give the same results and tables each time.
    auto key = [](const wire::Match* m) {
      // A slot without a player sorts as an empty name.
      auto name = [](const wire::Slot& s) { return s.player ? s.player->name : std::string(); };
      return std::tuple(m->round, m->label, name(m->p1), name(m->p2));
    };
    std::stable_sort(matches.begin(), matches.end(),
                     [&](const wire::Match* a, const wire::Match* b) { return key(a) < key(b); });
    std::vector<QCoro::Task<Reply<wire::ResultAnswer>>> results;
    for (size_t i = 0; i < matches.size(); ++i) {
      // The check for 0 also keeps the remainder from dividing by zero. With 2, matches 0, 2, 4
      // get a result and 1, 3, 5 stay open.
      if (plan.playEvery > 0 && i % static_cast<size_t>(plan.playEvery) == 0) {
        wire::ResultBody body;
        // Dividing by playEvery numbers the played matches 0, 1, 2 and so on, and each third one
        // goes to player 2: with playEvery 2, matches 0 and 2 go to player 1 and match 4 to player
        // 2.
        const bool first = (i / plan.playEvery) % 3 != 2;  // mostly player 1
        // Only the sets needed to win, all for the same player: best of 3 gives (3 + 1) / 2 = 2
        // sets, 11-5 and 11-6, or 7-11 and 8-11.
        for (int s = 0; s < (plan.bestOfGroups + 1) / 2; ++s) {
          body.sets.push_back(first ? wire::SetScore{11, 5 + s} : wire::SetScore{7 + s, 11});
        }
        results.push_back(api.setResult(qs(matches[i]->id), body));
        if (results.size() == kBatch) {
          // The exchange hands the full batch over and leaves `results` empty for the next one.
          auto done = co_await all(std::exchange(results, {}));
          if (!done) co_return std::unexpected(done.error());
        }
      } else {
        open.push_back(matches[i]->id);
      }
    }
    // The last batch, short or empty, must be in before the next category starts.
    auto done = co_await all(std::move(results));
    if (!done) co_return std::unexpected(done.error());
  }

  // Tables: match i to table i % tables + 1, one wave every 20 minutes.
  const size_t onTables = std::min(open.size(), static_cast<size_t>(plan.tables * (1 + plan.queued)));
  // At most 128 matches go in one request: 300 would be sent as 128, 128 and 44. With no tables
  // onTables is 0, so the divisions by plan.tables below are not reached.
  for (size_t first = 0; first < onTables; first += 128) {
    wire::ScheduleBody body;
    for (size_t i = first; i < std::min(onTables, first + 128); ++i) {
      // With 16 tables, match 35 is in wave 35 / 16 = 2, so 40 minutes after the start, at table
      // 35 % 16 + 1 = 4.
      const auto wave = static_cast<qint64>(i / static_cast<size_t>(plan.tables));
      body.items.push_back({open[i], wire::Opt<std::string>::of(instantText(plan.startsAt.addSecs(wave * 20 * 60))),
                            wire::Opt<int64_t>::of(static_cast<int64_t>(i % static_cast<size_t>(plan.tables)) + 1)});
    }
    auto scheduled = co_await api.scheduleRound(body);
    if (!scheduled) co_return std::unexpected(failureText(scheduled.error()));
  }

  if (!plan.status.isEmpty()) {
    auto updated = co_await api.updateTournamentStatus(out.tournamentID, plan.status);
    if (!updated) co_return std::unexpected(failureText(updated.error()));
  }
  if (plan.extraOperations > 0) {
    auto extra = co_await addCatalogPlayers(api, out.tournamentID, plan.extraOperations);
    if (!extra) co_return std::unexpected(extra.error());
  }
  co_return out;
}

QCoro::Task<Expected<ClearedSemifinal, QString>> seedClearedSemifinal(Api api) {
  SeedPlan plan;
  plan.name = QStringLiteral("Semifinal borrada");
  plan.format = QStringLiteral("single_elim");
  plan.generateGroups = false;
  auto seeded = co_await seedTournament(api, plan);
  if (!seeded) co_return std::unexpected(seeded.error());
  ClearedSemifinal out{seeded->tournamentID, seeded->categoryIDs.value(0), {}, {}, {}};
  auto bracket = co_await api.generateBracket(out.categoryID);
  if (!bracket) co_return std::unexpected(failureText(bracket.error()));
  // The plan's default of 8 players should give quarterfinals, semifinals, final and third place,
  // as rounds 0 to 3; the fixed indexes below depend on that order.
  if (bracket->rounds.size() != 4) co_return std::unexpected(QStringLiteral("a bracket of 8 with its third place"));
  const auto& rounds = bracket->rounds;
  out.semifinal = qs(rounds[1].matches.at(0).id);
  out.final = qs(rounds[2].matches.at(0).id);
  out.thirdPlace = qs(rounds[3].matches.at(0).id);
  // The first player's win, or the second's.
  auto win = [&](bool first) {
    wire::ResultBody body;
    for (int s = 0; s < (plan.bestOfBracket + 1) / 2; ++s) {
      body.sets.push_back(first ? wire::SetScore{11, 5} : wire::SetScore{5, 11});
    }
    return body;
  };
  // Quarterfinals go before semifinals, as each round needs the winners of the one before. The
  // final and the third-place match get no result here.
  for (int round = 0; round < 2; ++round) {
    for (const auto& m : rounds[round].matches) {
      auto r = co_await api.setResult(qs(m.id), win(true));
      if (!r) co_return std::unexpected(failureText(r.error()));
    }
  }
  const wire::ResultBody empty{{}, false};
  // The semifinal is emptied before the quarterfinal that feeds it is corrected, so no semifinal
  // result stands when its player changes.
  auto cleared = co_await api.setResult(out.semifinal, empty);
  if (!cleared) co_return std::unexpected(failureText(cleared.error()));
  // The loop above gave this match to its first player; now the second wins it, 5-11 in each set.
  auto corrected = co_await api.setResult(qs(rounds[0].matches.at(0).id), win(false));
  if (!corrected) co_return std::unexpected(failureText(corrected.error()));
  co_return out;
}

QCoro::Task<Expected<bool, QString>> addCatalogPlayers(Api api, QString tournamentID, int count) {
  // Index 5000 lies beyond the 1,024 players of busyDay(), but names have wrapped by then: it is
  // "Antonia Castillo", the same as index 904.
  auto made = co_await createPlayers(api, ss(tournamentID), 5000, count, {});
  if (!made) co_return std::unexpected(made.error());
  co_return true;
}

}  // namespace quelvas::kit::testing
