#pragma once
// The one base of every sheet (and of the new-tournament form): a
// window-modal dialog opened with open() and deleted once closed. It keeps
// what sheets share in one place:
// - the footer: a row of buttons on the trailing side, with optional widgets
//   on the leading side;
// - Return: no button of the sheet answers it (in a dialog every push
//   button would, the focused one or else the first), unless the sheet names
//   the one that does with answerReturn() (a safe creation, never a
//   destructive choice);
// - the busy state: while an action runs the primary button shows its busy
//   text, the sheet's fields take no input (text fields turn read-only,
//   every other control but the footer's buttons is disabled) and
//   busyChanged() lets the sheet disable what else must wait; when the
//   action ends (its answer or its time limit) every field takes input again
//   with what it showed, so nothing typed meanwhile is silently dropped;
// - the keys: Escape closes (cancels) the sheet, Ctrl+Return presses the
//   primary button while it is enabled;
// - clicks: one that begins over the sheet, or right after it closed, never
//   reaches what lies beneath it (ClickGuard).
// A request that must finish even when the sheet is closed (a save, a
// decision) holds the sheet: closed meanwhile, it is only hidden (and moves
// to the window, so that leaving the screen that opened it does not take it
// along), and goes once the request has ended and told its opener. When
// that request fails after the sheet was closed, the sheet is kept with
// what it holds and the window's notices say what was not done and why
// (LateFailures), with a way to open it again.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QAbstractButton;
class QHBoxLayout;
class QKeySequence;
class QLabel;
class QPushButton;

namespace quelvas::ui {

class Sheet : public QDialog {
  Q_OBJECT

 public:
  explicit Sheet(QWidget* parent = nullptr);

  ~Sheet() override;

  bool busy() const { return busy_; }

  // The change this sheet makes, as a notice names it once the sheet is
  // gone and the change failed ("No se guardó el resultado de …"). By
  // default, the window title.
  virtual QString failedChange() const;
  // A sheet kept after its change failed while it was closed: shown again,
  // with what it held and the failure in its own words.
  void reopen();
  // The same sheet, given up: it goes.
  void discard();

 protected:
  // A request that outlives closing starts (hold) and ends (release).
  void hold();
  void release();
  // Whether the organiser closed the sheet (it may still be held).
  bool closed() const { return closed_; }

  // `button` answers `keys` (Ctrl+P for printing, ...) while it is enabled.
  void bindShortcut(QAbstractButton* button, const QKeySequence& keys);
  // The footer row: `leading` widgets, a stretch, then `buttons`; no button
  // answers Return. The caller adds the row to its layout.
  QHBoxLayout* footer(const QList<QWidget*>& leading, const QList<QPushButton*>& buttons);
  // The sheet's primary button: Ctrl+Return (and Ctrl+Enter) press it while
  // it is enabled, and it reads `busyText` while the sheet is busy.
  void setPrimary(QPushButton* button, const QString& busyText);
  // The one button Return and Enter press, while it is enabled.
  void answerReturn(QPushButton* button);
  // For a sheet whose "Cancelar" waits for the answer of its action: a line
  // for the footer's leading side, shown only while busy, that says so.
  QLabel* waitNote();

  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  // An action of the sheet (a save, a creation). While it runs the sheet is
  // busy and held: closed meanwhile, it stays until the action ends and has
  // told its opener. Check alive() after every co_await:
  //
  //   Action action(this);
  //   auto r = co_await api.save(...);
  //   if (!action.alive()) co_return;
  //   action.finish();
  class Action {
   public:
    explicit Action(Sheet* sheet);
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    ~Action() { finish(); }
    // The sheet is still there.
    bool alive() const { return !sheet_.isNull(); }
    // The sheet is no longer busy, and goes once closed.
    void finish();
    // The action failed with `reason`: the sheet shows it itself; closed
    // meanwhile, it is kept and the window says so (see failed()).
    void fail(const QString& reason);

   private:
    QPointer<Sheet> sheet_;
    bool finished_ = false;
  };

  // The sheet's change failed with `reason`. An open sheet shows that in its
  // own banner; one closed meanwhile is kept (hidden) and handed to
  // LateFailures with failedChange() and `reason`. Call it while the request
  // still holds the sheet (before release()).
  void failed(const QString& reason);

  // Marks an action running or ended.
  void setBusy(bool busy);
  // The busy state changed: enable or disable what waits on it.
  virtual void busyChanged() {}

 private:
  void gone();
  // While busy: the fields take no input (freeze), then again (thaw).
  void freeze();
  void thaw();
  // Closed while held: the sheet moves to its window, so it outlives the
  // screen that opened it.
  void outliveOpener();
  int holds_ = 0;
  bool closed_ = false;
  bool keptFailed_ = false;  // failed while closed: kept until reopened or discarded
  bool busy_ = false;
  QPointer<QPushButton> primary_;
  QPointer<QPushButton> returnButton_;
  QPointer<QLabel> waitNote_;
  QString idleText_;
  QString busyText_;
  // The footer's trailing buttons: the sheet itself decides when they work.
  QList<QPointer<QPushButton>> actions_;
  // What freeze() changed: text fields made read-only, and the other
  // controls disabled with whether the sheet means them enabled (a sheet
  // that enables one while busy only changes that intent).
  struct Disabled {
    QPointer<QWidget> widget;
    bool meantEnabled = true;
  };
  // A read-only field's value as frozen: assistive technology can still set
  // a read-only field's value, which is put back at once.
  struct Kept {
    QPointer<QWidget> widget;
    QVariant value;
  };
  Q_SLOT void keepFrozenValue();
  QList<QPointer<QWidget>> readOnly_;
  QList<Kept> kept_;
  QList<Disabled> disabled_;
  QPointer<QWidget> focusBefore_;
};

// The changes that failed after their sheet was closed, for the window to
// show until the organiser reopens the sheet or lets it go. One for the
// application.
class LateFailures : public QObject {
  Q_OBJECT

 public:
  struct Failure {
    QPointer<Sheet> sheet;
    QString change;  // the sheet's failedChange()
    QString reason;  // the failure's words
    // The one line a notice shows: what was not done, then why.
    QString text() const;
  };

  static LateFailures& instance();
  const QList<Failure>& failures() const { return failures_; }
  // A failure of `sheet` (replacing an earlier one of the same sheet).
  void add(Sheet* sheet, const QString& change, const QString& reason);
  // `sheet`'s failure is answered (reopened, discarded or gone).
  void remove(const Sheet* sheet);

 signals:
  void changed();

 private:
  QList<Failure> failures_;
};

}  // namespace quelvas::ui
