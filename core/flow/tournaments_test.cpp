/*
 * Tests the text helpers and, through the ServiceTest fixture, how tournaments, categories and
 * players are created, renamed, enrolled and reset. A successful call is checked twice: the rows
 * it left in the database, read with scalar, count or a direct query, and the operation it
 * recorded, read with lastOp. A refused call is checked by its code and text and, in the refusal
 * suites, by a snapshot taken before it and compared after. Setup has to finish before that
 * snapshot, or its own writes would count as a change. Operation counts include the one left by
 * creating the tournament.
 */
#include "core/flow/tournaments.hpp"

#include <gtest/gtest.h>

#include "core/flow/tournaments_fixture_test.hpp"

namespace quelvas::flow {
namespace {

using namespace quelvas::flow::testing;

// Failure output names the case instead of dumping its bytes.
template <class Case>
  requires requires(const Case& c) { c.name; }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the case structs. The constraint keeps it away from types without a name member, which fall
// back to GoogleTest's own printing.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// ---- text helpers ----

struct SlugCase {
  // GoogleTest takes test names from the caseName generator passed with the cases, and accepts
  // only letters, digits and underscores, with no repeats inside a suite. Keep new names in that
  // form.
  std::string name;
  std::string in;
  std::string want;
};

class Slugify : public ::testing::TestWithParam<SlugCase> {};

TEST_P(Slugify, Text) { EXPECT_EQ(slugify(GetParam().in), GetParam().want); }

// Whatever is not a Latin letter or digit acts as a separator: a run of separators gives one
// hyphen and those at the ends give none, so "Ωmega Δ 3" becomes "mega-3". The InvalidUTF8 literal
// is split in two because a hex escape takes all the hex digits that follow, and "cd" would be
// read as part of it.
INSTANTIATE_TEST_SUITE_P(Cases, Slugify,
                         ::testing::Values(SlugCase{"Accents", "Torneo de Otoño 2025", "torneo-de-otono-2025"},
                                           SlugCase{"UpperAccents", "ÁRBOL Ñandú Über", "arbol-nandu-uber"},
                                           SlugCase{"OnlyPunctuation", "¡¿ -- ?!", ""}, SlugCase{"Empty", "", ""},
                                           SlugCase{"RunsAndEnds", "--Copa...  Chile__", "copa-chile"},
                                           SlugCase{"NonLatinLetters", "Ωmega Δ 3", "mega-3"},
                                           SlugCase{"InvalidUTF8",
                                                    "ab\xff"
                                                    "cd",
                                                    "ab-cd"}),
                         caseName<SlugCase>);

struct ControlsCase {
  std::string name;
  // Held as std::string so that a case can carry a NUL: std::string("a\0b", 3) keeps three bytes,
  // while building from the bare literal would stop at the first.
  std::string text;
  TextLines lines;
  bool refused;
};

class Controls : public ::testing::TestWithParam<ControlsCase> {};

// The first argument of checkControls is the label that opens the refusal text, so "campo" here
// comes back at the start of the message.
TEST_P(Controls, OneLineTakesNoneMultiLineKeepsLineBreaksAndTabs) {
  auto r = checkControls("campo", GetParam().text, GetParam().lines);
  if (GetParam().refused) {
    expectRefusal(r, {"INVALID_INPUT", "campo no admite caracteres de control"});
  } else {
    EXPECT_TRUE(r) << r.error().text();
  }
}

// The cases sit on the edges of the refused ranges: U+001F, U+007F, U+0085 and U+009F are refused
// and U+00A0 just after them passes; U+202A, U+202E, U+2067 and U+2068 are refused while U+200F,
// U+2064 and U+206A pass. With TextLines::Many, tab, CR, LF and U+2028 are let through, but
// vertical tab, escape, NUL and U+0085 still are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Controls,
    ::testing::Values(ControlsCase{"PlainOneLine", "Club Ñuñoa — 2ª", TextLines::One, false},
                      ControlsCase{"NulOneLine", std::string("a\0b", 3), TextLines::One, true},
                      ControlsCase{"TabOneLine", "a\tb", TextLines::One, true},
                      ControlsCase{"NewlineOneLine", "a\n", TextLines::One, true},
                      ControlsCase{"Unit31OneLine", "a\x1f", TextLines::One, true},
                      ControlsCase{"DeleteOneLine", "a\x7f", TextLines::One, true},
                      ControlsCase{"NextLineOneLine", "Ana\u0085Pérez", TextLines::One, true},
                      ControlsCase{"LastC1OneLine", "a\u009f", TextLines::One, true},
                      ControlsCase{"NoBreakSpaceAfterC1", "Ana\u00a0Pérez", TextLines::One, false},
                      ControlsCase{"LineSeparatorOneLine", "Ana\u2028Pérez", TextLines::One, true},
                      ControlsCase{"ParagraphSeparatorOneLine", "Ana\u2029", TextLines::One, true},
                      ControlsCase{"RightToLeftOverride", "\u202eazeréP anA", TextLines::One, true},
                      ControlsCase{"LeftToRightEmbedding", "\u202aAna", TextLines::One, true},
                      ControlsCase{"RightToLeftIsolate", "Ana \u2067x\u2069", TextLines::One, true},
                      ControlsCase{"FirstStrongIsolate", "\u2068Ana", TextLines::One, true},
                      ControlsCase{"MarksAroundTheControlsPass", "\u200fAna\u2064\u206a", TextLines::One, false},
                      ControlsCase{"ZeroWidthJoinerInEmoji", "Ana \U0001F469\u200D\U0001F467", TextLines::One, false},
                      ControlsCase{"DeleteMultiLine", "uno\n\x7f", TextLines::Many, true},
                      ControlsCase{"NextLineMultiLine", "uno\u0085dos", TextLines::Many, true},
                      ControlsCase{"LineSeparatorMultiLine", "uno\u2028dos", TextLines::Many, false},
                      ControlsCase{"LinesAndTabsMultiLine", "uno\tdos\r\ntres\n", TextLines::Many, false},
                      ControlsCase{"NulMultiLine", std::string("a\0", 2), TextLines::Many, true},
                      ControlsCase{"VerticalTabMultiLine", "a\vb", TextLines::Many, true},
                      ControlsCase{"EscapeMultiLine", "\x1b[0m", TextLines::Many, true}),
    caseName<ControlsCase>);

TEST(TextHelpers, TrimAndCount) {
  // Trimming covers Unicode spaces such as U+00A0 and U+3000 as well as ASCII ones, and leaves the
  // space between the two words alone.
  EXPECT_EQ(trimSpace("\t\u00a0 Ana Pérez \n\u3000"), "Ana Pérez");
  EXPECT_EQ(trimSpace("   "), "");
  // Code points are counted, not bytes: "Otoño" takes six bytes in UTF-8 and counts five. An
  // invalid byte counts as one, so "a\xff" gives two instead of failing.
  EXPECT_EQ(runeCount("Otoño"), 5u);
  EXPECT_EQ(runeCount("a\xff"), 2u);
}

// ---- tournament creation ----

TEST_F(ServiceTest, CreateTournamentStoresTrimmedAndRecordsInput) {
  wire::TournamentBody in;
  in.name = "  Torneo de Otoño 2025 ";
  in.date = "2025-04-12";
  in.city = "";  // an empty text counts as given
  wire::CategoryBody a;
  // The outer spaces are here to tell the two records apart: the row must hold the trimmed name,
  // the operation the name as it was given.
  a.name = " Todo competidor ";
  wire::CategoryBody b;
  b.name = "Damas";
  b.self_registration = true;
  b.third_place = false;
  in.categories = {a, b};

  auto id = svc_->CreateTournament(in);
  ASSERT_TRUE(id) << id.error().text();
  // Ids left out by the caller are handed out in sequence under the fixture: the tournament takes
  // the one ending in 1, then the categories take 2 and 3 in list order. The recorded arguments
  // below rely on that order.
  EXPECT_EQ(*id, "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(scalar("SELECT name FROM tournaments").as_text(), "Torneo de Otoño 2025");
  // The slug is the slugified name, a hyphen and the first six characters of the id, here
  // "000000".
  EXPECT_EQ(scalar("SELECT slug FROM tournaments").as_text(), "torneo-de-otono-2025-000000");
  EXPECT_EQ(scalar("SELECT status FROM tournaments").as_text(), "registration");
  EXPECT_EQ(scalar("SELECT city FROM tournaments").as_text(), "");
  // A field that was not given is stored as NULL, which keeps it distinct from the city given as
  // an empty text.
  EXPECT_TRUE(scalar("SELECT venue_name FROM tournaments").is_null());

  auto cats = db_->query("SELECT name, ordinal, self_registration, third_place FROM categories ORDER BY ordinal");
  ASSERT_TRUE(cats);
  ASSERT_EQ(cats->size(), 2u);
  EXPECT_EQ((*cats)[0][0].as_text(), "Todo competidor");
  // Column 2 is self_registration, left unset for this category. The insert has to write 0
  // explicitly, since leaving the column out would let the database fill in its default.
  EXPECT_EQ((*cats)[0][2].as_int(), 0);  // not the schema's default of 1
  EXPECT_EQ((*cats)[1][1].as_int(), 1);
  EXPECT_EQ((*cats)[1][2].as_int(), 1);
  EXPECT_EQ((*cats)[1][3].as_int(), 0);

  // The tournament and its two categories form one operation, not three.
  EXPECT_EQ(opCount(), 1);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "tournament.create");
  // The arguments are the input with its names untrimmed, plus what the service settled: the ids,
  // the status "registration" and self_registration as false for the first category. An unset
  // third_place is left out, so it appears only for the second.
  EXPECT_EQ(op.args, json::parse(R"({
    "id": "00000000-0000-4000-8000-000000000001", "name": "  Torneo de Otoño 2025 ", "date": "2025-04-12",
    "city": "", "status": "registration",
    "categories": [
      {"id": "00000000-0000-4000-8000-000000000002", "name": " Todo competidor ", "self_registration": false},
      {"id": "00000000-0000-4000-8000-000000000003", "name": "Damas", "self_registration": true,
       "third_place": false}]})"));
  // One change per inserted row, the tournament first and the categories after it. That order
  // makes changes[2] the second category, and the size must be asserted before indexing.
  ASSERT_EQ(op.changes.size(), 3u);
  EXPECT_EQ(op.changes[0]["table"], "tournaments");
  // The change carries a JSON boolean, although the same column reads back from the database as
  // the integer 1.
  EXPECT_EQ(op.changes[2]["row"]["self_registration"], true);
}

TEST_F(ServiceTest, CreateTournamentSlugOfPunctuationIsTheIdOnly) {
  wire::TournamentBody in;
  // The first six characters differ from one another so that the slug shows which part of the id
  // was taken.
  in.id = "abcdef12-0000-4000-8000-000000000000";
  in.name = "¡¡!!";
  in.status = "draft";
  in.categories = {wire::CategoryBody{.name = "X"}};
  ASSERT_TRUE(svc_->CreateTournament(in));
  // The name slugifies to an empty text, but the hyphen before the id part is still written: "" +
  // "-" + "abcdef".
  EXPECT_EQ(scalar("SELECT slug FROM tournaments").as_text(), "-abcdef");
  EXPECT_EQ(scalar("SELECT status FROM tournaments").as_text(), "draft");
}

struct CreateCase {
  std::string name;
  // Applied to a body that is already valid, so the refusal can only come from what the edit
  // changed.
  std::function<void(wire::TournamentBody&)> edit;
  Refusal want;
};

// ServiceTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CreateTournamentRefusals : public ServiceTest, public ::testing::WithParamInterface<CreateCase> {};

// Comparing snapshots catches a creation that fails halfway, for example one that inserted the
// tournament and was then refused for its category.
TEST_P(CreateTournamentRefusals, NothingWritten) {
  wire::TournamentBody in;
  in.name = "Copa";
  in.categories = {wire::CategoryBody{.name = "Todo"}};
  GetParam().edit(in);
  std::string before = snapshot();
  expectRefusal(svc_->CreateTournament(in), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

// A Refusal with true as its third value gives only part of the expected text. "changes[1]: "
// points to the first category, because index 0 is the tournament's row. The length cases go just
// past each limit: 120 x's and one ñ make 121 characters against a limit of 120. Unlike a city, an
// end date given as an empty text is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateTournamentRefusals,
    ::testing::Values(
        CreateCase{"BlankName", [](auto& in) { in.name = " \t "; }, {"INVALID_INPUT", "el torneo necesita nombre"}},
        CreateCase{"NoCategories",
                   [](auto& in) { in.categories.clear(); },
                   {"INVALID_INPUT", "el torneo necesita al menos una categoría"}},
        CreateCase{"BadDate",
                   [](auto& in) { in.date = "2025-4-12"; },
                   {"INVALID_INPUT", "la fecha tiene que ser AAAA-MM-DD, vino \"2025-4-12\""}},
        CreateCase{"BadEndDate",
                   [](auto& in) { in.end_date = ""; },
                   {"INVALID_INPUT", "la fecha de término tiene que ser AAAA-MM-DD, vino \"\""}},
        CreateCase{"BadStartTime",
                   [](auto& in) { in.start_time = "9:30"; },
                   {"INVALID_INPUT", "la hora de inicio tiene que ser HH:MM, vino \"9:30\""}},
        CreateCase{
            "UnknownStatus",
            [](auto& in) { in.status = "open"; },
            {"INVALID_INPUT",
             "el cambio deja datos inválidos: el estado del torneo es draft, registration, in_progress, finished o "
             "archived"}},
        CreateCase{
            "EndBeforeDate",
            [](auto& in) {
              // Both dates are well formed, so they get past the AAAA-MM-DD check and the refusal
              // is about their order: the 11th comes before the 12th.
              in.date = "2025-04-12";
              in.end_date = "2025-04-11";
            },
            {"INVALID_INPUT", "el cambio deja datos inválidos: la fecha de término no puede ser anterior a la fecha"}},
        CreateCase{"CategoryWithoutName",
                   [](auto& in) { in.categories.push_back(wire::CategoryBody{.name = "  "}); },
                   {"INVALID_INPUT", "la categoría necesita nombre"}},
        CreateCase{
            "CategoryGroupSize9",
            [](auto& in) { in.categories[0].group_size = 9; },
            {"INVALID_INPUT", "formato de categoría inválido: el tamaño de los grupos va de 2 a 8"}},
        CreateCase{"CategoryBestOf4",
                   [](auto& in) { in.categories[0].best_of_bracket = 4; },
                   {"INVALID_INPUT", "formato de categoría inválido: el máximo de sets en la llave es 3, 5 o 7"}},
        CreateCase{"CategoryUnknownFormat",
                   [](auto& in) { in.categories[0].format = "liga"; },
                   {"INVALID_INPUT",
                    "formato de categoría inválido: el formato es groups_bracket, single_elim o round_robin"}},
        CreateCase{"UpperCaseID",
                   [](auto& in) { in.id = "ABCDEF12-0000-4000-8000-000000000000"; },
                   {"INVALID_OP", "tournament_id \"ABCDEF12-0000-4000-8000-000000000000\"", true}},
        CreateCase{"CategoryIDNotUUID",
                   [](auto& in) { in.categories[0].id = "cat-1"; },
                   {"INVALID_CHANGE", "changes[1]: ", true}},
        CreateCase{"NulInName",
                   [](auto& in) { in.name = std::string("Co\0pa", 5); },
                   {"INVALID_INPUT", "el nombre del torneo no admite caracteres de control"}},
        // The edit's limits hold from the creation on.
        CreateCase{"Name121",
                   [](auto& in) { in.name = std::string(120, 'x') + "ñ"; },
                   {"INVALID_INPUT", "el nombre del torneo admite hasta 120 caracteres"}},
        CreateCase{"Name10000",
                   [](auto& in) { in.name = std::string(10000, 'x'); },
                   {"INVALID_INPUT", "el nombre del torneo admite hasta 120 caracteres"}},
        CreateCase{"Venue121",
                   [](auto& in) { in.venue_name = std::string(121, 'v'); },
                   {"INVALID_INPUT", "la sede admite hasta 120 caracteres"}},
        CreateCase{"Address201",
                   [](auto& in) { in.address = std::string(201, 'a'); },
                   {"INVALID_INPUT", "la dirección admite hasta 200 caracteres"}},
        CreateCase{"City81",
                   [](auto& in) { in.city = std::string(81, 'c'); },
                   {"INVALID_INPUT", "la ciudad admite hasta 80 caracteres"}},
        CreateCase{"Description4001",
                   [](auto& in) { in.description = std::string(4001, 'd'); },
                   {"INVALID_INPUT", "la descripción del torneo admite hasta 4000 caracteres"}},
        CreateCase{"CategoryName41",
                   [](auto& in) { in.categories[0].name = std::string(41, 'n'); },
                   {"INVALID_INPUT", "el nombre de la categoría tiene que tener entre 1 y 40 caracteres"}},
        CreateCase{"LineBreakInCity",
                   [](auto& in) { in.city = "Talca\n"; },
                   {"INVALID_INPUT", "la ciudad no admite caracteres de control"}},
        CreateCase{"EscapeInDescription",
                   [](auto& in) { in.description = "ver \x1b[31m"; },
                   {"INVALID_INPUT", "la descripción del torneo no admite caracteres de control"}},
        CreateCase{"TabInCategoryName",
                   [](auto& in) { in.categories[0].name = "Todo\tcompetidor"; },
                   {"INVALID_INPUT", "el nombre de la categoría no admite caracteres de control"}},
        CreateCase{"BellInCategoryDescription",
                   [](auto& in) { in.categories[0].description = "a\ab"; },
                   {"INVALID_INPUT", "la descripción de la categoría no admite caracteres de control"}}),
    caseName<CreateCase>);

TEST_F(ServiceTest, RepeatedSlugIsRefused) {
  wire::TournamentBody in;
  in.id = "abcdef12-0000-4000-8000-000000000000";
  in.name = "Copa";
  in.categories = {wire::CategoryBody{.name = "X"}};
  ASSERT_TRUE(svc_->CreateTournament(in));
  // The ids differ only in their last digit, so both tournaments get the slug "copa-abcdef". The
  // id itself is free, which leaves the slug as the value that collides.
  in.id = "abcdef12-0000-4000-8000-000000000001";  // same first six characters
  expectRefusal(
      svc_->CreateTournament(in),
      {"INVALID_INPUT", "el cambio deja datos inválidos: insert tournaments: UNIQUE constraint failed", true});
  // Only the first creation is recorded; the refused one leaves no operation behind.
  EXPECT_EQ(opCount(), 1);
}

// ---- categories ----

TEST_F(ServiceTest, CreateCategoryComesLastAndRecordsCallersForm) {
  // Three categories take ordinals 0, 1 and 2, so the one created next must get 3.
  std::string t = makeTournament("registration", 3);
  wire::CategoryBody in{.name = " Juvenil ", .group_size = 3};
  auto id = svc_->CreateCategory(t, in);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(count("SELECT ordinal FROM categories WHERE id = ?", {*id}), 3);
  // Left unset by the caller, self_registration is stored as 0 here too, as it is for a category
  // created along with its tournament.
  EXPECT_EQ(count("SELECT self_registration FROM categories WHERE id = ?", {*id}), 0);
  EXPECT_EQ(scalar("SELECT name FROM categories WHERE id = ?", {*id}).as_text(), "Juvenil");
  auto op = lastOp();
  EXPECT_EQ(op.kind, "category.create");
  // Only the fields the caller set are recorded, with the name untrimmed. The stored
  // self_registration of 0 does not appear, whereas tournament.create does write it for its
  // categories.
  EXPECT_EQ(op.args, json::parse(R"({"name": " Juvenil ", "group_size": 3})"));
}

struct CategoryCase {
  std::string name;
  // When true, the test uses a well-formed id that was never created, so the refusal is about the
  // tournament not being found and not about the id's form.
  bool missingTournament;
  wire::CategoryBody in;
  Refusal want;
};

class CreateCategoryRefusals : public ServiceTest, public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(CreateCategoryRefusals, NothingWritten) {
  std::string t = GetParam().missingTournament ? "99999999-0000-4000-8000-000000000000" : makeTournament();
  std::string before = snapshot();
  expectRefusal(svc_->CreateCategory(t, GetParam().in), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

// The two format cases match only the shared opening of the message and pass true for it; the full
// wording is checked in the tournament creation cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateCategoryRefusals,
    ::testing::Values(CategoryCase{"BlankName", false, {.name = ""}, {"INVALID_INPUT", "la categoría necesita nombre"}},
                      CategoryCase{"GroupSize9",
                                   false,
                                   {.name = "X", .group_size = 9},
                                   {"INVALID_INPUT", "formato de categoría inválido: ", true}},
                      CategoryCase{"UnknownFormat",
                                   false,
                                   {.name = "X", .format = "swiss"},
                                   {"INVALID_INPUT", "formato de categoría inválido: ", true}},
                      CategoryCase{"MissingTournament", true, {.name = "X"}, {"TOURNAMENT_NOT_FOUND", "tournament not found"}}),
    caseName<CategoryCase>);

// ---- players ----

TEST_F(ServiceTest, CreatePlayerCountsTheTrimmedName) {
  std::string t = makeTournament();
  // The raw name has 83 code points and would be over the limit of 80. The trimmed one has exactly
  // 80 but takes 81 bytes because of the ñ, so counting before trimming or counting bytes would
  // refuse it.
  std::string name = "  " + std::string(79, 'a') + "ñ ";  // 80 code points once trimmed
  auto id = svc_->CreatePlayer(wire::PlayerBody{.tournament_id = t, .name = name, .ranking_points = 5000});
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(scalar("SELECT name FROM users WHERE id = ?", {*id}).as_text(), std::string(79, 'a') + "ñ");
  EXPECT_EQ(count("SELECT ranking_points FROM users WHERE id = ?", {*id}), 5000);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "player.create");
  // The recorded name keeps its outer spaces, and the arguments do not include the tournament's
  // id.
  EXPECT_EQ(op.args, (json{{"id", *id}, {"name", name}, {"ranking_points", 5000}}));

  auto plain = svc_->CreatePlayer(wire::PlayerBody{.tournament_id = t, .name = "Bea"});
  ASSERT_TRUE(plain);
  // A player created without ranking points gets 1200. The 5000 accepted above is the top of the
  // allowed range.
  EXPECT_EQ(count("SELECT ranking_points FROM users WHERE id = ?", {*plain}), 1200);
}

struct PlayerCase {
  std::string name;
  wire::PlayerBody in;
  Refusal want;
  // Last and with a default, so that only the case for an unknown tournament needs to set it.
  bool missingTournament = false;
};

class CreatePlayerRefusals : public ServiceTest, public ::testing::WithParamInterface<PlayerCase> {};

TEST_P(CreatePlayerRefusals, NothingWritten) {
  std::string t = makeTournament();
  if (GetParam().missingTournament) t = "99999999-0000-4000-8000-000000000000";
  std::string before = snapshot();
  // The parameter is const and the tournament's id is known only while the test runs, so the body
  // is copied and completed here.
  wire::PlayerBody in = GetParam().in;
  in.tournament_id = t;
  expectRefusal(svc_->CreatePlayer(in), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

const Refusal kNameLength{"INVALID_INPUT", "el nombre tiene que tener entre 1 y 80 caracteres"};
const Refusal kRanking{"INVALID_INPUT", "el ranking va de 0 a 5000"};

// Name81 is the 80-character name accepted above plus one: 80 a's and an ñ. The ranking cases
// stand one step outside each end of 0 to 5000.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreatePlayerRefusals,
    ::testing::Values(PlayerCase{"Blank", {.name = "   "}, kNameLength},
                      PlayerCase{"Name81", {.name = std::string(80, 'a') + "ñ"}, kNameLength},
                      PlayerCase{"RankingBelow", {.name = "Ana", .ranking_points = -1}, kRanking},
                      PlayerCase{"RankingAbove", {.name = "Ana", .ranking_points = 5001}, kRanking},
                      PlayerCase{"UnknownClub",
                                 {.name = "Ana", .club_id = "12345678-0000-4000-8000-000000000000"},
                                 {"CLUB_NOT_FOUND", "club not found"}},
                      PlayerCase{"UnknownTournament",
                                 {.name = "Ana"},
                                 {"TOURNAMENT_NOT_FOUND", "tournament not found"},
                                 true},
                      PlayerCase{"NulInName",
                                 {.name = std::string("a\0b", 3)},
                                 {"INVALID_INPUT", "el nombre no admite caracteres de control"}}),
    caseName<PlayerCase>);

// ---- names that show nothing ----

// A one-line name must show something: spaces and the characters that draw
// nothing do not count, and a name of only those is refused with the field's
// empty-name message wherever a name is given (creation and rename of a
// tournament and a category, a new player). Names that show (an emoji
// sequence with its joiners, Arabic, Hebrew) are kept as they were given.
struct NameCase {
  std::string name;
  std::string text;
  // True when all six ways of giving the name must refuse it, false when all six must accept it.
  bool blank;
};

class ShownNames : public ServiceTest, public ::testing::WithParamInterface<NameCase> {};

// Sends one text through six entry points: a new tournament, a category inside a new tournament, a
// category added later, a new player, and the renaming of a tournament and of a category. All six
// results are collected before any is judged, so a single snapshot covers them.
TEST_P(ShownNames, BlankRefusedAsEmptyOthersKeptAsGiven) {
  const auto& c = GetParam();
  const std::string t = makeTournament();
  const std::string cat = cats_.at(0);
  const std::string trimmed(trimSpace(c.text));
  std::string before = snapshot();

  wire::TournamentBody tb;
  tb.name = c.text;
  tb.categories = {wire::CategoryBody{.name = "Todo"}};
  auto tournament = svc_->CreateTournament(tb);
  wire::TournamentBody withCategory;
  // A name that shows, so that a refusal of this body can only be about its category.
  withCategory.name = "Copa con categoría";
  withCategory.categories = {wire::CategoryBody{.name = c.text}};
  auto inside = svc_->CreateTournament(withCategory);
  auto category = svc_->CreateCategory(t, wire::CategoryBody{.name = c.text});
  auto player = svc_->CreatePlayer(wire::PlayerBody{.tournament_id = t, .name = c.text});
  wire::TournamentPatch rename;
  rename.name = wire::Opt<std::string>::of(c.text);
  auto renamed = svc_->UpdateTournament(t, rename);
  wire::CategoryPatch renameCategory;
  renameCategory.name = wire::Opt<std::string>::of(c.text);
  auto renamedCategory = svc_->UpdateCategory(cat, renameCategory);

  if (c.blank) {
    expectRefusal(tournament, {"INVALID_INPUT", "el torneo necesita nombre"});
    expectRefusal(inside, {"INVALID_INPUT", "la categoría necesita nombre"});
    expectRefusal(category, {"INVALID_INPUT", "la categoría necesita nombre"});
    expectRefusal(player, {"INVALID_INPUT", "el nombre tiene que tener entre 1 y 80 caracteres"});
    expectRefusal(renamed, {"INVALID_INPUT", "el torneo necesita nombre"});
    // Renaming a category to a blank name answers with the length message, while creating one says
    // that the category needs a name.
    expectRefusal(renamedCategory, {"INVALID_INPUT", std::string(kCategoryNameLength)});
    EXPECT_EQ(snapshot(), before);
    // The checks below dereference the results, which hold no value when the calls were refused.
    return;
  }
  ASSERT_TRUE(tournament) << tournament.error().text();
  ASSERT_TRUE(inside) << inside.error().text();
  ASSERT_TRUE(category) << category.error().text();
  ASSERT_TRUE(player) << player.error().text();
  ASSERT_TRUE(renamed) << renamed.error().text();
  ASSERT_TRUE(renamedCategory) << renamedCategory.error().text();
  EXPECT_EQ(scalar("SELECT name FROM tournaments WHERE id = ?", {*tournament}).as_text(), trimmed);
  // The category's id is not returned by CreateTournament, so it is looked up by tournament; that
  // finds one row because this body had a single category.
  EXPECT_EQ(scalar("SELECT name FROM categories WHERE tournament_id = ?", {*inside}).as_text(), trimmed);
  EXPECT_EQ(scalar("SELECT name FROM categories WHERE id = ?", {*category}).as_text(), trimmed);
  EXPECT_EQ(scalar("SELECT name FROM users WHERE id = ?", {*player}).as_text(), trimmed);
  EXPECT_EQ(scalar("SELECT name FROM tournaments WHERE id = ?", {t}).as_text(), c.text);  // an edit stores it as given
  // Unlike the tournament's rename just above, the category's is compared with the trimmed text.
  EXPECT_EQ(scalar("SELECT name FROM categories WHERE id = ?", {cat}).as_text(), trimmed);
}

// Several cases come in pairs that show context decides. U+0301 alone is blank but counts as part
// of a name after the e of "Jose"; U+200D is blank among other joiners but is kept between emoji;
// U+200B is blank alone but not around an x. U+2800 is not a Unicode space, so trimming spaces
// would not be enough to catch it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownNames,
    ::testing::Values(
        NameCase{"ThreeZeroWidthSpaces", "\u200B\u200B\u200B", true},
        NameCase{"JoinersAndWordJoiner", "\u200C\u200D\u2060", true},
        NameCase{"ByteOrderMark", "\uFEFF", true},
        NameCase{"SpacesAroundZeroWidth", " \u200B\u3000\u200B\u00A0", true},
        NameCase{"DirectionMarks", "\u200E\u200F\u061C", true},
        NameCase{"InvisibleOperators", "\u2061\u2062\u2064", true},
        NameCase{"VariationSelectorAndHangulFiller", "\uFE0F\u3164\u115F", true},
        NameCase{"Tags", "\U000E0041\U000E0042", true},
        NameCase{"SoftHyphenAndGraphemeJoiner", "\u00AD\u034F", true},
        NameCase{"BrailleBlank", "\u2800", true},
        NameCase{"BrailleBlanks", "\u2800\u2800\u2800", true},
        NameCase{"AcuteAlone", "\u0301", true},
        NameCase{"MarksWithNothingToSitOn", "\u0301\u0308\u0327", true},
        NameCase{"MarksOnSpacesAndBrailleBlanks", " \u0327\u2800\u0308 ", true},
        NameCase{"DecomposedAccent", "Jose\u0301", false},
        NameCase{"DecomposedName", "Mun\u0303oz Franc\u0327ois", false},
        NameCase{"EmojiFamilyKeepsItsJoiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467", false},
        NameCase{"Flag", "\U0001F1E8\U0001F1F1", false},
        NameCase{"Arabic", "\u0645\u0631\u064A\u0645 \u0639\u0644\u064A", false},
        NameCase{"ArabicBetweenMarks", "\u200F\u0623\u062D\u0645\u062F\u200F", false},
        NameCase{"Hebrew", "\u05D3\u05D5\u05D3 \u05DC\u05D5\u05D9", false},
        NameCase{"OneLetterAmongZeroWidth", "\u200Bx\u200B", false},
        NameCase{"OneDigit", "7", false}),
    caseName<NameCase>);

// ---- enrolment ----

TEST_F(ServiceTest, EnrollApprovesEveryoneAtOneInstant) {
  std::string t = makeTournament();
  std::string a = makePlayer(t, "Ana"), b = makePlayer(t, "Bea");
  // Moves the clock after the tournament and players exist, so the expected 22:30:05 can only be
  // the time of the enrolment.
  now_ += std::chrono::hours(1);
  ASSERT_TRUE(svc_->Enroll(cats_[0], {a, b}));
  // Comparing reviewed_at with requested_at also catches a missing review time, since in SQL a
  // comparison with NULL is not true and the row would not be counted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM registrations WHERE category_id = ? AND tournament_id = ? AND "
                  "status = 'approved' AND requested_at = '2024-03-09T22:30:05Z' AND reviewed_at = requested_at",
                  {cats_[0], t}),
            2);
  auto op = lastOp();
  EXPECT_EQ(op.kind, "registration.create");
  EXPECT_EQ(op.args, (json{{"category_id", cats_[0]}, {"user_ids", {a, b}}}));
  EXPECT_EQ(op.changes.size(), 2u);
}

