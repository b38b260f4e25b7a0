/*
 * Checks the Api client from the bytes a server answers to what the caller gets: a decoded record
 * or a ClientError, with the text a user reads and whether asking again helps. Most tests play
 * canned HTTP answers through a ScriptedServer, whose empty answer leaves a request hanging until
 * the test releases it. The tests of changes share one ChangesInFlight between calls, so a change
 * given up after a short wait can still hold back the next. The last test sends real bodies to a
 * running core, so that both sides agree on the format.
 */
#include <QTest>

#include "app/kit/api.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"

using namespace quelvas;
using namespace quelvas::kit;

// Lets test rows carry a CoreFailure in their QVariant columns. The macro specializes a Qt
// template, so it has to stand outside every namespace.
Q_DECLARE_METATYPE(CoreFailure)

namespace {
// Plain ASCII, so toLatin1() in the header test gives back the same 64 characters.
const QString kToken = QString(64, QChar('a'));
const QString kOffline = QStringLiteral("Sin conexión. Revisa el internet e inténtalo de nuevo.");

// One call of the client, to its failure (none when it succeeded).
using Call = std::function<QCoro::Task<std::optional<ClientError>>(Api)>;

// Brings calls with different result types down to one type, so that a result, a swap, a schedule
// and a load all fit in Call. The value of a success is dropped. The task is taken by value and so
// lives in this coroutine's own frame while it is awaited.
template <class T>
QCoro::Task<std::optional<ClientError>> failureOf(QCoro::Task<Expected<T, ClientError>> task) {
  auto r = co_await std::move(task);
  if (r) co_return std::nullopt;
  co_return r.error();
}

// Both sets get the same score: sets(11, 5) gives 11-5, 11-5.
wire::ResultBody sets(int64_t p1, int64_t p2) { return {{{p1, p2}, {p1, p2}}, std::nullopt}; }

// The id is fixed, so two bodies with different names still ask for the same creation.
wire::PlayerBody player(const char* name) {
  wire::PlayerBody p;
  p.tournament_id = "t1";
  p.id = "b1d2e3f4-0000-4000-8000-000000000001";
  p.name = name;
  return p;
}
}  // namespace

// Has to follow the alias, yet stand outside the unnamed namespace that holds it.
Q_DECLARE_METATYPE(Call)

class ApiTest : public QObject {
  Q_OBJECT

  QNetworkAccessManager nam_;

  // Runs one getSession against a server that gives this answer to every request. The server lives
  // only for this call, so a caller that wants the raw requests gets a copy of them through `seen`
  // before it goes.
  Reply<wire::Session> sessionFrom(const QByteArray& answer, QList<QByteArray>* seen = nullptr) {
    testing::ScriptedServer server([&](const QByteArray&) { return answer; });
    auto r = testing::await(Api(&nam_, QUrl(server.base()), kToken).getSession());
    if (seen) *seen = server.requests;
    return r;
  }

