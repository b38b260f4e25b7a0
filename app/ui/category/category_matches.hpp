#pragma once
// "Partidos": every match of the category, the groups' first and then the
// bracket's, as the desk's match rows on one card; a row's button opens the
// result sheet.
#include <QLabel>
#include <QWidget>

#include "app/ui/play/match_row.hpp"

namespace quelvas::ui {

class CategoryView;

class CategoryMatches : public QWidget {
  Q_OBJECT

 public:
  CategoryMatches(CategoryView& host, QWidget* parent = nullptr);
  QLabel* emptyNote() const { return empty_; }
  MatchList* list() const { return list_; }

 private:
  void refresh();

  CategoryView& host_;
  QLabel* empty_;
  QWidget* card_;
  MatchList* list_;
};

}  // namespace quelvas::ui
