/*
 * Checks the JSON side of the server's API: the text written for responses and records, the bodies
 * accepted or refused, and the HTTP status and body an error turns into. Requests are built in
 * memory by one helper and responses are plain objects, so no socket is opened here. The small
 * records declared between the tests list their fields through jsonFields, and the same list
 * drives both writing and reading. Comparisons are mostly on whole strings, so key order, escapes,
 * the closing newline and the Spanish wording are all part of what is held fixed. The tests share
 * no state except the log sink, which a guard object installs and clears.
 */
#include "core/server/api.hpp"

#include <gtest/gtest.h>

#include "core/server/log.hpp"

namespace quelvas::server {
namespace {

// Takes the string by value and moves it in, so the tables of cases keep their own copy for the
// failure messages. A std::string carries its length, so bodies with a NUL inside reach the reader
// whole.
Request body(std::string b) {
  Request r;
  r.method = "POST";
  r.path = "/v1/x";
  r.body = std::move(b);
  return r;
}

// Captures log lines for one test.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the capture must stay where it was built: a copy
    // or a moved one would leave lines going to the first.
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  // An empty sink replaces the lambda before `lines` is destroyed; otherwise a later log line
  // would write through a dangling pointer.
  ~LogCapture() { setLogSink({}); }
  std::vector<std::string> lines;
};

TEST(WriteJSON, CompactWithNewlineAndHtmlEscapes) {
  Response w;
  Json v = Json::object();
  v["z"] = "<b>&</b> ñ";
  v["a"] = nullptr;
  v["n"] = 3;
  writeJSON(w, 201, v);
  EXPECT_EQ(w.status, 201);
  EXPECT_EQ(w.contentType, "application/json");
  // Records keep their order; "<", ">", "&" are escaped; other text stays.
  EXPECT_EQ(w.body, "{\"z\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e ñ\",\"a\":null,\"n\":3}\n");

  // A plain nlohmann map writes its keys sorted.
  nlohmann::json m = {{"b", 1}, {"a", 2}};
  // The same response is written a second time: the exact match below also shows that the body is
  // replaced, not appended to.
  writeJSON(w, 200, m);
  EXPECT_EQ(w.body, "{\"a\":2,\"b\":1}\n");
}

TEST(WriteJSON, InvalidUtf8IsReplacedNotThrown) {
  Response w;
  // The byte FF can't occur in UTF-8, and nlohmann's default dump throws on it. Here it becomes
  // U+FFFD, the bytes EF BF BD, so one bad string in the data can't cost the whole response.
  writeJSON(w, 200, Json{{"t", std::string("a\xff")}});
  EXPECT_EQ(w.body, "{\"t\":\"a\xEF\xBF\xBD\"}\n");
}

struct Inner {
  std::string name;
  std::optional<int64_t> seed;
  // The order of this tuple is the order of the keys in the output. An empty `seed` is still
  // written, as null, not left out.
  static auto jsonFields() { return std::tuple{field("name", &Inner::name), field("seed", &Inner::seed)}; }
};
// Must stay an aggregate, with its members in this order, since a test below fills it by position.
// The list of Inner is there for nested records and for error paths such as items[0].seed.
struct Outer {
  std::string title;
  int64_t count = 0;
  bool flag = false;
  double ratio = 0;
  std::vector<Inner> items;
  std::optional<std::string> note;
  static auto jsonFields() {
    return std::tuple{field("title", &Outer::title), field("count", &Outer::count), field("flag", &Outer::flag),
                      field("ratio", &Outer::ratio), field("items", &Outer::items), field("note", &Outer::note)};
  }
};

TEST(Records, WrittenInFieldOrder) {
  Outer o{"T<1>", 2, true, 0.5, {{"a", 1}, {"b", std::nullopt}}, std::nullopt};
  EXPECT_EQ(encodeJSON(toJson(o)),
            "{\"title\":\"T\\u003c1\\u003e\",\"count\":2,\"flag\":true,\"ratio\":0.5,"
            "\"items\":[{\"name\":\"a\",\"seed\":1},{\"name\":\"b\",\"seed\":null}],\"note\":null}");
}

struct Loose {
  std::string text;
  int64_t big = 0;
  double ratio = 0;
  // A free JSON value inside a typed record, so that the direct writer also has to handle a tree
  // within its fields.
  Json extra;
  std::vector<std::optional<std::string>> notes;
  static auto jsonFields() {
    return std::tuple{field("text", &Loose::text), field("big", &Loose::big), field("ratio", &Loose::ratio),
                      field("extra", &Loose::extra), field("notes", &Loose::notes)};
  }
};

// A record written straight to text reads the same as its JSON tree encoded.
TEST(Records, DirectTextMatchesTheTree) {
  // Samples on both sides of each UTF-8 limit: F4 8F BF BF is U+10FFFF, the last code point, and
  // F4 90 80 80 lies just past it; ED A0 80 would be a surrogate and C0 80 an overlong NUL.
  // Sequences cut at the end of the text are here too. The NUL is appended as a char because a
  // literal would end at it.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "\"q\" \\ / <a>&amp;",
      std::string("ctl \x01\x1f\x7f \b\f\n\r\t ") + '\0' + "end",
      "ñandú · Ronda 1 — €𝄞",
      "bad \xff",
      "cut \xC3",
      "overlong \xC0\x80 \xE0\x80\x80",
      "surrogate \xED\xA0\x80",
      "too high \xF4\x90\x80\x80",
      "top \xF4\x8F\xBF\xBF ok \xEF\xBF\xBF",
      "lone \x80 tail \xE2\x82",
  };
  for (const auto& t : texts) {
    // Each text goes through three routes: a string field, a value inside a JSON tree and an
    // optional in a list. The lowest int64 has no positive counterpart, and 1/3 has no exact
    // decimal, so sign handling and the choice of digits must agree as well.
    Loose l{t, std::numeric_limits<int64_t>::min(), 1.0 / 3, Json{{"k", t}, {"n", -1}}, {t, std::nullopt}};
    Response w;
    writeJSON(w, 200, l);
    // The newline belongs to writeJSON; encodeJSON returns the text without it.
    EXPECT_EQ(w.body, encodeJSON(toJson(l)) + "\n") << t;
  }
}

