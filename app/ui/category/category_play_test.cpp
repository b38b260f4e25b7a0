// A category played from the screen alone: groups drawn, results entered
// from the group cards and the bracket cards, the bracket generated and
// regenerated, checked through the API after each step.
#include <QMenu>
#include <algorithm>
#include <QSignalSpy>

#include "app/kit/testing/seed.hpp"
#include "app/ui/category/category_bracket.hpp"
#include "app/ui/category/category_groups.hpp"
#include "app/ui/category/category_matches.hpp"
#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_summary.hpp"
#include "app/ui/category/category_test_support.hpp"
#include "app/ui/category/confirm_word_sheet.hpp"
#include "app/ui/play/bracket_drift_notice.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testsupport;

class CategoryPlayTest : public QObject {
  Q_OBJECT

  kit::testing::Running run_;
  kit::Api api() { return run_.api(); }

  QString category(const QString& format, int players, QString* tournament = nullptr, int groupSize = 4) {
    QString t;
    auto c = categoryOf(format, std::max(players, 2));
    c.group_size = groupSize;
    QString id = makeCategory(api(), "registration", c, &t);
    if (players > 0 && !enrollAll(api(), id, makePlayers(api(), t, players, format + " jugador"))) return {};
    if (tournament) *tournament = t;
    return id;
  }

  // Runs an action of the screen and waits for it, its reload included.
  static bool acted(Screen& s, const std::function<void()>& press) {
    QSignalSpy done(&s.view, &CategoryView::actionFinished);
    press();
    return done.count() > 0 || done.wait(15000);
  }