 private slots:
  // A body with code, msg and status gives its own code and message. Any other body becomes the
  // message as it came, under a code made from the HTTP status: the plain 404 gives HTTP_404 and
  // keeps its line break.
  void failuresMapToCoreFailure_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<CoreFailure>("failure");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("retry");  // whether asking again may mend it
    QTest::newRow("error record")
        << testing::httpAnswer(409, R"({"code":"CONFIRMATION_REQUIRED","msg":"escribe RESET","status":"error"})")
        << CoreFailure{409, "CONFIRMATION_REQUIRED", "escribe RESET"} << "escribe RESET" << true;
    // The text shown is chosen by the code here: the record's own msg, "x", stays in the failure
    // but is not what the user reads.
    QTest::newRow("offline") << testing::httpAnswer(503, R"({"code":"OFFLINE","msg":"x","status":"error"})")
                             << CoreFailure{503, "OFFLINE", "x"} << kOffline << true;
    QTest::newRow("router's plain 404")
        << testing::httpAnswer(404, "404 page not found\n", "text/plain")
        << CoreFailure{404, "HTTP_404", "404 page not found\n"} << "404 page not found\n" << true;
    QTest::newRow("no body") << testing::httpAnswer(401, "") << CoreFailure{401, "HTTP_401", ""} << "" << true;
    // Without its status key the JSON is no error record: INVALID_X is not picked up, and the
    // whole body is the message.
    QTest::newRow("record without status")
        << testing::httpAnswer(422, R"({"code":"INVALID_X","msg":"m"})")
        << CoreFailure{422, "HTTP_422", R"({"code":"INVALID_X","msg":"m"})"} << R"({"code":"INVALID_X","msg":"m"})" << true;
    QTest::newRow("extra keys ignored")
        << testing::httpAnswer(404, R"({"code":"NOT_FOUND","msg":"no","status":"error","x":1})")
        << CoreFailure{404, "NOT_FOUND", "no"} << "no" << true;
    QTest::newRow("invalid UTF-8 replaced") << testing::httpAnswer(500, "a\xff", "text/plain")
                                            << CoreFailure{500, "HTTP_500", "a\uFFFD"} << "a\uFFFD" << true;
    // A request too long for the core fails again however often it is sent.
    const QString tooLong = QStringLiteral("El texto enviado es demasiado largo para el núcleo: acórtalo.");
    QTest::newRow("header too large")
        << testing::httpAnswer(431, R"({"code":"HEADER_TOO_LARGE","msg":"la cabecera de la petición pasa el máximo de 65536 bytes","status":"error"})")
        << CoreFailure{431, "HEADER_TOO_LARGE", "la cabecera de la petición pasa el máximo de 65536 bytes"} << tooLong
        << false;
    QTest::newRow("body too large")
        << testing::httpAnswer(413, R"({"code":"BODY_TOO_LARGE","msg":"m","status":"error"})")
        << CoreFailure{413, "BODY_TOO_LARGE", "m"} << tooLong << false;
    // No record at all, and still the text about length and no retry: the HTTP status has to be
    // enough.
    QTest::newRow("address too long, plain") << testing::httpAnswer(414, "", "text/plain")
                                             << CoreFailure{414, "HTTP_414", ""} << tooLong << false;
  }
  void failuresMapToCoreFailure() {
    QFETCH(QByteArray, answer);
    QFETCH(CoreFailure, failure);
    QFETCH(QString, shown);
    QFETCH(bool, retry);
    auto r = sessionFrom(answer);
    QVERIFY(!r);
    QCOMPARE(CoreFailure::from(r.error()), std::optional(failure));
    QCOMPARE(failureText(r.error()), shown);
    QCOMPARE(retryHelps(r.error()), retry);
    // Wrapping an error must not change the advice about asking again.
    QCOMPARE(retryHelps(ClientError::wrapping(r.error())), retry);
  }

  void everyRequestCarriesOneBearerHeader() {
    QList<QByteArray> seen;
    auto r = sessionFrom(testing::httpAnswer(200, R"({"online":false,"user":null})"), &seen);
    QVERIFY(r);
    QCOMPARE(seen.size(), 1);
    // Counted over the raw request, so a header added twice would show as 2.
    QCOMPARE(seen[0].count("Authorization:"), 1);
    // The line end belongs to the match: it proves that nothing follows the token.
    QVERIFY(seen[0].contains("Authorization: Bearer " + kToken.toLatin1() + "\r\n"));
  }

  void otherFailuresAreNotCoreFailures_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("retry");
    // One byte over 1,048,576. The body is not used even in part: a fixed text takes its place,
    // and asking again is not advised.
    QTest::newRow("error body over 1 MiB") << testing::httpAnswer(500, QByteArray(1'048'577, 'x'), "text/plain")
                                           << "La respuesta de error del núcleo pasa de 1 MiB." << false;
    QTest::newRow("error body of exactly 1 MiB")  // still read: the body is the message
        << testing::httpAnswer(500, QByteArray(1'048'576, 'x'), "text/plain") << QString(1'048'576, 'x') << true;
    QTest::newRow("success that does not decode")
        << testing::httpAnswer(200, R"({"online":"yes"})")
        << "La respuesta del núcleo no se pudo leer: online tiene que ser true o false" << true;
    // 201 is a success in HTTP, but not the one getSession expects, so even a body that could be
    // decoded is refused.
    QTest::newRow("unexpected success status") << testing::httpAnswer(201, R"({"online":true})")
                                               << "Respuesta inesperada del núcleo (HTTP 201)." << true;
  }
  void otherFailuresAreNotCoreFailures() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    QFETCH(bool, retry);
    auto r = sessionFrom(answer);
    QVERIFY(!r);
    // The row at the limit is left out because its body is still read and becomes the message, as
    // with the plain error bodies of the first table.
    if (QTest::currentDataTag() != QByteArray("error body of exactly 1 MiB")) QVERIFY(!CoreFailure::from(r.error()));
    QCOMPARE(failureText(r.error()), shown);
    QCOMPARE(retryHelps(r.error()), retry);
  }

  // The other fields are well formed; the .250 in last_push_at alone turns the answer into a
  // decode failure, with no partial status.
  void fractionalSecondsFailTheWholeAnswer() {
    testing::ScriptedServer server([](const QByteArray&) {
      return testing::httpAnswer(
          200, R"({"state":"synced","pending_ops":0,"open_conflicts":0,"last_push_at":"2025-03-07T14:05:09.250Z"})");
    });
    auto r = testing::await(Api(&nam_, QUrl(server.base()), kToken).getSyncStatus());
    QVERIFY(!r);
    QCOMPARE(r.error().kind(), ClientError::Kind::decode);
  }

  void transportFailureShowsItsDescription() {
    testing::ScriptedServer server([](const QByteArray&) { return QByteArray(); });
    // The address is taken while the server still listens; once it is closed, nothing answers
    // there.
    QUrl gone(server.base());
    server.close();
    auto r = testing::await(Api(&nam_, gone, kToken).getSession());
    QVERIFY(!r);
    QCOMPARE(r.error().kind(), ClientError::Kind::transport);
    // Only the start is compared, since the rest is the transport's own description.
    QVERIFY(failureText(r.error()).startsWith("No hay conexión con el núcleo: "));
  }

  // A default Api has no core to ask; the call must still end with an error that can be shown.
  void noCoreFailsClearly() {
    auto r = testing::await(Api().getSession());
    QVERIFY(!r);
    QCOMPARE(failureText(r.error()), QStringLiteral("El núcleo no está en marcha."));
  }

  void coreFailureIsFoundThroughWrappers() {
    CoreFailure f{409, "X", "m"};
    auto twice = ClientError::wrapping(ClientError::wrapping(ClientError::core(f)));
    QCOMPARE(CoreFailure::from(twice), std::optional(f));
    QCOMPARE(failureText(twice), QStringLiteral("m"));
    // Looking through wrappers must not invent a core failure where the innermost error is of
    // another kind.
    QVERIFY(!CoreFailure::from(ClientError::wrapping(ClientError::noCore())));
  }

  // Large answers are decoded on a worker thread; small ones at once. Both
  // give the same record, and the answer's bytes outlive the decoding.
  void largeAnswersDecodeAside_data() {
    QTest::addColumn<int>("padding");
    QTest::newRow("small") << 100;
    // 128 KiB is 131,072 bytes, so the row of 100 stays well below it and this one is above.
    QTest::newRow("over 128 KiB") << 200'000;
    // The padding alone is 4 MiB and the other keys push the body past it, so the limit on
    // printable pages must not apply here.
    QTest::newRow("4 MiB") << 4'194'304;
  }
  void largeAnswersDecodeAside() {
    QFETCH(int, padding);
    // The padding key is not part of a session: it makes the answer large and has to be ignored.
    QByteArray body = "{\"online\":true,\"user\":null,\"padding\":\"" + QByteArray(padding, 'x') + "\"}";
    for (int i = 0; i < 3; ++i) {
      auto r = sessionFrom(testing::httpAnswer(200, body));
      QVERIFY(r);
      QVERIFY(r->online);
    }
  }

  // A printable page is read up to 4 MiB, whether or not its length is
  // declared; past that it fails with its own text.
  void printablePageLimit_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("read");
    QTest::newRow("4 MiB") << Api::kMaxPage << false << true;
    QTest::newRow("4 MiB + 1") << Api::kMaxPage + 1 << false << false;
    // With no length announced the size shows only as the bytes arrive, so the limit has to hold
    // during the reading too.
    QTest::newRow("4 MiB + 1, length not declared") << Api::kMaxPage + 1 << true << false;
    QTest::newRow("4 MiB, length not declared") << Api::kMaxPage << true << true;
  }
  void printablePageLimit() {
    QFETCH(qint64, size);
    QFETCH(bool, chunked);
    QFETCH(bool, read);
    QByteArray page(size, 'x');
    testing::ScriptedServer server([&](const QByteArray&) {
      if (!chunked) return testing::httpAnswer(200, page, "text/html; charset=utf-8");
      // No Content-Length: the body ends when the connection closes.
      return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + page;
    });
    auto r = testing::await(Api(&nam_, QUrl(server.base()), kToken).printable("groups", "c", std::nullopt));
    QCOMPARE(bool(r), read);
    if (read) {
      QCOMPARE(r->size(), size);
    } else {
      QCOMPARE(r.error().kind(), ClientError::Kind::pageTooLarge);
      QCOMPARE(failureText(r.error()), QStringLiteral("La página para imprimir pasa de 4 MiB."));
    }
  }

  // A change whose answer does not come in time fails on screen, yet goes on:
  // the next change of one of its rows is sent only once it has its answer
  // (so the core applies the two in the order they were made); other rows
  // and loads do not wait. A change counts as in flight until its request
  // has ended, so a quit still waits for it.
  void changesOfOneRowTakeTurns_data() {
    QTest::addColumn<Call>("second");
    QTest::addColumn<bool>("waits");
    // Makes a Call that stores a result for `match`. The lambda copies only the pointer, so
    // `match` must be a string literal or something else that outlives the row.
    auto result = [](const char* match, int64_t p1, int64_t p2) -> Call {
      return [=](Api a) { return failureOf(a.setResult(match, sets(p1, p2))); };
    };
    QTest::newRow("the same match's result again") << result("m1", 5, 11) << true;
    QTest::newRow("the same match's players swapped")
        << Call([](Api a) { return failureOf(a.swapPlayers("m1")); }) << true;
    // m1 comes second in the list on purpose: a round has to wait for each match it names, not
    // just for the first.
    QTest::newRow("a round naming the match") << Call([](Api a) {
      wire::ScheduleBody body;
      for (const char* m : {"m2", "m1"}) body.items.push_back(wire::ScheduleItem{m, {}, wire::Opt<int64_t>::of(3)});
      return failureOf(a.scheduleRound(body));
    }) << true;
    QTest::newRow("another match's result") << result("m2", 11, 5) << false;
    // It carries the same id, m1, but changes nothing, so it has no turn to wait for.
    QTest::newRow("a load of the match") << Call([](Api a) { return failureOf(a.getTournament("m1")); }) << false;
  }
  void changesOfOneRowTakeTurns() {
    QFETCH(Call, second);
    QFETCH(bool, waits);
    // Shortens the wait for an answer, so that both calls give up quickly while the server holds
    // their requests.
    testing::AnswerLimit limit(std::chrono::milliseconds(300));
    testing::ScriptedServer server([](const QByteArray&) { return QByteArray(); });  // holds every request
    ChangesInFlight changes;
    // Each Call gets a copy of this Api. The copies point to the same `changes`, which is how the
    // second call learns of the first.
    const Api api(&nam_, QUrl(server.base()), kToken, &changes);
    const QString mayLand = QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda.");

    auto first = testing::await(failureOf(api.setResult("m1", sets(11, 5))));
    QVERIFY(first);
    QCOMPARE(failureText(*first), mayLand);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(changes.count(), 1);  // given up on screen, still on its way

    auto next = testing::await(second(api));  // it too gives up on screen
    QVERIFY(next);
    // A load is given up: its text says nothing of landing.
    QCOMPARE(failureText(*next), QTest::currentDataTag() == QByteArray("a load of the match")
                                     ? QStringLiteral("El núcleo no respondió a tiempo.")
                                     : mayLand);
    // A waiting change has given up without being sent: the server has still seen only the first
    // request. Its turn comes later all the same.
    QCOMPARE(server.requests.size(), waits ? 1 : 2);
    // Ends the first request. In the waiting rows this is what lets the second one go out, so the
    // count then reaches 2; in the others it is 2 already.
    QVERIFY(server.release(testing::httpAnswer(200, "{}")));
    QTRY_COMPARE(server.requests.size(), 2);
    // Answers whatever is still held, until release finds nothing more. Without this the count
    // below could not come down to 0.
    while (server.release(testing::httpAnswer(200, "{}"))) {
    }
    QTRY_COMPARE(changes.count(), 0);
  }

  // The same creation asked for again under its id waits for the first.
  void aRepeatedCreationWaitsForTheFirst() {
    testing::AnswerLimit limit(std::chrono::milliseconds(300));
    testing::ScriptedServer server([](const QByteArray&) { return QByteArray(); });
    ChangesInFlight changes;
    const Api api(&nam_, QUrl(server.base()), kToken, &changes);
    // True means that the call failed: it was given up while its request stayed open.
    QVERIFY(testing::await(failureOf(api.createPlayer(player("Camila Rojass")))));
    QVERIFY(testing::await(failureOf(api.createPlayer(player("Camila Rojas")))));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests[0].contains("Camila Rojass"));
    QVERIFY(server.release(testing::httpAnswer(201, "{}")));
    QTRY_COMPARE(server.requests.size(), 2);
    // The closing quote matters: without it, "Camila Rojas" would also match the first body's
    // "Camila Rojass".
    QVERIFY(server.requests[1].contains("\"Camila Rojas\""));
    // A refusal ends a change as much as a success does, so the count still falls to 0.
    QVERIFY(server.release(testing::httpAnswer(409, R"({"code":"ALREADY_EXISTS","msg":"x","status":"error"})")));
    QTRY_COMPARE(changes.count(), 0);
  }

  // Against the real core: the bodies the client writes are the ones the
  // core reads, and its answers decode.
  void theRealCoreUnderstandsTheClient() {
    testing::Running core;
    QVERIFY(core.start());
    Api api = core.api();

    wire::TournamentBody t;
    t.name = "Copa & Cía / 1";
    t.date = "2025-03-07";
    wire::CategoryBody c;
    c.name = "Todo competidor";
    c.format = "single_elim";
    t.categories.push_back(c);
    auto created = testing::await(api.createTournament(t));
    // The error is read only when there is one; on success the message is an empty text.
    QVERIFY2(created, created ? "" : qPrintable(failureText(created.error())));
    QCOMPARE(created->categories.size(), size_t(1));
    QString id = qs(created->id);

    auto desk = testing::await(api.getControlDesk(id));
    QVERIFY(desk);
    QCOMPARE(desk->categories.size(), size_t(1));

    auto missing = testing::await(api.getTournament("00000000-0000-4000-8000-000000000000"));
    QVERIFY(!missing);
    QCOMPARE(CoreFailure::from(missing.error()),
             std::optional(CoreFailure{404, "TOURNAMENT_NOT_FOUND", "tournament not found"}));

    // A search text with the query's own delimiters reaches the core as typed.
    wire::PlayerBody p;
    p.tournament_id = created->id;
    p.name = "Ana & Bea + Cía";
    QVERIFY(testing::await(api.createPlayer(p)));
    // The text matches from the last letter of "Ana" to the C of "Cía", in lower case. Sent
    // unescaped, the & would cut the query short and the + could be read as a space.
    auto found = testing::await(api.searchPlayers("a & bea + c", 10));
    QVERIFY(found);
    QCOMPARE(found->players.size(), size_t(1));
    QCOMPARE(found->players[0].name, std::string("Ana & Bea + Cía"));
    // A search text too long for the request's header is refused; asking
    // again cannot mend it.
    auto tooLong = testing::await(api.searchPlayers(QString(12'000, QChar(u'ñ')), 10));
    // Each ñ is two bytes in UTF-8 and six characters once percent-encoded, so 12,000 of them take
    // 72,000 bytes, over the core's maximum of 65,536.
    QVERIFY(!tooLong);
    QCOMPARE(CoreFailure::from(tooLong.error())->code, QStringLiteral("HEADER_TOO_LARGE"));
    QCOMPARE(failureText(tooLong.error()), QStringLiteral("El texto enviado es demasiado largo para el núcleo: acórtalo."));
    QVERIFY(!retryHelps(tooLong.error()));

    auto groups = testing::await(api.listGroups(qs(created->categories[0].id)));
    QVERIFY(groups);
    // A new category without groups is a success with an empty list, while a bracket not yet made
    // is a failure with a code of its own.
    QVERIFY(groups->empty());
    auto bracket = testing::await(api.getBracket(qs(created->categories[0].id)));
    QVERIFY(!bracket);
    QCOMPARE(CoreFailure::from(bracket.error())->code, QStringLiteral("NO_BRACKET"));
  }
};

// Gives the tests an event loop, which the network calls and coroutines need, without asking for a
// display.
QTEST_GUILESS_MAIN(ApiTest)
#include "api_test.moc"
