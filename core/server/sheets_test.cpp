/*
 * Checks the printed sheets at two levels: most tests send a print request through the whole
 * server and search the returned HTML, while a few call the templates, the day format and the time
 * zone helpers directly. The server tests share one fixture that seeds a small tournament and
 * stops the clock before each test, so the expected stamps, hours and scores can be written out
 * literally. Some tests then change the seeded rows with SQL and ask for the page again, so the
 * order of their statements matters. The comparisons are on exact markup, which ties them to the
 * templates' spacing and class names.
 */
#include "core/server/sheets.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/server/server_fixture_test.hpp"

namespace quelvas::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Given to the fixture's constructor and sent again as the bearer token by `print`; the two must
// be the same text.
const std::string kToken(64, 'a');

// Counts occurrences that do not overlap, since each search resumes after the whole match. `what`
// must not be empty: the position would then never advance and the loop would not end.
size_t count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// The text between the first `from` and the next `to` after it.
std::string between(const std::string& s, std::string_view from, std::string_view to) {
  auto a = s.find(from);
  // A missing marker, either one, gives the same empty string as two markers with nothing between
  // them.
  if (a == std::string::npos) return {};
  a += from.size();
  auto b = s.find(to, a);
  return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

// A tournament whose texts hold HTML's special characters, a best-of-5
// category "c1" with one group of three and a bracket, and a category "c2"
// with neither. The clock stands at 2025-03-14T14:30:00Z (11:30 in Santiago).
class SheetsTest : public testing::ServerFixture {
 protected:
  SheetsTest() : ServerFixture("sheets", kToken, "actor") {}
  void SetUp() override {
    // The base set-up has to come first, as the clock and the inserts below need its server and
    // database. The macro also leaves this function if that set-up fails fatally.
    ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
    // Fixes the printing stamp: 14:30 UTC less the three hours of Santiago's summer time is the
    // "14-03-2025 11:30" that the pages are checked for.
    srv->setClock([] { return sys_days{2025y / 3 / 14} + 14h + 30min; });
    sql("INSERT INTO tournaments(id, name, slug, date, status) VALUES "
        "('t1', 'Copa <Otoño> & \"Amigos\"', 'copa', '2025-03-14', 'in_progress')");
    // Best of 5 makes the handler send five set columns, 0 to 4, which the round sheet heads S1 to
    // S5.
    sql("INSERT INTO categories(id, tournament_id, name, best_of_groups) VALUES ('c1', 't1', 'Sub-18 <Damas>', 5)");
    sql("INSERT INTO categories(id, tournament_id, name, ordinal) VALUES ('c2', 't1', 'Libre', 1)");
    // The doubled quote is SQL's escape, so the stored name is Ana "<b>" O'Neil, with double
    // quotes, angle brackets and an apostrophe all needing escape in HTML.
    sql("INSERT INTO users(id, name) VALUES ('u1', 'Ana \"<b>\" O''Neil'), ('u2', 'Beto'), ('u3', 'Caro')");
    sql("INSERT INTO groups(id, category_id, name) VALUES ('g1', 'c1', 'Grupo A&B')");
    sql("INSERT INTO group_members(group_id, user_id, seed) VALUES ('g1', 'u1', 1), ('g1', 'u2', 2), ('g1', 'u3', 3)");
    // m1 has a time and a table, m2 has neither, so one round sheet shows both the filled and the
    // blank cells.
    sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id, scheduled_at, table_no) VALUES "
        "('m1', 'g1', 1, 'u1', 'u2', '2025-03-14T14:30:00Z', 3), ('m2', 'g1', 2, 'u1', 'u3', NULL, NULL)");
    // The only group match with a result, which is where the group heading's "1 de 3 partidos"
    // comes from.
    sql("INSERT INTO group_matches(id, group_id, round, p1_id, p2_id, p1_score, p2_score, sets, played_at) VALUES "
        "('m3', 'g1', 3, 'u2', 'u3', 3, 0, '[{\"p1\":11,\"p2\":5},{\"p1\":11,\"p2\":5},{\"p1\":11,\"p2\":5}]', "
        "'2025-03-14T13:00:00Z')");
    sql("INSERT INTO brackets(id, category_id) VALUES ('b1', 'c1')");
    // Scheduled in July on purpose for the zone: 14:30 UTC is 10:30 in Santiago's winter, where
    // the same hour in March is 11:30.
    sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source, winner_id, "
        "p1_score, p2_score, played_at, scheduled_at, table_no) VALUES "
        "('k1', 'b1', 1, 1, 'u1', 'u2', 'seed', 'seed', 'u1', 3, 1, '2025-07-14T15:00:00Z', '2025-07-14T14:30:00Z', 2)");
    // A place with no player whose source is a bye; the page shows its label, BYE, instead of a
    // name.
    sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source) VALUES "
        "('k2', 'b1', 1, 2, 'u3', NULL, 'seed', 'bye')");
    // The final is half filled: u1 has come through from k1, and the other place still waits for
    // the winner of R1M2, printed as "Ganador del partido 2".
    sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source, "
        "p1_source_ref, p2_source_ref) VALUES ('k3', 'b1', 2, 1, 'u1', NULL, 'bracket_winner', 'bracket_winner', "
        "'R1M1', 'R1M2')");
  }
  // Goes through `ServeHTTP` rather than calling the handler, so the route, the token and the
  // turning of errors into a status and body are exercised too.
  Response print(std::string kind, std::vector<std::pair<std::string, std::string>> query) {
    Request req;
    req.method = "GET";
    req.path = "/v1/print/" + kind;
    req.headers = {{"Authorization", "Bearer " + kToken}};
    req.queryItems = std::move(query);
    Response res;
    srv->ServeHTTP(req, res);
    return res;
  }
  std::string page(std::string kind, std::vector<std::pair<std::string, std::string>> query) {
    auto res = print(std::move(kind), std::move(query));
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. After a failure the body is still returned, and the caller's own checks run on it.
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.contentType, "text/html; charset=utf-8");
    return res.body;
  }
};

