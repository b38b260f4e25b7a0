#pragma once
// The print dialog of the print sheet: where the sheet goes (a printer of the
// print system, or a PDF file) and how (copies, pages, orientation, paper,
// pages per sheet, two-sided, colour, order, and the printer's own options).
//
// It never waits on the print server: the printers, the default one and the
// chosen printer's options are read through the print system's command-line
// tools, each in a process of its own with a time limit, while the dialog
// stays usable. A server that does not answer, or is not running, is said in
// the dialog; the PDF file needs no server and keeps working.
//
// It opens on where the last print went (the printer, or a PDF file named
// after the sheet in the last PDF's folder); every other choice starts
// afresh. "Imprimir" (Ctrl+P, Ctrl+Return) hands the job over with chosen();
// no button answers Return; Escape cancels.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <qcoro/qcorotask.h>

#include "app/ui/desk/print_job.hpp"
#include "app/ui/desk/print_service.hpp"
#include "app/ui/style/sheet.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class PrintDialog : public Sheet {
  Q_OBJECT

 public:
  // `title`: the sheet's, the job's name at the printer and the PDF file's.
  explicit PrintDialog(QString title, QWidget* parent = nullptr);

  // Printers first, then "Imprimir a archivo (PDF)" (always the last).
  QComboBox* destination() const { return destination_; }
  QLineEdit* fileField() const { return file_; }
  QPushButton* chooseFileButton() const { return chooseFile_; }
  QSpinBox* copies() const { return copies_; }
  QCheckBox* collate() const { return collate_; }
  QComboBox* pages() const { return pages_; }  // all, or a range
  QSpinBox* fromPage() const { return from_; }
  QSpinBox* toPage() const { return to_; }
  QComboBox* pageSet() const { return pageSet_; }  // all, odd, even
  QComboBox* orientation() const { return orientation_; }
  QComboBox* paper() const { return paper_; }
  QComboBox* pagesPerSheet() const { return perSheet_; }
  QComboBox* twoSided() const { return twoSided_; }  // shown where the printer has it
  QComboBox* color() const { return color_; }
  QCheckBox* reverse() const { return reverse_; }
  // The printer's own options, one list each (none for a PDF file).
  QList<QComboBox*> printerOptions() const { return extras_; }
  // What stands in the way: the print server does not answer or is not
  // running, the pages chosen print none...
  ErrorBanner* banner() const { return banner_; }
  // What is under way: looking for printers, reading a printer's options.
  QLabel* note() const { return note_; }
  QPushButton* printButton() const { return print_; }
  QPushButton* cancelButton() const { return cancel_; }

  static QString fileEntry() { return QStringLiteral("Imprimir a archivo (PDF)"); }
  bool toFile() const { return destination_->currentIndex() == destination_->count() - 1; }
  // Makes the PDF file the destination.
  void chooseFile() {
    fileChosen_ = true;
    destination_->setCurrentIndex(destination_->count() - 1);
  }
  // Whether a row (a field of the form) shows.
  bool shows(QWidget* field) const;
  // The job as chosen now.
  PrintJob job() const;

 signals:
  // The print server's printers came in (or it was silent, stopped...).
  void printersRead();
  // The chosen printer's options came in (or could not be read).
  void optionsRead();
  // "Imprimir" was pressed and holds: the job goes; the dialog has closed.
  void chosen(const PrintJob& job);

 protected:
  // "Imprimir" waits while the server is asked before sending.
  void busyChanged() override { print_->setEnabled(!busy()); }

 private:
  QCoro::Task<> readPrinters();
  QCoro::Task<> readOptions();
  QCoro::Task<> send();
  void destinationChanged();
  void showOptions(const PrinterOptions& read);
  void setPapers(const QList<QPageSize>& papers, const QPageSize& chosen);
  void browse();
  // The banner and the note from the print server's state.
  void showNote();
  void showRow(QWidget* field, bool on);

  QString title_;
  QFormLayout* form_;
  QComboBox* destination_;
  QWidget* fileRow_;
  QLineEdit* file_;
  QPushButton* chooseFile_;
  QSpinBox* copies_;
  QCheckBox* collate_;
  QComboBox* pages_;
  QSpinBox* from_;
  QSpinBox* to_;
  QComboBox* pageSet_;
  QComboBox* orientation_;
  QComboBox* paper_;
  QComboBox* perSheet_;
  QComboBox* twoSided_;
  QComboBox* color_;
  QCheckBox* reverse_;
  QLabel* extrasTitle_;
  QList<QComboBox*> extras_;
  ErrorBanner* banner_;
  QLabel* note_;
  QPushButton* cancel_;
  QPushButton* print_;

  QString serverSays_;     // the server's state, when it is worth a word
  bool listing_ = false;   // its printers are being asked for
  bool readingOptions_ = false;
  bool optionsSilent_ = false;  // the chosen printer's options did not come
  int optionsAsked_ = 0;   // the newest question about a printer's options
  bool sending_ = false;
  bool fileChosen_ = false;  // the PDF file was proposed or chosen (not left for want of printers)
};

}  // namespace quelvas::ui