TEST_F(ServiceTest, EnrollIsAllOrNothingAtTheThirdOfThreeWithTwoPlacesLeft) {
  // The third argument is the category's quota. One player enrolled first leaves two of the three
  // places free.
  std::string t = makeTournament("registration", 1, 3);
  std::string a = makePlayer(t, "Ana"), b = makePlayer(t, "Bea"), c = makePlayer(t, "Cata"), d = makePlayer(t, "Dani");
  ASSERT_TRUE(svc_->Enroll(cats_[0], {a}));
  std::string before = snapshot();
  // There is still room when this call starts, so the early check lets it through and the failure
  // comes at the third player. The first two must then be undone. The text is the short one,
  // different from the one given when the category is already full.
  expectRefusal(svc_->Enroll(cats_[0], {b, c, d}), {"CATEGORY_FULL", "category is full"});
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM registrations"), 1);

  // With no place left the check refuses first, with the count.
  ASSERT_TRUE(svc_->Enroll(cats_[0], {b, c}));
  expectRefusal(svc_->Enroll(cats_[0], {d}), {"CATEGORY_FULL", "La categoría tiene el cupo lleno (3 de 3)."});
}

struct EnrollCase {
  std::string name;
  std::string status;                                                             // the tournament's
  // May be null, in which case the test skips it. It runs before the snapshot, so what it writes
  // belongs to the starting state.
  std::function<void(ServiceTest&, const std::string&)> setup;                    // (fixture, category)
  // A function and not a list, because the players' ids exist only once the test has created them.
  std::function<std::vector<std::string>(const std::vector<std::string>&)> pick;  // from the players
  Refusal want;
};

