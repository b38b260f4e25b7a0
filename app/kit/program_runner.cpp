/*
 * Starts a program as a child process and suspends the calling coroutine until the process
 * finishes, fails to start or reaches the limit. One Wake joins these three endings, so the code
 * after the wait must work out which one came: failed start first, then timeout, then an end of
 * its own. The output is read just in that last case.
 */
#include "app/kit/program_runner.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

#include "app/kit/wake.hpp"

namespace quelvas::kit {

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
    // Its words in English, and the server's own (a reason) as they are.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
  }
  {
    Wake ended(limit);
    ended.on(&process, &QProcess::finished);
    // QProcess does not emit finished when the start fails, so without this connection the wait
    // would last until the limit. It is made before start(), which may report the failure at once.
    QObject::connect(&process, &QProcess::errorOccurred, &ended, [&](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) ended.fire();
    });
    process.start();
    co_await qCoro(&ended, &Wake::fired);
    if (process.error() == QProcess::FailedToStart) {
      run.why = process.errorString();
      co_return run;
    }
    run.started = true;
    if (ended.timedOut()) {
      // Ended here: killed, then waited for (a killed process goes at once).
      run.timedOut = true;
      Wake gone(std::chrono::milliseconds(2000));
      gone.on(&process, &QProcess::finished);
      process.kill();
      co_await qCoro(&gone, &Wake::fired);
      co_return run;
    }
  }
  // An exit code means nothing after a crash, so a crashed program gives -1.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  co_return run;
}

}  // namespace quelvas::kit
