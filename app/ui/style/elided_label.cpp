#include "app/ui/style/elided_label.hpp"

#include <QPainter>

namespace quelvas::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QChar(0x2026)), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  QRect r = contentsRect();
  QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  p.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
  // The whole text on hover while it is cut.
  setToolTip(shown == text() ? QString() : text());
}

}  // namespace quelvas::ui
