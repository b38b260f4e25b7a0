/*
 * Checks which sentence, if any, setProblem gives for a set's points. The rows hold scores on both
 * sides of each limit, and every row is run with the players in both orders.
 */
#include "app/kit/set_rule.hpp"

#include <QTest>

namespace {
// Written out again here, so a change of wording in the rule makes these tests fail.
const QString kTie = QStringLiteral("un set no termina empatado");
const QString kUnder11 = QStringLiteral("el ganador necesita 11");
const QString kElevenTen = QStringLiteral("11-10 necesita 2 de diferencia");
const QString kMargin = QStringLiteral("pasado 10-10 se gana por 2");
}  // namespace

class SetRuleTest : public QObject {
  Q_OBJECT

 private slots:
  void setProblem_data() {
    QTest::addColumn<qint64>("p1");
    QTest::addColumn<qint64>("p2");
    QTest::addColumn<QString>("problem");  // empty: a valid set
    auto row = [](const char* tag, qint64 p1, qint64 p2, const QString& problem) {
      QTest::newRow(tag) << p1 << p2 << problem;
    };
    row("0-0", 0, 0, kTie);
    row("11-11", 11, 11, kTie);
    row("15-15", 15, 15, kTie);
    row("10-8", 10, 8, kUnder11);
    row("5-0", 5, 0, kUnder11);
    row("0-10", 0, 10, kUnder11);
    row("11-9", 11, 9, {});
    row("11-0", 11, 0, {});
    row("9-11", 9, 11, {});
    // A winner on exactly 11 with a margin of one has its own sentence; 12-11 gets the one for
    // sets past 10-10.
    row("11-10", 11, 10, kElevenTen);
    row("10-11", 10, 11, kElevenTen);
    row("12-10", 12, 10, {});
    row("10-12", 10, 12, {});
    row("13-11", 13, 11, {});
    row("99-97", 99, 97, {});
    row("12-11", 12, 11, kMargin);
    // Past 11 the margin must be exactly two, so a lead of three is refused as well.
    row("12-9", 12, 9, kMargin);
    row("14-10", 14, 10, kMargin);
    row("25-3", 25, 3, kMargin);
    row("99-98", 99, 98, kMargin);
  }
  void setProblem() {
    QFETCH(qint64, p1);
    QFETCH(qint64, p2);
    QFETCH(QString, problem);
    // The empty text of a valid row becomes nullopt, the form in which the rule reports no
    // problem.
    const std::optional<QString> want = problem.isEmpty() ? std::nullopt : std::optional(problem);
    QCOMPARE(quelvas::kit::setProblem(p1, p2), want);
    QCOMPARE(quelvas::kit::setProblem(p2, p1), want);
  }
};

QTEST_GUILESS_MAIN(SetRuleTest)
#include "set_rule_test.moc"
