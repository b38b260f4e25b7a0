#include "app/ui/desk/print_service.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

#include "app/kit/wake.hpp"

namespace quelvas::ui {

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
    kit::Wake ended(limit);
    ended.on(&process, &QProcess::finished);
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
      kit::Wake gone(std::chrono::milliseconds(2000));
      gone.on(&process, &QProcess::finished);
      process.kill();
      co_await qCoro(&gone, &kit::Wake::fired);
      co_return run;
    }
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  co_return run;
}

QCoro::Task<PrintService> askPrintService() {
  PrintService service;
  // "-r": whether the server runs (it only connects: a hung server still
  // "runs"); "-e": its queues, which needs its answer.
  QStringList args;
  args << QStringLiteral("-r") << QStringLiteral("-e");
  ProgramRun run = co_await runProgram(QStringLiteral("lpstat"), args, PrintService::limit(), true);
  if (!run.started) co_return service;  // unknown
  if (run.timedOut) {
    service.state = PrintService::State::silent;
    co_return service;
  }
  const QStringList lines = QString::fromLocal8Bit(run.out).split(u'\n', Qt::SkipEmptyParts);
  if (lines.value(0).trimmed() != QLatin1String("scheduler is running")) {
    service.state = PrintService::State::stopped;
    co_return service;
  }
  service.state = PrintService::State::answers;
  for (qsizetype i = 1; i < lines.size(); ++i) service.printers << lines[i].trimmed();
  co_return service;
}

}  // namespace quelvas::ui
