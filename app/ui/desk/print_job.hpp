#pragma once
// One print of a page: what the organiser chose in the print dialog, and the
// delivery of the page's PDF (made by the web engine: text and lines) to where
// it goes: a PDF file, or a printer of the print system (CUPS), through its
// `lp` command. Every choice of the dialog reaches the printer as the print
// system's own option; a failure is said in Spanish with what to do.
#include <QByteArray>
#include <QPageLayout>
#include <QPageRanges>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace quelvas::ui {

struct PrintJob {
  enum class Sides { oneSided, longEdge, shortEdge };  // two-sided: the edge the sheet turns on
  enum class PageSet { all, odd, even };                // in the sheet's own numbering

  QString title;          // the job's name at the printer
  QPageLayout layout;     // paper, orientation and margins
  QPageRanges ranges;     // the pages to print; none: all
  QString file;           // the PDF file to write; empty: to `printer`
  QString printer;        // the print system's name of the printer
  int copies = 1;
  bool collate = true;
  Sides sides = Sides::oneSided;
  bool grayscale = false;
  bool reverse = false;  // the last page first
  PageSet pageSet = PageSet::all;
  int pagesPerSheet = 1;
  // The printer's own options chosen in the dialog (those of its driver:
  // "ColorModel=Gray", "InputSlot=Tray2"...), as "name=value".
  QStringList options;

  // The pages the engine puts in the PDF: to a file, those chosen; to a
  // printer, all of them (the print system picks the pages, so that odd or
  // even pages count in the sheet's own numbering).
  QPageRanges pdfRanges() const { return file.isEmpty() ? QPageRanges() : ranges; }

  // Whether the pages chosen hold no page at all, whatever the sheet's
  // length ("2-2" with odd pages only).
  bool printsNoPage() const;
  // The same, for a sheet of `pages` pages.
  bool printsNoPageOf(int pages) const;

  // What `lp` is given to print the PDF file at `path` (an absolute path).
  QStringList lpArguments(const QString& path) const;
};

// How long `lp` may take to hand a job to the print server.
inline constexpr int kLpLimitMs = 30000;

// The texts of the print server's troubles.
QString printServiceSilent();
QString printServiceStopped();
QString printerGone(const QString& printer);
QString printsNoPageText();

// What the sheet says once a job went: "Enviado a «Oficina» · 3 copias", or
// "PDF guardado en …".
QString sentText(const PrintJob& job);

// Delivers `pdf`, made at the job's layout: writes the file, or sends it to
// the printer. The failure's text for the organiser; empty when delivered.
QCoro::Task<QString> deliver(PrintJob job, QByteArray pdf);

}  // namespace quelvas::ui
