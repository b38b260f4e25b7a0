// What the window says is never cut: every label, and every line a list
// paints, is as tall as its letters reach at the default font (capital
// accents, descenders), and a text that cannot fit ends in "…" with the
// whole of it in the tooltip. Tried on the labels the screens build: the
// group cards, the desk's cards and the match rows.
#include <QApplication>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/ui/category/category_groups.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/online_tool_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/text_line.hpp"
#include "app/ui/style/text_testing.hpp"
#include "app/ui/style/widgets.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

namespace {

constexpr QChar kEllipsis(0x2026);

// Letters that reach past a font's rounded ascent and descent.
const QString kReach = QStringLiteral("ÁÉÍÓÚÑÜ gjpqy");

// A plan of three lines on a desk card.
const QString kLongPlan = QStringLiteral(
    "2 grupos de 4 y 6 de 3 · pasan los 2 primeros de cada grupo a una llave de 16 con repechaje · al mejor de 3 "
    "en grupos y 5 en la llave");

// A name of 80 letters in one word.
QString oneWord() { return QStringLiteral("Wolfeschlegelsteinhausenbergerdorffvoralternwarengewissenhaftschaferswessenscha"); }

wire::Slot side(const QString& id, const QString& name) {
  wire::Slot s;
  s.player = wire::PlayerRef{id.toStdString(), name.toStdString(), std::nullopt};
  return s;
}

wire::Match matchOf(const QString& id, const QString& p1, const QString& p2) {
  wire::Match m;
  m.id = id.toStdString();
  m.category_id = "c1";
  m.stage = wire::Stage::group;
  m.label = "Grupo A · Ronda 1";
  m.p1 = side(id + QStringLiteral("a"), p1);
  m.p2 = side(id + QStringLiteral("b"), p2);
  m.best_of = 3;
  m.status = wire::MatchStatus::pending;
  return m;
}

wire::Group groupOf(const QStringList& members) {
  wire::Group g;
  g.id = "g1";
  g.name = "Grupo A";
  for (int i = 0; i < members.size(); ++i) {
    g.members.push_back({QString::number(i).toStdString(), members[i].toStdString(), {}, i + 1});
  }
  g.matches.push_back(matchOf(QStringLiteral("m1"), members.value(0), members.value(1)));
  return g;
}

wire::Category categoryOf(const QString& name, const QString& plan) {
  wire::Category c;
  c.id = "c1";
  c.name = name.toStdString();
  c.state = wire::CategoryState::inProgress;
  c.plan = plan.toStdString();
  c.counts = {8, 1, 3, 12, 0, 0};
  c.next_step.label = "Cargar resultados (3 de 12)";
  return c;
}

wire::DeskTable tableOf(const QString& p1, const QString& p2) {
  wire::DeskTable t;
  t.table_no = 3;
  t.queued = 1;
  t.current = matchOf(QStringLiteral("m2"), p1, p2);
  t.current.label = "Todo competidor · Grupo B · Ronda 2";
  return t;
}

// Shows `w` in a window `width` wide, laid out.
void showAt(QWidget* w, int width) {
  w->resize(width, w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height());
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (w->hasHeightForWidth()) w->resize(width, w->heightForWidth(width));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The tooltip `target` shows for the pointer at `at` (its coordinates).
QString tooltipAt(QWidget* target, QPoint at) {
  QToolTip::hideText();
  QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class TextLineTest : public QObject {
  Q_OBJECT

 private slots:
  // The application's own style: it fits every label.
  void initTestCase() { useAppStyle(); }

  // A line of each text style, regular and bold, holds its letters: painted
  // in a space of lineHeight() at the room's baseline, no row of ink is lost.
  void aLineHoldsItsLetters_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("weight");
    const char* names[] = {"largeTitle", "title", "title2", "title3", "headline",
                           "body", "callout", "subheadline", "caption", "caption2"};
    for (int s = 0; s <= static_cast<int>(TextStyle::caption2); ++s) {
      for (int w : {int(QFont::Normal), int(QFont::Bold)}) {
        QTest::addRow("%s %s", names[s], w == QFont::Bold ? "bold" : "regular") << s << w;
      }
    }
  }
  void aLineHoldsItsLetters() {
    QFETCH(int, style);
    QFETCH(int, weight);
    const QFont f = font(static_cast<TextStyle>(style), static_cast<QFont::Weight>(weight));
    const QFontMetrics fm(f);
    QImage line(fm.horizontalAdvance(kReach) + 4, lineHeight(f), QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    {
      QPainter p(&line);
      p.setFont(f);
      p.setPen(Qt::black);
      QVERIFY(!paintLine(&p, line.rect(), Qt::AlignLeft, kReach));
    }
    QCOMPARE(inkRows(line).size(), inkRowsOf(kReach, f));
    QVERIFY(lineHeight(f) >= fm.height());
  }

  // The labels of a group card, a category card, a table card and the
  // tournament's header, with names of capital accents and descenders: each
  // shows every row of its letters.
  void screenLabelsShowTheirLetters_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("capital accents") << QStringLiteral("Óscar Ñancupil");
    QTest::newRow("descenders") << QStringLiteral("Jorge Pyguj Quispe");
    QTest::newRow("both") << QStringLiteral("Ágata Quiñones Ypeguy");
    QTest::newRow("umlaut and ring") << QStringLiteral("Ümit Åberg");
  }
  void screenLabelsShowTheirLetters() {
    QFETCH(QString, name);
    GroupCard group;
    group.setGroup(groupOf({name, QStringLiteral("Ana Pérez"), QStringLiteral("Íñigo Ugalde")}));
    showAt(&group, 460);
    QVERIFY2(cutLabels(&group).isEmpty(), qPrintable(cutLabels(&group).join(" | ")));

    CategoryCard category;
    category.setCategory(categoryOf(name, QStringLiteral("Grupos de 4 · Ágil y rápido")));
    showAt(&category, 320);
    QVERIFY2(cutLabels(&category).isEmpty(), qPrintable(cutLabels(&category).join(" | ")));

    TableCard table;
    table.setTable(tableOf(name, QStringLiteral("Úrsula Gómez")));
    showAt(&table, 320);
    QVERIFY2(cutLabels(&table).isEmpty(), qPrintable(cutLabels(&table).join(" | ")));

    TournamentHeader header;
    wire::Tournament t;
    t.name = name.toStdString();
    t.date = "2026-03-07";
    t.venue_name = "Gimnasio Ñuñoa";
    header.setTournament(t);
    showAt(&header, 900);
    QVERIFY2(cutLabels(&header).isEmpty(), qPrintable(cutLabels(&header).join(" | ")));
  }

  // Every kind of label, at the default font, with capital accents and
  // descenders: a plain one, and those drawn through a text document (text
  // that can be selected, rich text, a link, selectable text wrapped onto
  // several lines, selectable text centred in more room than it needs).
  // None cuts a row of its letters.
  void everyKindOfLabelShowsItsLetters_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char*, QString>> texts = {
        {"capital accents", QStringLiteral("Óscar Ñancupil")},
        {"descenders", QStringLiteral("Jorge Pyguj Quispe")},
        {"both", QStringLiteral("Ágata Quiñones Ypeguy")},
    };
    for (const char* kind : {"plain", "selectable", "rich text", "link", "wrapped selectable", "centred selectable"}) {
      for (const auto& [name, text] : texts) QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << text;
    }
  }
  void everyKindOfLabelShowsItsLetters() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    QLabel* label = nullptr;
    if (kind == u"link") {
      label = linkLabel(text, QStringLiteral("https://example.org/"), &host);
    } else {
      label = new QLabel(&host);
      if (kind == u"rich text") label->setText(QStringLiteral("<p>%1 · <b>%1</b></p>").arg(text.toHtmlEscaped()));
      else if (kind == u"wrapped selectable") label->setText(QStringList(6, text).join(QStringLiteral(" · ")));
      else label->setText(text);
      if (kind != u"plain" && kind != u"rich text") label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      label->setWordWrap(kind == u"wrapped selectable");
      if (kind == u"centred selectable") {
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(3 * lineHeight(label->font()));
      }
    }
    column->addWidget(label);
    showAt(&host, 360);
    QCOMPARE(label->font(), QApplication::font());
    QCOMPARE(documentOf(label) != nullptr, kind != u"plain");
    if (kind == u"wrapped selectable") {
      QVERIFY(label->height() >= lineHeight(label->font()) + label->fontMetrics().height());  // several lines
    }
    QCOMPARE(cutRows(label), 0);
  }

