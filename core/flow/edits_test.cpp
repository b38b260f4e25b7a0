/*
 * Runs the service's edits against the fixture's database and checks three things: the stored
 * values, the operation recorded for each edit, and the exact code and message of each refusal.
 * The refusal suites share one pattern: build the data, take a snapshot, make the call, and
 * compare the snapshot to show that nothing was written. Several cases carry two faults at once to
 * pin which check comes first. The fixture supplies the service, a clock that the tests move by
 * hand, the ids of the categories last made, and helpers that read the database and the last
 * operation. Suites for scheduling add their own matches on top of it.
 */
#include <gtest/gtest.h>

#include "core/flow/tournaments.hpp"
#include "core/flow/tournaments_fixture_test.hpp"

namespace quelvas::flow {
namespace {

using namespace quelvas::flow::testing;

// Failure output names the case instead of dumping its bytes.
template <class Case>
  requires requires(const Case& c) { c.name; }
// GoogleTest finds this by argument-dependent lookup. The constraint limits it to types with a
// `name`, so other parameters keep their usual output.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Has the form of an id but belongs to no row, so the look-ups that use it fail because nothing is
// there.
const std::string kNoSuch = "12345678-0000-4000-8000-000000000000";

// ---- instants ----

struct InstantCase {
  // Becomes part of the test's name through caseName. GoogleTest accepts only letters, digits and
  // underscores there, and each name may occur once in a suite.
  std::string name;
  std::string in;
  std::string want;  // empty: refused
};

class NormInstant : public ::testing::TestWithParam<InstantCase> {};

TEST_P(NormInstant, ToUTC) {
  auto r = normInstant(GetParam().in);
  if (GetParam().want.empty()) {
    // The refusal has to quote the input back as it came, also when it is empty.
    expectRefusal(r, {"INVALID_INPUT", contract::quote(GetParam().in) + " no es una fecha y hora con zona (RFC 3339)"});
  } else {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, GetParam().want);
  }
}

// The accepted cases show the shift to UTC. 02:00 on 1 March at +05:30 is 20:30 the day before,
// which is 29 February because 2024 is a leap year, and 22:00 on 31 December at -03:00 is 01:00 in
// 2025. A fraction is cut and not rounded: 05.999999 stays 05. February30 and Hour24 have the
// right shape but name no real day or hour, so the shape alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormInstant,
    ::testing::Values(
        InstantCase{"Utc", "2024-03-09T21:30:05Z", "2024-03-09T21:30:05Z"},
        InstantCase{"MinusThree", "2024-03-09T18:30:05-03:00", "2024-03-09T21:30:05Z"},
        InstantCase{"PlusCrossesDayBack", "2024-03-01T02:00:00+05:30", "2024-02-29T20:30:00Z"},
        InstantCase{"MinusCrossesYear", "2024-12-31T22:00:00-03:00", "2025-01-01T01:00:00Z"},
        InstantCase{"FractionDropped", "2024-03-09T21:30:05.999999Z", "2024-03-09T21:30:05Z"},
        InstantCase{"NoZone", "2024-03-09T21:30:05", ""}, InstantCase{"SpaceSeparator", "2024-03-09 21:30:05Z", ""},
        InstantCase{"OffsetWithoutColon", "2024-03-09T21:30:05-0300", ""},
        InstantCase{"LowerZ", "2024-03-09T21:30:05z", ""}, InstantCase{"February30", "2024-02-30T10:00:00Z", ""},
        InstantCase{"Hour24", "2024-03-09T24:00:00Z", ""}, InstantCase{"EmptyFraction", "2024-03-09T21:30:05.Z", ""},
        InstantCase{"DateOnly", "2024-03-09", ""}, InstantCase{"Empty", "", ""}),
    caseName<InstantCase>);

// ---- tournament edits ----

TEST_F(ServiceTest, UpdateTournamentStoresOffsetInstantInUTC) {
  std::string t = makeTournament();
  wire::TournamentPatch p;
  // 18:30:05 at three hours behind UTC is 21:30:05Z, which is the text expected in the row and in
  // the recorded values.
  p.registration_opens_at = Opt<std::string>::of("2024-03-09T18:30:05-03:00");
  ASSERT_TRUE(svc_->UpdateTournament(t, p));
  // No WHERE is needed, since the test made a single tournament.
  EXPECT_EQ(scalar("SELECT registration_opens_at FROM tournaments").as_text(), "2024-03-09T21:30:05Z");
  auto op = lastOp();
  EXPECT_EQ(op.kind, "tournament.update");
  // The record must hold the normalised instant and not the text that was sent.
  EXPECT_EQ(op.args, json::parse(R"({"fields":["registration_opens_at"],
                                     "values":{"registration_opens_at":"2024-03-09T21:30:05Z"}})"));
}

