/*
 * Lays out a card with a warning symbol, a title, a detail text and one button, whose wording and
 * place follow from the offer given at construction. setDrift() and setWanted() may come in either
 * order: both store their part and end in refresh(), which decides text and visibility from the
 * two together. A click leaves as actionRequested(), and the host does the work.
 */
#include "app/ui/play/bracket_drift_notice.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/style/palette.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

BracketDriftNotice::BracketDriftNotice(Offer offer, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  symbol_ = new QLabel(this);
  row->addWidget(symbol_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  title_ = new QLabel(kit::bracketDriftTitle(), this);
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  setTextStyle(title_, TextStyle::headline);
  setTextTone(title_, Tone::ink);
  detail_ = new QLabel(this);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(true);
  setTextTone(detail_, Tone::inkMuted);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  if (offer == Offer::regenerate) {
    action_ = new QPushButton(QStringLiteral("Regenerar llave…"), this);
    action_->setToolTip(
        QStringLiteral("Rearma la llave desde las posiciones actuales. Los resultados de la llave se pierden."));
    row->addWidget(action_, 0, Qt::AlignVCenter);
  } else {
    // Where room is narrow (a card, a sheet): the button under the words.
    action_ = new QPushButton(QStringLiteral("Ir a la llave"), this);
    action_->setToolTip(QStringLiteral("Abre la llave de la categoría, desde donde se regenera"));
    texts->addSpacing(4);
    texts->addWidget(action_, 0, Qt::AlignLeft);
  }
  // In a dialog a push button is auto-default, so Return could press this one; here it takes a
  // click or its own focus.
  action_->setAutoDefault(false);
  connect(action_, &QPushButton::clicked, this, &BracketDriftNotice::actionRequested);
  // The pixmap has its colour baked in, so a repaint alone would keep the old theme's; it is made
  // anew on each theme change.
  auto paintSymbol = [this] {
    symbol_->setPixmap(symbolPixmap(u"exclamationmark.triangle.fill", 18, Palette::warning(), devicePixelRatioF()));
  };
  paintSymbol();
  connect(&Theme::instance(), &Theme::changed, this, paintSymbol);
  repaintOnThemeChange(this);
  // Hidden until refresh() runs; wanted_ starts true, so setDrift() alone can bring the card up.
  hide();
}

void BracketDriftNotice::setDrift(const kit::BracketDrift& drift) {
  drift_ = drift;
  refresh();
}

void BracketDriftNotice::setWanted(bool wanted, bool offerAction) {
  wanted_ = wanted;
  action_->setVisible(offerAction);
  refresh();
}

void BracketDriftNotice::refresh() {
  detail_->setText(drift_.any() ? kit::bracketDriftDetail(drift_) : QString());
  setVisible(wanted_ && drift_.any());
}

void BracketDriftNotice::paintEvent(QPaintEvent*) { paintTintedCard(this, Palette::warning()); }

}  // namespace quelvas::ui
