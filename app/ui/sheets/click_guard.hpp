#pragma once
// Clicks that would land where the organiser did not aim. One filter on the
// application serves every window and screen; the main window and the sheet
// base install it.
//
// - While a modal dialog (a sheet, a question) is open over a window, and for
//   the double-click interval after it closes, presses, releases and double
//   clicks on that window are dropped, and so is the release of a press that
//   began over the dialog. The second click of a double click on "Crear
//   ficha" or "Guardar borrador" thus never reaches the row that lay beneath
//   the sheet.
// - The second press of a double click (within the double-click interval of
//   the first click's release, and its distance) reaches only the control the
//   first press reached, where it was then. The interval counts from the
//   release: a slow double click still has its gap between the clicks within
//   it. A control that appeared or moved under the pointer
//   because of the first click ("Finalizar torneo" in the place of "Poner en
//   juego", the next category's × moving up into the place of the removed
//   one) takes no press, release or double click until the interval has
//   passed. A double click on one control that stays put is delivered whole.
//   In a list the rows are the controls (their painted buttons): the second
//   press must land on the row the first reached, where it was.
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class QMouseEvent;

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
  // The last press that was let through: what it reached, and where.
  struct Press {
    QPointer<QWidget> target;
    QRect place;   // the target's rectangle on the screen at the press
    QPoint at;     // the pointer on the screen
    Qt::MouseButton button = Qt::NoButton;
    quint64 time = 0;      // the event's timestamp
    quint64 released = 0;  // its release's, once released
    QPersistentModelIndex item;  // in a list: the row it reached
    QRect itemPlace;             // and that row's place then
  };
  bool covered(const QWidget* window);
  void track(QWidget* dialog, QEvent::Type type);
  bool mouse(QWidget* widget, QMouseEvent* event);
  // Whether a press is the second of a double click and lands on another
  // control than the first, or on the first after it moved.
  bool strays(QWidget* widget, const QMouseEvent* event) const;
  // Whether a press (or double click) is the one let through last, passed
  // on to a parent of the control that did not take it.
  bool passedOn(QWidget* widget, const QMouseEvent* event) const;

  std::vector<Cover> covers_;
  Press last_;
  // The press or double click delivered last, to know its copies.
  struct Seen {
    QPointer<QWidget> receiver;
    QEvent::Type type = QEvent::None;
    quint64 time = 0;
    QPoint at;
  };
  Seen seen_;
  // The window whose press was dropped: its release and double click go too.
  QPointer<QWidget> dropping_;
  // The dialog a press began over: its release lands nowhere else.
  QPointer<QWidget> pressedDialog_;
  bool pressOverDialog_ = false;
};

}  // namespace quelvas::ui
