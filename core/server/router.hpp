#pragma once
// The local API's own request and response values and the router that maps a
// method and a path pattern ("/v1/categories/{id}/bracket") to a handler.
// Independent of the HTTP library so handlers and routing test without sockets.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/contract/error.hpp"
#include "core/wire/routes.hpp"

namespace quelvas::server {

struct Request {
  std::string method;
  std::string path;
  std::string body;
  // Path parameters of the matched pattern, by name ("id", "kind").
  std::map<std::string, std::string, std::less<>> params;
  // Query items in the order they came.
  std::vector<std::pair<std::string, std::string>> queryItems;
  // Header lines as received; names compare without regard to case.
  std::vector<std::pair<std::string, std::string>> headers;

  // The path parameter `name`, unchanged; empty when the pattern has none.
  std::string param(std::string_view name) const;
  // The first value of query parameter `name`; empty when absent.
  std::string query(std::string_view name) const;
  // The first value of header `name`; empty when absent.
  std::string header(std::string_view name) const;
  // How many header lines named `name` came.
  size_t headerCount(std::string_view name) const;
};

// Whether two texts are equal but for the case of ASCII letters (header
// names, host names).
bool equalFold(std::string_view a, std::string_view b);

// Where a streamed answer writes.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Sends the bytes at once; false when they could not be sent.
  virtual bool write(std::string_view data) = 0;
  // False once the client has gone away.
  virtual bool alive() = 0;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType;  // empty: no Content-Type and no body
  std::vector<std::pair<std::string, std::string>> headers;
  // A streamed answer: when set, the host sends the status and headers, then
  // runs this on the request's task; the answer ends when it returns. `body`
  // is not used.
  std::function<void(StreamWriter&)> stream;

  void setHeader(std::string name, std::string value);
  // Back to a blank 200 answer.
  void reset() { *this = Response{}; }
};

// A route handler: fills the response, or returns an error before writing
// anything; the router answers that error with the error body.
using Handler = std::function<Result<>(Response&, const Request&)>;

class Router {
 public:
  // Registers `handler` for `method` and `pattern`. A pattern is "/" followed
  // by segments, each literal or "{name}" (one non-empty path segment). A GET
  // pattern also answers HEAD. A malformed or repeated pattern is a programming
  // error and throws std::invalid_argument at registration.
  void handle(std::string method, std::string_view pattern, Handler handler);
  template <class Answer>
  void handle(const wire::Route<Answer>& route, Handler handler) {
    handle(std::string(route.method), route.pattern, std::move(handler));
  }

  // Routes `req` (filling its params) and runs the handler. A path that no
  // pattern matches gets 404 "404 page not found"; a path that matches only
  // patterns of other methods gets 405 "Method Not Allowed" with "Allow".
  void dispatch(Request& req, Response& res) const;

  // Every registered method and pattern, in registration order.
  std::vector<std::pair<std::string, std::string>> table() const;

 private:
  struct Segment {
    std::string text;
    bool param = false;
  };
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<Segment> segments;
    Handler handler;
  };
  static bool match(const Route& r, const std::vector<std::string_view>& parts);
  std::vector<Route> routes_;
};

// Splits a path into its segments ("/a/b" -> {"a", "b"}; "/" -> {""}).
std::vector<std::string_view> pathSegments(std::string_view path);

}  // namespace quelvas::server
