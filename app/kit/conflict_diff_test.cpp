/*
 * Checks the texts the conflicts sheet shows, from a single JSON value up to a whole item and its
 * notes. Qt Test runs a slot with a matching _data slot once per row of that table, and the other
 * slots once. Rows are written as JSON text and parsed inside the test, so a number keeps the
 * spelling under test (16 against 16.0). Lists of changes are flattened to strings or compared
 * whole, which checks their order along with their content.
 */
#include "app/kit/conflict_diff.hpp"

#include <QTest>

// QTest::addColumn and QFETCH carry the cascade inside a QVariant, so its type must be known to
// Qt's meta-type system. The macro specialises a Qt template and therefore stands outside any
// namespace, ahead of the first use.
Q_DECLARE_METATYPE(quelvas::wire::ConflictCascade)

using namespace quelvas;
using namespace quelvas::kit;

namespace {
// Reads up to the terminating null, which constData() of a QByteArray cell provides.
wire::Json parse(const char* text) { return wire::Json::parse(text); }

// A change as one line "field|label|local|server", for readable tables.
QStringList lines(const QList<FieldChange>& changes) {
  QStringList out;
  // Order is kept as received, so comparing the result also checks the sorting.
  for (const auto& c : changes) out << QStringList{c.field, c.label, c.local, c.server}.join('|');
  return out;
}
}  // namespace

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc must be included after
// it; without that the slots would not link or be found by the test runner.
class ConflictDiffTest : public QObject {
  Q_OBJECT