class EnrollRefusalsTest : public ServiceTest, public ::testing::WithParamInterface<EnrollCase> {};

TEST_P(EnrollRefusalsTest, NothingWritten) {
  const auto& c = GetParam();
  // A quota of four is more than any case asks for, so CATEGORY_FULL cannot hide the refusal under
  // test.
  std::string t = makeTournament(c.status, 1, 4);
  std::vector<std::string> players = {makePlayer(t, "Ana"), makePlayer(t, "Bea")};
  // An ASSERT that fails inside the setup returns only from that lambda. The failure is reported,
  // but this body carries on with the enrolment.
  if (c.setup) c.setup(*this, cats_[0]);
  std::string before = snapshot();
  expectRefusal(svc_->Enroll(cats_[0], c.pick(players)), c.want);
  EXPECT_EQ(snapshot(), before);
}

auto both = [](const std::vector<std::string>& p) { return p; };

INSTANTIATE_TEST_SUITE_P(
    Cases, EnrollRefusalsTest,
    ::testing::Values(
        EnrollCase{"EmptyList",
                   "registration",
                   nullptr,
                   [](auto&) { return std::vector<std::string>{}; },
                   {"INVALID_INPUT", "no hay jugadores para inscribir"}},
        EnrollCase{"Draft",
                   "draft",
                   nullptr,
                   both,
                   {"REGISTRATION_CLOSED", "El torneo está en draft: ábrelo a inscripciones para inscribir."}},
        EnrollCase{"Finished",
                   "finished",
                   nullptr,
                   both,
                   {"TOURNAMENT_FINISHED", "El torneo ya terminó: no se puede inscribir a nadie."}},
        EnrollCase{"Archived",
                   "archived",
                   nullptr,
                   both,
                   {"TOURNAMENT_FINISHED", "El torneo ya terminó: no se puede inscribir a nadie."}},
        EnrollCase{"ClosedCategory",
                   "registration",
                   [](ServiceTest& f, const std::string& cat) { ASSERT_TRUE(f.svc_->CloseCategory(cat)); },
                   both,
                   {"CATEGORY_CLOSED", "La categoría está cerrada: reábrela para inscribir."}},
        EnrollCase{"SamePlayerTwice",
                   "registration",
                   nullptr,
                   [](const auto& p) {
                     // The repeat is inside one request: the third entry collides with the first,
                     // which was not enrolled before the call.
                     return std::vector<std::string>{p[0], p[1], p[0]};
                   },
                   {"ALREADY_REGISTERED", "already registered"}},
        EnrollCase{"RejectedBefore",
                   "registration",
                   [](ServiceTest& f, const std::string& cat) {
                     // The setup receives only the category, so the player is found by name. The
                     // first star unwraps the query's result and the second the optional row.
                     auto id = f.db_->query_one("SELECT id FROM users WHERE name = 'Bea'");
                     ASSERT_TRUE(f.svc_->Enroll(cat, {(**id)[0].as_text()}));
                     auto reg = f.db_->query_one("SELECT id FROM registrations");
                     // A rejected registration still occupies the player's place in the category:
                     // enrolling both again is refused because of Bea, and Ana must not be left
                     // enrolled.
                     ASSERT_TRUE(f.svc_->ReviewRegistration((**reg)[0].as_text(), "rejected"));
                   },
                   both,
                   {"ALREADY_REGISTERED", "already registered"}},
        EnrollCase{"UnknownUser",
                   "registration",
                   nullptr,
                   [](const auto& p) {
                     // The known player comes first, so the refusal for the second must also leave
                     // the first out.
                     return std::vector<std::string>{p[0], "12345678-0000-4000-8000-000000000000"};
                   },
                   {"USER_NOT_FOUND", "user not found"}}),
    caseName<EnrollCase>);

