#pragma once
// The print preview of the desk: one category's round sheet, groups or
// bracket as the core renders it, shown in a web view and printed through the
// application's print dialog (which also saves it as PDF). It changes no data.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/newest_load.hpp"
#include "app/print/print_job.hpp"
#include "app/ui/print/print_dialog.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/segmented.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class PagePreview;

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
  // That a print goes ("Enviando a «Oficina»…"), then where it went
  // ("Enviado a «Oficina» · 3 copias", "PDF guardado en …"); hidden before,
  // and after a print that failed. (A print under way holds "Imprimir…".)
  QLabel* savedNote() const { return saved_; }
  // The print dialog while one is open.
  PrintDialog* printDialog() const { return dialog_; }
  Kind kind() const { return kind_; }
  // The page of the last successful load; nothing before, during and after a
  // failed one.
  const std::optional<QString>& html() const { return html_; }
  // What is shown, in words: the tournament, the category and the sheet
  // ("Abierto - Todo competidor - Planilla de ronda 1"); the print job's
  // name and the PDF file's.
  QString title() const;
  // The print that failed once the sheet was closed, as the window names it.
  ChangeWords changeWords() const override;
  // A print holds nothing typed: quitting with its line loses nothing (a
  // job waiting in a stopped printer's queue stays there), so it asks not.
  bool quittingLosesIt() const override { return false; }

  // Prints what is shown as `job` says; false when nothing is shown or a
  // print runs already.
  bool print(const print::PrintJob& job);

 signals:
  // A load ended (shown or failed).
  void loadEnded();
  // "Imprimir…" opened the print dialog.
  void printDialogOpened();

 private:
  QCoro::Task<> load();
  void choose();
  void showState();
  void openPrintDialog();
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
  std::optional<print::PrintJob> sending_;  // the print under way
  std::optional<Action> printing_;         // and its request: closed meanwhile, the sheet stays
  QString failedTitle_;              // the last print that failed
  kit::NewestLoad loads_;
  QPointer<PrintDialog> dialog_;    // the print dialog open
  std::optional<Action> checking_;  // while the dialog checks before printing
};

}  // namespace quelvas::ui
