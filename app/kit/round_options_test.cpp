/*
 * Tests the round options at three levels: roundOptions on small JSON texts, loadRounds against a
 * scripted HTTP server that fails or aborts requests, and loadRounds against a running core. The
 * JSON helpers expand short match strings into answers, which are parsed with the program's own
 * wire reader, and the resulting options are flattened to text lines that a data row can state.
 * The test against the core is one long sequence: each load sees the results stored by the steps
 * before it, so its steps cannot be reordered.
 */
#include "app/kit/round_options.hpp"

#include <QTest>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"

using namespace quelvas;
using namespace quelvas::kit;

namespace {

// A match as the core writes it: "id:round:status:players", players being
// "12" (both known), "1", "2" or "" (none known).
QByteArray matchJSON(const QByteArray& shape) {
  // All four fields must be there, even if empty, because they are read by index: "x::pending:12"
  // has no round and "f:2:pending:" has no known player.
  const QList<QByteArray> f = shape.split(':');
  // Looks for the side's digit in the last field. With "1", side 1 gets player p1 and side 2 gets
  // a null player, which makes a bracket match not ready.
  auto slot = [&](char side) {
    return f[3].contains(side) ? QByteArray(R"({"player":{"id":"p)") + side + R"(","name":"P"},"source":"seed"})"
                               : QByteArray(R"({"player":null,"source":"bracket_winner"})");
  };
  // An empty round drops the whole key instead of writing 0, so the reader's handling of a missing
  // round is tested too.
  QByteArray round = f[1].isEmpty() ? QByteArray() : R"("round":)" + f[1] + ",";
  return R"({"id":")" + f[0] + R"(","stage":"group","category_id":"c",)" + round + R"("p1":)" + slot('1') +
         R"(,"p2":)" + slot('2') + R"(,"best_of":5,"status":")" + f[2] + R"("})";
}
QByteArray matchesJSON(const QList<QByteArray>& shapes) {
  QList<QByteArray> parts;
  for (const auto& s : shapes) parts << matchJSON(s);
  return "[" + parts.join(',') + "]";
}
// A group: its name and its matches.
QByteArray groupJSON(const char* name, const QList<QByteArray>& matches) {
  return R"({"id":")" + QByteArray(name) + R"(","name":")" + name + R"(","members":[],"matches":)" +
         matchesJSON(matches) + "}";
}
// A bracket round: its number (empty: missing), label (empty: missing) and matches.
QByteArray roundJSON(const QByteArray& round, const QByteArray& label, const QList<QByteArray>& matches) {
  // The optional keys bring their own commas and the matches come last, so the object stays valid
  // whichever keys are missing.
  QByteArray out = "{";
  if (!round.isEmpty()) out += R"("round":)" + round + ",";
  if (!label.isEmpty()) out += R"("label":")" + label + R"(",)";
  return out + R"("matches":)" + matchesJSON(matches) + "}";
}
QByteArray bracketJSON(const QList<QByteArray>& rounds) {
  return R"({"id":"b","total_rounds":2,"rounds":[)" + rounds.join(',') + "]}";
}

// The options as lines "id|label|match ids".
QStringList lines(const QList<RoundOption>& options) {
  // Keeps the order of options and of matches, so a comparison checks both. Of each match it shows
  // just the id.
  QStringList out;
  for (const auto& o : options) {
    QStringList ids;
    for (const auto& m : o.matches) ids << qs(m.id);
    out << o.id + '|' + o.label + '|' + ids.join(',');
  }
  return out;
}

template <class T>
T read(const QByteArray& body) {
  auto r = wire::readAnswer<T>(body.toStdString());
  // QVERIFY does not fit here: it leaves by a return without a value, and this function must
  // return a T. Unreadable test data therefore ends the whole run.
  if (!r) qFatal("test data does not read: %s", r.error().c_str());
  return *r;
}

QString describe(const ClientError& e) { return failureText(e); }

}  // namespace

// Slots ending in _data supply the rows for the slot of the same name. The network manager is a
// member so that the cancellation test can find the replies that belong to it.
class RoundOptionsTest : public QObject {
  Q_OBJECT

