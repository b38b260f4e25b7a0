#pragma once
// For the tests of dialogs: a key pressed where the dialog's keyboard is,
// as the organiser would press it; a child found by its object name.
#include <QDialog>
#include <QTest>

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

}  // namespace quelvas::ui
