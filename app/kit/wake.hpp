#pragma once
// A one-shot meeting point for a coroutine that waits on whichever of
// several signals comes first: connect each to fire(), then
// `co_await qCoro(&wake, &Wake::fired)`.
#include <QObject>
#include <QTimer>
#include <chrono>

namespace quelvas::kit {

class Wake : public QObject {
  Q_OBJECT

 public:
  // Fires on its own after `limit` (none: never).
  explicit Wake(std::chrono::milliseconds limit = std::chrono::milliseconds{-1}) {
    if (limit.count() >= 0) {
      timer_.setSingleShot(true);
      connect(&timer_, &QTimer::timeout, this, &Wake::timeUp);
      timer_.start(limit);
    }
  }
  bool timedOut() const { return timedOut_; }

  // Connects `signal` of `sender` to fire().
  template <class Sender, class Signal>
  Wake& on(const Sender* sender, Signal signal) {
    connect(sender, signal, this, &Wake::fire);
    return *this;
  }

 public slots:
  void fire() { emit fired(); }

 signals:
  void fired();

 private:
  void timeUp() {
    timedOut_ = true;
    emit fired();
  }
  QTimer timer_;
  bool timedOut_ = false;
};

}  // namespace quelvas::kit
