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
// what was typed); a second press while a save runs does nothing. A save
// whose answer is late is followed until the core answers.
//
// The sheet follows its match while it is open (every change the core
// reports reads it again): the category's best-of (header and rows), and a
// result stored meanwhile by another road. A sheet nobody typed on shows
// that result; one with typed sets shows both, and no save is taken until
// the organiser chooses ("Usar el guardado" or "Mantener lo escrito"). Each
// save names the result the sheet stands on, so the core refuses one made
// over a newer result whichever road stored it.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/newest_load.hpp"
#include "app/kit/set_sheet.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/palette.hpp"
#include "core/wire/records.hpp"

class QGridLayout;

namespace quelvas::ui {

class BracketDriftNotice;
class ElidedLabel;
class StoredResultNotice;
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
  ElidedLabel* summaryLabel() const { return summary_; }
  ErrorBanner* errorBanner() const { return error_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* draftButton() const { return draft_; }
  QPushButton* saveButton() const;
  QLabel* ruleLabel() const { return rule_; }
  ChangeWords changeWords() const override;
  QString changeKey() const override;

  // Over the sets while the core holds another result than the one the
  // sheet stands on and sets were typed: that result, "Usar el guardado"
  // and "Mantener lo escrito".
  StoredResultNotice* storedNotice() const { return stored_; }

  // Reads the match from the core again and follows it.
  QCoro::Task<> follow();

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
  // What the core holds for the match now.
  void apply(const wire::Match& now);
  void setBestOf(int64_t bestOf);
  // The rows become `stored`'s result, which the sheet now stands on.
  void fillFrom(const wire::Match& stored);
  // Whether the rows are what the sheet was last filled with (blank rows
  // aside): nothing typed over the stored result.
  bool untouched() const;
  // The result stamp a save sent now stands on: the sheet's, or the one its
  // own late save left once it landed.
  std::optional<std::string> basis();
  // The banner with `text` in the look of a failure, or of `tone` (a late
  // save that landed).
  void say(const QString& text, Tone tone = Tone::danger);

  void lateEnded(const LateEnd& end) override;
  QCoro::Task<std::optional<bool>> askStored() override;
  void reopened() override { follow(); }

  kit::AppModel& model_;
  wire::Match match_;
  // The stored result the sheet was filled from (or chose) and its stamp.
  std::vector<wire::SetScore> filledSets_;
  QString basis_;
  // The last save whose answer was late, while it may still tell the stamp
  // it left; what that save sent.
  std::shared_ptr<kit::ChangeFlight> lateSave_;
  std::vector<kit::SetRow> sentRows_;
  std::vector<wire::SetScore> sentSets_;
  std::optional<bool> sentPlayed_;
  kit::NewestLoad follows_;
  QString p1Name_;
  QString p2Name_;
  std::vector<Row> rows_;
  std::vector<ElidedLabel*> headings_;
  QGridLayout* grid_;
  QLabel* rule_;
  BracketDriftNotice* drift_;
  StoredResultNotice* stored_;
  ElidedLabel* summary_;  // a long winner's name gives way to the score
  ErrorBanner* error_;
  QPushButton* clear_;
  QPushButton* cancel_;
  QPushButton* draft_;
  PrimaryButton* save_;
};

// The result the core holds for a match when it is not the one a sheet
// stands on, and the organiser's choice between it and what was typed.
class StoredResultNotice : public QFrame {
  Q_OBJECT

 public:
  explicit StoredResultNotice(QWidget* parent = nullptr);
  // Shows `stored` (its players named `p1` and `p2`); nothing hides it.
  void setStored(const std::optional<wire::Match>& stored, const QString& p1, const QString& p2);
  const std::optional<wire::Match>& stored() const { return stored_; }
  QLabel* textLabel() const { return text_; }
  QPushButton* useStoredButton() const { return useStored_; }
  QPushButton* keepTypedButton() const { return keepTyped_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<wire::Match> stored_;
  QLabel* text_;
  QPushButton* useStored_;
  QPushButton* keepTyped_;
};

}  // namespace quelvas::ui