TEST_F(ServiceTest, UpdateTournamentWritesValuesAndClears) {
  std::string t = makeTournament();
  wire::TournamentPatch p;
  p.name = Opt<std::string>::of(" Copa Otoño ");  // enters untrimmed
  p.city = Opt<std::string>::of("Talca");
  // Exactly the upper limit, which is still accepted; the refusals below try one more.
  p.entry_fee_clp = Opt<int64_t>::of(10'000'000);
  p.status = Opt<std::string>::of("in_progress");
  ASSERT_TRUE(svc_->UpdateTournament(t, p));
  EXPECT_EQ(scalar("SELECT name FROM tournaments").as_text(), " Copa Otoño ");
  EXPECT_EQ(count("SELECT entry_fee_clp FROM tournaments"), 10'000'000);
  // The names come out sorted, not in the order in which the patch or the service's table lists
  // them.
  EXPECT_EQ(lastOp().args["fields"], json::parse(R"(["city","entry_fee_clp","name","status"])"));

  // A field set to null empties its column, while the fields this second patch leaves out are not
  // touched and do not show up in the record.
  wire::TournamentPatch clear;
  clear.city = Opt<std::string>::null();
  clear.entry_fee_clp = Opt<int64_t>::null();
  ASSERT_TRUE(svc_->UpdateTournament(t, clear));
  EXPECT_TRUE(scalar("SELECT city FROM tournaments").is_null());
  EXPECT_TRUE(scalar("SELECT entry_fee_clp FROM tournaments").is_null());
  EXPECT_EQ(lastOp().args, json::parse(R"({"fields":["city","entry_fee_clp"],
                                           "values":{"city":null,"entry_fee_clp":null}})"));
}

struct TournamentPatchCase {
  std::string name;
  // Receives an empty patch and fills in only what the case is about, so no other field can cause
  // the refusal.
  std::function<void(wire::TournamentPatch&)> edit;
  Refusal want;
};

// Uses WithParamInterface because ServiceTest already brings in ::testing::Test. TestWithParam
// would add that base a second time.
class UpdateTournamentRefusals : public ServiceTest, public ::testing::WithParamInterface<TournamentPatchCase> {};

