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
// - the busy state: while a change runs (an Action of Kind::change) the
//   primary button shows its busy text, the sheet's fields are locked (text
//   fields turn read-only, every other control but the footer's buttons is
//   disabled) and busyChanged() lets the sheet disable what else must wait;
//   when the change ends (its answer or its time limit) every field takes
//   input again with what it showed, so nothing typed meanwhile is silently
//   dropped;
// - the keys: Escape closes (cancels) the sheet, Ctrl+Return presses the
//   primary button while it is enabled;
// - clicks: one that begins over the sheet, or right after it closed, never
//   reaches what lies beneath it (ClickGuard).
// A request that must finish even when the sheet is closed (a save, a
// decision, a print) runs as an Action, the one road for it, which holds the
// sheet: closed meanwhile, it is only hidden (and moves to the window, so
// that leaving the screen that opened it does not take it along), and goes
// once the request has ended and told its opener. When that request fails
// after the sheet was closed, the sheet is kept with what it holds and the
// window's notices say what was not done and why (LateFailures), with a way
// to open it again. A change whose answer did not come in time is followed
// to its end: closed, the window says it waits, then what happened (stored,
// refused, or, when the core went away without an answer, what the core
// holds now).
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QHBoxLayout;
class QKeySequence;
class QLabel;
class QPushButton;

namespace quelvas::kit {
class ChangeFlight;
class ClientError;
}  // namespace quelvas::kit

namespace quelvas::ui {

// How the window says a change that outlived its sheet.
enum class LateSaid {
  refused,  // not done, and why
  unknown,  // the core went away without an answer, and what it holds could not be read
  waiting,  // its answer did not come in time; it may still be done
  done,     // done once the core answered
};

class Sheet : public QDialog {
  Q_OBJECT

 public:
  explicit Sheet(QWidget* parent = nullptr);

  ~Sheet() override;

  bool busy() const { return busy_; }

  // The change this sheet makes, in the words a notice says it with: the
  // verb ("guardó") and what ("el resultado de …"). By default "hizo" and
  // the window title in quotes.
  struct ChangeWords {
    QString verb;
    QString what;
  };
  virtual ChangeWords changeWords() const;
  // The change as a notice names it in each case: refused "No se " verb
  // what ("No se guardó el resultado de …"); unknown "No se sabe si se "
  // verb what; waiting "Todavía no se sabe si se " verb what; done "Se "
  // verb what " cuando el núcleo respondió".
  QString changeSaid(LateSaid said) const { return saying(said, changeWords()); }
  static QString saying(LateSaid said, const ChangeWords& words);
  // The change as a notice names it once the sheet is gone and the change
  // failed.
  QString failedChange() const { return changeSaid(LateSaid::refused); }
  // What the change is about: a newer notice of the same change (another
  // sheet of the same match, say) replaces the older, whose sheet goes. By
  // default, failedChange().
  virtual QString changeKey() const;
  // A sheet kept after its change failed while it was closed: shown again,
  // with what it held and the failure in its own words.
  void reopen();
  // The same sheet, given up: it goes.
  void discard();
  // Whether a change of this sheet timed out and is not settled yet.
  bool waitingLate() const { return late_ != nullptr; }
  // The same, while its request goes on (not yet answered, nor its
  // connection closed).
  bool lateInFlight() const;
  // Whether quitting loses what this sheet's failed change held (what was
  // typed, a decision): then quitting asks first. By default, yes.
  virtual bool quittingLosesIt() const { return true; }

 protected:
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

  // How a late change ended: stored (`landed` true, `answer` the core's
  // answer), refused (`landed` false, `code` the core's code when it
  // refused, `reason` why) or not known (`landed` nothing, `reason` why).
  // `current`: no press was made since the one it belongs to, so it is what
  // the sheet says; else only what it knows of the stored state may change.
  struct LateEnd {
    std::optional<bool> landed;
    QByteArray answer;
    QString code;
    QString reason;
    bool current = true;
    ChangeWords words;  // the change, as it was when it was made
  };
  // A late change ended; called before the window says it (for a closed
  // sheet).
  virtual void lateEnded(const LateEnd& end) { (void)end; }
  // When the connection closed without an answer: whether the change is
  // stored now (the core may be asked once it runs); nothing when that
  // cannot be told. By default nothing.
  virtual QCoro::Task<std::optional<bool>> askStored();
  // Shown again by reopen(): a sheet may read what is stored now.
  virtual void reopened() {}

  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  // A request of the sheet, from its start to its end: the one road for it.
  // While it runs the sheet is held: closed meanwhile, it stays (hidden)
  // until the request ends and has told its opener. Check alive() after
  // every co_await:
  //
  //   Action action(this);
  //   auto r = co_await api.save(...);
  //   if (!action.alive()) co_return;
  //   action.finish();
  class Action {
   public:
    enum class Kind {
      // A change the organiser pressed for (a save, a creation): the sheet
      // is busy meanwhile (its fields locked, its primary button saying so),
      // and a change of an earlier press still waiting for its late answer
      // is superseded.
      change,
      // A request that only must not be cut short by closing the sheet (a
      // decision, a print): the sheet is held, not busy.
      request,
    };
    explicit Action(Sheet* sheet, Kind kind = Kind::change);
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    ~Action() { finish(); }
    // The sheet is still there.
    bool alive() const { return !sheet_.isNull(); }
    // The request ended: the sheet is no longer busy (a change), and goes
    // once closed.
    void finish();
    // The action failed with `reason`: the sheet shows it itself; closed
    // meanwhile, it is kept and the window says so (see failed()).
    void fail(const QString& reason);
    // The same for a failed request (`reason` its text): one that timed out
    // while its change goes on is followed to its end (followLate()).
    void fail(const kit::ClientError& error, const QString& reason);

