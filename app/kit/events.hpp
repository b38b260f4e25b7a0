#pragma once
// The core's event stream ("GET /v1/events"), read on a thread of its own:
// each "data:" line becomes one event, queued without limit for one consumer;
// the reader asks again one second after every end or failure, until it is
// cancelled.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>
#include <coroutine>
#include <deque>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quelvas::kit {

struct CoreEvent {
  QString name;     // from the "event:" line, else "message"
  QByteArray data;  // the UTF-8 text after "data:", trimmed
  bool operator==(const CoreEvent&) const = default;
};

// Turns the stream's bytes into events. Lines end at LF, CR or CRLF (also
// when the CR and the LF arrive apart); "event:" and "data:" count only at
// the very start of a line, with their case.
class EventParser {
 public:
  void feed(QByteArrayView bytes, std::vector<CoreEvent>& out);

 private:
  void line(std::vector<CoreEvent>& out);
  QByteArray line_;
  bool afterCR_ = false;
  QString name_ = QStringLiteral("message");
};

class EventReader;

class EventStream : public QObject {
  Q_OBJECT

 public:
  // Starts reading at once.
  EventStream(QUrl baseURL, QString token, QObject* parent = nullptr);
  ~EventStream() override;

  // Ends the reader: no further request is made; next() gives nothing.
  void cancel();
  bool cancelled() const { return cancelled_; }
  // Events read and not yet taken.
  size_t backlog() const { return queue_.size(); }

  // The next event in the order the core sent them, waiting for one;
  // nothing once cancelled.
  QCoro::Task<std::optional<CoreEvent>> next();

 signals:
  // A request for the stream was sent (each connection attempt).
  void connecting();

 private:
  // Resumes the consumer waiting in next(), at once.
  void wakeConsumer();

  std::deque<CoreEvent> queue_;
  std::coroutine_handle<> consumer_;
  bool cancelled_ = false;
  QThread thread_;
  EventReader* reader_ = nullptr;
};

}  // namespace quelvas::kit