TEST_F(ServiceTest, EnrollUnknownCategory) {
  // The player "x" does not exist either; the expected code shows that the category is looked up
  // first.
  expectRefusal(svc_->Enroll("12345678-0000-4000-8000-000000000000", {"x"}),
                {"CATEGORY_NOT_FOUND", "category not found"});
  expectRefusal(svc_->EnrollPreview("12345678-0000-4000-8000-000000000000"),
                {"CATEGORY_NOT_FOUND", "category not found"});
}

TEST_F(ServiceTest, PreviewOpenTournamentHasNoWarnings) {
  makeTournament();
  auto check = svc_->EnrollPreview(cats_[0]);
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_EQ(check->TournamentStatus, "registration");
  EXPECT_FALSE(check->Late);
  EXPECT_FALSE(check->Blocked);
  EXPECT_TRUE(check->Warnings.empty());
  EXPECT_EQ(opCount(), 1);  // the preview writes nothing
}

const Warning kStarted{"TOURNAMENT_STARTED",
                       "El torneo ya está en juego. La inscripción aparece en la página pública apenas se publique."};
const Warning kBracket{"BRACKET_EXISTS", "La llave ya está generada: el jugador no entra en ella."};
// Builds the expected warning with the number of group matches already played, which is part of
// the text shown to the user.
Warning groupResults(int played) {
  return {"GROUPS_HAVE_RESULTS",
          fmt::format("La categoría ya tiene {} partido(s) de grupo jugados. El jugador queda inscrito pero sin grupo: "
                      "para meterlo habría que resetear la categoría y se perderían esos resultados.",
                      played)};
}

