#include "app/ui/style/segmented.hpp"

#include <QHBoxLayout>

namespace quelvas::ui {

Segmented::Segmented(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idClicked, this, &Segmented::chosen);
}

void Segmented::addSegment(const QString& text, int value) {
  auto* b = new QPushButton(text, this);
  b->setCheckable(true);
  b->setAutoDefault(false);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 24);
  group_->addButton(b, value);
  layout()->addWidget(b);
  segments_.append(b);
}

void Segmented::setValue(int value) {
  if (auto* b = group_->button(value)) {
    b->setChecked(true);
    return;
  }
  // No segment for this value: none chosen.
  group_->setExclusive(false);
  for (auto* b : segments_) b->setChecked(false);
  group_->setExclusive(true);
}

int Segmented::value() const { return group_->checkedId(); }

}  // namespace quelvas::ui
