#include "app/ui/style/elided_label.hpp"

#include <QPainter>
#include <QTextLayout>

#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  fitText(this);  // whatever the style: its lines count on the room
}

void ElidedLabel::setMaximumLines(int lines) {
  lines_ = std::max(0, lines);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(lines_ != 1);
  setSizePolicy(policy);
  updateGeometry();
  update();
}

void ElidedLabel::setKeptEnd(const QString& end) {
  if (end == kept_) return;
  kept_ = end;
  updateGeometry();
  update();
}

QString ElidedLabel::line() const { return text().simplified(); }

QStringList ElidedLabel::shownLines(int width) const { return layOut(width).lines; }

ElidedLabel::Shown ElidedLabel::layOut(int width) const {
  const QString whole = line();
  if (lines_ == 1) {
    const QString shown = elide(font(), whole, width, kept_);
    return {{shown}, shown != whole};
  }
  // Words wrap (a word longer than the width breaks where it must); the last
  // line allowed, if any, takes the rest, cut to the width.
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
      shown.lines << elide(font(), rest, width, kept_);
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
  return blockHeight(lines) + m.top() + m.bottom() + 2 * margin();
}

int ElidedLabel::blockHeight(int lines) const {
  // The first line's reach above and the last one's below are the label's
  // margins (fitText).
  const InkRoom room = inkRoom(font());
  return lines * lineHeight(font()) - room.above - room.below;
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int width = fontMetrics().horizontalAdvance(line()) + m.left() + m.right() + 2 * margin();
  return {width, blockHeight(1) + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
  // Room for "…" and the end that stays.
  const QString least = QString(QChar(0x2026)) + (line().endsWith(kept_) ? kept_ : QString());
  return {fontMetrics().horizontalAdvance(least), sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const Shown laid = layOut(r.width());
  const QStringList& shown = laid.lines;
  const int step = lineHeight(font());
  const int block = blockHeight(static_cast<int>(shown.size()));
  int top = r.top();
  if (alignment() & Qt::AlignBottom) top = r.bottom() + 1 - block;
  else if (alignment() & Qt::AlignVCenter) top = r.top() + (r.height() - block) / 2;
  // Each line's box begins its reach above the first line's top (the
  // label's margin holds it there).
  top -= inkRoom(font()).above;
  const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
  for (const QString& text : shown) {
    paintLine(&p, QRect(r.left(), top, r.width(), step), horizontal, text);
    top += step;
  }
  // The whole text on hover while it is cut, as text (never as markup) and
  // wrapped.
  setToolTip(laid.cut ? wholeTextTip(line()) : QString());
}

}  // namespace quelvas::ui
