#include "app/kit/app_model.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

#include "app/kit/wake.hpp"

namespace quelvas::kit {

using namespace std::chrono_literals;

AppModel::LaunchConfig AppModel::LaunchConfig::standard() {
  LaunchConfig c;
  c.binary = qEnvironmentVariableIsSet("QUELVAS_CORE_BIN")
                 ? qEnvironmentVariable("QUELVAS_CORE_BIN")
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/quelvas-core");
  c.dataDir = qEnvironmentVariableIsSet("QUELVAS_DATA_DIR")
                  ? qEnvironmentVariable("QUELVAS_DATA_DIR")
                  : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/quelvas-zav");
  // Present counts, even empty.
  if (qEnvironmentVariableIsSet("QUELVAS_API")) c.arguments << QStringLiteral("--api") << qEnvironmentVariable("QUELVAS_API");
  if (qEnvironmentVariableIsSet("QUELVAS_CUENTAS")) {
    c.arguments << QStringLiteral("--cuentas") << qEnvironmentVariable("QUELVAS_CUENTAS");
  }
  return c;
}

AppModel::AppModel(QObject* parent) : QObject(parent) {
  publicationPause_.setSingleShot(true);
  publicationPause_.setInterval(kPublicationPause);
  connect(&publicationPause_, &QTimer::timeout, this, &AppModel::rereadPublication);
}

QCoro::Task<> AppModel::rereadPublication() {
  // A status event carries one tournament's status without naming it; the
  // strip shows all of them, as read now. Only when that read fails does
  // the last event's own status stand in (absent when it does not read).
  const int reading = ++publicationReading_;
  const QByteArray event = lastStatus_;
  // The model's members go before its QObject part: a reading resumed by
  // the destruction of the network manager must not reach them.
  std::shared_ptr<const bool> alive = alive_;
  auto all = co_await api().getSyncStatus();
  if (!*alive || reading != publicationReading_) co_return;  // gone, or a later reading decides
  if (all) {
    setSyncStatus(std::move(*all));
  } else {
    auto s = wire::readAnswer<wire::SyncStatus>(std::string_view(event.constData(), event.size()));
    setSyncStatus(s ? std::optional(std::move(*s)) : std::nullopt);
  }
  emit publicationChanged();
}

AppModel::~AppModel() {
  *alive_ = false;
  stopNow();
}

Api AppModel::api() const {
  if (!core_) return Api();
  return Api(const_cast<QNetworkAccessManager*>(&network_), core_->baseURL(), core_->token(),
             const_cast<ChangesInFlight*>(&changes_));
}

QCoro::Task<bool> AppModel::settleChanges(std::chrono::milliseconds limit) {
  if (changes_.count() == 0) co_return true;
  QPointer<AppModel> self(this);
  Wake wake(limit);
  wake.on(&changes_, &ChangesInFlight::settled);
  co_await qCoro(&wake, &Wake::fired);
  co_return !self || changes_.count() == 0;
}

QCoro::Task<bool> AppModel::runningCore(QPointer<AppModel> self) {
  while (self && !self->core()) co_await qCoro(self.data(), &AppModel::coreChanged);
  co_return !self.isNull();
}

QCoro::Task<bool> AppModel::againAfter(QPointer<AppModel> self, ClientError e) {
  while (e.kind() == ClientError::Kind::wrapped && e.underlying()) e = *e.underlying();
  switch (e.kind()) {
    case ClientError::Kind::timedOut:  // silent (paused): the next read waits again
    case ClientError::Kind::noCore:    // gone: the next read waits for one to run
      co_return !self.isNull();
    case ClientError::Kind::transport: {
      // Nothing answered: the core is going away (its end not seen yet), or
      // was busy at the door. Asked again once it changed, or in a moment.
      if (!self) co_return false;
      Wake wake(std::chrono::seconds(1));
      wake.on(self.data(), &AppModel::coreChanged);
      co_await qCoro(&wake, &Wake::fired);
      co_return !self.isNull();
    }
    default: co_return false;
  }
}

void AppModel::setPhase(Phase p) {
  if (p == phase_) return;
  phase_ = std::move(p);
  emit phaseChanged();
}

void AppModel::setSession(std::optional<wire::Session> s) {
  if (s == session_) return;
  session_ = std::move(s);
  emit sessionChanged();
}

void AppModel::setSyncStatus(std::optional<wire::SyncStatus> s) {
  if (s == syncStatus_) return;
  syncStatus_ = std::move(s);
  emit syncStatusChanged();
}

void AppModel::setCoreFailure(QString text) {
  if (text == coreFailure_) return;
  coreFailure_ = std::move(text);
  emit coreFailureChanged();
}

QCoro::Task<std::optional<QString>> AppModel::launch(LaunchConfig config) {
  config_ = config;
  QPointer<AppModel> self(this);
  auto launched = co_await CoreProcess::launch(config.binary, config.dataDir, config.arguments);
  if (!self) co_return std::nullopt;  // the launched core is stopped with `launched`
  if (!launched) co_return launched.error().description();
  core_ = std::move(*launched);
  CoreProcess* core = core_.get();
  // A new core: its own notices, none of the one before.
  noticesSeen_.clear();
  setStartNotice({}, true);
  connect(core, &CoreProcess::exited, this, [this, core] {
    if (core_.get() == core) coreExited();
  });
  emit coreChanged();
  if (!core->isRunning()) {
    coreExited();
    co_return std::nullopt;
  }
  setCoreFailure({});
  co_await refreshSession();
  if (!self) co_return std::nullopt;
  co_await refreshSync();
  if (!self) co_return std::nullopt;
  if (core_.get() == core) listen();
  co_return std::nullopt;
}

QCoro::Task<> AppModel::start(LaunchConfig config) {
  // One start at a time, and none while a core runs: two would race for the
  // same data folder.
  if (starting_ || core_) co_return;
  starting_ = true;
  setPhase(Phase::starting());
  QPointer<AppModel> self(this);
  auto failure = co_await launch(std::move(config));
  if (!self) co_return;
  setPhase(failure ? Phase::failed(*failure) : Phase::ready());
  starting_ = false;
  emit startFinished();
}

QCoro::Task<> AppModel::restartCore() {
  if (starting_ || core_) co_return;
  starting_ = true;
  QPointer<AppModel> self(this);
  auto failure = co_await launch(config_);
  if (!self) co_return;
  starting_ = false;
  if (failure) {
    setCoreFailure(*failure);
  } else if (core_) {
    // What the screens show was read from the core that stopped: they read
    // it again from this one.
    ++changeTick_;
    emit changeTickChanged(changeTick_);
  }
  emit startFinished();
}

void AppModel::coreExited() {
  // The stream of a core that is gone would only knock at its door.
  events_.reset();
  // Gone once the signal that told us has been delivered.
  core_.release()->deleteLater();
  emit coreChanged();
  setCoreFailure(QStringLiteral("El núcleo se detuvo."));
}

QCoro::Task<> AppModel::stop(std::chrono::milliseconds limit) {
  QPointer<AppModel> self(this);
  if (starting_) {
    co_await qCoro(this, &AppModel::startFinished);
    if (!self) co_return;
  }
  events_.reset();
  if (!core_) co_return;
  std::unique_ptr<CoreProcess> core = std::move(core_);
  emit coreChanged();
  co_await core->stop(limit);
}

void AppModel::stopNow() {
  events_.reset();
  if (!core_) return;
  std::unique_ptr<CoreProcess> core = std::move(core_);
  emit coreChanged();
  core->stopAndWait(5s);
}

QCoro::Task<Done> AppModel::login(QString email, QString password) {
  QPointer<AppModel> self(this);
  auto r = co_await api().login(email, password);
  if (!r) co_return std::unexpected(r.error());
  if (self) co_await adoptSession(std::move(*r));
  co_return Done{};
}

QCoro::Task<> AppModel::adoptSession(wire::Session s) {
  if (s.user && !(session_ && session_->user)) {
    QPointer<AppModel> self(this);
    co_await refreshSync();
    if (!self) co_return;
  }
  setSession(std::move(s));
}

QCoro::Task<Done> AppModel::logout() {
  QPointer<AppModel> self(this);
  auto r = co_await api().logout();
  if (!r) co_return r;
  if (self) co_await refreshSession();
  co_return Done{};
}

QCoro::Task<> AppModel::syncNow() {
  // Any outcome is ignored: the publication's progress arrives as events.
  co_await api().syncNow();
}

QCoro::Task<> AppModel::refreshSession() {
  QPointer<AppModel> self(this);
  auto r = co_await api().getSession();
  if (self && r) co_await adoptSession(std::move(*r));
}

QCoro::Task<> AppModel::refreshSync() {
  QPointer<AppModel> self(this);
  auto r = co_await api().getSyncStatus();
  if (self && r) setSyncStatus(std::move(*r));
}

void AppModel::listen() {
  events_ = std::make_unique<EventStream>(core_->baseURL(), core_->token());
  consume(events_.get());
}

QCoro::Task<> AppModel::consume(EventStream* stream) {
  QPointer<AppModel> self(this);
  QPointer<EventStream> alive(stream);
  while (true) {
    auto e = co_await stream->next();
    if (!self || !alive || !e) co_return;
    co_await handle(std::move(*e));  // one at a time, in order
    if (!self || !alive) co_return;
  }
}

QCoro::Task<> AppModel::handle(CoreEvent e) {
  if (e.name == QLatin1StringView(wire::kSessionChanged)) {
    co_await refreshSession();
  } else if (e.name == QLatin1StringView(wire::kSyncStatus)) {
    // One re-reading answers every status of a burst (a pass of the sync
    // worker reports each tournament in turn).
    lastStatus_ = std::move(e.data);
    if (!publicationPause_.isActive()) publicationPause_.start();
  } else if (e.name == QLatin1StringView(wire::kTournamentChanged)) {
    ++changeTick_;
    emit changeTickChanged(changeTick_);
  } else if (e.name == QLatin1StringView(wire::kCoreNotice)) {
    auto notice = wire::readAnswer<wire::CoreNotice>(std::string_view(e.data.constData(), static_cast<size_t>(e.data.size())));
    if (notice && !notice->msg.empty()) setStartNotice(QString::fromStdString(notice->msg));
  }
  co_return;
}

void AppModel::setStartNotice(QString text, bool dismissed) {
  // Each notice of a core is shown once: the stream sends it again to a
  // listener that connects anew.
  if (!dismissed && !text.isEmpty()) {
    if (noticesSeen_.contains(text)) return;
    noticesSeen_ << text;
  }
  if (text == startNotice_) return;
  startNotice_ = std::move(text);
  emit startNoticeChanged();
}

}  // namespace quelvas::kit
