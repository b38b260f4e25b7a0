/*
 * Checks the category draft from its settings to what they lead to: the planned structure with its
 * Spanish sentence, the JSON body, and the name checks a list of drafts must pass. Most tests are
 * tables: a `_data` slot fills rows, and Qt Test calls the slot of the same name once per row. A
 * row usually starts from the blank draft and edits only the settings it is about, so the
 * remaining numbers follow from 16 players in groups of 4. Expected values are written out by
 * hand, not computed with the code under test. The rows share no changing state, and the tests
 * need no order among themselves.
 */
#include "app/kit/category_drafts.hpp"

#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>

using namespace quelvas;
using namespace quelvas::kit;
using Format = CategoryDraft::Format;
using Plan = CategoryDraft::Plan;

// QFETCH and addColumn carry values through the meta-type system, so the types used as columns are
// declared here, at global scope and ahead of the first use. The last one lets a row hold "no
// problem" as an empty optional.
Q_DECLARE_METATYPE(CategoryDraft)
Q_DECLARE_METATYPE(Plan)
Q_DECLARE_METATYPE(Format)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Being constants at namespace scope, these can be used inside the capture-less lambdas that edit
// the drafts.
const auto gb = Format::groupsBracket;
const auto se = Format::singleElim;
const auto rr = Format::roundRobin;

// Plan fields in their order: format, groups, groupSize, smallerGroups,
// qualifiers, bracketSize, groupMatches, playInMatches, bracketMatches,
// thirdPlace, bestOfGroups, bestOfBracket.
Plan planOf(Format f, qint64 groups, qint64 size, qint64 smaller, qint64 qualifiers, qint64 bracket,
            qint64 groupMatches, qint64 playIn, qint64 bracketMatches, bool third, qint64 bestOfGroups,
            qint64 bestOfBracket) {
  // The braces fill Plan by position. Nearly all its fields are qint64, so a field added or moved
  // in the header can shift values here without a compile error; change both together.
  return {f,      groups, size,           smaller, qualifiers,   bracket,
          groupMatches, playIn, bracketMatches, third, bestOfGroups, bestOfBracket};
}

// The usual draft with `edit` applied.
template <class Edit>
CategoryDraft draft(Edit edit) {
  // Each row begins at 16 players, groups of 4, two qualifiers per group, best of 5, an automatic
  // bracket and a third-place match.
  CategoryDraft d;
  edit(d);
  return d;
}
}  // namespace

// In each pair of slots, the names and types given to addColumn must match those in QFETCH, which
// looks the values up by name at run time.
class CategoryDraftsTest : public QObject {
  Q_OBJECT

