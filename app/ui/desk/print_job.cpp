#include "app/ui/desk/print_job.hpp"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <qcoro/qcorosignal.h>

#include "app/kit/wake.hpp"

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

// Sends the PDF file at `path` to the job's printer with `lp`.
QCoro::Task<QString> sendToPrinter(PrintJob job, QString path) {
  const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
  if (lp.isEmpty()) co_return printFailure(QStringLiteral("falta el programa lp del sistema de impresión (CUPS)."));
  QProcess process;
  process.setProgram(lp);
  process.setArguments(job.lpArguments(path));
  kit::Wake ended;
  ended.on(&process, &QProcess::finished);
  QObject::connect(&process, &QProcess::errorOccurred, &ended, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) ended.fire();
  });
  process.start();
  co_await qCoro(&ended, &kit::Wake::fired);
  const bool started = process.error() != QProcess::FailedToStart;
  if (started && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) co_return QString();
  // What lp said (its first line), else why it did not run.
  QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(u'\n', 0, 0);
  if (said.isEmpty()) said = started ? QStringLiteral("lp falló.") : process.errorString();
  co_return printFailure(said);
}

}  // namespace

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
  return job;
}

QStringList PrintJob::lpArguments(const QString& path) const {
  // Each value is one argument of its own (no shell): a printer or a title
  // never reads as an option. The page's orientation and its range are in the
  // PDF already; the print system is told the paper and the orientation as
  // Qt's own printing tells it.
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