TEST(ReadJSON, FillsEveryTypeAndTakesWhiteSpaceAfterIt) {
  Outer o;
  // Filled beforehand so that the null in the body can be told from a write: had the reader
  // cleared the field, this text would be gone.
  o.note = "kept?";
  // The ratio is sent as the integer 2 on purpose: a floating field takes whole numbers, while an
  // integer field refuses 1.5.
  auto r = readJSON(body(" \r\n{\"title\":\"x\",\"count\":-7,\"flag\":true,\"ratio\":2,"
                         "\"items\":[{\"name\":\"p\",\"seed\":3}],\"note\":null} \t\r\n "),
                    o);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(o.title, "x");
  EXPECT_EQ(o.count, -7);
  EXPECT_TRUE(o.flag);
  EXPECT_EQ(o.ratio, 2.0);
  ASSERT_EQ(o.items.size(), 1u);
  EXPECT_EQ(o.items[0].seed, 3);
  // A null leaves the field as it was (its empty value in a fresh record).
  EXPECT_EQ(o.note, "kept?");
}

TEST(ReadJSON, RefusesWithInvalidBody) {
  // Close pairs fix which message wins. 1e3 is whole in value but written as a floating number, so
  // it is refused as no integer; 18446744073709551615 is 2^64-1, an integer that doesn't fit
  // int64, so it is out of range. A NUL is malformed before the value or inside a string, but
  // counts as trailing text after the value.
  struct Case {
    std::string body;
    std::string detail;  // expected part of the message after the prefix
  } cases[] = {
      {"", "el cuerpo está vacío"},
      {"   ", "el cuerpo está vacío"},
      {"{\"title\":", "JSON mal formado"},
      {"[1]", "el cuerpo tiene que ser un objeto"},
      {"\"x\"", "el cuerpo tiene que ser un objeto"},
      {R"({"title":"x","extra":1})", "campo desconocido \"extra\""},
      {R"({"Title":"x"})", "campo desconocido \"Title\""},
      {R"({"title":5})", "title tiene que ser texto"},
      {R"({"count":"5"})", "count tiene que ser un entero"},
      {R"({"count":1.5})", "count tiene que ser un entero"},
      {R"({"count":1e3})", "count tiene que ser un entero"},
      {R"({"count":18446744073709551615})", "count está fuera de rango"},
      {R"({"flag":1})", "flag tiene que ser true o false"},
      {R"({"ratio":"1"})", "ratio tiene que ser un número"},
      {R"({"items":{}})", "items tiene que ser una lista"},
      {R"({"items":[{"name":"a","x":1}]})", "campo desconocido \"items[0].x\""},
      {R"({"items":[{"seed":"1"}]})", "items[0].seed tiene que ser un entero"},
      {"{\"title\":\"\xff\"}", "JSON mal formado"},
      // One value, and nothing after it but white space.
      {R"({"title":"x"} trailing)", "después del valor JSON solo puede haber espacios"},
      {R"({"title":"x"}{"title":"y"})", "después del valor JSON solo puede haber espacios"},
      {R"({"title":"x"}})", "después del valor JSON solo puede haber espacios"},
      {std::string(R"({"title":"x"})") + '\0' + "basura", "después del valor JSON solo puede haber espacios"},
      {std::string(R"({"title":"x"} )") + '\0', "después del valor JSON solo puede haber espacios"},
      {std::string(R"({"title":"x)") + '\0' + R"("})", "JSON mal formado"},
      {std::string(1, '\0') + R"({"title":"x"})", "JSON mal formado"},
  };
  for (const auto& c : cases) {
    Outer o;
    auto r = readJSON(body(c.body), o);
    // Must be an ASSERT: reading error() from a result that holds a value is undefined, so the
    // test ends at the first body wrongly accepted.
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().code(), "INVALID_BODY") << c.body;
    EXPECT_TRUE(r.error().msg().starts_with("cuerpo inválido: ")) << r.error().msg();
    EXPECT_NE(r.error().msg().find(c.detail), std::string::npos) << c.body << " -> " << r.error().msg();
  }
}