 private slots:
  // The plan follows the draw: the groups as the core plans them for the
  // cupo (evened out, so two sizes at most), the bracket as the core makes it
  // for the qualifiers, and only the matches that are played (a bye is none).
  void plan_data() {
    // Values are streamed into a row in the order of these columns; a plain string literal goes in
    // as a QString.
    QTest::addColumn<CategoryDraft>("draft");
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<QString>("sentence");
    // 32 players make 8 groups of 4 with 6 pairs each, so 48 group matches. Two from each group
    // give 16 entrants: 15 knockout matches plus third place make 16.
    QTest::newRow("Todo Competidor") << draft([](CategoryDraft& d) {
      d.name = "Todo Competidor";
      d.maxPlayers = 32;
    }) << planOf(gb, 8, 4, 0, 16, 16, 48, 0, 16, true, 5, 5)
                                     << "8 grupos de 4 · clasifican 16 · llave de 16 · al mejor de 5";
    // The group size is a wish, not a limit: asked for 3, the plan has four groups of 4 and
    // reports 4. That is 4 x 6 = 24 group matches, then 7 + 1 for 8 entrants.
    QTest::newRow("Novicios: 16 in groups of 3 make four of 4") << draft([](CategoryDraft& d) {
      d.name = "Novicios";
      d.groupSize = 3;
    }) << planOf(gb, 4, 4, 0, 8, 8, 24, 0, 8, true, 5, 5)
                                                             << "4 grupos de 4 · clasifican 8 · llave de 8 · al mejor de 5";
    // Here the groups come out smaller than asked. Eight groups also mean 16 qualifiers, where six
    // groups of 4 would have sent only 12.
    QTest::newRow("24 in groups of 4 make eight of 3") << draft([](CategoryDraft& d) { d.maxPlayers = 24; })
                                                       << planOf(gb, 8, 3, 0, 16, 16, 24, 0, 16, true, 5, 5)
                                                       << "8 grupos de 3 · clasifican 16 · llave de 16 · al mejor de 5";
    // groupSize is the larger size and smallerGroups counts the groups one short of it: 4 + 3 = 7
    // players, 6 + 3 = 9 group matches. Four entrants play two semifinals, a final and third
    // place.
    QTest::newRow("groups of two sizes") << draft([](CategoryDraft& d) { d.maxPlayers = 7; })
                                         << planOf(gb, 2, 4, 1, 4, 4, 9, 0, 4, true, 5, 5)
                                         << "1 grupo de 4 y 1 de 3 · clasifican 4 · llave de 4 · al mejor de 5";
    // 4 + 3 x 3 = 13 players and 6 + 3 x 3 = 15 matches. The draft still asks for a third place,
    // but without a bracket the plan reports false.
    QTest::newRow("one larger group, three smaller") << draft([](CategoryDraft& d) {
      d.maxPlayers = 13;
      d.format = rr;
    }) << planOf(rr, 4, 4, 3, 0, 0, 15, 0, 0, false, 5, 5)
                                                     << "1 grupo de 4 y 3 de 3 · la tabla decide · al mejor de 5";
    QTest::newRow("blank draft") << CategoryDraft() << planOf(gb, 4, 4, 0, 8, 8, 24, 0, 8, true, 5, 5)
                                 << "4 grupos de 4 · clasifican 8 · llave de 8 · al mejor de 5";
    // 8 x 3 = 24 entrants are 8 more than the bracket holds, so 8 play-in matches come first. The
    // bracket count includes them: 8 + 15 + 1 = 24.
    QTest::newRow("3 qualifiers into a fixed 16")
        << draft([](CategoryDraft& d) {
             d.maxPlayers = 32;
             d.qualifiersPerGroup = 3;
             d.bracketSize = 16;
           })
        << planOf(gb, 8, 4, 0, 24, 16, 48, 8, 24, true, 5, 5)
        << "8 grupos de 4 · clasifican 24 · llave de 16 · 8 de repechaje · al mejor de 5";
    // Four groups of 3 send all 12 players on. The automatic size rounds up to 16, leaving 4 byes:
    // 15 - 4 = 11 matches, plus third place, gives 12.
    QTest::newRow("byes are no matches") << draft([](CategoryDraft& d) {
      d.maxPlayers = 12;
      d.qualifiersPerGroup = 3;
    }) << planOf(gb, 4, 3, 0, 12, 16, 12, 0, 12, true, 5, 5)
                                         << "4 grupos de 3 · clasifican 12 · llave de 16 · al mejor de 5";
    // 64 comes down to 16, not to the 8 that the automatic size would give. The match count does
    // not depend on that: 8 entrants still need 7 matches, plus third place.
    QTest::newRow("a fixed bracket too big for its qualifiers is halved") << draft([](CategoryDraft& d) {
      d.bracketSize = 64;
    }) << planOf(gb, 4, 4, 0, 8, 16, 24, 0, 8, true, 5, 5)
                                                                          << "4 grupos de 4 · clasifican 8 · llave de 16 · al mejor de 5";
    // After groups, the sentence mentions the third place only when it is switched off; the rows
    // that keep it end at the best-of.
    QTest::newRow("without third place") << draft([](CategoryDraft& d) { d.thirdPlace = false; })
                                         << planOf(gb, 4, 4, 0, 8, 8, 24, 0, 7, false, 5, 5)
                                         << "4 grupos de 4 · clasifican 8 · llave de 8 · al mejor de 5 · sin 3er lugar";
    // With two different lengths the single best-of phrase splits in two, one for the groups and
    // one for the bracket.
    QTest::newRow("different best-of") << draft([](CategoryDraft& d) { d.bestOfGroups = 3; })
                                       << planOf(gb, 4, 4, 0, 8, 8, 24, 0, 8, true, 3, 5)
                                       << "4 grupos de 4 · clasifican 8 · llave de 8 · grupos al mejor de 3, "
                                          "llave al mejor de 5";
    // Two entrants play only a final, so there are no semifinal losers to meet for third place.
    // The plan reports false although the draft says true, and the sentence does not mention it.
    QTest::newRow("bracket of 2 counts no third place") << draft([](CategoryDraft& d) {
      d.maxPlayers = 8;
      d.qualifiersPerGroup = 1;
    }) << planOf(gb, 2, 4, 0, 2, 2, 12, 0, 1, false, 5, 5)
                                                        << "2 grupos de 4 · clasifican 2 · llave de 2 · al mejor de 5";
    QTest::newRow("a single group") << draft([](CategoryDraft& d) { d.maxPlayers = 4; })
                                    << planOf(gb, 1, 4, 0, 2, 2, 6, 0, 1, false, 5, 5)
                                    << "1 grupo de 4 · clasifican 2 · llave de 2 · al mejor de 5";
    // A lone entrant still gets the smallest bracket, 2, but nobody to play, so the bracket adds 0
    // matches.
    QTest::newRow("one qualifier of one group plays no bracket") << draft([](CategoryDraft& d) {
      d.maxPlayers = 4;
      d.qualifiersPerGroup = 1;
    }) << planOf(gb, 1, 4, 0, 1, 2, 6, 0, 0, false, 5, 5)
                                                                 << "1 grupo de 4 · clasifican 1 · llave de 2 · al mejor de 5";
    // Both settings are raised to 2, which gives one group with one match, and then a final
    // between the same two players.
    QTest::newRow("players below 2 plan for 2") << draft([](CategoryDraft& d) {
      d.maxPlayers = 0;
      d.groupSize = 1;
    }) << planOf(gb, 1, 2, 0, 2, 2, 1, 0, 1, false, 5, 5) << "1 grupo de 2 · clasifican 2 · llave de 2 · al mejor de 5";
    // The plan equals that of the blank draft: the unusable size is ignored, not reported.
    QTest::newRow("a bracket size the core does not keep is automatic")
        << draft([](CategoryDraft& d) { d.bracketSize = 1; }) << planOf(gb, 4, 4, 0, 8, 8, 24, 0, 8, true, 5, 5)
        << "4 grupos de 4 · clasifican 8 · llave de 8 · al mejor de 5";
    // 12 entrants need 11 matches, plus third place. With no groups, groupSize still carries the
    // draft's setting of 4, as in the other bracket-only rows.
    QTest::newRow("bracket alone, 12 players: 4 byes") << draft([](CategoryDraft& d) {
      d.maxPlayers = 12;
      d.format = se;
    }) << planOf(se, 0, 4, 0, 12, 16, 0, 0, 12, true, 5, 5)
                                                       << "llave de 16 · al mejor de 5 · con 3er lugar";
    // 24 entrants for 16 places give 8 play-in matches, then 15 in the bracket: 23 without a third
    // place.
    QTest::newRow("bracket alone, 24 into 16, no third place")
        << draft([](CategoryDraft& d) {
             d.maxPlayers = 24;
             d.format = se;
             d.bracketSize = 16;
             d.thirdPlace = false;
           })
        << planOf(se, 0, 4, 0, 24, 16, 0, 8, 23, false, 5, 5)
        << "llave de 16 · 8 de repechaje · al mejor de 5 · sin 3er lugar";
    // With no groups to play, the bracket's 7 fills both best-of fields and the draft's 3 is
    // dropped.
    QTest::newRow("bracket alone plays its bracket best-of") << draft([](CategoryDraft& d) {
      d.maxPlayers = 8;
      d.format = se;
      d.bestOfGroups = 3;
      d.bestOfBracket = 7;
    }) << planOf(se, 0, 4, 0, 8, 8, 0, 0, 8, true, 7, 7) << "llave de 8 · al mejor de 7 · con 3er lugar";
    // One of the three skips the semifinal, so there is only one semifinal loser and no
    // third-place match. A semifinal and the final make 2. With a bracket of 4 the sentence does
    // say so, unlike with a bracket of 2.
    QTest::newRow("bracket alone, 3 players: a semifinal bye, no third place") << draft([](CategoryDraft& d) {
      d.maxPlayers = 3;
      d.format = se;
    }) << planOf(se, 0, 4, 0, 3, 4, 0, 0, 2, false, 5, 5)
                                                                               << "llave de 4 · al mejor de 5 · sin 3er lugar";
    // The cupo of 1 is raised to 2 for the bracket alone as well.
    QTest::newRow("bracket alone, 2 players") << draft([](CategoryDraft& d) {
      d.maxPlayers = 1;
      d.format = se;
    }) << planOf(se, 0, 4, 0, 2, 2, 0, 0, 1, false, 5, 5)
                                              << "llave de 2 · al mejor de 5";
    // The mirror of the bracket-only rule: the groups' 3 fills both best-of fields and the
    // bracket's 7 is dropped.
    QTest::newRow("groups alone") << draft([](CategoryDraft& d) {
      d.format = rr;
      d.bestOfGroups = 3;
      d.bestOfBracket = 7;
    }) << planOf(rr, 4, 4, 0, 0, 0, 24, 0, 0, false, 3, 3)
                                  << "4 grupos de 4 · la tabla decide · al mejor de 3";
    // Two groups of 5 have 10 pairs each, 20 matches in all, so a group may end up two players
    // larger than asked.
    QTest::newRow("groups alone, 10 in groups of 3 make two of 5") << draft([](CategoryDraft& d) {
      d.maxPlayers = 10;
      d.groupSize = 3;
      d.format = rr;
    }) << planOf(rr, 2, 5, 0, 0, 0, 20, 0, 0, false, 5, 5) << "2 grupos de 5 · la tabla decide · al mejor de 5";
    // The plan caps the entrants at 1,000,000, which keeps the arithmetic in range. The bracket is
    // the next power of two, 1 << 20 = 1,048,576, and the matches are 999,999 plus third place.
    QTest::newRow("a cupo no category reaches counts without overflow") << draft([](CategoryDraft& d) {
      d.maxPlayers = std::numeric_limits<qint64>::max();
      d.format = se;
    }) << planOf(se, 0, 4, 0, 1'000'000, 1 << 20, 0, 0, 1'000'000, true, 5, 5)
                                                                        << "llave de 1048576 · al mejor de 5 · con 3er lugar";
  }
  void plan() {
    QFETCH(CategoryDraft, draft);
    QFETCH(Plan, plan);
    QFETCH(QString, sentence);
    // A failed QCOMPARE leaves the slot, so when the plan is wrong the sentence of that row is not
    // compared.
    QCOMPARE(draft.plan(), plan);
    QCOMPARE(draft.planSentence(), sentence);
  }