TEST(SheetTemplates, AllParse) {
  auto r = sheetTemplatesReady();
  EXPECT_TRUE(r) << r.error().text();
}

// Every sheet: the document, its title and header, and every inserted text
// escaped (the raw specials never reach the page).
TEST_F(SheetsTest, EveryPageHasTheHeaderAndEscapesWhatItInserts) {
  for (std::string kind : {"round-sheet", "groups", "bracket"}) {
    SCOPED_TRACE(kind);
    std::string html = page(kind, {{"category_id", "c1"}});
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"es-CL\">"));
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(between(html, "<title>", "</title>"),
              "Copa &lt;Otoño&gt; &amp; &quot;Amigos&quot; · Sub-18 &lt;Damas&gt;");
    EXPECT_EQ(between(html, "<h1>", "</h1>"), "Copa &lt;Otoño&gt; &amp; &quot;Amigos&quot;");
    // The last part comes from the category's best_of_groups and "1 grupo de 3" from the seeded
    // group. The seed never sets the qualifiers or the third place, so those words rest on default
    // values.
    EXPECT_EQ(between(html, "<div class=\"sub\">", "</div>"),
              "Sub-18 &lt;Damas&gt; · 1 grupo de 3 · clasifican 2 por grupo · con 3er lugar · al mejor de 5");
    // The tournament's date written as the stamp is: day-month-year.
    EXPECT_NE(html.find("<div>14-03-2025</div>"), std::string::npos);
    // Covers more than the heading: the group matches hold instants on this same day, so a raw
    // timestamp printed anywhere would be caught as well.
    EXPECT_EQ(html.find("2025-03-14"), std::string::npos);
    EXPECT_NE(html.find("<div>Impreso el 14-03-2025 11:30</div>"), std::string::npos);
    // Each of these is stored in the seed exactly as written here, so finding one means a value
    // went into the page without escaping.
    for (std::string_view raw : {"<Otoño>", "<Damas>", "\"<b>\"", "<b>", "A&B", "O'Neil"}) {
      EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    }
    // The paper's size and orientation are the printer's: the page names none.
    EXPECT_NE(html.find("@page { margin: 14mm; }"), std::string::npos);
    EXPECT_EQ(count(html, "@page"), 1u);
  }
  // A tournament without a date prints no date line.
  sql("UPDATE tournaments SET date = NULL");
  std::string html = page("groups", {{"category_id", "c1"}});
  EXPECT_NE(html.find("<div>Impreso el 14-03-2025 11:30</div>"), std::string::npos);
  std::string meta = between(html, "<div class=\"meta\">", "<div>Impreso el 14-03-2025 11:30</div>");
  // Only spaces and line breaks may stand between the start of the block and the stamp; any other
  // character would be a leftover of the date line. The stamp is looked for first because
  // `between` also returns an empty text when it is missing.
  EXPECT_EQ(meta.find_first_not_of(" \n"), std::string::npos) << meta;
  EXPECT_EQ(html.find("2025-03-14"), std::string::npos);
}

