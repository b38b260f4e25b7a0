/*
 * Checks that the JSON codecs, route patterns and status codes of the wire layer agree with each
 * other. Records built in code are written to text, read back, and compared as text, as parsed
 * JSON or field by field. Three readers are exercised: readAnswer yields a record or an error
 * text, decodeStrict fills a record and returns a problem if there is one, and decodePartial
 * reports the keys it could not use. Two tables of cases drive the refused answers and the
 * enumeration texts, and the remaining tests build their own input.
 */
#include <gtest/gtest.h>

#include "core/wire/records.hpp"
#include "core/wire/routes.hpp"

namespace quelvas::wire {
namespace {

// Only writes, with no check of the record's values, so a test can also use it to produce text
// that a reader must refuse.
std::string written(const auto& rec) {
  std::string out;
  appendJSON(out, rec);
  return out;
}

// A match that readAnswer accepts as it stands. Tests that spoil one value rely on this, since a
// refusal must come from that value alone. It pairs a real player with a bye, so both kinds of
// slot are covered.
Match sampleMatch() {
  Match m;
  m.id = "m1";
  m.stage = Stage::bracket;
  m.category_id = "c1";
  m.best_of = 5;
  m.status = MatchStatus::played;
  m.p1.player = PlayerRef{"p1", "Ana <Díaz>", "CTM"};
  m.p2.source = SlotSource::bye;
  m.p2.source_label = "BYE";
  m.sets = {{11, 7}, {9, 11}};
  m.scheduled_at = "2025-03-07T14:05:09Z";
  m.table_no = 3;
  return m;
}

TEST(WireAnswer, WhatTheCoreWritesTheApplicationReadsBack) {
  Match m = sampleMatch();
  auto text = written(m);
  EXPECT_NE(text.find("\\u003cDíaz\\u003e"), std::string::npos);
  auto back = readAnswer<Match>(text);
  ASSERT_TRUE(back) << back.error();
  // Writing the decoded match again must give identical text, so a value that the reader dropped
  // or changed shows up as a difference.
  EXPECT_EQ(written(*back), text);
}

TEST(WireAnswer, UnknownKeysAreIgnoredAndNullReadsAsAbsent) {
  auto s = readAnswer<SyncStatus>(
      R"({"state":"pending","pending_ops":3,"open_conflicts":0,"last_push_at":null,"extra":{"x":1}})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->state, SyncState::pending);
  EXPECT_EQ(s->pending_ops, 3);
  EXPECT_FALSE(s->last_push_at);
}

// One refused body. The name becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores.
struct BadAnswer {
  const char* name;
  const char* body;
  const char* problem;  // a part of the description
};

class WireBadAnswer : public testing::TestWithParam<BadAnswer> {};

TEST_P(WireBadAnswer, FailsTheWholeAnswer) {
  auto s = readAnswer<SyncStatus>(GetParam().body);
  // Must stop the test here, because a successful result has no error to look into below.
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find(GetParam().problem), std::string::npos) << s.error();
}

// A null in a required field is reported as missing, just like an absent key. Numbers are not
// converted from text, so "0" fails for pending_ops, and an instant with a fraction of a second is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireBadAnswer,
    testing::Values(
        BadAnswer{"missing_required", R"({"state":"synced","pending_ops":0})", "falta open_conflicts"},
        BadAnswer{"null_required", R"({"state":null,"pending_ops":0,"open_conflicts":0})", "falta state"},
        BadAnswer{"unknown_enum", R"({"state":"lost","pending_ops":0,"open_conflicts":0})", "valor desconocido"},
        BadAnswer{"fraction_of_second",
                  R"({"state":"synced","pending_ops":0,"open_conflicts":0,"last_pull_at":"2025-03-07T14:05:09.5Z"})",
                  "last_pull_at"},
        BadAnswer{"not_an_instant",
                  R"({"state":"synced","pending_ops":0,"open_conflicts":0,"offline_since":"ayer"})", "offline_since"},
        BadAnswer{"wrong_type", R"({"state":"synced","pending_ops":"0","open_conflicts":0})", "pending_ops"},
        BadAnswer{"truncated", R"({"state":"synced","pending_o)", "JSON mal formado"},
        BadAnswer{"not_json", "<html>", "JSON mal formado"}, BadAnswer{"empty", "", "vacío"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireAnswer, NestedRulesAreCheckedToo) {
  Match m = sampleMatch();
  // The writer puts out 4 without complaint; it is the reader that refuses it, while the sample's
  // 5 passes.
  m.best_of = 4;
  EXPECT_FALSE(readAnswer<Match>(written(m)));
  auto text = written(sampleMatch());
  // The 5 counts the quotes around bye. The search is case-sensitive, so it passes over the label
  // "BYE" and hits the source of p2.
  text.replace(text.find(R"("bye")"), 5, R"("lottery")");
  auto lottery = readAnswer<Match>(text);
  ASSERT_FALSE(lottery);
  EXPECT_NE(lottery.error().find(R"(p2.source: valor desconocido "lottery")"), std::string::npos) << lottery.error();
  // The empty members array counts as present, so the problem named is the absent matches, with
  // the index of its group in the path.
  auto list = readAnswer<GroupList>(R"({"groups":[{"id":"g","name":"Grupo A","members":[]}]})");
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().find("groups[0].matches"), std::string::npos) << list.error();
}

// Each enumeration is written as the text at its position in its table, and
// every reader refuses a text outside the table.
struct EnumCase {
  const char* name;
  std::string text;     // what the enumerator writes
  std::string written;  // textOf of the enumerator
  bool readsBack;       // enumOf(text) gives the enumerator again
  Json asJson;          // a JSON value made from the enumerator
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnumCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EnumCase& c, std::ostream* os) { *os << c.name; }

// Runs the conversions while the type E is still known and keeps only their results, so that cases
// of different enumerations fit in one suite.
template <class E>
EnumCase enumCase(const char* name, E e, std::string text) {
  return {name, std::move(text), std::string(textOf(e)), enumOf<E>(textOf(e)) == e, Json(e)};
}

class WireEnum : public testing::TestWithParam<EnumCase> {};

// readsBack starts from the enumerator's own text, so it can't tell whether that text is the right
// one; the comparison with the literal does.
TEST_P(WireEnum, WritesItsTextAndReadsBack) {
  EXPECT_EQ(GetParam().written, GetParam().text);
  EXPECT_TRUE(GetParam().readsBack);
  EXPECT_EQ(GetParam().asJson, Json(GetParam().text));
}

// The text may differ from the enumerator's name: publicPage is written as "public", which is a
// C++ keyword.
INSTANTIATE_TEST_SUITE_P(
    Tables, WireEnum,
    testing::Values(enumCase("tournament_archived", TournamentStatus::archived, "archived"),
                    enumCase("tournament_in_progress", TournamentStatus::inProgress, "in_progress"),
                    enumCase("sync_error", SyncState::error, "error"),
                    enumCase("format_round_robin", Format::roundRobin, "round_robin"),
                    enumCase("category_finished", CategoryState::finished, "finished"),
                    enumCase("category_pending", CategoryState::pending, "pending"),
                    enumCase("step_done", NextStepKey::done, "done"),
                    enumCase("step_close", NextStepKey::closeCategory, "close_category"),
                    enumCase("registration_rejected", RegistrationStatus::rejected, "rejected"),
                    enumCase("stage_bracket", Stage::bracket, "bracket"),
                    enumCase("match_pending", MatchStatus::pending, "pending"),
                    enumCase("source_bracket_loser", SlotSource::bracketLoser, "bracket_loser"),
                    enumCase("decision_discarded", Decision::discarded, "discarded"),
                    enumCase("origin_public", ConflictOrigin::publicPage, "public"),
                    enumCase("origin_web", ConflictOrigin::web, "web")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireEnum, TheStrictReaderRefusesAnUnknownTextToo) {
  Match m;
  // The result is the problem, so an empty one means success, the reverse of readAnswer. Fields
  // absent from the body are no problem here.
  auto e = decodeStrict(Json::parse(R"({"stage":"final"})"), m);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, R"(stage: valor desconocido "final")");
  e = decodeStrict(Json::parse(R"({"stage":7})"), m);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "stage tiene que ser texto");
  EXPECT_FALSE(decodeStrict(Json::parse(R"({"stage":"group","status":"draft"})"), m));
  EXPECT_EQ(m.stage, Stage::group);
  EXPECT_EQ(m.status, MatchStatus::draft);
}

TEST(WireAnswer, AnyRoleDecodes) {
  auto s = readAnswer<Session>(R"({"online":true,"user":{"id":"u","name":"Eva","role":""}})");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->user);
  EXPECT_EQ(s->user->role, "");
}