  // The same names in a confirmation the players' tab asks, and the title
  // of a sheet: the toolkit's own labels are fitted as well.
  void dialogLabelsShowTheirLetters_data() { screenLabelsShowTheirLetters_data(); }
  void dialogLabelsShowTheirLetters() {
    QFETCH(QString, name);
    QWidget host;
    host.resize(700, 500);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QPointer<QMessageBox> box =
        confirmDestructive(&host, QStringLiteral("¿Quitar a %1 de la categoría?").arg(name),
                           QStringLiteral("Jugó en el Grupo A."), QStringLiteral("Quitar"), [] {});
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY2(cutLabels(box).isEmpty(), qPrintable(cutLabels(box).join(" | ")));
    box->close();

    OnlineToolSheet sheet(OnlineToolSheet::Tool::referees, QStringLiteral("t1"), &host);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY2(cutLabels(&sheet).isEmpty(), qPrintable(cutLabels(&sheet).join(" | ")));
  }

  // A text cut with an end kept whole: what comes before the end gives way;
  // without room for more than the end, or an end the text lacks, it is cut
  // as any text.
  void elideKeepsItsEnd_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("width");  // in widths of "M"
    QTest::addColumn<QString>("startsWith");
    QTest::addColumn<QString>("endsWith");
    QTest::newRow("fits") << "Gana Ana 3-0" << " 3-0" << 30 << "Gana Ana 3-0" << " 3-0";
    QTest::newRow("the name gives way") << "Gana Ágata Ólafsdóttir-Peña-Ólavarría 3-0" << " 3-0" << 14 << "Gana"
                                        << QStringLiteral("… 3-0");
    QTest::newRow("an end the text lacks") << "Gana Ágata Ólafsdóttir-Peña-Ólavarría 3-0" << " 2-1" << 14 << "Gana"
                                           << QStringLiteral("…");
    QTest::newRow("no room beside the end") << "Gana Ágata Ólafsdóttir-Peña-Ólavarría 3-0" << " 3-0" << 2 << ""
                                            << QStringLiteral("…");
  }
  void elideKeepsItsEnd() {
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(int, width);
    QFETCH(QString, startsWith);
    QFETCH(QString, endsWith);
    const QFont font = QApplication::font();
    const int room = width * QFontMetrics(font).horizontalAdvance(u'M');
    const QString shown = elide(font, text, room, kept);
    QVERIFY2(shown.startsWith(startsWith) && shown.endsWith(endsWith), qPrintable(shown));
    QVERIFY(QFontMetrics(font).horizontalAdvance(shown) <= room);
  }

  // The plan of a desk card in three lines' worth: two lines shown whole,
  // the second ending in "…", and the whole plan in the tooltip over it.
  void aLongPlanEndsInAnEllipsis() {
    CategoryCard card;
    card.setCategory(categoryOf(QStringLiteral("Todo competidor"), kLongPlan));
    showAt(&card, 320);
    card.grab();  // painted: a cut label's tooltip follows what it shows
    auto* plan = qobject_cast<ElidedLabel*>(card.planLabel());
    QVERIFY(plan);
    const QStringList shown = plan->shownLines(plan->contentsRect().width());
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.last().endsWith(kEllipsis));
    QCOMPARE(cutRows(plan), 0);
    QCOMPARE(plan->text(), kLongPlan);
    const QPoint over = plan->mapTo(&card, plan->rect().center());
    QVERIFY2(tooltipAt(&card, over).contains(kLongPlan.left(40)), qPrintable(tooltipAt(&card, over)));
    // The counters say what they count through the card too.
    QWidget* players = card.progress()->findChildren<QWidget*>().value(0);
    QVERIFY(players);
    QCOMPARE(tooltipAt(&card, players->mapTo(&card, players->rect().center())), QStringLiteral("Inscritos"));
  }

  // A name of one long word where it cannot fit: cut with "…", whole in the
  // tooltip; in a group card's members, where every name is shown, it
  // breaks onto the next line instead, nothing of it left out.
  void aLongOneWordName() {
    const QString name = oneWord();
    CategoryCard category;
    category.setCategory(categoryOf(name, QString()));
    showAt(&category, 320);
    category.grab();
    auto* title = qobject_cast<ElidedLabel*>(category.nameLabel());
    QVERIFY(title);
    QVERIFY(title->shownLines(title->contentsRect().width()).join(QString()).endsWith(kEllipsis));
    QVERIFY(tooltipAt(&category, title->mapTo(&category, title->rect().center())).contains(name));

    TableCard table;
    table.setTable(tableOf(name, name));
    showAt(&table, 320);
    auto* pairing = qobject_cast<ElidedLabel*>(table.pairingLabel());
    QVERIFY(pairing);
    QVERIFY(pairing->shownLines(pairing->contentsRect().width()).last().endsWith(kEllipsis));
    pairing->grab();  // painted: its tooltip follows what it shows
    QVERIFY(pairing->toolTip().contains(name));

    GroupCard group;
    group.setGroup(groupOf({name, QStringLiteral("Ana Pérez")}));
    showAt(&group, 460);
    auto* members = qobject_cast<ElidedLabel*>(group.membersLabel());
    QVERIFY(members);
    const QStringList lines = members->shownLines(members->contentsRect().width());
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.join(QString()).remove(u' '), members->text().remove(u' '));
    QVERIFY2(cutLabels(&group).isEmpty(), qPrintable(cutLabels(&group).join(" | ")));
  }

  // A group's standings: with room, every name whole (a qualifier's beside
  // its mark); narrower than its names, the players' column gives way, a
  // long name ends in "…" and is whole in its tooltip, and every number
  // stays within the table.
  void standingsNames() {
    std::vector<wire::StandingRow> rows(2);
    rows[0].rank = 1;
    rows[0].player = {"p1", oneWord().toStdString(), std::nullopt};
    rows[0].points = 6;
    rows[0].qualified = true;
    rows[1].rank = 2;
    rows[1].player = {"p2", "Óscar Ñancupil", std::nullopt};
    rows[1].points = 3;
    StandingsGrid grid;
    grid.setRows(rows);
    // Narrow: room for the short name, not the long one.
    const int room = grid.fontMetrics().horizontalAdvance(grid.cell(2, 1));
    for (bool narrow : {false, true}) {
      const int width = narrow ? grid.minimumSizeHint().width() + room : grid.sizeHint().width();
      grid.resize(width, grid.sizeHint().height());
      if (!grid.isVisible()) {
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
      }
      QCOMPARE(grid.width(), width);
      QCOMPARE(grid.shownName(2), grid.cell(2, 1));
      QCOMPARE(grid.shownName(1).endsWith(kEllipsis), narrow);
      QVERIFY(grid.cellRect(1, StandingsGrid::kColumns - 1).right() < grid.width());
      const QRect name = grid.cellRect(1, 1);
      QCOMPARE(tooltipAt(&grid, name.center()).contains(oneWord()), narrow);
    }
    QVERIFY(grid.minimumSizeHint().width() < grid.sizeHint().width() / 2);
  }

  // Match rows: the context line and the players' line each hold their
  // letters, apart from each other and within the row (above its divider);
  // names cut with "…" are said whole by the row's tooltip.
  void matchRowLines_data() {
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("p2");
    QTest::addColumn<bool>("cut");
    QTest::newRow("capital accents") << "Óscar Ñancupil" << "Ágata Quiñones" << false;
    QTest::newRow("descenders") << "Jorge Pyguj" << "Yoly Quispe" << false;
    QTest::newRow("one long word") << oneWord() << "Úrsula Gómez" << true;
  }
  void matchRowLines() {
    QFETCH(QString, p1);
    QFETCH(QString, p2);
    QFETCH(bool, cut);
    MatchList list(MatchList::Context::withCategory);
    wire::Match first = matchOf(QStringLiteral("m1"), p1, p2);
    first.category_name = "Categoría Única";
    wire::Match second = matchOf(QStringLiteral("m2"), p2, p1);
    second.category_name = "Júnior";
    list.setMatches({first, second});
    list.setFitsContent(true);
    showAt(&list, 520);
    list.selectionModel()->clearCurrentIndex();  // no row tinted by the keyboard's focus
    const QImage shown = rendered(list.viewport());
    const QFont caption = font(TextStyle::caption);
    const QFont body = font(TextStyle::body);
    for (int row = 0; row < 2; ++row) {
      const QRect r = list.visualRect(list.model()->index(row, 0));
      // The text column: left of the row's button.
      const QRect column(r.left(), r.top() + 1, list.resultButtonRect(row).left() - r.left() - 4, r.height() - 2);
      const QList<int> rows = inkRows(shown, column);
      QVERIFY(!rows.isEmpty());
      // Two bands of ink, the context's and the players', a gap between.
      QList<QList<int>> bands;
      for (int y : rows) {
        if (bands.isEmpty() || y != bands.last().last() + 1) bands.append(QList<int>());
        bands.last() << y;
      }
      QCOMPARE(bands.size(), 2);
      const wire::Match& m = row == 0 ? first : second;
      const QString context = QString::fromStdString(m.category_name + " · " + m.label);
      QCOMPARE(bands[0].size(), inkRowsOf(context, caption));
      const QString pairing = sideName(m.p1) + QStringLiteral(" vs ") + sideName(m.p2);
      if (!cut) QCOMPARE(bands[1].size(), inkRowsOf(pairing, body));
      QVERIFY(bands[0].first() > column.top());
      QVERIFY(bands[1].last() < column.bottom());
      const QString tip = tooltipAt(list.viewport(), QPoint(column.left() + 20, bands[1].first() + 2));
      QCOMPARE(tip.contains(m.p1.player->name.c_str()), cut);
    }
  }
};

QTEST_MAIN(TextLineTest)
#include "text_line_test.moc"
