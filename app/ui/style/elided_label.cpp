#include "app/ui/style/elided_label.hpp"

#include <QPainter>
#include <QTextLayout>

namespace quelvas::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
}

void ElidedLabel::setMaximumLines(int lines) {
  lines_ = std::max(1, lines);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(lines_ > 1);
  setSizePolicy(policy);
  updateGeometry();
  update();
}

QString ElidedLabel::line() const { return text().simplified(); }

QStringList ElidedLabel::shownLines(int width) const { return layOut(width).lines; }

ElidedLabel::Shown ElidedLabel::layOut(int width) const {
  const QString whole = line();
  const QFontMetrics fm = fontMetrics();
  if (lines_ == 1) {
    const QString shown = fm.elidedText(whole, Qt::ElideRight, width);
    return {{shown}, shown != whole};
  }
  // Words wrap (a word longer than the width breaks where it must); the last
  // line allowed takes the rest, cut to the width.
  QTextLayout layout(whole, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  Shown shown;
  for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
    l.setLineWidth(width);
    if (shown.lines.size() == lines_ - 1) {
      const QString rest = whole.mid(l.textStart());
      shown.lines << fm.elidedText(rest, Qt::ElideRight, width);
      shown.cut = shown.lines.last() != rest;
      break;
    }
    shown.lines << whole.mid(l.textStart(), l.textLength()).trimmed();
  }
  layout.endLayout();
  if (shown.lines.isEmpty()) shown.lines << QString();
  return shown;
}

int ElidedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int lines = static_cast<int>(shownLines(width - m.left() - m.right() - 2 * margin()).size());
  const QFontMetrics fm = fontMetrics();
  return (lines - 1) * fm.lineSpacing() + fm.height() + m.top() + m.bottom() + 2 * margin();
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int width = fontMetrics().horizontalAdvance(line()) + m.left() + m.right() + 2 * margin();
  return {width, fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QChar(0x2026)), sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const Shown laid = layOut(r.width());
  const QStringList& shown = laid.lines;
  const QFontMetrics fm = fontMetrics();
  const int block = (static_cast<int>(shown.size()) - 1) * fm.lineSpacing() + fm.height();
  int top = r.top();
  if (alignment() & Qt::AlignBottom) top = r.bottom() + 1 - block;
  else if (alignment() & Qt::AlignVCenter) top = r.top() + (r.height() - block) / 2;
  const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
  for (const QString& text : shown) {
    p.drawText(QRect(r.left(), top, r.width(), fm.height()), horizontal | Qt::AlignVCenter | Qt::TextSingleLine, text);
    top += fm.lineSpacing();
  }
  // The whole text on hover while it is cut, as text (never as markup) and
  // wrapped.
  setToolTip(laid.cut ? QStringLiteral("<p>%1</p>").arg(line().toHtmlEscaped()) : QString());
}

}  // namespace quelvas::ui
