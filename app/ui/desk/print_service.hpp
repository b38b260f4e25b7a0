#pragma once
// What the print system (CUPS) answers, asked from a process of its own
// (`lpstat`) with a short time limit: a print server that hangs never holds
// the window. Asked before the print dialog opens (the dialog and every
// QPrinter ask the print server from the main thread, and wait on it), before
// the dialog sends a print to a printer, and after a print that failed, to
// say why.
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace quelvas::ui {

struct PrintService {
  enum class State {
    answers,  // it answered: `printers` are its queues (maybe none)
    stopped,  // it is not running
    silent,   // it did not answer within the time limit
    unknown,  // the print system's commands are not installed
  };
  State state = State::unknown;
  QStringList printers;

  // The time limit of one question.
  static std::chrono::milliseconds limit();
};

QCoro::Task<PrintService> askPrintService();

// A program run with a time limit, its output kept.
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

}  // namespace quelvas::ui
