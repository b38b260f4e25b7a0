/*
 * Fills a tab that keeps no matches of its own: each refresh reads them again from the host's
 * store and shows either a note or a card of rows.
 */
#include "app/ui/category/category_matches.hpp"

#include <QVBoxLayout>

#include "app/ui/category/category_view.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

// The host is kept by reference, so it must outlive this widget.
CategoryMatches::CategoryMatches(CategoryView& host, QWidget* parent) : QWidget(parent), host_(host) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  empty_ = new QLabel(QStringLiteral("Todavía no hay partidos: se crean al generar los grupos o la llave."), this);
  empty_->setWordWrap(true);
  setTextTone(empty_, Tone::inkMuted);
  col->addWidget(empty_);
  card_ = new Card(this);
  auto* inner = new QVBoxLayout(card_);
  inner->setContentsMargins(0, 0, 0, 0);
  list_ = new MatchList(MatchList::Context::withoutCategory, card_);
  list_->setAccessibleName(QStringLiteral("Partidos"));
  inner->addWidget(list_);
  col->addWidget(card_);
  // Takes the spare height, so the note or card stays at the top.
  col->addStretch();
  connect(list_, &MatchList::resultRequested, &host_, &CategoryView::showResult);
  connect(&host_.store(), &kit::CategoryStore::groupsChanged, this, &CategoryMatches::refresh);
  connect(&host_.store(), &kit::CategoryStore::bracketChanged, this, &CategoryMatches::refresh);
  connect(&host_.store(), &kit::CategoryStore::allowsChanged, this, &CategoryMatches::refresh);
  // The signals only report later changes; this first call shows what the store already holds.
  refresh();
}

void CategoryMatches::refresh() {
  auto all = host_.store().allMatches();
  // Exactly one of the two shows: the note at 0 matches, the card from 1 up.
  empty_->setVisible(all.empty());
  card_->setVisible(!all.empty());
  list_->setNotes(host_.matchNotes());
  list_->setMatches(all);
}

}  // namespace quelvas::ui
