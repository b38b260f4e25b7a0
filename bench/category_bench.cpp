// The category screen measured in the application (offscreen, against the
// quelvas-core of this build), with data built through the local API:
//   - a catalog of 5,000 players: one keystroke in the players tab's search
//     (handled and the list repainted), and a search answered (the core's
//     query, decoding, the rows applied and painted);
//   - a 128-place bracket (7 rounds and the third place): the bracket tab
//     built from the store's data and painted;
//   - 192 players drawn in groups of 3: the groups tab (a card per group with
//     its match rows) and the standings tab built and painted.
//
//   category_bench [ROUNDS]      (default 20 rounds per measure)
//
// Figures in milliseconds: median, 90th percentile, worst.
#include <QApplication>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "app/kit/app_model.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/category/category_bracket.hpp"
#include "app/ui/category/category_groups.hpp"
#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/style/symbols.hpp"
#include "bench/app_bench.hpp"

using namespace quelvas;
using namespace quelvas::bench;

namespace {

template <class T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

QString seed(kit::Api api, const QString& format, int players, bool bracket, int groupSize = 4) {
  kit::testing::SeedPlan plan;
  plan.format = format;
  plan.playersPerCategory = players;
  plan.groupSize = groupSize;
  plan.generateGroups = format != u"single_elim";
  auto seeded = await(kit::testing::seedTournament(api, plan));
  if (!seeded) fail(seeded.error());
  QString id = seeded->categoryIDs.at(0);
  if (bracket && !await(api.generateBracket(id))) fail("generateBracket");
  return id;
}

// A screen of the category, loaded.
struct Screen {
  ui::CategoryView view;
  Screen(kit::AppModel& model, const QString& id) : view(model, id) {
    view.resize(1180, 760);
    view.show();
    if (!QTest::qWaitFor([&] { return view.store().category().has_value(); }, 60000)) fail("load");
    QSignalSpy done(&view.store(), &kit::CategoryStore::loadFinished);
    done.wait(60000);
  }
  // Shows `tab` (built from the store as it stands) and paints it.
  double show(kit::CategoryTab tab) {
    view.go(kit::CategoryTab::summary);
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    view.go(tab);
    view.repaint();
    return since(t);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  ui::useIconTheme();
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  QTemporaryDir data;
  kit::AppModel model;
  startCore(model, data.path());
  kit::Api api = model.api();

  std::printf("| %-58s | %7s | %7s | %7s |\n", "measure (ms)", "median", "p90", "worst");
  std::printf("|%s|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(9, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str());

  // ---- the catalog search ----
  {
    QString id = seed(api, "single_elim", 8, false);
    auto tournament = await(api.getCategory(id));
    if (!await(kit::testing::addCatalogPlayers(api, kit::qs(tournament->tournament_id), 5000))) fail("catalog");
    Screen s(model, id);
    s.view.go(kit::CategoryTab::players);
    auto* tab = qobject_cast<ui::CategoryPlayers*>(s.view.tabView());
    QSignalSpy searched(tab, &ui::CategoryPlayers::searched);
    searched.wait(60000);
    Figures keys, answers;
    const QString word = QStringLiteral("jugador");
    for (int r = 0; r < rounds; ++r) {
      tab->searchField()->clear();
      QApplication::processEvents();
      for (QChar c : word) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(tab->searchField(), c.toLatin1());
        QApplication::processEvents();
        tab->searchList()->viewport()->repaint();
        keys.ms.push_back(since(t));
      }
      // The debounced search: from its start to the rows painted.
      searched.clear();
      QElapsedTimer t;
      t.start();
      if (!searched.wait(60000)) fail("search");
      tab->searchList()->viewport()->repaint();
      answers.ms.push_back(since(t) - 150.0);  // less the 150 ms pause after the last key
    }
    keys.print("keystroke in the search (5,000 players), handled + painted", 2);
    answers.print("search answered (core + decode + rows) and painted", 2);
  }

  // ---- a 128-place bracket ----
  {
    QString id = seed(api, "single_elim", 128, true);
    Screen s(model, id);
    Figures build;
    for (int r = 0; r < rounds; ++r) build.ms.push_back(s.show(kit::CategoryTab::bracket));
    auto* tab = qobject_cast<ui::CategoryBracket*>(s.view.tabView());
    std::printf("| %-58s | %7lld |         |         |\n", "  (bracket cards)",
                static_cast<long long>(tab->board()->cards().size()));
    build.print("bracket tab, 128 places: built from the store and painted", 2);
    Figures scroll;
    for (int r = 0; r < rounds; ++r) {
      QElapsedTimer t;
      t.start();
      tab->scrollArea()->horizontalScrollBar()->setValue((r % 2) ? 0 : tab->scrollArea()->horizontalScrollBar()->maximum());
      tab->scrollArea()->verticalScrollBar()->setValue((r % 2) ? 0 : tab->scrollArea()->verticalScrollBar()->maximum());
      s.view.repaint();
      scroll.ms.push_back(since(t));
    }
    scroll.print("bracket tab, 128 places: scrolled to the far corner", 2);
  }

  // ---- groups ----
  {
    QString id = seed(api, "groups_bracket", 192, false, 3);
    Screen s(model, id);
    Figures groups, standings;
    for (int r = 0; r < rounds; ++r) groups.ms.push_back(s.show(kit::CategoryTab::groups));
    auto* tab = qobject_cast<ui::CategoryGroups*>(s.view.tabView());
    std::printf("| %-58s | %7lld |         |         |\n", "  (group cards)", static_cast<long long>(tab->cards().size()));
    groups.print("groups tab, 192 players in groups of 3: built and painted", 2);
    for (int r = 0; r < rounds; ++r) standings.ms.push_back(s.show(kit::CategoryTab::standings));
    standings.print("standings tab, the same groups: built and painted", 2);
  }

  QCoro::waitFor(model.stop());
  return 0;
}
