/*
 * Finds out what became of a queued print job by running the print system's command-line tools and
 * reading their output. followJob first gets the server's address, writes the ipptool question to
 * a temporary file, then repeats a round: ask, parse the answer into a JobState, and for a pending
 * job look at the printer too. It ends on a settled state or when the time is up. Failures to ask
 * come back as stages of JobState, not as errors.
 */
#include "app/print/print_follow.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorosignal.h>

#include "app/kit/program_runner.hpp"
#include "app/kit/wake.hpp"
#include "app/print/print_service.hpp"

namespace quelvas::print {

namespace {

// The question ipptool puts to the server: the job's state, why, and what
// the printer said while it had it.
constexpr char kJobQuestion[] =
    "{\n"
    "  OPERATION Get-Job-Attributes\n"
    "  GROUP operation-attributes-tag\n"
    "  ATTR charset attributes-charset utf-8\n"
    "  ATTR naturalLanguage attributes-natural-language en\n"
    "  ATTR uri job-uri $uri\n"
    "  ATTR keyword requested-attributes job-state,job-state-reasons,job-printer-state-message\n"
    "  STATUS successful-ok\n"
    "  DISPLAY job-state\n"
    "  DISPLAY job-state-reasons\n"
    "  DISPLAY job-printer-state-message\n"
    "}\n";

// Where the print server is, as its clients reach it: "host:port", or the
// path of its local socket (written into an address as one name).
QCoro::Task<QString> serverAddress() {
  QStringList args;
  args << QStringLiteral("-H");
  const QString lpstat = QStringLiteral("lpstat");
  kit::ProgramRun run = co_await kit::runProgram(lpstat, args, PrintService::limit(), true);
  const QString server = QString::fromUtf8(run.out).section(u'\n', 0, 0).trimmed();
  // An empty result makes followJob give up with the default stage, unknowable.
  if (!run.started || run.timedOut || run.exitCode != 0 || server.isEmpty() || server.contains(u' ')) co_return {};
  // A socket path must become a single name, or its slashes would read as parts of the address:
  // "/run/a.sock" becomes "%2Frun%2Fa.sock".
  if (server.startsWith(u'/')) co_return QString::fromLatin1(QUrl::toPercentEncoding(server));
  co_return server;
}

QCoro::Task<JobState> askJobState(QString uri, QString question) {
  const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(PrintService::limit()).count());
  QStringList args;
  // ipptool's own timeout is one second under the process limit but at least 1: a limit of 5 s
  // gives 4.
  args << QStringLiteral("-T") << QString::number(std::max(1, seconds - 1)) << QStringLiteral("-t") << uri
       << question;
  const QString ipptool = QStringLiteral("ipptool");
  kit::ProgramRun run = co_await kit::runProgram(ipptool, args, PrintService::limit(), true);
  JobState state;
  // A timeout is unanswered, which is not settled, so followJob asks again; the other failures
  // stay unknowable, which ends the following.
  if (run.timedOut) state.stage = JobState::Stage::unanswered;
  if (!run.started || run.timedOut || run.exitCode != 0) co_return state;
  co_return parseJobState(QString::fromUtf8(run.out));
}

}  // namespace

bool JobState::settled() const {
  switch (stage) {
    // parseJobState never sets printerStopped; followJob must fill it in before it calls this.
    case Stage::pending: return printerStopped;
    case Stage::processing:
    case Stage::unanswered: return false;
    case Stage::unknowable:
    case Stage::held:
    case Stage::stopped:
    case Stage::canceled:
    case Stage::aborted:
    case Stage::completed: return true;
  }
  return true;
}

JobRequest requestOf(const QString& said) {
  // "<printer>-<number>": a printer's name may hold "-" itself.
  static const QRegularExpression request(QStringLiteral("(\\S+)-(\\d+)\\b"));
  // The greedy first group leaves only the last number for the id: "Sala-2-7" gives "Sala-2" and
  // 7. A number too big for int becomes 0, which followJob turns away.
  const auto m = request.match(said);
  if (!m.hasMatch()) return {};
  return {m.captured(1), m.captured(2).toInt()};
}

JobState parseJobState(const QString& listed) {
  // "job-state (enum) = pending" gives "job-state" and "pending"; the optional space also lets an
  // empty value match.
  static const QRegularExpression line(QStringLiteral("^\\s*([a-z-]+) \\([^)]*\\) = ?(.*)$"));
  static const QList<std::pair<QLatin1String, JobState::Stage>> stages = {
      {QLatin1String("pending"), JobState::Stage::pending},
      {QLatin1String("pending-held"), JobState::Stage::held},
      {QLatin1String("processing"), JobState::Stage::processing},
      {QLatin1String("processing-stopped"), JobState::Stage::stopped},
      {QLatin1String("canceled"), JobState::Stage::canceled},
      {QLatin1String("aborted"), JobState::Stage::aborted},
      {QLatin1String("completed"), JobState::Stage::completed},
  };
  JobState state;
  for (const QString& text : listed.split(u'\n')) {
    const auto m = line.match(text);
    if (!m.hasMatch()) continue;
    const QString value = m.captured(2).trimmed();
    if (m.captured(1) == QLatin1String("job-state")) {
      for (const auto& [name, stage] : stages) {
        // The whole value is compared, so "pending-held" is not taken for "pending"; a value not
        // in the table leaves the stage as it was.
        if (value == name) state.stage = stage;
      }
    } else if (m.captured(1) == QLatin1String("job-printer-state-message")) {
      state.reason = value;
    }
  }
  return state;
}

QCoro::Task<JobState> followJob(QString printer, int id) {
  // Taken before the server's address is asked for, so that wait counts towards followFor.
  const auto until = std::chrono::steady_clock::now() + polling().followFor;
  JobState state;
  if (id <= 0) co_return state;
  const QString server = co_await serverAddress();
  if (server.isEmpty()) co_return state;
  // Lives as long as this coroutine, since each round's ipptool reads it by name; it is removed on
  // return.
  QTemporaryFile question(QDir::temp().filePath(QStringLiteral("quelvas-trabajo-XXXXXX.test")));
  // Without the flush, the text could still sit in this process's buffer when ipptool opens the
  // file.
  if (!question.open() || question.write(kJobQuestion) < 0 || !question.flush()) co_return state;
  // Both values go in with one arg() call: chained calls would take the "%2" of an escaped
  // "%2Frun" for a place marker.
  const QString uri = QStringLiteral("ipp://%1/jobs/%2").arg(server, QString::number(id));
  const QString questionFile = question.fileName();
  for (;;) {
    state = co_await askJobState(uri, questionFile);
    if (state.stage == JobState::Stage::pending && !printer.isEmpty()) {
      // Waiting: on a printer that is stopped (the server may have stopped it
      // over this job), it waits until someone starts it again.
      const PrintService service = co_await askPrintService();
      if (const PrinterState said = service.stateOf(printer); said.stopped) {
        state.printerStopped = true;
        state.reason = said.reason;
      }
    }
    // Returns early if the next wait would end past the deadline: with 10 s to follow and 2 s
    // between rounds, a round ending at 9 s is the last. The state may then still be pending or
    // processing.
    if (state.settled() || std::chrono::steady_clock::now() + polling().followEvery > until) co_return state;
    // A new Wake each round, as its timer fires once; with no signal connected, it is a plain
    // pause that leaves the event loop running.
    kit::Wake next(polling().followEvery);
    co_await qCoro(&next, &kit::Wake::fired);
  }
}

}  // namespace quelvas::print
