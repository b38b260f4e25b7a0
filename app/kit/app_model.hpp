#pragma once
// The one shared state of the application: where start-up stands, the account
// session, the publication status and the change counter on which screens
// reload. It owns the running core and the listener of its event stream, and
// offers what belongs to the whole application: start and stop the core, sign
// in and out, publish now. Every change signal fires only on a real change.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/kit/api.hpp"
#include "app/kit/core_process.hpp"
#include "app/kit/events.hpp"

namespace quelvas::kit {

class AppModel : public QObject {
  Q_OBJECT

 public:
  struct Phase {
    enum class Kind { starting, ready, failed };
    Kind kind = Kind::starting;
    QString message;  // the failure's description, for `failed`
    bool operator==(const Phase&) const = default;
    static Phase starting() { return {}; }
    static Phase ready() { return {Kind::ready, {}}; }
    static Phase failed(QString m) { return {Kind::failed, std::move(m)}; }
  };

  // How the core is launched.
  struct LaunchConfig {
    QString binary;
    QString dataDir;
    QStringList arguments;
    // From QUELVAS_CORE_BIN, QUELVAS_DATA_DIR, QUELVAS_API and QUELVAS_CUENTAS
    // (read at each call); else quelvas-core beside this program and the data
    // folder the core run alone uses.
    static LaunchConfig standard();
  };

  explicit AppModel(QObject* parent = nullptr);
  ~AppModel() override;

  const Phase& phase() const { return phase_; }
  const std::optional<wire::Session>& session() const { return session_; }
  qint64 changeTick() const { return changeTick_; }
  const std::optional<wire::SyncStatus>& syncStatus() const { return syncStatus_; }
  // The running core, or nullptr.
  const CoreProcess* core() const { return core_.get(); }
  // The sign-in screen is needed only while no account is known here: an
  // account whose session ended keeps its data open (offline) and signs in
  // again from the strip.
  bool needsLogin() const { return !session_ || (!session_->user && !session_->last_user); }
  // Whether the session ended for the account that last signed in here:
  // nothing is published until it signs in again.
  bool sessionEnded() const { return session_ && !session_->user && session_->last_user; }
  // Why no core runs although one was running (it stopped by itself, or
  // its restart failed): the text to show; empty while all is well.
  const QString& coreFailure() const { return coreFailure_; }
  // Whether a start is under way.
  bool starting() const { return starting_; }
  // What the running core's start could not do that the organiser must know
  // (its "core.notice": the day's copy failed), until it is dismissed or
  // another core starts; empty while there is none.
  const QString& startNotice() const { return startNotice_; }
  // The organiser has read it: it is not shown again for this core.
  void dismissStartNotice() { setStartNotice({}, true); }

  // A client for the running core (one per call); without a core every call
  // fails with "El núcleo no está en marcha.".
  Api api() const;
  // The one network manager of the application: it outlives every request.
  QNetworkAccessManager* network() { return &network_; }
  // The changes sent to the core whose answer has not come yet.
  const ChangesInFlight& changes() const { return changes_; }
  // Waits until no change is in flight, at most `limit`; whether none is left.
  QCoro::Task<bool> settleChanges(std::chrono::milliseconds limit);
  // What a running core answers to `read`: it waits for a core to run (one
  // that went away is asked once it runs again) and asks again while the
  // core gives no answer, so that a core killed and restarted is asked,
  // never taken as unreadable. Its refusals and a decoding failure end it;
  // so does the model going (cancelled).
  template <class T>
  QCoro::Task<Reply<T>> askRunningCore(std::function<QCoro::Task<Reply<T>>(Api)> read) {
    QPointer<AppModel> self(this);
    while (co_await runningCore(self)) {
      auto r = co_await read(api());
      if (r || !self || !co_await againAfter(self, r.error())) co_return r;
    }
    co_return std::unexpected(ClientError::cancelled());
  }

