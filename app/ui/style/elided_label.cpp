#include "app/ui/style/elided_label.hpp"

#include <QPainter>

namespace quelvas::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
}

QString ElidedLabel::line() const { return text().simplified(); }

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(line()) + m.left() + m.right() + 2 * margin(),
          fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QChar(0x2026)), sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  QRect r = contentsRect();
  const QString whole = line();
  QString shown = fontMetrics().elidedText(whole, Qt::ElideRight, r.width());
  p.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
  // The whole text on hover while it is cut, as text (never as markup) and
  // wrapped.
  setToolTip(shown == whole ? QString() : QStringLiteral("<p>%1</p>").arg(whole.toHtmlEscaped()));
}

}  // namespace quelvas::ui
