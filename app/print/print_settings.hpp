#pragma once
// Where a print goes: the destination proposed, and the PDF file.
//
// Each print starts afresh: copies, paper, orientation, pages and the other
// options of the dialog do not carry over to the next sheet. Only where the
// last print went (and got there) is proposed again, for as long as the
// application runs: the printer, or a PDF file in the same folder. Nothing
// is kept once the application closes.
#include <QByteArray>
#include <QString>
#include <optional>

namespace quelvas::print {

struct PrintJob;

class PrintSettings {
 public:
  static PrintSettings& shared();

  // Keeps where `job` went (call it once it got there).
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

// The PDF file meant by what the organiser typed: "~" is the home folder, a
// name without a folder goes into `folder`, and ".pdf" is added to a name
// that does not end in it. Empty when nothing was typed.
QString resolvePdfFile(const QString& typed, const QString& folder);

// What stands in the way of writing the PDF file `path` (an absolute path),
// in Spanish; empty when nothing does. The folder is tried with a file of
// its own, made and removed at once.
QString pdfFileProblem(const QString& path);

// Writes `pdf` to `path` in one go (a file already there is replaced only
// once the new one is whole). The failure's text in Spanish; empty when
// written.
QString writePdfFile(const QString& path, const QByteArray& pdf);

// Why a file at `path` could not be written, from the system's error number,
// in Spanish (a sentence's end, without its start or its full stop).
QString fileErrorText(int error, const QString& path);

}  // namespace quelvas::print
