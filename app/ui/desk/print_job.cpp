#include "app/ui/desk/print_job.hpp"

#include <QDir>
#include <QPrintEngine>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "app/ui/desk/print_service.hpp"

namespace quelvas::ui {

namespace {

QString printFailure(const QString& why) { return QStringLiteral("No se pudo imprimir: %1").arg(why); }

// What the print system says of `sides` for `duplex` on `orientation`.
QString sides(QPrinter::DuplexMode duplex, QPageLayout::Orientation orientation) {
  switch (duplex) {
    case QPrinter::DuplexNone: return QStringLiteral("one-sided");
    case QPrinter::DuplexAuto:
      return orientation == QPageLayout::Portrait ? QStringLiteral("two-sided-long-edge")
                                                  : QStringLiteral("two-sided-short-edge");
    case QPrinter::DuplexLongSide: return QStringLiteral("two-sided-long-edge");
    case QPrinter::DuplexShortSide: return QStringLiteral("two-sided-short-edge");
  }
  return QStringLiteral("one-sided");
}

// Why `lp` failed, in words: the print server is asked (a stopped one and a
// deleted queue give lp the same line); else what lp said.
QCoro::Task<QString> whyNotPrinted(PrintJob job, ProgramRun run) {
  const PrintService service = co_await askPrintService();
  switch (service.state) {
    case PrintService::State::silent: co_return printServiceSilent();
    case PrintService::State::stopped: co_return printServiceStopped();
    case PrintService::State::answers:
      if (!job.printer.isEmpty() && !service.printers.contains(job.printer)) co_return printerGone(job.printer);
      break;
    case PrintService::State::unknown: break;
  }
  QString said = QString::fromLocal8Bit(run.err).trimmed().section(u'\n', 0, 0);
  if (said.isEmpty()) said = QStringLiteral("lp falló.");
  co_return printFailure(said);
}

// Sends the PDF file at `path` to the job's printer with `lp`.
QCoro::Task<QString> sendToPrinter(PrintJob job, QString path) {
  ProgramRun run = co_await runProgram(QStringLiteral("lp"), job.lpArguments(path),
                                       std::chrono::milliseconds(kLpLimitMs));
  if (!run.started) {
    if (QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty()) {
      co_return printFailure(QStringLiteral("falta el programa lp del sistema de impresión (CUPS)."));
    }
    co_return printFailure(run.why);
  }
  if (run.timedOut) co_return printServiceSilent();
  if (run.exitCode == 0) co_return QString();
  co_return co_await whyNotPrinted(std::move(job), std::move(run));
}

// Where Qt's print dialog leaves the print system's options it set on the
// printer (page set, pages per sheet, the job's and the printer's own
// options): a property of the print engine, a list of names and values.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

}  // namespace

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

PrintJob PrintJob::of(const QPrinter& printer) {
  PrintJob job;
  job.title = printer.docName();
  job.layout = printer.pageLayout();
  job.ranges = printer.pageRanges();
  // A file when one is named (a PDF), else the printer.
  if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
    job.file = printer.outputFileName();
  } else {
    job.printer = printer.printerName();
  }
  job.copies = printer.copyCount();
  job.collate = printer.collateCopies();
  job.duplex = printer.duplex();
  job.color = printer.colorMode();
  job.order = printer.pageOrder();
  const QStringList pairs = printer.printEngine() ? printer.printEngine()->property(kCupsOptions).toStringList()
                                                  : QStringList();
  for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
    const QString& name = pairs[i];
    QString value = pairs[i + 1];
    // The pages chosen go as the job's own range (below).
    if (name == QLatin1String("page-ranges")) continue;
    // Odd or even pages: the dialog swaps them when the range chosen starts
    // on an even page (for a PDF holding only that range). The PDF holds
    // every page here: they count in the sheet's numbering.
    if (name == QLatin1String("page-set") && printer.printRange() == QPrinter::PageRange &&
        printer.fromPage() % 2 == 0) {
      if (value == QLatin1String("odd")) {
        value = QStringLiteral("even");
      } else if (value == QLatin1String("even")) {
        value = QStringLiteral("odd");
      }
    }
    job.options << name + u'=' + value;
  }
  return job;
}

QStringList PrintJob::lpArguments(const QString& path) const {
  // Each value is one argument of its own (no shell): a printer or a title
  // never reads as an option. The page's orientation is in the PDF already;
  // the print system is told the paper and the orientation as Qt's own
  // printing tells it, and picks the pages chosen.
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
  option(QStringLiteral("sides=") + sides(duplex, layout.orientation()));
  if (color == QPrinter::GrayScale) option(QStringLiteral("print-color-mode=monochrome"));
  if (order == QPrinter::LastPageFirst) option(QStringLiteral("outputorder=reverse"));
  if (!ranges.isEmpty()) option(QStringLiteral("page-ranges=") + ranges.toString());
  for (const QString& o : options) option(o);
  args << path;
  return args;
}

QCoro::Task<QString> deliver(PrintJob job, QByteArray pdf) {
  if (pdf.isEmpty()) co_return printFailure(QStringLiteral("la página no se pudo preparar."));
  if (!job.file.isEmpty()) {
    QSaveFile out(job.file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit()) {
      co_return QStringLiteral("No se pudo guardar el PDF: %1").arg(out.errorString());
    }
    co_return QString();
  }
  // lp reads the file before it ends; the file goes with this function.
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("quelvas-hoja-XXXXXX.pdf")));
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) co_return printFailure(file.errorString());
  co_return co_await sendToPrinter(job, file.fileName());
}

}  // namespace quelvas::ui
