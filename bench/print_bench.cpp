// The print preview in the application, offscreen, against the quelvas-core
// of this build, on a tournament of three categories of 32 players, every
// group result in and the first category's bracket drawn.
//
//   print_bench [ROUNDS]      (default 20 rounds per measure)
//
// It reports, in milliseconds:
//   - the first opening of the sheet in this process, which starts the web
//     engine, until the round sheet has loaded in the view (one figure per
//     run: run the program again for more);
//   - later openings, with the engine running, until the page has loaded;
//   - a switch of kind (round sheet, groups, bracket, round sheet again), from
//     the click until the new page has loaded;
//   - each page's request alone (request, answer read), for comparison.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/kit/app_model.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/style/symbols.hpp"
#include "bench/app_bench.hpp"

using namespace quelvas;
using namespace quelvas::bench;
using Kind = ui::PrintSheet::Kind;

namespace {

// Runs the event loop until the sheet shows a page that has loaded in the
// view; fails on a refused load.
void untilShown(ui::PrintSheet* sheet) {
  QSignalSpy ended(sheet, &ui::PrintSheet::loadEnded);
  while (!sheet->html() && !sheet->banner()->isVisible()) {
    if (!ended.wait(30000)) fail("no page within 30 s");
  }
  if (!sheet->html()) fail("the page was refused: " + sheet->banner()->message());
  QSignalSpy loaded(sheet->preview(), &ui::PagePreview::loadFinished);
  while (!sheet->preview()->loaded()) {
    if (!loaded.wait(30000)) fail("the view did not load the page within 30 s");
  }
  sheet->repaint();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setQuitOnLastWindowClosed(false);
  ui::useIconTheme();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  QTemporaryDir data;
  kit::AppModel model;
  startCore(model, data.path());

  kit::testing::SeedPlan plan;
  plan.categories = 3;
  plan.playersPerCategory = 32;
  plan.playEvery = 1;
  auto seeded = QCoro::waitFor(kit::testing::seedTournament(model.api(), plan));
  if (!seeded) fail("seed: " + seeded.error());
  const QString first = seeded->categoryIDs.front();
  must(QCoro::waitFor(model.api().generateBracket(first)), "bracket");
  const wire::Tournament tournament =
      must(QCoro::waitFor(model.api().getTournament(seeded->tournamentID)), "tournament");
  const std::vector<wire::Category>& categories = tournament.categories;
  const QString name = kit::qs(tournament.name);

  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("machine: %d cores, load average %.1f at the start\n\n", QThread::idealThreadCount(), load[0]);
  std::printf("| %-58s | %7s | %7s | %7s |\n", "ms", "median", "p90", "max");
  std::printf("|%s|%s|%s|%s|\n", QByteArray(60, '-').constData(), QByteArray(9, '-').constData(),
              QByteArray(9, '-').constData(), QByteArray(9, '-').constData());

  // ---- the first opening: the web engine starts ----
  Figures cold;
  {
    QElapsedTimer clock;
    clock.start();
    auto* sheet = new ui::PrintSheet(name, categories, model);
    sheet->open();
    untilShown(sheet);
    cold.add(since(clock));
    delete sheet;
  }
  cold.print("first opening (web engine start) -> round sheet loaded");

  // ---- later openings ----
  Figures warm;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer clock;
    clock.start();
    auto* sheet = new ui::PrintSheet(name, categories, model);
    sheet->open();
    untilShown(sheet);
    warm.add(since(clock));
    delete sheet;
  }
  warm.print("later opening -> round sheet loaded");

  // ---- kind switches on one open sheet ----
  Figures toGroups, toBracket, toRoundSheet;
  {
    auto* sheet = new ui::PrintSheet(name, categories, model);
    sheet->open();
    untilShown(sheet);
    auto timedSwitch = [&](Kind k, Figures& into) {
      QElapsedTimer clock;
      clock.start();
      sheet->kindButton(k)->click();
      untilShown(sheet);
      into.add(since(clock));
    };
    for (int i = 0; i < rounds; ++i) {
      timedSwitch(Kind::groups, toGroups);
      timedSwitch(Kind::bracket, toBracket);
      timedSwitch(Kind::roundSheet, toRoundSheet);
    }
    delete sheet;
  }
  toGroups.print("switch to \"Grupos\" -> loaded");
  toBracket.print("switch to \"Llave\" -> loaded");
  toRoundSheet.print("switch to \"Planilla de ronda\" -> loaded");

  // ---- the requests alone ----
  Figures roundCall, groupsCall, bracketCall;
  qint64 sizes[3] = {0, 0, 0};
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer clock;
    clock.start();
    sizes[0] = must(QCoro::waitFor(model.api().printable(QStringLiteral("round-sheet"), first, 1)), "round sheet").size();
    roundCall.add(since(clock));
    clock.start();
    sizes[1] = must(QCoro::waitFor(model.api().printable(QStringLiteral("groups"), first, std::nullopt)), "groups").size();
    groupsCall.add(since(clock));
    clock.start();
    sizes[2] = must(QCoro::waitFor(model.api().printable(QStringLiteral("bracket"), first, std::nullopt)), "bracket").size();
    bracketCall.add(since(clock));
  }
  roundCall.print("round sheet request alone");
  groupsCall.print("groups request alone");
  bracketCall.print("bracket request alone");
  std::printf("\npages: round sheet %lld bytes, groups %lld bytes, bracket %lld bytes\n",
              static_cast<long long>(sizes[0]), static_cast<long long>(sizes[1]), static_cast<long long>(sizes[2]));

  QCoro::waitFor(model.stop());
  return 0;
}
