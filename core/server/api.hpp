#pragma once
// The pieces every route handler uses: JSON answers, the one error body with
// its status table, strict reading of request bodies, the field-by-field
// reader of partial updates, and confirmation words. The records themselves
// and their JSON forms live in core/wire, shared with the application.
#include <atomic>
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
#include "core/wire/records.hpp"

namespace quelvas::server {

using wire::field;
using wire::Json;
using wire::JsonRecord;
using wire::toJson;
using wire::appendJSON;
using wire::encodeJSON;
using wire::statusOf;
namespace detail = wire::detail;

// ---- writing ----

// A JSON answer: "Content-Type: application/json", the status, the value as
// compact JSON and one newline.
void writeJSON(Response& w, int status, const Json& v);

// Writes the record straight to the body, without a JSON tree in between;
// the text is the same as writeJSON(w, status, toJson(rec)).
void writeJSONText(Response& w, int status, const std::function<void(std::string&)>& fill);

// Each record type remembers the size of its last answer, so the body is
// allocated once at about the right size instead of grown step by step (a
// control desk is over half a megabyte).
template <JsonRecord R>
void writeJSON(Response& w, int status, const R& rec) {
  static std::atomic<size_t> lastSize{0};
  writeJSONText(w, status, [&](std::string& out) {
    size_t hint = lastSize.load(std::memory_order_relaxed);
    out.reserve(hint + hint / 8);
    appendJSON(out, rec);
    lastSize.store(out.size(), std::memory_order_relaxed);
  });
}

// The error body {"code", "msg", "status": "error"} with the status of its
// code. An error without a code along its chain is logged and answered as 500
// INTERNAL; its text never reaches the client.
void writeErr(Response& w, const Error& err);

// ---- strict reading ----

// Fills `rec` from the request body: exactly one JSON value, every key
// declared by the record, every value of its field's type. Any failure is
// INVALID_BODY "cuerpo inválido: <description>".
template <JsonRecord R>
Result<> readJSON(const Request& req, R& rec) {
  Json j;
  auto err = detail::parseOne(req.body, j);
  if (!err) err = wire::decodeStrict(j, rec);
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

using wire::Confirm;

// Reads the confirmation body strictly; the "confirm" text must equal `word`,
// else CONFIRMATION_REQUIRED "para hacerlo hay que escribir <word>".
Result<> confirmWord(const Request& req, std::string_view word);

}  // namespace quelvas::server
