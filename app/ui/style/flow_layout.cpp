/*
 * Wraps children into rows from their size hints. flowPlace() does the arithmetic without touching
 * any widget, and place() feeds it the items that are not empty; the height, the ideal size and
 * the final geometry all come from that one path, so what is measured matches what is laid out.
 */
#include "app/ui/style/flow_layout.hpp"

#include <QWidget>
#include <algorithm>

namespace quelvas::ui {

// With three 40x20 children, a limit of 90 and spacing 8, the second ends at 88 and stays; the
// third would end at 136, so it starts a row at y = 28, and the size is 88x48.
FlowPlacement flowPlace(const QList<QSize>& sizes, std::optional<int> limit, int spacing) {
  FlowPlacement out;
  int x = 0, y = 0, rowHeight = 0, width = 0;
  for (const QSize& s : sizes) {
    if (x > 0 && limit && x + s.width() > *limit) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    out.positions.append(QPoint(x, y));
    x += s.width() + spacing;
    // x already includes the gap after this child, which does not count towards the row's width.
    width = std::max(width, x - spacing);
    rowHeight = std::max(rowHeight, s.height());
  }
  out.size = QSize(width, y + rowHeight);
  return out;
}

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

// A layout owns its items, and QLayout leaves deleting them to the subclass.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

FlowPlacement FlowLayout::place(std::optional<int> width) const {
  QList<QSize> sizes;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) sizes.append(item->sizeHint());
  }
  return flowPlace(sizes, width, spacing());
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return place(width - m.left() - m.right()).size.height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
  const QMargins m = contentsMargins();
  return place(std::nullopt).size.grownBy(m);
}

QSize FlowLayout::minimumSize() const {
  // The height comes from heightForWidth; the minimum only keeps room for
  // the widest and the highest child.
  QSize least;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) least = least.expandedTo(item->sizeHint());
  }
  return least.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  const FlowPlacement placed = place(area.width());
  // Positions exist only for items that are not empty, so n advances apart from the item list and
  // the skip must match place().
  qsizetype n = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    item->setGeometry(QRect(area.topLeft() + placed.positions[n++], item->sizeHint()));
  }
}

}  // namespace quelvas::ui
