#pragma once
// The review of changes from the web: the tournament's open conflicts, each
// as a card with its rows field by field (this computer's value beside the
// web's), and the organiser's decision on each: "Aceptar" keeps the web's
// version, "Descartar" puts this computer's back on the site.
//
//   auto* sheet = new ConflictsSheet(tournamentID, model, this);
//   connect(sheet, &ConflictsSheet::resolved, this, [this] { load(); });
//   sheet->open();
//
// The list reloads on every change the core reports. One decision runs at a
// time; it runs to its end even when the sheet is closed meanwhile.
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/newest_load.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/widgets.hpp"

class QVBoxLayout;

namespace quelvas::ui {

// The card of one conflict: where it came from and when, one block per row
// with its changed fields, and the two decisions.
class ConflictCard : public Card {
  Q_OBJECT

 public:
  explicit ConflictCard(QWidget* parent = nullptr);

  // Shows `conflict` (its content rebuilt only when it differs from what is
  // shown).
  void setConflict(const wire::Conflict& conflict);
  const QString& conflictID() const { return id_; }
  void setDecisionsEnabled(bool enabled);

  // What each row block shows: its title, its note (kit::itemNote: what
  // "Aceptar" does beyond the lines, or that it changes nothing of the
  // row), then one line per field (label, this computer's value, the
  // web's).
  struct Block {
    QString title;
    QList<QStringList> fields;
    QString note;
  };
  const QList<Block>& blocks() const { return shownBlocks_; }
  // Why "Aceptar" would be refused now, as the core says it ("" when it
  // would be taken): shown on the card, and "Aceptar" is off meanwhile.
  const QString& refusal() const { return refusal_; }
  // What the card is about, as a refusal names it: its first row's title.
  const QString& subject() const { return subject_; }
  // The ids of the rows its decision writes.
  const QStringList& rows() const { return rows_; }
  // What the rows shown stood as (the conflict's `stamp`): a decision names
  // it, and the core refuses one made on rows that changed since.
  const QString& stamp() const { return stamp_; }

 signals:
  // "accepted" or "discarded".
  void decided(const QString& decision);

 private:
  QString id_;
  wire::Json shown_;  // the conflict shown, as its record's JSON
  QLabel* symbol_;
  QLabel* origin_;
  QLabel* time_;
  QWidget* items_;
  QVBoxLayout* itemsLayout_;
  QPushButton* discard_;
  QPushButton* accept_;
  QLabel* refusalLabel_;
  QString refusal_;
  bool decisionsEnabled_ = true;
  QList<Block> shownBlocks_;
  QString subject_;
  QStringList rows_;
  QString stamp_;
};

class ConflictsSheet : public Sheet {
  Q_OBJECT

 public:
  ConflictsSheet(QString tournamentID, kit::AppModel& model, QWidget* parent = nullptr);

  // Reloads the open conflicts (a newer load supersedes one still running).
  QCoro::Task<> load();
  // Sends a decision ("accepted" or "discarded") on a conflict; on success
  // reloads the list, then resolved() comes.
  QCoro::Task<> resolve(QString conflictID, QString decision);

  // The id of the conflict whose decision is in flight, if any.
  const std::optional<QString>& deciding() const { return deciding_; }
  // The cards, in the order the core lists the conflicts.
  QList<ConflictCard*> cards() const;
  ErrorBanner* banner() const { return banner_; }
  QScrollArea* scrollArea() const { return scroll_; }

  // The decision last sent, as the window's notice names it once the sheet
  // is closed ("No se aceptó «Categoría · Damas»", "Todavía no se sabe si se
  // aceptó «…»", "Se aceptó «…» cuando el núcleo respondió").
  ChangeWords changeWords() const override;
  // One line at a time in the window for the sheet's tournament: the latest
  // decision's.
  QString changeKey() const override;

 signals:
  // A load ended (applied or failed) without a newer one started meanwhile.
  void loadEnded();
  // A decision succeeded and the list was reloaded.
  void resolved();
  // A decision failed, or its answer is late (its text is in the banner).
  void resolveFailed();

 private:
  void apply(std::vector<wire::Conflict> conflicts);
  void refresh();
  // A decision whose answer was late ended.
  void lateEnded(const LateEnd& end) override;
  QCoro::Task<> landedLate();
  // Whether the conflict of the late decision is still open.
  QCoro::Task<std::optional<bool>> askStored() override;

  QString tournamentID_;
  kit::AppModel& model_;
  ErrorBanner* banner_;
  QScrollArea* scroll_;
  QVBoxLayout* list_;
  QWidget* empty_;
  QPushButton* close_;
  QList<ConflictCard*> cards_;
  std::optional<QString> error_;
  // error_ is a failed load's: "Reintentar" loads again, and the next load
  // that succeeds clears it. A refused decision's stays until the next
  // decision succeeds, whatever reloads come meanwhile.
  bool loadFailed_ = false;
  std::optional<QString> deciding_;
  // The decision last sent: its conflict, what it is about and its verb
  // ("aceptó", "descartó").
  QString decidedID_;
  QString decidedSubject_;
  QString decidedVerb_;
  kit::NewestLoad loads_;
};

}  // namespace quelvas::ui