TEST_F(SheetsTest, RoundSheet) {
  const std::string head =
      "<tr><th>Instancia</th><th class=\"num\">Mesa</th><th class=\"num\">Hora</th><th>Jugador</th>"
      "<th class=\"num\">S1</th><th class=\"num\">S2</th><th class=\"num\">S3</th><th class=\"num\">S4</th>"
      "<th class=\"num\">S5</th><th class=\"num\">Sets</th></tr>";
  std::string empty;
  // Six boxes for each player: five sets and the total, the "Sets" column.
  for (int i = 0; i < 6; ++i) empty += "<td class=\"box\"></td>";
  const std::string m1 =
      "<tr><td rowspan=\"2\">Grupo A&amp;B · Ronda 1</td><td rowspan=\"2\" class=\"num once\">3</td>"
      "<td rowspan=\"2\" class=\"num once\">11:30</td><td>Ana &quot;&lt;b&gt;&quot; O&apos;Neil</td>" + empty +
      "</tr>\n<tr><td>Beto</td>" + empty + "</tr>";
  const std::string m2 =
      "<tr><td rowspan=\"2\">Grupo A&amp;B · Ronda 2</td><td rowspan=\"2\" class=\"num once\"></td>"
      "<td rowspan=\"2\" class=\"num once\"></td><td>Ana &quot;&lt;b&gt;&quot; O&apos;Neil</td>" + empty +
      "</tr>\n<tr><td>Caro</td>" + empty + "</tr>";

  // One round: its heading and only its matches, two rows each.
  std::string r2 = page("round-sheet", {{"category_id", "c1"}, {"round", "2"}});
  EXPECT_NE(r2.find("<h2>Planilla · Ronda 2</h2>"), std::string::npos);
  EXPECT_NE(r2.find(head), std::string::npos);
  EXPECT_NE(r2.find(m2), std::string::npos) << r2;
  // Counts matches, not cells: a match has three cells with rowspan, but only the first has the
  // group's name right after the attribute.
  EXPECT_EQ(count(r2, "rowspan=\"2\">Grupo"), 1u);
  EXPECT_NE(r2.find("<p class=\"sign\">Árbitro: ______________________ Firma de los jugadores: "
                    "______________________</p>"),
            std::string::npos);

  // Every round, in round order; the played match too. A round that is not
  // an integer counts as none.
  for (std::string round : {"", "x2", "2.0"}) {
    // None of these passes `atoi`: the first is empty, "x2" fails at its first character, and
    // "2.0" stops at the point with text left over. The query then has no round condition and the
    // heading no number.
    SCOPED_TRACE(round);
    std::string all = page("round-sheet", {{"category_id", "c1"}, {"round", round}});
    EXPECT_NE(all.find("<h2>Planilla</h2>"), std::string::npos);
    EXPECT_EQ(count(all, "rowspan=\"2\">Grupo"), 3u);
    auto a = all.find(m1), b = all.find(m2), c = all.find("Grupo A&amp;B · Ronda 3");
    ASSERT_NE(a, std::string::npos) << all;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
  }

  // Round 0 exists for no group match, and the heading names no round.
  std::string r0 = page("round-sheet", {{"category_id", "c1"}, {"round", "0"}});
  // Zero is a valid integer, so unlike the texts above it does filter the matches, and finds none;
  // only the heading treats it as no round.
  EXPECT_NE(r0.find("<h2>Planilla</h2>"), std::string::npos);
  EXPECT_EQ(count(r0, "rowspan"), 0u);

  // A best-of-3 category has three set columns.
  sql("UPDATE categories SET best_of_groups = 3 WHERE id = 'c1'");
  std::string b3 = page("round-sheet", {{"category_id", "c1"}, {"round", "1"}});
  EXPECT_NE(b3.find("<th class=\"num\">S3</th><th class=\"num\">Sets</th>"), std::string::npos);
  EXPECT_EQ(b3.find("S4"), std::string::npos);
  // One match of two rows, each with three sets and the total: 2 × 4 = 8.
  EXPECT_EQ(count(b3, "<td class=\"box\"></td>"), 8u);
}

