#pragma once
// The event hub: fans every published event out to the open event streams,
// and keeps the start's notice for the streams opened later. Publishing never
// waits for a reader: each subscriber has a queue of 32 events, and a
// subscriber whose queue is full misses the event.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/server/api.hpp"

namespace quelvas::server {

// One event of the stream: its name and its data (any JSON value).
struct event {
  std::string name;
  Json data;
};

// The queue of one open stream. Only the stream's own loop reads it.
class subscriber {
 public:
  static constexpr size_t kCapacity = 32;

  enum class Wait { Event, Timeout, Closed };

  // Takes the next event, waiting up to `limit` for one. Closed once the hub
  // has been closed (the queue is then abandoned).
  Wait next(std::chrono::milliseconds limit, std::shared_ptr<const event>& out);

 private:
  friend class hub;
  // Non-blocking: false when the queue is full.
  bool offer(const std::shared_ptr<const event>& e);
  void close();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<const event>> q_;
  bool closed_ = false;
};

class hub {
 public:
  // A new subscriber queue of 32 places, in the set. After close() the
  // subscriber comes back already closed.
  std::shared_ptr<subscriber> subscribe();
  // Removes the subscriber from the set.
  void unsubscribe(const std::shared_ptr<subscriber>& s);
  // Offers the event to every subscriber; a full queue misses it. Never waits
  // for a reader.
  void publish(std::string name, Json data);
  // Shut-down: closes every subscriber (their streams end) and every later one.
  void close();

  // The start's notice: what the start could not do that the organiser must
  // know, published as "core.notice" and sent first on every event stream
  // opened later. Empty while there is none.
  void notice(std::string msg);
  std::string notice() const;

  size_t size() const;
  // Waits until exactly `n` subscribers are in the set, at most `limit`; true
  // when that happened. For tests, which must not poll.
  bool waitForSize(size_t n, std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable sizeCv_;
  std::unordered_set<std::shared_ptr<subscriber>> subs_;
  bool closed_ = false;
  mutable std::mutex noticeMu_;
  std::string notice_;  // guarded by noticeMu_
};

}  // namespace quelvas::server
