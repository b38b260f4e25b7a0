#include <QApplication>
#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "app/kit/testing/kit_testing.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_testing.hpp"
#include "app/ui/sheets/sheets_testing.hpp"

// The core's three sheets as the web engine prints them, at the sizes
// organisers print (16 to 128 players), read back from the PDF page by page:
// every time in one piece, no empty page, no score on a match without a
// result, the tournament's date written as the printing stamp is.

using namespace quelvas;
using namespace quelvas::print;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

namespace {

constexpr int kSizes[] = {16, 48, 64, 128};

// The printed form of an instant: its time of day in Santiago.
QString hourOf(const QDateTime& t) {
  return t.toTimeZone(QTimeZone(QByteArrayLiteral("America/Santiago"))).toString(QStringLiteral("HH:mm"));
}

QString sideName(const wire::Slot& s) {
  if (s.player) return kit::qs(s.player->name);
  if (s.source_label) return kit::qs(*s.source_label);
  return QStringLiteral("—");
}

// A category of `players` in groups of four, best of five, every group
// match played and given a table and a time; its bracket drawn, its first
// round given tables and times, and three of those matches given what a
// desk leaves in them: a win, an emptied draft (stored as 0 and 0) and a
// draft of one set.
struct Sized {
  int players = 0;
  QString category;
  QStringList groupTimes;    // every group match's time, as printed
  QStringList bracketTimes;  // every timed bracket match's time
  QString groups;            // the groups as drawn, as the header says them ("16 grupos de 3")
  // A bracket row, compacted: its two players, and what follows them (its
  // score, if any, its table and its time).
  struct Row {
    QString players, follows;
  };
  QList<Row> rows;
};

// The whole pieces of the form HH:MM on a printed page: each a run of text on
// one line (the engine places a cell's letters one by one, so a piece is
// told by where its letters stand, not by the text's breaks).
QStringList wholeTimes(QPdfDocument& doc, int page) {
  static const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d"));
  const QString raw = doc.getAllText(page).text();
  QStringList out;
  // Each time-like run of the compacted text, mapped back to the raw text.
  QString compacted;
  QList<int> at;
  for (int i = 0; i < raw.size(); ++i) {
    if (!raw[i].isSpace()) {
      compacted += raw[i];
      at << i;
    }
  }
  for (auto it = time.globalMatch(compacted); it.hasNext();) {
    const auto m = it.next();
    const int from = at[m.capturedStart()];
    const int to = at[m.capturedEnd() - 1] + 1;
    const QRectF box = doc.getSelectionAtIndex(page, from, to - from).boundingRectangle();
    // One line of the page's type is under 16 pt high; a time in two pieces
    // takes two.
    if (box.height() > 0 && box.height() < 16) out << m.captured();
  }
  return out;
}

}  // namespace

class PrintedSheetsTest : public QObject {
  Q_OBJECT

  kit::testing::Running core_;
  std::vector<Sized> sized_;
  QHash<QString, QString> pages_;  // the core's page of each kind and size
  std::unique_ptr<PagePreview> preview_;

