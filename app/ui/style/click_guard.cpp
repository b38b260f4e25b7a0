/*
 * Keeps a list of modal dialogs with the windows beneath them and filters the application's events
 * against it. A dialog's Show and Hide go to track(), which opens its entry or starts the closing
 * delay; mouse events go to mouse(), which asks covered() and remembers how the current press
 * began. That memory lets a release share its press's fate even when the delay runs out between
 * them.
 */
#include "app/ui/style/click_guard.hpp"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <algorithm>

namespace quelvas::ui {

namespace {

// Goes null when the application deletes the guard, its child, so install() can then make another.
QPointer<ClickGuard>& instance() {
  static QPointer<ClickGuard> guard;
  return guard;
}

}  // namespace

void ClickGuard::install() {
  if (instance() || !qApp) return;
  instance() = new ClickGuard(qApp);
  qApp->installEventFilter(instance());
}

bool ClickGuard::holds(const QWidget* window) { return instance() && instance()->covered(window); }

// Brings the list up to date before answering: no timer removes expired entries.
bool ClickGuard::covered(const QWidget* window) {
  for (Cover& c : covers_) {
    if (c.open && (!c.dialog || !c.dialog->isVisible())) {
      // Gone without our seeing it hide.
      c.open = false;
      c.until = QDeadlineTimer(QApplication::doubleClickInterval());
    }
  }
  std::erase_if(covers_, [](const Cover& c) { return !c.beneath || (!c.open && c.until.hasExpired()); });
  return std::any_of(covers_.begin(), covers_.end(), [&](const Cover& c) { return c.beneath == window; });
}

void ClickGuard::track(QWidget* dialog, QEvent::Type type) {
  auto it = std::find_if(covers_.begin(), covers_.end(), [&](const Cover& c) { return c.dialog == dialog; });
  if (type == QEvent::Show) {
    QWidget* beneath = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!beneath) return;
    if (it == covers_.end()) {
      covers_.push_back({dialog, beneath, true, QDeadlineTimer()});
    } else {
      it->beneath = beneath;
      it->open = true;
    }
  } else if (it != covers_.end()) {
    it->open = false;
    it->until = QDeadlineTimer(QApplication::doubleClickInterval());
  }
}

bool ClickGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
      if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow() && dialog->isModal()) {
        track(dialog, event->type());
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (!watched->isWidgetType()) return false;
      return mouse(static_cast<QWidget*>(watched)->window(), event);
    default:
      return false;
  }
}

bool ClickGuard::mouse(QWidget* window, QEvent* event) {
  // Menus and lists that drop down from a dialog take their clicks as always.
  if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) return false;
  bool drop = false;
  if (event->type() == QEvent::MouseButtonRelease) {
    // The flag is separate because pressedDialog_ goes null if the dialog is deleted mid-press;
    // the release is still dropped then.
    drop = covered(window) || dropping_ == window || (pressOverDialog_ && pressedDialog_ != window);
    // buttons() excludes the one just released, so the memory lasts until the last button is up.
    if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
      dropping_ = nullptr;
      pressOverDialog_ = false;
    }
  } else if (covered(window)) {
    drop = true;
    dropping_ = window;
  } else if (event->type() == QEvent::MouseButtonPress) {
    dropping_ = nullptr;
    pressOverDialog_ = std::any_of(covers_.begin(), covers_.end(),
                                   [&](const Cover& c) { return c.open && c.dialog == window; });
    pressedDialog_ = pressOverDialog_ ? window : nullptr;
  }
  // Unaccepted, the event would be offered to the parent widget, and a release has already cleared
  // the memory that drops it.
  if (drop) event->accept();
  return drop;
}

}  // namespace quelvas::ui