TEST_F(ServiceTest, LateEnrolmentWarnsInOrderAndNeedsConfirmation) {
  std::string t = makeTournament("in_progress");
  std::string a = makePlayer(t, "Ana");
  std::string g = addGroup(cats_[0], "A");
  addGroupMatch(g, true);
  addGroupMatch(g, true);
  // This third match is not played, so the warning must say 2 and not 3.
  addGroupMatch(g, false);
  addBracket(cats_[0]);

  auto check = svc_->EnrollPreview(cats_[0]);
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_TRUE(check->Late);
  EXPECT_FALSE(check->Blocked);
  // The order is part of the contract: the tournament's state, then the groups, then the bracket.
  // The confirmed codes recorded further down follow the same order.
  EXPECT_EQ(check->Warnings, (std::vector<Warning>{kStarted, groupResults(2), kBracket}));

  std::string before = snapshot();
  expectRefusal(
      svc_->Enroll(cats_[0], {a}),
      {"LATE_ENROLLMENT_UNCONFIRMED", "el torneo está en juego: revisa las advertencias y confirma la inscripción"});
  EXPECT_EQ(snapshot(), before);

  // The same request as the refused one, now with ConfirmLate. The warnings do not block the
  // enrolment; they only have to be confirmed.
  ASSERT_TRUE(svc_->Enroll(cats_[0], {a}, EnrollOptions{.ConfirmLate = true}));
  EXPECT_EQ(lastOp().args,
            (json{{"category_id", cats_[0]},
                  {"user_ids", {a}},
                  {"late", true},
                  {"warnings_confirmed", {"TOURNAMENT_STARTED", "GROUPS_HAVE_RESULTS", "BRACKET_EXISTS"}}}));
}

