#pragma once
// For the tests of dialogs: a key pressed where the dialog's keyboard is,
// as the organiser would press it.
#include <QDialog>
#include <QTest>

namespace quelvas::ui {

// Presses `key` on the widget that has the dialog's focus (the dialog
// itself when none has it).
inline void pressKey(QDialog* dialog, Qt::Key key) {
  QWidget* w = dialog->focusWidget();
  QTest::keyClick(w ? w : dialog, key);
}

}  // namespace quelvas::ui
