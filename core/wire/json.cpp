#include "core/wire/json.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <sstream>

#include "core/contract/contract.hpp"
#include "core/contract/error.hpp"

namespace quelvas::wire {

// ---- writing ----

namespace {

// "<", ">" and "&" only ever appear inside strings in JSON text, so they can
// be replaced wherever they are.
void appendSafe(std::string& out, std::string_view raw) {
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
}

// The length of the well-formed UTF-8 sequence (as the JSON writer accepts
// it: no overlong forms, no surrogates, nothing above U+10FFFF) that starts
// with the byte at `i`, which is 0x80 or above; 0 when there is none.
size_t utf8Length(std::string_view s, size_t i) {
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = u(i);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n >= s.size() || u(i + 1) < lo || u(i + 1) > hi) return 0;
  for (size_t k = 2; k <= n; ++k) {
    if ((u(i + k) & 0xC0) != 0x80) return 0;
  }
  return n + 1;
}

// What a byte asks of the writer: 0 nothing, 1 an escape, 2 a check that it
// starts a well-formed UTF-8 sequence.
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) t[c] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

}  // namespace

namespace detail {

void appendValue(std::string& out, const Json& v) {
  appendSafe(out, v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void appendText(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t mark = out.size();
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (kByteClass[c]) {
      case 0:
        ++i;
        continue;
      case 2: {
        size_t n = utf8Length(s, i);
        if (n == 0) {
          // Invalid UTF-8 is rare: the JSON writer handles it (U+FFFD).
          out.resize(mark);
          appendValue(out, Json(std::string(s)));
          return;
        }
        i += n;
        continue;
      }
      default: break;
    }
    out.append(s.data() + start, i - start);
    start = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

}  // namespace detail

std::string encodeJSON(const Json& v) {
  std::string out;
  detail::appendValue(out, v);
  return out;
}


// ---- reading ----

namespace detail {

std::string child(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string kindError(const std::string& where, std::string_view kind) {
  if (where.empty()) return fmt::format("el cuerpo tiene que ser {}", kind);
  return fmt::format("{} tiene que ser {}", where, kind);
}

std::string unknownKey(const std::string& where, const std::string& key) {
  return "campo desconocido " + contract::quote(child(where, key));
}

std::optional<std::string> decode(const Json& j, std::string& out, const std::string& where) {
  if (!j.is_string()) return kindError(where, "texto");
  out = j.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> decode(const Json& j, int64_t& out, const std::string& where) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return std::nullopt;
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return where + " está fuera de rango";
    out = static_cast<int64_t>(u);
    return std::nullopt;
  }
  return kindError(where, "un entero");
}

std::optional<std::string> decode(const Json& j, int& out, const std::string& where) {
  int64_t v = 0;
  if (auto e = decode(j, v, where)) return e;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return where + " está fuera de rango";
  out = static_cast<int>(v);
  return std::nullopt;
}

std::optional<std::string> decode(const Json& j, bool& out, const std::string& where) {
  if (!j.is_boolean()) return kindError(where, "true o false");
  out = j.get<bool>();
  return std::nullopt;
}

std::optional<std::string> decode(const Json& j, double& out, const std::string& where) {
  if (!j.is_number()) return kindError(where, "un número");
  out = j.get<double>();
  return std::nullopt;
}

std::optional<std::string> decode(const Json& j, Json& out, const std::string&) {
  out = j;
  return std::nullopt;
}

std::optional<std::string> parseOne(std::string_view body, Json& out) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return "el cuerpo está vacío";
  // One value and nothing after it but white space. The reader takes a NUL
  // byte for the end of its input, so a body holding one is never taken
  // whole here: it is read below, where a NUL fails or is left over.
  if (body.find('\0') == std::string_view::npos) {
    try {
      out = Json::parse(body);
      return std::nullopt;
    } catch (const Json::exception&) {
      // Said below: a broken value, or one followed by more.
    }
  }
  // A stream read takes one value and leaves whatever follows unread: when it
  // succeeds, the fault is what comes after the value.
  std::istringstream in{std::string(body)};
  try {
    in >> out;
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto cut = what.find("] "); what.starts_with("[json.exception") && cut != std::string::npos) {
      what.erase(0, cut + 2);
    }
    return "JSON mal formado: " + what;
  }
  out = Json();
  return "después del valor JSON solo puede haber espacios";
}

}  // namespace detail

namespace detail {

std::string unknownValue(const std::string& where, const std::string& text) {
  return where + ": valor desconocido " + contract::quote(text);
}

std::optional<std::string> checkRule(const FieldRule& r, const std::string& v, const std::string& where) {
  if (r.instant) {
    // RFC 3339 to the whole second: a fraction fails the whole answer.
    if (!contract::parseInstant(v) || v.find('.') != std::string::npos) {
      return where + ": no es una fecha y hora RFC 3339 al segundo: " + contract::quote(v);
    }
  }
  return std::nullopt;
}

std::optional<std::string> checkRule(const FieldRule& r, int64_t v, const std::string& where) {
  if (!r.ints.empty() && std::find(r.ints.begin(), r.ints.end(), v) == r.ints.end()) {
    return where + ": valor desconocido " + std::to_string(v);
  }
  return std::nullopt;
}

}  // namespace detail

}  // namespace quelvas::wire
