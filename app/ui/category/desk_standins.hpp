/*
 * Provides small versions of three widgets: a label that shows the state text as given, an empty
 * dialog that deletes itself on closing, and a list that keeps its matches so that a row number
 * can be turned back into a match.
 */
#pragma once
// Stand-ins for the control desk's shared widgets until they land.
#include <QDialog>
#include <QLabel>
#include <QListWidget>

#include "app/kit/app_model.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"

namespace quelvas::ui {

class StatePill : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  void setState(const QString& s) { setText(s); }
};

class ResultSheet : public QDialog {
  Q_OBJECT
 public:
  ResultSheet(kit::AppModel&, wire::Match, QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
  }
 signals:
  void saved();
};

class MatchList : public QListWidget {
  Q_OBJECT
 public:
  enum class Context { withCategory, withoutCategory };
  MatchList(Context, QWidget* parent) : QListWidget(parent) {}
  void setMatches(const std::vector<wire::Match>& ms) {
    matches_ = ms;
    clear();
    for (const auto& m : ms) addItem(kit::sideName(m.p1) + " vs " + kit::sideName(m.p2));
    // Sized to show all rows without scrolling: 3 matches give 3 * 40 + 4 = 124, none gives 4.
    setFixedHeight(static_cast<int>(ms.size()) * 40 + 4);
  }
  const std::vector<wire::Match>& matches() const { return matches_; }
  // at() throws for a row outside the list, negative ones included.
  void requestResult(int row) { emit resultRequested(matches_.at(static_cast<size_t>(row))); }
 signals:
  void resultRequested(const wire::Match& m);

 private:
  std::vector<wire::Match> matches_;
};

}  // namespace quelvas::ui
