#pragma once
// For the tests that use the application as assistive technology does:
// walking the accessibility tree, reading its texts and doing its actions.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>

namespace quelvas::ui {

inline QString nameOf(QAccessibleInterface* iface) { return iface ? iface->text(QAccessible::Name) : QString(); }

inline QStringList actionsOf(QAccessibleInterface* iface) {
  QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
  return actions ? actions->actionNames() : QStringList();
}

// Does an action the interface offers; whether it was offered.
inline bool doAction(QAccessibleInterface* iface, const QString& action) {
  if (!actionsOf(iface).contains(action)) return false;
  iface->actionInterface()->doAction(action);
  return true;
}

// The first interface under `root` (itself included), depth first over what
// is shown, for which `match` holds.
inline QAccessibleInterface* findAccessible(QAccessibleInterface* root,
                                            const std::function<bool(QAccessibleInterface*)>& match) {
  if (!root || !root->isValid() || root->state().invisible) return nullptr;
  if (match(root)) return root;
  for (int i = 0; i < root->childCount(); ++i) {
    if (auto* found = findAccessible(root->child(i), match)) return found;
  }
  return nullptr;
}

// The first shown interface under `root` with this role and name.
inline QAccessibleInterface* findAccessible(QObject* root, QAccessible::Role role, const QString& name) {
  return findAccessible(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* i) {
    return i->role() == role && nameOf(i) == name;
  });
}

// The application's interface: the root of the tree.
inline QAccessibleInterface* applicationAccessible() { return QAccessible::queryAccessibleInterface(qApp); }

}  // namespace quelvas::ui
