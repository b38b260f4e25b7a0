#pragma once
// The sheet in which the result of one match is entered set by set and saved
// to the core, as a draft (the match stays unplayed) or as the final result.
// Every point typed is judged at once: each row shows its problem, a summary
// line says how the match stands, and the save buttons are enabled only when
// what is on the sheet can be saved. A match that has a result is cleared
// by emptying its sheet ("Borrar planilla") and saving it as a draft.
//
// Open it over any screen and reload that screen on saved():
//
//   auto* sheet = new ResultSheet(model, match, this);
//   connect(sheet, &ResultSheet::saved, this, [this] { load(); });
//   sheet->open();
//
// The sheet is window-modal and deletes itself once closed. A save runs to
// its end even when the sheet is closed meanwhile (saved() still comes; a
// refusal goes to the window's notices, which can open the sheet again with
// what was typed); a second press while a save runs does nothing.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/set_sheet.hpp"
#include "app/ui/style/sheet.hpp"
#include "core/wire/records.hpp"

class QGridLayout;

namespace quelvas::ui {

class BracketDriftNotice;
class ElidedLabel;
class ErrorBanner;
class PrimaryButton;

class ResultSheet : public Sheet {
  Q_OBJECT

 public:
  ResultSheet(kit::AppModel& model, wire::Match match, QWidget* parent);

  const wire::Match& match() const { return match_; }
  // The rows as typed.
  std::vector<kit::SetRow> rows() const;
  int rowCount() const { return static_cast<int>(rows_.size()); }
  // Player 1's (side 1) or player 2's (side 2) points field of a row.
  QLineEdit* field(int row, int side) const;
  QLabel* problemLabel(int row) const;
  // The players' names over the two columns of fields.
  ElidedLabel* heading(int side) const { return headings_[side == 1 ? 0 : 1]; }
  QLabel* summaryLabel() const { return summary_; }
  ErrorBanner* errorBanner() const { return error_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* draftButton() const { return draft_; }
  QPushButton* saveButton() const;
  QString failedChange() const override;

  // Says, above the sets, that the match's bracket no longer matches the
  // groups (who is in and out), with "Ir a la llave"; results stay allowed.
  void setBracketDrift(const kit::BracketDrift& drift);
  BracketDriftNotice* driftNotice() const { return drift_; }

  // "Guardar borrador" (played false) and "Guardar resultado" (played left
  // to the core).
  QCoro::Task<> save(std::optional<bool> played);

 signals:
  // A save succeeded (then the sheet closes).
  void saved();
  // "Ir a la llave" was pressed (the sheet closes without saving, as with
  // "Cancelar").
  void bracketRequested();

 private:
  struct Row {
    QLabel* title;
    QLineEdit* p1;
    QLineEdit* p2;
    QLabel* problem;
  };
  void setRows(const std::vector<kit::SetRow>& rows);
  QLineEdit* pointsField(int row, int side);
  void refresh();
  void busyChanged() override { refresh(); }

  kit::AppModel& model_;
  wire::Match match_;
  QString p1Name_;
  QString p2Name_;
  std::vector<Row> rows_;
  std::vector<ElidedLabel*> headings_;
  QGridLayout* grid_;
  BracketDriftNotice* drift_;
  QLabel* summary_;
  ErrorBanner* error_;
  QPushButton* clear_;
  QPushButton* cancel_;
  QPushButton* draft_;
  PrimaryButton* save_;
};

}  // namespace quelvas::ui
