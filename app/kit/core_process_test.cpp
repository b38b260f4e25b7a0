/*
 * Runs CoreProcess::launch and stop against real child processes: the core's own binary, and small
 * shell scripts that play a core behaving in one particular way. The scripts are written to one
 * temporary directory shared by the tests, and the launches are awaited, so each test reads as a
 * plain sequence. Failed starts are judged by the sentence LaunchError::description gives, since
 * that is what the user sees. Two table-driven tests hold the rows for start-up failures and for
 * log prefixes.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "app/kit/core_process.hpp"
#include "app/kit/testing/kit_testing.hpp"

using namespace quelvas::kit;
using namespace std::chrono_literals;

class CoreProcessTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // A stand-in "core": a shell script with `body` after the shebang.
  QString script(const QString& name, const QByteArray& body) {
    // A name used twice overwrites the earlier script, so tests that share dir_ need names of
    // their own.
    QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // A newly created file has no execute permission, and without it the launch would end as "No
    // se encontró el núcleo".
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  static CoreProcess::Launched launch(const QString& binary, std::chrono::milliseconds limit = 15s) {
    // This directory is deleted as soon as the launch has ended, even if the child still runs, so
    // the helper suits only scripts that leave their data directory alone.
    QTemporaryDir data;
    return testing::await(CoreProcess::launch(binary, data.path(), {}, limit));
  }

 private slots:
  void theRealCoreAnnouncesAndStops() {
    QTemporaryDir data;
    auto core = testing::await(CoreProcess::launch(testing::coreBinary(), data.path(), {"--cuentas", "", "--api", ""}));
    // error() may be asked only of a failed launch, hence the condition inside the message.
    QVERIFY2(core, core ? "" : qPrintable(core.error().description()));
    auto& c = **core;
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(c.token()).hasMatch());
    QCOMPARE(c.baseURL().toString(), QStringLiteral("http://127.0.0.1:%1/v1").arg(c.announce().port));
    QCOMPARE(c.announce().protocol, 1);
    QVERIFY(c.isRunning());
    // The lock file shows that the core works in the directory it was given; after the stop it has
    // to be gone.
    QVERIFY(QFile::exists(data.filePath("quelvas-core.lock")));

    // The core's own answer to a request with the token.
    QNetworkAccessManager nam;
    auto session = testing::await(Api(&nam, c.baseURL(), c.token()).getSession());
    QVERIFY(session);

    // The spy must exist before the stop, because the signal can come while stop is still being
    // awaited.
    QSignalSpy exited(&c, &CoreProcess::exited);
    testing::await(c.stop(5s));
    // wait() sees only later emissions, so the count is checked first: a signal already received
    // would otherwise cost the full 5 s and fail.
    QVERIFY(exited.count() == 1 || exited.wait(5000));
    QVERIFY(!c.isRunning());
    QVERIFY(!QFile::exists(data.filePath("quelvas-core.lock")));
  }

  // The core's log reaches our standard error, also the lines it wrote
  // before its announce line (here where its session is kept, logged at every
  // start with an account service).
  void theCoreLogReachesOurStandardError() {
    QTemporaryFile caught;
    QVERIFY(caught.open());
    // Swaps descriptor 2 itself, which also covers output a child writes through an inherited
    // descriptor. Being a destructor, the way back also runs when a failed QVERIFY returns from
    // the test early.
    struct Redirect {
      int saved;
      explicit Redirect(int to) : saved(::dup(STDERR_FILENO)) { ::dup2(to, STDERR_FILENO); }
      ~Redirect() {
        // Text still buffered in stderr has to go out before the swap back, or it would miss the
        // file.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
      }
    };
    QTemporaryDir data;
    {
      Redirect redirect(caught.handle());
      // Declared after the redirect and so destroyed before it: whatever is written during the
      // release is still caught.
      auto core = testing::await(CoreProcess::launch(testing::coreBinary(), data.path(), {"--api", ""}));
      QVERIFY(core);
      testing::await((*core)->stop(5s));
      QVERIFY(!(*core)->isRunning());
    }
    // Opened anew by name to read from the beginning; the handle in `caught` shares its file
    // offset with the descriptor that was written through.
    QFile log(caught.fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QString said = QString::fromUtf8(log.readAll());
    QVERIFY2(QRegularExpression(QStringLiteral(R"(\[quelvas-core\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d sesión guardada en: )"))
                 .match(said)
                 .hasMatch(),
             qPrintable(said));
  }

  void tokensDifferEveryTime() {
    auto a = newStartupToken();
    auto b = newStartupToken();
    QVERIFY(a && b);
    QCOMPARE(a->size(), 64);
    QVERIFY(*a != *b);
  }

  // The token arrives followed by exactly one newline, and the pipe stays open.
  void theCoreReceivesItsTokenLine() {
    QString got = dir_.filePath("token-got");
    // 65 bytes are the 64 digits plus the newline, so head returns without needing the end of
    // input. The cat then lives until the pipe is closed, which is what the isRunning check relies
    // on.
    QString path = script("token.sh", "head -c 65 > '" + got.toUtf8() +
                                          "'\n"
                                          "echo '{\"port\":50123,\"protocol\":1,\"sync_protocol\":1,\"version\":\"0.1.0\"}'\n"
                                          "cat > /dev/null\n");
    auto core = launch(path);
    QVERIFY(core);
    QCOMPARE((*core)->baseURL().toString(), QStringLiteral("http://127.0.0.1:50123/v1"));
    QVERIFY((*core)->isRunning());  // still reading its standard input
    QFile f(got);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The script announces itself only after head has finished, so the file is complete once
    // launch has succeeded.
    QCOMPARE(f.readAll(), (*core)->token().toLatin1() + '\n');
    testing::await((*core)->stop(5s));
    QVERIFY(!(*core)->isRunning());
  }

  // Each row is a script body and the exact sentence expected. Where a script sleeps after its
  // announce line, the refusal has to come from the line itself and not from the child's exit.
  void launchFailures_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("exits silently") << QByteArray("exit 0\n") << "El núcleo no arrancó.";
    // The blanks and line ends around the text are trimmed before it follows the colon.
    QTest::newRow("says why on stderr") << QByteArray("echo '  no hay base de datos \n' >&2\nexit 1\n")
                                        << "El núcleo no arrancó: no hay base de datos";
    QTest::newRow("protocol 2")
        << QByteArray("read t\necho '{\"port\":1,\"protocol\":2,\"sync_protocol\":1,\"version\":\"9\"}'\nsleep 30\n")
        << "El núcleo habla el protocolo 2 y esta app el 1. Reinstala la app.";
    // An announce line lacking a field is no announce, and what the child said on standard error
    // becomes the reason.
    QTest::newRow("no sync_protocol")
        << QByteArray("read t\necho 'falta algo' >&2\necho '{\"port\":1,\"protocol\":1,\"version\":\"9\"}'\nsleep 30\n")
        << "El núcleo no arrancó: falta algo";
    QTest::newRow("port as text")
        << QByteArray("read t\necho '{\"port\":\"80\",\"protocol\":1,\"sync_protocol\":1,\"version\":\"9\"}'\n")
        << "El núcleo no arrancó.";
    QTest::newRow("not JSON") << QByteArray("read t\necho 'listo en 4000'\n") << "El núcleo no arrancó.";
    // 70000 is above 65535, the highest TCP port, so a well-formed line is still refused.
    QTest::newRow("port out of range")
        << QByteArray("read t\necho '{\"port\":70000,\"protocol\":1,\"sync_protocol\":1,\"version\":\"9\"}'\nsleep 30\n")
        << "El núcleo no arrancó: anunció un puerto inválido (70000)";
    // The bytes FF and FE never occur in UTF-8, so no reason is shown instead of garbled text.
    QTest::newRow("invalid UTF-8 on stderr") << QByteArray("printf '\\377\\376' >&2\nexit 1\n")
                                             << "El núcleo no arrancó.";
    QTest::newRow("its log lines, without their prefix")
        << QByteArray("printf '[quelvas-core] 2026/03/07 09:15:02 sesión guardada en: archivo\\n"
                      "[quelvas-core] 2026/03/07 09:15:02 no se pudo abrir la base\\n' >&2\nexit 1\n")
        << "El núcleo no arrancó: sesión guardada en: archivo\nno se pudo abrir la base";
  }
  void launchFailures() {
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    // The row's tag names the script, so "protocol 2" runs fail-protocol-2.sh and no row
    // overwrites another's.
    auto core = launch(script(QString("fail-%1.sh").arg(QTest::currentDataTag()).replace(' ', '-'), body));
    QVERIFY(!core);
    QCOMPARE(core.error().description(), shown);
  }

  // Only a log line's own prefix goes: the name and the local time at its start.
  void logPrefixes_data() {
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one line") << "[quelvas-core] 2026/03/07 09:15:02 disco lleno" << "disco lleno";
    QTest::newRow("every line") << "[quelvas-core] 2026/03/07 09:15:02 uno\n[quelvas-core] 2026/03/07 09:15:03 dos"
                                << "uno\ndos";
    QTest::newRow("other lines stay") << "AddressSanitizer: x\n[quelvas-core] 2026/03/07 09:15:02 dos"
                                      << "AddressSanitizer: x\ndos";
    QTest::newRow("not at the start") << "ver [quelvas-core] 2026/03/07 09:15:02 x"
                                      << "ver [quelvas-core] 2026/03/07 09:15:02 x";
    QTest::newRow("no time") << "[quelvas-core] sin hora" << "[quelvas-core] sin hora";
  }
  void logPrefixes() {
    QFETCH(QString, said);
    QFETCH(QString, shown);
    QCOMPARE(withoutLogPrefix(said), shown);
  }

  // The printf writes no newline and the script then ends, so the line is taken without its
  // terminator. The unknown key is ignored, and a sync_protocol of 7 is passed on, whereas a
  // different `protocol` fails the launch.
  void announceWithoutNewlineOrWithExtrasIsAccepted() {
    auto core = launch(script("no-newline.sh",
                              "read t\nprintf '{\"port\":4,\"protocol\":1,\"sync_protocol\":7,\"version\":\"x\",\"extra\":[]}'\n"));
    QVERIFY2(core, core ? "" : qPrintable(core.error().description()));
    QCOMPARE((*core)->announce().sync_protocol, 7);
  }

  void aCoreThatNeverAnswersIsGivenUp() {
    // The script sleeps far longer than the 300 ms limit, so only the limit can end this launch.
    auto core = launch(script("silent.sh", "sleep 30\n"), 300ms);
    QVERIFY(!core);
    QCOMPARE(core.error().description(), QStringLiteral("El núcleo no arrancó: no respondió a tiempo"));
  }

  void missingOrNotExecutable() {
    QString missing = dir_.filePath("nope/quelvas-core");
    auto core = launch(missing);
    QVERIFY(!core);
    QCOMPARE(core.error().description(), QStringLiteral("No se encontró el núcleo en %1.").arg(missing));

    // An existing file without execute permission is reported just like a missing one, with its
    // path.
    QString plain = dir_.filePath("plain");
    QFile f(plain);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    core = launch(plain);
    QVERIFY(!core);
    QCOMPARE(core.error().description(), QStringLiteral("No se encontró el núcleo en %1.").arg(plain));
  }

  // A core that ignores the end of its standard input is asked to terminate
  // once the time is up; one that already exited is left alone.
  void stopTerminatesAStubbornCore() {
    QString termed = dir_.filePath("termed");
    // The loop never reads its input, so closing it has no effect. The sleeps are short because a
    // shell runs its trap only after the current command has ended.
    auto core = launch(script("stubborn.sh",
                              "read t\necho '{\"port\":5,\"protocol\":1,\"sync_protocol\":1,\"version\":\"x\"}'\n"
                              "trap 'touch \"" + termed.toUtf8() + "\"; exit 0' TERM\nwhile true; do sleep 0.05; done\n"));
    QVERIFY(core);
    testing::await((*core)->stop(100ms));
    QVERIFY(!(*core)->isRunning());
    // stop does not wait after SIGTERM, so the trap may still be on its way and its file is polled
    // for.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(termed), 5000);
    testing::await((*core)->stop(100ms));  // a second stop does nothing
  }
};

// Child processes and awaited tasks need an event loop, hence an application object, though
// without a GUI.
QTEST_GUILESS_MAIN(CoreProcessTest)
#include "core_process_test.moc"