TEST(StatusOf, RulesInOrder) {
  // Near misses mark the edges of the rules. USER_NOT_FOUND is 404 but XNOT_FOUND and NOT_FOUNDX
  // fall to 409, so neither containing the words nor ending with them is enough. Case counts:
  // invalid_sets is 409, INVALID_SETS 422. INVALID_BODY (400) and INVALID_CREDENTIALS (401) differ
  // from INVALID_INPUT (422), so any rule on that shared beginning must come after them.
  struct Case {
    std::string code;
    int status;
  } cases[] = {
      {"APP_TOO_OLD", 426},        {"RATE_LIMITED", 429},       {"REFRESH_REUSED", 401},
      {"SESSION_EXPIRED", 401},    {"SESSION_REVOKED", 401},    {"ROLE_NOT_ALLOWED", 403},
      {"INVALID_CREDENTIALS", 401}, {"UNAUTHORIZED", 401},      {"FORBIDDEN_ORIGIN", 403},
      {"EMPTY_PATCH", 400},        {"INVALID_BODY", 400},       {"NOT_FOUND", 404},
      {"USER_NOT_FOUND", 404},     {"TOURNAMENT_NOT_FOUND", 404}, {"NO_BRACKET", 404},
      {"OFFLINE", 503},            {"NOT_IMPLEMENTED", 501},    {"INVALID_SETS", 422},
      {"INVALID_INPUT", 422},      {"NOT_ENOUGH_PLAYERS", 422}, {"NOT_ENOUGH_ENTRANTS", 422},
      {"CATEGORY_FULL", 409},      {"CONFIRMATION_REQUIRED", 409}, {"MATCH_CLOSED", 409},
      {"invalid_sets", 409},       {"NOT_FOUNDX", 409},         {"XNOT_FOUND", 409},
      // The HTTP host's own refusals.
      {"FORBIDDEN_HOST", 403},     {"BODY_TOO_LARGE", 413},     {"HEADER_TOO_LARGE", 431},
      {"BUSY", 503},               {"TOO_MANY_STREAMS", 503},
      // The disk refuses the writing.
      {"DISK_FULL", 507},
      // The database or its disk in trouble.
      {"DATABASE_DAMAGED", 500},   {"DISK_ERROR", 500},         {"DATABASE_LOCKED", 503},
  };
  for (const auto& c : cases) EXPECT_EQ(statusOf(c.code), c.status) << c.code;
}

TEST(WriteErr, CodedErrorAlongTheChain) {
  LogCapture log;
  Response w;
  // The outer error only adds context. The code and message must come from the coded one inside,
  // and "leer" must not show in the body.
  Error e = Error::wrap("leer", Error("USER_NOT_FOUND", "user not found"));
  writeErr(w, e);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.contentType, "application/json");
  EXPECT_EQ(w.body, "{\"code\":\"USER_NOT_FOUND\",\"msg\":\"user not found\",\"status\":\"error\"}\n");
  // A coded error is an expected answer to the client, so it leaves nothing in the log.
  EXPECT_TRUE(log.lines.empty());
}

TEST(WriteErr, PlainErrorIsInternalAndLoggedOnce) {
  LogCapture log;
  Response w;
  // Without a code the text may hold internal details such as paths: the client gets a fixed
  // message and the real cause goes to the log alone.
  writeErr(w, Error::plain("disk I/O error en /secreto"));
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "{\"code\":\"INTERNAL\",\"msg\":\"error interno del núcleo\",\"status\":\"error\"}\n");
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the start and the end of the line are compared, leaving what stands between them free to
  // vary.
  EXPECT_TRUE(log.lines[0].starts_with("[quelvas-core] "));
  EXPECT_TRUE(log.lines[0].ends_with(" error interno: disk I/O error en /secreto\n")) << log.lines[0];
}