TEST_P(UpdateTournamentRefusals, NothingWritten) {
  std::string t = makeTournament();
  wire::TournamentPatch p;
  GetParam().edit(p);
  // Taken after the tournament exists, so the comparison at the end covers only what the refused
  // call might have written.
  std::string before = snapshot();
  expectRefusal(svc_->UpdateTournament(t, p), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

// Plain ASCII, so n is the length in bytes and in characters alike, and a case can sit exactly one
// past a limit.
Opt<std::string> text(size_t n) { return Opt<std::string>::of(std::string(n, 'x')); }
Opt<std::string> val(std::string s) { return Opt<std::string>::of(std::move(s)); }
// Fields are named as the organiser knows them.
Refusal tooLong(const std::string& field, int limit) {
  return {"INVALID_INPUT", fmt::format("{} admite hasta {} caracteres", field, limit)};
}
// Puts `v` between bare quotes, so it suits values that contract::quote would give back without
// escapes.
Refusal badForm(const std::string& field, const std::string& v) {
  return {"INVALID_INPUT", fmt::format("{} tiene un formato inválido: \"{}\"", field, v)};
}
// Starts the message of a refusal that comes from the update itself, after the service's own
// checks on the patch have passed. `what` names the constraint that was broken.
Refusal leavesInvalid(const std::string& what) {
  return {"INVALID_INPUT", "el cambio deja datos inválidos: " + what};
}
Refusal controls(const std::string& field) { return {"INVALID_INPUT", field + " no admite caracteres de control"}; }
// Shared by the cases on both sides of the range, -1 and 10'000'001.
const Refusal kFee{"INVALID_INPUT", "el valor de la inscripción va de 0 a 10.000.000"};

// A number in a case's name is the length or value that was sent, one past the limit: 121
// characters where 120 are allowed, 4001 where 4000 are. Cases whose names join two faults with
// And or After check which of them is reported. The cases that use leavesInvalid hold values that
// are well formed one by one and are refused only when the update is tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTournamentRefusals,
    ::testing::Values(
        TournamentPatchCase{"Empty", [](auto&) {}, {"EMPTY_PATCH", "nothing to update"}},
        TournamentPatchCase{"NameNull",
                            [](auto& p) { p.name = Opt<std::string>::null(); },
                            {"INVALID_INPUT", "el torneo necesita nombre"}},
        TournamentPatchCase{
            "NameBlank", [](auto& p) { p.name = val("  "); }, {"INVALID_INPUT", "el torneo necesita nombre"}},
        TournamentPatchCase{"Name121", [](auto& p) { p.name = text(121); }, tooLong("el nombre del torneo", 120)},
        TournamentPatchCase{"Name121AndBadDate",
                            [](auto& p) {
                              // Both fields are bad, and the name is reported because it stands
                              // before the date in the service's table of fields.
                              p.name = text(121);
                              p.date = val("12-04-2025");
                            },
                            tooLong("el nombre del torneo", 120)},
        TournamentPatchCase{"Description4001", [](auto& p) { p.description = text(4001); },
                            tooLong("la descripción del torneo", 4000)},
        TournamentPatchCase{"BadDate", [](auto& p) { p.date = val("2025/04/12"); }, badForm("la fecha", "2025/04/12")},
        TournamentPatchCase{"BadEndDate", [](auto& p) { p.end_date = val("2025-4-1"); },
                            badForm("la fecha de término", "2025-4-1")},
        TournamentPatchCase{"BadStartTime", [](auto& p) { p.start_time = val("9h30"); }, badForm("la hora de inicio", "9h30")},
        TournamentPatchCase{"Venue121", [](auto& p) { p.venue_name = text(121); }, tooLong("la sede", 120)},
        TournamentPatchCase{"Address201", [](auto& p) { p.address = text(201); }, tooLong("la dirección", 200)},
        TournamentPatchCase{"City81", [](auto& p) { p.city = text(81); }, tooLong("la ciudad", 80)},
        TournamentPatchCase{"MapsURL501", [](auto& p) { p.maps_url = text(501); }, tooLong("el enlace al mapa", 500)},
        TournamentPatchCase{"BadOpening",
                            [](auto& p) { p.registration_opens_at = val("mañana"); },
                            {"INVALID_INPUT", "\"mañana\" no es una fecha y hora con zona (RFC 3339)"}},
        TournamentPatchCase{"BadClosingAfterLongEmail",
                            [](auto& p) {
                              // The closing time stands before the e-mail in the service's table,
                              // so its refusal wins although the e-mail is too long as well.
                              p.registration_closes_at = val("2024-03-09");
                              p.contact_email = text(121);
                            },
                            {"INVALID_INPUT", "\"2024-03-09\" no es una fecha y hora con zona (RFC 3339)"}},
        TournamentPatchCase{"Email121", [](auto& p) { p.contact_email = text(121); }, tooLong("el correo de contacto", 120)},
        TournamentPatchCase{"Phone41", [](auto& p) { p.contact_phone = text(41); }, tooLong("el teléfono de contacto", 40)},
        TournamentPatchCase{"Rules20001", [](auto& p) { p.rules_md = text(20001); }, tooLong("el reglamento", 20000)},
        TournamentPatchCase{"NulInName", [](auto& p) { p.name = val(std::string("a\0b", 3)); },
                            controls("el nombre del torneo")},
        TournamentPatchCase{"TabInVenue", [](auto& p) { p.venue_name = val("Gimnasio\t2"); },
                            controls("la sede")},
        TournamentPatchCase{"NewlineInPhone", [](auto& p) { p.contact_phone = val("+56 9\n"); },
                            controls("el teléfono de contacto")},
        TournamentPatchCase{"EscapeInRules", [](auto& p) { p.rules_md = val("\x1b]0;x\x07"); },
                            controls("el reglamento")},
        TournamentPatchCase{"FeeAbove", [](auto& p) { p.entry_fee_clp = Opt<int64_t>::of(10'000'001); }, kFee},
        TournamentPatchCase{"FeeNegative", [](auto& p) { p.entry_fee_clp = Opt<int64_t>::of(-1); }, kFee},
        TournamentPatchCase{"FeeAfterLongRules",
                            [](auto& p) {
                              // Assigned first, yet not reported: the fee is checked after the
                              // loop over the text fields, so the overlong rules are refused
                              // before it.
                              p.entry_fee_clp = Opt<int64_t>::of(-1);
                              p.rules_md = text(20001);
                            },
                            tooLong("el reglamento", 20000)},
        TournamentPatchCase{
            "UnknownStatus", [](auto& p) { p.status = val("open"); },
            leavesInvalid("el estado del torneo es draft, registration, in_progress, finished o archived")},
        TournamentPatchCase{"EndBeforeDate",
                            [](auto& p) {
                              // Both dates have the right form, so the loop lets them through.
                              // Only the update sees that the second is a day before the first.
                              p.date = val("2025-04-12");
                              p.end_date = val("2025-04-11");
                            },
                            leavesInvalid("la fecha de término no puede ser anterior a la fecha")},
        TournamentPatchCase{"WindowClosesBeforeOpening",
                            [](auto& p) {
                              // Each instant is fine alone, but the closing falls an hour before
                              // the opening. For a tournament this is refused by the update, with
                              // leavesInvalid's wording, while a category answers INVALID_WINDOW.
                              p.registration_opens_at = val("2025-04-12T10:00:00Z");
                              p.registration_closes_at = val("2025-04-12T09:00:00Z");
                            },
                            leavesInvalid("la apertura de inscripciones no puede ser posterior al cierre de "
                                          "inscripciones")}),
    caseName<TournamentPatchCase>);

TEST_F(ServiceTest, UpdateMissingTournamentIsNotFound) {
  wire::TournamentPatch p;
  // Something has to be set, because an empty patch would be refused with EMPTY_PATCH before the
  // tournament is looked for.
  p.city = val("Talca");
  expectRefusal(svc_->UpdateTournament(kNoSuch, p), {"TOURNAMENT_NOT_FOUND", "tournament not found"});
  // No tournament was made in this test, so the count stays at zero unless the refused edit
  // recorded itself.
  EXPECT_EQ(opCount(), 0);
}

TEST_F(ServiceTest, MultiLineTextsKeepTabsAndLineBreaks) {
  std::string t = makeTournament();
  wire::TournamentPatch p;
  // Tabs, carriage returns and line feeds are allowed in the description and the rules, whereas
  // the venue refuses a tab and the phone a line feed in the cases above.
  p.description = val("Sábado:\tgrupos\r\nDomingo:\tllaves");
  p.rules_md = val("# Reglas\n\n- al mejor de 5\n");
  ASSERT_TRUE(svc_->UpdateTournament(t, p));
  EXPECT_EQ(scalar("SELECT description FROM tournaments WHERE id = ?", {t}).as_text(),
            "Sábado:\tgrupos\r\nDomingo:\tllaves");
}

// ---- tournament reset ----

TEST_F(ServiceTest, ResetTournamentDeletesEveryCategoryStage) {
  std::string t = makeTournament("in_progress", 2);
  // The second category gets its group before the first does. If the reset followed the order of
  // insertion, the changes checked below would come out the other way round.
  std::string g1 = addGroup(cats_[1], "A");
  std::string g0 = addGroup(cats_[0], "A");
  std::string b1 = addBracket(cats_[1]);
  // Gives the first group a match, so the final count also shows that matches disappear with their
  // group.
  addGroupMatch(g0, true);
  ASSERT_TRUE(svc_->ResetTournament(t));
  auto op = lastOp();
  EXPECT_EQ(op.kind, "tournament.reset");
  EXPECT_EQ(op.args, json::object());
  // Two groups and one bracket make three changes. The match is gone too, but it adds no change of
  // its own.
  ASSERT_EQ(op.changes.size(), 3u);
  EXPECT_EQ(op.changes[0]["key"]["id"], g0);  // categories by ordinal
  EXPECT_EQ(op.changes[1]["key"]["id"], g1);
  EXPECT_EQ(op.changes[2]["key"]["id"], b1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups") + count("SELECT COUNT(*) FROM group_matches"), 0);

  int64_t ops = opCount();
  // With no groups or bracket left, the reset succeeds and adds no operation. The call after it
  // shows the same for an unknown tournament, which is not refused.
  ASSERT_TRUE(svc_->ResetTournament(t));  // nothing left: nothing recorded
  ASSERT_TRUE(svc_->ResetTournament(kNoSuch));
  EXPECT_EQ(opCount(), ops);
}

// ---- category edits ----

TEST_F(ServiceTest, UpdateCategoryTrimsNameAndNormalisesWindow) {
  makeTournament();
  wire::CategoryPatch p;
  // One blank, 38 letters and ñ are 40 code points but 41 bytes, because ñ takes two. A limit
  // counted in bytes would refuse this name.
  p.name = val(" " + std::string(38, 'n') + "ñ");  // 40 code points untrimmed
  // 09:00 at four hours behind UTC is stored as 13:00Z.
  p.registration_closes_at = val("2025-04-12T09:00:00-04:00");
  p.entry_fee_clp = Opt<int64_t>::of(50'000'000);  // no upper limit for a category
  p.third_place = Opt<bool>::of(false);
  ASSERT_TRUE(svc_->UpdateCategory(cats_[0], p));
  EXPECT_EQ(scalar("SELECT name FROM categories").as_text(), std::string(38, 'n') + "ñ");
  // The flag is stored as 0, while the recorded values below keep it as false.
  EXPECT_EQ(count("SELECT third_place FROM categories"), 0);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "category.update");
  // The recorded name is the trimmed one, so the record agrees with the row.
  EXPECT_EQ(op.args, (json{{"fields", {"entry_fee_clp", "name", "registration_closes_at", "third_place"}},
                           {"values",
                            {{"entry_fee_clp", 50'000'000},
                             {"name", std::string(38, 'n') + "ñ"},
                             {"registration_closes_at", "2025-04-12T13:00:00Z"},
                             {"third_place", false}}}}));
}

TEST_F(ServiceTest, UpdateCategoryWindowUsesStoredOpening) {
  makeTournament();
  wire::CategoryPatch open;
  // Stored by an edit of its own, so that the next patch can send only a closing time and still be
  // compared with an opening.
  open.registration_opens_at = val("2025-04-10T12:00:00Z");
  ASSERT_TRUE(svc_->UpdateCategory(cats_[0], open));

  wire::CategoryPatch early;
  early.registration_closes_at = val("2025-04-10T08:00:00-03:00");  // 11:00Z, before the stored opening
  std::string before = snapshot();
  expectRefusal(svc_->UpdateCategory(cats_[0], early), {"INVALID_WINDOW", "registration closes before it opens"});
  // The edit is refused inside the mutation, after the look-ups, and still leaves no trace.
  EXPECT_EQ(snapshot(), before);

  // The same closing is accepted now. The patch clears the opening, and that null counts in place
  // of the stored 12:00Z, so there is nothing to compare with.
  early.registration_opens_at = Opt<std::string>::null();
  ASSERT_TRUE(svc_->UpdateCategory(cats_[0], early));
  EXPECT_TRUE(scalar("SELECT registration_opens_at FROM categories").is_null());
  EXPECT_EQ(scalar("SELECT registration_closes_at FROM categories").as_text(), "2025-04-10T11:00:00Z");
}

struct CategoryPatchCase {
  std::string name;
  // Fills an empty patch, as in the tournament cases, so the refusal can come only from the fields
  // set here.
  std::function<void(wire::CategoryPatch&)> edit;
  Refusal want;
};

class UpdateCategoryRefusals : public ServiceTest, public ::testing::WithParamInterface<CategoryPatchCase> {};

// The category is a fresh one with no groups, bracket or results, so the locks on its play have no
// part in these refusals.
TEST_P(UpdateCategoryRefusals, NothingWritten) {
  makeTournament();
  wire::CategoryPatch p;
  GetParam().edit(p);
  std::string before = snapshot();
  expectRefusal(svc_->UpdateCategory(cats_[0], p), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

// One message serves a name that is null, blank or too long.
const Refusal kCatName{"INVALID_INPUT", "el nombre de la categoría tiene que tener entre 1 y 40 caracteres"};

// Name40PlusBlank is refused because the length is counted before trimming: 40 letters and a blank
// make 41. From GroupSize9 on, the values pass the service's own checks on the patch and are
// refused by the update, so leavesInvalid gives the expected text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCategoryRefusals,
    ::testing::Values(
        CategoryPatchCase{"Empty", [](auto&) {}, {"EMPTY_PATCH", "nothing to update"}},
        CategoryPatchCase{"NameNull", [](auto& p) { p.name = Opt<std::string>::null(); }, kCatName},
        CategoryPatchCase{"NameBlank", [](auto& p) { p.name = val(" "); }, kCatName},
        CategoryPatchCase{"Name41", [](auto& p) { p.name = text(41); }, kCatName},
        CategoryPatchCase{"Name40PlusBlank", [](auto& p) { p.name = val(std::string(40, 'x') + " "); }, kCatName},
        CategoryPatchCase{"NewlineInName", [](auto& p) { p.name = val("Todo\ncompetidor"); },
                          controls("el nombre de la categoría")},
        CategoryPatchCase{"NulInDescription", [](auto& p) { p.description = val(std::string("a\0", 2)); },
                          controls("la descripción de la categoría")},
        CategoryPatchCase{"BadOpening",
                          [](auto& p) { p.registration_opens_at = val("2025-04-10T12:00"); },
                          {"INVALID_INPUT", "\"2025-04-10T12:00\" no es una fecha y hora con zona (RFC 3339)"}},
        CategoryPatchCase{"ClosesBeforeOpens",
                          [](auto& p) {
                            // The closing is one second earlier than the opening, which is the
                            // smallest step the stored form can show.
                            p.registration_opens_at = val("2025-04-10T12:00:00Z");
                            p.registration_closes_at = val("2025-04-10T11:59:59Z");
                          },
                          {"INVALID_WINDOW", "registration closes before it opens"}},
        CategoryPatchCase{"GroupSize9",
                          [](auto& p) { p.group_size = Opt<int64_t>::of(9); },
                          leavesInvalid("el tamaño de los grupos va de 2 a 8")},
        CategoryPatchCase{"QualifiersZero",
                          [](auto& p) { p.qualifiers_per_group = Opt<int64_t>::of(0); },
                          leavesInvalid("el número de clasificados por grupo va de 1 a 4")},
        CategoryPatchCase{"BracketOf6",
                          [](auto& p) { p.bracket_size = Opt<int64_t>::of(6); },
                          leavesInvalid("el tamaño de la llave es 4, 8, 16, 32, 64 o 128")},
        CategoryPatchCase{"FormatCleared",
                          [](auto& p) { p.format = Opt<std::string>::null(); },
                          leavesInvalid("falta el formato")},
        CategoryPatchCase{"MaxPlayersCleared",
                          [](auto& p) { p.max_players = Opt<int64_t>::null(); },
                          leavesInvalid("falta el cupo")},
        CategoryPatchCase{"NoPlayers",
                          [](auto& p) { p.max_players = Opt<int64_t>::of(0); },
                          leavesInvalid("el cupo tiene que ser mayor que 0")},
        CategoryPatchCase{"NegativeFee",
                          [](auto& p) { p.entry_fee_clp = Opt<int64_t>::of(-1); },
                          leavesInvalid("el valor de la inscripción no puede ser negativo")}),
    caseName<CategoryPatchCase>);

TEST_F(ServiceTest, CategoryOperationsOnMissingCategory) {
  const Refusal notFound{"CATEGORY_NOT_FOUND", "category not found"};
  wire::CategoryPatch p;  // looked up before the patch is judged
  // The patch is empty, so EMPTY_PATCH would be the answer if it were judged first. The refusal
  // expected here shows that the category is looked up before that.
  expectRefusal(svc_->UpdateCategory(kNoSuch, p), notFound);
  expectRefusal(svc_->CloseCategory(kNoSuch), notFound);
  expectRefusal(svc_->ReopenCategory(kNoSuch), notFound);
  expectRefusal(svc_->DeleteCategory(kNoSuch), notFound);
}

// ---- closing and reopening ----

TEST_F(ServiceTest, CloseAndReopenAlwaysRecord) {
  makeTournament();
  ASSERT_TRUE(svc_->CloseCategory(cats_[0]));
  // The time is the fixture's clock, which has not been moved yet.
  EXPECT_EQ(scalar("SELECT closed_at FROM categories").as_text(), "2024-03-09T21:30:05Z");
  EXPECT_EQ(lastOp().kind, "category.close");
  EXPECT_EQ(lastOp().args, (json{{"category_id", cats_[0]}}));

  // Moving the clock tells a second stamp from the first: 21:30:05 becomes 21:35:05.
  now_ += std::chrono::minutes(5);
  ASSERT_TRUE(svc_->CloseCategory(cats_[0]));  // stamped again
  EXPECT_EQ(scalar("SELECT closed_at FROM categories").as_text(), "2024-03-09T21:35:05Z");

  ASSERT_TRUE(svc_->ReopenCategory(cats_[0]));
  // The category is already open by now, so this call changes nothing visible. It still counts in
  // the total below.
  ASSERT_TRUE(svc_->ReopenCategory(cats_[0]));
  EXPECT_TRUE(scalar("SELECT closed_at FROM categories").is_null());
  EXPECT_EQ(lastOp().kind, "category.reopen");
  // Two closings and two reopenings make four operations, although only two of the calls changed
  // whether the category was open.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE kind IN ('category.close', 'category.reopen')"), 4);
}

// ---- reorder ----

TEST_F(ServiceTest, ReorderFollowsTheGivenOrder) {
  std::string t = makeTournament("registration", 3);
  // Puts the third category first, so the expected ordinals are 0 for cats_[2], 1 for cats_[0] and
  // 2 for cats_[1]. No category keeps its old place.
  std::vector<std::string> order = {cats_[2], cats_[0], cats_[1]};
  ASSERT_TRUE(svc_->ReorderCategories(t, order));
  EXPECT_EQ(count("SELECT ordinal FROM categories WHERE id = ?", {cats_[2]}), 0);
  EXPECT_EQ(count("SELECT ordinal FROM categories WHERE id = ?", {cats_[1]}), 2);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "category.reorder");
  EXPECT_EQ(op.args, (json{{"order", order}}));
}

struct ReorderCase {
  std::string name;
  // Functions and not plain lists, because the ids exist only once the fixture has made the
  // categories, long after the cases are registered.
  std::function<std::vector<std::string>(const std::vector<std::string>&)> order;
  std::function<std::string(const std::vector<std::string>&)> msg;
};

class ReorderRefusals : public ServiceTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderRefusals, NothingWritten) {
  std::string t = makeTournament("registration", 3);
  std::string before = snapshot();
  // Both functions get the same ids, so a message can name the very category that the order left
  // out.
  expectRefusal(svc_->ReorderCategories(t, GetParam().order(cats_)), {"INVALID_INPUT", GetParam().msg(cats_)});
  EXPECT_EQ(snapshot(), before);
}

