#include "app/kit/core_process.hpp"

#include <sys/random.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <cstdio>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include "app/kit/convert.hpp"
#include "app/kit/wake.hpp"
#include "core/wire/routes.hpp"

namespace quelvas::kit {

using namespace std::chrono_literals;

namespace {

// How long a refused core may take to say why on its standard error.
constexpr auto kStderrWait = 2s;

LaunchError noAnnounce(QString text) { return {LaunchError::Kind::noAnnounce, std::move(text), 0}; }

// Text that is not valid UTF-8 counts as nothing.
QString utf8OrEmpty(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(bytes);
  return decode.hasError() ? QString() : text;
}

// Waits until `p` has exited or `limit` has passed; whether it exited.
QCoro::Task<bool> exitedWithin(QProcess* p, std::chrono::milliseconds limit) {
  if (p->state() == QProcess::NotRunning) co_return true;
  Wake wake(limit);
  wake.on(p, &QProcess::finished);
  co_await qCoro(&wake, &Wake::fired);
  co_return p->state() == QProcess::NotRunning;
}

// SIGTERM to a child that is given up on; its handle is freed once it exits
// (or with the application, which then ends the child for good).
void abandon(std::unique_ptr<QProcess> p) {
  QProcess* raw = p.release();
  raw->disconnect();
  raw->setParent(QCoreApplication::instance());
  QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
  if (raw->state() == QProcess::NotRunning) {
    raw->deleteLater();
  } else {
    raw->terminate();
  }
}

// What the core said on its standard error before it was given up on: one
// read of what is there, waiting only until something or the end arrives.
QCoro::Task<QString> whatItSaid(QProcess* p) {
  QByteArray said = p->readAllStandardError();
  if (said.isEmpty() && p->state() != QProcess::NotRunning) {
    Wake wake(kStderrWait);
    wake.on(p, &QProcess::readyReadStandardError).on(p, &QProcess::finished);
    co_await qCoro(&wake, &Wake::fired);
    said = p->readAllStandardError();
  }
  co_return withoutLogPrefix(utf8OrEmpty(said)).trimmed();
}

}  // namespace

QString withoutLogPrefix(const QString& said) {
  static const QRegularExpression prefix(QStringLiteral(R"(^\[quelvas-core\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"),
                                         QRegularExpression::MultilineOption);
  return QString(said).remove(prefix);
}

QString LaunchError::description() const {
  switch (kind) {
    case Kind::binaryMissing: return QStringLiteral("No se encontró el núcleo en %1.").arg(text);
    case Kind::noAnnounce:
      return text.isEmpty() ? QStringLiteral("El núcleo no arrancó.") : QStringLiteral("El núcleo no arrancó: %1").arg(text);
    case Kind::protocolMismatch:
      return QStringLiteral("El núcleo habla el protocolo %1 y esta app el %2. Reinstala la app.")
          .arg(protocol)
          .arg(CoreProcess::supportedProtocol);
    case Kind::platform: return text;
  }
  return text;
}

std::optional<QString> newStartupToken() {
  std::array<unsigned char, 32> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
}

QCoro::Task<CoreProcess::Launched> CoreProcess::launch(QString binary, QString dataDir, QStringList arguments,
                                                       std::chrono::milliseconds limit) {
  QFileInfo exe(binary);
  if (!exe.isFile() || !exe.isExecutable()) {
    co_return std::unexpected(LaunchError{LaunchError::Kind::binaryMissing, binary, 0});
  }

  auto p = std::make_unique<QProcess>();
  p->setProgram(binary);
  p->setArguments(QStringList{QStringLiteral("--data"), dataDir} + arguments);
  p->setProcessChannelMode(QProcess::SeparateChannels);
  p->setReadChannel(QProcess::StandardOutput);
  p->start(QIODevice::ReadWrite);
  if (!co_await qCoro(p.get()).waitForStarted()) {
    co_return std::unexpected(LaunchError{LaunchError::Kind::platform, p->errorString(), 0});
  }

  auto token = newStartupToken();
  if (!token) {
    abandon(std::move(p));
    co_return std::unexpected(noAnnounce(QStringLiteral("no se pudo generar el token")));
  }
  // A core that already exited fails here or shows as output that ends
  // before the announce line; both end in the same failure below.
  p->write(token->toLatin1() + '\n');

  // The announce line: everything up to the first newline, or up to the end
  // of the output.
  QByteArray out;
  Wake deadline(limit);
  qsizetype newline = -1;
  while (true) {
    out += p->readAllStandardOutput();
    newline = out.indexOf('\n');
    if (newline >= 0 || p->state() == QProcess::NotRunning || deadline.timedOut()) break;
    Wake wake;
    wake.on(p.get(), &QProcess::readyReadStandardOutput).on(p.get(), &QProcess::finished).on(&deadline, &Wake::fired);
    co_await qCoro(&wake, &Wake::fired);
  }
  if (newline < 0 && deadline.timedOut() && p->state() != QProcess::NotRunning) {
    abandon(std::move(p));
    co_return std::unexpected(noAnnounce(QStringLiteral("no respondió a tiempo")));
  }
  QByteArray line = newline >= 0 ? out.left(newline) : out;

  auto announce = wire::readAnswer<wire::Announce>(std::string_view(line.constData(), line.size()));
  if (!announce) {
    if (p->state() != QProcess::NotRunning) p->terminate();
    QString said = co_await whatItSaid(p.get());
    abandon(std::move(p));
    co_return std::unexpected(noAnnounce(said));
  }
  if (announce->protocol != supportedProtocol) {
    abandon(std::move(p));
    co_return std::unexpected(LaunchError{LaunchError::Kind::protocolMismatch, {}, announce->protocol});
  }
  if (announce->port < 1 || announce->port > 65535) {
    abandon(std::move(p));
    co_return std::unexpected(noAnnounce(QStringLiteral("anunció un puerto inválido (%1)").arg(announce->port)));
  }
  co_return std::unique_ptr<CoreProcess>(new CoreProcess(p.release(), std::move(*announce), *token));
}

CoreProcess::CoreProcess(QProcess* process, wire::Announce announce, QString token)
    : process_(process), announce_(std::move(announce)), token_(std::move(token)) {
  process_->setParent(this);
  baseURL_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(announce_.port) + qs(std::string(wire::kApiRoot)));
  // From here on nothing waits for the core's output, but it is drained so
  // that the core never blocks on a full pipe; its log goes to ours. What it
  // logged before its announce line is already read into the process's
  // buffer (its signal went by unheard): that goes first.
  connect(process_, &QProcess::readyReadStandardOutput, this, [this] { process_->readAllStandardOutput(); });
  auto passLog = [this] {
    QByteArray log = process_->readAllStandardError();
    std::fwrite(log.constData(), 1, static_cast<size_t>(log.size()), stderr);
  };
  connect(process_, &QProcess::readyReadStandardError, this, passLog);
  passLog();
  connect(process_, &QProcess::finished, this, &CoreProcess::exited);
}

CoreProcess::~CoreProcess() {
  if (isRunning()) stopAndWait(5s);
}

bool CoreProcess::isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

void CoreProcess::letGo() {
  std::unique_ptr<QProcess> p(process_);
  process_ = nullptr;
  p->setParent(nullptr);
  abandon(std::move(p));
}

QCoro::Task<> CoreProcess::stop(std::chrono::milliseconds timeout) {
  if (!isRunning()) co_return;
  process_->closeWriteChannel();
  QPointer<CoreProcess> self(this);
  bool exited = co_await exitedWithin(process_, timeout);
  if (!self || exited || !process_) co_return;
  letGo();
}

void CoreProcess::stopAndWait(std::chrono::milliseconds timeout) {
  if (!isRunning()) return;
  process_->closeWriteChannel();
  if (process_->waitForFinished(static_cast<int>(timeout.count()))) return;
  letGo();
}

}  // namespace quelvas::kit
