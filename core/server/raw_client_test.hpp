#pragma once
// A raw TCP client of the local API for the transport tests: it sends exactly
// the bytes it is given, when it is told to, and reads answers as they come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace quelvas::server::testing {

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A broken test fails after 10 s instead of hanging.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }

  // Sends all of `data`; false once the server has closed its end.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The status line and headers of the next answer.
  std::string head() { return until("\r\n\r\n"); }
  // The next answer whole: head, a blank line and its Content-Length body.
  std::string answer() {
    std::string h = head();
    size_t length = 0;
    if (auto at = h.find("Content-Length: "); at != std::string::npos) length = std::stoul(h.substr(at + 16));
    while (buf_.size() < length && fill()) {
    }
    std::string body = buf_.substr(0, length);
    buf_.erase(0, length);
    return h + "\r\n\r\n" + body;
  }
  // The data of the next chunk; "" for the last chunk or the end of input.
  std::string chunk() {
    std::string size = until("\r\n");
    if (size.empty()) return "";
    size_t n = std::stoul(size, nullptr, 16);
    if (n == 0) return "";
    while (buf_.size() < n + 2 && fill()) {
    }
    std::string data = buf_.substr(0, n);
    buf_.erase(0, std::min(buf_.size(), n + 2));
    return data;
  }
  // Waits up to `limit` for something to read (an answer, or the end);
  // true when there is.
  bool readable(std::chrono::milliseconds limit) {
    if (!buf_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }
  // True when the server closed the connection (after whatever it sent).
  bool ended() {
    while (fill()) {
    }
    return eof_;
  }

 private:
  bool fill() {
    char b[4096];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n == 0) eof_ = true;
    if (n <= 0) return false;
    buf_.append(b, static_cast<size_t>(n));
    return true;
  }
  std::string until(std::string_view marker) {
    size_t at;
    while ((at = buf_.find(marker)) == std::string::npos) {
      if (!fill()) return "";
    }
    std::string out = buf_.substr(0, at);
    buf_.erase(0, at + marker.size());
    return out;
  }

  int fd_ = -1;
  bool ok_ = false;
  bool eof_ = false;
  std::string buf_;
};

}  // namespace quelvas::server::testing
