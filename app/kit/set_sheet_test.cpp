/*
 * Checks the sheet's rules from a single field up to the whole sheet, with no widgets. Sheets are
 * written as short texts that rowsOf turns into rows, and setsText turns the resulting sets back
 * into text to compare. The tests go through number reading, row problems, summary and sets
 * together, row notes, the opening rows and the emptied sheet. Most functions under test are
 * called with kit:: because test methods here bear the same names.
 */
#include "app/kit/set_sheet.hpp"

#include <QTest>

using namespace quelvas;
using kit::SetRow;

namespace {

// "11-9,,11-7": one row per comma, "-" between the two fields.
std::vector<SetRow> rowsOf(const QString& text) {
  std::vector<SetRow> rows;
  // Empty parts are kept, so ",," is three blank rows. A part without "-" has no second piece, and
  // value(1) then gives an empty field.
  for (const QString& part : text.split(u',')) {
    const QStringList f = part.split(u'-');
    rows.push_back({f.value(0), f.value(1)});
  }
  return rows;
}

QString setsText(const std::optional<std::vector<wire::SetScore>>& sets) {
  // Keeps "nothing to send" apart from an empty list of sets, which joins to an empty text.
  if (!sets) return QStringLiteral("none");
  QStringList out;
  for (const auto& s : *sets) out << QStringLiteral("%1-%2").arg(s.p1).arg(s.p2);
  return out.join(u',');
}

wire::Match matchWith(qint64 bestOf, int storedSets) {
  wire::Match m;
  m.best_of = bestOf;
  // The index serves as player 2's points, giving 11-0, 11-1 and so on, so that a row out of order
  // shows up.
  for (int i = 0; i < storedSets; ++i) m.sets.push_back({11, i});
  return m;
}

}  // namespace

class SetSheetTest : public QObject {
  Q_OBJECT

