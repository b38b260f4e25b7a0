#include "app/print/print_job.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>

#include "app/kit/program_runner.hpp"
#include "app/print/print_follow.hpp"
#include "app/print/print_service.hpp"
#include "app/print/print_settings.hpp"

namespace quelvas::print {

namespace {

QString printFailure(const QString& why) { return QStringLiteral("No se pudo imprimir: %1").arg(why); }

// A sentence that goes on after a colon.
QString lowerFirst(const QString& text) { return text.left(1).toLower() + text.mid(1); }

// What the print system calls each way of printing on both sides.
QString sidesOption(PrintJob::Sides sides) {
  switch (sides) {
    case PrintJob::Sides::oneSided: return QStringLiteral("one-sided");
    case PrintJob::Sides::longEdge: return QStringLiteral("two-sided-long-edge");
    case PrintJob::Sides::shortEdge: return QStringLiteral("two-sided-short-edge");
  }
  return QStringLiteral("one-sided");
}

QString pagesWord(int n) { return n == 1 ? QStringLiteral("1 página") : QStringLiteral("%1 páginas").arg(n); }

// "la página 3", "las páginas 2 y 3", "las páginas 2 a 5", "las páginas 1, 3 y 5".
QString pagesPhrase(const QList<int>& pages) {
  if (pages.size() == 1) return QStringLiteral("la página %1").arg(pages.first());
  QStringList items;
  for (qsizetype i = 0; i < pages.size();) {
    qsizetype j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (j - i >= 2) {
      items << QStringLiteral("%1 a %2").arg(pages[i]).arg(pages[j]);
    } else {
      for (qsizetype k = i; k <= j; ++k) items << QString::number(pages[k]);
    }
    i = j + 1;
  }
  const QString last = items.takeLast();
  const QString listed = items.isEmpty() ? last : items.join(QStringLiteral(", ")) + QStringLiteral(" y ") + last;
  return QStringLiteral("las páginas ") + listed;
}

QString reasonSentence(const QString& reason) {
  return reason.isEmpty() ? QString() : QStringLiteral(" Motivo: «%1».").arg(reason);
}

// What the server did with a job it took and will not print; empty when it
// printed it (or may still).
QString jobEndFailure(const QString& printer, const JobState& end) {
  const QString check = QStringLiteral(
      " Revisa la impresora en la configuración de impresoras y vuelve a imprimir, o guarda la hoja como PDF.");
  switch (end.stage) {
    case JobState::Stage::stopped:
      return printFailure(QStringLiteral("el servicio de impresión detuvo el trabajo en «%1» y no sale.%2%3")
                              .arg(printer, reasonSentence(end.reason), check));
    case JobState::Stage::aborted:
      return printFailure(QStringLiteral("el servicio de impresión abandonó el trabajo en «%1».%2%3")
                              .arg(printer, reasonSentence(end.reason), check));
    case JobState::Stage::canceled:
      return printFailure(QStringLiteral("el trabajo se canceló en la cola de «%1» antes de salir.%2")
                              .arg(printer, reasonSentence(end.reason)));
    default: return {};
  }
}

// Why `lp` failed, in words: the print server is asked (a stopped one and a
// deleted queue give lp the same line); else what lp said, without the
// program's own name.
QCoro::Task<QString> whyNotPrinted(PrintJob job, kit::ProgramRun run) {
  const PrintService service = co_await askPrintService();
  switch (service.state) {
    case PrintService::State::silent: co_return printServiceSilent();
    case PrintService::State::stopped: co_return printServiceStopped();
    case PrintService::State::answers: {
      const QString printer = job.printer.isEmpty() ? service.defaultPrinter : job.printer;
      if (!job.printer.isEmpty() && !service.printers.contains(job.printer)) co_return printerGone(job.printer);
      if (const PrinterState state = service.stateOf(printer); !printer.isEmpty() && !state.accepting) {
        co_return printFailure(lowerFirst(printerRefusesText(printer, state.reason)));
      }
      break;
    }
    case PrintService::State::unknown: break;
  }
  static const QRegularExpression program(QStringLiteral("^(\\S*/)?lp:\\s*"));
  QString said = QString::fromLocal8Bit(run.err).trimmed().section(u'\n', 0, 0).remove(program);
  if (said.isEmpty()) said = QStringLiteral("el sistema de impresión no aceptó el trabajo.");
  co_return printFailure(said);
}

// Sends the PDF file at `path` to the job's printer with `lp`; once it is in
// the printer's queue, whether the printer is stopped (the job waits there).
QCoro::Task<Delivery> sendToPrinter(PrintJob job, QString path) {
  Delivery done;
  kit::ProgramRun run = co_await kit::runProgram(QStringLiteral("lp"), job.lpArguments(path),
                                       std::chrono::milliseconds(kLpLimitMs));
  if (!run.started) {
    if (QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty()) {
      done.failure = printFailure(QStringLiteral("falta el programa lp del sistema de impresión (CUPS)."));
    } else {
      done.failure = printFailure(run.why);
    }
    co_return done;
  }
  if (run.timedOut) {
    done.failure = printServiceSilent();
    co_return done;
  }
  if (run.exitCode != 0) {
    done.failure = co_await whyNotPrinted(std::move(job), std::move(run));
    co_return done;
  }
  // The server has it. On a printer that is stopped it waits in the queue;
  // else it is followed a short while: the server may still stop, hold or
  // abort it.
  const JobRequest request = requestOf(QString::fromLocal8Bit(run.out));
  const PrintService service = co_await askPrintService();
  QString printer = job.printer.isEmpty() ? service.defaultPrinter : job.printer;
  if (printer.isEmpty()) printer = request.printer;
  JobState end;
  if (const PrinterState state = service.stateOf(printer); !printer.isEmpty() && state.stopped) {
    end.stage = JobState::Stage::pending;
    end.printerStopped = true;
    end.reason = state.reason;
  } else {
    end = co_await followJob(printer, request.id);
  }
  if (end.printerStopped) {
    done.waits = true;
    done.note = QStringLiteral("No sale todavía: la impresora «%1» está detenida.%2 El trabajo espera en su cola y "
                               "saldrá cuando la vuelvan a poner en marcha.")
                    .arg(printer, reasonSentence(end.reason));
  } else if (end.stage == JobState::Stage::held) {
    done.waits = true;
    done.note = QStringLiteral("No sale todavía: el servicio de impresión retiene el trabajo en la cola de «%1».%2 "
                               "Saldrá cuando lo liberen en la cola de la impresora.")
                    .arg(printer, reasonSentence(end.reason));
  } else {
    done.failure = jobEndFailure(printer, end);
  }
  co_return done;
}

}  // namespace

QList<int> PrintJob::pagesOf(int sheetPages) const {
  QList<int> pages;
  for (int p = 1; p <= sheetPages; ++p) {
    const bool inRange = ranges.isEmpty() || ranges.contains(p);
    const bool inSet = pageSet == PageSet::all || (p % 2 == 1) == (pageSet == PageSet::odd);
    if (inRange && inSet) pages << p;
  }
  return pages;
}

bool PrintJob::printsNoPage() const {
  if (ranges.isEmpty() || pageSet == PageSet::all) return false;
  for (const QPageRanges::Range& r : ranges.toRangeList()) {
    // A range of two pages or more holds one of each.
    if (r.to > r.from || (r.from % 2 == 1) == (pageSet == PageSet::odd)) return false;
  }
  return true;
}

QPageRanges rangesOf(const QList<int>& pages) {
  QPageRanges ranges;
  for (int p : pages) ranges.addPage(p);
  return ranges;
}

int pdfPageCount(const QByteArray& pdf) {
  // The count of the page tree's root: the largest "/Count" the PDF holds
  // (the engine writes no outline).
  static const QRegularExpression count(QStringLiteral("/Count (\\d+)"));
  int pages = 0;
  for (auto it = count.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
    pages = std::max(pages, it.next().captured(1).toInt());
  }
  return pages;
}

QString printServiceSilent() {
  return QStringLiteral(
      "El servicio de impresión no responde: no se puede imprimir en papel ahora. Guarda la hoja como PDF o "
      "vuelve a intentarlo en un momento.");
}

QString printServiceStopped() {
  return QStringLiteral(
      "No se pudo imprimir: el servicio de impresión (CUPS) no está en marcha. Ponlo en marcha (o reinicia el "
      "equipo) y vuelve a imprimir; mientras tanto puedes guardar la hoja como PDF.");
}

QString printerGone(const QString& printer) {
  return QStringLiteral(
             "No se pudo imprimir: la impresora «%1» ya no está en el sistema de impresión. Elige otra en el "
             "diálogo de impresión, o vuelve a agregarla en la configuración de impresoras.")
      .arg(printer);
}

QString printsNoPageText() {
  return QStringLiteral(
      "Las páginas elegidas no imprimen ninguna página: revisa el intervalo y si se imprimen solo las pares o "
      "las impares.");
}

QString noPageText(const PrintJob& job, int sheetPages) {
  if (job.ranges.isEmpty() || job.ranges.firstPage() <= sheetPages) return printsNoPageText();
  const QString choose = sheetPages == 1 ? QStringLiteral("Elige la página 1.")
                                         : QStringLiteral("Elige páginas de la 1 a la %1.").arg(sheetPages);
  return QStringLiteral("La hoja tiene %1: no hay ninguna desde la %2. %3")
      .arg(pagesWord(sheetPages))
      .arg(job.ranges.firstPage())
      .arg(choose);
}

QString printerStoppedText(const QString& printer, const QString& reason) {
  return QStringLiteral(
             "La impresora «%1» está detenida.%2 Lo que se le envíe esperará en su cola hasta que la vuelvan a "
             "poner en marcha.")
      .arg(printer, reasonSentence(reason));
}

QString printerRefusesText(const QString& printer, const QString& reason) {
  return QStringLiteral("La impresora «%1» no acepta trabajos.%2 Elige otra impresora, o guarda la hoja como PDF.")
      .arg(printer, reasonSentence(reason));
}

QString partNote(const PrintJob& job, int sheetPages) {
  const QList<int> pages = job.pagesOf(sheetPages);
  if (!job.reachesPast(sheetPages) || pages.isEmpty()) return {};
  const bool one = pages.size() == 1;
  const QString went = job.file.isEmpty() ? (one ? QStringLiteral("se envió") : QStringLiteral("se enviaron"))
                                          : (one ? QStringLiteral("se guardó") : QStringLiteral("se guardaron"));
  return QStringLiteral("La hoja tiene %1: %2 %3.").arg(pagesWord(sheetPages), went, pagesPhrase(pages));
}

QString sentText(const PrintJob& job) {
  if (!job.file.isEmpty()) return QStringLiteral("PDF guardado en %1").arg(QDir::toNativeSeparators(job.file));
  const QString copies =
      job.copies == 1 ? QStringLiteral("1 copia") : QStringLiteral("%1 copias").arg(job.copies);
  return QStringLiteral("Enviado a «%1» · %2").arg(job.printer, copies);
}

QString sendingText(const PrintJob& job) {
  if (!job.file.isEmpty()) return QStringLiteral("Guardando el PDF en %1…").arg(QDir::toNativeSeparators(job.file));
  if (job.printer.isEmpty()) return QStringLiteral("Enviando a la impresora…");
  return QStringLiteral("Enviando a «%1»…").arg(job.printer);
}

QStringList PrintJob::lpArguments(const QString& path) const {
  // Each value is one argument of its own (no shell): a printer or a title
  // never reads as an option. The page's orientation is in the PDF already;
  // the print system is told the paper and the orientation as Qt's own
  // printing tells it. The PDF holds the pages chosen only: the print system
  // lays out all of them (several per sheet, two-sided).
  QStringList args;
  if (!printer.isEmpty()) args << QStringLiteral("-d") << printer;  // else the default printer
  args << QStringLiteral("-t") << title;
  auto option = [&](const QString& o) { args << QStringLiteral("-o") << o; };
  if (copies > 1) {
    args << QStringLiteral("-n") << QString::number(copies);
    option(collate ? QStringLiteral("collate=true") : QStringLiteral("collate=false"));
  }
  option(QStringLiteral("media=") + layout.pageSize().key());
  if (layout.orientation() == QPageLayout::Landscape) option(QStringLiteral("landscape"));
  option(QStringLiteral("sides=") + sidesOption(sides));
  if (grayscale) option(QStringLiteral("print-color-mode=monochrome"));
  if (reverse) option(QStringLiteral("outputorder=reverse"));
  if (pagesPerSheet > 1) option(QStringLiteral("number-up=") + QString::number(pagesPerSheet));
  for (const QString& o : options) option(o);
  args << path;
  return args;
}

QCoro::Task<Delivery> deliver(PrintJob job, QByteArray pdf) {
  if (pdf.isEmpty()) co_return Delivery{printFailure(QStringLiteral("la página no se pudo preparar.")), {}, false};
  if (!job.file.isEmpty()) co_return Delivery{writePdfFile(job.file, pdf), {}, false};
  // lp reads the file before it ends; the file goes with this function.
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("quelvas-hoja-XXXXXX.pdf")));
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
    const int error = errno;
    co_return Delivery{printFailure(QStringLiteral("no se pudo preparar el archivo para la impresora: %1.")
                                        .arg(fileErrorText(error, QDir::tempPath()))),
                       {},
                       false};
  }
  co_return co_await sendToPrinter(job, file.fileName());
}

}  // namespace quelvas::print
