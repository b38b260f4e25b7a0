#pragma once
// What the print system (CUPS) answers, asked through its command-line
// tools (`lpstat`, `lpoptions`), each in a process of its own with a short
// time limit: a print server that hangs never holds the window. Its printers,
// their states and the default fill the print dialog as it opens; a
// printer's options and state, when it is chosen; the server is asked again
// before a print goes to a printer, after it went (a stopped printer keeps
// it in its queue), and after a print that failed, to say why.
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace quelvas::print {

// Whether a printer prints now: a stopped one keeps the jobs it is sent in
// its queue; one that refuses jobs takes none. `reason`: the server's words
// for it, where it has some.
struct PrinterState {
  bool stopped = false;
  bool accepting = true;
  QString reason;

  bool operator==(const PrinterState&) const = default;
};

struct PrintService {
  enum class State {
    answers,  // it answered: `printers` are its queues (maybe none)
    stopped,  // it is not running
    silent,   // it did not answer within the time limit
    unknown,  // the print system's commands are not installed
  };
  State state = State::unknown;
  QStringList printers;
  QString defaultPrinter;  // the system's default; empty: none
  QHash<QString, PrinterState> states;  // by printer; none said: it prints

  PrinterState stateOf(const QString& printer) const { return states.value(printer); }

  // The time limit of one question.
  static std::chrono::milliseconds limit();
};

// How often, and for how long, the print server is asked again: a print
// dialog asks a server that did not answer, or was not running, every
// `askAgain` until it answers; a job sent to a printer is followed every
// `followEvery` for up to `followFor` (until the server prints, holds or
// stops it). Tests shorten them.
struct Polling {
  std::chrono::milliseconds askAgain{1000};
  std::chrono::milliseconds followEvery{500};
  std::chrono::milliseconds followFor{10000};
};
Polling polling();
void setPolling(const Polling& p);

QCoro::Task<PrintService> askPrintService();
// The service from what `lpstat -r -e -d -p -a` printed in the C locale.
PrintService parsePrintService(const QString& listed);

// One option of a printer's own (of its driver): its name, its text, its
// choices and the one it proposes.
struct PrinterOption {
  QString name;  // "Duplex", "PageSize", "ColorModel"...
  QString text;  // as its driver words it ("2-Sided Printing")
  QStringList choices;
  QString chosen;
};

// A printer's options, as `lpoptions -p NAME -l` lists them.
struct PrinterOptions {
  enum class State {
    answers,  // `options` are its options (maybe none)
    silent,   // the server did not answer within the time limit
    unknown,  // the options could not be read (no lpoptions, no driver file)
  };
  State state = State::unknown;
  QList<PrinterOption> options;

  const PrinterOption* find(const QString& name) const;
};

QCoro::Task<PrinterOptions> askPrinterOptions(QString printer);
// The options in `lpoptions -l`'s words: "Name/Text: *Chosen Other ...".
QList<PrinterOption> parsePrinterOptions(const QString& listed);

}  // namespace quelvas::print
