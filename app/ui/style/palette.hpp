#pragma once
// The application's named colours, each with a light and a dark value, and
// the text styles. The appearance follows the application palette live: dark
// while its window colour is dark. Widgets that paint with these colours ask
// for them while painting; Theme::changed() tells the rest to refresh.
#include <QColor>
#include <QFont>
#include <QObject>
#include <optional>

class QWidget;
class QLabel;

namespace quelvas::ui {

// The fourteen colours, in the order of the palette.
enum class Tone {
  bg,
  surface1,
  surface2,
  ink,
  inkMuted,
  inkFaint,
  inkOnBrand,
  brand,
  brandStrong,
  live,
  danger,
  info,
  warning,
  border,
};

class Theme : public QObject {
  Q_OBJECT

 public:
  // The one theme, watching the application palette (made on first use, on
  // the main thread, once a QApplication exists).
  static Theme& instance();

  bool dark() const { return dark_; }
  // The colour of `tone` in the current appearance.
  QColor color(Tone tone) const { return color(tone, dark_); }
  static QColor color(Tone tone, bool dark);

 signals:
  // The appearance went from light to dark or back.
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Theme();
  void recheck();
  bool dark_ = false;
};

namespace Palette {
inline QColor bg() { return Theme::instance().color(Tone::bg); }
inline QColor surface1() { return Theme::instance().color(Tone::surface1); }
inline QColor surface2() { return Theme::instance().color(Tone::surface2); }
inline QColor ink() { return Theme::instance().color(Tone::ink); }
inline QColor inkMuted() { return Theme::instance().color(Tone::inkMuted); }
inline QColor inkFaint() { return Theme::instance().color(Tone::inkFaint); }
inline QColor inkOnBrand() { return Theme::instance().color(Tone::inkOnBrand); }
inline QColor brand() { return Theme::instance().color(Tone::brand); }
inline QColor brandStrong() { return Theme::instance().color(Tone::brandStrong); }
inline QColor live() { return Theme::instance().color(Tone::live); }
inline QColor danger() { return Theme::instance().color(Tone::danger); }
inline QColor info() { return Theme::instance().color(Tone::info); }
inline QColor warning() { return Theme::instance().color(Tone::warning); }
inline QColor border() { return Theme::instance().color(Tone::border); }
}  // namespace Palette

// ---- keeping widgets in the palette ----

// The text of `w` (a label, a button, a field) in `tone`, kept in step with
// the appearance.
void setTextTone(QWidget* w, Tone tone);
// The background of `w` filled with `tone`, kept in step with the appearance.
void setBackgroundTone(QWidget* w, Tone tone);
// Calls update() on `w` whenever the appearance changes (for widgets that
// paint with the palette themselves).
void repaintOnThemeChange(QWidget* w);

// ---- text styles ----

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, caption, caption2 };

// The font of a text style, scaled from the application's font; `weight`
// overrides the style's own.
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// Sets the font (and, when given, the tone) of a widget.
void setTextStyle(QWidget* w, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

}  // namespace quelvas::ui
