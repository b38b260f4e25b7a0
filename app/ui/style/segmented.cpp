#include "app/ui/style/segmented.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

namespace {

constexpr qreal kRadius = 6;

// One segment: rounded on the outer side of the first and the last, the
// chosen one filled with the brand colour.
class Segment : public QPushButton {
 public:
  Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
  }
  bool first = true;
  bool last = true;

  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 24, std::max(28, fm.height() + 10)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isDown() ? 0.7 : (isEnabled() ? 1.0 : 0.5));
    // The shape runs past the inner sides, so only the outer corners round.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!first) r.setLeft(r.left() - 2 * kRadius);
    if (!last) r.setRight(r.right() + 2 * kRadius);
    QPainterPath shape;
    shape.addRoundedRect(r, kRadius, kRadius);
    p.fillPath(shape, isChecked() ? Palette::brand() : Palette::surface1());
    p.setPen(QPen(Palette::border(), 1));
    p.drawPath(shape);
    if (!last) p.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
    if (hasFocus()) {
      p.setPen(QPen(Palette::brandStrong(), 2));
      p.drawPath(shape);
    }
    p.setPen(isChecked() ? Palette::inkOnBrand() : Palette::ink());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

Segmented::Segmented(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  group_->setExclusive(true);
  // The choice follows the checked segment however it was checked: a click,
  // the keyboard, or assistive technology's "Toggle".
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && !quiet_) emit chosen(id);
  });
}

void Segmented::addSegment(const QString& text, int value) {
  auto* b = new Segment(text, this);
  if (!segments_.isEmpty()) {
    static_cast<Segment*>(segments_.last())->last = false;
    b->first = false;
  }
  group_->addButton(b, value);
  layout()->addWidget(b);
  segments_.append(b);
}

void Segmented::setValue(int value) {
  QScopedValueRollback quiet(quiet_, true);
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
