#pragma once
// The summary tab: the next step with its one button, the count tiles and
// the top of the final placement. Everything comes from the store; the
// changes go through the category view's act().
#include <QLabel>
#include <QList>
#include <QProgressBar>
#include <QWidget>

#include "app/kit/category_rules.hpp"
#include "app/ui/style/widgets.hpp"
#include "core/wire/records.hpp"

namespace quelvas::ui {

class CategoryView;

// The next step: the caption, the core's label, a blocked reason, and the
// step's button.
class NextStepCard : public QWidget {
  Q_OBJECT

 public:
  explicit NextStepCard(QWidget* parent = nullptr);
  // A step that draws groups or makes the bracket has a button only while
  // the category `allows` drawing (kit::stepButton).
  void setStep(const wire::NextStep& step, const kit::CategoryAllows& allows = {});
  QLabel* label() const { return label_; }
  PrimaryButton* button() const { return button_; }

 signals:
  void perform(std::optional<wire::NextStepKey> key);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<wire::NextStepKey> key_;
  QLabel* label_;
  QLabel* reason_;
  PrimaryButton* button_;
};

// One count: its title over its value, as a card.
class StatTileView : public Card {
  Q_OBJECT

 public:
  explicit StatTileView(QWidget* parent = nullptr);
  void set(const QString& title, const QString& value);
  QString title() const { return title_->text(); }
  QString value() const { return value_->text(); }

 private:
  QLabel* title_;
  QLabel* value_;
};

class CategorySummary : public QWidget {
  Q_OBJECT

 public:
  CategorySummary(CategoryView& host, QWidget* parent = nullptr);
  NextStepCard* stepCard() const { return step_; }
  // The tiles shown, in order.
  QList<StatTileView*> tiles() const;
  QWidget* placementCard() const { return placement_; }
  // The placement lines shown: place, name, reached.
  QStringList placementLines() const;

 private:
  void refresh();
  void perform(std::optional<wire::NextStepKey> key);

  CategoryView& host_;
  QProgressBar* progress_;
  QWidget* content_;
  NextStepCard* step_;
  QList<StatTileView*> tiles_;
  Card* placement_;
  struct Line {
    QWidget* row;
    QLabel* place;
    QLabel* name;
    QLabel* reached;
  };
  QList<Line> lines_;
};

}  // namespace quelvas::ui
