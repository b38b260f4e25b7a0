#pragma once
// Clicks that would land where the organiser did not aim. While a modal
// dialog (a sheet, a question) is open over a window, and for the
// double-click interval after it closes, presses, releases and double clicks
// on that window are dropped, and so is the release of a press that began
// over the dialog. The second click of a double click on "Crear ficha" or
// "Guardar borrador" thus never reaches the row that lay beneath the sheet.
// One filter on the application serves every screen; the main window and
// the sheet base install it.
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace quelvas::ui {

class ClickGuard : public QObject {
  Q_OBJECT

 public:
  // Puts the guard on the application (once; later calls do nothing).
  static void install();
  // Whether clicks on `window` are being dropped now (a dialog is open over
  // it, or closed less than the double-click interval ago).
  static bool holds(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ClickGuard(QObject* parent) : QObject(parent) {}
  // A modal dialog and the window it covers.
  struct Cover {
    QPointer<QWidget> dialog;
    QPointer<QWidget> beneath;
    bool open = true;
    QDeadlineTimer until;  // once closed: until when it still holds
  };
  bool covered(const QWidget* window);
  void track(QWidget* dialog, QEvent::Type type);
  bool mouse(QWidget* window, QEvent* event);

  std::vector<Cover> covers_;
  // The window whose press was dropped: its release and double click go too.
  QPointer<QWidget> dropping_;
  // The dialog a press began over: its release lands nowhere else.
  QPointer<QWidget> pressedDialog_;
  bool pressOverDialog_ = false;
};

}  // namespace quelvas::ui
