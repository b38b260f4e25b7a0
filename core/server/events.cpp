#include "core/server/events.hpp"

#include <fmt/format.h>

#include "core/server/handlers.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

namespace {
// How often an idle stream checks that its client is still there: the HTTP
// library tells of a closed connection only when asked.
constexpr std::chrono::milliseconds kAliveCheck{250};
}  // namespace

bool subscriber::offer(const std::shared_ptr<const event>& e) {
  {
    std::lock_guard lk(mu_);
    if (closed_ || q_.size() >= kCapacity) return false;
    q_.push_back(e);
  }
  cv_.notify_one();
  return true;
}

void subscriber::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

subscriber::Wait subscriber::next(std::chrono::milliseconds limit, std::shared_ptr<const event>& out) {
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, limit, [&] { return closed_ || !q_.empty(); })) return Wait::Timeout;
  if (closed_) return Wait::Closed;
  out = std::move(q_.front());
  q_.pop_front();
  return Wait::Event;
}

std::shared_ptr<subscriber> hub::subscribe() {
  auto s = std::make_shared<subscriber>();
  {
    std::lock_guard lk(mu_);
    if (closed_) {
      s->close();
      return s;
    }
    subs_.insert(s);
  }
  sizeCv_.notify_all();
  return s;
}

void hub::unsubscribe(const std::shared_ptr<subscriber>& s) {
  {
    std::lock_guard lk(mu_);
    subs_.erase(s);
  }
  sizeCv_.notify_all();
}

void hub::publish(std::string name, Json data) {
  // One value for every subscriber; each stream encodes it when it sends it.
  auto e = std::make_shared<const event>(event{std::move(name), std::move(data)});
  std::lock_guard lk(mu_);
  for (const auto& s : subs_) s->offer(e);
}

void hub::notice(std::string msg) {
  {
    std::lock_guard lk(noticeMu_);
    notice_ = msg;
  }
  publish(wire::kCoreNotice, toJson(wire::CoreNotice{std::move(msg)}));
}

std::string hub::notice() const {
  std::lock_guard lk(noticeMu_);
  return notice_;
}

void hub::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  for (const auto& s : subs_) s->close();
}

size_t hub::size() const {
  std::lock_guard lk(mu_);
  return subs_.size();
}

bool hub::waitForSize(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(mu_);
  return sizeCv_.wait_for(lk, limit, [&] { return subs_.size() == n; });
}

// ---- the stream and the announcement of changes ----

void handleEvents(Server& api, Response& w, const Request&) {
  w.status = 200;
  w.contentType = "text/event-stream";
  w.setHeader("Cache-Control", "no-cache");
  w.stream = [&api](StreamWriter& out) {
    auto sub = api.events().subscribe();
    struct leave {
      hub& h;
      const std::shared_ptr<subscriber>& s;
      ~leave() { h.unsubscribe(s); }
    } unsubscribeOnExit{api.events(), sub};
    // Also the moment the status and headers reach the client.
    if (!out.write(": conectado\n\n")) return;
    // The start's notice, for a stream opened after it was published.
    if (std::string said = api.events().notice(); !said.empty()) {
      std::string data;
      try {
        data = encodeJSON(toJson(wire::CoreNotice{said}));
      } catch (const std::exception&) {
      }
      if (!data.empty() && !out.write(fmt::format("event: {}\ndata: {}\n\n", wire::kCoreNotice, data))) return;
    }
    for (;;) {
      std::shared_ptr<const event> e;
      switch (sub->next(kAliveCheck, e)) {
        case subscriber::Wait::Closed:
          return;
        case subscriber::Wait::Timeout:
          if (!out.alive()) return;
          break;
        case subscriber::Wait::Event: {
          std::string data;
          try {
            data = encodeJSON(e->data);
          } catch (const std::exception&) {
            break;  // an event that cannot be written is skipped
          }
          // A write that fails means the connection broke: the request is over.
          if (!out.write(fmt::format("event: {}\ndata: {}\n\n", e->name, data))) return;
          break;
        }
      }
    }
  };
}

void Server::changed(std::string_view tournamentID, std::vector<std::string> what) {
  announce(tournamentID, std::move(what), [&] { return publication(tournamentID); });
}

void Server::announce(std::string_view tournamentID, std::vector<std::string> what,
                      const std::function<Result<SyncStatus>()>& status) {
  events_.publish(wire::kTournamentChanged, toJson(wire::TournamentChanged{std::string(tournamentID), std::move(what)}));
  // Sync worker hook: attached with SetSyncKick once a worker runs.
  kickSync();
  // The counts cost a few reads; with nobody listening the event goes nowhere.
  if (events_.size() == 0) return;
  if (auto st = status()) events_.publish(wire::kSyncStatus, toJson(*st));
}

}  // namespace quelvas::server
