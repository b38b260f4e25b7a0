/*
 * Deletes a dialog once it is both closed and free of holds, whichever comes last.
 */
#include "app/ui/desk/sheet.hpp"

#include <QAbstractButton>
#include <QShortcut>

namespace quelvas::ui {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setModal(true);
  connect(this, &QDialog::finished, this, [this] {
    closed_ = true;
    gone();
  });
}

void Sheet::hold() { ++holds_; }

void Sheet::release() {
  // An extra release stays at zero; a negative count would block deletion in gone().
  if (holds_ > 0) --holds_;
  gone();
}

void Sheet::gone() {
  // Deferred because the code that emitted finished, or called release(), may still be using the
  // sheet.
  if (closed_ && holds_ == 0) deleteLater();
}

void Sheet::bindShortcut(QAbstractButton* button, const QKeySequence& keys) {
  auto* shortcut = new QShortcut(keys, this);
  connect(shortcut, &QShortcut::activated, button, [button] {
    // A hidden button ignores its keys too.
    if (button->isEnabled() && button->isVisible()) button->click();
  });
}

}  // namespace quelvas::ui
