/*
 * Turns a symbol name into a picture from the icon theme, recoloured in one colour, and keeps it
 * up to date on buttons, actions and labels. The name is mapped to a theme icon, whose shape is
 * tinted and kept in the application-wide pixmap cache; an icon is put together from such pixmaps.
 * The setters hold on to the name and tone rather than a finished picture, so each appearance
 * change draws it again. The icon theme must be set first, because a symbol is drawn only when Qt
 * finds its icon there.
 */
#include "app/ui/style/symbols.hpp"

#include <QHash>
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

namespace quelvas::ui {

void useIconTheme() {
  QIcon::setFallbackSearchPaths(QIcon::fallbackSearchPaths() << QStringLiteral("/usr/share/icons"));
  QIcon::setThemeName(QStringLiteral("breeze"));
}

QString iconName(QStringView symbol) {
  // Several symbols may share one icon: "trophy" and "trophy.fill" both give "games-highscores".
  static const QHash<QString, QString> names{
      {"exclamationmark.triangle", "data-warning"},
      {"exclamationmark.triangle.fill", "data-warning"},
      {"exclamationmark.bubble", "mail-mark-important"},
      {"exclamationmark.bubble.fill", "mail-mark-important"},
      {"lock.fill", "lock"},
      {"checkmark", "dialog-ok-apply"},
      {"checkmark.circle", "dialog-ok"},
      {"clock", "clock"},
      {"xmark", "window-close"},
      {"plus", "list-add"},
      {"minus.circle", "list-remove"},
      {"pencil", "document-edit"},
      {"printer", "document-print"},
      {"globe", "globe"},
      {"trophy", "games-highscores"},
      {"trophy.fill", "games-highscores"},
      {"iphone", "smartphone"},
      {"info.circle", "help-about"},
      {"ellipsis.circle", "overflow-menu"},
      {"arrow.up.circle", "arrow-up"},
      {"chevron.left", "go-previous"},
      {"arrow.up.right.circle.fill", "go-next"},
      {"arrow.right.circle.fill", "go-next"},
      {"arrow.up.forward.square", "document-export"},
      {"arrow.triangle.2.circlepath", "view-refresh"},
      {"wifi.slash", "network-offline"},
      {"square.grid.2x2", "view-grid"},
      {"person.2", "group"},
      {"list.number", "format-list-ordered"},
      {"qrcode", "view-barcode-qr"},
      {"calendar.badge.clock", "view-calendar-time-spent"},
      {"key", "password-show-on"},
      {"chevron.left", "go-previous"},
  };
  return names.value(symbol.toString());
}

QPixmap symbolPixmap(QStringView name, int size, const QColor& color, qreal dpr) {
  // Drawn once per name, size, colour and scale: a page of cards asks for
  // the same few symbols many times.
  const QString key = QStringLiteral("symbol:%1:%2:%3:%4").arg(name).arg(size).arg(color.rgba()).arg(dpr);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  QString icon = iconName(name);
  // A miss returns before the cache is filled, so it is looked up again on the next call.
  if (icon.isEmpty() || !QIcon::hasThemeIcon(icon)) return {};
  // The size is logical: 16 at a scale of 2 asks for 32 by 32 device pixels.
  QPixmap shape = QIcon::fromTheme(icon).pixmap(QSize(size, size), dpr);
  if (shape.isNull()) return {};
  // The icon's shape in one colour.
  QPixmap out(shape.size());
  out.setDevicePixelRatio(shape.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawPixmap(0, 0, shape);
  // SourceIn keeps the alpha already painted and replaces its colour, so smooth edges survive the
  // tint.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  p.end();
  QPixmapCache::insert(key, out);
  return out;
}

QIcon symbol(QStringView name, const QColor& color) {
  QIcon out;
  for (int size : {16, 22, 32, 48}) {
    QPixmap pm = symbolPixmap(name, size, color);
    // An unknown name adds no pixmap at any size, which leaves the icon null.
    if (!pm.isNull()) out.addPixmap(pm);
  }
  return out;
}

}  // namespace quelvas::ui

namespace quelvas::ui {

namespace {

// Applies `apply` now and again on every change of appearance, while `owner`
// lives.
template <class F>
void keepTinted(QObject* owner, F apply) {
  apply();
  // With the owner as context, the connection ends when it is destroyed, so the raw pointer
  // captured in `apply` is not used afterwards.
  QObject::connect(&Theme::instance(), &Theme::changed, owner, apply);
}

}  // namespace

void setSymbol(QAbstractButton* button, QStringView name, Tone tone) {
  // The view may not outlive this call, so the lambda owns a copy of the name.
  keepTinted(button, [button, n = name.toString(), tone] { button->setIcon(symbol(n, Theme::instance().color(tone))); });
}

void setSymbol(QAction* action, QStringView name, Tone tone) {
  keepTinted(action, [action, n = name.toString(), tone] { action->setIcon(symbol(n, Theme::instance().color(tone))); });
}

void setSymbol(QLabel* label, QStringView name, int size, Tone tone) {
  // The label keeps its square even when the symbol has no icon, so the layout does not shift.
  label->setFixedSize(size, size);
  keepTinted(label, [label, n = name.toString(), size, tone] {
    label->setPixmap(symbolPixmap(n, size, Theme::instance().color(tone), label->devicePixelRatioF()));
  });
}

}  // namespace quelvas::ui
