/*
 * Turns tones into colours for the current appearance and keeps widgets in step when it flips. The
 * single Theme filters the application's events; a palette change leads to recheck(), which emits
 * changed() only when light and dark really swapped. The tone setters apply their colour at once
 * and again on that signal. Fonts stand apart: font() scales the application font at the moment of
 * the call and follows no later change.
 */
#include "app/ui/style/palette.hpp"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <array>

namespace quelvas::ui {

namespace {

struct Pair {
  QRgb light;
  QRgb dark;
};

// Light and dark sRGB values, in the order of Tone; `border` has its own rule.
constexpr std::array<Pair, 13> kPairs{{
    {0xF3F8F8, 0x031113},  // bg
    {0xFFFFFF, 0x0B1D1F},  // surface1
    {0xF0F6F6, 0x132729},  // surface2
    {0x0C1C1E, 0xEFF5F5},  // ink
    {0x465456, 0xA7B4B5},  // inkMuted
    {0x636E70, 0x838F90},  // inkFaint
    {0x0E2409, 0x0A1F05},  // inkOnBrand
    {0xA4E238, 0xADEC3F},  // brand
    {0x7CC22A, 0x90D231},  // brandStrong
    {0xFF9127, 0xFF9E37},  // live
    {0xBE001D, 0xFF645F},  // danger
    {0x005B90, 0x55AEE8},  // info
    {0x775400, 0xE4B750},  // warning
}};

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
bool paletteIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

// Applies `apply` now and again on every change of appearance, while `w` lives.
template <class F>
void keep(QWidget* w, F apply) {
  apply();
  QObject::connect(&Theme::instance(), &Theme::changed, w, apply);
}

}  // namespace

Theme& Theme::instance() {
  static Theme* theme = new Theme();  // lives as long as the application
  return *theme;
}

Theme::Theme() : dark_(paletteIsDark()) { qApp->installEventFilter(this); }

bool Theme::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application object and so sees events meant for other objects too,
  // hence the test of `watched`. Returning false lets every event go on to its receiver.
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) recheck();
  return false;
}

void Theme::recheck() {
  bool dark = paletteIsDark();
  if (dark == dark_) return;
  dark_ = dark;
  emit changed();
}

QColor Theme::color(Tone tone, bool dark) {
  if (tone == Tone::border) {
    return dark ? QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.10f) : QColor::fromRgbF(0.047f, 0.11f, 0.118f, 0.11f);
  }
  // `border` has already returned: as the fourteenth tone its index would be 13, while kPairs ends
  // at 12. A new tone must take the same place in both lists.
  const Pair& p = kPairs[static_cast<size_t>(tone)];
  return QColor::fromRgb(dark ? p.dark : p.light);
}

void setTextTone(QWidget* w, Tone tone) {
  keep(w, [w, tone] {
    // Starts from the widget's present palette, so roles set elsewhere, such as the background,
    // survive.
    QPalette pal = w->palette();
    QColor c = Theme::instance().color(tone);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, c);
    w->setPalette(pal);
  });
}

void setBackgroundTone(QWidget* w, Tone tone) {
  // Without this a plain child widget would not paint its Window colour.
  w->setAutoFillBackground(true);
  keep(w, [w, tone] {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Theme::instance().color(tone));
    w->setPalette(pal);
  });
}

void repaintOnThemeChange(QWidget* w) {
  QObject::connect(&Theme::instance(), &Theme::changed, w, qOverload<>(&QWidget::update));
}

QFont font(TextStyle style, std::optional<QFont::Weight> weight) {
  QFont f = QApplication::font();
  // A font sized in pixels reports -1 points; 10 then stands in, so `title` becomes 16.9 pt.
  qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
  qreal scale = 1.0;
  QFont::Weight w = QFont::Normal;
  switch (style) {
    case TextStyle::largeTitle: scale = 2.0; break;
    case TextStyle::title: scale = 1.69; break;
    case TextStyle::title2: scale = 1.31; break;
    case TextStyle::title3: scale = 1.15; break;
    case TextStyle::headline: w = QFont::DemiBold; break;
    case TextStyle::body: break;
    case TextStyle::callout: scale = 0.92; break;
    case TextStyle::subheadline: scale = 0.85; break;
    case TextStyle::caption: scale = 0.8; break;
    case TextStyle::caption2: scale = 0.73; break;
  }
  f.setPointSizeF(base * scale);
  f.setWeight(weight.value_or(w));
  return f;
}

void setTextStyle(QWidget* w, TextStyle style, std::optional<QFont::Weight> weight) {
  w->setFont(font(style, weight));
}

}  // namespace quelvas::ui
