#pragma once
// The application's shared print settings: the printer (or PDF file) and the
// options chosen last in the print dialog, proposed again at the next print
// for as long as the application runs. Each print starts from a copy; only
// what the organiser chose in the dialog comes back into them.
#include <QPageLayout>
#include <QPrinter>
#include <QString>
#include <optional>

namespace quelvas::ui {

class PrintSettings {
 public:
  static PrintSettings& shared();

  // Sets up a new `printer` for the sheet titled `title`: the printer and
  // options chosen last, and, when that was a PDF file, the file for this
  // sheet in the same folder.
  void apply(QPrinter& printer, const QString& title) const;
  // Keeps what the dialog set on `printer` (but the margins: every print
  // starts with margins of 28 pt).
  void keep(const QPrinter& printer);
  // The PDF file proposed for the sheet titled `title`: named after it, in
  // the folder of the last PDF (the home folder before any).
  QString proposedFile(const QString& title) const;
  // Forgets every choice.
  void reset() { last_.reset(); }

 private:
  struct Chosen {
    QString printerName;
    bool toFile = false;
    QString folder;
    QPageSize pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int copies = 1;
    bool collate = true;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QPrinter::ColorMode color = QPrinter::Color;
    QPrinter::PageOrder order = QPrinter::FirstPageFirst;
  };
  std::optional<Chosen> last_;
};

// A file name made from `title`: characters a file name cannot hold become
// "-"; ".pdf" is added.
QString pdfFileName(const QString& title);

}  // namespace quelvas::ui
