#pragma once
// For the screenshots and the tests of how things read: the light and the
// dark appearance as a desktop gives them to the application.
#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace quelvas::ui {

// The system's dark appearance, as a desktop's dark theme gives it to Qt:
// one colour per role, the same for enabled and disabled widgets.
inline QPalette darkAppearance() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2a, 0x2e, 0x32));
  p.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
  p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
  p.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
  p.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
  p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
  p.setColor(QPalette::ToolTipText, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
  p.setColor(QPalette::Mid, QColor(0x24, 0x28, 0x2b));
  p.setColor(QPalette::Dark, QColor(0x18, 0x1b, 0x1d));
  return p;
}

// The light or the dark appearance, made the application's.
inline void useAppearance(bool dark) {
  QApplication::setPalette(dark ? darkAppearance() : QApplication::style()->standardPalette());
}

}  // namespace quelvas::ui
