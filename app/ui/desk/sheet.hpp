#pragma once
// What the desk's sheets share: a window-modal dialog opened with open() and
// deleted once closed, with its keyboard shortcuts. A request
// that must finish even when the sheet is closed (a save, a decision) holds
// the sheet: closed meanwhile, it is only hidden, and goes once the request
// has ended and told its opener.
#include <QDialog>

class QAbstractButton;
class QKeySequence;

namespace quelvas::ui {

class Sheet : public QDialog {
  Q_OBJECT

 public:
  explicit Sheet(QWidget* parent = nullptr);

 protected:
  // A request that outlives closing starts (hold) and ends (release).
  void hold();
  void release();
  // `button` answers `keys` (Ctrl+Return for the primary one, Ctrl+P for
  // printing) while it is enabled.
  void bindShortcut(QAbstractButton* button, const QKeySequence& keys);

 private:
  void gone();
  int holds_ = 0;
  bool closed_ = false;
};

}  // namespace quelvas::ui
