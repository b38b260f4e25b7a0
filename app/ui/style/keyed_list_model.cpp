/*
 * Makes a list view exactly as tall as its rows: when the model gains or loses rows, resets or
 * changes layout, fit() runs and fixes the height that sizeHint() works out.
 */
#include "app/ui/style/keyed_list_model.hpp"

#include <QScrollBar>

namespace quelvas::ui {

FittedListView::FittedListView(QWidget* parent) : ButtonRowList(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FittedListView::setModel(QAbstractItemModel* model) {
  ButtonRowList::setModel(model);
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { fit(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { fit(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { fit(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { fit(); });
  fit();
}

QSize FittedListView::sizeHint() const {
  int rows = model() ? model()->rowCount() : 0;
  // The first row's height stands for all of them, which setUniformItemSizes(true) in the
  // constructor promises: 5 rows of 40 px give 200. No model or no rows gives 0.
  int h = rows > 0 ? rows * sizeHintForRow(0) : 0;
  return {QListView::sizeHint().width(), h + 2 * frameWidth()};
}

void FittedListView::fit() {
  setFixedHeight(sizeHint().height());
  updateGeometry();
}

}  // namespace quelvas::ui
