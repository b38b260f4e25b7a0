#include "app/ui/sheets/click_guard.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QStyleHints>
#include <algorithm>
#include <cstdlib>

namespace quelvas::ui {

namespace {

QPointer<ClickGuard>& instance() {
  static QPointer<ClickGuard> guard;
  return guard;
}

QRect placeOf(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The list whose rows `w` shows, if it is one's viewport.
QAbstractItemView* listOf(QWidget* w) {
  auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget());
  return view && view->viewport() == w ? view : nullptr;
}

}  // namespace

void ClickGuard::install() {
  if (instance() || !qApp) return;
  instance() = new ClickGuard(qApp);
  qApp->installEventFilter(instance());
}

bool ClickGuard::holds(const QWidget* window) { return instance() && instance()->covered(window); }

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
      return mouse(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
    default:
      return false;
  }
}

bool ClickGuard::passedOn(QWidget* widget, const QMouseEvent* event) const {
  // Qt offers a press the control did not take to its parents, one by one,
  // as copies of the same press.
  return seen_.receiver && seen_.type == event->type() && seen_.time == event->timestamp() &&
         seen_.at == event->globalPosition().toPoint() && widget != seen_.receiver &&
         widget->isAncestorOf(seen_.receiver);
}

bool ClickGuard::strays(QWidget* widget, const QMouseEvent* event) const {
  // Events made by the program itself carry no time: no double click to tell.
  if (last_.time == 0 || event->timestamp() == 0 || event->button() != last_.button) return false;
  const qint64 since = qint64(event->timestamp()) - qint64(last_.released != 0 ? last_.released : last_.time);
  if (since < 0 || since > QApplication::doubleClickInterval()) return false;
  const int near = QGuiApplication::styleHints()->mouseDoubleClickDistance();
  const QPoint moved = event->globalPosition().toPoint() - last_.at;
  if (std::abs(moved.x()) > near || std::abs(moved.y()) > near) return false;  // aimed elsewhere
  if (widget != last_.target || placeOf(widget) != last_.place) return true;
  if (QAbstractItemView* view = listOf(widget)) {
    const QModelIndex row = view->indexAt(event->position().toPoint());
    return row != QModelIndex(last_.item) || (row.isValid() && view->visualRect(row) != last_.itemPlace);
  }
  return false;
}

bool ClickGuard::mouse(QWidget* widget, QMouseEvent* event) {
  QWidget* window = widget->window();
  // Menus and lists that drop down take their clicks as always.
  if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) return false;
  bool drop = false;
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
      drop = covered(window) || dropping_ == window || (pressOverDialog_ && pressedDialog_ != window);
      if (!drop && event->button() == last_.button && last_.released == 0 && event->timestamp() >= last_.time) {
        last_.released = event->timestamp();
      }
      if (event->buttons() == Qt::NoButton) {
        dropping_ = nullptr;
        pressOverDialog_ = false;
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // The second press of a double click reaches a widget as the double
      // click itself: both are held to the same rule.
      if (passedOn(widget, event)) break;
      const bool press = event->type() == QEvent::MouseButtonPress;
      seen_ = {widget, event->type(), event->timestamp(), event->globalPosition().toPoint()};
      if (covered(window) || (!press && dropping_ == window) || strays(widget, event)) {
        drop = true;
        dropping_ = window;
        break;
      }
      if (!press) break;
      dropping_ = nullptr;
      pressOverDialog_ = std::any_of(covers_.begin(), covers_.end(),
                                     [&](const Cover& c) { return c.open && c.dialog == window; });
      pressedDialog_ = pressOverDialog_ ? window : nullptr;
      if (event->timestamp() != 0) {
        last_ = {widget, placeOf(widget), event->globalPosition().toPoint(), event->button(), event->timestamp(), 0, {}, {}};
        if (QAbstractItemView* view = listOf(widget)) {
          last_.item = view->indexAt(event->position().toPoint());
          last_.itemPlace = view->visualRect(last_.item);
        }
      }
      break;
    }
    default: break;
  }
  if (drop) event->accept();
  return drop;
}

}  // namespace quelvas::ui
