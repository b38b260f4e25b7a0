#pragma once
// The pieces every route handler uses: JSON answers, the one error body with
// its status table, strict reading of request bodies, the reading of partial
// updates, and confirmation words. The records themselves
// and their JSON forms live in core/wire, shared with the application.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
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

using wire::Opt;

// Fills the partial update `rec` from the request body: a JSON object (the
// literal null reads as no keys), else INVALID_BODY "el cuerpo tiene que ser
// un objeto JSON". A value of another type is INVALID_BODY "tipo inválido en
// <key>" (the first in field order), before an unknown key, INVALID_BODY
// "campo desconocido: <key>" (the first in alphabetical order).
template <JsonRecord R>
Result<> readPatch(const Request& req, R& rec) {
  Json j;
  if (detail::parseOne(req.body, j) || !(j.is_object() || j.is_null())) {
    return contract::fail("INVALID_BODY", "el cuerpo tiene que ser un objeto JSON");
  }
  if (j.is_null()) return {};
  auto read = wire::decodePartial(j, rec);
  if (!read.mistyped.empty()) return contract::fail("INVALID_BODY", "tipo inválido en " + read.mistyped.front());
  if (!read.unknown.empty()) {
    return contract::fail("INVALID_BODY", "campo desconocido: " + std::ranges::min(read.unknown));
  }
  return {};
}

// ---- confirmation ----

using wire::Confirm;

// Reads the confirmation body strictly; the "confirm" text must equal `word`,
// else CONFIRMATION_REQUIRED "para hacerlo hay que escribir <word>".
Result<> confirmWord(const Request& req, std::string_view word);

}  // namespace quelvas::server