// A partial update with a field of each kind.
struct Edit {
  // An Opt has three states: {} when the key is absent, {true, nullopt} when it is null and {true,
  // value} when it is set. A plain optional would merge the first two, and a partial update
  // couldn't tell "leave it" from "clear it".
  Opt<std::string> name;
  Opt<std::string> city;
  Opt<std::string> venue;
  Opt<int64_t> fee;
  Opt<bool> open;
  static auto jsonFields() {
    return std::tuple{field("name", &Edit::name), field("city", &Edit::city), field("venue", &Edit::venue),
                      field("fee", &Edit::fee), field("open", &Edit::open)};
  }
  // Lets a test compare a whole patch with Edit{}, which proves that no field was marked as
  // present.
  bool operator==(const Edit&) const = default;
};

TEST(ReadPatch, NonObjectBodiesAreRefused) {
  // Unlike readJSON, one message covers empty, malformed, non-object and trailing input. The last
  // case passes its length, 3, because the constructor would otherwise stop at the NUL and test a
  // valid "{}".
  for (std::string b : {std::string(), std::string("[]"), std::string("\"x\""), std::string("3"), std::string("{"),
                        std::string("true"), std::string("{} x"), std::string("null null"), std::string("{}\0", 3)}) {
    Edit e;
    auto r = readPatch(body(b), e);
    ASSERT_FALSE(r) << b;
    EXPECT_EQ(r.error().code(), "INVALID_BODY");
    EXPECT_EQ(r.error().msg(), "el cuerpo tiene que ser un objeto JSON");
  }
  // A bare null is taken as a patch that changes nothing, just like an empty object.
  for (std::string b : {"null", "{}", "{} \r\n"}) {
    Edit e;
    ASSERT_TRUE(readPatch(body(b), e)) << b;
    EXPECT_EQ(e, Edit{}) << b;
  }
}

TEST(ReadPatch, ReadsSetClearAndAbsent) {
  Edit e;
  ASSERT_TRUE(readPatch(body(R"({"name":"Copa","city":null,"fee":5000,"open":false})"), e));
  EXPECT_EQ(e.name, (Opt<std::string>{true, "Copa"}));
  // Null counts as present here, whereas readJSON leaves the field untouched.
  EXPECT_EQ(e.city, (Opt<std::string>{true, std::nullopt}));
  EXPECT_EQ(e.venue, (Opt<std::string>{}));
  EXPECT_EQ(e.fee, (Opt<int64_t>{true, 5000}));
  EXPECT_EQ(e.open, (Opt<bool>{true, false}));
}

TEST(ReadPatch, TypeErrorWinsOverUnknownKey) {
  // Two orders are at work. Type errors follow jsonFields, so with fee and name both wrong, name
  // is reported although fee comes first in the body. Unknown keys are reported only when the
  // types are right, and alphabetically: aaa before zzz.
  struct Case {
    std::string body;
    std::string msg;
  } cases[] = {
      {R"({"name":5,"zzz":1})", "tipo inválido en name"},
      {R"({"zzz":1})", "campo desconocido: zzz"},
      {R"({"zzz":1,"aaa":2})", "campo desconocido: aaa"},  // the first in alphabetical order
      {R"({"fee":"5"})", "tipo inválido en fee"},
      {R"({"fee":1.5})", "tipo inválido en fee"},
      {R"({"open":"true"})", "tipo inválido en open"},
      {R"({"fee":true,"name":1})", "tipo inválido en name"},  // the first in field order is kept
  };
  for (const auto& c : cases) {
    Edit e;
    auto r = readPatch(body(c.body), e);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().code(), "INVALID_BODY");
    EXPECT_EQ(r.error().msg(), c.msg) << c.body;
  }
}

TEST(ConfirmWord, ExactWordOnly) {
  EXPECT_TRUE(confirmWord(body(R"({"confirm":"RESET"})"), "RESET"));

  auto r = confirmWord(body(R"({"confirm":"reset"})"), "RESET");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "CONFIRMATION_REQUIRED");
  EXPECT_EQ(r.error().msg(), "para hacerlo hay que escribir RESET");
  EXPECT_EQ(statusOf(r.error().code()), 409);

  // A missing word is treated like a wrong one, and the message names the word this call asked
  // for.
  r = confirmWord(body("{}"), "REGENERAR");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg(), "para hacerlo hay que escribir REGENERAR");

  // A body of the wrong shape is INVALID_BODY, not a missing confirmation: even the right word is
  // refused when an unknown key comes with it.
  for (std::string b : {"", R"({"confirm":"RESET","x":1})", R"({"confirm":1})"}) {
    r = confirmWord(body(b), "RESET");
    ASSERT_FALSE(r) << b;
    EXPECT_EQ(r.error().code(), "INVALID_BODY") << b;
  }
}

}  // namespace
}  // namespace quelvas::server
