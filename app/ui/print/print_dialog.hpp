#pragma once
// The print dialog of the print sheet: where the sheet goes (a printer of the
// print system, or a PDF file) and how (copies, pages, orientation, paper,
// pages per sheet, two-sided, colour, order, and the printer's own options).
//
// It never waits on the print server: the printers, their states, the
// default one and the chosen printer's options are read through the print
// system's command-line tools, each in a process of its own with a time
// limit, while the dialog stays usable. A server that does not answer, or is
// not running, is said in the dialog (and asked again until it answers); a
// printer that is stopped or refuses jobs is said as it is chosen, with the
// server's reason; the PDF file needs no server and keeps working.
//
// "Imprimir" checks before anything goes ("Comprobando…"): the range typed
// is judged (the two fields never change each other while typed; one that
// ends before it starts is said), the pages chosen are counted on the sheet
// as laid out on the paper chosen (a choice that holds none of its pages is
// said, and nothing is sent or written), the server and the printer are
// asked again (a server stopped, or a printer deleted or refusing jobs, since
// the dialog read them is said, and the dialog stays open with what was
// chosen), the PDF file's folder is tried and a file already there is
// replaced only once the organiser says so.
//
// It opens on where the last print went (the printer, or a PDF file named
// after the sheet in the last PDF's folder); every other choice starts
// afresh. "Imprimir" (Ctrl+P, Ctrl+Return) hands the job over with chosen();
// no button answers Return; Escape cancels. It fits the screen whatever the
// printer says (a long reason, many options of its own): its fields scroll
// inside it, above what it says and its buttons, and the keyboard reaches
// the printer's options before the buttons. The print server's words (names,
// reasons, a driver's texts) are shown as plain text.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/print/print_job.hpp"
#include "app/print/print_service.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

// A list to choose from that assistive technology hears by its label (its
// accessible name, else its buddy label) and then by the choice it shows;
// Qt's own list is heard by its choice alone on this platform.
class ChoiceBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ChoiceBox(QWidget* parent = nullptr);
};

class PrintDialog : public Sheet {
  Q_OBJECT

 public:
  // `title`: the sheet's, the job's name at the printer and the PDF file's.
  explicit PrintDialog(QString title, QWidget* parent = nullptr);

  // Counts the sheet's pages as laid out at a layout (0: unknown); without
  // one the pages are not counted before printing.
  using PageCounter = std::function<QCoro::Task<int>(QPageLayout)>;
  void setPageCounter(PageCounter counter) { countPages_ = std::move(counter); }