// Takes the ids only to match the signature of `msg`. The count is fixed at 3 because the test
// makes three categories.
std::string countMsg(const std::vector<std::string>&) {
  return "el orden tiene que traer las 3 categorías del torneo, una vez cada una";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReorderRefusals,
                         ::testing::Values(ReorderCase{"TooFew",
                                                       [](const auto& c) {
                                                         // Two ids for three categories fail on the count.
                                                         return std::vector<std::string>{c[0], c[1]};
                                                       },
                                                       countMsg},
                                           ReorderCase{"RepeatedWithRightCount",
                                                       [](const auto& c) {
                                                         // Three entries pass the count, but only two of them
                                                         // differ, so the check for repeats has to catch this
                                                         // one.
                                                         return std::vector<std::string>{c[0], c[1], c[1]};
                                                       },
                                                       countMsg},
                                           ReorderCase{"RepeatedWithEveryCategory",
                                                       [](const auto& c) {
                                                         // Each category is present, but four entries for
                                                         // three categories are too many.
                                                         return std::vector<std::string>{c[0], c[1], c[2], c[0]};
                                                       },
                                                       countMsg},
                                           ReorderCase{"ForeignID",
                                                       [](const auto& c) {
                                                         // Three different ids pass both counts, so the
                                                         // refusal has to come from the search for each
                                                         // stored category.
                                                         return std::vector<std::string>{c[0], c[1], kNoSuch};
                                                       },
                                                       [](const auto& c) {
                                                         // The message names the category that is missing and
                                                         // not the foreign id that took its place.
                                                         return "falta la categoría " + c[2] + " en el orden";
                                                       }}),
                         caseName<ReorderCase>);

