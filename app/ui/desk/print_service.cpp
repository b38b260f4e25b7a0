/*
 * Runs command-line programs without blocking the event loop and turns what the print system's
 * tools print into plain values. Both queries go through the same runner and read its result in a
 * fixed order: whether the program started, then whether it ran out of time, and only then its
 * output. An early exit returns the result with its state as constructed or set to silent, so
 * callers must look at the state before using the lists.
 */
#include "app/ui/desk/print_service.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

#include "app/kit/wake.hpp"

namespace quelvas::ui {

// Shared by both queries. A program that overruns it can cost up to 2 s more while it is killed,
// so a query may take about 5 s.
std::chrono::milliseconds PrintService::limit() { return std::chrono::milliseconds(3000); }

QCoro::Task<ProgramRun> runProgram(QString program, QStringList args, std::chrono::milliseconds limit,
                                   bool cLocale) {
  ProgramRun run;
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    run.why = QStringLiteral("falta el programa %1").arg(program);
    co_return run;
  }
  QProcess process;
  process.setProgram(path);
  process.setArguments(args);
  if (cLocale) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
  }
  {
    // Set up and connected before start(), so that a program that ends or fails at once is still
    // noticed.
    kit::Wake ended(limit);
    ended.on(&process, &QProcess::finished);
    // QProcess does not emit finished when a program fails to start; without this the wait would
    // last the whole limit. A crash does emit finished, so other errors need nothing here.
    QObject::connect(&process, &QProcess::errorOccurred, &ended, [&](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) ended.fire();
    });
    process.start();
    co_await qCoro(&ended, &kit::Wake::fired);
    if (process.error() == QProcess::FailedToStart) {
      run.why = process.errorString();
      co_return run;
    }
    run.started = true;
    if (ended.timedOut()) {
      // Ended here: killed, then waited for (a killed process goes at once).
      run.timedOut = true;
      // The second wait is bounded too. The output of a timed-out run is not read, so out and err
      // stay as constructed.
      kit::Wake gone(std::chrono::milliseconds(2000));
      gone.on(&process, &QProcess::finished);
      process.kill();
      co_await qCoro(&gone, &kit::Wake::fired);
      co_return run;
    }
  }
  // The exit code means nothing after a crash, so -1 stands for one and the callers' tests against
  // 0 see a failure.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  co_return run;
}

QCoro::Task<PrintService> askPrintService() {
  PrintService service;
  // "-r": whether the server runs (it only connects: a hung server still
  // "runs"); "-e": its queues and "-d" its default, which need its answer.
  QStringList args;
  args << QStringLiteral("-r") << QStringLiteral("-e") << QStringLiteral("-d");
  // The C locale is needed because the lines below are matched against English text.
  ProgramRun run = co_await runProgram(QStringLiteral("lpstat"), args, PrintService::limit(), true);
  if (!run.started) co_return service;  // unknown
  if (run.timedOut) {
    service.state = PrintService::State::silent;
    co_return service;
  }
  const QStringList lines = QString::fromLocal8Bit(run.out).split(u'\n', Qt::SkipEmptyParts);
  // value(0) gives an empty string when nothing was printed, so no output also counts as stopped.
  if (lines.value(0).trimmed() != QLatin1String("scheduler is running")) {
    service.state = PrintService::State::stopped;
    co_return service;
  }
  service.state = PrintService::State::answers;
  static const QLatin1String kDefault("system default destination: ");
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    // A queue's name holds no space; the lines that do say the default.
    if (line.startsWith(kDefault)) {
      service.defaultPrinter = line.mid(kDefault.size()).trimmed();
    } else if (!line.contains(u' ')) {
      service.printers << line;
    }
  }
  // Keeps the default among the listed queues: with only "Sala" listed, a default of "Oficina" is
  // cleared.
  if (!service.printers.contains(service.defaultPrinter)) service.defaultPrinter.clear();
  co_return service;
}

// The pointer goes into the list itself, so it holds only while that list lives unchanged.
const PrinterOption* PrinterOptions::find(const QString& name) const {
  for (const PrinterOption& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// "PageSize/Media Size: Letter *A4" gives the name "PageSize", the text "Media Size", the choices
// "Letter" and "A4", and "A4" as chosen. Without a slash the name serves as the text too.
QList<PrinterOption> parsePrinterOptions(const QString& listed) {
  QList<PrinterOption> options;
  for (const QString& line : listed.split(u'\n', Qt::SkipEmptyParts)) {
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (colon <= 0) continue;
    PrinterOption o;
    const QString head = line.left(colon);
    const qsizetype slash = head.indexOf(u'/');
    o.name = slash < 0 ? head : head.left(slash);
    o.text = slash < 0 ? head : head.mid(slash + 1);
    for (QString choice : line.mid(colon + 2).split(u' ', Qt::SkipEmptyParts)) {
      if (choice.startsWith(u'*')) {
        choice.remove(0, 1);
        o.chosen = choice;
      }
      o.choices << choice;
    }
    if (o.name.isEmpty() || o.choices.isEmpty()) continue;
    // With no starred choice the first one counts as chosen, so a kept option has a non-empty
    // choice list and a choice from it.
    if (o.chosen.isEmpty()) o.chosen = o.choices.first();
    options << o;
  }
  return options;
}

QCoro::Task<PrinterOptions> askPrinterOptions(QString printer) {
  PrinterOptions read;
  QStringList args;
  args << QStringLiteral("-p") << printer << QStringLiteral("-l");
  // In the organiser's language: a driver's texts may be translated.
  ProgramRun run = co_await runProgram(QStringLiteral("lpoptions"), args, PrintService::limit());
  if (!run.started) co_return read;
  if (run.timedOut) {
    read.state = PrinterOptions::State::silent;
    co_return read;
  }
  // lpoptions says on its error output that it found no driver file, and
  // ends well all the same.
  if (run.exitCode != 0 || (run.out.trimmed().isEmpty() && !run.err.trimmed().isEmpty())) co_return read;
  read.state = PrinterOptions::State::answers;
  read.options = parsePrinterOptions(QString::fromLocal8Bit(run.out));
  co_return read;
}

}  // namespace quelvas::ui
