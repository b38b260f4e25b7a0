/*
 * Builds a row of exclusive text buttons over a painted track and reports the label of the one
 * that gets checked. The choice is not stored apart: it is read back from the button group, so it
 * lasts only as long as the checked button does. Changes made through the setters raise a flag
 * that the group's toggle handler tests, which keeps them from being announced as picks.
 */
#include "app/ui/category/segmented_picker.hpp"

#include <QPainter>
#include <QScopedValueRollback>
#include <QPainterPath>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

namespace {

class Segment : public QAbstractButton {
 public:
  Segment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(ui::font(TextStyle::callout, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
  }
  QSize sizeHint() const override {
    QFontMetrics fm(font());
    // Leaves 14 pixels at each side and 5 above and below: a text 60 wide and 16 high asks for 88
    // by 26.
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 10};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      QPainterPath shape;
      // The inset leaves room for the outline, since a pen 1.5 wide reaches 0.75 beyond the path.
      shape.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
      p.fillPath(shape, Palette::surface1());
      p.setPen(QPen(Palette::border(), 1));
      p.drawPath(shape);
    }
    if (hasFocus()) {
      p.setPen(QPen(Palette::brandStrong(), 1.5));
      p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
    p.setPen(isChecked() ? Palette::ink() : Palette::inkMuted());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(2, 2, 2, 2);
  row_->setSpacing(2);
  group_->setExclusive(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  repaintOnThemeChange(this);
  // The choice follows the checked segment however it was checked: a click,
  // the keyboard, or assistive technology's "Toggle".
  connect(group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool checked) {
    // Moving the choice toggles two buttons, one off and one on; testing `checked` gives one
    // signal per move.
    if (checked && !quiet_) emit picked(b->text());
  });
}

void SegmentedPicker::setChoices(const QStringList& labels) {
  if (labels == labels_) return;
  QScopedValueRollback quiet(quiet_, true);
  // Read before the loop deletes the button that holds it.
  QString was = current();
  for (auto* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  labels_ = labels;
  for (const auto& l : labels_) {
    auto* s = new Segment(l, this);
    group_->addButton(s);
    row_->addWidget(s);
  }
  // A label missing from the new list leaves nothing checked, without a signal. The nested
  // rollback in here restores true, so `quiet_` holds until this method returns.
  setCurrent(was);
  adjustSize();
}

void SegmentedPicker::setCurrent(const QString& label) {
  QScopedValueRollback quiet(quiet_, true);
  // An exclusive group keeps one button checked: lift it to clear them all.
  group_->setExclusive(false);
  for (auto* b : group_->buttons()) b->setChecked(b->text() == label);
  group_->setExclusive(true);
}

QString SegmentedPicker::current() const {
  auto* b = group_->checkedButton();
  return b ? b->text() : QString();
}

QAbstractButton* SegmentedPicker::segment(const QString& label) const {
  for (auto* b : group_->buttons()) {
    if (b->text() == label) return b;
  }
  return nullptr;
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.fillPath(track, Palette::surface2());
  p.setPen(QPen(Palette::border(), 1));
  p.drawPath(track);
}

}  // namespace quelvas::ui