// ---- delete ----

TEST_F(ServiceTest, DeleteCategoryRecordsOnlyTheCategory) {
  // The second category is there to survive: the last count must still find it.
  std::string t = makeTournament("registration", 2);
  std::string a = makePlayer(t, "Ana");
  ASSERT_TRUE(svc_->Enroll(cats_[0], {a}));
  std::string g = addGroup(cats_[0], "A");
  addGroupMatch(g, true);
  // With a registration, a group, a match and a bracket in place, the category has something of
  // each kind that the delete must take along.
  addBracket(cats_[0]);
  ASSERT_TRUE(svc_->DeleteCategory(cats_[0]));
  auto op = lastOp();
  EXPECT_EQ(op.kind, "category.delete");
  EXPECT_EQ(op.args, (json{{"category_id", cats_[0]}}));
  // A single change is recorded, the category's own. The rows that went with it are shown only by
  // the counts that follow.
  EXPECT_EQ(op.changes, (json::array({{{"table", "categories"}, {"action", "delete"}, {"key", {{"id", cats_[0]}}}}})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM registrations") + count("SELECT COUNT(*) FROM groups") +
                count("SELECT COUNT(*) FROM brackets"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), 1);
}

// ---- registrations ----

TEST_F(ServiceTest, ReviewStampsEveryTimeAndDeleteRemoves) {
  std::string t = makeTournament();
  // Enrolling through the service leaves the registration approved, which is what makes the first
  // review below a repeat.
  ASSERT_TRUE(svc_->Enroll(cats_[0], {makePlayer(t, "Ana")}));
  std::string reg = scalar("SELECT id FROM registrations").as_text();

  // Two hours on from 21:30:05 gives the 23:30:05 expected in the row and in the recorded change.
  now_ += std::chrono::hours(2);
  ASSERT_TRUE(svc_->ReviewRegistration(reg, "approved"));  // already approved: still recorded
  EXPECT_EQ(scalar("SELECT reviewed_at FROM registrations").as_text(), "2024-03-09T23:30:05Z");
  auto op = lastOp();
  EXPECT_EQ(op.kind, "registration.review");
  EXPECT_EQ(op.args, (json{{"registration_id", reg}, {"status", "approved"}}));
  EXPECT_EQ(op.changes[0]["row"]["reviewed_at"], "2024-03-09T23:30:05Z");

  ASSERT_TRUE(svc_->ReviewRegistration(reg, "rejected"));
  EXPECT_EQ(scalar("SELECT status FROM registrations").as_text(), "rejected");

  ASSERT_TRUE(svc_->DeleteRegistration(reg));
  EXPECT_EQ(count("SELECT COUNT(*) FROM registrations"), 0);
  EXPECT_EQ(lastOp().kind, "registration.delete");
  EXPECT_EQ(lastOp().args, (json{{"registration_id", reg}}));
}

TEST_F(ServiceTest, RegistrationRefusals) {
  std::string t = makeTournament();
  ASSERT_TRUE(svc_->Enroll(cats_[0], {makePlayer(t, "Ana")}));
  std::string reg = scalar("SELECT id FROM registrations").as_text();
  // Taken after the enrolment, so all four refused calls are measured against the same state.
  std::string before = snapshot();
  const Refusal notFound{"NOT_FOUND", "registration not found"};
  expectRefusal(svc_->ReviewRegistration(reg, "pending"),
                {"INVALID_INPUT", "el estado es approved o rejected, vino \"pending\""});
  // The status is judged before the look-up.
  expectRefusal(svc_->ReviewRegistration(kNoSuch, "Approved"),
                {"INVALID_INPUT", "el estado es approved o rejected, vino \"Approved\""});
  // With a valid status the look-up does run, and the unknown id is what gets refused.
  expectRefusal(svc_->ReviewRegistration(kNoSuch, "approved"), notFound);
  expectRefusal(svc_->DeleteRegistration(kNoSuch), notFound);
  EXPECT_EQ(snapshot(), before);
}

// ---- scheduling ----

class ScheduleTest : public ServiceTest {
 public:
  // Makes two tournaments. The first holds two group matches and one bracket match, all in one
  // category. The second call to makeTournament replaces cats_, so other_ belongs to the second
  // tournament and can be used to mix the two.
  void SetUp() override {
    ServiceTest::SetUp();
    t1_ = makeTournament();
    std::string g = addGroup(cats_[0], "A");
    group1_ = addGroupMatch(g, false);
    group2_ = addGroupMatch(g, false);
    bracket1_ = addBracketMatch(addBracket(cats_[0]), 1);
    makeTournament();
    other_ = addGroupMatch(addGroup(cats_[0], "A"), false);
  }
  // The defaults leave a field unset, which is not the same as null: item(id) changes nothing,
  // while Opt::null() clears the column.
  static wire::ScheduleItem item(std::string id, Opt<std::string> at = {}, Opt<int64_t> table = {}) {
    return wire::ScheduleItem{std::move(id), std::move(at), std::move(table)};
  }
  std::string t1_, group1_, group2_, bracket1_, other_;
};

TEST_F(ScheduleTest, RoundWritesEachStageAndSkipsEmptyItems) {
  // The second item sets nothing, so it must be missing from the recorded items. The third uses
  // 999, the highest table number allowed.
  ASSERT_TRUE(svc_->ScheduleRound({item(group1_, val("2024-03-10T10:00:00-03:00"), Opt<int64_t>::of(3)), item(group2_),
                                   item(bracket1_, {}, Opt<int64_t>::of(999))}));
  EXPECT_EQ(scalar("SELECT scheduled_at FROM group_matches WHERE id = ?", {group1_}).as_text(), "2024-03-10T13:00:00Z");
  // The same call writes to both tables of matches, choosing the table by the stage of each match.
  EXPECT_EQ(count("SELECT table_no FROM bracket_matches WHERE id = ?", {bracket1_}), 999);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "round.schedule");
  // Each entry lists only the columns that were set, so the bracket match has no scheduled_at, and
  // the time appears in UTC.
  EXPECT_EQ(op.args, (json{{"items",
                            {{{"match_id", group1_},
                              {"stage", "group"},
                              {"set", {{"scheduled_at", "2024-03-10T13:00:00Z"}, {"table_no", 3}}}},
                             {{"match_id", bracket1_}, {"stage", "bracket"}, {"set", {{"table_no", 999}}}}}}}));
  // The whole round adds one operation, not one per match. The other was there from the setup.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ops WHERE tournament_id = ?", {t1_}), 2);

  // Null in both fields is a change and not an empty item, so it is written and recorded, and both
  // columns end up empty.
  ASSERT_TRUE(svc_->ScheduleMatch(item(group1_, Opt<std::string>::null(), Opt<int64_t>::null())));
  EXPECT_EQ(lastOp().kind, "match.schedule");
  EXPECT_TRUE(scalar("SELECT scheduled_at FROM group_matches WHERE id = ?", {group1_}).is_null());
  EXPECT_TRUE(scalar("SELECT table_no FROM group_matches WHERE id = ?", {group1_}).is_null());
}