TEST_F(SheetsTest, GroupTables) {
  // Reads the standings by the same call the handler makes, so the expected rank, points and
  // number of qualifiers follow the ranking rules instead of repeating them here.
  auto st = srv->viewed([&](Reads& v) { return v.standings("c1"); });
  ASSERT_TRUE(st) << st.error().text();
  ASSERT_EQ(st->groups.size(), 1u);
  size_t qualified = 0;
  for (const auto& r : st->groups[0].rows) qualified += r.qualified;

  std::string html = page("groups", {{"category_id", "c1"}});
  EXPECT_NE(html.find("<h2>Grupo A&amp;B · 1 de 3 partidos</h2>"), std::string::npos) << html;
  EXPECT_NE(html.find("<tr><th class=\"num\">#</th><th>Jugador</th><th class=\"num\">PJ</th><th class=\"num\">PG</th>"
                      "<th class=\"num\">PP</th><th class=\"num\">SF</th><th class=\"num\">SC</th>"
                      "<th class=\"num\">SD</th><th class=\"num\">Pts</th></tr>"),
            std::string::npos);
  // A qualified player is marked twice, by the row's class and by the words after the name, and
  // both counts must agree with the standings.
  EXPECT_EQ(count(html, "<tr class=\"strong\">"), qualified);
  EXPECT_EQ(count(html, " (clasifica)</td>"), qualified);
  // Beto won his one match 3-0: every number of his row, in column order.
  for (const auto& r : st->groups[0].rows) {
    if (r.player.id != "u2") continue;
    std::string row = fmt::format(
        "<td class=\"num\">{}</td><td>Beto{}</td><td class=\"num\">1</td><td class=\"num\">1</td>"
        "<td class=\"num\">0</td><td class=\"num\">3</td><td class=\"num\">0</td><td class=\"num\">3</td>"
        "<td class=\"num\">{}</td></tr>",
        r.rank, r.qualified ? " (clasifica)" : "", r.points);
    EXPECT_NE(html.find(row), std::string::npos) << row << "\n" << html;
  }
  EXPECT_EQ(html.find("todavía no tiene grupos"), std::string::npos);

  // A category without groups is still a page with status 200 and a notice; one without a bracket
  // is an error instead, as `Failures` checks.
  std::string none = page("groups", {{"category_id", "c2"}});
  EXPECT_NE(none.find("<p>La categoría todavía no tiene grupos.</p>"), std::string::npos);
  EXPECT_EQ(none.find("<table>"), std::string::npos);
}

