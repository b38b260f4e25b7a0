/*
 * Makes rows and menus that Qt's own accessibility would not show reachable as nodes of the tree,
 * and moves the keyboard among the buttons painted in a row. Two factories put custom interfaces
 * in place of Qt's for the application object and for the list. The list's interface asks the
 * widget for a row's interface, which is made on first request, cached by row number and dropped
 * when the model's rows shift. A row keeps no content: each query goes back to the list, which
 * asks the delegate. Keys and accessible actions both end in press(), so both obey the same
 * enabled check.
 */
#include "app/ui/style/accessible.hpp"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

namespace {

// The application's children are its windows, popup menus included while
// they are open: Qt leaves popups out, so an open menu would be in no one's
// list of children.
class ApplicationAccessible : public QAccessibleApplication {
 public:
  // Windows keep the base class's indexes and the open menus follow them: with 2 windows and 1
  // menu, index 2 becomes 2 - 2 = 0, the first menu. child() and indexOfChild() depend on this
  // same order.
  int childCount() const override { return QAccessibleApplication::childCount() + static_cast<int>(menus().size()); }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> open = menus();
    index -= windows;
    return index < open.size() ? QAccessible::queryAccessibleInterface(open[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int at = QAccessibleApplication::indexOfChild(child);
    if (at >= 0 || !child) return at;
    // An interface without an object, such as a row's, casts to a null menu; the list never holds
    // null, so the answer is -1.
    const qsizetype menu = menus().indexOf(qobject_cast<QMenu*>(child->object()));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(menu);
  }

 private:
  // The open menus that have no parent widget (those of popupMenu()); a
  // submenu or a menu bar's menu hangs from its menu item instead.
  static QList<QMenu*> menus() {
    QList<QMenu*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* menu = qobject_cast<QMenu*>(w);
      // Visibility is read afresh on each call, so nothing has to be registered when a menu opens
      // or closes, and an index holds only until then.
      if (menu && !menu->parentWidget() && menu->isVisible()) out.append(menu);
    }
    return out;
  }
};

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
  // Qt tries an object's class names from the most derived upwards; matching the most derived one
  // answers on the first round, before a factory for a base class can.
  if (object && object == qApp && className == QLatin1String(object->metaObject()->className())) {
    return new ApplicationAccessible;
  }
  return nullptr;
}

// ---- the rows of a ButtonRowList ----

class RowListAccessible;

// One row: a list item whose actions are its enabled buttons.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  RowAccessible(ButtonRowList* list, int row) : list_(list), row_(row) {}
  ButtonRowList* list() const { return list_; }
  int row() const { return row_; }

  // Every query that reads the list's content starts from this check, because assistive technology
  // may still hold a row after its list, its model or the row itself is gone.
  bool isValid() const override { return list_ && list_->model() && row_ < list_->model()->rowCount(); }
  // A row has no QObject behind it, so Qt cannot find its interface through one; AccessibleParts
  // registers it and keeps its id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return list_->rowText(row_);
    if (t == QAccessible::Description) {
      const auto buttons = list_->buttons(row_);
      if (buttons.isEmpty()) return {};
      // Only the focused row has a keyboard button; any other describes its first, where the
      // keyboard would start. With two buttons and the keyboard on index 1, the text names the
      // second and adds the hint about the arrows.
      const int on = list_->rowHasFocus(row_) ? list_->keyButton() : 0;
      QString d = QStringLiteral("Intro o Espacio: %1").arg(buttons.value(on).name);
      if (buttons.size() > 1) d += QStringLiteral("; las flechas izquierda y derecha cambian de botón");
      return d;
    }
    return {};
  }

  QRect rect() const override {
    if (!isValid()) return {};
    QRect r = list_->visualRect(list_->model()->index(row_, 0));
    // visualRect() is relative to the viewport, not to the list's frame, so the viewport does the
    // mapping to screen coordinates.
    return {list_->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.focused = list_->rowHasFocus(row_);
    // Visibility is the list's: a row scrolled out of the viewport is not marked invisible, so a
    // search that skips invisible nodes still reaches it.
    if (!list_->isVisible()) s.invisible = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (!isValid()) return names;
    for (const auto& b : list_->buttons(row_)) {
      if (b.enabled) names << b.name;
    }
    names << setFocusAction();
    return names;
  }
  QString localizedActionName(const QString& name) const override {
    // A button's name is already the text shown to the user; only Qt's own focus action has a
    // translation to look up.
    return name == setFocusAction() ? QAccessibleActionInterface::localizedActionName(name) : name;
  }
  QString localizedActionDescription(const QString& name) const override {
    return name == setFocusAction() ? QAccessibleActionInterface::localizedActionDescription(name) : name;
  }
  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (name == setFocusAction()) {
      // The announcement that focusInEvent() queues runs later from the event loop, so it reads
      // the row set on the next line and not the one that was current before.
      list_->setFocus(Qt::OtherFocusReason);
      list_->setCurrentIndex(list_->model()->index(row_, 0));
      return;
    }
    const auto buttons = list_->buttons(row_);
    for (int n = 0; n < buttons.size(); ++n) {
      if (buttons[n].name == name) {
        // press() checks the button again, so a name that was offered earlier but is disabled by
        // now does nothing.
        list_->press(row_, n);
        return;
      }
    }
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (!isValid()) return {};
    const auto buttons = list_->buttons(row_);
    // The keys are bound to the first button alone, since a row that becomes current starts there.
    if (!buttons.isEmpty() && buttons.first().name == name) return {QStringLiteral("Return"), QStringLiteral("Space")};
    return {};
  }

 private:
  // Becomes null when the list is destroyed, which isValid() relies on.
  QPointer<ButtonRowList> list_;
  int row_;
};