  std::optional<Sized> seedSized(int players) {
    const kit::Api api = core_.api();
    kit::testing::SeedPlan plan;
    plan.name = QStringLiteral("Abierto de Otoño %1").arg(players);
    plan.playersPerCategory = players;
    plan.groupSize = 4;
    plan.bestOfGroups = 5;
    plan.playEvery = 1;
    auto made = testing::seed(api, plan);
    if (!made) return std::nullopt;
    Sized s;
    s.players = players;
    s.category = kit::qs(made->categories[0].id);
    auto bracket = testing::await(api.generateBracket(s.category));
    auto groups = testing::await(api.listGroups(s.category));
    if (!bracket || !groups) return std::nullopt;
    // Every size here draws groups of one size.
    for (const auto& g : *groups) {
      if (g.members.size() != groups->front().members.size()) return std::nullopt;
    }
    s.groups = QStringLiteral("%1 grupos de %2").arg(groups->size()).arg(groups->front().members.size());

    // Sixteen tables from 09:00 (12:00 UTC, summer time), one wave every 20
    // minutes.
    const QDateTime start(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC);
    std::vector<wire::ScheduleItem> items;
    auto schedule = [&](const wire::Match& m, int i) {
      const QDateTime at = start.addSecs(qint64(i / 16) * 20 * 60);
      items.push_back({m.id, wire::Opt<std::string>::of(kit::instantText(at)), wire::Opt<int64_t>::of(i % 16 + 1)});
      return std::pair{QString::number(i % 16 + 1), hourOf(at)};
    };
    int i = 0;
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) s.groupTimes << schedule(m, i++).second;
    }
    // The bracket's first round of players (after any play-in).
    const wire::BracketRound* first = nullptr;
    for (const auto& r : bracket->rounds) {
      if (!first && !r.matches.empty() && r.matches[0].p1.player && r.matches[0].p2.player) first = &r;
    }
    if (!first || first->matches.size() < 3) return std::nullopt;
    i = 0;
    QList<std::pair<QString, QString>> placed;
    for (const auto& m : first->matches) {
      placed << schedule(m, i++);
      s.bracketTimes << placed.last().second;
    }
    for (size_t from = 0; from < items.size(); from += 128) {
      wire::ScheduleBody body;
      body.items.assign(items.begin() + qsizetype(from), items.begin() + qsizetype(std::min(items.size(), from + 128)));
      if (!testing::await(api.scheduleRound(body))) return std::nullopt;
    }

    const wire::Match won = first->matches[0], emptied = first->matches[1], draft = first->matches[2];
    if (!testing::await(api.setResult(kit::qs(won.id), wire::ResultBody{{{11, 5}, {11, 6}}, true})) ||
        !testing::await(api.setResult(kit::qs(emptied.id), wire::ResultBody{{}, false})) ||
        !testing::await(api.setResult(kit::qs(draft.id), wire::ResultBody{{{11, 9}}, false}))) {
      return std::nullopt;
    }
    auto row = [&](const wire::Match& m, int n, const QString& score) {
      const QString names = compact(sideName(m.p1) + sideName(m.p2));
      const QString after = placed[n].first + placed[n].second;
      return Sized::Row{names, score + after};
    };
    s.rows << row(won, 0, QStringLiteral("2–0")) << row(emptied, 1, {}) << row(draft, 2, {});
    return s;
  }

  // The page of `kind` (every round of the round sheet) of a sized category.
  QString pageOf(const QString& kind, int size) {
    const QString key = kind + QString::number(size);
    if (!pages_.contains(key)) {
      for (const Sized& s : sized_) {
        if (s.players != size) continue;
        auto page = testing::await(core_.api().printable(kind, s.category, std::nullopt));
        if (page) pages_[key] = QString::fromUtf8(*page);
      }
    }
    return pages_.value(key);
  }

  // Prints `html` to `file` on A4 at `orientation` and `margin` pt.
  bool print(const QString& html, const QString& file, QPageLayout::Orientation orientation, int margin) {
    preview_->setHtml(html);
    if (!waitLoaded(preview_.get())) return false;
    PrintJob job;
    job.file = file;
    job.layout = QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(margin, margin, margin, margin),
                             QPageLayout::Point);
    QSignalSpy printed(preview_.get(), &PagePreview::printFinished);
    if (!preview_->print(job) || !printed.wait(kWait)) return false;
    if (!printed.first().first().toBool()) qWarning("%s", qPrintable(printed.first().at(1).toString()));
    return printed.first().first().toBool();
  }

  const Sized* sizedOf(int size) const {
    for (const Sized& s : sized_) {
      if (s.players == size) return &s;
    }
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(core_.start());
    for (int size : kSizes) {
      auto s = seedSized(size);
      QVERIFY2(s, qPrintable(QString::number(size)));
      sized_.push_back(std::move(*s));
    }
    preview_ = std::make_unique<PagePreview>();
    preview_->resize(600, 400);
    preview_->show();
  }

  void cleanupTestCase() { preview_.reset(); }

  // Each sheet of each size, portrait and landscape, at the margins the
  // print dialog starts with; and the round sheet at other margins, from
  // none to wide ones where its last line falls at the paper's edge.
  void printedSheets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("margin");
    for (const char* kind : {"round-sheet", "groups", "bracket"}) {
      for (int size : kSizes) {
        for (bool landscape : {false, true}) {
          QTest::addRow("%s, %d players%s", kind, size, landscape ? ", landscape" : "")
              << kind << size << landscape << 28;
        }
      }
    }
    for (int size : {48, 64}) {
      for (bool landscape : {false, true}) {
        for (int margin : {0, 56, 92, 96}) {
          QTest::addRow("round-sheet, %d players%s, margins of %d pt", size, landscape ? ", landscape" : "", margin)
              << "round-sheet" << size << landscape << margin;
        }
      }
    }
  }
  void printedSheets() {
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(bool, landscape);
    QFETCH(int, margin);
    const Sized* sized = sizedOf(size);
    QVERIFY(sized);
    const QString html = pageOf(kind, size);
    QVERIFY(!html.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath("hoja.pdf");
    QVERIFY(print(html, file, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margin));

    // Where the run names the font the page falls back to, that one printed.
    if (const QByteArray font = qgetenv("QUELVAS_TEST_PAGE_FONT"); !font.isEmpty()) {
      QFile pdf(file);
      QVERIFY(pdf.open(QIODevice::ReadOnly));
      const QByteArray bytes = pdf.readAll();
      QVERIFY2(bytes.contains("/BaseFont /" + font) || bytes.contains("+" + font), font.constData());
    }
    QPdfDocument doc;
    QCOMPARE(doc.load(file), QPdfDocument::Error::None);
    const QStringList pages = pagesText(file);
    QVERIFY(!pages.isEmpty());
    // Every time in one piece: each one the sheet shows is found whole, and
    // the stamp's beside them.
    QStringList found;
    for (int i = 0; i < doc.pageCount(); ++i) found += wholeTimes(doc, i);
    const QStringList expected = kind == "round-sheet" ? sized->groupTimes
                                 : kind == "bracket"   ? sized->bracketTimes
                                                       : QStringList();
    for (const QString& t : expected) QVERIFY2(found.removeOne(t), qPrintable(t + " not whole"));
    QCOMPARE(found.size(), 1);

    // No empty page, at the end or elsewhere (the ink of each is checked
    // below).
    for (int i = 0; i < pages.size(); ++i) {
      QVERIFY2(!pages[i].isEmpty(), qPrintable(QStringLiteral("page %1 of %2 is empty").arg(i + 1).arg(pages.size())));
    }
    // A score only where a match has its result: never on the round sheet or
    // the groups; on the bracket, the played match's, and right after the
    // players of the others their table and time.
    static const QRegularExpression score(QStringLiteral("\\d–\\d"));
    const QString all = pages.join(QString());
    if (kind != "bracket") {
      QVERIFY2(!all.contains(score), qPrintable(score.match(all).captured()));
    } else {
      for (const Sized::Row& row : sized->rows) {
        QVERIFY2(all.contains(row.players + row.follows), qPrintable(row.players + row.follows));
      }
    }
    // The tournament's date as the stamp beside it.
    QVERIFY2(pages[0].contains(QStringLiteral("08-03-2025")), qPrintable(pages[0].left(300)));
    // The header's plan says the groups as drawn, not the setting.
    QVERIFY2(pages[0].contains(QStringLiteral("·") + compact(sized->groups) + QStringLiteral("·clasifican")),
             qPrintable(sized->groups + ": " + pages[0].left(300)));
    for (const QString& p : pages) QVERIFY(!p.contains(QStringLiteral("2025-03-08")));

    QCOMPARE(checkSheets(file, margin, 1), pages.size());
  }
};

QTEST_MAIN(PrintedSheetsTest)
#include "printed_sheets_test.moc"