TEST_F(SheetsTest, Bracket) {
  std::string html = page("bracket", {{"category_id", "c1"}});
  const std::string ana = "Ana &quot;&lt;b&gt;&quot; O&apos;Neil";
  // Won 3-1 by player 1: bold cell, score with an en dash, time in Santiago
  // winter (UTC-4).
  EXPECT_NE(html.find("<tr><td class=\"num\">1</td><td class=\"strong\">" + ana +
                      "</td><td>Beto</td><td class=\"num once\">3–1</td><td class=\"num once\">2</td>"
                      "<td class=\"num once\">10:30</td></tr>"),
            std::string::npos)
      << html;
  // Unplayed: no score, no bold; an empty place shows its source label.
  EXPECT_NE(html.find("<tr><td class=\"num\">2</td><td>Caro</td><td>BYE</td><td class=\"num once\"></td>"
                      "<td class=\"num once\"></td><td class=\"num once\"></td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>Ganador del partido 2</td>"), std::string::npos);
  // With two rounds in the bracket, round 1 is headed as the semifinal and round 2 as the final.
  // No champion is named while k3 has no winner.
  auto semi = html.find("<h2>Semifinal</h2>"), fin = html.find("<h2>Final</h2>");
  ASSERT_NE(semi, std::string::npos);
  EXPECT_LT(semi, fin);
  EXPECT_EQ(html.find("Campeón"), std::string::npos);

  // Player 2 wins the final: the champion closes the page; the third-place
  // match comes after the final.
  sql("UPDATE bracket_matches SET p2_id = 'u3', winner_id = 'u3', p1_score = 2, p2_score = 3, "
      "played_at = '2025-03-14T16:00:00Z' WHERE id = 'k3'");
  // Stored under round 999, this match is printed as "3er lugar" and not as one more round.
  sql("INSERT INTO bracket_matches(id, bracket_id, round, position, p1_id, p2_id, p1_source, p2_source) VALUES "
      "('k4', 'b1', 999, 1, 'u2', NULL, 'bracket_loser', 'bracket_loser')");
  html = page("bracket", {{"category_id", "c1"}});
  // The bold cell follows the winner's id and not the position: here it is the second player's,
  // and the score still reads player 1 first.
  EXPECT_NE(html.find("<td>" + ana + "</td><td class=\"strong\">Caro</td><td class=\"num once\">2–3</td>"),
            std::string::npos)
      << html;
  auto third = html.find("<h2>3er lugar</h2>"), champ = html.find("<h2>Campeón: Caro</h2>");
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(html.find("<h2>Final</h2>"), third);
  EXPECT_LT(third, champ);
}