  QNetworkAccessManager nam_;

 private slots:
  void roundOptions_data() {
    QTest::addColumn<QByteArray>("groups");   // the groups answer's list
    QTest::addColumn<QByteArray>("bracket");  // empty: no bracket
    QTest::addColumn<QStringList>("options");
    // Round 1 keeps a1 and b1, since a2 is played. Round 2 keeps the draft a3 and the pending a5,
    // but not b2. Round 3 has just a4 and b3, both played, so it gives no option.
    const QByteArray twoGroups =
        "[" +
        groupJSON("A", {"a1:1:pending:12", "a2:1:played:12", "a3:2:draft:12", "a4:3:played:12", "a5:2:pending:12"}) +
        "," + groupJSON("B", {"b1:1:pending:12", "b2:2:played:12", "b3:3:played:12"}) + "]";
    QTest::newRow("nothing") << QByteArray("[]") << QByteArray() << QStringList{};
    QTest::newRow("groups: unplayed by round, drafts kept, played rounds skipped")
        << twoGroups << QByteArray() << QStringList{"g1|Grupos · ronda 1|a1,b1", "g2|Grupos · ronda 2|a3,a5"};
    // Round 10 is met first here, and "g10" would also sort before "g2" as text, so the expected
    // order holds only if rounds are sorted as numbers.
    QTest::newRow("rounds sorted by number, not as met")
        << "[" + groupJSON("A", {"x:10:pending:12", "y:2:pending:12", "z:10:pending:12"}) + "]" << QByteArray()
        << QStringList{"g2|Grupos · ronda 2|y", "g10|Grupos · ronda 10|x,z"};
    QTest::newRow("group match without a round left out")
        << "[" + groupJSON("A", {"x::pending:12", "y:1:pending:12"}) + "]" << QByteArray()
        << QStringList{"g1|Grupos · ronda 1|y"};
    // The final has no known player and the third place has one, so neither round gives an option.
    // The semifinal stays with s2 alone, a draft with both players known.
    QTest::newRow("bracket only: ready matches, unknown players left out")
        << QByteArray("[]")
        << bracketJSON({roundJSON("0", "Repechaje", {"r1:0:pending:12", "r2:0:played:12"}),
                        roundJSON("1", "Semifinal", {"s1:1:pending:1", "s2:1:draft:12"}),
                        roundJSON("2", "Final", {"f:2:pending:"}), roundJSON("999", "3er lugar", {"t:999:pending:2"})})
        << QStringList{"b0|Repechaje|r1", "b1|Semifinal|s2"};
    QTest::newRow("third place once both players are known")
        << QByteArray("[]")
        << bracketJSON({roundJSON("1", "Semifinal", {"s1:1:played:12", "s2:1:played:12"}),
                        roundJSON("2", "Final", {"f:2:pending:12"}),
                        roundJSON("999", "3er lugar", {"t:999:pending:12"})})
        << QStringList{"b2|Final|f", "b999|3er lugar|t"};
    // Unlike a group match, a bracket round without a number is kept: it reads as round 0 and
    // gives "b0". The second round has no matches and disappears.
    QTest::newRow("missing round and label")
        << QByteArray("[]") << bracketJSON({roundJSON("", "", {"x:1:pending:12"}), roundJSON("3", "", {})})
        << QStringList{"b0|Llave|x"};
    QTest::newRow("all group matches played: bracket follows directly")
        << "[" + groupJSON("A", {"a1:1:played:12", "a2:2:played:12"}) + "]"
        << bracketJSON({roundJSON("1", "Final", {"f:1:pending:12"})}) << QStringList{"b1|Final|f"};
    QTest::newRow("groups then bracket") << "[" + groupJSON("A", {"a1:3:pending:12"}) + "]"
                                         << bracketJSON({roundJSON("1", "Cuartos de final",
                                                                   {"q1:1:pending:12", "q2:1:pending:12"})})
                                         << QStringList{"g3|Grupos · ronda 3|a1", "b1|Cuartos de final|q1,q2"};
  }
  void roundOptions() {
    QFETCH(QByteArray, groups);
    QFETCH(QByteArray, bracket);
    QFETCH(QStringList, options);
    // The kit:: qualifier is needed because the test slot of the same name hides the function
    // inside this class.
    const auto got = kit::roundOptions(read<std::vector<wire::Group>>(groups),
                                       bracket.isEmpty() ? std::nullopt : std::optional(read<wire::Bracket>(bracket)));
    QCOMPARE(lines(got), options);
  }

