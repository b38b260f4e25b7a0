#include "app/print/print_service.hpp"

#include <QRegularExpression>

#include "app/kit/program_runner.hpp"

namespace quelvas::print {

std::chrono::milliseconds PrintService::limit() { return std::chrono::milliseconds(3000); }

namespace {

Polling gPolling;

// The words CUPS puts where the organiser gave no reason: they say nothing
// the state does not.
bool saysNothing(const QString& reason) {
  for (const char* plain : {"Paused", "Rejecting Jobs", "reason unknown"}) {
    if (reason.compare(QLatin1String(plain), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

Polling polling() { return gPolling; }
void setPolling(const Polling& p) { gPolling = p; }

PrintService parsePrintService(const QString& listed) {
  PrintService service;
  const QStringList lines = listed.split(u'\n', Qt::SkipEmptyParts);
  if (lines.value(0).trimmed() != QLatin1String("scheduler is running")) {
    service.state = PrintService::State::stopped;
    return service;
  }
  service.state = PrintService::State::answers;
  static const QLatin1String kDefault("system default destination: ");
  static const QRegularExpression printerLine(QStringLiteral("^printer (\\S+) (is idle|now printing|disabled)"));
  static const QRegularExpression acceptLine(QStringLiteral("^(\\S+) (not )?accepting requests"));
  QString about;  // the printer the reason lines below a line are about
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString& raw = lines[i];
    // A line that starts with a tab is the server's reason for the line above.
    if (raw.startsWith(u'\t')) {
      const QString reason = raw.trimmed();
      if (!about.isEmpty() && !reason.isEmpty() && !saysNothing(reason)) service.states[about].reason = reason;
      continue;
    }
    const QString line = raw.trimmed();
    about.clear();
    if (line.startsWith(kDefault)) {
      service.defaultPrinter = line.mid(kDefault.size()).trimmed();
    } else if (const auto m = printerLine.match(line); m.hasMatch()) {
      about = m.captured(1);
      service.states[about].stopped = m.captured(2) == QLatin1String("disabled");
    } else if (const auto a = acceptLine.match(line); a.hasMatch()) {
      about = a.captured(1);
      service.states[about].accepting = a.captured(2).isEmpty();
    } else if (!line.contains(u' ')) {
      // A queue's name holds no space: the lines that do say something else.
      service.printers << line;
    }
  }
  if (!service.printers.contains(service.defaultPrinter)) service.defaultPrinter.clear();
  // Only what keeps a printer from printing is kept.
  for (auto it = service.states.begin(); it != service.states.end();) {
    if (!service.printers.contains(it.key()) || (!it->stopped && it->accepting)) {
      it = service.states.erase(it);
    } else {
      ++it;
    }
  }
  return service;
}

QCoro::Task<PrintService> askPrintService() {
  // "-r": whether the server runs (it only connects: a hung server still
  // "runs"); "-e": its queues, "-d" its default, "-p" whether each one is
  // stopped and "-a" whether it takes jobs, which need its answer.
  QStringList args;
  args << QStringLiteral("-r") << QStringLiteral("-e") << QStringLiteral("-d") << QStringLiteral("-p")
       << QStringLiteral("-a");
  kit::ProgramRun run = co_await kit::runProgram(QStringLiteral("lpstat"), args, PrintService::limit(), true);
  PrintService service;
  if (!run.started) co_return service;  // unknown
  if (run.timedOut) {
    service.state = PrintService::State::silent;
    co_return service;
  }
  co_return parsePrintService(QString::fromUtf8(run.out));
}

const PrinterOption* PrinterOptions::find(const QString& name) const {
  for (const PrinterOption& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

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
  kit::ProgramRun run = co_await kit::runProgram(QStringLiteral("lpoptions"), args, PrintService::limit());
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

}  // namespace quelvas::print
