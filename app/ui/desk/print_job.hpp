#pragma once
// One print of a page: what the organiser chose in the print dialog, and the
// delivery of the page's PDF (made by the web engine: text and lines) to where
// it goes: a PDF file, or a printer of the print system (CUPS), through its
// `lp` command.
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

  // The job `printer` was set up for (by the print dialog).
  static PrintJob of(const QPrinter& printer);

  // What `lp` is given to print the PDF file at `path` (an absolute path).
  QStringList lpArguments(const QString& path) const;
};

// Delivers `pdf`, made at the job's layout: writes the file, or sends it to
// the printer. The failure's text for the organiser; empty when delivered.
QCoro::Task<QString> deliver(PrintJob job, QByteArray pdf);

}  // namespace quelvas::ui
