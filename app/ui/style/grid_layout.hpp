#pragma once
// A grid whose number of columns follows its width: as many columns of at
// least `minColumn` pixels as fit, sharing the width equally. Items fill the
// grid row by row, in the order they were added; every item of a row gets the
// row's height (the tallest item's, for its column width), or, aligned to the
// top, its own height at the top of its cell.
#include <QLayout>
#include <QList>

namespace quelvas::ui {

class AdaptiveGridLayout : public QLayout {
 public:
  AdaptiveGridLayout(int minColumn, int spacing, QWidget* parent = nullptr);
  ~AdaptiveGridLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

  // How many columns a width holds.
  int columnsFor(int width) const;
  // Items at the top of their cells at their own height (off: the row's).
  void setTopAligned(bool on);

 private:
  int arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  // The height of `item` in a column of `width`.
  static int heightOf(QLayoutItem* item, int width);
  int minColumn_;
  bool topAligned_ = false;
};

}  // namespace quelvas::ui
