#pragma once
// "The newest load wins" for an object that loads the same thing again and
// again (a list, a desk, a page). Each load takes a ticket when it starts and
// asks it after every co_await whether its answer still counts:
//
//   QCoro::Task<> View::load() {
//     auto load = loads_.start(this);
//     auto r = co_await api.listTournaments();
//     if (!load.newest()) co_return;  // gone, or a newer load decides
//     ...
//   }
//
// The ticket also watches its owner, so it replaces the `QPointer self`
// guard of such a load. The owner keeps the NewestLoad as a member.
#include <QObject>
#include <QPointer>

namespace quelvas::kit {

class NewestLoad {
 public:
  class Ticket {
   public:
    // The owner is still there.
    bool alive() const { return !owner_.isNull(); }
    // Alive, and no load started after this one.
    bool newest() const { return alive() && loads_->started_ == number_; }
    // Alive, and no load started after this one has shown its answer: for
    // loads that overlap on purpose, where any fresher answer is worth
    // showing until a later one is on screen.
    bool fresh() const { return alive() && loads_->shown_ <= number_; }
    // This load's answer (or failure) is now what the owner shows.
    void shown() const {
      if (alive() && loads_->shown_ < number_) loads_->shown_ = number_;
    }

   private:
    friend class NewestLoad;
    Ticket(const QObject* owner, NewestLoad* loads, int number) : owner_(owner), loads_(loads), number_(number) {}
    QPointer<const QObject> owner_;
    NewestLoad* loads_;  // lives in the owner
    int number_;
  };

  // A new load of `owner` starts; earlier ones are no longer the newest.
  Ticket start(const QObject* owner) { return Ticket(owner, this, ++started_); }
  // Earlier loads are no longer the newest, though none starts yet (a query
  // typed, its search still to come).
  void supersede() { ++started_; }
  // A load started and none has shown its answer since.
  bool running() const { return shown_ != started_; }

 private:
  int started_ = 0;
  int shown_ = 0;
};

}  // namespace quelvas::kit
