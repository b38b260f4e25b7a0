#pragma once
// The application's handle on one running quelvas-core: started as a child
// process with a fresh start-up token on its standard input, announced by one
// JSON line on its standard output, stopped by closing its standard input.
//
// The launch is asynchronous (the screens keep painting while the core
// starts); only the release of a still-running core waits, at most 5 s.
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/kit/expected.hpp"
#include "core/wire/records.hpp"

namespace quelvas::kit {

// The start-up failures of a core.
struct LaunchError {
  enum class Kind {
    binaryMissing,     // `text` is the executable's path
    noAnnounce,        // `text` is what went wrong (possibly empty)
    protocolMismatch,  // `protocol` is the announced one
    platform,          // the system refused to start the child; `text` is its description
  };
  Kind kind = Kind::noAnnounce;
  QString text;
  int64_t protocol = 0;

  // What the start-up failure screen shows.
  QString description() const;
};

class CoreProcess : public QObject {
  Q_OBJECT

 public:
  static constexpr int64_t supportedProtocol = 1;
  // How long a core may take to announce itself before the start fails.
  static constexpr std::chrono::milliseconds announceLimit{15'000};

  using Launched = Expected<std::unique_ptr<CoreProcess>, LaunchError>;

  // Starts `binary` with "--data" `dataDir` and `arguments`, hands it its
  // token and waits (without blocking) for its announce line.
  static QCoro::Task<Launched> launch(QString binary, QString dataDir, QStringList arguments,
                                      std::chrono::milliseconds limit = announceLimit);

  ~CoreProcess() override;

  const wire::Announce& announce() const { return announce_; }
  const QString& token() const { return token_; }
  // "http://127.0.0.1:<port>/v1"
  const QUrl& baseURL() const { return baseURL_; }
  bool isRunning() const;

  // Closes the core's standard input, waits for it to exit up to `timeout`,
  // then asks it to terminate (SIGTERM) without waiting further.
  QCoro::Task<> stop(std::chrono::milliseconds timeout);
  // The same, holding the calling thread (for the release and the quit path).
  void stopAndWait(std::chrono::milliseconds timeout);

 signals:
  // The core exited (by itself or after a stop).
  void exited();

 private:
  CoreProcess(QProcess* process, wire::Announce announce, QString token);
  // Lets the child go on alone after SIGTERM: its handle is freed once it exits.
  void letGo();

  QProcess* process_;
  wire::Announce announce_;
  QString token_;
  QUrl baseURL_;
};

// What the core said on its standard error without the prefix of its log
// lines ("[quelvas-core] 2024/03/09 18:30:05 "), line by line; other lines
// stay as they are.
QString withoutLogPrefix(const QString& said);

// 32 bytes from the system's secure random source as 64 lower-case
// hexadecimal digits; nothing when the source fails.
std::optional<QString> newStartupToken();

}  // namespace quelvas::kit