 private slots:
  void displayValue_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("shown");
    // The bare literal goes through QTest's const char* overload, which builds a QString from
    // UTF-8. That is why it fits a QString column and why accents and the dash survive.
    QTest::newRow("null") << QByteArray("null") << "—";
    QTest::newRow("true") << QByteArray("true") << "sí";
    QTest::newRow("false") << QByteArray("false") << "no";
    // The raw string holds just two quote marks, the JSON empty text. It shows the same dash as
    // null, which is what makes the two equal when rows are compared.
    QTest::newRow("empty text") << QByteArray(R"("")") << "—";
    // Blanks are not trimmed: a text of three spaces is a value, unlike the empty one.
    QTest::newRow("spaces kept") << QByteArray(R"("   ")") << "   ";
    // displayValue is given no column or table, so it cannot translate a code or format a date;
    // that happens in changes().
    QTest::newRow("text as it is") << QByteArray(R"("in_progress")") << "in_progress";
    QTest::newRow("date not formatted") << QByteArray(R"("2025-03-07T14:00:00Z")") << "2025-03-07T14:00:00Z";
    QTest::newRow("integer") << QByteArray("16") << "16";
    QTest::newRow("negative") << QByteArray("-3") << "-3";
    QTest::newRow("whole float") << QByteArray("16.0") << "16";
    QTest::newRow("negative whole float") << QByteArray("-2.0") << "-2";
    QTest::newRow("fraction") << QByteArray("2.5") << "2.5";
    QTest::newRow("tenth") << QByteArray("0.1") << "0.1";
    // The two ends of the signed 64-bit range must keep their last digit. A double has 53 bits of
    // precision, so a detour through one would turn ...807 into ...808.
    QTest::newRow("largest integer") << QByteArray("9223372036854775807") << "9223372036854775807";
    QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << "-9223372036854775808";
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << "9223372036854775808";
    // One past the largest signed 64-bit integer, so casting this float to qint64 would overflow.
    // Its text must equal that of the integer spelling above, or the two would count as a change.
    QTest::newRow("2^63 as float") << QByteArray("9223372036854775808.0") << "9223372036854775808";
    // Too large even for an unsigned 64-bit integer, yet still written in full digits; 1e20 below
    // already takes the exponent form.
    QTest::newRow("2^64") << QByteArray("18446744073709551616") << "18446744073709551616";
    QTest::newRow("1e20") << QByteArray("1e20") << "1e+20";
    QTest::newRow("1e308") << QByteArray("1e308") << "1e+308";
    QTest::newRow("-1e308") << QByteArray("-1e308") << "-1e+308";
    QTest::newRow("sets") << QByteArray(R"([{"p1":11,"p2":7},{"p1":9,"p2":11}])") << "11-7 9-11";
    // A side that is missing reads like a side that is null: 11 and a dash.
    QTest::newRow("set missing a side") << QByteArray(R"([{"p1":11}])") << "11-—";
    QTest::newRow("set of null sides") << QByteArray(R"([{"p1":null,"p2":null}])") << "—-—";
    // An empty list gives empty text here, not the dash. In an item's lines an empty sets list
    // does show as the dash, as aResultGoesWithItsPlayers expects.
    QTest::newRow("empty list") << QByteArray("[]") << "";
    // One element that is not a set takes the list out of the "11-7" form: the object falls back
    // to its JSON text, the null to its dash, joined with a comma.
    QTest::newRow("set and null") << QByteArray(R"([{"p1":11},null])") << R"({"p1":11}, —)";
    QTest::newRow("plain list") << QByteArray(R"([1,"a",true,16.0])") << "1, a, sí, 16";
    // The inner lists become "1, 2" and "", and joining them leaves the trailing comma and space.
    QTest::newRow("nested list") << QByteArray(R"([[1,2],[]])") << "1, 2, ";
    // Keys stay in the order they arrived, b before a, and the ñ is not escaped.
    QTest::newRow("object names its keys and values") << QByteArray(R"({"b":1,"a":"ñ"})") << R"({"b":1,"a":"ñ"})";
  }
  void displayValue() {
    QFETCH(QByteArray, json);
    QFETCH(QString, shown);
    // The kit:: qualifier is required: inside the class the plain name finds this slot and hides
    // the free function.
    QCOMPARE(kit::displayValue(parse(json.constData())), shown);
  }

  void fieldChanges_data() {
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("both absent") << QByteArray("null") << QByteArray("null") << QStringList{};
    QTest::newRow("new online") << QByteArray("null") << QByteArray(R"({"id":"x","name":"Damas","max_players":16})")
                                << QStringList{"max_players|Cupo|(no existe)|16", "name|Nombre|(no existe)|Damas"};
    // The null seed is listed although it holds nothing, because its dash differs from the
    // "(borrado)" of a row that is gone.
    QTest::newRow("deleted online") << QByteArray(R"({"id":"x","status":"approved","seed":null})") << QByteArray("null")
                                    << QStringList{"status|Estado|approved|(borrado)", "seed|Siembra|—|(borrado)"};
    // An empty object is a row that exists without the key, so the other side reads as a dash and
    // not as "(borrado)".
    QTest::newRow("key on one side only")
        << QByteArray(R"({"city":"Talca"})") << QByteArray(R"({})") << QStringList{"city|Comuna|Talca|—"};
    QTest::newRow("null on one side, missing on the other")
        << QByteArray(R"({"city":null,"venue_name":""})") << QByteArray(R"({})") << QStringList{};
    QTest::newRow("null and empty text are the same")
        << QByteArray(R"({"city":null})") << QByteArray(R"({"city":""})") << QStringList{};
    QTest::newRow("16 and 16.0 are the same")
        << QByteArray(R"({"max_players":16})") << QByteArray(R"({"max_players":16.0})") << QStringList{};
    QTest::newRow("2^63 and 2^63.0 are the same")
        << QByteArray(R"({"entry_fee_clp":9223372036854775808})")
        << QByteArray(R"({"entry_fee_clp":9223372036854775808.0})") << QStringList{};
    // Subtracting these would give 2e308, beyond the range of a double. Comparing the display
    // texts avoids that arithmetic.
    QTest::newRow("huge numbers") << QByteArray(R"({"entry_fee_clp":1e308})")
                                  << QByteArray(R"({"entry_fee_clp":-1e308})")
                                  << QStringList{"entry_fee_clp|Valor|1e+308|-1e+308"};
    QTest::newRow("booleans") << QByteArray(R"({"third_place":true})") << QByteArray(R"({"third_place":false})")
                              << QStringList{"third_place|3er lugar|sí|no"};
    QTest::newRow("only the id differs") << QByteArray(R"({"id":"a","name":"x"})")
                                         << QByteArray(R"({"id":"b","name":"x"})") << QStringList{};
    // fieldChanges has no names to look links up in, so category_id shows its raw value; id
    // differs too but stays out.
    QTest::newRow("links and places are listed: Aceptar takes them")
        << QByteArray(R"({"id":"a","round":1,"position":2,"slug":"x","p1_source":"seed","category_id":"c1"})")
        << QByteArray(R"({"id":"b","round":2,"position":3,"slug":"y","p1_source":"bye","category_id":"c2"})")
        << QStringList{"category_id|Categoría|c1|c2", "slug|Dirección en el sitio|x|y",
                       "p1_source|Origen jugador 1|seed|bye", "position|Posición|2|3", "round|Ronda|1|2"};
    // p1_score is equal on both sides and is left out, while the shorter list of sets counts as
    // one changed value.
    QTest::newRow("sets") << QByteArray(R"({"sets":[{"p1":11,"p2":7},{"p1":9,"p2":11}],"p1_score":1})")
                          << QByteArray(R"({"sets":[{"p1":11,"p2":7}],"p1_score":1})")
                          << QStringList{"sets|Planilla|11-7 9-11|11-7"};
    // Without a label the column name stands in. Its lower-case n (U+006E) comes after the V of
    // "Valor" (U+0056), so it lands last.
    QTest::newRow("unlabelled column last, after Valor")
        << QByteArray(R"({"notes":"a","entry_fee_clp":1,"address":"x"})")
        << QByteArray(R"({"notes":"b","entry_fee_clp":2,"address":"y"})")
        << QStringList{"address|Dirección|x|y", "entry_fee_clp|Valor|1|2", "notes|notes|a|b"};
    // The digit 3 sorts before letters, "Grupos al" before "Grupos de", and "Jugado" before
    // "Jugador 1" because it is a prefix of it. The two adjacent raw strings join into one JSON
    // text.
    QTest::newRow("code point order of labels")
        << QByteArray(R"({"played_at":"a","p1_id":"a","group_size":3,"best_of_groups":3,"rules_md":"a",)"
                      R"("third_place":true})")
        << QByteArray(R"({"played_at":"b","p1_id":"b","group_size":4,"best_of_groups":5,"rules_md":"b",)"
                      R"("third_place":false})")
        << QStringList{"third_place|3er lugar|sí|no", "rules_md|Bases|a|b",   "best_of_groups|Grupos al mejor de|3|5",
                       "group_size|Grupos de|3|4",    "played_at|Jugado|a|b", "p1_id|Jugador 1|a|b"};
    // An accented letter sorts after the plain one ("Inscripcion" before
    // "Inscripción"), not beside it as a locale would have it.
    QTest::newRow("accents after plain letters")
        << QByteArray(R"({"Inscripcion z":1,"self_registration":true,"registration_opens_at":"a"})")
        << QByteArray(R"({"Inscripcion z":2,"self_registration":false,"registration_opens_at":"b"})")
        << QStringList{"Inscripcion z|Inscripcion z|1|2", "registration_opens_at|Inscripción abre|a|b",
                       "self_registration|Inscripción desde la página|sí|no"};
    // One side spells é as U+00E9, the other as e followed by U+0301. A comparison of raw code
    // units would list the name as changed.
    QTest::newRow("canonically equal texts are equal")
        << QByteArray(R"({"name":"Jos\u00e9"})") << QByteArray(R"({"name":"Jose\u0301"})") << QStringList{};
  }
  void fieldChanges() {
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, server);
    QFETCH(QStringList, changes);
    QCOMPARE(lines(kit::fieldChanges(parse(local.constData()), parse(server.constData()))), changes);
  }

  // Labels compared by code point: a character above U+FFFF sorts after
  // U+E000..U+FFFF, which QString's own UTF-16 order gets wrong.
  void columnsSortByCodePoint() {
    // Both keys lack a label and are missing from the other row, so both are listed under their
    // own names. In UTF-16 the first begins with the unit D83D, below FFEE, and would wrongly come
    // first; as code points 1F600 is the larger.
    const auto got = kit::fieldChanges(parse(R"({"\ud83d\ude00":1,"\uffee":1})"), parse(R"({})"));
    // QCOMPARE leaves the slot on failure, so the indexing below never runs on a shorter list.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].field, QStringLiteral("\uffee"));
    QCOMPARE(got[1].field, QString::fromUcs4(U"\U0001F600"));
  }

  // An item lists the fields its rows differed in when it was filed, each
  // with the value this computer holds now beside the web's: a field changed
  // here since is not listed, one the web changed shows today's value.
  void anItemsLinesAreItsFiledFieldsWithTodaysValues() {
    // At filing, 16 against 24 differs and "Damas" matches, so max_players alone becomes a line.
    // Its local text is then taken from the current row, 20, and "Damas B" goes unlisted.
    const auto filed = parse(R"({"id":"c","max_players":16,"name":"Damas"})");
    const auto web = parse(R"({"id":"c","max_players":24,"name":"Damas"})");
    wire::ConflictItem item{"categories", "Categoría · Damas", filed, web,
                            parse(R"({"id":"c","max_players":20,"name":"Damas B"})")};
    const auto got = kit::changes(item);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    QCOMPARE(got, (QList<FieldChange>{{"max_players", "Cupo", "20", "24"}}));
    QCOMPARE(got[0].id(), QStringLiteral("max_players"));
    QVERIFY(kit::itemNote(item).isEmpty());
    // Deleted here since: "Aceptar" writes the web's whole row, and the card
    // shows all of it.
    item.current = nullptr;
    // With no current row the filed difference no longer limits the lines: name appears too,
    // though it was equal at filing. The id still does not.
    QCOMPARE(kit::changes(item), (QList<FieldChange>{{"max_players", "Cupo", "(no existe)", "24"},
                                                     {"name", "Nombre", "(no existe)", "Damas"}}));
    // Just the opening words are pinned; the rest of the note can change without failing here.
    QVERIFY2(kit::itemNote(item).startsWith(QStringLiteral("Se vuelve a crear")), qPrintable(kit::itemNote(item)));
    // With no row on any side there is nothing to list, and the call must cope with three nulls.
    QCOMPARE(kit::changes(wire::ConflictItem{"categories", "", nullptr, nullptr, nullptr}), QList<FieldChange>{});
    QCOMPARE(kit::itemNote(wire::ConflictItem{"categories", "", filed, filed, filed}),
             QStringLiteral("Sin diferencias: «Aceptar» no cambia nada de esta fila."));
  }

  // Every value in the organiser's words: codes as the screens' labels,
  // instants and dates as the screens write them (in Santiago), a place of
  // the bracket as the bracket tab says it (one line), a category reopened.
  void valuesInTheOrganisersWords_data() {
    // The table is a column of its own because item texts are worded per table, such as a status
    // of tournaments or of registrations.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("here");
    QTest::addColumn<QByteArray>("web");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("a tournament's status") << "tournaments" << QByteArray(R"({"status":"finished"})")
                                           << QByteArray(R"({"status":"in_progress"})")
                                           << QStringList{"Estado|Finalizado|En juego"};
    QTest::newRow("a category's format")
        << "categories" << QByteArray(R"({"format":"groups_bracket"})") << QByteArray(R"({"format":"single_elim"})")
        << QStringList{"Formato|Grupos y llave|Solo llave"};
    // 19:05:43 UTC is 16:05 in Santiago, three hours behind in December, and the seconds are
    // dropped. The null reads as a reopening because it stands on the web's side.
    QTest::newRow("a category reopened")
        << "categories" << QByteArray(R"({"closed_at":"2026-12-17T19:05:43Z"})") << QByteArray(R"({"closed_at":null})")
        << QStringList{"Cerrada|17 de diciembre 2026, 16:05|Reabre la categoría"};
    // The same null on this computer's side reads "Abierta" instead. 22:30 UTC becomes 19:30, as
    // summer time still holds on 8 March.
    QTest::newRow("a category closed")
        << "categories" << QByteArray(R"({"closed_at":null})") << QByteArray(R"({"closed_at":"2025-03-08T22:30:00Z"})")
        << QStringList{"Cerrada|Abierta|8 de marzo 2025, 19:30"};
    // A null instant outside closed_at has no special wording and stays a dash.
    QTest::newRow("a registration reviewed")
        << "registrations" << QByteArray(R"({"status":"pending","reviewed_at":null})")
        << QByteArray(R"({"status":"approved","reviewed_at":"2025-03-08T13:05:00Z"})")
        << QStringList{"Estado|Por aprobar|Aprobada", "Revisada|—|8 de marzo 2025, 10:05"};
    // A plain date must not pass through a time zone: midnight UTC on the 8th would be the evening
    // of the 7th in Santiago.
    QTest::newRow("a tournament's date") << "tournaments" << QByteArray(R"({"date":"2025-03-08"})")
                                         << QByteArray(R"({"date":"2025-03-15"})")
                                         << QStringList{"Fecha|8 de marzo 2025|15 de marzo 2025"};
    // Two columns differ, p1_source and p1_source_ref, but they describe one place and give one
    // line.
    QTest::newRow("a place of the bracket, one line")
        << "bracket_matches" << QByteArray(R"({"p1_source":"seed","p1_source_ref":null})")
        << QByteArray(R"({"p1_source":"group_winner","p1_source_ref":"g1"})")
        << QStringList{"Origen jugador 1|Sembrado|Clasificado del Grupo A"};
    QTest::newRow("a club's short name") << "clubs" << QByteArray(R"({"short_name":"CTT"})")
                                         << QByteArray(R"({"short_name":"CT Talca"})")
                                         << QStringList{"Nombre corto|CTT|CT Talca"};
  }
  void valuesInTheOrganisersWords() {
    QFETCH(QString, table);
    QFETCH(QByteArray, here);
    QFETCH(QByteArray, web);
    QFETCH(QStringList, lines);
    // The filed row and the current row are the same here, so the local text is the wording of the
    // "here" cell.
    wire::ConflictItem item{table.toStdString(), "", parse(here.constData()), parse(web.constData()),
                            parse(here.constData())};
    // A place is looked up by its source and reference joined with a bar; a null reference leaves
    // the part after the bar empty, as in "seed|".
    item.names = parse(R"({"seed|":"Sembrado","group_winner|g1":"Clasificado del Grupo A"})");
    QStringList got;
    for (const auto& c : kit::changes(item)) got << QStringList{c.label, c.local, c.server}.join('|');
    QCOMPARE(got, lines);
  }

  // A match whose players the web changed takes the web's result with them
  // when the one here differs (played by other players): the card lists it
  // and says so. With the same players, a result entered here stays.
  void aResultGoesWithItsPlayers() {
    // At filing p2_id alone differs, b against c; neither side has a result yet.
    const auto filed = parse(R"({"id":"m","p1_id":"a","p2_id":"b","sets":[],"p1_score":null,"played_at":null})");
    const auto web = parse(R"({"id":"m","p1_id":"a","p2_id":"c","sets":[],"p1_score":null,"played_at":null})");
    const auto here = parse(
        R"({"id":"m","p1_id":"a","p2_id":"b","sets":[{"p1":11,"p2":5}],"p1_score":1,"played_at":"2025-03-08T13:05:00Z"})");
    wire::ConflictItem item{"group_matches", "", filed, web, here};
    item.names = parse(R"({"a":"Ana","b":"Bea","c":"Carla"})");
    QStringList got;
    for (const auto& c : kit::changes(item)) got << QStringList{c.label, c.local, c.server}.join('|');
    // One line comes from the filed difference, "Jugador 2". The other three are result fields,
    // added because the result here, 11-5, differs from the web's empty one.
    QCOMPARE(got, (QStringList{"Jugado|8 de marzo 2025, 10:05|—", "Jugador 2|Bea|Carla", "Planilla|11-5|—",
                               "Sets jugador 1|1|—"}));
    QVERIFY2(kit::itemNote(item).contains(QStringLiteral("se jugó con otros jugadores")), qPrintable(kit::itemNote(item)));
    // Now the web has the same two players and just a table number more. That is the single line,
    // and the 11-5 entered here is neither listed nor mentioned in the note.
    item.server = parse(R"({"id":"m","p1_id":"a","p2_id":"b","table_no":4,"sets":[],"p1_score":null})");
    QCOMPARE(kit::changes(item).size(), 1);
    QVERIFY(kit::itemNote(item).isEmpty());
  }

  // A link shows what it names, by the item's names; one the core could not
  // name shows as it is. Other texts are never looked up.
  void linksShowWhatTheyName() {
    // status deliberately holds c1 and c2, which are also keys in names: it must stay
    // untranslated, since it is not a link. u2 has no name and shows as it is.
    wire::ConflictItem item{"registrations", "Inscripción · Ana",
                            parse(R"({"id":"r","category_id":"c1","user_id":"u1","status":"c1"})"),
                            parse(R"({"id":"r","category_id":"c2","user_id":"u2","status":"c2"})"),
                            parse(R"({"id":"r","category_id":"c1","user_id":"u1","status":"c1"})")};
    item.names = parse(R"({"c1":"Todo competidor","c2":"Damas","u1":"Ana Díaz"})");
    QCOMPARE(kit::changes(item), (QList<FieldChange>{{"category_id", "Categoría", "Todo competidor", "Damas"},
                                                     {"status", "Estado", "c1", "c2"},
                                                     {"user_id", "Jugador", "Ana Díaz", "u2"}}));
  }

  void cascadeText_data() {
    QTest::addColumn<wire::ConflictCascade>("cascade");
    QTest::addColumn<QString>("text");
    using C = wire::ConflictCascade;
    // A default cascade has empty lists and no played matches, and still gives a sentence rather
    // than empty text.
    QTest::newRow("nothing") << C{} << "No se borra nada más.";
    // Commas separate the counts and "y" precedes the last one; the played count follows the
    // matches it belongs to.
    QTest::newRow("a category with a result")
        << C{.removed = {{"registrations", 4}, {"groups", 1}, {"group_members", 4}, {"group_matches", 6}}, .played = 1}
        << "Se borran también 4 inscripciones, 1 grupo, 4 integrantes de grupo y 6 partidos, 1 con resultado.";
    // Singular and plural are chosen per count: 1 inscripción but 3 grupos. With no played matches
    // the "con resultado" part is dropped.
    QTest::newRow("a tournament, both kinds of match counted together")
        << C{.removed = {{"categories", 2},
                         {"registrations", 1},
                         {"groups", 3},
                         {"group_members", 9},
                         {"brackets", 1},
                         {"bracket_matches", 1},
                         {"ops", 2}}}
        << "Se borran también 2 categorías, 1 inscripción, 3 grupos, 9 integrantes de grupo, 1 llave, 1 partido y 2 "
           "cambios por publicar.";
    QTest::newRow("a group: its members said") << C{.removed = {{"group_members", 1}, {"group_matches", 3}}}
                                               << "Se borran también 1 integrante de grupo y 3 partidos.";
    QTest::newRow("a bracket") << C{.removed = {{"bracket_matches", 7}}, .played = 7}
                               << "Se borran también 7 partidos, 7 con resultado.";
    // The verb stays plural even when a single row goes; just the noun follows the count.
    QTest::newRow("a player with her registration")
        << C{.removed = {{"registrations", 1}}} << "Se borran también 1 inscripción.";
    // Unlinked rows are not removed, so the first sentence still says that nothing more goes, and
    // the players follow in a second one.
    QTest::newRow("a club: its players stay without it")
        << C{.unlinked = {{"users", 2}}} << "No se borra nada más. 2 jugadores quedan sin club.";
    // A table with no wording of its own falls back to "filas de" and its raw name, so its rows
    // are still counted.
    QTest::newRow("a table without words is named")
        << C{.removed = {{"notes", 3}}} << "Se borran también 3 filas de notes.";
  }
  void cascadeText() {
    QFETCH(wire::ConflictCascade, cascade);
    QFETCH(QString, text);
    QCOMPARE(kit::cascadeText(cascade), text);
  }
};

// The guiless main creates a QCoreApplication, enough for tests of text, so they run without a
// display.
QTEST_GUILESS_MAIN(ConflictDiffTest)
#include "conflict_diff_test.moc"