  // Printers first, then "Imprimir a archivo (PDF)" (always the last).
  QComboBox* destination() const { return destination_; }
  // Whether the printer chosen is stopped or refuses jobs, and why; hidden
  // while it prints (and for a PDF file).
  QLabel* printerState() const { return state_; }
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
  // The printer's own options, one list each (none for a PDF file), below
  // the other fields.
  QList<QComboBox*> printerOptions() const { return extras_; }
  // The fields, in an area that scrolls where the dialog would not fit the
  // screen.
  QScrollArea* fieldsArea() const { return fieldsArea_; }
  // What stands in the way: the print server does not answer or is not
  // running, the pages chosen print none, the PDF file cannot be written...
  ErrorBanner* banner() const { return banner_; }
  // What is under way: looking for printers, reading a printer's options.
  QLabel* note() const { return note_; }
  QPushButton* printButton() const { return print_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The question whether to replace a PDF file that is there, while asked.
  QMessageBox* replaceQuestion() const { return replaceQuestion_; }

  static QString fileEntry() { return QStringLiteral("Imprimir a archivo (PDF)"); }
  bool toFile() const { return destination_->currentIndex() == destination_->count() - 1; }
  // Makes the PDF file the destination.
  void chooseFile() {
    fileChosen_ = true;
    destination_->setCurrentIndex(destination_->count() - 1);
  }
  // Whether a row (a field of the form) shows.
  bool shows(QWidget* field) const;
  // "Imprimir" was pressed and the dialog checks before the job goes.
  bool checking() const { return sending_; }
  // The job as chosen now.
  print::PrintJob job() const;

 signals:
  // The print server's printers came in (or it was silent, stopped...).
  void printersRead();
  // The chosen printer's options came in (or could not be read).
  void optionsRead();
  // "Imprimir" checks (on), or is done checking (off, after chosen() or
  // stopped()).
  void checkingChanged(bool on);
  // "Imprimir" was pressed and holds: the job goes; the dialog has closed.
  void chosen(const print::PrintJob& job);
  // "Imprimir" was pressed and the check stopped the job, for `reason`
  // (which the banner shows).
  void stopped(const QString& reason);

 protected:
  // "Imprimir" waits while the server is asked before sending.
  void busyChanged() override { print_->setEnabled(!busy()); }
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The dialog's sections, top to bottom: where it goes (the printer, its
  // state, the PDF file), the copies, the pages, how they are laid out (the
  // fields of the form, up to "Orden"), the printer's own options, what is
  // said (the banner, the note) and the buttons.
  void addDestination();
  void addCopies();
  void addPages();
  void addPageLayout();
  void addPrinterOptions();
  void addMessages(QVBoxLayout* col);
  void addButtons(QVBoxLayout* col);
  // A row of the form, its label the buddy and the accessible name of
  // `named` (else of `field`).
  void addRow(const QString& label, QWidget* field, QWidget* named = nullptr);
  QCoro::Task<> readPrinters();
  QCoro::Task<> readOptions();
  // Asks again what did not come (the server was silent), until it does.
  QCoro::Task<> askAgain();
  QCoro::Task<> send(bool replaceAllowed = false);
  // What is wrong with the range typed (a field without a page number, an
  // end before the start); empty when nothing is, or no range is chosen.
  QString rangeProblem() const;
  // The server did not answer, or is not running: it is asked again.
  bool serverAway() const;
  // Ends the check that `action` runs: the job goes, or `reason` says why
  // not.
  void endCheck(Action& action, const print::PrintJob& job, const QString& reason);
  void askToReplace(const QString& file);
  void destinationChanged();
  void showOptions(const print::PrinterOptions& read);
  void clearOptions();
  void setPapers(const QList<QPageSize>& papers, const QPageSize& chosen);
  void browse();
  // The banner, the note and the printer's state from what the server said.
  void showNote();
  void showRow(QWidget* field, bool on);
  // The fields scroll where the whole would not fit the screen; the dialog
  // stays on it.
  void fitToScreen();

  QString title_;
  PageCounter countPages_;
  QFormLayout* form_;
  ChoiceBox* destination_;
  QLabel* state_;
  QWidget* fileRow_;
  QLineEdit* file_;
  QPushButton* chooseFile_;
  QSpinBox* copies_;
  QCheckBox* collate_;
  ChoiceBox* pages_;
  QSpinBox* from_;
  QSpinBox* to_;
  ChoiceBox* pageSet_;
  ChoiceBox* orientation_;
  ChoiceBox* paper_;
  ChoiceBox* perSheet_;
  ChoiceBox* twoSided_;
  ChoiceBox* color_;
  QCheckBox* reverse_;
  QScrollArea* fieldsArea_;
  QLabel* extrasTitle_;
  int firstOption_ = 0;  // the form's row of the printer's first option
  QList<QComboBox*> extras_;
  ErrorBanner* banner_;
  QLabel* note_;
  QPushButton* cancel_;
  QPushButton* print_;
  QPointer<QMessageBox> replaceQuestion_;

  QString serverSays_;     // the server's state, when it is worth a word
  print::PrintService service_;  // what it said last
  bool listing_ = false;   // its printers are being asked for
  bool readingOptions_ = false;
  bool optionsSilent_ = false;  // the chosen printer's options did not come
  bool optionsHeard_ = false;   // the chosen printer's options came
  int optionsAsked_ = 0;   // the newest question about a printer's options
  QTimer again_;           // asks again what did not come
  QTimer fit_;             // fits the dialog to the screen once laid out
  QString printerWanted_;  // the printer chosen (or proposed) last
  bool sending_ = false;
  bool fileChosen_ = false;  // the PDF file was proposed or chosen (not left for want of printers)
  QString confirmedFile_;    // a PDF file the organiser agreed to replace
};

}  // namespace quelvas::ui
