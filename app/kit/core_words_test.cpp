// The core's English texts in the window's words: every set rule as the
// core's own check words it, numbers carried over, and every other text left
// as the core sent it.
#include "app/kit/core_words.hpp"

#include <QTest>

#include "app/kit/api.hpp"
#include "core/flow/play.hpp"

using quelvas::flow::SetScore;

class CoreWordsTest : public QObject {
  Q_OBJECT

 private slots:
  // The sheet goes through the core's own check, so a rule the core words
  // anew shows here as a text left in English.
  void setRules_data() {
    QTest::addColumn<std::vector<SetScore>>("sets");
    QTest::addColumn<qint64>("bestOf");
    QTest::addColumn<QString>("words");
    QTest::newRow("more sets than the best-of") << std::vector<SetScore>{{11, 1}, {11, 1}, {1, 11}, {1, 11}} << 3ll
                                                << "un partido al mejor de 3 no tiene más de 3 sets";
    QTest::newRow("points past 99") << std::vector<SetScore>{{11, 3}, {100, 98}} << 5ll
                                    << "set 2: los puntos van de 0 a 99";
    QTest::newRow("a tie") << std::vector<SetScore>{{11, 11}} << 5ll << "set 1: un set no termina empatado";
    QTest::newRow("winner under 11") << std::vector<SetScore>{{11, 2}, {11, 3}, {10, 8}} << 7ll
                                     << "set 3: el ganador necesita 11";
    QTest::newRow("11-10") << std::vector<SetScore>{{10, 11}} << 5ll << "set 1: 11-10 necesita 2 de diferencia";
    QTest::newRow("past 10-10") << std::vector<SetScore>{{11, 9}, {12, 9}} << 5ll
                                << "set 2: pasado 10-10 se gana por 2";
    QTest::newRow("sets after the deciding one") << std::vector<SetScore>{{11, 1}, {11, 1}, {11, 1}, {11, 1}} << 5ll
                                                 << "un partido al mejor de 5 termina cuando alguien gana 3 sets: "
                                                    "borra los que sobran";
  }
  void setRules() {
    QFETCH(std::vector<SetScore>, sets);
    QFETCH(qint64, bestOf);
    QFETCH(QString, words);
    const QString core = QString::fromStdString(quelvas::flow::ValidateSetsSheet(sets, bestOf));
    QVERIFY(!core.isEmpty());
    QCOMPARE(quelvas::kit::inSpanish(core), words);
  }

  void otherTexts_data() {
    QTest::addColumn<QString>("core");
    QTest::addColumn<QString>("words");
    QTest::newRow("level sets played") << "a played match requires a clear winner"
                                       << "un partido jugado necesita un ganador: los sets no pueden quedar iguales";
    QTest::newRow("a match gone") << "match not found" << "ese partido ya no existe";
    QTest::newRow("a user") << "user not found" << "ese jugador no existe";
    QTest::newRow("a player") << "player not found" << "ese jugador no existe";
    QTest::newRow("a swap of a decided match")
        << "cannot reorder players on a closed match; clear winner first"
        << "el partido ya tiene ganador: borra su resultado antes de cambiar los lados";
    QTest::newRow("nothing to update") << "nothing to update" << "no hay nada que cambiar";
    // A status the core's Spanish carries as stored, said by its label.
    QTest::newRow("a draft tournament") << "El torneo está en draft: ábrelo a inscripciones para inscribir."
                                        << "El torneo está en «Borrador»: ábrelo a inscripciones para inscribir.";
    QTest::newRow("an archived one") << "El torneo está en archived: ábrelo a inscripciones para inscribir."
                                     << "El torneo está en «Archivado»: ábrelo a inscripciones para inscribir.";
    QTest::newRow("not a status") << "El torneo está en pausa: ábrelo a inscripciones para inscribir."
                                  << "El torneo está en pausa: ábrelo a inscripciones para inscribir.";
    // Only the whole text is the core's English: anything else stays.
    QTest::newRow("Spanish stays") << "La categoría está cerrada: reábrela para cambiarla."
                                   << "La categoría está cerrada: reábrela para cambiarla.";
    QTest::newRow("a longer text stays") << "match not found here" << "match not found here";
    QTest::newRow("another number form stays") << "set x cannot end in a tie" << "set x cannot end in a tie";
    QTest::newRow("empty") << "" << "";
  }
  void otherTexts() {
    QFETCH(QString, core);
    QFETCH(QString, words);
    QCOMPARE(quelvas::kit::inSpanish(core), words);
  }

  // The line a screen shows for a refusal is in those words; the failure
  // keeps the core's.
  void failureTextSaysThem() {
    const quelvas::kit::CoreFailure f{422, "INVALID_SETS", "a best-of-3 match cannot have more than 3 sets"};
    const auto e = quelvas::kit::ClientError::wrapping(quelvas::kit::ClientError::core(f));
    QCOMPARE(quelvas::kit::failureText(e), "un partido al mejor de 3 no tiene más de 3 sets");
    QCOMPARE(quelvas::kit::CoreFailure::from(e)->message, f.message);
  }
};

Q_DECLARE_METATYPE(std::vector<SetScore>)

QTEST_APPLESS_MAIN(CoreWordsTest)
#include "core_words_test.moc"
