/*
 * Maps a method and path to one handler and turns whatever the handler returns or throws into a
 * finished response. Registration validates each pattern and stores it as segments; dispatch cuts
 * the request path with the same splitter, so the two compare position by position. The route list
 * has no lock and dispatch holds a pointer into it while the handler runs, so registration has to
 * be finished before requests are served. The look-ups on requests return copies and give an empty
 * string for a missing name.
 */
#include "core/server/router.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "core/server/api.hpp"

namespace quelvas::server {

std::string Request::param(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string Request::query(std::string_view name) const {
  for (const auto& [k, v] : queryItems) {
    if (k == name) return v;
  }
  return {};
}

bool equalFold(std::string_view a, std::string_view b) {
  // Through unsigned char because tolower is undefined for most negative values, which bytes above
  // 127 become where char is signed.
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return v;
  }
  return {};
}

size_t Request::headerCount(std::string_view name) const {
  return static_cast<size_t>(std::ranges::count_if(headers, [&](const auto& h) { return equalFold(h.first, name); }));
}

void Response::setHeader(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

// The views point into the caller's text, which must outlive them. A trailing slash leaves a last
// empty segment: "/a/" gives {"a", ""}, so it differs from "/a". Text without a leading slash
// gives no segments.
std::vector<std::string_view> pathSegments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    auto cut = path.find('/');
    out.push_back(path.substr(0, cut));
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return out;
}

void Router::handle(std::string method, std::string_view pattern, Handler handler) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::invalid_argument("route pattern must begin with '/': " + std::string(pattern));
  }
  Route r{std::move(method), std::string(pattern), {}, std::move(handler)};
  std::set<std::string_view> names;
  for (auto seg : pathSegments(pattern)) {
    // The size test runs first because front() and back() need a non-empty segment, and "/" gives
    // an empty one.
    if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
      auto name = seg.substr(1, seg.size() - 2);
      if (name.empty() || name.find_first_of("{}") != std::string_view::npos || !names.insert(name).second) {
        throw std::invalid_argument("bad path parameter in route " + r.pattern);
      }
      r.segments.push_back({std::string(name), true});
    } else {
      if (seg.find_first_of("{}") != std::string_view::npos) {
        throw std::invalid_argument("bad segment in route " + r.pattern);
      }
      r.segments.push_back({std::string(seg), false});
    }
  }
  for (const auto& o : routes_) {
    if (o.method != r.method || o.segments.size() != r.segments.size()) continue;
    // Parameter names do not count: "/a/{id}" and "/a/{other}" accept the same paths, and dispatch
    // could not rank one above the other.
    bool same = std::ranges::equal(o.segments, r.segments, [](const Segment& a, const Segment& b) {
      return a.param == b.param && (a.param || a.text == b.text);
    });
    if (same) throw std::invalid_argument("route registered twice: " + r.method + " " + r.pattern);
  }
  routes_.push_back(std::move(r));
}

std::vector<std::pair<std::string, std::string>> Router::table() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(routes_.size());
  for (const auto& r : routes_) out.emplace_back(r.method, r.pattern);
  return out;
}

bool Router::match(const Route& r, const std::vector<std::string_view>& parts) {
  if (r.segments.size() != parts.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& s = r.segments[i];
    if (s.param ? parts[i].empty() : s.text != parts[i]) return false;
  }
  return true;
}

void Router::dispatch(Request& req, Response& res) const {
  auto parts = pathSegments(req.path);
  // Only the look-up treats HEAD as GET; the handler still reads HEAD in req.method.
  std::string_view m = req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
  const Route* best = nullptr;
  // Sorted and free of repeats, so the Allow text does not depend on registration order.
  std::set<std::string> allowed;
  // Where a literal and a parameter both match, the literal wins (the
  // earliest differing segment decides).
  auto moreSpecific = [](const Route& a, const Route& b) {
    // Both routes matched the same path, so they have equal segment counts and one index serves
    // both.
    for (size_t i = 0; i < a.segments.size(); ++i) {
      if (a.segments[i].param != b.segments[i].param) return !a.segments[i].param;
    }
    return false;
  };
  for (const auto& r : routes_) {
    if (!match(r, parts)) continue;
    if (r.method == m) {
      if (!best || moreSpecific(r, *best)) best = &r;
    } else {
      allowed.insert(r.method);
      if (r.method == "GET") allowed.insert("HEAD");
    }
  }
  if (!best) {
    res.reset();
    if (allowed.empty()) {
      res.status = 404;
      res.contentType = "text/plain; charset=utf-8";
      res.body = "404 page not found";
    } else {
      std::string allow;
      for (const auto& a : allowed) allow += (allow.empty() ? "" : ", ") + a;
      res.status = 405;
      res.contentType = "text/plain; charset=utf-8";
      res.body = "Method Not Allowed";
      res.setHeader("Allow", allow);
    }
    return;
  }
  req.params.clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (best->segments[i].param) req.params.emplace(best->segments[i].text, std::string(parts[i]));
  }
  Result<> r;
  try {
    r = best->handler(res, req);
  } catch (const std::exception& e) {
    // A library that throws inside a handler is an internal failure: answered
    // as INTERNAL and logged, never passed on to the HTTP library.
    r = contract::fail(Error::plain(e.what()));
  } catch (...) {
    r = contract::fail(Error::plain("excepción desconocida"));
  }
  if (!r) {
    // Drops whatever the handler had set before it failed, a stream included, so the error is not
    // mixed with a partial answer.
    res.reset();
    writeErr(res, r.error());
  }
}

}  // namespace quelvas::server
