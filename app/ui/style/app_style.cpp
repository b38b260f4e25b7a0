#include "app/ui/style/app_style.hpp"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>

#include "app/ui/style/palette.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

bool takesWheelWithFocusOnly(const QObject* o) {
  return qobject_cast<const QAbstractSpinBox*>(o) || qobject_cast<const QComboBox*>(o);
}

// A text box: its ground is its viewport's fill, not a drawing of the style.
QAbstractScrollArea* textBox(QObject* o) {
  if (qobject_cast<QTextEdit*>(o) || qobject_cast<QPlainTextEdit*>(o)) return static_cast<QAbstractScrollArea*>(o);
  return nullptr;
}

// A text box's ground follows whether it takes input: read-only, the
// secondary surface; else the palette's own again.
void groundTextBox(QAbstractScrollArea* box) {
  QWidget* ground = box->viewport();
  if (readOnlyField(box)) {
    QPalette pal = ground->palette();
    pal.setColor(QPalette::Base, Theme::color(Tone::surface2, Theme::instance().dark()));
    ground->setPalette(pal);
  } else if (ground->testAttribute(Qt::WA_SetPalette)) {
    ground->setPalette(QPalette());
    ground->setAttribute(Qt::WA_SetPalette, false);
  }
}

// `a` moved `t` of the way to `b`.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The colour a text of `role` stands on.
QPalette::ColorRole groundOf(QPalette::ColorRole role) {
  switch (role) {
    case QPalette::ButtonText: return QPalette::Button;
    case QPalette::Text: return QPalette::Base;
    default: return QPalette::Window;
  }
}

// `option` in the read-only look: the field's ground is the secondary
// surface, its text muted, and it shows no focus.
template <class Option>
Option readOnlyLook(const Option& option) {
  const bool dark = Theme::instance().dark();
  Option copy = option;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    copy.palette.setColor(group, QPalette::Base, Theme::color(Tone::surface2, dark));
    copy.palette.setColor(group, QPalette::Text, Theme::color(Tone::inkMuted, dark));
  }
  copy.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  return copy;
}

}  // namespace

bool readOnlyField(const QWidget* w) {
  if (!w) return false;
  if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    if (e->isReadOnly()) return true;
    auto* box = qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
    return box && box->isReadOnly();
  }
  if (auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->isReadOnly();
  return false;
}

AppStyle::AppStyle(const QString& key) : QProxyStyle(key) {}

