/*
 * Checks the category screen's rules with Qt Test, without a window or a server. Most cases are
 * tables: a slot ending in _data fills the rows, and the slot of the same name runs once for each
 * and fetches its columns by name. Small builders turn short texts into registrations, standings
 * and brackets, so that a row can be read at a glance. The expected values are the exact Spanish
 * words the screen shows, which means that a change of wording in the rules has to be made here as
 * well.
 */
#include <QTest>

#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"

using namespace quelvas;
using namespace quelvas::kit;

// The macro has to stand outside any namespace, hence the full names. It lets these types travel
// as columns of the data tables.
Q_DECLARE_METATYPE(QList<quelvas::kit::CategoryTab>)
Q_DECLARE_METATYPE(std::optional<int64_t>)

namespace {

// The status is given as the wire spells it. value() makes a misspelt one fail the test at once
// instead of passing on a registration with another status.
wire::Registration reg(const char* id, const char* status, std::optional<int64_t> seed = std::nullopt) {
  wire::Registration r;
  r.id = id;
  // The player's id differs from the registration's, so a rule that mixed up the two would show in
  // the enrolled ids.
  r.player.id = std::string("p-") + id;
  r.player.name = id;
  r.status = wire::enumOf<wire::RegistrationStatus>(status).value();
  r.seed = seed;
  return r;
}

// Standings from "ana*,bea,cora|dani*,eva": groups split by "|", rows in
// rank order, "*" marking a qualifier; a player's id is their name.
wire::Standings standingsOf(const QString& text, bool complete) {
  // The example above gives Grupo A with ana first, bea second and cora third, and Grupo B with
  // dani and eva; only ana and dani qualify.
  wire::Standings st;
  st.complete = complete;
  for (const QString& group : text.split(u'|')) {
    wire::GroupStandings g;
    // The letter comes from the number of groups already stored, so this has to be worked out
    // before the group is pushed. The sentences about moved players quote this name.
    g.name = "Grupo " + std::string(1, char('A' + st.groups.size()));
    int64_t rank = 0;
    for (QString name : group.split(u',')) {
      wire::StandingRow row;
      row.rank = ++rank;
      // The star is read before it is cut off; the other way round nobody would qualify. The loop
      // takes the name by value because chop changes it.
      row.qualified = name.endsWith(u'*');
      if (row.qualified) name.chop(1);
      row.player = wire::PlayerRef{ss(name), ss(name), {}};
      g.rows.push_back(row);
    }
    st.groups.push_back(g);
  }
  return st;
}

// A bracket from "=ana-_,=cora-=eva;>ana-?": rounds split by ";", matches by
// ",", the two places by "-"; a first round that starts with "!" is the
// play-in (round 0). "=name" is a place filled at generation (a group's
// qualifier), ">name" a player moved on by a result, "_" a bye and "?" a
// place still waiting.
wire::Bracket bracketOf(const QString& text) {
  wire::Bracket b;
  // Counts only the rounds of the main bracket. A play-in does not advance it, so the round after
  // one is still number 1, which bracketDrift then finds as the first.
  int64_t number = 0;
  for (QString round : text.split(u';')) {
    wire::BracketRound r;
    if (round.startsWith(u'!')) {
      round.remove(0, 1);
      r.round = 0;
    } else {
      r.round = ++number;
    }
    for (const QString& match : round.split(u',')) {
      // The position is left unset, so the rules number the matches by their order in the list,
      // from 1. Every drift row below thus relies on that fallback.
      wire::Match m;
      const QStringList places = match.split(u'-');
      for (int side = 0; side < 2; ++side) {
        wire::Slot& slot = side == 0 ? m.p1 : m.p2;
        // value() answers with an empty text when a match lists fewer than two places, which
        // leaves that slot without source or player.
        const QString place = places.value(side);
        // The first character is the mark, so "_" and "?" leave no name and their slots get no
        // player, while "=ana" leaves "ana".
        const QString name = place.mid(1);
        if (place == u"_") slot.source = wire::SlotSource::bye;
        if (place == u"?") slot.source = wire::SlotSource::bracketWinner;
        if (place.startsWith(u'=')) slot.source = wire::SlotSource::groupWinner;
        if (place.startsWith(u'>')) slot.source = wire::SlotSource::bracketWinner;
        if (!name.isEmpty()) slot.player = wire::PlayerRef{ss(name), ss(name), {}};
      }
      r.matches.push_back(m);
    }
    b.rounds.push_back(r);
  }
  return b;
}

QStringList ids(const std::vector<wire::Registration>& rs) {
  QStringList out;
  for (const auto& r : rs) out << qs(r.id);
  return out;
}

}  // namespace