// A bracket match prints its score once played, and none without a result:
// pending, a draft, or a draft emptied again (stored as 0 and 0).
TEST_F(SheetsTest, BracketScoreOnlyOncePlayed) {
  struct Case {
    std::string name, set, score;
  };
  // Each case sets the winner, both scores and played_at, because all of them rewrite the same row
  // k1 and nothing of the previous result may remain.
  const Case cases[] = {
      {"played", "winner_id = 'u1', p1_score = 3, p2_score = 1, played_at = '2025-03-14T15:00:00Z'",
       "3–1"},
      {"pending", "winner_id = NULL, p1_score = NULL, p2_score = NULL, sets = NULL, played_at = NULL", ""},
      {"emptied draft", "winner_id = NULL, p1_score = 0, p2_score = 0, sets = '[]', played_at = NULL", ""},
      {"draft", "winner_id = NULL, p1_score = 1, p2_score = 0, sets = '[{\"p1\":11,\"p2\":9}]', played_at = NULL", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("UPDATE bracket_matches SET " + c.set + " WHERE id = 'k1'");
    std::string html = page("bracket", {{"category_id", "c1"}});
    EXPECT_NE(html.find("<td>Beto</td><td class=\"num once\">" + c.score + "</td><td class=\"num once\">2</td>"),
              std::string::npos)
        << html;
    if (c.score.empty()) {
      // The whole page can be searched for the en dash because k1 is the only bracket match the
      // seed gives a score.
      EXPECT_EQ(html.find("–"), std::string::npos);
    }
  }
}

// A tournament's date as the sheets write it: day-month-year; a text that is
// no such date stays as it is.
TEST(SheetRender, DayMonthYear) {
  EXPECT_EQ(sheetDay("2025-04-12"), "12-04-2025");
  // Nine characters, so the length check turns it away. The next one has ten but no dash at index
  // 4, and "2025-04-1x" has its dashes in place but fails on the last digit.
  EXPECT_EQ(sheetDay("2025-4-12"), "2025-4-12");
  EXPECT_EQ(sheetDay("12-04-2025"), "12-04-2025");
  EXPECT_EQ(sheetDay("2025-04-1x"), "2025-04-1x");
  EXPECT_EQ(sheetDay(""), "");
}

// What a slot shows when it has no player: its label, else an em dash.
TEST(SheetRender, SlotNameFallsBackToLabelThenDash) {
  // Nulls become false in the template data, so the player section and the label both render empty
  // and only the dash is left.
  Json slotNone = {{"player", nullptr}, {"source", nullptr}, {"source_label", nullptr}, {"seed", nullptr}};
  Json slotBye = {{"player", nullptr}, {"source", "bye"}, {"source_label", "BYE <x>"}, {"seed", nullptr}};
  // "no" is not an instant, so `sheetHour` gives an empty text and the hour cell just before the
  // dash stays blank.
  Json match = {{"label", "G"}, {"p1", slotNone}, {"p2", slotBye}, {"table_no", nullptr}, {"scheduled_at", "no"}};
  Json page = {{"Tournament", {{"name", "T"}, {"date", nullptr}}},
               {"Category", {{"name", "C"}, {"plan", "p"}}},
               {"Generated", "x"},
               {"Matches", Json::array({match})},
               {"SetCols", Json::array({0})}};
  auto html = renderSheet("round-sheet", page);
  ASSERT_TRUE(html) << html.error().text();
  EXPECT_NE(html->find("<td rowspan=\"2\" class=\"num once\"></td><td>—</td>"), std::string::npos) << *html;
  EXPECT_NE(html->find("<tr><td>BYE &lt;x&gt;</td>"), std::string::npos);
  // `renderSheet` has its own refusal of an unknown kind, reached only by a direct call like this:
  // the handler rejects such a kind before rendering.
  EXPECT_FALSE(renderSheet("other", page));
}

TEST_F(SheetsTest, Failures) {
  struct Case {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> query;
    int status;
    std::string body;
  };
  const std::string noCat = R"({"code":"CATEGORY_NOT_FOUND","msg":"category not found","status":"error"})"
                            "\n";
  // The category is looked up before the kind is examined, so "menu" with an unknown category is a
  // 404 and becomes a 422 only once the category exists. c2 exists, and fails only for its lack of
  // a bracket.
  const Case cases[] = {
      {"round-sheet", {}, 404, noCat},
      {"groups", {{"category_id", "zz"}}, 404, noCat},
      {"menu", {{"category_id", "zz"}}, 404, noCat},
      {"menu", {{"category_id", "c1"}}, 422,
       R"({"code":"INVALID_INPUT","msg":"se imprime round-sheet, groups o bracket","status":"error"})"
       "\n"},
      {"bracket", {{"category_id", "c2"}}, 404,
       R"({"code":"NO_BRACKET","msg":"la categoría todavía no tiene llave","status":"error"})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto res = print(c.kind, c.query);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.body);
  }
}

// Times of day in Santiago (summer UTC-3, winter UTC-4), and the fixed
// zone used when the database lacks it.
TEST(SheetZone, HoursAndFallback) {
  const SheetZone& z = sheetZone();
  // Needs a time-zone database on the machine running the test; without one the zone would be the
  // fixed "CLT".
  EXPECT_EQ(z.name, "America/Santiago");
  struct Case {
    std::string_view in, santiago, fixed;
  };
  // The two zones agree in March and differ by an hour in July: 03:05 UTC is 23:05 of the day
  // before at UTC-4 and 00:05 at UTC-3. An instant with its own offset is converted first,
  // 14:30-04:00 being 18:30 UTC. The last three give empty texts: nothing at all, a time without a
  // date, and a day that February does not have.
  const Case cases[] = {
      {"2025-03-14T14:30:00Z", "11:30", "11:30"},
      {"2025-07-14T14:30:00Z", "10:30", "11:30"},
      {"2025-07-14T03:05:00Z", "23:05", "00:05"},
      {"2025-07-14T14:30:00-04:00", "14:30", "15:30"},
      {"", "", ""},
      {"14:30", "", ""},
      {"2025-02-30T14:30:00Z", "", ""},
  };
  // The lookup of an unknown name throws, and `loadSheetZone` turns that into the fixed zone.
  SheetZone fixed = loadSheetZone("Nowhere/Nothing");
  EXPECT_EQ(fixed.name, "CLT");
  EXPECT_EQ(fixed.offsetAt(system_clock::now()), -10800s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sheetHour(z, c.in), c.santiago);
    EXPECT_EQ(sheetHour(fixed, c.in), c.fixed);
  }
  // 03:04 UTC less three hours is 00:04 on the same day; the small numbers also check the zero
  // padding and that the day comes before the month.
  EXPECT_EQ(sheetStamp(z, sys_days{2025y / 1 / 2} + 3h + 4min), "02-01-2025 00:04");
}

}  // namespace
}  // namespace quelvas::server