void AppStyle::polish(QWidget* w) {
  QProxyStyle::polish(w);
  if (takesWheelWithFocusOnly(w)) {
    // Focus by click or Tab only: a wheel turned over it neither focuses nor
    // changes it.
    w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(this);
  }
  if (textBox(w)) w->installEventFilter(this);  // its ground follows read-only
  // Every label as tall as its text, those of the toolkit's own dialogs too.
  if (auto* label = qobject_cast<QLabel*>(w)) fitText(label);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
  if (control == CC_SpinBox && widget && readOnlyField(widget)) {
    if (auto* box = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
      const QStyleOptionSpinBox look = readOnlyLook(*box);
      QProxyStyle::drawComplexControl(control, &look, painter, widget);
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void AppStyle::unpolish(QWidget* w) {
  if (takesWheelWithFocusOnly(w) || textBox(w)) w->removeEventFilter(this);
  if (auto* label = qobject_cast<QLabel*>(w)) fitText(label, false);
  QProxyStyle::unpolish(w);
}

bool AppStyle::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ReadOnlyChange) {
    if (QAbstractScrollArea* box = textBox(watched)) groundTextBox(box);
  }
  if (event->type() == QEvent::Wheel && takesWheelWithFocusOnly(watched) &&
      !static_cast<QWidget*>(watched)->hasFocus()) {
    // Ignored, the wheel goes on to the parents: the form around scrolls.
    event->ignore();
    return true;
  }
  return QProxyStyle::eventFilter(watched, event);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  // Push buttons, and those a list paints in its rows ("Resultado",
  // "Corregir", "Aprobar"); not the pop-up pickers, which use the same panel.
  if (element == PE_PanelButtonCommand &&
      (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QAbstractItemView*>(widget))) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || !(button->features & QStyleOptionButton::Flat)) {
      drawPushButtonPanel(option, painter);
      return;
    }
  }
  if ((element == PE_PanelLineEdit || element == PE_FrameLineEdit) && widget && readOnlyField(widget)) {
    if (auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
      const QStyleOptionFrame look = readOnlyLook(*frame);
      QProxyStyle::drawPrimitive(element, &look, painter, widget);
      return;
    }
  }
  if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) &&
      baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
    // Fusion outlines a check box or a radio button a shade darker than the
    // window colour: on a dark window that is no outline at all, and on a
    // light one a faint grey. It is given a window colour from which that
    // shade is the palette's inkFaint, which stands out from the box's fill
    // in either appearance.
    const bool dark = option->palette.color(QPalette::Window).lightness() < 128;
    QStyleOptionButton copy;
    if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) copy = *button;
    else copy.QStyleOption::operator=(*option);
    copy.palette.setColor(QPalette::Window, Theme::color(Tone::inkFaint, dark).lighter(140));
    QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawPushButtonPanel(const QStyleOption* option, QPainter* painter) const {
  // Every push button in the palette's colours, the same in every screen and
  // sheet: the platform's own button is a block of the desktop's grey, which
  // belongs to no surface of ours (in the dark it stands out as a grey slab).
  const bool dark = Theme::instance().dark();
  const bool enabled = bool(option->state & State_Enabled);
  const bool down = bool(option->state & (State_Sunken | State_On));
  const QColor ink = Theme::color(Tone::ink, dark);
  QColor fill = Theme::color(Tone::surface2, dark);
  if (enabled && down) fill = mix(fill, ink, 0.16);
  else if (enabled && bool(option->state & State_MouseOver)) fill = mix(fill, ink, 0.07);
  QColor edge = Theme::color(Tone::inkFaint, dark);
  edge.setAlphaF(enabled ? 0.55f : 0.3f);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter->fillPath(shape, fill);
  if (bool(option->state & State_HasFocus)) {
    painter->setPen(QPen(Theme::color(Tone::brandStrong, dark), 2));
    painter->drawPath(shape);
  } else {
    painter->setPen(QPen(edge, 1));
    painter->drawPath(shape);
  }
  painter->restore();
}

void AppStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                            const QString& text, QPalette::ColorRole textRole) const {
  if (paintsFittedLabel(painter)) flags |= Qt::TextDontClip;  // its letters reach into its margins
  if (!enabled && textRole != QPalette::NoRole &&
      pal.color(QPalette::Disabled, textRole) == pal.color(QPalette::Active, textRole)) {
    // A palette that gives disabled text the colour of enabled text (as some
    // dark desktop themes do) would make a disabled control look enabled:
    // its text is drawn halfway to the colour it stands on.
    QPalette dimmed = pal;
    const QColor c = mix(pal.color(QPalette::Active, textRole), pal.color(QPalette::Active, groundOf(textRole)), 0.55);
    dimmed.setColor(QPalette::Disabled, textRole, c);
    dimmed.setColor(dimmed.currentColorGroup(), textRole, c);
    QProxyStyle::drawItemText(painter, rect, flags, dimmed, enabled, text, textRole);
    return;
  }
  QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
  // A message box's texts are drawn as the window's other labels are, as
  // tall as their letters: a text that can be selected is drawn by the
  // toolkit's text document instead, which cuts capital accents off its
  // first line. (Ours hold questions and notices, no links.)
  if (hint == SH_MessageBox_TextInteractionFlags) return Qt::NoTextInteraction;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void useAppStyle() { QApplication::setStyle(new AppStyle(QApplication::style()->name())); }

}  // namespace quelvas::ui