// The list: its children are its rows (not the viewport and scroll bars).
class RowListAccessible : public QAccessibleWidget {
 public:
  explicit RowListAccessible(ButtonRowList* list) : QAccessibleWidget(list, QAccessible::List) {}
  ButtonRowList* list() const { return static_cast<ButtonRowList*>(widget()); }

  int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
  QAccessibleInterface* child(int index) const override {
    return index >= 0 && index < childCount() ? list()->rowInterface(index) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // The child may belong to any class or be null; the cast turns both into -1, as does a row of
    // another list or one past the model's end.
    const auto* row = dynamic_cast<const RowAccessible*>(child);
    return row && row->list() == list() && row->isValid() ? row->row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex at = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? child(at.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = list()->currentIndex();
    return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
  }
};

QAccessibleInterface* rowListFactory(const QString& className, QObject* object) {
  auto* list = qobject_cast<ButtonRowList*>(object);
  if (list && className == QLatin1String(object->metaObject()->className())) return new RowListAccessible(list);
  return nullptr;
}

}  // namespace

void installAccessibility() {
  static bool installed = false;
  // Without an application nothing is marked as installed, so a later call can still do the work.
  if (installed || !qApp) return;
  installed = true;
  QAccessible::installFactory(applicationFactory);
  // An interface of the application made before this one goes.
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  // Qt caches one interface per object and would go on returning the old one despite the new
  // factory. It is deleted by id, and the query after it makes and caches the replacement.
  if (app && !dynamic_cast<ApplicationAccessible*>(app)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
    QAccessible::queryAccessibleInterface(qApp);
  }
}

QMenu* popupMenu(QObject* owner) {
  installAccessibility();
  auto* menu = new QMenu();
  // The menu is also the connection's context: if it is deleted before its owner, the connection
  // goes with it and the lambda never runs on a dead pointer.
  QObject::connect(owner, &QObject::destroyed, menu, [menu] { delete menu; });
  return menu;
}

void announceFocusedPart(QWidget* w, int child) {
  if (!QAccessible::isActive() || child < 0) return;
  QAccessibleEvent focus(w, QAccessible::Focus);
  focus.setChild(child);
  QAccessible::updateAccessibility(&focus);
}

void announceFocusedPartOnFocusIn(QWidget* w, std::function<int()> child) {
  if (!QAccessible::isActive()) return;
  // The timer is bound to the widget, so nothing runs if the widget is destroyed first. The part
  // is computed when it fires, not when it is queued.
  QTimer::singleShot(0, w, [w, child = std::move(child)] {
    if (w->hasFocus()) announceFocusedPart(w, child());
  });
}

QString buttonPhrase(const QString& name, bool enabled) {
  return enabled ? name : name + QStringLiteral(" (no disponible)");
}

// ---- AccessibleParts ----

QAccessibleInterface* AccessibleParts::get(int key, const std::function<QAccessibleInterface*()>& make) {
  // Id 0 means that the key was never stored. A stored id may also have lost its interface in Qt's
  // cache; then a new one is made and its id replaces the old.
  if (auto id = ids_.value(key)) {
    if (auto* iface = QAccessible::accessibleInterface(id)) return iface;
  }
  QAccessibleInterface* iface = make();
  // Registration hands the interface to Qt's cache, so it must be deleted through its id, as
  // clear() does, and not with delete.
  ids_.insert(key, QAccessible::registerAccessibleInterface(iface));
  return iface;
}