TEST_F(ScheduleTest, RoundOf129IsRefusedBeforeAnyLookUp) {
  // Unknown ids: a look-up would answer "match not found".
  std::vector<wire::ScheduleItem> items(129, item(kNoSuch, {}, Opt<int64_t>::of(1)));
  std::string before = snapshot();
  const Refusal size{"INVALID_INPUT", "se programan entre 1 y 128 partidos por vez"};
  expectRefusal(svc_->ScheduleRound(items), size);
  // The lower end gives the same refusal as the upper one.
  expectRefusal(svc_->ScheduleRound({}), size);
  // At 128 the size is accepted. The unknown ids are then looked up, and the different refusal
  // shows that the limit lies exactly between 128 and 129.
  items.resize(128);
  expectRefusal(svc_->ScheduleRound(items), {"NOT_FOUND", "match not found"});
  EXPECT_EQ(snapshot(), before);
}

struct ScheduleCase {
  std::string name;
  // Takes the running fixture because the matches are made in SetUp, after the cases were
  // registered.
  std::function<std::vector<wire::ScheduleItem>(const ScheduleTest&)> items;
  Refusal want;
};

// Inherits the matches from ScheduleTest and adds the case as its parameter. Calling ScheduleRound
// for lists of one item as well sends these cases through the same path.
class ScheduleRefusals : public ScheduleTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleRefusals, NothingWritten) {
  // Taken after SetUp has made both tournaments, so only the refused call can cause a difference.
  std::string before = snapshot();
  expectRefusal(svc_->ScheduleRound(GetParam().items(*this)), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

const Refusal kTable{"INVALID_INPUT", "la mesa va de 1 a 999"};

// The cases also fix the order of the checks within an item: the match is looked up, its
// tournament compared, then the time judged and last the table. BadInstant sends table 0 too, but
// the time is reported because it is read first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleRefusals,
    ::testing::Values(
        ScheduleCase{"UnknownMatch",
                     [](const auto& f) {
                       // The first item is good and the second sets nothing. The refusal shows
                       // that an empty item is still looked up, and that the first one is not
                       // written when a later one fails.
                       return std::vector{f.item(f.group1_, {}, Opt<int64_t>::of(1)), f.item(kNoSuch)};
                     },
                     {"NOT_FOUND", "match not found"}},
        ScheduleCase{
            "TwoTournaments",
            [](const auto& f) {
              // The second item's bad table is never judged: its tournament differs first.
              return std::vector{f.item(f.group1_, {}, Opt<int64_t>::of(1)), f.item(f.other_, {}, Opt<int64_t>::of(0))};
            },
            {"INVALID_INPUT", "todos los partidos de una programación tienen que ser del mismo torneo"}},
        ScheduleCase{"TableZero", [](const auto& f) { return std::vector{f.item(f.group1_, {}, Opt<int64_t>::of(0))}; },
                     kTable},
        ScheduleCase{"Table1000",
                     [](const auto& f) { return std::vector{f.item(f.bracket1_, {}, Opt<int64_t>::of(1000))}; },
                     kTable},
        ScheduleCase{"BadInstant",
                     [](const auto& f) { return std::vector{f.item(f.group1_, val("10:00"), Opt<int64_t>::of(0))}; },
                     {"INVALID_INPUT", "\"10:00\" no es una fecha y hora con zona (RFC 3339)"}},
        ScheduleCase{"NothingSet",
                     [](const auto& f) {
                       // Both matches exist, so the look-ups pass. Only when no item has left
                       // anything to write is the list refused as empty.
                       return std::vector{f.item(f.group1_), f.item(f.bracket1_)};
                     },
                     {"EMPTY_PATCH", "nothing to update"}}),
    caseName<ScheduleCase>);

}  // namespace
}  // namespace quelvas::flow
