#pragma once
// The sheet in which a tournament is created with all its categories in one
// request: the event, the categories (preset chips and one editor per
// draft), and how players register. "Crear torneo" checks the form, sends it
// and, on success, reports the new id to the opener and closes; a failure
// keeps everything typed and says why. The form makes at most one
// tournament: every press sends the same id, and a press after an edit,
// once an earlier press has made the tournament, edits that tournament to
// what the form shows (or, when the categories changed, says that it was
// made as first sent and opens it). While a press waits for the core the
// sheet stays: "Cancelar" and Escape wait too.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QUuid>
#include <functional>

#include "app/ui/sheets/sheet.hpp"
#include "app/kit/app_model.hpp"
#include "app/kit/creation_id.hpp"
#include "app/kit/tournament_form.hpp"
#include "app/ui/style/widgets.hpp"
#include "app/ui/tournaments/category_editor.hpp"

class QVBoxLayout;

namespace quelvas::ui {

// The header of a step: its number in a brand circle, a bold title and a hint.
class StepHeader : public QWidget {
  Q_OBJECT

 public:
  StepHeader(int number, const QString& title, const QString& hint, QWidget* parent = nullptr);
};

class NewTournamentView : public Sheet {
  Q_OBJECT

 public:
  // `onCreated` gets the new tournament's id, at most once, just before the
  // sheet closes; also when the sheet was closed while the request ran.
  NewTournamentView(kit::AppModel& model, std::function<void(const QString&)> onCreated, QWidget* parent = nullptr);

  const kit::TournamentForm& form() const { return form_; }
  // Checks the form and, when it passes, sends it.
  void create();
  // Closes the sheet, unless a creation waits for its answer.
  void reject() override;

  QLineEdit* nameField() const { return name_; }
  QDateEdit* datePicker() const { return date_; }
  QCheckBox* multiDayToggle() const { return multiDay_; }
  QDateEdit* endDatePicker() const { return endDate_; }
  QCheckBox* startTimeToggle() const { return hasStartTime_; }
  QTimeEdit* timePicker() const { return startTime_; }
  QLineEdit* venueField() const { return venue_; }
  QLineEdit* cityField() const { return city_; }
  QPlainTextEdit* summaryField() const { return summary_; }
  PresetChips* presetChips() const { return chips_; }
  // The editors in the drafts' order.
  QList<CategoryEditor*> editors() const;
  QRadioButton* manualChoice() const { return manual_; }
  QRadioButton* publicChoice() const { return public_; }
  QLabel* explanation() const { return explanation_; }
  QCheckBox* approvalToggle() const { return approval_; }
  ErrorBanner* banner() const { return banner_; }
  QPushButton* cancelButton() const { return cancel_; }
  PrimaryButton* createButton() const { return create_; }

 signals:
  // A request ended (created or failed).
  void requestFinished();

 private:
  QWidget* eventStep();
  QWidget* categoriesStep();
  QWidget* registrationStep();
  void followDrafts();
  void showRegistration();
  void busyChanged() override;
  void setError(const QString& text);
  QCoro::Task<> send(wire::TournamentBody body);

  kit::AppModel& model_;
  std::function<void(const QString&)> onCreated_;
  kit::TournamentForm form_;
  // The tournament's id, the same for every press.
  kit::CreationID creationID_;
  // The categories of each press that may have made the tournament (not
  // refused by the core).
  QList<QByteArray> mayHaveLanded_;
  DraftList* drafts_;

  QLineEdit* name_;
  QDateEdit* date_;
  QCheckBox* multiDay_;
  QDateEdit* endDate_;
  QWidget* endDateField_;
  QCheckBox* hasStartTime_;
  QTimeEdit* startTime_;
  QWidget* startTimeField_;
  QLineEdit* venue_;
  QLineEdit* city_;
  QPlainTextEdit* summary_;
  PresetChips* chips_;
  QVBoxLayout* editorColumn_;
  QHash<QUuid, CategoryEditor*> editors_;
  QRadioButton* manual_;
  QRadioButton* public_;
  QLabel* explanation_;
  QCheckBox* approval_;
  ErrorBanner* banner_;
  QPushButton* cancel_;
  PrimaryButton* create_;
};

}  // namespace quelvas::ui
