// Scenes of the category screen: each tab of a category in play (groups all
// played, the bracket half way; on the summary, to its end), and the bracket
// tab of a 128-place bracket.
#include <QTest>
#include <algorithm>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/screens/scenes.hpp"
#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/play/bracket_drift_notice.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

namespace quelvas::screens {
namespace {

// Plays the first `count` open bracket matches (side 1 wins).
QCoro::Task<bool> playBracket(kit::Api api, QString categoryID, int count) {
  for (int n = 0; n < count; ++n) {
    auto b = co_await api.getBracket(categoryID);
    if (!b) co_return false;
    const wire::Match* open = nullptr;
    for (const auto& r : b->rounds) {
      for (const auto& m : r.matches) {
        if (!open && m.status == wire::MatchStatus::pending && m.p1.player && m.p2.player) open = &m;
      }
    }
    if (!open) co_return true;
    wire::ResultBody body;
    for (int64_t i = 0; i < open->best_of / 2 + 1; ++i) body.sets.push_back({11, 4 + i});
    if (!co_await api.setResult(kit::qs(open->id), body)) co_return false;
  }
  co_return true;
}

// Plays every group match: the player whose name sorts first wins 2-0. (One
// order for all, so no group ends in a tie, which the core would break by its
// random ids.)
QCoro::Task<bool> playGroups(kit::Api api, QString categoryID) {
  auto groups = co_await api.listGroups(categoryID);
  if (!groups) co_return false;
  for (const auto& g : *groups) {
    for (const auto& m : g.matches) {
      if (!m.p1.player || !m.p2.player) continue;
      const bool first = m.p1.player->name < m.p2.player->name;
      wire::ResultBody body;
      for (int64_t i = 0; i < m.best_of / 2 + 1; ++i) {
        body.sets.push_back(first ? wire::SetScore{11, 5 + i} : wire::SetScore{5 + i, 11});
      }
      if (!co_await api.setResult(kit::qs(m.id), body)) co_return false;
    }
  }
  co_return true;
}

struct Placed {
  QString tournamentID;
  QString categoryID;
};

// A category of 12 players in groups of 3, every group played, the bracket
// generated and `bracketPlayed` of its matches played; or, for
// "single_elim", 128 players with a bracket, the first round played.
QCoro::Task<Placed> categoryInPlay(Stage& s, QString format, int players, int bracketPlayed) {
  kit::testing::SeedPlan plan;
  plan.name = QStringLiteral("Abierto de Otoño");
  plan.format = format;
  plan.playersPerCategory = players;
  plan.groupSize = 3;  // twelve players make four groups of three
  plan.generateGroups = format != u"single_elim";
  // A name whose capitals carry accents, shown whole in its group's card.
  plan.playerNames = [](int i) { return i == 1 ? QStringLiteral("Óscar Ñancupil") : kit::testing::playerName(i); };
  auto seeded = co_await kit::testing::seedTournament(s.api(), plan);
  if (!seeded) {
    qWarning("seed: %s", qPrintable(seeded.error()));
    co_return {};
  }
  QString id = seeded->categoryIDs.at(0);
  if (plan.generateGroups && !co_await playGroups(s.api(), id)) co_return {};
  if (!co_await s.api().generateBracket(id)) co_return {};
  if (!co_await playBracket(s.api(), id, bracketPlayed)) co_return {};
  co_return Placed{seeded->tournamentID, id};
}

// A window like the application's: the tournament with the category pushed
// above its desk, on `tab` (once its bracket is read, unless it has none).
QCoro::Task<ui::CategoryView*> screenOf(Stage& s, Placed placed, kit::CategoryTab tab, bool withBracket = true) {
  if (placed.categoryID.isEmpty()) co_return nullptr;
  auto* window = new QWidget();
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Quelvas ZAV"));
  window->resize(1180, 760);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tournament = new ui::TournamentView(s.model, placed.tournamentID, window);
  layout->addWidget(tournament);
  tournament->path().push(ui::TournamentRoute::category(placed.categoryID));
  auto* view = qobject_cast<ui::CategoryView*>(tournament->stack()->currentWidget());
  window->show();
  if (!view || !settle([view, withBracket] {
        return view->store().category().has_value() && (!withBracket || view->store().bracket().has_value());
      })) {
    co_return nullptr;
  }
  view->go(tab);
  co_return view;
}

Scene tabScene(kit::CategoryTab tab, int bracketPlayed = 3) {
  return [tab, bracketPlayed](Stage& s) -> QCoro::Task<QWidget*> {
    Placed placed = co_await categoryInPlay(s, QStringLiteral("groups_bracket"), 12, bracketPlayed);
    // Players of the catalog not enrolled: two of them chosen on the players tab.
    if (tab == kit::CategoryTab::players &&
        !co_await kit::testing::addCatalogPlayers(s.api(), placed.tournamentID, 3)) {
      co_return nullptr;
    }
    ui::CategoryView* view = co_await screenOf(s, placed, tab);
    if (view && tab == kit::CategoryTab::players) {
      auto* players = qobject_cast<ui::CategoryPlayers*>(view->tabView());
      settle([players] { return players->resultsModel()->rowCount() > 12; });
      int chosen = 0;
      for (int r = 0; r < players->resultsModel()->rowCount() && chosen < 2; ++r) {
        const QModelIndex row = players->resultsModel()->index(r);
        if (!(row.flags() & Qt::ItemIsSelectable)) continue;
        players->searchList()->selectionModel()->select(row, QItemSelectionModel::Select);
        ++chosen;
      }
    }
    co_return view;
  };
}

// The bracket played to its end: every place decided (players still in the
// running would share one, listed in the order of the core's random ids).
const bool summary = addScene("categoria-resumen", tabScene(kit::CategoryTab::summary, 8));
const bool players = addScene("categoria-jugadores", tabScene(kit::CategoryTab::players));
const bool groups = addScene("categoria-grupos", tabScene(kit::CategoryTab::groups));
const bool standings = addScene("categoria-posiciones", tabScene(kit::CategoryTab::standings));
const bool bracket = addScene("categoria-llave", tabScene(kit::CategoryTab::bracket));
const bool matches = addScene("categoria-partidos", tabScene(kit::CategoryTab::matches));

// "−" on a player already in a group: the question before removing.
const bool removal = addScene("quitar-jugador", [](Stage& s) -> QCoro::Task<QWidget*> {
  Placed placed = co_await categoryInPlay(s, QStringLiteral("groups_bracket"), 12, 3);
  ui::CategoryView* view = co_await screenOf(s, placed, kit::CategoryTab::players);
  if (!view) co_return nullptr;
  auto* players = qobject_cast<ui::CategoryPlayers*>(view->tabView());
  if (!settle([players] { return players->approvedModel()->rowCount() == 12; })) co_return nullptr;
  QListView* list = players->approvedList();
  const QRect minus = players->approvedDelegate()->buttonRect(list->visualRect(list->model()->index(0, 0)), 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, minus.center());
  co_return players->removeQuestion();
});

const bool large = addScene("categoria-llave-128", [](Stage& s) -> QCoro::Task<QWidget*> {
  Placed placed = co_await categoryInPlay(s, QStringLiteral("single_elim"), 128, 64);
  co_return co_await screenOf(s, placed, kit::CategoryTab::bracket);
});

// A closed category: the notice with "Reabrir categoría" over its groups,
// whose rows offer no result.
const bool closed = addScene("categoria-cerrada", [](Stage& s) -> QCoro::Task<QWidget*> {
  Placed placed = co_await categoryInPlay(s, QStringLiteral("groups_bracket"), 12, 3);
  if (placed.categoryID.isEmpty() || !co_await s.api().closeCategory(placed.categoryID)) co_return nullptr;
  ui::CategoryView* view = co_await screenOf(s, placed, kit::CategoryTab::groups);
  if (!view || !settle([view] { return view->frozenNotice()->isVisible(); })) co_return nullptr;
  co_return view;
});

// Enrolling into a tournament still in "Borrador": the refusal says the
// status by its label, with "Abrir inscripciones".
const bool enrollDraft = addScene("inscribir-en-borrador", [](Stage& s) -> QCoro::Task<QWidget*> {
  kit::testing::SeedPlan plan;
  plan.name = QStringLiteral("Liga Escolar Ñuñoa");
  plan.playersPerCategory = 4;
  plan.generateGroups = false;
  plan.extraOperations = 3;  // catalog players not enrolled
  plan.status = QStringLiteral("draft");
  auto seeded = co_await kit::testing::seedTournament(s.api(), plan);
  if (!seeded) {
    qWarning("seed: %s", qPrintable(seeded.error()));
    co_return nullptr;
  }
  // Named, not braced: g++ 12 destroys a braced temporary inside co_await twice.
  Placed placed{seeded->tournamentID, seeded->categoryIDs.at(0)};
  ui::CategoryView* view = co_await screenOf(s, placed, kit::CategoryTab::players, false);
  if (!view) co_return nullptr;
  auto* players = qobject_cast<ui::CategoryPlayers*>(view->tabView());
  if (!settle([players] { return players->resultsModel()->rowCount() > 4; })) co_return nullptr;
  for (int r = 0; r < players->resultsModel()->rowCount(); ++r) {
    const QModelIndex row = players->resultsModel()->index(r);
    if (!(row.flags() & Qt::ItemIsSelectable)) continue;
    players->searchList()->selectionModel()->select(row, QItemSelectionModel::Select);
    break;
  }
  players->enrollButton()->click();
  if (!settle([players] { return players->openButton()->isVisible(); })) co_return nullptr;
  co_return view;
});

// The groups played, the bracket made, then the last of the first group
// wins both their matches: it qualifies, and the bracket no longer matches.
QCoro::Task<Placed> staleBracket(Stage& s) {
  Placed placed = co_await categoryInPlay(s, QStringLiteral("groups_bracket"), 12, 0);
  if (placed.categoryID.isEmpty()) co_return {};
  auto groups = co_await s.api().listGroups(placed.categoryID);
  if (!groups || groups->empty()) co_return {};
  const auto& g = groups->front();
  std::string last;
  for (const auto& m : g.members) last = std::max(last, m.name);
  for (const auto& m : g.matches) {
    if (!m.p1.player || !m.p2.player) continue;
    const int side = m.p1.player->name == last ? 1 : m.p2.player->name == last ? 2 : 0;
    if (side == 0) continue;
    wire::ResultBody body;
    for (int64_t i = 0; i < m.best_of / 2 + 1; ++i) {
      body.sets.push_back(side == 1 ? wire::SetScore{11, 6 + i} : wire::SetScore{6 + i, 11});
    }
    if (!co_await s.api().setResult(kit::qs(m.id), body)) co_return {};
  }
  co_return placed;
}

// The groups played and the bracket made; then the second of the first
// group beats everyone of it: both still qualify, each in the other's
// place. The category's groups tab names who moved.
const bool staleCategory = addScene("categoria-llave-vieja", [](Stage& s) -> QCoro::Task<QWidget*> {
  Placed placed = co_await categoryInPlay(s, QStringLiteral("groups_bracket"), 12, 0);
  if (placed.categoryID.isEmpty()) co_return nullptr;
  auto groups = co_await s.api().listGroups(placed.categoryID);
  auto table = co_await s.api().getStandings(placed.categoryID);
  if (!groups || groups->empty() || !table || table->groups.empty()) co_return nullptr;
  std::vector<std::string> order;
  for (const auto& row : table->groups.front().rows) order.push_back(row.player.id);
  if (order.size() < 2) co_return nullptr;
  std::swap(order[0], order[1]);
  auto at = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  for (const auto& m : groups->front().matches) {
    if (!m.p1.player || !m.p2.player) continue;
    const bool first = at(m.p1.player->id) < at(m.p2.player->id);
    wire::ResultBody body;
    for (int64_t i = 0; i < m.best_of / 2 + 1; ++i) {
      body.sets.push_back(first ? wire::SetScore{11, 7 + i} : wire::SetScore{7 + i, 11});
    }
    if (!co_await s.api().setResult(kit::qs(m.id), body)) co_return nullptr;
  }
  ui::CategoryView* view = co_await screenOf(s, placed, kit::CategoryTab::groups);
  if (!view || !settle([view] { return view->driftNotice()->isVisible(); })) co_return nullptr;
  co_return view;
});

// The desk of that tournament: the category's card says it, with "Ir a la
// llave", and so do the tables its quarterfinals were given (in the order of
// the bracket: the waiting list would follow the core's random ids).
const bool staleDesk = addScene("mesa-llave-vieja", [](Stage& s) -> QCoro::Task<QWidget*> {
  Placed placed = co_await staleBracket(s);
  if (placed.categoryID.isEmpty()) co_return nullptr;
  auto bracket = co_await s.api().getBracket(placed.categoryID);
  if (!bracket) co_return nullptr;
  wire::ScheduleBody body;
  for (const auto& m : bracket->rounds.front().matches) {
    body.items.push_back({m.id, {}, wire::Opt<int64_t>::of(static_cast<int64_t>(body.items.size()) + 1)});
  }
  if (!co_await s.api().scheduleRound(body)) co_return nullptr;
  ui::ControlDeskView* desk = deskFor(s, placed.tournamentID);
  if (!desk || desk->drifts().isEmpty()) co_return nullptr;
  co_return desk;
});

// The result sheet of the first quarterfinal, opened from the desk.
const bool staleSheet = addScene("hoja-llave-vieja", [](Stage& s) -> QCoro::Task<QWidget*> {
  Placed placed = co_await staleBracket(s);
  if (placed.categoryID.isEmpty()) co_return nullptr;
  ui::ControlDeskView* desk = deskFor(s, placed.tournamentID);
  auto bracket = co_await s.api().getBracket(placed.categoryID);
  if (!desk || !bracket) co_return nullptr;
  for (const auto& r : bracket->rounds) {
    for (const auto& m : r.matches) {
      if (m.p1.player && m.p2.player) co_return desk->openResult(m);
    }
  }
  co_return nullptr;
});

}  // namespace
}  // namespace quelvas::screens
