#pragma once
// One print of a page: what the organiser chose in the print dialog, and the
// delivery of the page's PDF (made by the web engine: text and lines) to where
// it goes: a PDF file, or a printer of the print system (CUPS), through its
// `lp` command. The pages chosen (a range, odd or even pages) are the sheet's
// own: the PDF holds those pages only, and the print system lays out what it
// is given (pages per sheet, two-sided). A failure is said in Spanish with
// what to do.
#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QPageRanges>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace quelvas::print {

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

  // The pages of a sheet of `sheetPages` pages that go, in order: those of
  // the range (all without one) that are odd or even as chosen.
  QList<int> pagesOf(int sheetPages) const;
  // Whether the pages chosen hold no page at all, whatever the sheet's
  // length ("2-2" with odd pages only).
  bool printsNoPage() const;
  // The same, for a sheet of `sheetPages` pages.
  bool printsNoPageOf(int sheetPages) const { return pagesOf(sheetPages).isEmpty(); }
  // Whether the range runs past the last of `sheetPages` pages.
  bool reachesPast(int sheetPages) const { return !ranges.isEmpty() && ranges.lastPage() > sheetPages; }

  // What `lp` is given to print the PDF file at `path` (an absolute path,
  // holding the pages chosen only).
  QStringList lpArguments(const QString& path) const;
};

// The pages `pages` as the web engine is asked for them.
QPageRanges rangesOf(const QList<int>& pages);
// The pages of a PDF made by the web engine; 0 when none is found.
int pdfPageCount(const QByteArray& pdf);

// How long `lp` may take to hand a job to the print server.
inline constexpr int kLpLimitMs = 30000;

// The texts of the print server's troubles.
QString printServiceSilent();
QString printServiceStopped();
QString printerGone(const QString& printer);
QString printsNoPageText();
// The pages chosen hold none of the sheet's `sheetPages` pages.
QString noPageText(const PrintJob& job, int sheetPages);
// A printer that is stopped, or refuses jobs, with the server's reason.
QString printerStoppedText(const QString& printer, const QString& reason);
QString printerRefusesText(const QString& printer, const QString& reason);

// What is said of a range that runs past the sheet's last page: the pages
// that went ("La hoja tiene 3 páginas: se guardaron las páginas 2 y 3.").
QString partNote(const PrintJob& job, int sheetPages);

// What the sheet says once a job went: "Enviado a «Oficina» · 3 copias", or
// "PDF guardado en …".
QString sentText(const PrintJob& job);

// What the sheet says while a job goes: "Enviando a «Oficina»…" (until the
// print server has taken it and is seen printing it, holding or stopping
// it), or "Guardando el PDF en …".
QString sendingText(const PrintJob& job);

// How a delivery ended: `failure` says why it did not (empty: it went);
// `note`, what else is to be said of it; `waits`: it went to a printer that
// is stopped, or the server holds it, and it waits in its queue.
struct Delivery {
  QString failure;
  QString note;
  bool waits = false;
};

// Delivers `pdf` (the pages chosen, made at the job's layout): writes the
// file, or sends it to the printer and follows the job a short while
// (polling()): a job the server stops, aborts or cancels is a failure, with
// the server's words; one it holds, or that waits on a stopped printer, is
// said in `note`.
QCoro::Task<Delivery> deliver(PrintJob job, QByteArray pdf);

}  // namespace quelvas::print
