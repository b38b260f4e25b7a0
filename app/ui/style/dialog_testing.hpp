#pragma once
// For the tests of dialogs: a key pressed where the dialog's keyboard is,
// as the organiser would press it; a child found by its object name; Return
// pressed everywhere; waiting until clicks reach a window again.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <utility>

#include "app/ui/sheets/click_guard.hpp"

namespace quelvas::ui {

// Presses `key` on the widget that has the dialog's focus (the dialog
// itself when none has it).
inline void pressKey(QDialog* dialog, Qt::Key key) {
  QWidget* w = dialog->focusWidget();
  QTest::keyClick(w ? w : dialog, key);
}

// The child of `parent` with this object name and type; the test stops
// when there is none.
template <class T>
T* named(const QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no %s named \"%s\"", T::staticMetaObject.className(), name);
  return found;
}

// Presses Return, then keypad Enter, on every field and button of `window`
// that the keyboard reaches in its tab order (multi-line texts aside: Return
// is a line break there). Each key must press `answers` once (nothing when
// it is null) and change nothing else: no other button pressed, every
// field's text, choice and check as before, the window still shown. Returns
// the first thing that went otherwise, or an empty text.
inline QString returnEverywhere(QWidget* window, QAbstractButton* answers = nullptr) {
  auto own = [window](QWidget* w) { return w->window() == window; };
  auto state = [&] {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!own(w)) continue;
      if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text();
      if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) out << s->text();
      if (auto* c = qobject_cast<QComboBox*>(w)) out << QString::number(c->currentIndex());
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) out << QString::number(b->isChecked());
      if (auto* t = qobject_cast<QPlainTextEdit*>(w)) out << t->toPlainText();
    }
    return out;
  };
  QStringList pressed;
  QObject receiver;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!own(b)) continue;
    const QString name = b->text().isEmpty() ? b->accessibleName() : b->text();
    QObject::connect(b, &QAbstractButton::clicked, &receiver, [&pressed, name] { pressed << name; });
  }
  const QString wanted = answers ? answers->text() : QString();
  QList<QWidget*> targets;
  QList<QWidget*> buttons;
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if (!own(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    // A spin box's or a combo box's own line edit is reached through it.
    if (qobject_cast<QLineEdit*>(w) &&
        (qobject_cast<QAbstractSpinBox*>(w->parent()) || qobject_cast<QComboBox*>(w->parent()))) {
      continue;
    }
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QAbstractItemView*>(w)) {
      targets << w;  // the fields first, then the buttons
    } else if (qobject_cast<QAbstractButton*>(w)) {
      buttons << w;
    }
  }
  targets << buttons;
  if (targets.isEmpty()) return QStringLiteral("nothing takes the keyboard");
  const QStringList before = state();
  for (QWidget* w : targets) {
    QString where = w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && where.isEmpty()) where = b->text();
    if (where.isEmpty()) where = QString::fromLatin1(w->metaObject()->className());
    for (auto [key, mods] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
                             std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
      w->setFocus(Qt::TabFocusReason);
      pressed.clear();
      QTest::keyClick(w, key, mods);
      const QString what = key == Qt::Key_Return ? QStringLiteral("Return") : QStringLiteral("Enter");
      const QStringList expected = answers ? QStringList{wanted} : QStringList{};
      if (pressed != expected) {
        return QStringLiteral("%1 on «%2» pressed [%3]").arg(what, where, pressed.join(QStringLiteral(", ")));
      }
      if (!window->isVisible()) return QStringLiteral("%1 on «%2» closed the window").arg(what, where);
      if (state() != before) {
        return QStringLiteral("%1 on «%2» changed the fields: [%3] became [%4]")
            .arg(what, where, before.join(u'|'), state().join(u'|'));
      }
    }
  }
  return {};
}

// Waits until clicks on `window` reach it again: the organiser's next click,
// not the second half of a double click on a sheet that just closed.
inline bool clicksReach(QWidget* window) {
  return QTest::qWaitFor([&] { return !ClickGuard::holds(window->window()); }, 5000);
}

}  // namespace quelvas::ui
