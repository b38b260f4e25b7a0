// The draw's order of groups, whatever order the names arrive in.
#include <QTest>

#include "app/kit/group_order.hpp"

using namespace quelvas;

namespace {

// Fills in only the id and the name; the name alone decides the order.
std::vector<wire::Group> groupsNamed(const QStringList& names) {
  std::vector<wire::Group> out;
  for (const auto& n : names) {
    wire::Group g;
    g.id = "id-" + n.toStdString();
    g.name = n.toStdString();
    out.push_back(g);
  }
  return out;
}

QStringList namesOf(const std::vector<wire::Group>& groups) {
  QStringList out;
  for (const auto& g : groups) out << QString::fromStdString(g.name);
  return out;
}

}  // namespace

class GroupOrderTest : public QObject {
  Q_OBJECT

 private slots:
  void drawIndex_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");  // -1: not a name the draw gives
    QTest::newRow("first") << "Grupo A" << 0;
    QTest::newRow("26th") << "Grupo Z" << 25;
    QTest::newRow("27th") << "Grupo AA" << 26;
    QTest::newRow("32nd") << "Grupo AF" << 31;
    QTest::newRow("after AZ") << "Grupo BA" << 52;
    // Three letters start after 26 + 676 = 702 shorter names, and the index counts from 0.
    QTest::newRow("after ZZ") << "Grupo AAA" << 702;
    QTest::newRow("lower case") << "Grupo a" << -1;
    QTest::newRow("no letters") << "Grupo " << -1;
    QTest::newRow("another word") << "Zona A" << -1;
    QTest::newRow("a number") << "Grupo 1" << -1;
    // Nine letters, one more than drawIndex() accepts.
    QTest::newRow("too long to be drawn") << "Grupo ZZZZZZZZZ" << -1;
  }
  void drawIndex() {
    QFETCH(QString, name);
    QFETCH(int, index);
    const auto got = kit::drawIndex(name.toStdString());
    // Real indexes start at 0, so -1 cannot be mistaken for one.
    QCOMPARE(got.value_or(-1), int64_t(index));
  }

  // 32 groups as the names sort as text: the draw's order back; names the
  // draw does not give go last, in the order they came.
  void groupsAndStandingsInDrawOrder() {
    QStringList drawn;
    for (int i = 0; i < 32; ++i) {
      // The first 26 get one letter; from i = 26 on a leading "A" is added, so 26 is "AA" and 31
      // is "AF".
      drawn << QStringLiteral("Grupo ") + (i < 26 ? QString(QChar(u'A' + i)) : QStringLiteral("A") + QChar(u'A' + i - 26));
    }
    QStringList asText = drawn;
    asText.sort();
    // Makes sure the input really is out of the draw's order, or the sort would have nothing to
    // prove.
    QCOMPARE(asText.mid(0, 3), (QStringList{"Grupo A", "Grupo AA", "Grupo AB"}));
    // The later insertion at 1 pushes this one from 5 to 6. "Zona 1" therefore still comes before
    // "Zona 2", with drawn names around both, and the sort has to move them to the end without
    // swapping them.
    asText.insert(5, QStringLiteral("Zona 2"));
    asText.insert(1, QStringLiteral("Zona 1"));

    auto groups = groupsNamed(asText);
    kit::putInDrawOrder(groups);
    QCOMPARE(namesOf(groups), drawn + QStringList({"Zona 1", "Zona 2"}));

    wire::Standings st;
    // The same names again, since the standings have an overload and a sort of their own.
    for (const auto& g : groupsNamed(asText)) st.groups.push_back({g.id, g.name, 0, 0, {}});
    kit::putInDrawOrder(st);
    QStringList standings;
    for (const auto& g : st.groups) standings << QString::fromStdString(g.name);
    QCOMPARE(standings, drawn + QStringList({"Zona 1", "Zona 2"}));
  }
};

QTEST_GUILESS_MAIN(GroupOrderTest)
#include "group_order_test.moc"
