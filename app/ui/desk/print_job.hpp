#pragma once
// One print of a page: what the organiser chose in the print dialog, and the
// delivery of the page's PDF (made by the web engine: text and lines) to where
// it goes: a PDF file, or a printer of the print system (CUPS), through its
// `lp` command. Every choice of the dialog reaches the printer as the print
// system's own option; a failure is said in Spanish with what to do.
#include <QByteArray>
#include <QPageLayout>
#include <QPageRanges>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace quelvas::ui {

struct PrintJob {
  QString title;          // the job's name at the printer
  QPageLayout layout;     // paper, orientation and margins
  QPageRanges ranges;     // the pages to print; none: all
  QString file;           // the PDF file to write; empty: to `printer`
  QString printer;        // the print system's name of the printer
  int copies = 1;
  bool collate = true;
  QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
  QPrinter::ColorMode color = QPrinter::Color;
  QPrinter::PageOrder order = QPrinter::FirstPageFirst;
  // The print system's options chosen in the dialog beyond those above
  // ("page-set=odd", "number-up=2", "job-sheets=standard,none", a printer
  // option of its "Avanzado" tab...), as "name=value", in the dialog's order.
  QStringList options;

  // The job `printer` was set up for (by the print dialog).
  static PrintJob of(const QPrinter& printer);

  // The pages the engine puts in the PDF: to a file, those chosen; to a
  // printer, all of them (the print system picks the pages, so that odd or
  // even pages count in the sheet's own numbering).
  QPageRanges pdfRanges() const { return file.isEmpty() ? QPageRanges() : ranges; }

  // What `lp` is given to print the PDF file at `path` (an absolute path).
  QStringList lpArguments(const QString& path) const;
};

// How long `lp` may take to hand a job to the print server.
inline constexpr int kLpLimitMs = 30000;

// The texts of the print server's troubles.
QString printServiceSilent();
QString printServiceStopped();
QString printerGone(const QString& printer);

// Delivers `pdf`, made at the job's layout: writes the file, or sends it to
// the printer. The failure's text for the organiser; empty when delivered.
QCoro::Task<QString> deliver(PrintJob job, QByteArray pdf);

}  // namespace quelvas::ui
