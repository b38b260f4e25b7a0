#pragma once
// The pieces every route handler uses: JSON answers, the one error body with
// its status table, strict reading of request bodies, the field-by-field
// reader of partial updates, and confirmation words.
//
// A record that travels as JSON declares its keys in field order:
//
//   struct Confirm {
//     std::string confirm;
//     static auto jsonFields() { return std::tuple{field("confirm", &Confirm::confirm)}; }
//   };
//
// readJSON fills such a record strictly; writeJSON writes one (keys in field
// order) or any nlohmann value (a plain nlohmann::json writes its keys sorted).
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/contract/error.hpp"
#include "core/server/router.hpp"

namespace quelvas::server {

using Json = nlohmann::ordered_json;

// ---- records ----

template <class C, class T>
struct FieldDef {
  std::string_view key;
  T C::*member;
};
template <class C, class T>
constexpr FieldDef<C, T> field(std::string_view key, T C::*member) {
  return {key, member};
}

template <class T>
concept JsonRecord = requires { T::jsonFields(); };

// ---- writing ----

// Compact JSON with "<", ">" and "&" written as \u003c, \u003e and \u0026;
// invalid UTF-8 in texts becomes U+FFFD. No trailing newline.
std::string encodeJSON(const Json& v);

// A JSON answer: "Content-Type: application/json", the status, the value as
// compact JSON and one newline.
void writeJSON(Response& w, int status, const Json& v);

template <class T>
Json toJson(const T& v);

// Appends the value as encodeJSON writes it.
template <class T>
void appendJSON(std::string& out, const T& v);

// Writes the record straight to the body, without a JSON tree in between;
// the text is the same as writeJSON(w, status, toJson(rec)).
void writeJSONText(Response& w, int status, const std::function<void(std::string&)>& fill);

template <JsonRecord R>
void writeJSON(Response& w, int status, const R& rec) {
  writeJSONText(w, status, [&](std::string& out) { appendJSON(out, rec); });
}

// The error body {"code", "msg", "status": "error"} with the status of its
// code. An error without a code along its chain is logged and answered as 500
// INTERNAL; its text never reaches the client.
void writeErr(Response& w, const Error& err);

// The HTTP status of an error code.
int statusOf(std::string_view code);

// ---- strict reading ----

namespace detail {
// Each returns the description of the first problem, or nothing.
std::optional<std::string> decode(const Json& j, std::string& out, const std::string& where);
std::optional<std::string> decode(const Json& j, int64_t& out, const std::string& where);
std::optional<std::string> decode(const Json& j, int& out, const std::string& where);
std::optional<std::string> decode(const Json& j, bool& out, const std::string& where);
std::optional<std::string> decode(const Json& j, double& out, const std::string& where);
std::optional<std::string> decode(const Json& j, Json& out, const std::string& where);
std::string kindError(const std::string& where, std::string_view kind);
std::string unknownKey(const std::string& where, const std::string& key);
std::string child(const std::string& where, std::string_view key);

// Declared first so that each can reach the others whatever the nesting.
template <class T>
std::optional<std::string> decode(const Json& j, std::optional<T>& out, const std::string& where);
template <class T>
std::optional<std::string> decode(const Json& j, std::vector<T>& out, const std::string& where);
template <JsonRecord R>
std::optional<std::string> decode(const Json& j, R& out, const std::string& where);
template <class T>
Json encode(const std::optional<T>& v);
template <class T>
Json encode(const std::vector<T>& v);
template <JsonRecord R>
Json encode(const R& rec);

template <class T>
std::optional<std::string> decode(const Json& j, std::optional<T>& out, const std::string& where) {
  if (j.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T v{};
  if (auto e = decode(j, v, where)) return e;
  out = std::move(v);
  return std::nullopt;
}

template <class T>
std::optional<std::string> decode(const Json& j, std::vector<T>& out, const std::string& where) {
  if (!j.is_array()) return kindError(where, "una lista");
  out.clear();
  out.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    T v{};
    if (auto e = decode(j[i], v, where + "[" + std::to_string(i) + "]")) return e;
    out.push_back(std::move(v));
  }
  return std::nullopt;
}

template <JsonRecord R>
std::optional<std::string> decode(const Json& j, R& out, const std::string& where) {
  if (!j.is_object()) return kindError(where, "un objeto");
  auto defs = R::jsonFields();
  for (const auto& [key, val] : j.items()) {
    bool known = false;
    std::optional<std::string> err;
    auto tryField = [&](const auto& d) {
      if (known || d.key != key) return;
      known = true;
      // A null leaves the field at its empty value.
      if (!val.is_null()) err = decode(val, out.*(d.member), child(where, key));
    };
    std::apply([&](const auto&... d) { (tryField(d), ...); }, defs);
    if (!known) return unknownKey(where, key);
    if (err) return err;
  }
  return std::nullopt;
}

inline Json encode(const std::string& v) { return v; }
inline Json encode(int64_t v) { return v; }
inline Json encode(int v) { return v; }
inline Json encode(bool v) { return v; }
inline Json encode(double v) { return v; }
inline Json encode(const Json& v) { return v; }
inline Json encode(const nlohmann::json& v) { return Json(v); }
template <class T>
Json encode(const std::optional<T>& v) {
  return v ? encode(*v) : Json(nullptr);
}
template <class T>
Json encode(const std::vector<T>& v) {
  Json a = Json::array();
  for (const auto& x : v) a.push_back(encode(x));
  return a;
}
template <JsonRecord R>
Json encode(const R& rec) {
  Json o = Json::object();
  std::apply([&](const auto&... d) { ((o[std::string(d.key)] = encode(rec.*(d.member))), ...); }, R::jsonFields());
  return o;
}

// Text forms, the same bytes encodeJSON(encode(v)) gives.
void appendText(std::string& out, std::string_view s);
void appendValue(std::string& out, const Json& v);
inline void append(std::string& out, const std::string& v) { appendText(out, v); }
inline void append(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
inline void append(std::string& out, int v) { append(out, static_cast<int64_t>(v)); }
inline void append(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void append(std::string& out, double v) { appendValue(out, Json(v)); }
inline void append(std::string& out, const Json& v) { appendValue(out, v); }
inline void append(std::string& out, const nlohmann::json& v) { appendValue(out, Json(v)); }
template <class T>
void append(std::string& out, const std::optional<T>& v);
template <class T>
void append(std::string& out, const std::vector<T>& v);
template <JsonRecord R>
void append(std::string& out, const R& rec);
template <class T>
void append(std::string& out, const std::optional<T>& v) {
  if (v) {
    append(out, *v);
  } else {
    out += "null";
  }
}
template <class T>
void append(std::string& out, const std::vector<T>& v) {
  out += '[';
  bool first = true;
  for (const auto& x : v) {
    if (!first) out += ',';
    first = false;
    append(out, x);
  }
  out += ']';
}
template <JsonRecord R>
void append(std::string& out, const R& rec) {
  out += '{';
  bool first = true;
  auto one = [&](const auto& d) {
    if (!first) out += ',';
    first = false;
    appendText(out, d.key);
    out += ':';
    append(out, rec.*(d.member));
  };
  std::apply([&](const auto&... d) { (one(d), ...); }, R::jsonFields());
  out += '}';
}

// Reads exactly one JSON value from the front of `body`; bytes after it are
// not read. Returns the description of a failure.
std::optional<std::string> parseOne(std::string_view body, Json& out);
}  // namespace detail

template <class T>
Json toJson(const T& v) {
  return detail::encode(v);
}

template <class T>
void appendJSON(std::string& out, const T& v) {
  detail::append(out, v);
}

// Fills `rec` from the request body: exactly one JSON value, every key
// declared by the record, every value of its field's type. Any failure is
// INVALID_BODY "cuerpo inválido: <description>".
template <JsonRecord R>
Result<> readJSON(const Request& req, R& rec) {
  Json j;
  auto err = detail::parseOne(req.body, j);
  if (!err) err = detail::decode(j, rec, "");
  if (err) return contract::fail("INVALID_BODY", "cuerpo inválido: " + *err);
  return {};
}

// ---- partial updates ----

// One field of a partial edit: `Set` when the key was present, `Val` the new
// value, or none to clear the column.
template <class T>
struct Opt {
  bool Set = false;
  std::optional<T> Val;
  bool operator==(const Opt&) const = default;
};

// The partial-update reader: the body's keys with their raw values, the keys
// a handler asked for, and the first type error met.
class fields {
 public:
  std::map<std::string, Json, std::less<>> raw;
  std::set<std::string, std::less<>> used;
  std::optional<Error> err;

  // The first type error, else the unknown-key error, else nothing.
  Result<> done() const;
};

// Reads the body as a JSON object (the literal null reads as no keys); any
// other body fails with INVALID_BODY "el cuerpo tiene que ser un objeto JSON".
Result<fields> readFields(const Request& req);

// The partial-update value of `key`, for T of std::string, int64_t or bool.
// A value of another type records INVALID_BODY "tipo inválido en <key>" (the
// first such error is kept) and comes back set without a value.
template <class T>
  requires std::is_same_v<T, std::string> || std::is_same_v<T, int64_t> || std::is_same_v<T, bool>
Opt<T> optOf(fields& f, std::string_view key) {
  f.used.emplace(key);
  auto it = f.raw.find(key);
  if (it == f.raw.end()) return {};
  Opt<T> o{true, std::nullopt};
  const Json& v = it->second;
  if (v.is_null()) return o;
  T out{};
  if (!detail::decode(v, out, std::string(key))) {
    o.Val = std::move(out);
  } else if (!f.err) {
    f.err = Error("INVALID_BODY", "tipo inválido en " + std::string(key));
  }
  return o;
}

// ---- confirmation ----

struct Confirm {
  std::string confirm;
  static auto jsonFields() { return std::tuple{field("confirm", &Confirm::confirm)}; }
};

// Reads the confirmation body strictly; the "confirm" text must equal `word`,
// else CONFIRMATION_REQUIRED "para hacerlo hay que escribir <word>".
Result<> confirmWord(const Request& req, std::string_view word);

}  // namespace quelvas::server