// A tournament still taking registrations whose category is already drawn:
// the preview warns about the groups and the bracket as it does for one in
// play, without the late flag; the enrolment needs no confirmation.
TEST_F(ServiceTest, ADrawnCategoryWarnsWhateverTheTournamentsStatus) {
  std::string t = makeTournament("registration");
  std::string a = makePlayer(t, "Ana");
  std::string g = addGroup(cats_[0], "A");
  addGroupMatch(g, true);
  addBracket(cats_[0]);

  auto check = svc_->EnrollPreview(cats_[0]);
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_FALSE(check->Late);
  EXPECT_FALSE(check->Blocked);
  EXPECT_EQ(check->Warnings, (std::vector<Warning>{groupResults(1), kBracket}));
  // Goes through without ConfirmLate although there are two warnings: confirmation depends on the
  // tournament being in play, not on the warnings. For the same reason the operation records
  // neither late nor warnings_confirmed.
  ASSERT_TRUE(svc_->Enroll(cats_[0], {a}));
  EXPECT_EQ(lastOp().args, (json{{"category_id", cats_[0]}, {"user_ids", {a}}}));

  // A draft tournament blocks, and still says what the category holds.
  ASSERT_TRUE(svc_->UpdateTournament(t, wire::TournamentPatch{.status = wire::Opt<std::string>::of("draft")}));
  check = svc_->EnrollPreview(cats_[0]);
  ASSERT_TRUE(check);
  // Blocked has to be asserted before the next line dereferences it.
  ASSERT_TRUE(check->Blocked);
  EXPECT_EQ(check->Blocked->code(), "REGISTRATION_CLOSED");
  ASSERT_EQ(check->Warnings.size(), 2u);
  EXPECT_EQ(check->Warnings[0].Code, "GROUPS_HAVE_RESULTS");
}