TEST(WireWriter, BlockedIsLeftOutWhenNothingBlocks) {
  EnrollCheck c{TournamentStatus::registration, false, std::nullopt, {}};
  EXPECT_EQ(written(c), R"({"tournament_status":"registration","late":false,"warnings":[]})");
  // The direct writer and the route through a Json value must agree byte for byte, including the
  // order of keys.
  EXPECT_EQ(encodeJSON(toJson(c)), written(c));
  // Only the code and message are given; the "status":"error" in the text below comes from the
  // record itself.
  c.blocked = ErrorBody{"CATEGORY_FULL", "lleno"};
  EXPECT_EQ(written(c),
            R"({"tournament_status":"registration","late":false,)"
            R"("blocked":{"code":"CATEGORY_FULL","msg":"lleno","status":"error"},"warnings":[]})");
}

TEST(WireRequest, AbsentOptionalsAreLeftOutAndKeysSorted) {
  TournamentBody b;
  b.name = "Copa";
  b.date = "2025-03-07";
  CategoryBody c;
  c.name = "Todo competidor";
  c.third_place = true;
  b.categories.push_back(c);
  auto text = requestBody(b);
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  EXPECT_EQ(text.find("venue_name"), std::string::npos);
  // Top-level keys sit at the first indentation.
  auto at = [&](const char* key) { return text.find(std::string("\n  \"") + key + "\""); };
  // This has to come first: npos is the largest size_t, so a missing name would let the order
  // check against date pass. The category's own name is indented deeper and is not found by this
  // search.
  ASSERT_NE(at("name"), std::string::npos) << text;
  EXPECT_LT(at("categories"), at("date"));
  EXPECT_LT(at("date"), at("name"));
  // The core's strict reader takes it.
  TournamentBody back;
  EXPECT_FALSE(decodeStrict(Json::parse(text), back));
  EXPECT_EQ(back.categories.at(0).third_place, true);
}

