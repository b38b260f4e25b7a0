#pragma once
// The application's shared print settings. Each print starts afresh:
// copies, paper, orientation, pages and the other options of the dialog do
// not carry over to the next sheet. Only where the last print went is
// proposed again, for as long as the application runs: the printer, or a PDF
// file in the same folder.
#include <QString>
#include <optional>

namespace quelvas::ui {

struct PrintJob;

class PrintSettings {
 public:
  static PrintSettings& shared();

  // Keeps where `job` went.
  void keep(const PrintJob& job);
  // The last print went to a PDF file.
  bool toFile() const { return last_ && last_->toFile; }
  // The printer of the last print to a printer; empty before any.
  QString printerName() const { return last_ && !last_->toFile ? last_->printerName : QString(); }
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
  };
  std::optional<Chosen> last_;
};

// A file name made from `title`: characters a file name cannot hold become
// "-"; ".pdf" is added.
QString pdfFileName(const QString& title);

}  // namespace quelvas::ui
