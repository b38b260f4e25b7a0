#include "app/ui/style/sheet.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

#include "app/ui/style/click_guard.hpp"

namespace quelvas::ui {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setModal(true);
  ClickGuard::install();
  connect(this, &QDialog::finished, this, [this] {
    closed_ = true;
    gone();
  });
}

void Sheet::hold() { ++holds_; }

void Sheet::release() {
  if (holds_ > 0) --holds_;
  gone();
}

void Sheet::gone() {
  if (closed_ && holds_ == 0) deleteLater();
}

void Sheet::bindShortcut(QAbstractButton* button, const QKeySequence& keys) {
  auto* shortcut = new QShortcut(keys, this);
  connect(shortcut, &QShortcut::activated, button, [button] {
    if (button->isEnabled() && button->isVisible()) button->click();
  });
}

QHBoxLayout* Sheet::footer(const QList<QWidget*>& leading, const QList<QPushButton*>& buttons) {
  auto* row = new QHBoxLayout();
  for (QWidget* w : leading) row->addWidget(w);
  row->addStretch();
  for (QPushButton* b : buttons) {
    b->setAutoDefault(false);  // Return in a field presses nothing
    b->setDefault(false);
    row->addWidget(b);
  }
  return row;
}

void Sheet::answerReturn(QPushButton* button) {
  returnButton_ = button;
  button->setDefault(true);
}

void Sheet::showEvent(QShowEvent* e) {
  // Before the dialog picks its first auto-default button as the default:
  // none is one, so neither the focused button nor the first takes Return.
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->window() != this || b == returnButton_) continue;
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  QDialog::showEvent(e);
}

void Sheet::keyPressEvent(QKeyEvent* e) {
  const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
  if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    // Return left by a field: only the button named for it, never one that
    // became the default by taking the focus.
    if (returnButton_ && returnButton_->isVisible() && returnButton_->isEnabled()) returnButton_->click();
    return;
  }
  QDialog::keyPressEvent(e);
}

void Sheet::setPrimary(QPushButton* button, const QString& busyText) {
  primary_ = button;
  idleText_ = button->text();
  busyText_ = busyText;
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) bindShortcut(button, QKeySequence(Qt::CTRL | key));
}

Sheet::Action::Action(Sheet* sheet) : sheet_(sheet) {
  sheet->setBusy(true);
  sheet->hold();
}

void Sheet::Action::finish() {
  if (finished_ || !sheet_) return;
  finished_ = true;
  sheet_->setBusy(false);
  sheet_->release();
}

void Sheet::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  if (primary_) {
    primary_->setText(busy ? busyText_ : idleText_);
    primary_->updateGeometry();
  }
  busyChanged();
}

}  // namespace quelvas::ui
