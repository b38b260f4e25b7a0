#pragma once
// Records that travel as JSON between the core and the application, and the
// three ways they travel:
//
//   - the core writes answers (appendJSON / toJson): every field, in field
//     order, absent values as null;
//   - the core reads request bodies strictly (decodeStrict): an unknown key
//     or a value of another type is refused, null leaves a field empty;
//   - the core reads partial updates field by field (decodePartial): `Opt`
//     fields tell a key left out from null and from a value;
//   - the application reads answers (readAnswer): unknown keys are ignored,
//     required keys must be present and not null, enumerated values must be
//     in their set, instants must be RFC 3339 to the whole second; and it
//     writes request bodies (requestBody): absent optionals left out, keys
//     sorted, indented.
//
// A record declares its keys once, in field order, with the rules the
// application's reader checks:
//
//   struct SyncError {
//     std::string code;
//     std::string msg;
//     static auto jsonFields() {
//       return std::tuple{field("code", &SyncError::code, required),
//                         field("msg", &SyncError::msg)};
//     }
//   };
//
// A value out of a closed set of texts is an enumeration with its texts in
// enumerator order, found by `textsOf`:
//
//   enum class Stage { group, bracket };
//   inline constexpr std::array<std::string_view, 2> kStages{"group", "bracket"};
//   constexpr const auto& textsOf(Stage) { return kStages; }
//
// Every reader refuses a text outside the set as an unknown value.
#include <array>
#include <charconv>
#include <cstdint>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace quelvas::wire {

using Json = nlohmann::ordered_json;

// ---- field tables ----

// What the application's reader checks of one field (the core's strict
// request reader looks only at the key and the type).
struct FieldRule {
  bool required = false;  // present and not null
  bool instant = false;   // RFC 3339, whole seconds
  bool omitWhenAbsent = false;  // the core leaves the key out instead of writing null
  std::span<const int64_t> ints{};  // allowed integers, when not empty
};

struct Required {};
inline constexpr Required required{};
struct InstantText {};
inline constexpr InstantText instant{};
struct OmitWhenAbsent {};
inline constexpr OmitWhenAbsent omitWhenAbsent{};
struct OneOfInts {
  std::span<const int64_t> set;
};
template <size_t N>
constexpr OneOfInts oneOf(const std::array<int64_t, N>& set) {
  return {set};
}

constexpr void applyRule(FieldRule& r, Required) { r.required = true; }
constexpr void applyRule(FieldRule& r, InstantText) { r.instant = true; }
constexpr void applyRule(FieldRule& r, OmitWhenAbsent) { r.omitWhenAbsent = true; }
constexpr void applyRule(FieldRule& r, OneOfInts o) { r.ints = o.set; }

template <class C, class T>
struct FieldDef {
  std::string_view key;
  T C::*member;
  FieldRule rule{};
};
template <class C, class T, class... Mods>
constexpr FieldDef<C, T> field(std::string_view key, T C::*member, Mods... mods) {
  FieldDef<C, T> d{key, member, {}};
  (applyRule(d.rule, mods), ...);
  return d;
}

template <class T>
concept JsonRecord = requires { T::jsonFields(); };

// One field of a partial update: `Set` when the key was present, `Val` the
// new value, or none (the key was null) to clear the column.
template <class T>
struct Opt {
  bool Set = false;
  std::optional<T> Val{};

  static Opt of(T v) { return Opt{true, std::move(v)}; }
  static Opt null() { return Opt{true, std::nullopt}; }
  bool operator==(const Opt&) const = default;
};

// ---- enumerations ----

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) { textsOf(e).size(); };

template <TextEnum E>
constexpr std::string_view textOf(E e) {
  return textsOf(e)[static_cast<size_t>(e)];
}