TEST_F(ServiceTest, LateWarningsForUnplayedGroupsAndEvenWhenBlocked) {
  makeTournament("in_progress");
  addGroup(cats_[0], "A");
  // Closing the category makes the preview blocked while the tournament is in play, so both the
  // block and the warnings must be reported together.
  ASSERT_TRUE(svc_->CloseCategory(cats_[0]));
  auto check = svc_->EnrollPreview(cats_[0]);
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->Blocked);
  EXPECT_EQ(check->Blocked->code(), "CATEGORY_CLOSED");
  ASSERT_EQ(check->Warnings.size(), 2u);
  EXPECT_EQ(check->Warnings[0], kStarted);
  // A group without played matches gives GROUPS_GENERATED in place of GROUPS_HAVE_RESULTS:
  // regenerating would change the groups but lose no results.
  EXPECT_EQ(check->Warnings[1].Code, "GROUPS_GENERATED");
  EXPECT_EQ(check->Warnings[1].Msg,
            "La categoría ya tiene grupos y todavía ningún partido jugado. El jugador no queda en ningún grupo hasta "
            "que los vuelvas a generar, y regenerarlos cambia los grupos de todos.");
}

// ---- category reset ----

TEST_F(ServiceTest, ResetCategoryWithNothingToDeleteRecordsNoOperation) {
  makeTournament();
  // Read after the setup, because creating the tournament has already recorded an operation.
  int64_t ops = opCount();
  ASSERT_TRUE(svc_->ResetCategory(cats_[0]));
  EXPECT_EQ(opCount(), ops);
  // An unknown category is an error, unlike a known one that has nothing to delete, which succeeds
  // without recording.
  expectRefusal(svc_->ResetCategory("12345678-0000-4000-8000-000000000000"),
                {"CATEGORY_NOT_FOUND", "category not found"});
}