void AccessibleParts::clear() {
  for (QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
  ids_.clear();
}

// ---- ButtonRowList ----

ButtonRowList::ButtonRowList(QWidget* parent) : QListView(parent) { QAccessible::installFactory(rowListFactory); }

// The row interfaces are deleted here with rows_, before the QListView base is torn down.
ButtonRowList::~ButtonRowList() = default;

void ButtonRowList::setModel(QAbstractItemModel* model) {
  QListView::setModel(model);
  // Cleared before the null check, so that removing the model also drops the rows of the previous
  // one.
  rows_.clear();
  if (!model) return;
  // The rows' interfaces stand for row numbers: they go when rows come, go
  // or move (a change of a row's content keeps them).
  auto forget = [this] { rows_.clear(); };
  connect(model, &QAbstractItemModel::rowsInserted, this, forget);
  connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
  connect(model, &QAbstractItemModel::rowsMoved, this, forget);
  connect(model, &QAbstractItemModel::modelReset, this, forget);
  connect(model, &QAbstractItemModel::layoutChanged, this, forget);
}

// RowButtons is not a QObject, so this is a dynamic_cast across from the delegate; it gives null
// for a delegate that paints no buttons.
RowButtons* ButtonRowList::rowButtons() const { return dynamic_cast<RowButtons*>(itemDelegate()); }

QList<RowButtons::Button> ButtonRowList::buttons(int row) const {
  RowButtons* rb = rowButtons();
  // Any bad row, missing model or other delegate gives an empty list, which callers treat as a row
  // without buttons.
  if (!rb || !model() || row < 0 || row >= model()->rowCount()) return {};
  return rb->rowButtons(model()->index(row, 0));
}

bool ButtonRowList::press(int row, int n) {
  const auto all = buttons(row);
  // Passing this check means the list was not empty, so the model and the RowButtons delegate used
  // below exist.
  if (n < 0 || n >= all.size() || !all[n].enabled) return false;
  rowButtons()->pressRowButton(model()->index(row, 0), n);
  return true;
}

QString ButtonRowList::rowText(int row) const {
  if (!model() || row < 0 || row >= model()->rowCount()) return {};
  QString text = model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
  QStringList phrases;
  for (const auto& b : buttons(row)) phrases << buttonPhrase(b.name, b.enabled);
  // A row "Tema 1" with "Abrir" enabled and "Borrar" disabled reads "Tema 1. Abrir, Borrar (no
  // disponible)"; without buttons the text stands alone, with no full stop added.
  if (!phrases.isEmpty()) text += QStringLiteral(". ") + phrases.join(QStringLiteral(", "));
  return text;
}

bool ButtonRowList::rowHasFocus(int row) const { return hasFocus() && currentIndex().isValid() && currentIndex().row() == row; }

QAccessibleInterface* ButtonRowList::rowInterface(int row) const {
  auto* self = const_cast<ButtonRowList*>(this);
  return rows_.get(row, [self, row] { return new RowAccessible(self, row); });
}

void ButtonRowList::setKeyButton(int n) {
  if (n == keyButton_) return;
  keyButton_ = n;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  update(current);
  // The row's description names the button the keyboard is on, so moving it changes that text
  // while the row keeps the focus.
  if (QAccessible::isActive() && hasFocus()) {
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    changed.setChild(current.row());
    QAccessible::updateAccessibility(&changed);
  }
}

void ButtonRowList::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const auto all = current.isValid() ? buttons(current.row()) : QList<RowButtons::Button>();
  // The keypad flag is masked out so that the keypad's Enter counts as unmodified; with Ctrl,
  // Shift or Alt the key keeps its usual list behaviour.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (all.isEmpty() || !plain) {
    QListView::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (all.size() > 1) {
        // Right steps forward in a left-to-right layout (true != false gives 1) and back in a
        // right-to-left one (true != true gives -1); Left is the reverse.
        const int step = (event->key() == Qt::Key_Right) != isRightToLeft() ? 1 : -1;
        // The ends do not wrap: on the last of two buttons, Right gives 2, clamped to 1, and
        // setKeyButton() returns at once.
        setKeyButton(std::clamp(keyButton_ + step, 0, static_cast<int>(all.size()) - 1));
      }
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // The row may have fewer buttons than when the keyboard moved: index 2 with two left presses
      // index 1. The key is consumed even if that button is disabled.
      press(current.row(), std::min(keyButton_, static_cast<int>(all.size()) - 1));
      event->accept();
      return;
    default: QListView::keyPressEvent(event);
  }
}

void ButtonRowList::focusInEvent(QFocusEvent* event) {
  // The base class goes first because it may choose a current row when there is none.
  QListView::focusInEvent(event);
  announceFocusedPartOnFocusIn(this, [this] { return currentIndex().isValid() ? currentIndex().row() : -1; });
}

void ButtonRowList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Another row starts on its first button.
  keyButton_ = 0;
  // The base class may announce the new row's focus, so the button is reset before it: a
  // description read in reply then names the first one.
  QListView::currentChanged(current, previous);
}

void paintFocusRing(QPainter* p, const QRect& button) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setBrush(Qt::NoBrush);
  p->setPen(QPen(Palette::brandStrong(), 2));
  // Growing the rectangle by 1 puts the 2-wide line just outside the button: for a left edge at
  // 10, the path runs at 9 and the line covers 8 to 10.
  p->drawRoundedRect(QRectF(button).adjusted(-1, -1, 1, 1), 6, 6);
  p->restore();
}

}  // namespace quelvas::ui