  // Enters a win for side 1 in the result sheet the screen opened, and
  // waits for the screen to show it.
  static bool enterResult(Screen& s, const std::function<void()>& open) {
    QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
    if (!clicksReach(&s.view)) return false;  // the last sheet has closed a moment ago
    open();
    if (opened.isEmpty()) return false;
    QPointer<ResultSheet> sheet = qobject_cast<ResultSheet*>(opened.first().first().value<QDialog*>());
    if (!sheet) return false;
    int sets = static_cast<int>(sheet->match().best_of / 2 + 1);
    for (int i = 0; i < sets; ++i) {
      QTest::keyClicks(sheet->field(i, 1), "11");
      QTest::keyClicks(sheet->field(i, 2), "7");
    }
    QSignalSpy loaded(&s.view.store(), &kit::CategoryStore::loadFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    return waitFor([&] { return sheet.isNull(); }) && loaded.wait(15000);
  }

  wire::Match reread(const QString& matchID, const QString& categoryID) {
    auto groups = await(api().listGroups(categoryID));
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (qs(m.id) == matchID) return m;
      }
    }
    auto b = await(api().getBracket(categoryID));
    for (const auto& r : b->rounds) {
      for (const auto& m : r.matches) {
        if (qs(m.id) == matchID) return m;
      }
    }
    return {};
  }

  // Plays every open bracket match from its card until there is none.
  bool playBracket(Screen& s, const QString& id, bool throughMenu) {
    auto* tab = s.tab<CategoryBracket>();
    for (int guard = 0; guard < 200; ++guard) {
      BracketMatchCard* next = nullptr;
      for (auto* card : tab->board()->cards()) {
        if (card->match().status == wire::MatchStatus::pending && kit::bothPlayers(card->match())) {
          next = card;
          break;
        }
      }
      if (!next) return true;
      QString matchID = qs(next->match().id);
      bool ok = enterResult(s, [&] {
        if (throughMenu) {
          QMenu* menu = next->makeMenu();
          menu->actions().at(0)->trigger();
          delete menu;
        } else {
          QTest::mouseDClick(next, Qt::LeftButton);
        }
      });
      if (!ok || reread(matchID, id).status != wire::MatchStatus::played) return false;
    }
    return false;
  }

  // The result sheet a bracket card opens through its menu.
  static QPointer<ResultSheet> openFromCard(Screen& s, BracketMatchCard* card) {
    QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
    QMenu* menu = card->makeMenu();
    menu->actions().at(0)->trigger();
    delete menu;
    if (opened.isEmpty()) return nullptr;
    return qobject_cast<ResultSheet*>(opened.first().first().value<QDialog*>());
  }

  // The card of a bracket match by round and position.
  static BracketMatchCard* cardAt(CategoryBracket* tab, int64_t round, int64_t position) {
    for (auto* card : tab->board()->cards()) {
      if (card->match().round == round && card->match().position == position) return card;
    }
    return nullptr;
  }

  // The summary's lines of the first places (four at most): the core's place
  // and player with the stage as the screen words it.
  static QStringList placementLines(const wire::Placement& placement, const QStringList& reached) {
    QStringList out;
    for (size_t i = 0; i < std::min<size_t>(4, placement.places.size()); ++i) {
      const auto& p = placement.places[i];
      out << QStringLiteral("%1º %2 %3").arg(p.place).arg(qs(p.player.name), reached.value(qsizetype(i)));
    }
    return out;
  }

  // Types a win of side 2 over the sheet's rows (the rest emptied).
  static void typeSide2Win(ResultSheet* sheet) {
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    for (int i = 0; i < static_cast<int>(sheet->match().best_of / 2 + 1); ++i) {
      QTest::keyClicks(sheet->field(i, 1), "4");
      QTest::keyClicks(sheet->field(i, 2), "11");
    }
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(run_.start());
  }

  // Groups drawn from the summary, every result from the group cards, the
  // bracket from the summary, played from its cards to the champion; the
  // placement on the summary.
  void groupsToChampionThroughTheTabs() {
    QString id = category("groups_bracket", 8);
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    auto* summary = s.tab<CategorySummary>();
    QCOMPARE(summary->stepCard()->label()->text(), QStringLiteral("Generar los grupos"));
    QCOMPARE(summary->stepCard()->button()->text(), QStringLiteral("Generar grupos"));
    // The header says the groups as set, then as drawn.
    QVERIFY(!s.view.planLabel()->isHidden());
    QVERIFY2(s.view.planLabel()->text().startsWith(QStringLiteral("grupos de 4 · clasifican 2 por grupo")),
             qPrintable(s.view.planLabel()->text()));
    QVERIFY(acted(s, [&] {
      QTest::mouseClick(summary->stepCard()->button(), Qt::LeftButton);
      QTest::mouseClick(summary->stepCard()->button(), Qt::LeftButton);  // a double click draws once
    }));
    QCOMPARE(s.view.tab(), kit::CategoryTab::groups);
    auto groups = await(api().listGroups(id));
    QCOMPARE(groups->size(), size_t(2));
    QVERIFY2(s.view.planLabel()->text().startsWith(QStringLiteral("2 grupos de 4 · clasifican 2 por grupo")),
             qPrintable(s.view.planLabel()->text()));
    auto* tab = s.tab<CategoryGroups>();
    QVERIFY(waitFor([&] { return tab->cards().size() == 2; }));
    QCOMPARE(tab->countLabel()->text(), QStringLiteral("2 grupos"));
    for (int g = 0; g < 2; ++g) {
      auto* card = tab->cards()[g];
      QCOMPARE(card->nameLabel()->text(), qs(groups->at(size_t(g)).name));
      QCOMPARE(card->countLabel()->text(), QStringLiteral("0 de 6 jugados"));
      for (int row = 0; row < 6; ++row) {
        QString matchID = qs(card->matches()->matches().at(size_t(row)).id);
        QVERIFY(enterResult(s, [&] {
          QTest::mouseClick(card->matches()->viewport(), Qt::LeftButton, {},
                            card->matches()->resultButtonRect(row).center());
        }));
        QCOMPARE(reread(matchID, id).status, wire::MatchStatus::played);
        QVERIFY(waitFor([&] { return card->countLabel()->text() == QStringLiteral("%1 de 6 jugados").arg(row + 1); }));
      }
    }

    // The tables, qualifiers marked, as the core ranks them.
    s.view.go(kit::CategoryTab::standings);
    auto* standings = s.tab<CategoryStandings>();
    auto api = await(this->api().getStandings(id));
    QVERIFY(api && api->complete);
    QVERIFY(standings->incomplete()->isHidden());
    QCOMPARE(standings->tables().size(), 2);
    for (int g = 0; g < 2; ++g) {
      auto* grid = standings->tables()[g]->grid();
      const auto& want = api->groups[size_t(g)];
      QCOMPARE(standings->tables()[g]->heading()->text(), qs(want.name) + QStringLiteral(" · 6 de 6 jugados"));
      QCOMPARE(grid->rows(), 5);
      for (int r = 1; r < 5; ++r) {
        QCOMPARE(grid->cell(r, 1), qs(want.rows[size_t(r - 1)].player.name));
        QCOMPARE(grid->cell(r, 8), QString::number(want.rows[size_t(r - 1)].points));
        QCOMPARE(grid->cell(r, 7), QString::number(want.rows[size_t(r - 1)].sets_diff));
        QCOMPARE(grid->qualified(r), r <= 2);
      }
    }

    // The bracket from the summary's next step.
    s.view.go(kit::CategoryTab::summary);
    summary = s.tab<CategorySummary>();
    QCOMPARE(summary->stepCard()->label()->text(), QStringLiteral("Generar la llave"));
    QVERIFY(clicksReach(&s.view));  // the last result sheet has closed a moment ago
    QVERIFY(acted(s, [&] { QTest::mouseClick(summary->stepCard()->button(), Qt::LeftButton); }));
    QCOMPARE(s.view.tab(), kit::CategoryTab::bracket);
    auto bracket = await(this->api().getBracket(id));
    QVERIFY(bracket);
    auto* bt = s.tab<CategoryBracket>();
    QStringList labels;
    for (const auto& r : bracket->rounds) labels << kit::roundTitle(r);
    QCOMPARE(bt->board()->columnTitles(), labels);
    QCOMPARE(bt->heading()->text(), QStringLiteral("Llave"));
    // Built while the tab was showing: every card shows, inside the board.
    QVERIFY(!bt->board()->cards().isEmpty());
    for (auto* card : bt->board()->cards()) {
      QVERIFY(card->isVisible());
      QVERIFY(bt->board()->rect().contains(QRect(card->mapTo(bt->board(), QPoint()), card->size())));
    }

    QVERIFY(playBracket(s, id, false));
    bracket = await(this->api().getBracket(id));
    QVERIFY(bracket->champion);
    QCOMPARE(bt->heading()->text(), QStringLiteral("Campeón: ") + qs(bracket->champion->name));

    // The summary's placement, and the last step: close.
    s.view.go(kit::CategoryTab::summary);
    summary = s.tab<CategorySummary>();
    auto placement = await(this->api().getPlacement(id));
    QCOMPARE(summary->placementLines(), placementLines(*placement, {"Final", "Final", "3er lugar", "3er lugar"}));
    QCOMPARE(summary->stepCard()->button()->text(), QStringLiteral("Cerrar categoría"));
    QVERIFY(clicksReach(&s.view));  // the last result sheet has closed a moment ago
    QVERIFY(acted(s, [&] { QTest::mouseClick(summary->stepCard()->button(), Qt::LeftButton); }));
    auto c = await(this->api().getCategory(id));
    QCOMPARE(c->state, wire::CategoryState::finished);
    QCOMPARE(summary->stepCard()->label()->text(), QStringLiteral("Categoría cerrada"));

    // Every match in one list, groups first.
    s.view.go(kit::CategoryTab::matches);
    auto* matches = s.tab<CategoryMatches>();
    QCOMPARE(matches->list()->matches().size(), s.view.store().allMatches().size());
    QCOMPARE(matches->list()->matches().front().stage, wire::Stage::group);
    QCOMPARE(matches->list()->matches().back().stage, wire::Stage::bracket);
  }

  // A finished groups-only category shows its places on the summary.
  void roundRobinShowsItsPlaces() {
    QString id = category("round_robin", 4);
    auto groups = await(api().generateGroups(id, false));
    QVERIFY(groups && groups->size() == 1);
    for (const auto& m : groups->front().matches) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
    QVERIFY(await(api().closeCategory(id)));
    auto placement = await(api().getPlacement(id));
    QVERIFY(placement && placement->places.size() == 4);
    const QStringList lines = placementLines(*placement, {"Grupos", "Grupos", "Grupos", "Grupos"});

    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    auto* summary = s.tab<CategorySummary>();
    QVERIFY(waitFor([&] { return summary->placementLines() == lines; }));
    QVERIFY(summary->placementCard()->isVisible());
    QVERIFY(!s.view.store().bracket());
  }

  // A bracket half way: the finalists still playing, the semifinal's losers
  // named by the round they lost, in the bracket's words.
  void placesOfABracketInPlay() {
    auto body = categoryOf("single_elim", 8);
    body.third_place = false;
    QString t;
    QString id = makeCategory(api(), "registration", body, &t);
    QVERIFY(enrollAll(api(), id, makePlayers(api(), t, 8, "Llave jugador")));
    QVERIFY(await(api().generateBracket(id)));
    auto bracket = await(api().getBracket(id));
    QVERIFY(bracket && bracket->rounds.size() == 3);
    for (size_t r = 0; r < 2; ++r) {
      const auto now = await(api().getBracket(id));  // with the winners moved on
      for (const auto& m : now->rounds[r].matches) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
    }
    auto placement = await(api().getPlacement(id));
    QVERIFY(placement && !placement->complete);
    const QStringList lines =
        placementLines(*placement, {"Sigue en juego", "Sigue en juego", "Semifinal", "Semifinal"});

    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    auto* summary = s.tab<CategorySummary>();
    QVERIFY(waitFor([&] { return summary->placementLines() == lines; }));
  }

  // Six players: byes, open slots showing where their player comes from,
  // the third-place match last; played from the cards' menu.
  void singleEliminationWithByesAndThirdPlace() {
    QString id = category("single_elim", 6);
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::bracket);
    auto* tab = s.tab<CategoryBracket>();
    QCOMPARE(tab->emptyNote()->text(), QStringLiteral("Se arma con los inscritos, sembrados por ranking."));
    QVERIFY(acted(s, [&] { QTest::mouseClick(tab->generateButton(), Qt::LeftButton); }));
    auto bracket = await(api().getBracket(id));
    QVERIFY(bracket);
    QCOMPARE(tab->board()->columnTitles().last(), QStringLiteral("3er lugar"));
    // Every card shows the sides as the core sends them.
    int open = 0;
    for (const auto& r : bracket->rounds) {
      for (const auto& m : r.matches) {
        auto* card = tab->board()->card(qs(m.id));
        QVERIFY(card);
        QCOMPARE(card->accessibleName(), sideName(m.p1) + QStringLiteral(" vs ") + sideName(m.p2));
        if (!kit::bothPlayers(m) && m.status == wire::MatchStatus::pending) {
          ++open;
          QCOMPARE(card->outline().alpha(), 0);
          QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
          QTest::mouseDClick(card, Qt::LeftButton);
          QCOMPARE(opened.count(), 0);  // nobody to play yet
        }
      }
    }
    QVERIFY(open > 0);

    // Each card shows its number within the round, counted from the top of
    // its column; a slot waiting for a winner names the card of the round
    // before by that number ("Ganador del partido 4").
    QStringList waitingFor;
    for (qsizetype r = 0; r < qsizetype(bracket->rounds.size()); ++r) {
      QList<BracketMatchCard*> column;
      for (const auto& m : bracket->rounds[r].matches) column << tab->board()->card(qs(m.id));
      std::sort(column.begin(), column.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
      for (qsizetype i = 0; i < column.size(); ++i) {
        QCOMPARE(column[i]->number(), QStringLiteral("Partido %1").arg(i + 1));
        QVERIFY(column[i]->accessibleText().startsWith(column[i]->number() + QStringLiteral(": ")));
        for (const auto* slot : {&column[i]->match().p1, &column[i]->match().p2}) {
          const QString label = qs(slot->source_label.value_or(""));
          if (!slot->player && label.startsWith(QStringLiteral("Ganador del partido "))) {
            // The winner of the card `n` of the previous column, which
            // feeds this one (cards 2i+1 and 2i+2 feed card i+1).
            const int n = label.mid(20).toInt();
            QVERIFY2(n == 2 * i + 1 || n == 2 * i + 2, qPrintable(label));
            waitingFor << label;
          }
        }
      }
    }
    QVERIFY(!waitingFor.isEmpty());

    // Swap the players of a match not started.
    BracketMatchCard* first = nullptr;
    for (auto* card : tab->board()->cards()) {
      if (kit::bothPlayers(card->match())) first = card;
    }
    QVERIFY(first);
    QString p1 = qs(first->match().p1.player->id);
    QString matchID = qs(first->match().id);
    QVERIFY(acted(s, [&] {
      QMenu* menu = first->makeMenu();
      QVERIFY(menu->actions().at(1)->isEnabled());
      menu->actions().at(1)->trigger();
      delete menu;
    }));
    QCOMPARE(qs(reread(matchID, id).p2.player->id), p1);

    QVERIFY(playBracket(s, id, true));
    bracket = await(api().getBracket(id));
    QVERIFY(bracket->champion);
    QCOMPARE(bracket->rounds.back().round, 999);
    QCOMPARE(bracket->rounds.back().matches.at(0).status, wire::MatchStatus::played);
    QVERIFY(tab->heading()->text().startsWith(QStringLiteral("Campeón: ")));
    auto* played = tab->board()->card(qs(bracket->rounds.back().matches.at(0).id));
    QCOMPARE(played->outline(), Palette::border());
  }

  // The bracket's cards without the mouse: Tab reaches them, Return opens a
  // result, the Menu key and Shift+F10 open the menu, which stands in the
  // accessibility tree while open; for assistive technology each card names
  // its actions with whether they can be done, and does the enabled ones.
  void bracketCardsWithoutTheMouse() {
    QString id = category("single_elim", 6);
    QVERIFY(await(api().generateBracket(id)));
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::bracket);
    auto* tab = s.tab<CategoryBracket>();
    QVERIFY(waitFor([&] { return !tab->board()->cards().isEmpty(); }));
    s.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.view));
    BracketMatchCard* ready = nullptr;
    BracketMatchCard* open = nullptr;
    for (auto* card : tab->board()->cards()) {
      if (!ready && kit::bothPlayers(card->match())) ready = card;
      if (!open && !kit::bothPlayers(card->match()) && card->match().status == wire::MatchStatus::pending) open = card;
    }
    QVERIFY(ready && open);

    QAccessibleInterface* readyIface = QAccessible::queryAccessibleInterface(ready);
    QCOMPARE(readyIface->role(), QAccessible::Button);
    // Its number first, as the card shows it.
    QCOMPARE(nameOf(readyIface), ready->number() + QStringLiteral(": ") + ready->accessibleName() +
                                     QStringLiteral(". Cargar resultado, Invertir jugadores"));
    QStringList actions = actionsOf(readyIface);
    QVERIFY(actions.contains("Cargar resultado"));
    QVERIFY(actions.contains("Invertir jugadores"));
    QVERIFY(actions.contains(QAccessibleActionInterface::showMenuAction()));
    QAccessibleInterface* openIface = QAccessible::queryAccessibleInterface(open);
    QCOMPARE(nameOf(openIface), open->number() + QStringLiteral(": ") + open->accessibleName() +
                                    QStringLiteral(". Cargar resultado (no disponible), Invertir jugadores"));
    QVERIFY(!actionsOf(openIface).contains("Cargar resultado"));

    // Tab goes from card to card.
    auto* first = tab->board()->cards().first();
    first->setFocus(Qt::TabFocusReason);
    QVERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), tab->board()->cards().at(1));

    // Return (and Space) on a card whose players are known opens its sheet;
    // on one with an open slot it does nothing.
    QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
    open->setFocus(Qt::TabFocusReason);
    QTest::keyClick(open, Qt::Key_Return);
    QTest::keyClick(open, Qt::Key_Space);
    QCOMPARE(opened.count(), 0);
    ready->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ready, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QPointer<QDialog> sheet = opened.takeFirst().first().value<QDialog*>();
    sheet->reject();
    QTRY_VERIFY(!sheet);
    QVERIFY(doAction(readyIface, "Cargar resultado"));
    QCOMPARE(opened.count(), 1);
    sheet = opened.takeFirst().first().value<QDialog*>();
    sheet->reject();
    QTRY_VERIFY(!sheet);

    // The menu from the keyboard, among the application's windows.
    for (auto [key, mods] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
      ready->setFocus(Qt::TabFocusReason);
      QTest::keyClick(ready, key, mods);
      QPointer<QMenu> menu = ready->openMenu();
      QVERIFY(menu && menu->isVisible());
      QAccessibleInterface* app = applicationAccessible();
      QAccessibleInterface* menuIface = QAccessible::queryAccessibleInterface(menu.data());
      QVERIFY(app->indexOfChild(menuIface) >= 0);
      QCOMPARE(app->child(app->indexOfChild(menuIface)), menuIface);
      QCOMPARE(menuIface->parent(), app);
      QCOMPARE(menuIface->childCount(), 2);
      QCOMPARE(nameOf(menuIface->child(0)), QStringLiteral("Cargar resultado"));
      QCOMPARE(nameOf(menuIface->child(1)), QStringLiteral("Invertir jugadores"));
      QTest::keyClick(ready, Qt::Key_Menu);  // a second press opens no second menu
      QCOMPARE(ready->openMenu(), menu.data());
      menu->close();
      QTRY_VERIFY(!menu);  // deleted once closed
      QVERIFY(!ready->openMenu());
    }

    // "Invertir jugadores" as assistive technology does it.
    const QString p1 = qs(ready->match().p1.player->id);
    const QString matchID = qs(ready->match().id);
    QVERIFY(acted(s, [&] { QVERIFY(doAction(readyIface, "Invertir jugadores")); }));
    QCOMPARE(qs(reread(matchID, id).p2.player->id), p1);
  }

  // A quarterfinal corrected after its winner played the semifinal, all
  // through the sheets and without regenerating: the correction is refused
  // with the semifinal named as the tab shows it; the semifinal's sheet,
  // emptied and saved as a draft, clears it; then the correction goes
  // through and the new winner stands in the semifinal.
  void correctAQuarterfinalAfterItsSemifinal() {
    QString id = category("single_elim", 8);
    QVERIFY(await(api().generateBracket(id)));
    auto bracket = await(api().getBracket(id));
    QVERIFY(bracket);
    for (const auto& m : bracket->rounds.at(0).matches) {
      if (m.position <= 2) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
    }
    bracket = await(api().getBracket(id));
    const wire::Match semi = bracket->rounds.at(1).matches.at(0);
    QCOMPARE(semi.label, std::string("Semifinal"));
    QVERIFY(await(api().setResult(qs(semi.id), win(semi.best_of))));
    const wire::Match quarter = bracket->rounds.at(0).matches.at(0);
    const QString loser = qs(quarter.p2.player->id);

    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::bracket);
    auto* tab = s.tab<CategoryBracket>();
    QVERIFY(waitFor([&] { return cardAt(tab, 2, 1) && cardAt(tab, 2, 1)->match().status == wire::MatchStatus::played; }));

    // The correction, refused: the sheet stays open with the core's words.
    QPointer<ResultSheet> sheet = openFromCard(s, cardAt(tab, 1, 1));
    QVERIFY(sheet);
    typeSide2Win(sheet);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QCOMPARE(sheet->errorBanner()->message(),
             QStringLiteral("Primero borra el resultado de Semifinal 1: ya se jugó con el ganador de este partido."));
    QVERIFY(sheet->isVisible());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));

    // The semifinal cleared from its own sheet.
    sheet = openFromCard(s, cardAt(tab, 2, 1));
    QVERIFY(sheet);
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    QVERIFY(sheet->draftButton()->isEnabled());
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(reread(qs(semi.id), id).status, wire::MatchStatus::pending);
    // The card follows once a reload that began after the save has ended (an
    // earlier one may still be on its way with the played semifinal).
    QVERIFY(waitFor([&] { return cardAt(tab, 2, 1)->match().status == wire::MatchStatus::pending; }));

    // Now the correction goes through.
    sheet = openFromCard(s, cardAt(tab, 1, 1));
    QVERIFY(sheet);
    typeSide2Win(sheet);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(qs(*reread(qs(quarter.id), id).winner_id), loser);
    auto holds = [&](const wire::Match& m) {
      return (m.p1.player && qs(m.p1.player->id) == loser) || (m.p2.player && qs(m.p2.player->id) == loser);
    };
    QVERIFY(holds(reread(qs(semi.id), id)));
    QVERIFY(waitFor([&] { return holds(cardAt(tab, 2, 1)->match()); }));
    auto after = await(api().getBracket(id));
    QCOMPARE(after->id, bracket->id);  // the same bracket, not regenerated
    QVERIFY(playBracket(s, id, true));
  }

  // A semifinal emptied after it was played, then its quarterfinal corrected:
  // the final's and the third-place match's cards show the place as waiting
  // and offer no result (double click, menu, keyboard or screen reader), and
  // nothing is sent; the semifinal decided again from its card sends its
  // winner on, and the final can be played.
  void aPlaceFedByAnEmptiedSemifinalWaits() {
    auto seeded = await(kit::testing::seedClearedSemifinal(api()));
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    Screen s(run_.model(), seeded->categoryID);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::bracket);
    auto* tab = s.tab<CategoryBracket>();
    QVERIFY(waitFor([&] { return cardAt(tab, 3, 1) && cardAt(tab, 999, 1); }));
    QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
    for (auto [round, waiting] : {std::pair{3, "Ganador del partido 1"}, std::pair{999, "Perdedor de semifinal"}}) {
      BracketMatchCard* card = cardAt(tab, round, 1);
      QVERIFY2(card->accessibleName().startsWith(QString::fromUtf8(waiting) + QStringLiteral(" vs ")),
               qPrintable(card->accessibleName()));
      QVERIFY(!card->match().p1.player);
      QVERIFY(!card->canEnterResult());
      QTest::mouseDClick(card, Qt::LeftButton);
      card->setFocus(Qt::TabFocusReason);
      QTest::keyClick(card, Qt::Key_Return);
      QScopedPointer<QMenu> menu(card->makeMenu());
      QVERIFY(!menu->actions().at(0)->isEnabled());
      QVERIFY(!actionsOf(QAccessible::queryAccessibleInterface(card)).contains(card->resultAction()));
    }
    QCOMPARE(opened.count(), 0);

    QVERIFY(enterResult(s, [&] { QTest::mouseDClick(cardAt(tab, 2, 1), Qt::LeftButton); }));
    const auto semifinal = reread(seeded->semifinal, seeded->categoryID);
    QVERIFY(semifinal.winner_id);
    QVERIFY(waitFor([&] { return cardAt(tab, 3, 1)->canEnterResult(); }));
    QCOMPARE(cardAt(tab, 3, 1)->match().p1.player->id, *semifinal.winner_id);
    QVERIFY(enterResult(s, [&] { QTest::mouseDClick(cardAt(tab, 3, 1), Qt::LeftButton); }));
    QCOMPARE(reread(seeded->final, seeded->categoryID).status, wire::MatchStatus::played);
  }

  // "¿Volver a sortear los grupos?": Return and Enter pick "Cancelar", and
  // nothing is drawn; only "Sortear de nuevo" draws again.
  void redrawNeedsItsButton_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
  }
  void redrawNeedsItsButton() {
    QFETCH(Qt::Key, key);
    QString id = category("groups_bracket", 8);
    auto drawn = await(api().generateGroups(id, false));
    QVERIFY(drawn);
    const auto& first = drawn->front().matches.front();
    QVERIFY(await(api().setResult(qs(first.id), win(first.best_of))));
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::groups);
    auto* tab = s.tab<CategoryGroups>();
    QVERIFY(waitFor([&] { return tab->cards().size() == 2; }));

    QTest::mouseClick(tab->redrawButton(), Qt::LeftButton);
    QPointer<QMessageBox> box = tab->confirmDialog();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("¿Volver a sortear los grupos?"));
    ui::pressKey(box, key);
    QVERIFY(box->clickedButton());
    QCOMPARE(box->clickedButton()->text(), QStringLiteral("Cancelar"));
    QVERIFY(!s.view.acting(QStringLiteral("groups")));
    QVERIFY(waitFor([&] { return box.isNull(); }));
    auto kept = await(api().listGroups(id));
    QCOMPARE(kept->front().id, drawn->front().id);
    QCOMPARE(reread(qs(first.id), id).status, wire::MatchStatus::played);

    // The destructive button itself draws again.
    QVERIFY(clicksReach(&s.view));
    QTest::mouseClick(tab->redrawButton(), Qt::LeftButton);
    box = tab->confirmDialog();
    QVERIFY(box);
    QAbstractButton* redraw = nullptr;
    for (auto* b : box->buttons()) {
      if (b->text() == QStringLiteral("Sortear de nuevo")) redraw = b;
    }
    QVERIFY(redraw);
    QVERIFY(acted(s, [&] { QTest::mouseClick(redraw, Qt::LeftButton); }));
    auto again = await(api().listGroups(id));
    QVERIFY(again->front().id != drawn->front().id);
  }

  // The players in the places filled when the bracket was made.
  QStringList entrants(const QString& categoryID) {
    QStringList out;
    auto b = await(api().getBracket(categoryID));
    for (const auto& r : b->rounds) {
      for (const auto& m : r.matches) {
        for (const auto* slot : {&m.p1, &m.p2}) {
          if (slot->player && slot->source == wire::SlotSource::groupWinner) out << qs(slot->player->id);
        }
      }
    }
    out.sort();
    return out;
  }

  // Whether a label with this text shows inside `w`.
  static bool showsText(QWidget* w, const QString& text) {
    const auto labels = w->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->isVisible() && l->text() == text; });
  }

  // A group result corrected after the bracket was made changes who
  // qualifies, or swaps a group's first and second (both still qualify, in
  // each other's place): every tab of the category's play says so (summary,
  // groups, standings, bracket; the players and matches don't), naming who
  // comes in or who moved, and the bracket stays as it was; "Regenerar
  // llave…" from the groups makes it again from the groups of now, and the
  // notice goes.
  void bracketThatNoLongerMatchesTheGroups_data() {
    QTest::addColumn<bool>("swap");
    QTest::newRow("another player qualifies") << false;
    QTest::newRow("the first and the second swap") << true;
  }
  void bracketThatNoLongerMatchesTheGroups() {
    QFETCH(bool, swap);
    QString id = category("groups_bracket", 8);
    auto groups = await(api().generateGroups(id, false));
    QVERIFY(groups && groups->size() == 2);
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
    }
    QVERIFY(await(api().generateBracket(id)));
    const QStringList before = entrants(id);
    QCOMPARE(before.size(), 4);

    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    QVERIFY(waitFor([&] { return s.view.store().bracket().has_value(); }));
    const QString title = QStringLiteral("La llave ya no coincide con las posiciones de los grupos.");
    QVERIFY(!showsText(&s.view, title));

    // Corrected on the groups tab, as the organiser does: the last of the
    // first group wins every match of theirs, or its second beats its first.
    s.view.go(kit::CategoryTab::groups);
    auto table = await(api().getStandings(id));
    QVERIFY(table);
    const auto rows = table->groups.front().rows;
    const auto& last = rows.back();
    QVERIFY(!last.qualified);
    const QString riser = qs(last.player.id);
    QStringList named;  // what the notice must say
    if (swap) {
      // Every match of the group won by whoever comes first in the new
      // order: the second, the first, then the rest as they stood.
      QStringList order;
      for (const auto& row : rows) order << qs(row.player.id);
      order.swapItemsAt(0, 1);
      for (const auto& m : groups->front().matches) {
        const QString p1 = qs(m.p1.player->id), p2 = qs(m.p2.player->id);
        QVERIFY(await(api().setResult(qs(m.id), win(m.best_of, order.indexOf(p1) < order.indexOf(p2) ? 1 : 2))));
      }
      auto now = await(api().getStandings(id));
      QVERIFY(now);
      QCOMPARE(qs(now->groups.front().rows[0].player.id), order[0]);
      QCOMPARE(qs(now->groups.front().rows[1].player.id), order[1]);
      named << qs(rows[1].player.name) + QStringLiteral(" es ahora 1º del Grupo A y ") + qs(rows[0].player.name) +
                   QStringLiteral(" es ahora 2º del Grupo A.");
    } else {
      for (const auto& m : groups->front().matches) {
        if (qs(m.p1.player->id) == riser) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of, 1))));
        if (qs(m.p2.player->id) == riser) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of, 2))));
      }
      named << QStringLiteral("Clasifican y no están en la llave: ") + qs(last.player.name);
    }
    QVERIFY(s.reloaded());
    QCOMPARE(entrants(id), before);  // the bracket was left alone

    // Said on the four tabs of the play, naming who comes in or who moved;
    // offered to regenerate except on the bracket, whose header has the
    // button.
    using T = kit::CategoryTab;
    QString detail;
    for (T tab : {T::groups, T::standings, T::summary, T::bracket}) {
      s.view.go(tab);
      QVERIFY2(waitFor([&] { return showsText(&s.view, title); }), qPrintable(kit::tabLabel(tab)));
      BracketDriftNotice* notice = s.view.driftNotice();
      QVERIFY(notice->isVisible());
      for (const QString& words : named) {
        QVERIFY2(notice->detail()->text().contains(words), qPrintable(notice->detail()->text()));
      }
      if (detail.isEmpty()) detail = notice->detail()->text();
      QCOMPARE(notice->detail()->text(), detail);
      QCOMPARE(notice->regenerateButton()->isVisible(), tab != T::bracket);
    }
    for (T tab : {T::players, T::matches}) {
      s.view.go(tab);
      QVERIFY2(!showsText(&s.view, title), qPrintable(kit::tabLabel(tab)));
    }

    s.view.go(kit::CategoryTab::groups);
    QVERIFY(waitFor([&] { return s.view.driftNotice()->regenerateButton()->isVisible(); }));
    QTest::mouseClick(s.view.driftNotice()->regenerateButton(), Qt::LeftButton);
    QPointer<ConfirmWordSheet> sheet = s.view.findChild<ConfirmWordSheet*>();
    QVERIFY(sheet);
    QCOMPARE(sheet->request().word, QStringLiteral("REGENERAR"));
    QTest::keyClicks(sheet->field(), "REGENERAR");
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QVERIFY(waitFor([&] { return !showsText(&s.view, title); }));
    QCOMPARE(entrants(id).contains(riser), !swap);
  }

  // Every control of the screen that would change the category's play and
  // is offered now, as "tab: control", over every tab of its format.
  static QStringList changesOffered(Screen& s) {
    QStringList out;
    using T = kit::CategoryTab;
    const auto& c = s.view.store().category();
    auto rows = [&](const QString& where, ButtonRowList* list) {
      for (int r = 0; r < list->model()->rowCount(); ++r) {
        for (const auto& b : list->buttons(r)) out << where + QStringLiteral(": ") + b.name;
      }
    };
    // Shown within the tab (the tab itself shows once the event loop runs).
    auto shown = [&](const QString& where, QAbstractButton* b) {
      QWidget* within = s.view.tabView()->isAncestorOf(b) ? s.view.tabView() : static_cast<QWidget*>(&s.view);
      if (b->isVisibleTo(within)) out << where + QStringLiteral(": ") + b->text();
    };
    for (T tab : kit::visibleTabs(c ? &*c : nullptr)) {
      s.view.go(tab);
      const QString name = kit::tabLabel(tab);
      switch (tab) {
        case T::summary: {
          auto* step = s.tab<CategorySummary>()->stepCard()->button();
          if (step->text().startsWith(QStringLiteral("Generar"))) shown(name, step);
          break;
        }
        case T::groups: {
          auto* groups = s.tab<CategoryGroups>();
          shown(name, groups->generateButton());
          shown(name, groups->redrawButton());
          for (auto* card : groups->cards()) rows(name, card->matches());
          break;
        }
        case T::bracket: {
          auto* bracket = s.tab<CategoryBracket>();
          shown(name, bracket->generateButton());
          shown(name, bracket->regenerateButton());
          for (auto* card : bracket->board()->cards()) {
            if (card->canEnterResult()) out << name + QStringLiteral(": ") + card->resultAction();
            if (card->canSwap()) out << name + QStringLiteral(": ") + BracketMatchCard::swapAction();
            if (QMenu* menu = card->makeMenu()) {
              out << name + QStringLiteral(": menú");
              delete menu;
            }
          }
          break;
        }
        case T::matches: rows(name, s.tab<CategoryMatches>()->findChild<MatchList*>()); break;
        case T::players: {
          auto* players = s.tab<CategoryPlayers>();
          rows(name, players->pendingList());
          rows(name, players->approvedList());
          break;
        }
        case T::standings: break;
      }
      if (s.view.driftNotice()->isVisibleTo(&s.view)) shown(name, s.view.driftNotice()->regenerateButton());
    }
    if (s.view.resetAction()->isEnabled()) out << QStringLiteral("Más: ") + s.view.resetAction()->text();
    s.view.go(T::summary);
    return out;
  }

  // A closed category, and every category of a finished tournament, offer
  // no change of their play on any tab (no result, no swap, no drawing, no
  // bracket, no approval or removal) and say why, with the button that
  // unfreezes them: "Reabrir categoría", or "Volver a poner en juego", which
  // asks first (Return keeps it finished). Back in play, a late correction
  // of a group result goes through.
  void frozenCategoryOffersNoChange() {
    QString t;
    // Room for a ninth, who comes late.
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket", 9), &t);
    QVERIFY(enrollAll(api(), id, makePlayers(api(), t, 8, QStringLiteral("Jugador"))));
    auto groups = await(api().generateGroups(id, false));
    QVERIFY(groups && groups->size() == 2);
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
    }
    QVERIFY(await(api().generateBracket(id)));
    auto bracket = await(api().getBracket(id));
    const auto& first = bracket->rounds.at(0).matches.at(0);
    QVERIFY(await(api().setResult(qs(first.id), win(first.best_of))));
    // A late registration waiting for approval.
    const QStringList late = makePlayers(api(), t, 1, QStringLiteral("Tarde"));
    QVERIFY(enrollAll(api(), id, late));
    auto regs = await(api().listRegistrations(id));
    QStringList lateReg;
    for (const auto& r : *regs) {
      if (qs(r.player.id) == late.front()) lateReg << qs(r.id);
    }
    QVERIFY(makePending(run_.dataDir(), lateReg));

    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    QVERIFY(waitFor([&] { return s.view.store().bracket().has_value() && !s.view.store().registrations().empty(); }));
    QVERIFY(s.view.frozenNotice()->isHidden());
    const QStringList open = changesOffered(s);
    for (const QString& expected : {QStringLiteral("Grupos: Volver a sortear…"), QStringLiteral("Grupos: Corregir"),
                                    QStringLiteral("Llave: Regenerar llave…"), QStringLiteral("Llave: Corregir resultado"),
                                    QStringLiteral("Llave: Cargar resultado"), QStringLiteral("Llave: Invertir jugadores"),
                                    QStringLiteral("Partidos: Corregir"), QStringLiteral("Jugadores: Aprobar"),
                                    QStringLiteral("Jugadores: Rechazar"), QStringLiteral("Jugadores: Quitar de la categoría"),
                                    QStringLiteral("Más: Borrar grupos y llave…")}) {
      QVERIFY2(open.contains(expected), qPrintable(expected));
    }

    // Closed from the menu.
    QVERIFY(acted(s, [&] { s.view.moreMenu()->actions().at(0)->trigger(); }));
    QVERIFY(await(api().getCategory(id))->closed_at.has_value());
    FrozenNotice* notice = s.view.frozenNotice();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text()->text(), QStringLiteral("La categoría está cerrada: reábrela para cambiar sus partidos."));
    QCOMPARE(notice->button()->text(), QStringLiteral("Reabrir categoría"));
    QCOMPARE(changesOffered(s), QStringList{});
    // Nothing opens a result sheet either: a double click on a played card.
    s.view.go(kit::CategoryTab::bracket);
    QSignalSpy opened(&s.view, &CategoryView::resultSheetOpened);
    QTest::mouseDClick(cardAt(s.tab<CategoryBracket>(), first.round, *first.position), Qt::LeftButton);
    QTest::keyClick(cardAt(s.tab<CategoryBracket>(), first.round, *first.position), Qt::Key_Return);
    QCOMPARE(opened.count(), 0);
    // A screen reader finds nothing to do on the cards either, but reads them.
    for (auto* card : s.tab<CategoryBracket>()->board()->cards()) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
      const QStringList actions = actionsOf(iface);
      for (const QString& change : {QStringLiteral("Cargar resultado"), QStringLiteral("Corregir resultado"),
                                    BracketMatchCard::swapAction(), QAccessibleActionInterface::showMenuAction()}) {
        QVERIFY2(!actions.contains(change), qPrintable(actions.join(u',')));
      }
      QVERIFY(nameOf(iface).contains(QStringLiteral(" vs ")));
    }

    // "Reabrir categoría" at hand, as a screen reader presses it.
    bool pressed = false;
    QVERIFY(acted(s, [&] {
      pressed = doAction(findAccessible(&s.view, QAccessible::Button, QStringLiteral("Reabrir categoría")),
                         QAccessibleActionInterface::pressAction());
    }));
    QVERIFY(pressed);
    QVERIFY(!await(api().getCategory(id))->closed_at.has_value());
    QVERIFY(notice->isHidden());
    QCOMPARE(changesOffered(s), open);

    // The tournament finished: every category frozen the same way.
    QVERIFY(await(api().updateTournamentStatus(t, QStringLiteral("finished"))));
    QVERIFY(s.reloaded());
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text()->text(), QStringLiteral("El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo."));
    QCOMPARE(notice->button()->text(), QStringLiteral("Volver a poner en juego"));
    QCOMPARE(changesOffered(s), QStringList{});

    // "Volver a poner en juego" asks; Return and Escape keep it finished.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      QVERIFY(clicksReach(&s.view));
      QTest::mouseClick(notice->button(), Qt::LeftButton);
      QPointer<QMessageBox> box = s.view.findChild<QMessageBox*>();
      QVERIFY(box);
      QCOMPARE(box->text(), QStringLiteral("¿Volver a poner en juego el torneo?"));
      QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancelar"));
      QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancelar"));
      ui::pressKey(box, key);
      QVERIFY(waitFor([&] { return box.isNull(); }));
      QCOMPARE(await(api().getTournament(t))->status, wire::TournamentStatus::finished);
    }
    QVERIFY(clicksReach(&s.view));
    QTest::mouseClick(notice->button(), Qt::LeftButton);
    QPointer<QMessageBox> box = s.view.findChild<QMessageBox*>();
    QVERIFY(box);
    QAbstractButton* resume = nullptr;
    for (auto* b : box->buttons()) {
      if (b->text() == QStringLiteral("Volver a poner en juego")) resume = b;
    }
    QVERIFY(resume);
    QVERIFY(acted(s, [&] { QTest::mouseClick(resume, Qt::LeftButton); }));
    QCOMPARE(await(api().getTournament(t))->status, wire::TournamentStatus::inProgress);
    QVERIFY(notice->isHidden());

    // The late correction: a group match's winner turned round from its row.
    s.view.go(kit::CategoryTab::groups);
    auto* tab = s.tab<CategoryGroups>();
    QVERIFY(waitFor([&] { return tab->cards().size() == 2; }));
    MatchList* rowsOf = tab->cards().front()->matches();
    const wire::Match corrected = rowsOf->matches().front();
    QCOMPARE(rowsOf->buttons(0).value(0).name, QStringLiteral("Corregir"));
    QVERIFY(clicksReach(&s.view));
    QSignalSpy sheets(&s.view, &CategoryView::resultSheetOpened);
    QVERIFY(rowsOf->press(0, 0));
    QCOMPARE(sheets.count(), 1);
    QPointer<ResultSheet> sheet = qobject_cast<ResultSheet*>(sheets.first().first().value<QDialog*>());
    QVERIFY(sheet);
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    for (int i = 0; i < 2; ++i) {
      QTest::keyClicks(sheet->field(i, 1), "7");
      QTest::keyClicks(sheet->field(i, 2), "11");
    }
    QSignalSpy loaded(&s.view.store(), &kit::CategoryStore::loadFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    const wire::Match after = reread(qs(corrected.id), id);
    QCOMPARE(after.status, wire::MatchStatus::played);
    QCOMPARE(qs(after.winner_id), qs(corrected.p2.player->id));
  }

  // "REGENERAR" typed exactly rebuilds the bracket and drops its results.
  void regenerateWithTheWord() {
    QString id = category("single_elim", 4);
    QVERIFY(await(api().generateBracket(id)));
    auto bracket = await(api().getBracket(id));
    const auto& m = bracket->rounds.at(0).matches.at(0);
    QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::bracket);
    auto* tab = s.tab<CategoryBracket>();
    QPointer<ConfirmWordSheet> sheet = tab->askRegenerate();
    QVERIFY(sheet);
    QCOMPARE(sheet->request().title, QStringLiteral("Regenerar la llave"));
    for (const auto& wrong : {QStringLiteral("regenerar"), QStringLiteral("REGENERAR "), QString()}) {
      sheet->field()->setText(wrong);
      QVERIFY(!sheet->confirmButton()->isEnabled());
    }
    sheet->field()->setText("REGENERAR");
    // Return and Enter never confirm, in the field or on the button.
    for (QWidget* at : {static_cast<QWidget*>(sheet->field()), static_cast<QWidget*>(sheet->confirmButton())}) {
      for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        at->setFocus();
        ui::pressKey(sheet, key);
        QVERIFY(!sheet->busy() && sheet->isVisible());
      }
    }
    QSignalSpy loaded(&s.view.store(), &kit::CategoryStore::loadFinished);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QVERIFY(loaded.count() > 0);  // reloaded before the sheet closed
    auto again = await(api().getBracket(id));
    QVERIFY(again->id != bracket->id);
    for (const auto& r : again->rounds) {
      for (const auto& x : r.matches) QCOMPARE(x.status, wire::MatchStatus::pending);
    }
    QCOMPARE(qs(s.view.store().bracket()->id), qs(again->id));
  }

  // Group cards of one grid row: each as tall as its own matches, at the top
  // of its cell; the matches on a rounded block of surface2.
  void groupCardsKeepTheirHeights() {
    QString id = category("groups_bracket", 7);  // a group of 4 and one of 3
    QVERIFY(await(api().generateGroups(id, false)));
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::groups);
    auto* tab = s.tab<CategoryGroups>();
    QVERIFY(waitFor([&] { return tab->cards().size() == 2; }));
    GroupCard* four = tab->cards()[0];
    GroupCard* three = tab->cards()[1];
    if (four->matches()->matches().size() < three->matches()->matches().size()) std::swap(four, three);
    QCOMPARE(four->matches()->matches().size(), size_t(6));
    QCOMPARE(three->matches()->matches().size(), size_t(3));
    QVERIFY(waitFor([&] { return four->pos() != three->pos(); }));  // laid out
    QCOMPARE(three->y(), four->y());  // one row
    QVERIFY(three->height() < four->height());
    for (GroupCard* card : {four, three}) {
      QCOMPARE(card->height(), card->heightForWidth(card->width()));
      Surface* block = card->matchesBlock();
      QCOMPARE(block->tone(), Tone::surface2);
      QCOMPARE(block->radius(), 8.0);
      QVERIFY(block->isAncestorOf(card->matches()));
      const QImage painted = block->grab().toImage();
      QCOMPARE(painted.pixelColor(2, painted.height() / 2), Palette::surface2());
      QVERIFY(painted.pixelColor(0, 0) != Palette::surface2());  // a rounded corner
    }
  }

  // 96 players in groups of 3 are drawn into 32 groups, "Grupo A" to "Grupo
  // Z" and then "Grupo AA" to "Grupo AF": the groups tab, the standings and
  // the matches tab show them in the draw's order, never as their names sort
  // as text (A, AA, AB, …, B).
  void thirtyTwoGroupsInTheDrawsOrder() {
    QString id = category("groups_bracket", 96, nullptr, 3);
    auto drawn = await(api().generateGroups(id, false));
    QVERIFY(drawn);
    QCOMPARE(drawn->size(), size_t(32));
    QStringList draw;
    for (int i = 0; i < 32; ++i) {
      draw << QStringLiteral("Grupo ") + (i < 26 ? QString(QChar(u'A' + i)) : QStringLiteral("A") + QChar(u'A' + i - 26));
    }
    Screen s(run_.model(), id);
    QVERIFY(s.loaded());

    s.view.go(kit::CategoryTab::groups);
    auto* groups = s.tab<CategoryGroups>();
    QVERIFY(waitFor([&] { return groups->cards().size() == 32; }));
    QStringList cards;
    for (auto* card : groups->cards()) cards << card->nameLabel()->text();
    QCOMPARE(cards, draw);

    s.view.go(kit::CategoryTab::standings);
    auto* standings = s.tab<CategoryStandings>();
    QVERIFY(waitFor([&] { return standings->tables().size() == 32; }));
    QStringList tables;
    for (auto* t : standings->tables()) tables << t->heading()->text().section(QStringLiteral(" · "), 0, 0);
    QCOMPARE(tables, draw);

    // The matches tab: each group's matches together, the groups in order.
    s.view.go(kit::CategoryTab::matches);
    auto* list = s.tab<CategoryMatches>()->findChild<MatchList*>();
    QVERIFY(list);
    QVERIFY(waitFor([&] { return list->matches().size() == 32 * 3; }));
    QStringList inMatches;
    for (const auto& m : list->matches()) {
      const QString group = qs(m.label).section(QStringLiteral(" · "), 0, 0);
      if (inMatches.isEmpty() || inMatches.last() != group) inMatches << group;
    }
    QCOMPARE(inMatches, draw);
  }

  // "Más" reopens only a closed category (its closing instant set). A
  // category whose final is decided reads "finished" but is open, and so is
  // one of a finished tournament until it is closed itself: "Más" offers to
  // close them, as the summary's next step does, and then to reopen.
  void moreReopensOnlyAClosedCategory_data() {
    QTest::addColumn<bool>("tournamentFinished");
    QTest::newRow("its final decided") << false;
    QTest::newRow("its tournament finished") << true;
  }
  void moreReopensOnlyAClosedCategory() {
    QFETCH(bool, tournamentFinished);
    QString t;
    QString id = category("single_elim", 2, &t);
    QVERIFY(await(api().generateBracket(id)));
    auto bracket = await(api().getBracket(id));
    QVERIFY(bracket);
    const wire::Match final = bracket->rounds.back().matches.at(0);
    QVERIFY(await(api().setResult(qs(final.id), win(final.best_of))));
    if (tournamentFinished) QVERIFY(await(api().updateTournamentStatus(t, QStringLiteral("finished"))));

    Screen s(run_.model(), id);
    QVERIFY(s.loaded());
    QCOMPARE(s.view.store().category()->state, wire::CategoryState::finished);
    QVERIFY(!s.view.store().category()->closed_at);
    QAction* entry = s.view.moreMenu()->actions().at(0);
    const QString close = QStringLiteral("Cerrar categoría (congela los puestos)");
    QCOMPARE(entry->text(), close);
    if (!tournamentFinished) {
      QCOMPARE(s.tab<CategorySummary>()->stepCard()->button()->text(), QStringLiteral("Cerrar categoría"));
    }

    QVERIFY(acted(s, [&] { entry->trigger(); }));
    QVERIFY(await(api().getCategory(id))->closed_at);
    QCOMPARE(entry->text(), QStringLiteral("Reabrir categoría"));
    if (!tournamentFinished) QCOMPARE(s.view.frozenNotice()->button()->text(), QStringLiteral("Reabrir categoría"));

    QVERIFY(acted(s, [&] { entry->trigger(); }));
    QVERIFY(!await(api().getCategory(id))->closed_at);
    QCOMPARE(entry->text(), close);
    QCOMPARE(await(api().getCategory(id))->state, wire::CategoryState::finished);  // still decided
  }

  // The core's refusals reach the banner; nothing is drawn or generated.
  void refusalsAndLargeCategories() {
    QString lonely = category("groups_bracket", 1);
    Screen s(run_.model(), lonely);
    QVERIFY(s.loaded());
    s.view.go(kit::CategoryTab::groups);
    auto* groups = s.tab<CategoryGroups>();
    QVERIFY(acted(s, [&] { QTest::mouseClick(groups->generateButton(), Qt::LeftButton); }));
    auto refusal = await(api().generateGroups(lonely, false));
    QVERIFY(!refusal);
    QCOMPARE(s.view.banner()->message(), kit::failureText(refusal.error()));
    s.view.go(kit::CategoryTab::bracket);
    auto* bracket = s.tab<CategoryBracket>();
    QVERIFY(acted(s, [&] { QTest::mouseClick(bracket->generateButton(), Qt::LeftButton); }));
    QVERIFY(!s.view.banner()->message().isEmpty());
    QVERIFY(!await(api().getBracket(lonely)));

    // 256 players drawn in groups: every card and table is there.
    QString big = category("groups_bracket", 256, nullptr, 4);
    auto drawn = await(api().generateGroups(big, false));
    QVERIFY(drawn && drawn->size() >= 32);
    const qsizetype count = qsizetype(drawn->size());
    Screen b(run_.model(), big);
    QVERIFY(b.loaded());
    b.view.go(kit::CategoryTab::groups);
    auto* cards = b.tab<CategoryGroups>();
    QVERIFY(waitFor([&] { return cards->cards().size() == count; }));
    QCOMPARE(cards->countLabel()->text(), QStringLiteral("%1 grupos").arg(count));
    b.view.go(kit::CategoryTab::standings);
    QVERIFY(waitFor([&] { return b.tab<CategoryStandings>()->tables().size() == count; }));
    QVERIFY(!b.tab<CategoryStandings>()->incomplete()->isHidden());
  }
};

QTEST_MAIN(CategoryPlayTest)
#include "category_play_test.moc"
