#pragma once
// "Llave": the bracket as a row of round columns (play-in first, third place
// last), a card per match with its sides, score and winner, the champion
// once decided; generate, regenerate (confirmed with "REGENERAR"), swap the
// players of a match that has not started, and result entry from a card.
// Large brackets scroll both ways.
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include "app/kit/category_store.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class CategoryView;
class ConfirmWordSheet;

// One bracket match. A double click, or Return, Enter or Space while it has
// the keyboard focus (Tab reaches it), opens its result when both players are
// known; its context menu (also the Menu key and Shift+F10) loads or corrects
// the result and swaps the players. Assistive technology finds the same as
// the card's actions.
class BracketMatchCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 250;
  explicit BracketMatchCard(QWidget* parent = nullptr);
  void setMatch(const wire::Match& match);
  const wire::Match& match() const { return match_; }
  // What the category allows: the card takes a result or a swap only when
  // allowed, and has no menu when neither is.
  void setAllows(const kit::CategoryAllows& allows);
  bool hasMenu() const { return allows_.results || allows_.swaps; }
  // The card's context menu (built for the match as it is now), deleted
  // when it closes; none without hasMenu().
  QMenu* makeMenu();
  // Opens the context menu at `at` (global), or over the card; nothing while
  // it is open.
  void showMenu(std::optional<QPoint> at = std::nullopt);
  QMenu* openMenu() const { return menu_; }
  // The outline's colour (transparent when none is drawn).
  QColor outline() const;
  QSize sizeHint() const override;

  // The titles of the card's two actions, and whether each can be done now.
  QString resultAction() const;
  bool canEnterResult() const;
  static QString swapAction();
  bool canSwap() const;
  // "Partido 4": the match's number within its round, as the labels that
  // wait for its winner and the printed bracket count it (empty without one).
  QString number() const;
  // The card as one sentence for assistive technology: its number, the sides
  // and scores, then each action by buttonPhrase().
  QString accessibleText() const;
  void requestResult();
  void requestSwap();

 signals:
  void resultRequested(const wire::Match& match);
  void swapRequested(const wire::Match& match);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // One side laid out in the row `r`: its font, its score and where it and
  // the name stand, and whether the name is cut there.
  struct Side {
    QFont font;
    QString score;
    QRect scoreRect;
    QRect nameRect;
    bool cut = false;
  };
  Side side(const QRect& r, const wire::Slot& slot, const std::optional<int64_t>& score) const;
  // Where the two sides stand, right of the match's number.
  QRect sidesRect() const;
  void paintSide(QPainter& p, const QRect& r, const wire::Slot& slot, const std::optional<int64_t>& score);
  // The tooltip: the pairing whole when a name is cut, and how to load the
  // result while it can be.
  void updateTip();
  wire::Match match_;
  kit::CategoryAllows allows_;
  QPointer<QMenu> menu_;
};

// The rounds side by side.
class BracketBoard : public QWidget {
  Q_OBJECT

 public:
  explicit BracketBoard(QWidget* parent = nullptr);
  // Shows a bracket: the same rounds and matches update their cards in
  // place, another shape builds the columns again.
  void setBracket(const wire::Bracket& bracket);
  // What every card allows (BracketMatchCard::setAllows).
  void setAllows(const kit::CategoryAllows& allows);
  QList<BracketMatchCard*> cards() const { return cards_; }
  BracketMatchCard* card(const QString& matchID) const { return byID_.value(matchID); }
  QStringList columnTitles() const;

 signals:
  void resultRequested(const wire::Match& match);
  void swapRequested(const wire::Match& match);

 private:
  QList<QStringList> shape_;
  kit::CategoryAllows allows_;
  QList<QLabel*> titles_;
  QList<BracketMatchCard*> cards_;
  QHash<QString, BracketMatchCard*> byID_;
};

class CategoryBracket : public QWidget {
  Q_OBJECT

 public:
  CategoryBracket(CategoryView& host, QWidget* parent = nullptr);

  // Both absent (hidden) while the category does not allow drawing.
  PrimaryButton* generateButton() const { return generate_; }
  QPushButton* regenerateButton() const { return regenerate_; }
  QLabel* emptyNote() const { return how_; }
  QLabel* heading() const { return heading_; }
  BracketBoard* board() const { return board_; }
  QScrollArea* scrollArea() const { return scroll_; }

  void generate();
  ConfirmWordSheet* askRegenerate();
  void swap(const wire::Match& match);

 private:
  void refresh();

  CategoryView& host_;
  QWidget* empty_;
  QLabel* how_;
  PrimaryButton* generate_;
  QWidget* full_;
  QLabel* trophy_;
  QLabel* heading_;
  QPushButton* regenerate_;
  QScrollArea* scroll_;
  BracketBoard* board_;
};

}  // namespace quelvas::ui