  // Starts the core; never fails (a failure becomes the phase `failed`). A
  // start while another is under way does nothing.
  QCoro::Task<> start(LaunchConfig config);
  // Starts again, on the same data folder, the core that stopped by itself
  // (its stale lock is taken over). The phase stays as it is, so the screens
  // and their open sheets live on; they reload once it runs. A failure
  // becomes coreFailure(). Nothing while a core runs or a start is under way.
  QCoro::Task<> restartCore();
  // Stops the listener and the core: it waits for the core to end at most
  // `limit` (5 s), then asks it to terminate; waits first for a start under
  // way, so no core is left behind.
  QCoro::Task<> stop(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The same, holding the calling thread (for the quit path, where no event
  // loop is left to wait in).
  void stopNow();

  QCoro::Task<Done> login(QString email, QString password);
  QCoro::Task<Done> logout();
  QCoro::Task<> syncNow();
  QCoro::Task<> refreshSession();
  QCoro::Task<> refreshSync();

  // Status events wait this long for the ones that follow them.
  static constexpr std::chrono::milliseconds kPublicationPause{150};
  // Takes one event of the core's stream: "session.changed" reads the session
  // again; "sync.status" (the status of the one tournament that moved, which
  // it does not name) reads the status of all tournaments again, at most
  // kPublicationPause later and once for a burst of them, and then tells the
  // screens to show their publication marks afresh (publicationChanged);
  // "tournament.changed" raises the counter; "core.notice" sets the start's
  // notice (once per core: the same text again, or after it was dismissed,
  // changes nothing); other names change nothing.
  QCoro::Task<> handle(CoreEvent e);

 signals:
  void phaseChanged();
  void sessionChanged();
  void changeTickChanged(qint64 tick);
  void syncStatusChanged();
  // The publication of some tournament may have moved (after every status
  // the core reports). A publication changes no tournament (no
  // `changeTickChanged`), yet screens that mark unpublished rows read them
  // again on this.
  void publicationChanged();
  void coreChanged();
  void coreFailureChanged();
  void startNoticeChanged();
  // A start ended (ready or failed).
  void startFinished();

 private:
  // Waits until a core runs; false once the model is gone.
  static QCoro::Task<bool> runningCore(QPointer<AppModel> self);
  // After a read that failed with `e`: whether to ask again (the core gave
  // no answer), once it may answer: at once after a silence, after the
  // core changed (or a moment) when nothing answered at all.
  static QCoro::Task<bool> againAfter(QPointer<AppModel> self, ClientError e);
  void setPhase(Phase p);
  void setSession(std::optional<wire::Session> s);
  // Sets the session; one that brings a user reads the publication status
  // first, so that no failure of the signed-out time shows with it.
  QCoro::Task<> adoptSession(wire::Session s);
  void setCoreFailure(QString text);
  void setStartNotice(QString text, bool dismissed = false);
  // Launches the core of `config`, then reads the session and the status
  // and listens to its events; the failure's description, or nothing.
  QCoro::Task<std::optional<QString>> launch(LaunchConfig config);
  // The running core exited by itself.
  void coreExited();
  void setSyncStatus(std::optional<wire::SyncStatus> s);
  QCoro::Task<> rereadPublication();
  void listen();
  QCoro::Task<> consume(EventStream* stream);

  QNetworkAccessManager network_;
  ChangesInFlight changes_;
  Phase phase_;
  std::optional<wire::Session> session_;
  qint64 changeTick_ = 0;
  std::optional<wire::SyncStatus> syncStatus_;
  std::unique_ptr<CoreProcess> core_;
  std::unique_ptr<EventStream> events_;
  bool starting_ = false;
  LaunchConfig config_;  // of the last start, for a restart
  QString coreFailure_;
  QString startNotice_;
  QStringList noticesSeen_;  // of the running core: each is shown once
  QTimer publicationPause_;
  QByteArray lastStatus_;  // the data of the last status event
  int publicationReading_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once the model is being destroyed
};

}  // namespace quelvas::kit
