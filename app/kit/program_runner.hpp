#pragma once
// A program run in a process of its own with a time limit, its output kept:
// a program that hangs (a print server's tool) never holds the window.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace quelvas::kit {

// How a program run went.
struct ProgramRun {
  bool started = false;
  bool timedOut = false;  // ended by us at the limit
  int exitCode = -1;      // when it ended by itself
  QByteArray out;
  QByteArray err;
  QString why;  // why it did not start
};

// Runs `program` (looked up on PATH) with `args` (each one argument: no
// shell); `cLocale`: with the C locale, for output read by the program.
QCoro::Task<ProgramRun> runProgram(QString program, QStringList args, std::chrono::milliseconds limit,
                                   bool cLocale = false);

}  // namespace quelvas::kit
