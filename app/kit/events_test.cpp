/*
 * Checks the event stream in two layers. A table feeds chunks of bytes to a bare EventParser and
 * compares the events that come out, so framing, naming and trimming are tested without a network.
 * The other tests run a whole EventStream against a scripted HTTP server and take events through
 * next(), which covers reconnecting, a refused token and cancellation. In those tests the server
 * is declared before the stream, so the stream is destroyed first, while the server it asks still
 * exists.
 */
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "app/kit/events.hpp"
#include "app/kit/testing/kit_testing.hpp"

using namespace quelvas::kit;
using Events = QList<CoreEvent>;

// The table's columns pass through Qt's metatype system, which has to know the element type of
// Events.
Q_DECLARE_METATYPE(CoreEvent)

class EventsTest : public QObject {
  Q_OBJECT

 private slots:
  void parser_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<Events>("events");
    QTest::newRow("greeting comment and blank line")
        << QList<QByteArray>{": hola\n\n"} << Events{};
    QTest::newRow("named event") << QList<QByteArray>{"event: tournament.changed\ndata: {\"a\":1}\n\n"}
                                 << Events{{"tournament.changed", "{\"a\":1}"}};
    QTest::newRow("data without a name") << QList<QByteArray>{"data: x\n"} << Events{{"message", "x"}};
    // A name serves one data line only: after "1" goes out as sync.status, the name falls back to
    // "message" for "2".
    QTest::newRow("one name, two data lines")
        << QList<QByteArray>{"event: sync.status\ndata: 1\ndata: 2\n"}
        << Events{{"sync.status", "1"}, {"message", "2"}};
    // Blank lines neither send an event nor reset the name; only a data line uses it up.
    QTest::newRow("name stays across blank lines")
        << QList<QByteArray>{"event: a\n\n\ndata: 1\n"} << Events{{"a", "1"}};
    QTest::newRow("empty data") << QList<QByteArray>{"data:\n"} << Events{{"message", ""}};
    QTest::newRow("CR-only lines") << QList<QByteArray>{"event: a\rdata: 1\rdata: 2\r"}
                                   << Events{{"a", "1"}, {"message", "2"}};
    // The LF that opens the second chunk belongs to the CR that closed the first, so the parser
    // must remember that CR between two feeds.
    QTest::newRow("CRLF split across chunks")
        << QList<QByteArray>{"event: a\r", "\ndata: 1\r", "\n\r\n"} << Events{{"a", "1"}};
    QTest::newRow("line split across chunks") << QList<QByteArray>{"da", "ta: {\"x\"", ":2}\n"}
                                              << Events{{"message", "{\"x\":2}"}};
    QTest::newRow("prefix not at the start") << QList<QByteArray>{" data: 1\n"} << Events{};
    QTest::newRow("prefix in other case") << QList<QByteArray>{"DATA: 1\nEvent: a\ndata: 2\n"}
                                          << Events{{"message", "2"}};
    // The bytes c2 a0 are a no-break space in UTF-8.
    QTest::newRow("tabs and no-break spaces trimmed")
        << QList<QByteArray>{"event:\t a \xc2\xa0\ndata: \t{} \n"} << Events{{"a", "{}"}};
    QTest::newRow("unfinished last line waits") << QList<QByteArray>{"data: 1"} << Events{};
  }
  void parser() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(Events, events);
    EventParser p;
    std::vector<CoreEvent> out;
    // One parser takes all the chunks, since a half-read line and a pending name must survive from
    // one feed to the next.
    for (const auto& c : chunks) p.feed(c, out);
    QCOMPARE(Events(out.begin(), out.end()), events);
  }

  // The reader takes events as they come, asks again after the body ends,
  // and stops asking once cancelled.
  void readsReconnectsAndStops() {
    // Sent back as the data, so each event tells which request it came from: "2" can only come
    // from a second connection.
    int served = 0;
    testing::ScriptedServer server([&](const QByteArray& request) {
      ++served;
      if (!request.contains("Authorization: Bearer tok\r\n")) return testing::httpAnswer(401, "");
      return testing::httpAnswer(200, "event: tournament.changed\ndata: " + QByteArray::number(served) + "\n\n",
                                 "text/event-stream");
    });
    EventStream stream(QUrl(server.base()), QStringLiteral("tok"));
    auto first = testing::await(stream.next());
    QVERIFY(first);
    QCOMPARE(first->name, QStringLiteral("tournament.changed"));
    QCOMPARE(first->data, QByteArray("1"));
    auto second = testing::await(stream.next());  // after the one-second pause
    QVERIFY(second);
    QCOMPARE(second->data, QByteArray("2"));
    QVERIFY(server.requests.first().startsWith("GET /v1/events HTTP/1.1"));

    stream.cancel();
    QVERIFY(stream.cancelled());
    QVERIFY(!testing::await(stream.next()));
  }

  // A refusal carries no data line: nothing is delivered, and the reader
  // keeps asking.
  void refusedStreamDeliversNothingAndRetries() {
    testing::ScriptedServer server([](const QByteArray&) {
      return testing::httpAnswer(401, R"({"code":"UNAUTHORIZED","msg":"no","status":"error"})");
    });
    EventStream stream(QUrl(server.base()), QStringLiteral("wrong"));
    QSignalSpy asked(&stream, &EventStream::connecting);
    // Two attempts lie about one second apart, so five seconds leave room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(asked.count() >= 2, 5000);
    QCOMPARE(stream.backlog(), size_t(0));
  }

  // A consumer waiting for the next event is woken by the cancellation.
  void cancelWakesAWaitingConsumer() {
    testing::ScriptedServer server([](const QByteArray&) { return QByteArray(); });
    EventStream stream(QUrl(server.base()), QStringLiteral("tok"));
    bool ended = false;
    // The captures live in this closure, not in the coroutine's frame, so the closure has to
    // outlive the task.
    auto waiting = [&]() -> QCoro::Task<> {
      auto e = co_await stream.next();
      ended = !e;
    };
    // A QCoro task starts running when it is called, so the consumer is already waiting in next()
    // when cancel() comes.
    auto task = waiting();
    stream.cancel();
    testing::await(std::move(task));
    QVERIFY(ended);
  }
};

QTEST_GUILESS_MAIN(EventsTest)
#include "events_test.moc"