  void totalMatches_data() {
    QTest::addColumn<CategoryDraft>("draft");
    QTest::addColumn<qint64>("total");
    // 48 group matches and 16 in the bracket.
    QTest::newRow("Todo Competidor") << draft([](CategoryDraft& d) { d.maxPlayers = 32; }) << qint64(64);
    QTest::newRow("Novicios") << draft([](CategoryDraft& d) { d.groupSize = 3; }) << qint64(32);
    // Eight groups of 3 play 24 matches, and the bracket of 16 adds 15 plus third place.
    QTest::newRow("24 in groups of 4") << draft([](CategoryDraft& d) { d.maxPlayers = 24; }) << qint64(40);
    QTest::newRow("blank") << CategoryDraft() << qint64(32);
    // 8 play-in + 15 + third place = 24. Adding playInMatches to the total again would give 32.
    QTest::newRow("play-in counted once") << draft([](CategoryDraft& d) {
      d.maxPlayers = 24;
      d.format = se;
      d.bracketSize = 16;
    }) << qint64(24);
  }
  void totalMatches() {
    QFETCH(CategoryDraft, draft);
    QFETCH(qint64, total);
    QCOMPARE(draft.plan().totalMatches(), total);
  }

  void input_data() {
    QTest::addColumn<CategoryDraft>("draft");
    QTest::addColumn<bool>("selfRegistration");
    QTest::addColumn<bool>("requiresApproval");
    QTest::addColumn<QByteArray>("body");
    // An automatic bracket leaves the bracket_size key out altogether instead of sending null. The
    // line breaks inside these literals are plain JSON white space.
    QTest::newRow("groups and bracket, automatic")
        << draft([](CategoryDraft& d) { d.name = "Damas"; }) << false << true
        << QByteArray(R"({"name":"Damas","max_players":16,"group_size":4,"format":"groups_bracket",
            "best_of_groups":5,"best_of_bracket":5,"qualifiers_per_group":2,"third_place":true,
            "self_registration":false,"requires_approval":true})");
    QTest::newRow("bracket alone: its best-of twice, its size and third place") << draft([](CategoryDraft& d) {
      d.name = "Llave";
      d.format = se;
      d.bestOfGroups = 3;
      d.bestOfBracket = 7;
      d.bracketSize = 16;
      d.thirdPlace = false;
    }) << true << false << QByteArray(R"({"name":"Llave","max_players":16,"group_size":4,"format":"single_elim",
            "best_of_groups":7,"best_of_bracket":7,"qualifiers_per_group":2,"bracket_size":16,
            "third_place":false,"self_registration":true,"requires_approval":false})");
    // The bracket size set in the draft is left out, third_place turns false, and the groups'
    // best-of is sent for both.
    QTest::newRow("groups alone: no bracket, no third place") << draft([](CategoryDraft& d) {
      d.name = "Liga";
      d.format = rr;
      d.bestOfGroups = 3;
      d.bestOfBracket = 7;
      d.bracketSize = 8;
    }) << true << true << QByteArray(R"({"name":"Liga","max_players":16,"group_size":4,"format":"round_robin",
            "best_of_groups":3,"best_of_bracket":3,"qualifiers_per_group":2,"third_place":false,
            "self_registration":true,"requires_approval":true})");
    // The two best-of values and the bracket size disappear from the body when not accepted, while
    // max_players, group_size and qualifiers_per_group go out as they are, even 9 and 0.
    QTest::newRow("values outside the sets left out, others unchanged") << draft([](CategoryDraft& d) {
      d.name = "X";
      d.maxPlayers = 7;
      d.groupSize = 9;
      d.bestOfGroups = 4;
      d.bestOfBracket = 9;
      d.qualifiersPerGroup = 0;
      d.bracketSize = 12;
    }) << false << false << QByteArray(R"({"name":"X","max_players":7,"group_size":9,"format":"groups_bracket",
            "qualifiers_per_group":0,"third_place":true,"self_registration":false,"requires_approval":false})");
    // 128 is not among the editor's bracket options and is still sent: the set input() accepts is
    // wider than bracketSizeOptions.
    QTest::newRow("sizes 4 and 128 are sent") << draft([](CategoryDraft& d) {
      d.name = "Y";
      d.bracketSize = 128;
    }) << false << false << QByteArray(R"({"name":"Y","max_players":16,"group_size":4,
            "format":"groups_bracket","best_of_groups":5,"best_of_bracket":5,"qualifiers_per_group":2,
            "bracket_size":128,"third_place":true,"self_registration":false,"requires_approval":false})");
    // The body carries the setting, not its outcome: plan() may drop the third place for a small
    // bracket, input() does not.
    QTest::newRow("third place kept whatever the size") << draft([](CategoryDraft& d) {
      d.name = "Z";
      d.maxPlayers = 4;
      d.bracketSize = 4;
    }) << false << false << QByteArray(R"({"name":"Z","max_players":4,"group_size":4,"format":"groups_bracket",
            "best_of_groups":5,"best_of_bracket":5,"qualifiers_per_group":2,"bracket_size":4,
            "third_place":true,"self_registration":false,"requires_approval":false})");
    // Trimming at the end stops at the line break, so the em space and the blank before it stay
    // inside the name. In the raw literal the escapes reach the JSON parser untouched, which
    // decodes them.
    QTest::newRow("blanks trimmed, line breaks kept")
        << draft([](CategoryDraft& d) { d.name = "\t\u00a0 Sub-13\u2003 \n "; }) << false << true
        << QByteArray(R"({"name":"Sub-13\u2003 \n","max_players":16,"group_size":4,"format":"groups_bracket",
            "best_of_groups":5,"best_of_bracket":5,"qualifiers_per_group":2,"third_place":true,
            "self_registration":false,"requires_approval":true})");
    // input() does not refuse a nameless draft; it sends the key with an empty text.
    // draftsProblem() is what reports such a name.
    QTest::newRow("only blanks: an empty name") << draft([](CategoryDraft& d) { d.name = " \t "; }) << false << true
                                                << QByteArray(R"({"name":"","max_players":16,"group_size":4,
            "format":"groups_bracket","best_of_groups":5,"best_of_bracket":5,"qualifiers_per_group":2,
            "third_place":true,"self_registration":false,"requires_approval":true})");
  }
  void input() {
    QFETCH(CategoryDraft, draft);
    QFETCH(bool, selfRegistration);
    QFETCH(bool, requiresApproval);
    QFETCH(QByteArray, body);
    // Both sides are compared as parsed JSON, so key order and spacing do not matter, but a key
    // too many or too few fails. The message prints the body that was produced.
    const auto sent = nlohmann::json::parse(wire::requestBody(draft.input(selfRegistration, requiresApproval)));
    const auto want = nlohmann::json::parse(body.toStdString());
    QVERIFY2(sent == want, sent.dump().c_str());
  }

  void formats_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("hint");
    QTest::newRow("groups and bracket") << gb << "groups_bracket"
                                        << "Grupos y llave"
                                        << "Fase de grupos y después una llave con los clasificados.";
    QTest::newRow("bracket alone") << se << "single_elim"
                                   << "Solo llave"
                                   << "Eliminación directa desde el primer partido, sembrada por ranking.";
    QTest::newRow("groups alone") << rr << "round_robin"
                                  << "Solo grupos"
                                  << "Todos contra todos dentro de cada grupo; la tabla es el resultado final.";
  }
  void formats() {
    QFETCH(Format, format);
    QFETCH(QString, raw);
    QFETCH(QString, label);
    QFETCH(QString, hint);
    // The fetched locals `label` and `hint` hide the functions of the same name, hence the kit::
    // below.
    QCOMPARE(rawValue(format), raw);
    QCOMPARE(kit::label(format), label);
    QCOMPARE(kit::hint(format), hint);
    QCOMPARE(formatFromRaw(raw), std::optional(format));
    // Reading the API text is case-sensitive: "GROUPS_BRACKET" gives nothing.
    QVERIFY(!formatFromRaw(raw.toUpper()));
  }

  void formatsInOrder() {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(CategoryDraft::allFormats, (std::array{gb, se, rr}));
    QVERIFY(!formatFromRaw(""));
  }

  void presets() {
    // Held by reference, so that the ids seen here can be compared with those of later calls.
    const auto& presets = CategoryDraft::presets();
    QStringList names;
    QList<qint64> sizes, groupSizes;
    for (const auto& p : presets) {
      names << p.name;
      sizes << p.maxPlayers;
      groupSizes << p.groupSize;
      QCOMPARE(p.format, gb);
      QCOMPARE(p.bestOfGroups, qint64(5));
      QCOMPARE(p.bestOfBracket, qint64(5));
      QCOMPARE(p.qualifiersPerGroup, qint64(2));
      QVERIFY(!p.bracketSize);
      QVERIFY(p.thirdPlace);
    }
    QCOMPARE(names,
             (QStringList{"Todo Competidor", "Damas", "Varones", "Sub-13", "Sub-15", "Sub-18", "Senior", "Novicios"}));
    QCOMPARE(sizes, (QList<qint64>{32, 16, 32, 16, 16, 16, 16, 16}));
    // Only "Novicios" asks for groups of 3; by the plan rows above, its 16 players still end up in
    // groups of 4.
    QCOMPARE(groupSizes, (QList<qint64>{4, 4, 4, 4, 4, 4, 4, 3}));
    // Made once: the same ids on every use, each its own.
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < presets.size(); ++i) {
      QCOMPARE(CategoryDraft::presets()[i].id, presets[i].id);
      ids.insert(presets[i].id);
    }
    // The set drops repeated ids, so equal sizes prove that no two presets share one.
    QCOMPARE(ids.size(), presets.size());
  }

  void equalityIgnoresTheID() {
    // Same arguments, yet each construction draws its own id from the member's default.
    const CategoryDraft a("Damas"), b("Damas");
    QVERIFY(a.id != b.id);
    QVERIFY(a == b);
    // Spelling out every argument pins the constructor's defaults: changing one of them breaks
    // this line.
    QVERIFY(a == CategoryDraft("Damas", 16, 4, gb, 5, 5, 2, std::nullopt, true));
    // Each entry differs from `a` in exactly one setting, in the constructor's order, so a setting
    // forgotten by operator== shows up. A new setting needs its own entry. The first entry shows
    // that equality minds letter case, unlike sameCategoryName().
    const QList<CategoryDraft> others{CategoryDraft("damas"),
                                      CategoryDraft("Damas", 8),
                                      CategoryDraft("Damas", 16, 3),
                                      CategoryDraft("Damas", 16, 4, se),
                                      CategoryDraft("Damas", 16, 4, gb, 3),
                                      CategoryDraft("Damas", 16, 4, gb, 5, 3),
                                      CategoryDraft("Damas", 16, 4, gb, 5, 5, 1),
                                      CategoryDraft("Damas", 16, 4, gb, 5, 5, 2, 8),
                                      CategoryDraft("Damas", 16, 4, gb, 5, 5, 2, std::nullopt, false)};
    for (const auto& o : others) QVERIFY(!(a == o));
  }

  void sameCategoryName_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("letter case") << "Sub-13"
                                 << "sub-13" << true;
    QTest::newRow("capitals") << "SENIOR"
                              << "Senior" << true;
    // One code point against "e" plus a combining accent: the texts differ in length and still
    // count as the same name.
    QTest::newRow("composed and decomposed") << "Jos\u00e9"
                                             << "Jose\u0301" << true;
    // Needs both steps at once, lower-casing and canonical equivalence; either one alone would
    // leave the two texts different.
    QTest::newRow("decomposed capital") << "JOSE\u0301"
                                        << "jos\u00e9" << true;
    // End blanks count here, while draftsProblem() removes them before comparing.
    QTest::newRow("blank in front") << " Senior"
                                    << "Senior" << false;
    QTest::newRow("blank after") << "Damas "
                                 << "Damas" << false;
    QTest::newRow("hyphen and space") << "Sub-13"
                                      << "Sub 13" << false;
    QTest::newRow("accent matters") << "Jose"
                                    << "José" << false;
  }
  void sameCategoryName() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Checked both ways round, since the comparison must be symmetric. The kit:: is needed because
    // this slot has the function's name.
    QCOMPARE(kit::sameCategoryName(a, b), same);
    QCOMPARE(kit::sameCategoryName(b, a), same);
  }

  // The letters that show, by the core's rule: one per user-perceived
  // character that holds something drawn.
  void visibleLetters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("letters");
    QTest::newRow("empty") << "" << 0;
    // The names are written as UTF-16 escapes, so that characters which draw nothing can be told
    // apart in the source.
    QTest::newRow("spaces") << QString::fromUtf16(u" \t\u00a0\u3000") << 0;
    QTest::newRow("zero-width and joiners") << QString::fromUtf16(u"\u200B\u200C\u200D\u2060\uFEFF") << 0;
    QTest::newRow("direction marks and a variation selector") << QString::fromUtf16(u"\u200E\u200F\uFE0F") << 0;
    QTest::newRow("Hangul filler") << QString::fromUtf16(u"\u3164") << 0;
    QTest::newRow("inner space") << "Ana Li" << 5;
    QTest::newRow("decomposed accent is one") << QString::fromUtf16(u"e\u0301") << 1;
    // Three emoji and two joiners take 8 UTF-16 units and count as one, so neither size() nor a
    // count of code points would do.
    QTest::newRow("family emoji is one") << QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467") << 1;
    QTest::newRow("flag is one") << QString::fromUtf16(u"\U0001F1E8\U0001F1F1") << 1;
    // The direction marks at both ends are skipped and the three letters between them counted.
    QTest::newRow("Arabic between marks") << QString::fromUtf16(u"\u200F\u0639\u0644\u064A\u200F") << 3;
    QTest::newRow("Hebrew") << QString::fromUtf16(u"\u05D3\u05D5\u05D3") << 3;
    QTest::newRow("braille blank") << QString::fromUtf16(u"\u2800") << 0;
    QTest::newRow("braille blanks") << QString::fromUtf16(u"\u2800\u2800\u2800\u2800") << 0;
    QTest::newRow("acute alone") << QString::fromUtf16(u"\u0301") << 0;
    QTest::newRow("marks alone") << QString::fromUtf16(u"\u0301\u0308\u0327") << 0;
    // A space or a braille blank is no base for a mark, so each pair still counts as nothing.
    QTest::newRow("marks on spaces") << QString::fromUtf16(u" \u0301 \u0308\u2800\u0327") << 0;
    QTest::newRow("decomposed name") << QString::fromUtf16(u"Jose\u0301") << 4;
    // M, u, ñ, o, z, Ç and e: the two marks join their letters and the space is left out.
    QTest::newRow("NFD name") << QString::fromUtf16(u"Mun\u0303oz C\u0327e") << 7;
    // The leading accent has no base and adds nothing, but it does not take the following "A" with
    // it either.
    QTest::newRow("mark at the start of a name") << QString::fromUtf16(u"\u0301Ana") << 3;
  }
  void visibleLetters() {
    QFETCH(QString, name);
    QFETCH(int, letters);
    QCOMPARE(kit::visibleLetters(name), letters);
  }

  void draftsProblem_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<std::optional<QString>>("problem");
    // `none` stays empty and stands for a list that passes; the other three are the exact
    // messages.
    const std::optional<QString> none, empty = "Agrega al menos una categoría.",
                                       unnamed = "Hay una categoría sin nombre.",
                                       twice = "Hay dos categorías con el mismo nombre.";
    QTest::newRow("no category") << QStringList{} << empty;
    QTest::newRow("different names") << QStringList{"Damas", "Varones", "Sub-13"} << none;
    QTest::newRow("case and end blanks") << QStringList{"Damas", "damas "} << twice;
    QTest::newRow("tab and no-break space at the ends") << QStringList{"\tSenior\u00a0", "Senior"} << twice;
    QTest::newRow("composed and decomposed") << QStringList{"Jos\u00e9", "Jose\u0301"} << twice;
    QTest::newRow("inner difference") << QStringList{"Sub-13", "Sub 13"} << none;
    // The missing name is reported although the duplicates come earlier in the list, so the order
    // of the checks decides, not the position of the drafts.
    QTest::newRow("blank name before duplicates") << QStringList{"Damas", "Damas", "   "} << unnamed;
    QTest::newRow("empty name") << QStringList{""} << unnamed;
    // Trimming space separators leaves these characters in place, so a test for an empty trimmed
    // text would let this name pass.
    QTest::newRow("zero-width name") << QStringList{"Damas", QString::fromUtf16(u"\u200B\u2060")} << unnamed;
  }
  void draftsProblem() {
    QFETCH(QStringList, names);
    QFETCH(std::optional<QString>, problem);
    QList<CategoryDraft> drafts;
    // Only the names vary; the other settings keep the constructor's defaults.
    for (const auto& n : names) drafts << CategoryDraft(n);
    QCOMPARE(kit::draftsProblem(drafts), problem);
  }
};

// The main function made here sets up a core application without a GUI. The generated .moc has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CategoryDraftsTest)
#include "category_drafts_test.moc"
