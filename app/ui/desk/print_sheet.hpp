#pragma once
// The print preview of the desk: one category's round sheet, groups or
// bracket as the core renders it, shown in a web view and printed through the
// system's print dialog (which also saves it as PDF). It changes no data.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/newest_load.hpp"
#include "app/ui/desk/print_job.hpp"
#include "app/ui/style/segmented.hpp"
#include "app/ui/style/sheet.hpp"
#include "app/ui/style/widgets.hpp"

class QPrinter;

namespace quelvas::ui {

class PagePreview;

// The system's print dialog for one print. It owns its printer, which lives
// exactly as long as the dialog. "Imprimir" towards a printer first asks the
// print server (off the main thread, with a time limit): the dialog's own
// code would wait on a server that hangs with the whole window.
class PrintDialog : public QPrintDialog {
  Q_OBJECT

 public:
  PrintDialog(std::unique_ptr<QPrinter> printer, QWidget* parent);

  void accept() override;
  // The destination is the dialog's PDF file (not a printer).
  bool toFile() const;
  // Makes the PDF file the destination.
  void chooseFile();
  // "Imprimir" waits for the print server's answer.
  bool asking() const { return asking_; }
  // Once accepted: margins of 28 pt unless the organiser set them in the
  // printer's properties.
  void keepMargins();

 signals:
  // "Imprimir" was pressed and the print server did not answer: the dialog
  // stays open.
  void serviceSilent();

 private:
  QCoro::Task<> askThenAccept();
  QDialog* properties() const;
  void startPropertiesAt28();
  bool asking_ = false;
  QPointer<QDialog> shownProperties_;  // the properties the organiser saw
};

class PrintSheet : public Sheet {
  Q_OBJECT

 public:
  // Which sheet is shown; the raw value is the kind the core prints.
  enum class Kind { roundSheet, groups, bracket };
  static QString rawValue(Kind k);
  static QString label(Kind k);
  static std::optional<Kind> kindFrom(const QString& raw);

  // `categories`: those that can be printed, in the desk's order, of the
  // tournament named `tournamentName`.
  PrintSheet(QString tournamentName, const std::vector<wire::Category>& categories, kit::AppModel& model,
             QWidget* parent = nullptr);
  ~PrintSheet() override;

  QComboBox* categoryPicker() const { return categoryPicker_; }
  QAbstractButton* kindButton(Kind k) const;
  QSpinBox* roundStepper() const { return roundStepper_; }
  PagePreview* preview() const { return preview_; }
  QProgressBar* spinner() const { return spinner_; }
  ErrorBanner* banner() const { return banner_; }
  QPushButton* printButton() const { return print_; }
  QPushButton* closeButton() const { return close_; }
  // Where the last PDF went ("PDF guardado en …"); hidden before.
  QLabel* savedNote() const { return saved_; }
  // The print dialog (or the question or file dialog that stands for it)
  // while one is open.
  QDialog* printDialog() const { return dialog_; }
  Kind kind() const { return kind_; }
  // The page of the last successful load; nothing before, during and after a
  // failed one.
  const std::optional<QString>& html() const { return html_; }
  // What is shown, in words: the tournament, the category and the sheet
  // ("Abierto - Todo competidor - Planilla de ronda 1"); the print job's
  // name and the PDF file's.
  QString title() const;

  // Prints what is shown as `printer` was set up (by the print dialog);
  // false when nothing is shown or a print runs already.
  bool printTo(const QPrinter* printer);
  bool print(const PrintJob& job);

 signals:
  // A load ended (shown or failed).
  void loadEnded();
  // "Imprimir…" got the print server's answer (and opened what follows).
  void printServiceAsked();

 private:
  QCoro::Task<> load();
  void choose();
  void showState();
  QCoro::Task<> openPrintDialog();
  // The print server does not answer: says so and offers the PDF.
  void offerPdf();
  void savePdfAs();
  bool dialogOpen() const { return dialog_ && dialog_->isVisible(); }

  kit::AppModel& model_;
  QString tournamentName_;
  QComboBox* categoryPicker_;
  Segmented* kinds_;
  QSpinBox* roundStepper_;
  PagePreview* preview_;
  QProgressBar* spinner_;
  ErrorBanner* banner_;
  QPushButton* close_;
  QPushButton* print_;
  QLabel* saved_;

  std::optional<QString> categoryID_;
  Kind kind_ = Kind::roundSheet;
  std::optional<QString> html_;
  std::optional<QString> error_;
  bool pageFailed_ = false;  // the page came but the preview cannot show it
  QString printFailure_;     // why the last print did not go out
  QString printFile_;        // the PDF file of the print under way
  kit::NewestLoad loads_;
  bool asking_ = false;        // "Imprimir…" waits for the print server
  QPointer<QDialog> dialog_;  // the print dialog (or what stands for it) open
};

}  // namespace quelvas::ui
