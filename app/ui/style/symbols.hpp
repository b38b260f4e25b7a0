#pragma once
// Symbols by the names the screens use ("printer", "trophy",
// "exclamationmark.triangle", ...), drawn from the icon theme that
// scripts/setup installs, tinted with a colour of the palette. A name
// without an icon gives an empty icon: the screen shows nothing there.
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

// Sets the icon theme explicitly (so it works outside a desktop session).
// Call once at start-up.
void useIconTheme();

// The freedesktop icon name of a symbol; empty when there is none.
QString iconName(QStringView symbol);

// The symbol as an icon, its shape in `color`.
QIcon symbol(QStringView name, const QColor& color);
// The same as a pixmap of `size` logical pixels.
QPixmap symbolPixmap(QStringView name, int size, const QColor& color, qreal dpr = 1.0);

}  // namespace quelvas::ui

class QAbstractButton;
class QAction;
class QLabel;

namespace quelvas::ui {

// A symbol in a colour of the palette on a button, an action or a label, kept
// in step with the appearance.
void setSymbol(QAbstractButton* button, QStringView name, Tone tone);
void setSymbol(QAction* action, QStringView name, Tone tone);
void setSymbol(QLabel* label, QStringView name, int size, Tone tone);

}  // namespace quelvas::ui