   private:
    QPointer<Sheet> sheet_;
    Kind kind_;
    bool finished_ = false;
  };

  // The busy state changed: enable or disable what waits on it.
  virtual void busyChanged() {}

 private:
  // A request that outlives closing starts (hold) and ends (release).
  void hold();
  void release();
  // The sheet's change failed with `reason`. An open sheet shows that in its
  // own banner; one closed meanwhile is kept (hidden) and handed to
  // LateFailures with failedChange() and `reason`. Called while the request
  // still holds the sheet (before release()).
  void failed(const QString& reason);
  // The change of the last press timed out on screen but goes on (its
  // `flight`): followed to its end, it is settled (lateEnded()); the sheet
  // shows `reason` itself meanwhile. Closed before the end, the window says
  // it waits; at the end, what happened.
  void followLate(std::shared_ptr<kit::ChangeFlight> flight, const QString& reason);
  // The window's notice of this sheet, in case `said`, with `reason`, of
  // the change in `words` (by default the sheet's changeWords() now).
  void sayLate(LateSaid said, const QString& reason, const std::optional<ChangeWords>& words = std::nullopt);
  // Marks a change running or ended.
  void setBusy(bool busy);
  void gone();
  // While busy: the fields take no input (lockFields), then again
  // (unlockFields).
  void lockFields();
  void unlockFields();
  // Closed while held: the sheet moves to its window, so it outlives the
  // screen that opened it.
  void outliveOpener();
  QCoro::Task<> settleLate(std::shared_ptr<kit::ChangeFlight> flight, int press);
  int holds_ = 0;
  bool closed_ = false;
  bool keptFailed_ = false;  // failed while closed: kept until reopened or discarded
  bool givenUp_ = false;     // discarded, or replaced by a newer sheet of the same change
  bool busy_ = false;
  int presses_ = 0;  // actions started
  std::shared_ptr<kit::ChangeFlight> late_;  // the last press's change, while it goes on after its time-out
  QString lateReason_;
  ChangeWords lateWords_;  // that change, as it was when it was made
  QPointer<QPushButton> primary_;
  QPointer<QPushButton> returnButton_;
  QPointer<QLabel> waitNote_;
  QString idleText_;
  QString busyText_;
  // The footer's trailing buttons: the sheet itself decides when they work.
  QList<QPointer<QPushButton>> actions_;
  // What lockFields() changed: text fields made read-only, and the other
  // controls disabled with whether the sheet means them enabled (a sheet
  // that enables one while busy only changes that intent).
  struct Disabled {
    QPointer<QWidget> widget;
    bool meantEnabled = true;
  };
  // A read-only field's value as locked: assistive technology can still set
  // a read-only field's value, which is put back at once.
  struct Kept {
    QPointer<QWidget> widget;
    QVariant value;
  };
  Q_SLOT void keepLockedValue();
  QList<QPointer<QWidget>> readOnly_;
  QList<Kept> kept_;
  QList<Disabled> disabled_;
  QPointer<QWidget> focusBefore_;
};

// The changes that outlived their closed sheet and have something to say:
// failed (until the organiser reopens the sheet or lets it go), waiting for
// their late answer, or done once it came (until read). One for the
// application.
class LateFailures : public QObject {
  Q_OBJECT

 public:
  struct Failure {
    QPointer<Sheet> sheet;  // none once done: the sheet has gone
    quint64 id = 0;         // the line's own
    QString key;            // the sheet's changeKey()
    LateSaid said = LateSaid::refused;
    QString change;  // the sheet's changeSaid()
    QString reason;  // the failure's words (none when done)
    // The one line a notice shows: what happened, then why.
    QString text() const;
    // Whether what was typed is not stored (or may not be).
    bool unsaid() const { return said == LateSaid::refused || said == LateSaid::unknown; }
  };

  static LateFailures& instance();
  const QList<Failure>& failures() const { return failures_; }
  // The line of `sheet` (replacing an earlier one of the same sheet, and the
  // lines of other sheets of the same change, whose sheets go); a done line
  // stays after the sheet goes.
  void add(Sheet* sheet, LateSaid said, const QString& change, const QString& reason);
  // `sheet`'s change is done: the lines of other sheets of the same change
  // go, and so do those sheets.
  void supersede(const Sheet* sheet);
  // `sheet`'s line is answered (reopened, discarded or gone); done lines
  // stay until dismissed.
  void remove(const Sheet* sheet);
  // The line `id` is read and goes.
  void dismiss(quint64 id);
  // The lines whose change is not stored, or may not be, and nothing on its
  // way will tell, whose sheets quitting would lose.
  QList<Failure> unsaid() const;

 signals:
  void changed();

 private:
  // Drops the lines of other sheets than `sheet` with `key`, and their
  // sheets; whether there were any.
  bool dropOthers(const Sheet* sheet, const QString& key);
  QList<Failure> failures_;
  quint64 next_ = 0;
};

}  // namespace quelvas::ui