TEST(WireRequest, PartialFieldsTellAbsentFromNullFromValue) {
  ScheduleBody b;
  // Here the time is absent and the table is null: the first leaves its key out, the second is
  // sent as an explicit null. The next item carries values for both.
  b.items.push_back({"m1", {}, Opt<int64_t>::null()});
  b.items.push_back({"m2", Opt<std::string>::of("2025-03-07T14:00:00Z"), Opt<int64_t>::of(3)});
  auto sent = nlohmann::json::parse(requestBody(b));
  EXPECT_EQ(sent["items"][0], (nlohmann::json{{"match_id", "m1"}, {"table_no", nullptr}}));
  EXPECT_EQ(sent["items"][1],
            (nlohmann::json{{"match_id", "m2"}, {"scheduled_at", "2025-03-07T14:00:00Z"}, {"table_no", 3}}));
  // The core's partial reader gives the same items back, and names what it
  // could not read: unknown keys in the body's order, mistyped ones in field
  // order.
  for (size_t i = 0; i < b.items.size(); ++i) {
    // A fresh item for each round, so that an absent field can't pass with a value left over from
    // the item before.
    ScheduleItem back;
    auto read = decodePartial(Json::parse(sent["items"][i].dump()), back);
    EXPECT_TRUE(read.unknown.empty() && read.mistyped.empty());
    EXPECT_EQ(back, b.items[i]);
  }
  ScheduleItem bad;
  // Reading goes on after a mistyped field: match_id and table_no both fail, yet the null for
  // scheduled_at is still stored.
  auto read = decodePartial(Json::parse(R"({"z":1,"table_no":"3","a":2,"match_id":7,"scheduled_at":null})"), bad);
  EXPECT_EQ(read.unknown, (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(read.mistyped, (std::vector<std::string>{"match_id", "table_no"}));
  EXPECT_EQ(bad.scheduled_at, Opt<std::string>::null());
}

TEST(WireRoute, PatternsAreFilledSegmentBySegment) {
  // The routes used here have at most one name each, so the literal patterns with two check that
  // arguments are taken in order. With only "1" given, the path keeps its last slash and ends in
  // an empty segment: "/v1/a/1/b/".
  struct Case {
    std::string_view pattern;
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {routes::listTournaments.pattern, {}, "/v1/tournaments"},
      {routes::getBracket.pattern, {"c-1"}, "/v1/categories/c-1/bracket"},
      {routes::print.pattern, {"round-sheet"}, "/v1/print/round-sheet"},
      {"/v1/a/{x}/b/{y}", {"1", "2"}, "/v1/a/1/b/2"},
      {"/v1/a/{x}/b/{y}", {"1"}, "/v1/a/1/b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(routePath(c.pattern, c.args), c.path) << c.pattern;
}

// Several codes share a status, such as 404 for both CLUB_NOT_FOUND and NO_BRACKET, so the status
// alone does not tell them apart.
TEST(WireStatus, CodesMapToStatuses) {
  struct Case {
    const char* code;
    int status;
  };
  for (auto [code, status] : {Case{"APP_TOO_OLD", 426}, Case{"SESSION_EXPIRED", 401}, Case{"INVALID_BODY", 400},
                              Case{"CLUB_NOT_FOUND", 404}, Case{"NO_BRACKET", 404}, Case{"OFFLINE", 503},
                              Case{"INVALID_SETS", 422}, Case{"NOT_ENOUGH_PLAYERS", 422}, Case{"CATEGORY_FULL", 409}}) {
    EXPECT_EQ(statusOf(code), status) << code;
  }
}

}  // namespace
}  // namespace quelvas::wire
