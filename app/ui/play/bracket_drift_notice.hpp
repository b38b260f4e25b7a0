#pragma once
// The warning that a bracket no longer matches its groups' standings, for the
// category screen and the control desk alike.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/kit/category_rules.hpp"

namespace quelvas::ui {

// Said while the bracket no longer matches the qualifiers of the groups'
// standings (a group result corrected after the bracket was made): a warning
// card naming who is in and out, with a button to act on it. The category
// screen holds one over the tabs of the category's play (summary, groups,
// standings, bracket) offering "Regenerar llave…" where the tab shown has no
// button of its own for it; the control desk shows one on the category's
// card and in the result sheet of its bracket matches, offering "Ir a la
// llave". Hidden while there is nothing to say.
class BracketDriftNotice : public QWidget {
  Q_OBJECT

 public:
  enum class Offer { regenerate, openBracket };
  explicit BracketDriftNotice(Offer offer, QWidget* parent = nullptr);
  void setDrift(const kit::BracketDrift& drift);
  const kit::BracketDrift& drift() const { return drift_; }
  // Whether the place shown wants the notice, and its button.
  void setWanted(bool wanted, bool offerAction);
  QLabel* title() const { return title_; }
  QLabel* detail() const { return detail_; }
  // "Regenerar llave…" or "Ir a la llave".
  QPushButton* actionButton() const { return action_; }
  QPushButton* regenerateButton() const { return action_; }

 signals:
  void actionRequested();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  kit::BracketDrift drift_;
  bool wanted_ = true;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* detail_;
  QPushButton* action_;
};

}  // namespace quelvas::ui
