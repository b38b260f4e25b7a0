#include "app/ui/desk/print_job.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>

#include "app/ui/desk/print_service.hpp"

namespace quelvas::ui {

namespace {

QString printFailure(const QString& why) { return QStringLiteral("No se pudo imprimir: %1").arg(why); }

// What the print system calls each way of printing on both sides.
QString sidesOption(PrintJob::Sides sides) {
  switch (sides) {
    case PrintJob::Sides::oneSided: return QStringLiteral("one-sided");
    case PrintJob::Sides::longEdge: return QStringLiteral("two-sided-long-edge");
    case PrintJob::Sides::shortEdge: return QStringLiteral("two-sided-short-edge");
  }
  return QStringLiteral("one-sided");
}

// The pages of a PDF made by the web engine: the count of its page tree's
// root (the largest "/Count" it holds; the engine writes no outline). 0
// when none is found.
int pdfPageCount(const QByteArray& pdf) {
  static const QRegularExpression count(QStringLiteral("/Count (\\d+)"));
  int pages = 0;
  for (auto it = count.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
    pages = std::max(pages, it.next().captured(1).toInt());
  }
  return pages;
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

QString printsNoPageText() {
  return QStringLiteral(
      "Las páginas elegidas no imprimen ninguna página: revisa el intervalo y si se imprimen solo las pares o "
      "las impares.");
}

QString sentText(const PrintJob& job) {
  if (!job.file.isEmpty()) return QStringLiteral("PDF guardado en %1").arg(QDir::toNativeSeparators(job.file));
  const QString copies =
      job.copies == 1 ? QStringLiteral("1 copia") : QStringLiteral("%1 copias").arg(job.copies);
  return QStringLiteral("Enviado a «%1» · %2").arg(job.printer, copies);
}

bool PrintJob::printsNoPage() const {
  if (ranges.isEmpty() || pageSet == PageSet::all) return false;
  for (const QPageRanges::Range& r : ranges.toRangeList()) {
    // A range of two pages or more holds one of each.
    if (r.to > r.from || (r.from % 2 == 1) == (pageSet == PageSet::odd)) return false;
  }
  return true;
}

bool PrintJob::printsNoPageOf(int pages) const {
  for (int p = 1; p <= pages; ++p) {
    const bool inRange = ranges.isEmpty() || ranges.contains(p);
    const bool inSet = pageSet == PageSet::all || (p % 2 == 1) == (pageSet == PageSet::odd);
    if (inRange && inSet) return false;
  }
  return true;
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
  option(QStringLiteral("sides=") + sidesOption(sides));
  if (grayscale) option(QStringLiteral("print-color-mode=monochrome"));
  if (reverse) option(QStringLiteral("outputorder=reverse"));
  if (!ranges.isEmpty()) option(QStringLiteral("page-ranges=") + ranges.toString());
  if (pageSet != PageSet::all) {
    option(pageSet == PageSet::odd ? QStringLiteral("page-set=odd") : QStringLiteral("page-set=even"));
  }
  if (pagesPerSheet > 1) option(QStringLiteral("number-up=") + QString::number(pagesPerSheet));
  for (const QString& o : options) option(o);
  args << path;
  return args;
}

QCoro::Task<QString> deliver(PrintJob job, QByteArray pdf) {
  if (pdf.isEmpty()) {
    // The engine makes nothing of a range past the sheet's last page.
    if (!job.pdfRanges().isEmpty()) co_return printsNoPageText();
    co_return printFailure(QStringLiteral("la página no se pudo preparar."));
  }
  if (!job.file.isEmpty()) {
    QSaveFile out(job.file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit()) {
      co_return QStringLiteral("No se pudo guardar el PDF: %1").arg(out.errorString());
    }
    co_return QString();
  }
  // A choice that picks none of the sheet's pages sends nothing.
  if (const int pages = pdfPageCount(pdf); pages > 0 && job.printsNoPageOf(pages)) co_return printsNoPageText();
  // lp reads the file before it ends; the file goes with this function.
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("quelvas-hoja-XXXXXX.pdf")));
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) co_return printFailure(file.errorString());
  co_return co_await sendToPrinter(job, file.fileName());
}

}  // namespace quelvas::ui
