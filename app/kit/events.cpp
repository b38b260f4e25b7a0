/*
 * Keeps a request to the core's event stream open on a separate thread and hands the parsed events
 * to a coroutine on the owner's side. The reader feeds arriving bytes to the parser and emits each
 * event; EventStream queues it and wakes whoever waits in next(). When a request ends, for
 * whatever reason, the reader asks again a second later. This goes on until cancel(), which the
 * destructor also calls.
 */
#include "app/kit/events.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include "app/kit/api.hpp"

namespace quelvas::kit {

namespace {

// Spaces, tabs and the other space separators, at both ends.
QString trimHorizontal(const QString& s) {
  auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  qsizetype from = 0;
  qsizetype to = s.size();
  while (from < to && blank(s[from])) ++from;
  while (to > from && blank(s[to - 1])) --to;
  return s.mid(from, to - from);
}

}  // namespace

// Bytes arrive in arbitrary pieces, so an unfinished line and the CR flag are kept between calls.
// UTF-8 is decoded only from whole lines, which keeps a character split between two pieces intact.
void EventParser::feed(QByteArrayView bytes, std::vector<CoreEvent>& out) {
  for (char c : bytes) {
    // The CR has already ended the line, so the LF of "a\r\n" must not end a second, empty one,
    // even when it opens the next piece.
    if (c == '\n' && afterCR_) {
      afterCR_ = false;  // the LF of a CRLF
      continue;
    }
    afterCR_ = c == '\r';
    if (c == '\n' || c == '\r') {
      line(out);
      line_.clear();
    } else {
      line_ += c;
    }
  }
}

void EventParser::line(std::vector<CoreEvent>& out) {
  if (line_.startsWith("event:")) {
    name_ = trimHorizontal(QString::fromUtf8(line_.mid(6)));
  } else if (line_.startsWith("data:")) {
    // The event goes out with its data line, without waiting for a blank line; the name then falls
    // back so that it does not stick to the next event.
    out.push_back({name_, trimHorizontal(QString::fromUtf8(line_.mid(5))).toUtf8()});
    name_ = QStringLiteral("message");
  }
}

// The reader itself, living on the stream's thread with a network manager of
// its own.
class EventReader : public QObject {
  Q_OBJECT

 public:
  EventReader(QUrl url, QByteArray authorization)
      : url_(std::move(url)), authorization_(std::move(authorization)), retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    retry_->setInterval(1000);
    connect(retry_, &QTimer::timeout, this, &EventReader::request);
  }

 public slots:
  void begin() {
    // Created here and not in the constructor, which runs on the creator's thread: the manager has
    // to belong to the thread that uses it.
    network_ = new QNetworkAccessManager(this);
    request();
  }
  // Abandons the request in progress and the pending retry.
  void shutdown() {
    done_ = true;
    retry_->stop();
    if (reply_) {
      // abort() emits finished, whose handler would clear reply_ before the line that still uses
      // it.
      reply_->disconnect(this);
      reply_->abort();
      reply_->deleteLater();
    }
    delete network_;
    network_ = nullptr;
  }

 signals:
  void received(quelvas::kit::CoreEvent e);
  void connecting();

 private:
  void request() {
    if (done_) return;
    QNetworkRequest req = apiRequest(url_, authorization_);
    req.setTransferTimeout(0);  // a stream has no idle limit
    // A line cut off by a lost connection must not be joined to the start of the new answer.
    parser_ = EventParser();
    reply_ = network_->get(req);
    emit connecting();
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
      std::vector<CoreEvent> events;
      parser_.feed(reply_->readAll(), events);
      for (auto& e : events) emit received(std::move(e));
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
      reply_->deleteLater();
      reply_ = nullptr;
      if (!done_) retry_->start();
    });
  }

  QUrl url_;
  QByteArray authorization_;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QTimer* retry_;
  EventParser parser_;
  bool done_ = false;
};

EventStream::EventStream(QUrl baseURL, QString token, QObject* parent) : QObject(parent) {
  // Events cross threads through a queued connection, which needs their type registered.
  static const int registered = qRegisterMetaType<CoreEvent>("quelvas::kit::CoreEvent");
  (void)registered;
  QUrl url(baseURL.toString() + routePath(wire::routes::events.pattern));
  reader_ = new EventReader(url, "Bearer " + token.toUtf8());
  // An object with a parent cannot change threads, so the reader has none and cancel() deletes it.
  // Its timer is a child and moves along.
  reader_->moveToThread(&thread_);
  connect(reader_, &EventReader::received, this, [this](const CoreEvent& e) {
    // Events posted before a cancel can still be delivered after it.
    if (cancelled_) return;
    queue_.push_back(e);
    wakeConsumer();
  });
  connect(reader_, &EventReader::connecting, this, &EventStream::connecting);
  thread_.setObjectName(QStringLiteral("eventos del núcleo"));
  thread_.start();
  QMetaObject::invokeMethod(reader_, &EventReader::begin, Qt::QueuedConnection);
}

EventStream::~EventStream() { cancel(); }

void EventStream::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  queue_.clear();
  // Blocks until the reader has dropped its network objects on their own thread; called from that
  // thread, it would deadlock. Only then may the thread end and the reader be deleted.
  QMetaObject::invokeMethod(reader_, &EventReader::shutdown, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
  delete reader_;
  reader_ = nullptr;
  wakeConsumer();
}

void EventStream::wakeConsumer() {
  // The handle is cleared before resuming, because the consumer may call next() again straight
  // away and store a new one.
  if (auto h = std::exchange(consumer_, {})) h.resume();
}

QCoro::Task<std::optional<CoreEvent>> EventStream::next() {
  // Resumed directly by the next event or by the cancellation (also the one
  // in the destructor), so a waiting consumer is never left behind.
  struct Arrival {
    EventStream* stream;
    bool await_ready() const { return !stream->queue_.empty() || stream->cancelled_; }
    // There is room for one handle, so only one consumer may wait at a time.
    void await_suspend(std::coroutine_handle<> h) { stream->consumer_ = h; }
    void await_resume() const {}
  };
  Arrival arrival{this};
  co_await arrival;
  if (cancelled_ || queue_.empty()) co_return std::nullopt;
  CoreEvent e = std::move(queue_.front());
  queue_.pop_front();
  co_return e;
}

}  // namespace quelvas::kit

#include "events.moc"