  void noCategoryMakesNoRequest() {
    // The state already holds a message, "antes". A request made by mistake would fail and replace
    // it, and the comparison would show that.
    const RoundChoice before{{{"g1", "Grupos · ronda 1", {}}}, "g1", "antes"};
    // A client without a core fails every request it makes.
    QCOMPARE(testing::await(loadRounds(Api(), std::nullopt, before)), before);
  }

  // The groups arrive, the bracket request fails in some other way than
  // NO_BRACKET: the group rounds show with no message; the bracket is asked
  // for only after the groups.
  void bracketFailureIsNoBracket_data() {
    QTest::addColumn<QByteArray>("bracketAnswer");
    QTest::newRow("server error") << testing::httpAnswer(500, R"({"code":"INTERNAL","msg":"x","status":"error"})");
    QTest::newRow("unreadable") << testing::httpAnswer(200, "{");
    QTest::newRow("unexpected status") << testing::httpAnswer(202, "{}");
  }
  void bracketFailureIsNoBracket() {
    QFETCH(QByteArray, bracketAnswer);
    const QByteArray groups = R"({"groups":[)" + groupJSON("A", {"a1:1:pending:12"}) + "]}";
    // Answers by path: the groups request gets a good list, any other request gets the row's
    // faulty answer. The space after "/groups" matches the end of the path in the request line.
    testing::ScriptedServer server([&](const QByteArray& request) {
      return request.contains("/groups ") ? testing::httpAnswer(200, groups) : bracketAnswer;
    });
    // Starts with an old message, so the empty error checked below shows that the load cleared it.
    const RoundChoice before{{}, std::nullopt, "mensaje anterior"};
    auto got = testing::await(loadRounds(Api(&nam_, QUrl(server.base()), "t"), "c", before));
    QCOMPARE(lines(got.rounds), QStringList{"g1|Grupos · ronda 1|a1"});
    QCOMPARE(got.roundKey, std::optional<QString>("g1"));
    QCOMPARE(got.error, std::optional<QString>());
    // Two requests in total also means that the failed bracket request is not repeated.
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(server.requests[0].startsWith("GET /v1/categories/c/groups "));
    QVERIFY(server.requests[1].startsWith("GET /v1/categories/c/bracket "));
  }

  // A request abandoned while it runs (the sheet chose another category or
  // closed): the load shows nothing, neither a message nor other options.
  void cancelledLoadChangesNothing_data() {
    QTest::addColumn<QByteArray>("cancelled");  // the request abandoned
    QTest::newRow("groups") << QByteArray("/groups ");
    QTest::newRow("bracket") << QByteArray("/bracket ");
  }
  void cancelledLoadChangesNothing() {
    QFETCH(QByteArray, cancelled);
    const QByteArray groups = R"({"groups":[)" + groupJSON("A", {"a1:1:pending:12"}) + "]}";
    // The abort happens inside the server's handler, when the request has arrived but has no
    // answer yet, so the load is still waiting for it. Replies are children of their network
    // manager, which is how they are found.
    testing::ScriptedServer server([&](const QByteArray& request) {
      if (request.contains(cancelled)) {
        for (auto* reply : nam_.findChildren<QNetworkReply*>()) reply->abort();
      }
      return testing::httpAnswer(200, request.contains("/groups ") ? groups : QByteArray("{}"));
    });
    // The state before offers round 3 while the server offers round 1. In the bracket row the
    // groups have already arrived when the abort comes, so any use of them would show as "g1".
    const RoundChoice before{{{"g3", "Grupos · ronda 3", {}}}, "g3", std::nullopt};
    QCOMPARE(testing::await(loadRounds(Api(&nam_, QUrl(server.base()), "t"), "c", before)), before);
  }