// The enumerator written as `text`, if any.
template <TextEnum E>
constexpr std::optional<E> enumOf(std::string_view text) {
  const auto& texts = textsOf(E{});
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace quelvas::wire

// A JSON value made from an enumeration is its text (the library's own rule
// would write its number).
template <quelvas::wire::TextEnum E>
struct nlohmann::adl_serializer<E, void> {
  template <class BasicJson>
  static void to_json(BasicJson& j, E e) {
    j = std::string(quelvas::wire::textOf(e));
  }
};

namespace quelvas::wire {

// ---- writing (the core's answers) ----

// Compact JSON with "<", ">" and "&" written as \u003c, \u003e and \u0026;
// invalid UTF-8 in texts becomes U+FFFD. No trailing newline.
std::string encodeJSON(const Json& v);

namespace detail {

template <class T>
Json encode(const std::optional<T>& v);
template <class T>
Json encode(const std::vector<T>& v);
template <JsonRecord R>
Json encode(const R& rec);
template <TextEnum E>
Json encode(E v) {
  return v;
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
// Whether a field is left out of the core's answer.
template <class V>
bool leftOut(const FieldRule& r, const V& v) {
  if constexpr (requires { v.has_value(); }) {
    return r.omitWhenAbsent && !v.has_value();
  } else {
    return false;
  }
}

template <JsonRecord R>
Json encode(const R& rec) {
  Json o = Json::object();
  auto one = [&](const auto& d) {
    if (!leftOut(d.rule, rec.*(d.member))) o[std::string(d.key)] = encode(rec.*(d.member));
  };
  std::apply([&](const auto&... d) { (one(d), ...); }, R::jsonFields());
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
template <TextEnum E>
void append(std::string& out, E v) {
  appendText(out, textOf(v));
}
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
    if (leftOut(d.rule, rec.*(d.member))) return;
    if (!first) out += ',';
    first = false;
    appendText(out, d.key);
    out += ':';
    append(out, rec.*(d.member));
  };
  // The field table, built once per record type.
  static const auto defs = R::jsonFields();
  std::apply([&](const auto&... d) { (one(d), ...); }, defs);
  out += '}';
}

}  // namespace detail

template <class T>
Json toJson(const T& v) {
  return detail::encode(v);
}

// Appends the value as encodeJSON(toJson(v)) writes it, without a JSON tree
// in between.
template <class T>
void appendJSON(std::string& out, const T& v) {
  detail::append(out, v);
}

// ---- reading: the shared leaves ----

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
std::string unknownValue(const std::string& where, const std::string& text);
template <TextEnum E>
std::optional<std::string> decode(const Json& j, E& out, const std::string& where) {
  std::string text;
  if (auto e = decode(j, text, where)) return e;
  auto v = enumOf<E>(text);
  if (!v) return unknownValue(where, text);
  out = *v;
  return std::nullopt;
}
std::string child(const std::string& where, std::string_view key);

// Reads the one JSON value that `body` is: anything after it but white space
// (another value, a NUL byte, any other text) fails like a broken value, so
// every route that reads a body refuses it. Returns the description of a
// failure.
std::optional<std::string> parseOne(std::string_view body, Json& out);

// The nested forms, shared by both readers: `Strict` chooses the record rule.
template <bool Strict, class T>
std::optional<std::string> decodeAs(const Json& j, T& out, const std::string& where);

template <bool Strict, JsonRecord R>
std::optional<std::string> decodeRecord(const Json& j, R& out, const std::string& where);

template <class>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;
template <class>
inline constexpr bool isVector = false;
template <class T>
inline constexpr bool isVector<std::vector<T>> = true;
template <class>
inline constexpr bool isOpt = false;
template <class T>
inline constexpr bool isOpt<Opt<T>> = true;

template <bool Strict, class T>
std::optional<std::string> decodeAs(const Json& j, T& out, const std::string& where) {
  if constexpr (isOptional<T>) {
    if (j.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type v{};
    if (auto e = decodeAs<Strict>(j, v, where)) return e;
    out = std::move(v);
    return std::nullopt;
  } else if constexpr (isVector<T>) {
    if (!j.is_array()) return kindError(where, "una lista");
    out.clear();
    out.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      typename T::value_type v{};
      if (auto e = decodeAs<Strict>(j[i], v, where + "[" + std::to_string(i) + "]")) return e;
      out.push_back(std::move(v));
    }
    return std::nullopt;
  } else if constexpr (JsonRecord<T>) {
    return decodeRecord<Strict>(j, out, where);
  } else {
    return decode(j, out, where);
  }
}

// The application's checks of one read value.
std::optional<std::string> checkRule(const FieldRule& r, const std::string& v, const std::string& where);
std::optional<std::string> checkRule(const FieldRule& r, int64_t v, const std::string& where);
template <class T>
std::optional<std::string> checkRule(const FieldRule&, const T&, const std::string&) {
  return std::nullopt;
}
template <class T>
std::optional<std::string> checkRule(const FieldRule& r, const std::optional<T>& v, const std::string& where) {
  return v ? checkRule(r, *v, where) : std::nullopt;
}

template <bool Strict, JsonRecord R>
std::optional<std::string> decodeRecord(const Json& j, R& out, const std::string& where) {
  if (!j.is_object()) return kindError(where, "un objeto");
  auto defs = R::jsonFields();
  if constexpr (Strict) {
    // Keys in the body's order, so the first problem reported is the first
    // one written.
    for (const auto& [key, val] : j.items()) {
      bool known = false;
      std::optional<std::string> err;
      auto tryField = [&](const auto& d) {
        if (known || d.key != key) return;
        known = true;
        // A null leaves the field at its empty value.
        if (!val.is_null()) err = decodeAs<true>(val, out.*(d.member), child(where, key));
      };
      std::apply([&](const auto&... d) { (tryField(d), ...); }, defs);
      if (!known) return unknownKey(where, key);
      if (err) return err;
    }
    return std::nullopt;
  } else {
    std::optional<std::string> err;
    auto one = [&](const auto& d) {
      if (err) return;
      std::string at = child(where, d.key);
      auto it = j.find(d.key);
      if (it == j.end() || it->is_null()) {
        if (d.rule.required) err = "falta " + at;
        return;
      }
      err = decodeAs<false>(*it, out.*(d.member), at);
      if (!err) err = checkRule(d.rule, out.*(d.member), at);
    };
    std::apply([&](const auto&... d) { (one(d), ...); }, defs);
    return err;
  }
}

}  // namespace detail

// The core's reading of a request body value: every key declared by the
// record, every value of its field's type. Returns the first problem.
template <JsonRecord R>
std::optional<std::string> decodeStrict(const Json& j, R& rec) {
  return detail::decodeRecord<true>(j, rec, "");
}

// What the core's reading of a partial update met: the keys the record does
// not declare, in the body's order, and the declared keys whose value has
// another type, in field order. Each route words these its own way.
struct PartialRead {
  std::vector<std::string> unknown;
  std::vector<std::string> mistyped;
};

// Fills `rec` from the JSON object `obj` (a partial update): an `Opt` field
// is set by its key (null clears it), another field is read as the strict
// reader reads it. A mistyped value leaves its field unread.
template <JsonRecord R>
PartialRead decodePartial(const Json& obj, R& rec) {
  PartialRead out;
  const auto defs = R::jsonFields();
  auto one = [&](const auto& d) {
    auto it = obj.find(d.key);
    if (it == obj.end()) return;
    auto& m = rec.*(d.member);
    std::optional<std::string> err;
    if constexpr (detail::isOpt<std::remove_cvref_t<decltype(m)>>) {
      m.Set = true;
      m.Val.reset();
      if (it->is_null()) return;
      typename decltype(m.Val)::value_type v{};
      err = detail::decodeAs<true>(*it, v, std::string(d.key));
      if (!err) m.Val = std::move(v);
    } else if (!it->is_null()) {
      err = detail::decodeAs<true>(*it, m, std::string(d.key));
    }
    if (err) out.mistyped.emplace_back(d.key);
  };
  std::apply([&](const auto&... d) { (one(d), ...); }, defs);
  for (const auto& [key, val] : obj.items()) {
    bool known = std::apply([&](const auto&... d) { return ((d.key == key) || ...); }, defs);
    if (!known) out.unknown.push_back(key);
  }
  return out;
}

// The application's reading of an answer body (see the top of this file).
template <class T>
std::expected<T, std::string> readAnswer(std::string_view body) {
  Json j;
  if (auto e = detail::parseOne(body, j)) return std::unexpected(*e);
  T out{};
  if (auto e = detail::decodeAs<false>(j, out, "")) return std::unexpected(*e);
  return out;
}

// The application's form of a request body: absent optionals left out (never
// null), keys sorted, indented.
template <JsonRecord R>
std::string requestBody(const R& rec);

namespace detail {
template <class T>
std::optional<nlohmann::json> bodyValue(const T& v) {
  if constexpr (isOpt<T>) {
    if (!v.Set) return std::nullopt;
    if (!v.Val) return nlohmann::json(nullptr);
    return bodyValue(*v.Val);
  } else if constexpr (isOptional<T>) {
    if (!v) return std::nullopt;
    return bodyValue(*v);
  } else if constexpr (isVector<T>) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& x : v) {
      if (auto e = bodyValue(x)) a.push_back(std::move(*e));
    }
    return a;
  } else if constexpr (JsonRecord<T>) {
    nlohmann::json o = nlohmann::json::object();
    std::apply(
        [&](const auto&... d) {
          ((void)[&] {
            if (auto e = bodyValue(v.*(d.member))) o[std::string(d.key)] = std::move(*e);
          }(), ...);
        },
        T::jsonFields());
    return o;
  } else {
    return nlohmann::json(v);
  }
}
}  // namespace detail

// The same value as a JSON tree (keys sorted): what the core records as an
// operation's args.
template <JsonRecord R>
nlohmann::json requestJSON(const R& rec) {
  // nlohmann::json keeps object keys sorted.
  return *detail::bodyValue(rec);
}

template <JsonRecord R>
std::string requestBody(const R& rec) {
  return requestJSON(rec).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quelvas::wire