// Each private slot is a test that Qt Test finds through the meta-object, which is why the class
// needs Q_OBJECT.
class CategoryRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void tabsByFormat_data() {
    using T = CategoryTab;
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QList<CategoryTab>>("tabs");
    QList<T> all{T::summary, T::players, T::groups, T::standings, T::bracket, T::matches};
    QTest::newRow("groups and bracket") << "groups_bracket" << true << all;
    QTest::newRow("single elimination") << "single_elim" << true
                                        << QList<T>{T::summary, T::players, T::bracket, T::matches};
    QTest::newRow("round robin") << "round_robin" << true
                                 << QList<T>{T::summary, T::players, T::groups, T::standings, T::matches};
    // An empty format leaves the field as the record is made, and a category that is not loaded is
    // passed as a null pointer. Both expect the full list, for different reasons, so each has its
    // row.
    QTest::newRow("no format") << "" << true << all;
    QTest::newRow("not loaded") << "" << false << all;
  }
  void tabsByFormat() {
    QFETCH(QString, format);
    QFETCH(bool, loaded);
    QFETCH(QList<CategoryTab>, tabs);
    wire::Category c;
    if (!format.isEmpty()) c.format = wire::enumOf<wire::Format>(ss(format)).value();
    QCOMPARE(visibleTabs(loaded ? &c : nullptr), tabs);
  }

  void tiles_data() {
    QTest::addColumn<int>("approved");
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("max");
    QTest::addColumn<QList<int>>("groupMatches");
    QTest::addColumn<QList<int>>("bracketMatches");
    QTest::addColumn<QStringList>("shown");
    // A maximum of 0 counts as 16 places, and totals of zero hide both match tiles. Two pending
    // players are enough for the second tile.
    QTest::newRow("enrolment") << 5 << 2 << 0 << QList<int>{0, 0} << QList<int>{0, 0}
                               << QStringList{"Inscritos=5 de 16", "Por aprobar=2"};
    QTest::newRow("groups under way") << 12 << 0 << 12 << QList<int>{6, 12} << QList<int>{0, 0}
                                      << QStringList{"Inscritos=12 de 12", "Partidos de grupo=6 de 12"};
    // The bracket tile appears with nothing played yet, because its total is 8.
    QTest::newRow("bracket") << 8 << 0 << 8 << QList<int>{0, 0} << QList<int>{0, 8}
                             << QStringList{"Inscritos=8 de 8", "Partidos de llave=0 de 8"};
  }
  void tiles() {
    QFETCH(int, approved);
    QFETCH(int, pending);
    QFETCH(int, max);
    QFETCH(QList<int>, groupMatches);
    QFETCH(QList<int>, bracketMatches);
    QFETCH(QStringList, shown);
    wire::Category c;
    c.max_players = max;
    // The counts are filled by position: approved, pending, then played and total for the groups,
    // then the same for the bracket. A new field in between would shift them silently, since most
    // of the values are plain numbers.
    c.counts = {approved, pending, groupMatches[0], groupMatches[1], bracketMatches[0], bracketMatches[1]};
    QStringList got;
    for (const auto& t : statTiles(c)) got << t.title + u'=' + t.value;
    QCOMPARE(got, shown);
  }

  // Each step's button; a step that draws has none while the category
  // does not allow drawing (a closed one).
  void stepButtons_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("action");
    // Tells which steps lose their button when drawing is not allowed; the rest must give the same
    // button in both checks.
    QTest::addColumn<bool>("draws");
    using A = StepAction;
    QTest::newRow("enroll") << "enroll" << "Inscribir jugadores" << int(A::goPlayers) << false;
    QTest::newRow("groups") << "generate_groups" << "Generar grupos" << int(A::generateGroups) << true;
    QTest::newRow("results") << "load_results" << "Ir a los grupos" << int(A::goGroups) << false;
    QTest::newRow("bracket") << "generate_bracket" << "Generar la llave" << int(A::generateBracket) << true;
    QTest::newRow("complete") << "complete_bracket" << "Ir a la llave" << int(A::goBracket) << false;
    QTest::newRow("close") << "close_category" << "Cerrar categoría" << int(A::closeCategory) << false;
    QTest::newRow("done") << "done" << "" << int(A::none) << false;
    // An empty key reads as no step at all, unlike "done", which is a known step without a button.
    // Both end in the default StepButton.
    QTest::newRow("absent") << "" << "" << int(A::none) << false;
  }
  void stepButtons() {
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(int, action);
    QFETCH(bool, draws);
    const auto k = wire::enumOf<wire::NextStepKey>(ss(key));
    // The first check leaves out the second argument and so runs with everything allowed.
    QCOMPARE(stepButton(k), (StepButton{caption, StepAction(action)}));
    wire::Category closed;
    closed.closed_at = "2026-03-07T18:00:00Z";
    // The ban on drawing is taken from categoryAllows itself and not set by hand, so the two rules
    // are tested as the screen joins them.
    const CategoryAllows noDraw = categoryAllows(&closed, wire::TournamentStatus::inProgress);
    QCOMPARE(stepButton(k, noDraw), draws ? StepButton{} : (StepButton{caption, StepAction(action)}));
  }

  void approvedBySeedThenCoreOrder() {
    std::vector<wire::Registration> all{reg("a", "approved", 3), reg("b", "approved"), reg("c", "pending"),
                                        reg("d", "approved", 1), reg("e", "rejected"), reg("f", "approved")};
    // Seed 1 comes before seed 3, then b and f, who have no seed and keep the order they were
    // given in. The pending c and the rejected e are left out.
    QCOMPARE(ids(approvedRegistrations(all)), (QStringList{"d", "a", "b", "f"}));
    QCOMPARE(ids(pendingRegistrations(all)), QStringList{"c"});
    // A rejected player counts as not enrolled.
    QCOMPARE(enrolledIDs(all), (QSet<QString>{"p-a", "p-b", "p-c", "p-d", "p-f"}));
  }

  void playerLines() {
    wire::Player p;
    p.ranking_points = 1200;
    QCOMPARE(playerDetail(p), QStringLiteral("1200 pts"));
    p.club_name = "Club Ñuñoa";
    QCOMPARE(playerDetail(p), QStringLiteral("Club Ñuñoa · 1200 pts"));
    QCOMPARE(enrollCaption(0), QStringLiteral("Inscribir"));
    QCOMPARE(enrollCaption(3), QStringLiteral("Inscribir 3"));
  }

  void chosenNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("line");
    // An empty list must give an empty line; it takes the same branch as a single name.
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one") << QStringList{"Ana Pérez"} << "Ana Pérez";
    QTest::newRow("two") << QStringList{"Ana Pérez", "Luis Soto"} << "Ana Pérez y Luis Soto";
    QTest::newRow("three") << QStringList{"Ana", "Luis", "Rosa"} << "Ana, Luis y Rosa";
  }
  void chosenNames() {
    QFETCH(QStringList, names);
    QFETCH(QString, line);
    QCOMPARE(namesLine(names), line);
  }

  void names_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("blank") << "   " << "" << false;
    QTest::newRow("one letter") << "A" << "A" << false;
    QTest::newRow("two letters spaced") << "  Al \t" << "Al" << false;
    QTest::newRow("three letters spaced") << " Ana  " << "Ana" << true;
    // The no-break space and the em space are space separators, so they go like ordinary blanks.
    QTest::newRow("no-break spaces go") << QString::fromUtf16(u"\u00a0Ana\u2003") << "Ana" << true;
    QTest::newRow("line breaks stay, and are no letter") << "\nAl\n" << "\nAl\n" << false;
    // Zero-width spaces are not space separators and stay in the name, but they show nothing, so
    // three of them do not make a name.
    QTest::newRow("three zero-width spaces") << QString::fromUtf16(u"\u200B\u200B\u200B")
                                             << QString::fromUtf16(u"\u200B\u200B\u200B") << false;
    QTest::newRow("two letters and joiners") << QString::fromUtf16(u"A\u200D\u2060B\uFEFF")
                                             << QString::fromUtf16(u"A\u200D\u2060B\uFEFF") << false;
    QTest::newRow("Hebrew") << QString::fromUtf16(u"\u05D3\u05D5\u05D3") << QString::fromUtf16(u"\u05D3\u05D5\u05D3")
                            << true;
    // The accent is a character of its own here: three characters, yet only two letters that show,
    // one short of the minimum.
    QTest::newRow("accents count once") << QString::fromUtf16(u"Ñe\u0301") << QString::fromUtf16(u"Ñe\u0301") << false;
    // Each emoji takes two UTF-16 units. Three of them are enough because what shows is counted;
    // the length of the string would be 6.
    QTest::newRow("emoji") << QString::fromUtf16(u"🏓🏓🏓") << QString::fromUtf16(u"🏓🏓🏓") << true;
  }
  void names() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(bool, allowed);
    QCOMPARE(trimmedName(typed), sent);
    // The typed text goes in untrimmed, so the blanks around it must not help a short name reach
    // three letters.
    QCOMPARE(canCreatePlayer(typed), allowed);
  }

  void rankings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int64_t>>("value");
    // In Chilean writing the point groups thousands. Read as a decimal point, it would not give
    // 1200.
    QTest::newRow("grouped") << "1.200" << std::optional<int64_t>(1200);
    QTest::newRow("plain") << " 1200 " << std::optional<int64_t>(1200);
    // The sign is accepted, so the reading itself sets no lower limit.
    QTest::newRow("negative") << "-5" << std::optional<int64_t>(-5);
    QTest::newRow("plus") << "+7" << std::optional<int64_t>(7);
    QTest::newRow("letters") << "mil" << std::optional<int64_t>();
    QTest::newRow("mixed") << "12a" << std::optional<int64_t>();
    // The largest 64-bit signed number has nineteen digits, so this one must be refused and not
    // cut down to something that fits.
    QTest::newRow("twenty digits") << "12345678901234567890" << std::optional<int64_t>();
    QTest::newRow("empty") << "" << std::optional<int64_t>();
  }
  void rankings() {
    QFETCH(QString, text);
    QFETCH(std::optional<int64_t>, value);
    QCOMPARE(readRanking(text), value);
  }

  void placementAndMatches() {
    wire::Placement pl;
    // The second line has neither name nor stage and place 0: it must still give a row, with the
    // dash for a name.
    pl.places = {{1, {"x", "Ana", {}}, "final"}, {0, {"y", "", {}}, ""}};
    auto rows = placementRows(pl);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].id(), QStringLiteral("1-Ana"));
    QCOMPARE(rows[1].name, QStringLiteral("—"));
    QCOMPARE(rows[1].place, 0);
    QCOMPARE(rows[0].reached, QStringLiteral("Final"));

    // Out in the bracket: named by the round lost, as the bracket titles it;
    // the third-place match is where a semifinal loser played on, not lost.
    auto decided = [](std::string winner, std::string loser) {
      wire::Match m;
      m.p1.player = wire::PlayerRef{winner, winner, {}};
      m.p2.player = wire::PlayerRef{loser, loser, {}};
      m.winner_id = winner;
      return m;
    };
    // Sara loses twice, in the semifinal and in round 999, the third-place match listed last.
    // Since the last loss found names the round, she would read "3er lugar" if that round were not
    // passed over.
    wire::Bracket played;
    played.rounds = {{1, "Cuartos de final", {decided("w", "q")}},
                     {2, "Semifinal", {decided("w", "s")}},
                     {999, "3er lugar", {decided("t", "s")}}};
    wire::Placement out;
    // Nadie is said to have reached the bracket but appears in none of its matches, so the stage
    // keeps its general name, "Llave".
    out.places = {{5, {"q", "Quena", {}}, "bracket"}, {3, {"s", "Sara", {}}, "bracket"},
                  {7, {"n", "Nadie", {}}, "bracket"}};
    QList<QString> reached;
    for (const auto& r : placementRows(out, &played)) reached << r.reached;
    QCOMPARE(reached, (QList<QString>{"Cuartos de final", "Semifinal", "Llave"}));
    QCOMPARE(placementRows(out).at(0).reached, QStringLiteral("Llave"));  // no bracket at hand

    wire::Group a, b;
    a.matches.resize(2);
    a.matches[0].id = "a1";
    a.matches[1].id = "a2";
    b.matches.resize(1);
    b.matches[0].id = "b1";
    // The first round has number 0 here and the second 999: allMatches copies both, since it looks
    // at no round number, and the third-place match is included.
    wire::Bracket br;
    br.rounds.resize(2);
    br.rounds[0].matches.resize(1);
    br.rounds[0].matches[0].id = "final";
    br.rounds[1].round = 999;
    br.rounds[1].matches.resize(1);
    br.rounds[1].matches[0].id = "third";
    QStringList got;
    for (const auto& m : allMatches({a, b}, &br)) got << qs(m.id);
    QCOMPARE(got, (QStringList{"a1", "a2", "b1", "final", "third"}));
    QVERIFY(allMatches({}, nullptr).empty());
  }

  void sides() {
    wire::Match m;
    m.p1.player = wire::PlayerRef{"p1", "Ana", {}};
    // One player alone is not a pair yet, as in a match still waiting for a rival.
    QVERIFY(!bothPlayers(m));
    m.p2.player = wire::PlayerRef{"p2", "Bea", {}};
    QVERIFY(bothPlayers(m));
    m.winner_id = "p2";
    QVERIFY(!isWinner(m, m.p1));
    QVERIFY(isWinner(m, m.p2));
    // The round starts without a label and so falls back on its number; once labelled, the number
    // no longer shows.
    wire::BracketRound r;
    r.round = 3;
    QCOMPARE(roundTitle(r), QStringLiteral("Ronda 3"));
    r.label = "Final";
    QCOMPARE(roundTitle(r), QStringLiteral("Final"));
  }

  // When a category's play is frozen, what it says and what unfreezes it:
  // the tournament's status first, then the category's closing.
  void frozenPlay_data() {
    QTest::addColumn<QString>("status");  // empty: not known yet
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    const QString closedText = QStringLiteral("La categoría está cerrada: reábrela para cambiar sus partidos.");
    const QString finishedText = QStringLiteral("El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.");
    QTest::newRow("in play") << "in_progress" << false << QString() << QString();
    QTest::newRow("registration open") << "registration" << false << QString() << QString();
    QTest::newRow("status not read yet") << "" << false << QString() << QString();
    QTest::newRow("closed while in play") << "in_progress" << true << closedText << "Reabrir categoría";
    // The registration status does not freeze a category by itself, so here the closing alone is
    // the cause.
    QTest::newRow("closed before the tournament started") << "registration" << true << closedText
                                                          << "Reabrir categoría";
    QTest::newRow("finished tournament") << "finished" << false << finishedText << "Volver a poner en juego";
    QTest::newRow("archived tournament") << "archived" << false << finishedText << "Volver a poner en juego";
    // Both causes hold at once and the tournament's words must win: reopening the category would
    // leave the tournament finished.
    QTest::newRow("closed in a finished tournament") << "finished" << true << finishedText
                                                     << "Volver a poner en juego";
  }
  void frozenPlay() {
    QFETCH(QString, status);
    QFETCH(bool, closed);
    QFETCH(QString, text);
    QFETCH(QString, button);
    wire::Category c;
    c.state = wire::CategoryState::inProgress;
    if (closed) c.closed_at = "2026-03-07T18:00:00Z";
    std::optional<wire::TournamentStatus> t;
    // The status stays empty for the row that has not read it yet; reading an empty text as a
    // status would have nothing to dereference.
    if (!status.isEmpty()) t = *wire::enumOf<wire::TournamentStatus>(status.toStdString());
    const CategoryAllows a = categoryAllows(&c, t);
    QCOMPARE(a.frozen == Frozen::open, text.isEmpty());
    QCOMPARE(a.reason, text);
    QCOMPARE(a.unfreezeLabel, button);
    // A category whose final is decided is finished but not frozen: its
    // results can still be corrected.
    c.state = wire::CategoryState::finished;
    QCOMPARE(categoryAllows(&c, t), a);
  }

  // What each cause lets a category's play take: open, everything; frozen,
  // nothing, with the words that say why and the button that lifts it (as
  // frozenPlay reads them).
  void allowedChanges_data() {
    QTest::addColumn<QString>("status");  // empty: not known yet
    QTest::addColumn<bool>("closed");
    // When false, the rule gets a null pointer in place of the category.
    QTest::addColumn<bool>("known");  // false: no category read yet
    QTest::addColumn<int>("frozen");
    QTest::addColumn<bool>("results");
    QTest::addColumn<bool>("swaps");
    QTest::addColumn<bool>("draw");
    QTest::addColumn<bool>("schedule");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("registrations");
    using F = Frozen;
    QTest::newRow("nothing read yet") << "" << false << false << int(F::open) << true << true << true << true
                                      << true << true;
    QTest::newRow("in play") << "in_progress" << false << true << int(F::open) << true << true << true << true
                             << true << true;
    QTest::newRow("category closed") << "in_progress" << true << true << int(F::categoryClosed) << false << false
                                     << false << false << false << false;
    QTest::newRow("tournament finished") << "finished" << false << true << int(F::tournamentFinished) << false
                                         << false << false << false << false << false;
    // The category's closing is hidden behind the tournament's state, so only the latter is named
    // as the cause, though either one would forbid all six changes.
    QTest::newRow("tournament archived, category closed")
        << "archived" << true << true << int(F::tournamentFinished) << false << false << false << false << false
        << false;
  }
  void allowedChanges() {
    QFETCH(QString, status);
    QFETCH(bool, closed);
    QFETCH(bool, known);
    QFETCH(int, frozen);
    QFETCH(bool, results);
    QFETCH(bool, swaps);
    QFETCH(bool, draw);
    QFETCH(bool, schedule);
    QFETCH(bool, reset);
    QFETCH(bool, registrations);
    wire::Category c;
    if (closed) c.closed_at = "2026-03-07T18:00:00Z";
    std::optional<wire::TournamentStatus> t;
    if (!status.isEmpty()) t = *wire::enumOf<wire::TournamentStatus>(status.toStdString());
    const CategoryAllows a = categoryAllows(known ? &c : nullptr, t);
    QCOMPARE(int(a.frozen), frozen);
    // isFrozen is compared with the raw cause, so the two cannot drift apart.
    QCOMPARE(a.isFrozen(), frozen != int(Frozen::open));
    QCOMPARE(a.results, results);
    QCOMPARE(a.swaps, swaps);
    QCOMPARE(a.draw, draw);
    QCOMPARE(a.schedule, schedule);
    QCOMPARE(a.reset, reset);
    QCOMPARE(a.registrations, registrations);
    // Words exactly while frozen.
    QCOMPARE(a.reason.isEmpty(), !a.isFrozen());
    QCOMPARE(a.unfreezeLabel.isEmpty(), !a.isFrozen());
    // What a store holds before its first read is what an open category allows.
    if (!a.isFrozen()) QCOMPARE(a, CategoryAllows{});
  }

  // The qualifiers of the standings against the bracket's entrants and the
  // places the bracket seeded them in (the layouts are the core's: the seed
  // order 1-4, 3-2 in four places; 1-bye, 5-4, 3-6, bye-2 in eight, with the
  // group mates of seeds 3 and 6 kept apart by trading seeds 3 and 4).
  void bracketDrift_data() {
    QTest::addColumn<QString>("standings");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("bracket");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("moved");
    // The seeds from the groups are ana 1, dani 2, bea 3 and eva 4, which gives 1-4 and 3-2.
    // Several rows below change only the standings and keep this bracket.
    const QString four = QStringLiteral("=ana-=eva,=bea-=dani");
    const QString three = QStringLiteral("a1*,a2*,a3|b1*,b2*,b3|c1*,c2*,c3");
    // Seeds here are a1, b1, c1, a2, b2, c2 from 1 to 6. By seed alone the third match would be c1
    // against c2, from one group, so a2 holds c1's place and c1 holds a2's.
    const QString eight = QStringLiteral("=a1-_,=b2-=c1,=a2-=c2,_-=b1");
    QTest::newRow("the same players") << "ana*,bea*,cora|dani*,eva*,fran" << true << four << QStringList{}
                                      << QStringList{} << QStringList{};
    // Cora takes over bea's seed 3, so nobody else changes place. Bea is only reported as extra
    // and not also as moved.
    QTest::newRow("a corrected result changes who qualifies")
        << "ana*,cora*,bea|dani*,eva*,fran" << true << four << QStringList{"cora"} << QStringList{"bea"}
        << QStringList{};
    QTest::newRow("a group result missing says nothing")
        << "ana*,cora*,bea|dani*,eva*,fran" << false << four << QStringList{} << QStringList{} << QStringList{};
    // Three players in four places: ana has the bye. Her second slot, in the next round, came from
    // a result and must not count as another entrant.
    QTest::newRow("byes and places still waiting hold nobody")
        << "ana*,bea|cora*,dani|eva*,fran" << true << "=ana-_,=cora-=eva;>ana-?" << QStringList{} << QStringList{}
        << QStringList{};
    // Bea does not qualify. She would be reported as extra if a slot filled by a result counted as
    // an entrant.
    QTest::newRow("players moved on are not entrants")
        << "ana*,bea|cora*,dani|eva*,fran" << true << "=ana-_,=cora-=eva;>bea-?" << QStringList{} << QStringList{}
        << QStringList{};
    // One player qualifies where the bracket holds two, so the places are not compared and nothing
    // is said about moves.
    QTest::newRow("groups drawn again, every entrant gone")
        << "gala*,hugo" << true << "=ana-=bea" << QStringList{"gala"} << QStringList{"ana", "bea"} << QStringList{};
    // Bea is now seed 1 and ana seed 3. Ana holds the place of seed 1 and bea that of seed 3,
    // which lies in another tier, so both have moved. Bea is named first because she now leads her
    // group.
    QTest::newRow("a group's first and second swap")
        << "bea*,ana*,cora|dani*,eva*,fran" << true << four << QStringList{} << QStringList{}
        << QStringList{"bea es ahora 1º del Grupo A", "ana es ahora 2º del Grupo A"};
    QTest::newRow("the second group's swap")
        << "ana*,bea*,cora|eva*,dani*,fran" << true << four << QStringList{} << QStringList{}
        << QStringList{"eva es ahora 1º del Grupo B", "dani es ahora 2º del Grupo B"};
    // Eva sits on the side of seed 1 and ana on that of seed 4. No tier fits side by side, but
    // both fit crosswise, so nothing is reported.
    QTest::newRow("players inverted in their match have not moved")
        << "ana*,bea*,cora|dani*,eva*,fran" << true << "=eva-=ana,=dani-=bea" << QStringList{} << QStringList{}
        << QStringList{};
    // Eva no longer qualifies but still occupies her place in tier 3–4. If she did not, ana, now
    // seed 3, could claim it in the same match and her move would go unseen.
    QTest::newRow("a swap and a player out are both said")
        << "bea*,ana*,cora|dani*,fran*,eva" << true << four << QStringList{"fran"} << QStringList{"eva"}
        << QStringList{"bea es ahora 1º del Grupo A", "ana es ahora 2º del Grupo A"};
    // c1 and a2 stand in each other's places, but seeds 3 and 4 share a tier. Comparing exact
    // seeds would report a move that the draw itself made.
    QTest::newRow("group mates kept apart, in place") << three << true << eight << QStringList{} << QStringList{}
                                                      << QStringList{};
    // c1 is now seed 6 but holds a place of tier 3–4, and c2 is seed 3 in a place of tier 5–8.
    // Their opponents b2 and a2 still fit and are not named.
    QTest::newRow("group mates kept apart, first and second swap")
        << "a1*,a2*,a3|b1*,b2*,b3|c2*,c1*,c3" << true << eight << QStringList{} << QStringList{}
        << QStringList{"c2 es ahora 1º del Grupo C", "c1 es ahora 2º del Grupo C"};
    // The first match has one entrant and one place. a1 is now seed 4 and no longer fits the place
    // of seed 1, while a2, now seed 1, sits in the third match.
    QTest::newRow("a swap behind a bye")
        << "a2*,a1*,a3|b1*,b2*,b3|c1*,c2*,c3" << true << eight << QStringList{} << QStringList{}
        << QStringList{"a2 es ahora 1º del Grupo A", "a1 es ahora 2º del Grupo A"};
    // Six in a bracket of four: seeds 3 to 6 play in first (3-4, 5-6).
    QTest::newRow("a swap within the play-in")
        << "a1*,a2*|b1*,b2*|c2*,c1*" << true << "!=c1-=a2,=b2-=c2;=a1-?,?-=b1" << QStringList{} << QStringList{}
        << QStringList{"c2 es ahora 1º del Grupo C", "c1 es ahora 2º del Grupo C"};
  }
  void bracketDrift() {
    QFETCH(QString, standings);
    QFETCH(bool, complete);
    QFETCH(QString, bracket);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, moved);
    const auto st = standingsOf(standings, complete);
    const auto br = bracketOf(bracket);
    // The kit:: is needed: inside the class the bare name means this test slot, which hides the
    // function.
    const auto drift = kit::bracketDrift(&st, &br);
    QCOMPARE(drift.missing, missing);
    QCOMPARE(drift.extra, extra);
    QCOMPARE(drift.moved, moved);
    QCOMPARE(drift.any(), !missing.isEmpty() || !extra.isEmpty() || !moved.isEmpty());
  }

  void noBracketOrNoGroupsNoDrift() {
    // The two share no player at all, so if one of the early returns were lost, the drift would
    // not be empty.
    const auto st = standingsOf("ana*,bea", true);
    const auto br = bracketOf("=cora-=dani");
    QVERIFY(!kit::bracketDrift(&st, nullptr).any());
    QVERIFY(!kit::bracketDrift(nullptr, &br).any());
    // Complete but without groups: it passes the test for completeness and has to be stopped by
    // the one for empty groups.
    const wire::Standings none{true, {}};
    QVERIFY(!kit::bracketDrift(&none, &br).any());
  }

  void driftWords() {
    // The three lists are given in the order missing, extra, moved. The first two are joined by
    // commas alone, so two names read "Bea Soto, Ana Ruiz" without "y".
    QCOMPARE(bracketDriftDetail({{"Cora Díaz"}, {"Bea Soto", "Ana Ruiz"}, {}}),
             QStringLiteral("Clasifican y no están en la llave: Cora Díaz. Están en la llave sin clasificar: Bea "
                            "Soto, Ana Ruiz. Regenera la llave para armarla con los clasificados de ahora."));
    QCOMPARE(bracketDriftDetail({{"Cora Díaz"}, {}, {}}),
             QStringLiteral("Clasifican y no están en la llave: Cora Díaz. Regenera la llave para armarla con los "
                            "clasificados de ahora."));
    // Moves are whole clauses, so they are joined with "y" and closed with one full stop, without
    // an introduction as the other two lists have.
    QCOMPARE(bracketDriftDetail({{}, {}, {"Bea Soto es ahora 1º del Grupo B", "Ana Ruiz es ahora 2º del Grupo B"}}),
             QStringLiteral("Bea Soto es ahora 1º del Grupo B y Ana Ruiz es ahora 2º del Grupo B. Regenera la llave "
                            "para armarla con los clasificados de ahora."));
  }
};

// Makes a main with a QCoreApplication, so no display is needed. The .moc file after it holds the
// code for Q_OBJECT and has to come after the class, which is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(CategoryRulesTest)
#include "category_rules_test.moc"