  // Against the real core: a category through its life, a bracket-only
  // category with a play-in round, an empty one and an unknown one.
  void againstTheRealCore() {
    testing::Running core;
    QVERIFY(core.start());
    const Api api = core.api();
    // Unwraps a reply or ends the run. The later steps need the value, and a lambda that returns
    // one cannot use QVERIFY.
    auto must = [](auto reply) {
      if (!reply) qFatal("call failed: %s", qPrintable(describe(reply.error())));
      return std::move(*reply);
    };

    wire::TournamentBody t;
    t.name = "Abierto de Otoño";
    t.date = "2025-04-12";
    t.status = "registration";
    auto category = [](const char* name, const char* format) {
      wire::CategoryBody c;
      c.name = name;
      c.format = format;
      c.max_players = 8;
      c.group_size = 4;
      c.qualifiers_per_group = 2;
      c.best_of_groups = 3;
      c.best_of_bracket = 3;
      c.third_place = true;
      return c;
    };
    t.categories = {category("Grupos", "groups_bracket"), category("Llave", "single_elim"),
                    category("Vacía", "groups_bracket")};
    // Two places fewer than the six players enrolled below, which forces a play-in round.
    t.categories[1].bracket_size = 4;
    const auto created = must(testing::await(api.createTournament(t)));
    // Relies on the core returning the categories in the order they were sent.
    const QString groupsCat = qs(created.categories[0].id), bracketCat = qs(created.categories[1].id),
                  emptyCat = qs(created.categories[2].id);

    QStringList players;
    // Points fall from 999 to 992, so no two players are level.
    for (int i = 1; i <= 8; ++i) {
      wire::PlayerBody p;
      p.tournament_id = created.id;
      p.name = "Jugador " + std::to_string(i);
      p.ranking_points = 1000 - i;
      players << qs(must(testing::await(api.createPlayer(p))).id);
    }
    must(testing::await(api.enroll(groupsCat, players, false)));
    must(testing::await(api.enroll(bracketCat, players.mid(0, 6), false)));

    auto load = [&](const QString& cat, RoundChoice before = {}) {
      return testing::await(loadRounds(api, cat, std::move(before)));
    };
    // Two sets to none decide a best of three, the length set for groups and bracket above. With
    // played false the same sets are stored as a draft.
    auto play = [&](const wire::Match& m, bool played = true) {
      wire::ResultBody r;
      r.sets = {{11, 5}, {11, 7}};
      r.played = played;
      must(testing::await(api.setResult(qs(m.id), r)));
    };

    // Neither groups nor bracket: no options, no choice, the old message gone.
    const RoundChoice stale{{{"g1", "Grupos · ronda 1", {}}}, "g1", "antes"};
    // This category has no bracket, so that request fails and counts as no bracket rounds.
    // Comparing with an empty RoundChoice shows that the options, choice and message of before are
    // all gone.
    QCOMPARE(load(emptyCat, stale), RoundChoice{});

    // An unknown category: the core's message, the options of before kept.
    const RoundChoice unknown = load("00000000-0000-4000-8000-000000000000", stale);
    QCOMPARE(unknown.rounds, stale.rounds);
    QCOMPARE(unknown.roundKey, stale.roundKey);
    QCOMPARE(unknown.error, std::optional<QString>("esa categoría ya no existe"));

    // Two groups of four: three rounds of two matches in each group.
    must(testing::await(api.generateGroups(groupsCat, false)));
    RoundChoice got = load(groupsCat, stale);
    QCOMPARE(got.roundKey, std::optional<QString>("g1"));
    QCOMPARE(got.error, std::optional<QString>());
    QCOMPARE(got.rounds.size(), 3);
    // Read directly from the API, with nothing changed since the load, to give the expected
    // matches and their order.
    const auto groups = must(testing::await(api.listGroups(groupsCat)));
    QCOMPARE(groups.size(), size_t(2));
    for (int r = 1; r <= 3; ++r) {
      const RoundOption& o = got.rounds[r - 1];
      QCOMPARE(o.id, QStringLiteral("g%1").arg(r));
      QCOMPARE(o.label, QStringLiteral("Grupos · ronda %1").arg(r));
      QList<wire::Match> want;  // group A's, then group B's, as the core lists them
      for (const auto& g : groups) {
        for (const auto& m : g.matches) {
          if (m.round == r) want << m;
        }
      }
      QCOMPARE(o.matches.size(), 4);
      QVERIFY(o.matches == want);
    }

    // Round 1 played, one match of round 2 kept as a draft.
    for (const auto& m : got.rounds[0].matches) play(m);
    play(got.rounds[1].matches[0], false);
    got = load(groupsCat);
    QCOMPARE(got.rounds.size(), 2);
    QCOMPARE(got.rounds[0].id, QStringLiteral("g2"));
    QCOMPARE(got.rounds[0].matches.size(), 4);
    QCOMPARE(got.rounds[0].matches[0].status, wire::MatchStatus::draft);
    QCOMPARE(got.roundKey, std::optional<QString>("g2"));

    // Every group match played; the bracket of four: semifinals first, then
    // the final and the third place once their players are known.
    for (const auto& o : got.rounds) {
      for (const auto& m : o.matches) play(m);
    }
    // Two qualifiers from each of two groups make four entrants, hence two semifinals.
    must(testing::await(api.generateBracket(groupsCat)));
    got = load(groupsCat);
    QCOMPARE(got.rounds.size(), 1);
    QCOMPARE(got.rounds[0].id, QStringLiteral("b1"));
    QCOMPARE(got.rounds[0].label, QStringLiteral("Semifinal"));
    QCOMPARE(got.rounds[0].matches.size(), 2);
    play(got.rounds[0].matches[0]);
    // With one semifinal played, the final and the third place can each know one player at most,
    // so the other semifinal is the sole match ready.
    got = load(groupsCat);
    QCOMPARE(got.rounds.size(), 1);
    QCOMPARE(got.rounds[0].matches.size(), 1);
    play(got.rounds[0].matches[0]);
    got = load(groupsCat);
    // The second semifinal supplies the missing winner and loser, so both last rounds appear
    // together. The third place, numbered 999, follows the final, which is therefore the one
    // chosen.
    QCOMPARE(got.rounds.size(), 2);
    QCOMPARE(got.rounds[0].id, QStringLiteral("b2"));
    QCOMPARE(got.rounds[0].label, QStringLiteral("Final"));
    QCOMPARE(got.rounds[1].id, QStringLiteral("b999"));
    QCOMPARE(got.rounds[1].label, QStringLiteral("3er lugar"));
    QCOMPARE(got.roundKey, std::optional<QString>("b2"));

    // Six players in a bracket of four: the play-in round alone is ready.
    must(testing::await(api.generateBracket(bracketCat)));
    got = load(bracketCat);
    QCOMPARE(got.rounds.size(), 1);
    QCOMPARE(got.rounds[0].id, QStringLiteral("b0"));
    QCOMPARE(got.rounds[0].label, QStringLiteral("Repechaje"));
    // Six entrants for four places need 6 - 4 = 2 play-in matches. Each semifinal still waits for
    // a winner from them, so round 1 gives no option yet.
    QCOMPARE(got.rounds[0].matches.size(), 2);
  }
};

QTEST_GUILESS_MAIN(RoundOptionsTest)
#include "round_options_test.moc"
