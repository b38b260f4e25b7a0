#pragma once
#include <expected>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>

namespace quelvas::contract {

// The one error value of the core. A coded error carries a stable `code`
// (upper-case words joined by "_") and a message for the organiser. A plain
// error has an empty code. Either may wrap a cause; a coded error anywhere in
// the chain decides how the failure is reported.
class Error {
 public:
  Error() = default;
  Error(std::string code, std::string msg) : code_(std::move(code)), msg_(std::move(msg)) {}

  // A plain error with no code (e.g. a library failure or an engine text).
  static Error plain(std::string msg) { return Error({}, std::move(msg)); }

  // "<prefix>: <cause text>", keeping the cause in the chain.
  static Error wrap(std::string prefix, Error cause) {
    Error e;
    e.msg_ = std::move(prefix) + ": " + cause.text();
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& code() const { return code_; }
  const std::string& msg() const { return msg_; }
  const Error* cause() const { return cause_.get(); }

  // Text form: "CODE: msg" for a coded error, the message alone otherwise.
  std::string text() const { return code_.empty() ? msg_ : code_ + ": " + msg_; }

  // The first coded error along the chain, starting with this one.
  const Error* coded() const {
    for (const Error* e = this; e; e = e->cause()) {
      if (!e->code_.empty()) return e;
    }
    return nullptr;
  }
  bool is(std::string_view code) const {
    const Error* c = coded();
    return c && c->code_ == code;
  }

 private:
  std::string code_;
  std::string msg_;
  std::shared_ptr<const Error> cause_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string code, std::string msg) {
  return std::unexpected(Error(std::move(code), std::move(msg)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Go-style "%q": the text in double quotes, with quotes, backslashes and
// non-printable characters escaped. Printable UTF-8 is kept as is.
std::string quote(std::string_view s);

}  // namespace quelvas::contract

namespace quelvas {
using contract::Error;
using contract::Result;
}  // namespace quelvas
