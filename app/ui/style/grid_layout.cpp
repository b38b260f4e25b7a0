/*
 * Lays items out in equal columns whose number depends on the width. arrange() does both the
 * measuring and the placing: heightForWidth() runs it without moving anything, setGeometry() runs
 * it to apply the result, so the two agree on rows and heights.
 */
#include "app/ui/style/grid_layout.hpp"

#include <QWidget>
#include <algorithm>

namespace quelvas::ui {

AdaptiveGridLayout::AdaptiveGridLayout(int minColumn, int spacing, QWidget* parent)
    : QLayout(parent), minColumn_(minColumn) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

// Each column is counted with a gap after it, so one extra gap is added to the width. With a
// minimum of 200 and spacing 10, 630 pixels give 640 / 210 = 3 columns, and 629 give 2. A narrower
// width still gets one.
int AdaptiveGridLayout::columnsFor(int width) const {
  return std::max(1, (width + spacing()) / (minColumn_ + spacing()));
}

int AdaptiveGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize AdaptiveGridLayout::sizeHint() const {
  int w = minColumn_ * 3 + spacing() * 2;
  return {w, heightForWidth(w)};
}

// One column is the narrowest useful width; the height is left to heightForWidth().
QSize AdaptiveGridLayout::minimumSize() const {
  QMargins m = contentsMargins();
  return {minColumn_ + m.left() + m.right(), 0};
}

void AdaptiveGridLayout::setTopAligned(bool on) {
  topAligned_ = on;
  invalidate();
}

// The item's minimum height wins over a smaller height computed for the width.
int AdaptiveGridLayout::heightOf(QLayoutItem* item, int width) {
  const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  return std::max(h, item->minimumSize().height());
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Returns the total height, margins included, or 0 when no item is shown. For heights 30, 50 and
// 20 in two columns with gap 10, the rows take 50 and 20, y ends at 90, and dropping the last gap
// gives 80.
int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) shown.append(item);
  }
  if (shown.isEmpty()) return 0;
  const int gap = spacing();
  const int columns = columnsFor(area.width());
  // Whole-pixel division: any remainder stays unused at the right.
  const int columnWidth = std::max(1, (area.width() - (columns - 1) * gap) / columns);
  int y = area.top();
  for (qsizetype first = 0; first < shown.size(); first += columns) {
    const qsizetype end = std::min(shown.size(), first + columns);
    QList<int> heights;
    for (qsizetype i = first; i < end; ++i) heights << heightOf(shown[i], columnWidth);
    const int height = *std::max_element(heights.cbegin(), heights.cend());
    if (apply) {
      for (qsizetype i = first; i < end; ++i) {
        int x = area.left() + static_cast<int>(i - first) * (columnWidth + gap);
        shown[i]->setGeometry(QRect(x, y, columnWidth, topAligned_ ? heights[i - first] : height));
      }
    }
    y += height + gap;
  }
  return y - gap - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace quelvas::ui
