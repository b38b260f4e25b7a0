#pragma once
// The pieces of the control desk's page: the tournament header, a table's
// card, a category's card and its row of counters. Each shows the record it
// was last given; set...() updates it in place (the desk reuses the widgets
// on every reload).
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "app/kit/category_rules.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/state_pill.hpp"
#include "app/ui/style/widgets.hpp"
#include "core/wire/records.hpp"

namespace quelvas::ui {

class BracketDriftNotice;

// Name, date, venue and status of the tournament, the link to its public
// page, and the buttons that move it through its day: "Poner en juego" (from
// a draft or open registration), then "Finalizar torneo" and "Volver a
// inscripciones" (while in play), and "Volver a poner en juego" once
// finished or archived (to correct a late mistake on purpose). The header
// only asks for a move; its owner makes it.
class TournamentHeader : public QWidget {
  Q_OBJECT

 public:
  explicit TournamentHeader(QWidget* parent = nullptr);
  void setTournament(const wire::Tournament& t);
  // While a move is on its way, no button takes another.
  void setMoving(bool moving);

  QLabel* nameLabel() const { return name_; }
  // The second line as shown: "7 de marzo 2025  · Gimnasio  · En juego".
  QString detailText() const;
  // The "Ver página pública" link; hidden when the address is not usable.
  QToolButton* publicLink() const { return link_; }
  const QUrl& publicURL() const { return url_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* finishButton() const { return finish_; }
  QPushButton* reopenButton() const { return reopen_; }
  QPushButton* resumeButton() const { return resume_; }
  // The move buttons shown, in order.
  QList<QPushButton*> moveButtons() const;

 signals:
  void moveRequested(wire::TournamentStatus to);

 private:
  QLabel* name_;
  QLabel* date_;
  QLabel* venue_;
  QLabel* status_;
  QToolButton* link_;
  QUrl url_;
  QPushButton* reopen_;
  QPushButton* resume_;
  QPushButton* start_;
  QPushButton* finish_;
};

// The counters of a category: players, group matches, bracket matches.
class ProgressLine : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressLine(QWidget* parent = nullptr);
  void setCategory(const wire::Category& c);
  // The texts of the items shown, in order ("12", "3/6", ...).
  QStringList texts() const;

 private:
  struct Item {
    QWidget* box;
    QLabel* text;
  };
  Item addItem(const QString& symbolName, const QString& tooltip);
  Item players_, groups_, bracket_;
};

// A category of the tournament; the whole card is one button. A closed
// category's card offers "Reabrir categoría"; one whose bracket no longer
// matches its groups says so, naming who is in and out, with "Ir a la llave".
class CategoryCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CategoryCard(QWidget* parent = nullptr);
  void setCategory(const wire::Category& c);
  // What its play allows (kit::categoryAllows) and its bracket against its
  // groups.
  void setAllows(const kit::CategoryAllows& allows);
  void setDrift(const kit::BracketDrift& drift);
  BracketDriftNotice* driftNotice() const { return drift_; }
  // "Reabrir categoría", shown while the category is closed.
  QPushButton* reopenButton() const { return reopen_; }
  const QString& categoryID() const { return id_; }

  QLabel* nameLabel() const { return name_; }
  StatePill* pill() const { return pill_; }
  QLabel* planLabel() const { return plan_; }
  ProgressLine* progress() const { return progress_; }
  // The next step's text, or empty when hidden; whether it is muted.
  QString nextStepText() const;
  bool nextStepMuted() const { return nextMuted_; }
  QLabel* nextStepLabel() const { return nextText_; }

 signals:
  void reopenRequested(const QString& categoryID);
  void bracketRequested(const QString& categoryID);

 public:

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  // Its parts take no presses (the card does), so their tooltips (a cut
  // name or plan, the counters') come through it.
  bool event(QEvent* e) override;

 private:
  void tintNextStep();
  QString id_;
  QLabel* name_;
  StatePill* pill_;
  QLabel* plan_;
  ProgressLine* progress_;
  QWidget* next_;
  QLabel* nextIcon_;
  QLabel* nextText_;
  bool nextMuted_ = false;
  QPushButton* reopen_;
  BracketDriftNotice* drift_;
};

// One table of the desk: its number, queue, current match and the button that
// asks for that match's result.
class TableCard : public Card {
  Q_OBJECT

 public:
  explicit TableCard(QWidget* parent = nullptr);
  void setTable(const wire::DeskTable& table);
  const wire::DeskTable& table() const { return table_; }
  // What the desk knows of the current match's category: a frozen one's
  // match shows no "Cargar resultado"; the note's words show under the
  // pairing. Given after setTable().
  void setNote(const MatchNote& note);
  QLabel* noteLabel() const { return note_; }

  QLabel* titleLabel() const { return title_; }
  QLabel* queueLabel() const { return queue_; }
  QLabel* matchLabel() const { return label_; }
  QLabel* pairingLabel() const { return pairing_; }
  QPushButton* resultButton() const { return button_; }
  QLabel* freeLabel() const { return free_; }

 signals:
  void resultRequested(const wire::Match& match);

 private:
  wire::DeskTable table_;
  QLabel* title_;
  QLabel* queue_;
  QLabel* label_;
  QLabel* pairing_;
  QPushButton* button_;
  QLabel* note_;
  QLabel* free_;
};

// Whether a table item carries its current match (the core always sends one;
// an item without it stands for a free table).
inline bool hasCurrent(const wire::DeskTable& t) { return !t.current.id.empty(); }

}  // namespace quelvas::ui
