#pragma once
// The control desk of one tournament, the root of the tournament's navigation
// stack: the header, the banner of changes from the web, the categories,
// every table with its current match and queue, and the matches waiting for a
// table. From here the organiser enters results, opens a category, exports
// the tournament and reaches the online tools.
//
// The desk loads the tournament and its control desk from the core (both at
// once) when it is made and again on every change the core reports; a reload
// updates what is shown in place and keeps the last data when it fails.
#include <QAction>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/newest_load.hpp"
#include "app/ui/desk/online_tool_sheet.hpp"
#include "app/ui/desk/tournament_route.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "core/wire/records.hpp"

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace quelvas::ui {

class CategoryCard;
class ConflictsSheet;
class ErrorBanner;
class MatchList;
class PrintSheet;
class ScheduleRoundSheet;
class TableCard;
class TournamentHeader;

class ControlDeskView : public QWidget {
  Q_OBJECT

 public:
  ControlDeskView(kit::AppModel& model, QString tournamentID, TournamentPath& path, QWidget* parent = nullptr);
  const QString& tournamentID() const { return tournamentID_; }

  // What the last successful load brought.
  const std::optional<wire::Tournament>& tournament() const { return tournament_; }
  bool deskLoaded() const { return deskLoaded_; }
  // The desk's categories, tables and waiting matches (empty before a load).
  const std::vector<wire::Category>& categories() const { return categories_; }
  const std::vector<wire::DeskTable>& tables() const { return tables_; }
  const std::vector<wire::Match>& pending() const;
  // The error banner's text and the export's success line ("" when none).
  QString errorText() const;
  QString exportMessage() const;

  // Loads the tournament and its desk again. A newer load supersedes one
  // still running; a failed load keeps what is shown.
  QCoro::Task<> load();
  // Whether the newest load is still running (older ones no longer count:
  // their answers will not be shown).
  bool loading() const { return loads_.running(); }
  // What a successful load does with its two answers: shows them, updating
  // the widgets and rows there are, and clears the error banner.
  void apply(wire::Tournament t, wire::ControlDesk d);
  // How each category's bracket stands against its groups, read with the
  // desk (by category id; only those that have something to say).
  const QHash<QString, kit::BracketDrift>& drifts() const { return drifts_; }
  // What the rows and table cards say of a category: frozen (no result to
  // enter, kit::categoryAllows) or a bracket that no longer matches its
  // groups.
  const QHash<QString, MatchNote>& notes() const { return notes_; }

  // The result sheet of a match, opened over the desk; the desk reloads when
  // it saves. None for a match of a frozen category. A bracket match of a
  // category whose bracket no longer matches its groups says so.
  ResultSheet* openResult(const wire::Match& match);
  ResultSheet* resultSheet() const { return resultSheet_; }
  OnlineToolSheet* openOnlineTool(OnlineToolSheet::Tool tool);

  // The desk's other sheets, each given the desk's categories (none before a
  // load) or its tournament: round scheduling ("Programar ronda"; the desk
  // reloads when it saves), the print preview ("Imprimir", Ctrl+P) and the
  // review of changes from the web (the banner and "Cambios de la web…"; the
  // desk reloads after each decision).
  ScheduleRoundSheet* openScheduling();
  PrintSheet* openPrinting();
  ConflictsSheet* openConflicts();

  // Moves the tournament to another status with one change of the
  // tournament (the header's buttons). Finishing it always asks first,
  // naming the categories not finished yet; putting a finished tournament
  // back in play asks too ("Cancelar" is the default of both). A refusal
  // shows in the error banner; the desk reloads after a move.
  void moveTournament(wire::TournamentStatus to);
  // The question of "Finalizar torneo" or "Volver a poner en juego" while
  // it is open.
  QMessageBox* finishConfirmation() const { return finishConfirm_; }
  // Opens a category's screen on its bracket tab.
  void openBracket(const QString& categoryID);
  // Reopens a closed category (its card's "Reabrir categoría").
  QCoro::Task<> reopenCategory(QString categoryID);
  bool moving() const { return moving_; }

  // Asks where to write the tournament (a save dialog proposing
  // exportFileName()) and exports there.
  void exportTournament();
  // Exports to `path` (".zavtorneo" added when missing) and reports on the
  // desk: "Exportado en <file>" or the failure in the error banner.
  QCoro::Task<> exportTo(QString path);
  // The tournament's name (or "torneo" before a load) with ".zavtorneo";
  // characters a file name cannot hold become "-".
  QString exportFileName() const;
  static QString exportFileNameFor(const QString& tournamentName);
  // The banner's text for a count of undecided changes from the web.
  static QString changesFromWebText(qint64 count);

  // The parts, for hosts and tests.
  TournamentHeader* header() const { return header_; }
  ErrorBanner* errorBanner() const { return error_; }
  QAbstractButton* conflictsBanner() const { return conflicts_; }
  const QList<CategoryCard*>& categoryCards() const { return categoryCards_; }
  QWidget* tablesSection() const { return tablesSection_; }
  const QList<TableCard*>& tableCards() const { return tableCards_; }
  MatchList* pendingList() const { return pendingList_; }
  QLabel* pendingEmptyLabel() const { return pendingEmpty_; }
  QWidget* progressIndicator() const { return progress_; }
  QToolButton* onlineButton() const { return onlineButton_; }
  QAction* printAction() const { return print_; }
  QAction* scheduleAction() const { return schedule_; }
  QAction* exportAction() const { return export_; }
  QScrollArea* scrollArea() const { return scroll_; }

 signals:
  // A load ended without a newer one started meanwhile (applied or failed).
  void loadFinished();
  // An export ended (written or failed).
  void exportFinished();
  // A move of the tournament's status ended (made and reloaded, or failed).
  void moveFinished();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void buildToolbar(QWidget* bar);
  void applyCategories(std::vector<wire::Category> categories);
  void applyTables(std::vector<wire::DeskTable> tables);
  void applyNotes();
  // A failed load's text, with "Reintentar"; empty hides it.
  void setError(const QString& text);
  void updateActions();
  QCoro::Task<> runMove(wire::TournamentStatus to);

  kit::AppModel& model_;
  QString tournamentID_;
  TournamentPath& path_;

  std::optional<wire::Tournament> tournament_;
  bool deskLoaded_ = false;
  std::vector<wire::Category> categories_;
  std::vector<wire::DeskTable> tables_;
  QHash<QString, kit::BracketDrift> drifts_;
  QHash<QString, kit::CategoryAllows> allows_;  // by category id
  QHash<QString, MatchNote> notes_;
  kit::NewestLoad loads_;
  bool stale_ = false;  // a change came while hidden
  bool moving_ = false;  // a move of the status is on its way
  QSet<QString> reopening_;  // categories whose reopening is on its way

  QScrollArea* scroll_;
  TournamentHeader* header_;
  ErrorBanner* error_;
  QAbstractButton* conflicts_;
  QWidget* exportLine_;
  QLabel* exportLabel_;
  QWidget* sections_;
  QWidget* categoryGrid_;
  QList<CategoryCard*> categoryCards_;
  QWidget* tablesSection_;
  QWidget* tableGrid_;
  QList<TableCard*> tableCards_;
  QLabel* pendingEmpty_;
  QWidget* pendingCard_;
  MatchList* pendingList_;
  QWidget* progress_;
  QToolButton* onlineButton_;
  QAction* print_;
  QAction* schedule_;
  QAction* export_;
  QPointer<ResultSheet> resultSheet_;
  QPointer<QMessageBox> finishConfirm_;
};

}  // namespace quelvas::ui
