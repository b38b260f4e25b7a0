/*
 * Fills responses with JSON and turns errors into the one error body, logging those that are the
 * core's own trouble. Errors pass through writeErr(), which picks status and text and hands the
 * body to writeJSON(). confirmWord() works on the request side and reports through its Result.
 */
#include "core/server/api.hpp"

#include "core/server/advice.hpp"
#include "core/server/log.hpp"

namespace quelvas::server {

// ---- writing ----

void writeJSONText(Response& w, int status, const std::function<void(std::string&)>& fill) {
  w.status = status;
  w.contentType = "application/json";
  try {
    // The body is emptied first because `fill` appends to it.
    w.body.clear();
    fill(w.body);
    w.body += '\n';
  } catch (const std::exception& e) {
    logLine(std::string("respuesta: ") + e.what());
    // A throw midway may leave half a record, so the body is dropped; the status set above stays.
    w.body.clear();
  }
}

void writeJSON(Response& w, int status, const Json& v) {
  w.status = status;
  w.contentType = "application/json";
  try {
    w.body = encodeJSON(v);
    w.body += '\n';
  } catch (const std::exception& e) {
    logLine(std::string("respuesta: ") + e.what());
    w.body.clear();
  }
}

void writeErr(Response& w, const Error& err) {
  if (const Error* c = err.coded()) {
    // The client gets the coded error's own message, while the log gets the text of the whole
    // `err`.
    int status = statusOf(c->code());
    // The core's own trouble (its database, its disk) is kept in the log too.
    if (status == 500 || loggedAnswer(c->code())) logLine("error del núcleo: " + err.text());
    writeJSON(w, status, wire::ErrorBody{c->code(), c->msg()});
    return;
  }
  logLine("error interno: " + err.text());
  writeJSON(w, 500, wire::ErrorBody{"INTERNAL", "error interno del núcleo"});
}

// ---- confirmation ----

Result<> confirmWord(const Request& req, std::string_view word) {
  Confirm c;
  // A malformed body keeps its INVALID_BODY error; only a well-formed one with another word gives
  // CONFIRMATION_REQUIRED. The match is exact, case included.
  if (auto r = readJSON(req, c); !r) return r;
  if (c.confirm == word) return {};
  return contract::fail("CONFIRMATION_REQUIRED", "para hacerlo hay que escribir " + std::string(word));
}

}  // namespace quelvas::server