 private slots:
  // A field's number: one or two of the digits 0 to 9, nothing else. Any
  // other text has none, however much of it looks like a number.
  void pointsOf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("points");  // -1: no number
    // The ll suffix matters: a value streamed into a row must have exactly the column's type, and
    // a plain 11 is an int.
    QTest::newRow("two digits") << "11" << 11ll;
    QTest::newRow("one digit") << "0" << 0ll;
    QTest::newRow("leading zero") << "09" << 9ll;
    QTest::newRow("empty") << "" << -1ll;
    QTest::newRow("exponent") << "1e3" << -1ll;
    QTest::newRow("hexadecimal") << "0x0B" << -1ll;
    QTest::newRow("blank before") << " 11" << -1ll;
    // Two characters long, so it passes the length check and is refused for the blank itself; "
    // 11" already fails on length.
    QTest::newRow("blank after") << "7 " << -1ll;
    QTest::newRow("plus sign") << "+3" << -1ll;
    QTest::newRow("minus sign") << "-1" << -1ll;
    QTest::newRow("letters between digits") << "1a2b3" << -1ll;
    QTest::newRow("three digits") << "113" << -1ll;
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0661") << -1ll;
    QTest::newRow("fullwidth digits") << QStringLiteral("\uFF11\uFF11") << -1ll;
    QTest::newRow("vulgar fraction") << QStringLiteral("\u00BD") << -1ll;
    // One visible digit but two QChars, so it too gets past the length check and fails on the
    // digit range.
    QTest::newRow("digit outside the basic plane") << QString::fromUcs4(U"\U0001D7D9") << -1ll;
  }
  void pointsOf() {
    QFETCH(QString, text);
    QFETCH(qint64, points);
    const auto got = kit::pointsOf(text);
    // -1 cannot hide a wrong answer, as the points read are from 0 to 99.
    QCOMPARE(got.value_or(-1), points);
  }

  void rowProblem_data() {
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("p2");
    QTest::addColumn<QString>("problem");
    const QString missing = QStringLiteral("falta un puntaje");
    QTest::newRow("blank row") << "" << "" << "";
    QTest::newRow("player 2 missing") << "11" << "" << missing;
    QTest::newRow("player 1 missing") << "" << "5" << missing;
    QTest::newRow("another numeral") << QStringLiteral("\u0663") << "11" << missing;
    QTest::newRow("exponent") << "1e3" << "11" << missing;
    QTest::newRow("hexadecimal") << "11" << "0x0B" << missing;
    // Both fields are filled, yet neither is a number, so the row never reaches the set rule.
    QTest::newRow("three digits") << "113" << "111" << missing;
    // The blank in the first field makes the row a started one, not a skipped one.
    QTest::newRow("a blank is not empty") << " " << "" << missing;
    QTest::newRow("valid") << "11" << "9" << "";
    QTest::newRow("leading zero") << "11" << "09" << "";
    QTest::newRow("set rule") << "11" << "10" << "11-10 necesita 2 de diferencia";
    QTest::newRow("tie") << "11" << "11" << "un set no termina empatado";
    QTest::newRow("under 11") << "10" << "8" << "el ganador necesita 11";
    QTest::newRow("past 10-10") << "12" << "9" << "pasado 10-10 se gana por 2";
    QTest::newRow("long deuce") << "99" << "97" << "";
  }
  void rowProblem() {
    QFETCH(QString, p1);
    QFETCH(QString, p2);
    QFETCH(QString, problem);
    // An empty text stands for no problem, as in the blank and valid rows.
    QCOMPARE(kit::rowProblem({p1, p2}).value_or(QString()), problem);
  }

  // The sheet as a whole: the summary line, the sets that would be sent, and
  // whether each save button would be enabled.
  void sheet_data() {
    QTest::addColumn<qint64>("bestOf");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("sets");
    QTest::addColumn<bool>("decided");
    QTest::newRow("empty") << 3ll << ",," << "Carga los sets jugados" << "none" << false;
    QTest::newRow("one score missing") << 3ll << "11-,," << "Revisa el set 1" << "none" << false;
    QTest::newRow("set rule in row 1") << 3ll << "11-10,," << "Revisa el set 1" << "none" << false;
    // The second win is in the third row; the blank one between neither counts as a set nor stops
    // the search.
    QTest::newRow("blank row skipped") << 3ll << "11-9,,11-7" << "Gana Ana 2-0" << "11-9,11-7" << true;
    QTest::newRow("level") << 3ll << "11-9,9-11," << "Va 1-1 en sets" << "11-9,9-11" << false;
    QTest::newRow("decided in three") << 3ll << "11-5,5-11,11-5" << "Gana Ana 2-1" << "11-5,5-11,11-5" << true;
    // Rows after the deciding set are neither counted nor sent.
    QTest::newRow("a set after the decision") << 3ll << "11-5,11-5,5-11" << "Gana Ana 2-0" << "11-5,11-5" << true;
    // The third set is valid and also won by Ana, but the score stays 2-0, since counting ends at
    // the second win.
    QTest::newRow("three of three") << 3ll << "11-5,11-5,11-5" << "Gana Ana 2-0" << "11-5,11-5" << true;
    // Best of 5 needs three sets, which Bea has after the third row; the old 11-8 is left out of
    // both score and sets.
    QTest::newRow("a correction leaves a fourth set")
        << 5ll << "5-11,7-11,9-11,11-8," << "Gana Bea 3-0" << "5-11,7-11,9-11" << true;
    // Rows 1 and 3 decide the match, so the 9-11 in row 5 is dropped although only two filled rows
    // come before it.
    QTest::newRow("blank rows before the extra set") << 3ll << "11-5,,11-5,,9-11" << "Gana Ana 2-0" << "11-5,11-5"
                                                     << true;
    // The decision is not known past a row with a problem: every row counts.
    QTest::newRow("a problem above the decision") << 3ll << "11-,11-5,11-5" << "Revisa el set 1" << "none" << false;
    QTest::newRow("player 2 wins") << 3ll << "5-11,7-11," << "Gana Bea 2-0" << "5-11,7-11" << true;
    QTest::newRow("a pasted exponent is no 13") << 3ll << "1e3-11,11-5," << "Revisa el set 1" << "none" << false;
    // An unfinished row blocks the sheet only above the decision; here it comes after and the
    // result stands.
    QTest::newRow("half a set after the decision") << 3ll << "11-9,11-9,11-" << "Gana Ana 2-0" << "11-9,11-9" << true;
    // The faulty set is the second one filled but sits in row 3, and the message names the row the
    // organiser sees.
    QTest::newRow("position counts blank rows") << 5ll << "11-9,,12-9,," << "Revisa el set 3" << "none" << false;
    QTest::newRow("deuce sets") << 5ll << "11-9,99-97,12-10,," << "Gana Ana 3-0" << "11-9,99-97,12-10" << true;
    // Four wins are enough in a best of 7, so the fifth set is not sent.
    QTest::newRow("best of 7, a fifth set won")
        << 7ll << "11-1,11-2,11-3,11-4,11-5,," << "Gana Ana 4-0" << "11-1,11-2,11-3,11-4" << true;
  }
  void sheet() {
    QFETCH(qint64, bestOf);
    QFETCH(QString, rows);
    QFETCH(QString, summary);
    QFETCH(QString, sets);
    QFETCH(bool, decided);
    const auto typed = rowsOf(rows);
    QCOMPARE(kit::summaryText(typed, QStringLiteral("Ana"), QStringLiteral("Bea"), bestOf), summary);
    const auto sent = kit::sheetSets(typed, bestOf);
    QCOMPARE(setsText(sent), sets);
    // Without sets to send the tally is 0-0, so a sheet with a problem is never decided.
    QCOMPARE(kit::decided(kit::tally(sent), bestOf), decided);
  }

  // What each row says: its problem (marked "!"), or that it does not count
  // after the set that decided the match.
  void rowNotes_data() {
    QTest::addColumn<qint64>("bestOf");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("notes");
    const QString after2 = QStringLiteral("no cuenta: el partido se decidió en el set 2");
    QTest::newRow("nothing to say") << 3ll << "11-9,,9-11" << QStringList{"", "", ""};
    QTest::newRow("a set after the decision") << 3ll << "11-9,11-9,9-11" << QStringList{"", "", after2};
    // On its own 11-10 is a problem, but after the decision the row gets only the "no cuenta"
    // note, without the "!".
    QTest::newRow("a faulty set after the decision") << 3ll << "11-9,11-9,11-10" << QStringList{"", "", after2};
    // "-4" is not a negative number here: it splits into an empty first field and a 4.
    QTest::newRow("half a set after the decision") << 3ll << "11-9,11-9,-4" << QStringList{"", "", after2};
    QTest::newRow("blank rows after the decision say nothing")
        << 3ll << "11-9,11-9,,11-9" << QStringList{"", "", "", after2};
    // Rows 1 and 3 would give two wins, but the fault in row 2 leaves the decision unknown, so row
    // 4 is not said to be out of the count.
    QTest::newRow("a problem above the decision")
        << 3ll << "11-9,11-10,11-9,11-9" << QStringList{"", "!11-10 necesita 2 de diferencia", "", ""};
    QTest::newRow("a corrected 3-1 leaves its fourth set")
        << 5ll << "5-11,7-11,9-11,11-8,"
        << QStringList{"", "", "", "no cuenta: el partido se decidió en el set 3", ""};
  }
  void rowNotes() {
    QFETCH(qint64, bestOf);
    QFETCH(QString, rows);
    QFETCH(QStringList, notes);
    const auto typed = rowsOf(rows);
    // Compared first, so that the loop never indexes past the end of notes.
    QCOMPARE(static_cast<qsizetype>(typed.size()), notes.size());
    for (size_t i = 0; i < typed.size(); ++i) {
      const auto note = kit::rowNote(typed, i, bestOf);
      // The "!" folds the problem flag into the text, so one comparison covers both fields of the
      // note.
      const QString said = note ? (note->problem ? QStringLiteral("!") : QString()) + note->text : QString();
      QCOMPARE(said, notes[static_cast<qsizetype>(i)]);
    }
  }

  void winnerNameIsWrittenAsIs() {
    // The name holds place markers on purpose: filled in through arg(), they would be replaced by
    // the score.
    QCOMPARE(kit::summaryText(rowsOf("11-1,11-2"), QStringLiteral("Ana %2 %1"), {}, 3), "Gana Ana %2 %1 2-0");
  }

  void openingRows_data() {
    QTest::addColumn<qint64>("bestOf");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("focus");
    QTest::newRow("best of 3, no sets") << 3ll << 0 << 3 << 0;
    QTest::newRow("best of 5, no sets") << 5ll << 0 << 5 << 0;
    QTest::newRow("best of 7, no sets") << 7ll << 0 << 7 << 0;
    // Two stored sets take rows 0 and 1, so the focus goes to row 2, the first blank one.
    QTest::newRow("best of 5, two stored") << 5ll << 2 << 5 << 2;
    QTest::newRow("stored sets fill the rows") << 3ll << 3 << 3 << 0;
    // No stored set is dropped: four rows open although the match is best of 3, and with no blank
    // row the focus falls back to row 0.
    QTest::newRow("more stored sets than rows") << 3ll << 4 << 4 << 0;
  }
  void openingRows() {
    QFETCH(qint64, bestOf);
    QFETCH(int, stored);
    QFETCH(int, rows);
    QFETCH(int, focus);
    const wire::Match m = matchWith(bestOf, stored);
    const auto opened = kit::openingRows(m);
    QCOMPARE(static_cast<int>(opened.size()), rows);
    for (int i = 0; i < rows; ++i) {
      // Stored rows come first and in order; those after them must be blank.
      const SetRow want = i < stored ? SetRow{"11", QString::number(i)} : SetRow{};
      QCOMPARE(opened[static_cast<size_t>(i)], want);
    }
    QCOMPARE(kit::openingFocusRow(m), focus);
  }

  // An emptied sheet saves as a draft only over a stored result, and then
  // sends no sets: the core clears the match.
  void emptiedSheet_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("summary");
    const QString clears = QStringLiteral("Planilla vacía: «Guardar borrador» borra el resultado");
    // The empty third text means that a list with no sets is sent; "none" in the pending row means
    // that nothing can be saved.
    QTest::newRow("played, emptied") << "played" << ",," << "" << clears;
    QTest::newRow("draft, emptied") << "draft" << ",," << "" << clears;
    QTest::newRow("pending, empty") << "pending" << ",," << "none" << "Carga los sets jugados";
    QTest::newRow("played, one set left") << "played" << "11-4,," << "11-4" << "Va 1-0 en sets";
    QTest::newRow("played, half a set") << "played" << "11-,," << "none" << "Revisa el set 1";
  }
  void emptiedSheet() {
    QFETCH(QString, status);
    QFETCH(QString, rows);
    QFETCH(QString, draft);
    QFETCH(QString, summary);
    // The match holds no stored sets even when played: its status alone says whether there is a
    // result to clear.
    wire::Match m = matchWith(3, 0);
    m.status = wire::enumOf<wire::MatchStatus>(status.toStdString()).value();
    const auto typed = rowsOf(rows);
    QCOMPARE(setsText(kit::draftSets(typed, m)), draft);
    // Only the clearing rows expect an empty draft, so the same column also gives the expected
    // answer here.
    QCOMPARE(kit::clearsStoredResult(typed, m), draft.isEmpty());
    QCOMPARE(kit::summaryText(typed, m, QStringLiteral("Ana"), QStringLiteral("Bea")), summary);
  }
};

QTEST_GUILESS_MAIN(SetSheetTest)
#include "set_sheet_test.moc"