TEST_F(ServiceTest, ResetCategoryRecordsGroupsThenBracket) {
  makeTournament();
  // B is created before A on purpose: the recorded deletions must list A first, so they cannot
  // simply follow the order of creation.
  std::string gB = addGroup(cats_[0], "B");
  std::string gA = addGroup(cats_[0], "A");
  addGroupMatch(gA, true);
  std::string br = addBracket(cats_[0]);
  addBracketMatch(br, 1);
  ASSERT_TRUE(svc_->ResetCategory(cats_[0]));
  auto op = lastOp();
  EXPECT_EQ(op.kind, "category.reset");
  EXPECT_EQ(op.args, (json{{"category_id", cats_[0]}}));
  // The changes name only the two groups and the bracket; the deleted matches are not listed.
  // Doubled braces are how fmt::format writes a literal brace.
  EXPECT_EQ(op.changes, json::parse(fmt::format(
                            R"([{{"table":"groups","action":"delete","key":{{"id":"{}"}}}},
                                {{"table":"groups","action":"delete","key":{{"id":"{}"}}}},
                                {{"table":"brackets","action":"delete","key":{{"id":"{}"}}}}])",
                            gA, gB, br)));
  // Both counts are zero or more, so a sum of zero means that neither table kept a match.
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_matches") + count("SELECT COUNT(*) FROM bracket_matches"), 0);
}

}  // namespace
}  // namespace quelvas::flow
