#pragma once
// A layout that lines its children up left to right at their ideal sizes and
// starts a new row when the next child would pass the right edge. A child
// that is first in its row stays there however wide it is; children are
// never shrunk. Rows are aligned to the top and the leading edge.
#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>
#include <optional>

namespace quelvas::ui {

struct FlowPlacement {
  QList<QPoint> positions;  // each child's top-left corner, from the origin
  QSize size;               // the widest row, and the rows' height
};

// Places children of the given ideal sizes within `limit` (none: one row),
// `spacing` apart in a row and between rows. A child whose right edge falls
// exactly on the limit stays in its row.
FlowPlacement flowPlace(const QList<QSize>& sizes, std::optional<int> limit, int spacing);

class FlowLayout : public QLayout {
  Q_OBJECT

 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // Every child on one row.
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  FlowPlacement place(std::optional<int> width) const;
  QList<QLayoutItem*> items_;
};

}  // namespace quelvas::ui
