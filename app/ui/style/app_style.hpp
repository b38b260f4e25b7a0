#pragma once
// The application's style: the one the platform gives (Fusion on this
// system) with what it leaves unreadable made readable in both appearances,
// every push button drawn in the palette's colours (rounded, on the
// secondary surface, with the brand's focus ring), and the mouse wheel given
// to spin boxes and pop-up pickers only while they have the keyboard focus (a
// form scrolled past them is not changed). A text field that takes no input
// (read-only, as a sheet's fields are while its press is on its way) looks
// it: the secondary surface instead of the white of a field, its text muted,
// and no focus ring (a read-only field draws no caret). Every label is as
// tall as its text, its letters' whole reach included (see fitText).
#include <QProxyStyle>

namespace quelvas::ui {

class AppStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Over the style of `key` (the application's current one when empty).
  explicit AppStyle(const QString& key = {});

  using QProxyStyle::polish;
  using QProxyStyle::unpolish;
  void polish(QWidget* w) override;
  void unpolish(QWidget* w) override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                    const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawPushButtonPanel(const QStyleOption* option, QPainter* painter) const;
};

// Whether `w` is a text field that takes no input: a read-only line, spin
// box (dates and times too) or text box, or the line inside such a spin box.
bool readOnlyField(const QWidget* w);

// Makes AppStyle the application's style, over the one it has. Called once,
// after the QApplication is made.
void useAppStyle();

}  // namespace quelvas::ui
