// The result sheet: its rows and checks as the organiser types, and its saves
// against the core of this build (drafts, final results, refusals, a busy
// guard, a close during a save, matches changed elsewhere, a core gone).
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <optional>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "tools/publish/publish.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/text_line.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/style/widgets.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;

namespace {

wire::Slot player(const char* id, const char* name) {
  wire::Slot s;
  s.player = wire::PlayerRef{id, name, std::nullopt};
  return s;
}

wire::Match localMatch(qint64 bestOf, std::vector<wire::SetScore> sets = {}) {
  wire::Match m;
  m.id = "00000000-0000-4000-8000-000000000001";
  m.stage = wire::Stage::group;
  m.label = "Grupo A · Ronda 1";
  m.p1 = player("pa", "Ana");
  m.p2 = player("pb", "Bea");
  m.best_of = bestOf;
  m.status = sets.empty() ? wire::MatchStatus::pending : wire::MatchStatus::draft;
  m.sets = std::move(sets);
  return m;
}

// Types "11-9,,11-7" into the rows, one field after the other.
void typeRows(ResultSheet* sheet, const QString& rows) {
  const QStringList parts = rows.split(u',');
  for (int i = 0; i < parts.size(); ++i) {
    const QStringList f = parts[i].split(u'-');
    for (int side = 1; side <= 2; ++side) {
      QLineEdit* field = sheet->field(i, side);
      field->clear();
      QTest::keyClicks(field, f.value(side - 1));
    }
  }
}

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

const QString kMayLand = QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda.");

}  // namespace

class ResultSheetTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::Running> run_;
  QWidget host_;
  QString tournament_;
  QString category_;

  Api api() { return run_->api(); }

  // The open group matches of the seeded category.
  std::vector<wire::Match> openMatches() {
    auto groups = testing::await(api().listGroups(category_));
    std::vector<wire::Match> out;
    if (!groups) return out;
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (m.status != wire::MatchStatus::played) out.push_back(m);
      }
    }
    return out;
  }

  wire::Match reread(const wire::Match& m) {
    auto groups = testing::await(api().listGroups(qs(m.category_id)));
    for (const auto& g : *groups) {
      for (const auto& x : g.matches) {
        if (x.id == m.id) return x;
      }
    }
    return {};
  }

  // An open group match of a tournament of its own, a new one each call.
  QString ownCategory_;
  wire::Match ownMatch() {
    if (ownCategory_.isEmpty()) {
      testing::SeedPlan plan;
      plan.name = QStringLiteral("Sin apuro");
      plan.playersPerCategory = 6;
      auto seeded = testing::await(testing::seedTournament(api(), plan));
      if (!seeded) return {};
      ownCategory_ = seeded->categoryIDs.first();
    }
    auto groups = testing::await(api().listGroups(ownCategory_));
    if (!groups) return {};
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (m.status == wire::MatchStatus::pending) return m;
      }
    }
    return {};
  }

  ResultSheet* openSheet(const wire::Match& m) {
    auto* sheet = new ResultSheet(run_->model(), m, &host_);
    sheet->open();
    return sheet;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    run_ = std::make_unique<testing::Running>();
    QVERIFY(run_->start());
    testing::SeedPlan plan;
    plan.playersPerCategory = 8;
    plan.groupSize = 4;
    auto seeded = testing::await(testing::seedTournament(api(), plan));
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    tournament_ = seeded->tournamentID;
    category_ = seeded->categoryIDs.first();
    host_.resize(800, 600);
    host_.show();
  }

  // ---- what the sheet shows ----

  void opening_data() {
    QTest::addColumn<qint64>("bestOf");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("focusRow");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("decided");
    QTest::newRow("best of 3") << 3ll << 0 << 3 << 0 << "Al mejor de 3 · gana quien llega a 2 sets"
                               << "Carga los sets jugados" << false;
    QTest::newRow("best of 5") << 5ll << 0 << 5 << 0 << "Al mejor de 5 · gana quien llega a 3 sets"
                               << "Carga los sets jugados" << false;
    QTest::newRow("best of 7") << 7ll << 0 << 7 << 0 << "Al mejor de 7 · gana quien llega a 4 sets"
                               << "Carga los sets jugados" << false;
    QTest::newRow("two of five stored") << 5ll << 2 << 5 << 2 << "Al mejor de 5 · gana quien llega a 3 sets"
                                        << "Va 2-0 en sets" << false;
    // The two stored after the deciding one are shown, and not counted.
    QTest::newRow("more stored than rows") << 3ll << 4 << 4 << 0 << "Al mejor de 3 · gana quien llega a 2 sets"
                                           << "Gana Ana 2-0" << true;
  }
  void opening() {
    QFETCH(qint64, bestOf);
    QFETCH(int, stored);
    QFETCH(int, rows);
    QFETCH(int, focusRow);
    QFETCH(QString, rule);
    QFETCH(QString, summary);
    QFETCH(bool, decided);
    std::vector<wire::SetScore> sets;
    for (int i = 0; i < stored; ++i) sets.push_back({11, 3 + i});
    QPointer<ResultSheet> sheet = openSheet(localMatch(bestOf, sets));
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->rowCount(), rows);
    for (int i = 0; i < stored; ++i) {
      QCOMPARE(sheet->field(i, 1)->text(), "11");
      QCOMPARE(sheet->field(i, 2)->text(), QString::number(3 + i));
    }
    QCOMPARE(sheet->focusWidget(), sheet->field(focusRow, 1));
    QVERIFY(!sheet->findChildren<QLabel*>().isEmpty());
    const auto labels = sheet->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == rule; }));
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Ana vs Bea"; }));
    QCOMPARE(sheet->summaryLabel()->text(), summary);
    QCOMPARE(sheet->draftButton()->isEnabled(), stored > 0);
    QCOMPARE(sheet->saveButton()->isEnabled(), decided);
    QTest::keyClick(sheet, Qt::Key_Escape);  // cancels
    QTRY_VERIFY(!sheet);
  }

  // The sheet is 560 wide whatever the names; each name over its column
  // takes at most two lines, a longer one ends in "…".
  void sizeAndHeadings_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << "Ana" << 1 << false;
    QTest::newRow("two words") << "Camila González" << 2 << false;
    QTest::newRow("long") << "Maximiliano Valenzuela Gutiérrez de la Fuente" << 2 << true;
  }
  void sizeAndHeadings() {
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    wire::Match m = localMatch(5);
    m.p1.player->name = name.toStdString();
    QPointer<ResultSheet> sheet = openSheet(m);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->width(), 560);
    ElidedLabel* heading = sheet->heading(1);
    QCOMPARE(heading->text(), name);
    const QStringList shown = heading->shownLines(heading->contentsRect().width());
    QCOMPARE(shown.size(), lines);
    QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
    const QFontMetrics fm(heading->font());
    QVERIFY2(heading->height() >= fm.height() + (lines - 1) * fm.lineSpacing(), qPrintable(QString::number(heading->height())));
    for (const QString& line : shown) QVERIFY(fm.horizontalAdvance(line) <= heading->contentsRect().width());
    QCOMPARE(sheet->heading(2)->text(), QStringLiteral("Bea"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // The summary line of a long winner's name: the name gives way, ending in
  // "…", the score stays, and the tooltip says the line whole.
  void aLongWinnerKeepsTheScore_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("winner");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("score");
    QTest::addColumn<bool>("cut");
    const QString long_ = QStringLiteral("Ágata Ólafsdóttir-Peña-Ólavarría-Échenique de la Peña y Úbeda 105 Ñ");
    QTest::newRow("short") << "Ana" << 1 << "11-3,11-4,11-5" << " 3-0" << false;
    QTest::newRow("long, player 1") << long_ << 1 << "11-3,11-4,11-5" << " 3-0" << true;
    QTest::newRow("long, player 2") << long_ << 2 << "3-11,11-4,5-11,7-11" << " 3-1" << true;
    QTest::newRow("one long word") << QString(90, u'M') << 1 << "11-3,11-4,11-5" << " 3-0" << true;
  }
  void aLongWinnerKeepsTheScore() {
    QFETCH(QString, name);
    QFETCH(int, winner);
    QFETCH(QString, rows);
    QFETCH(QString, score);
    QFETCH(bool, cut);
    wire::Match m = localMatch(5);
    (winner == 1 ? m.p1 : m.p2).player->name = name.toStdString();
    QPointer<ResultSheet> sheet = openSheet(m);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    typeRows(sheet, rows);
    ElidedLabel* summary = sheet->summaryLabel();
    const QString whole = QStringLiteral("Gana ") + name + score;
    QCOMPARE(summary->text(), whole);
    QCOMPARE(sheet->width(), 560);
    const QRect room = summary->contentsRect();
    // Within the sheet, the line as shown.
    QVERIFY(summary->mapTo(sheet, room.topRight()).x() < sheet->width());
    const QStringList shown = summary->shownLines(room.width());
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].endsWith(score), qPrintable(shown[0]));
    QCOMPARE(shown[0].contains(QChar(0x2026)), cut);
    QCOMPARE(shown[0] == whole, !cut);
    QVERIFY(QFontMetrics(summary->font()).horizontalAdvance(shown[0]) <= room.width());
    summary->repaint();
    QCOMPARE(summary->toolTip(), cut ? wholeTextTip(whole) : QString());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // What is typed, row by row: the problem beside each row, the summary and
  // which save buttons are enabled.
  void typing_data() {
    QTest::addColumn<qint64>("bestOf");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("draft");
    QTest::addColumn<bool>("decided");
    const QStringList none{"", "", ""};
    QTest::newRow("one score") << 3ll << "11-" << QStringList{"falta un puntaje", "", ""} << "Revisa el set 1" << false
                               << false;
    QTest::newRow("11-10") << 3ll << "11-10" << QStringList{"11-10 necesita 2 de diferencia", "", ""}
                           << "Revisa el set 1" << false << false;
    QTest::newRow("11-11") << 3ll << "11-11" << QStringList{"un set no termina empatado", "", ""}
                           << "Revisa el set 1" << false << false;
    QTest::newRow("10-8") << 3ll << "10-8" << QStringList{"el ganador necesita 11", "", ""} << "Revisa el set 1"
                          << false << false;
    QTest::newRow("12-9") << 3ll << "12-9" << QStringList{"pasado 10-10 se gana por 2", "", ""} << "Revisa el set 1"
                          << false << false;
    QTest::newRow("99-97 and a gap") << 3ll << "99-97,,11-7" << none << "Gana Ana 2-0" << true << true;
    QTest::newRow("letters stay and have no number")
        << 3ll << "1a1-b9,9-11" << QStringList{"falta un puntaje", "", ""} << "Revisa el set 1" << false << false;
    QTest::newRow("three digits stay and have no number")
        << 3ll << "11-9,113-9" << QStringList{"", "falta un puntaje", ""} << "Revisa el set 2" << false << false;
    // A row after the deciding set is not counted, and says so.
    QTest::newRow("three sets of three")
        << 3ll << "11-5,11-5,11-5" << QStringList{"", "", "no cuenta: el partido se decidió en el set 2"}
        << "Gana Ana 2-0" << true << true;
    QTest::newRow("best of 7, a fifth set won")
        << 7ll << "11-1,11-2,11-3,11-4,11-5"
        << QStringList{"", "", "", "", "no cuenta: el partido se decidió en el set 4", "", ""} << "Gana Ana 4-0"
        << true << true;
  }
  void typing() {
    QFETCH(qint64, bestOf);
    QFETCH(QString, typed);
    QFETCH(QStringList, problems);
    QFETCH(QString, summary);
    QFETCH(bool, draft);
    QFETCH(bool, decided);
    QPointer<ResultSheet> sheet = openSheet(localMatch(bestOf));
    typeRows(sheet, typed);
    bool past = false;  // a row above was the deciding one
    for (int i = 0; i < problems.size(); ++i) {
      QCOMPARE(sheet->problemLabel(i)->text(), problems[i]);
      // The rows after the deciding one are struck out (what is typed there
      // does not count), and a filled one says so in muted words.
      const bool uncounted = problems[i].startsWith(QStringLiteral("no cuenta"));
      past = past || uncounted;
      QCOMPARE(sheet->field(i, 1)->font().strikeOut(), past);
      QCOMPARE(sheet->field(i, 2)->font().strikeOut(), past);
      if (uncounted) QCOMPARE(sheet->problemLabel(i)->palette().color(QPalette::WindowText), Palette::inkMuted());
    }
    QCOMPARE(sheet->summaryLabel()->text(), summary);
    QCOMPARE(sheet->draftButton()->isEnabled(), draft);
    QCOMPARE(sheet->saveButton()->isEnabled(), decided);
    if (!problems.first().isEmpty()) {
      QCOMPARE(sheet->problemLabel(0)->palette().color(QPalette::WindowText), Palette::danger());
    }
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  // Text that is not one or two of the digits 0 to 9, typed or pasted, stays
  // as it is: it has no number, its row says so and neither save works (not
  // even Ctrl+Return) until it is mended. Return in a field does nothing.
  void textWithoutANumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pasted");
    for (const QString& text : {QStringLiteral("1e3"), QStringLiteral("0x0B"), QStringLiteral(" 11"),
                                QStringLiteral("\u0661\u0661"), QStringLiteral("+3"), QStringLiteral("-1"),
                                QStringLiteral("1a2b3"), QStringLiteral("113")}) {
      QTest::addRow("typed %s", qPrintable(text)) << text << false;
      QTest::addRow("pasted %s", qPrintable(text)) << text << true;
    }
  }
  void textWithoutANumber() {
    QFETCH(QString, text);
    QFETCH(bool, pasted);
    QPointer<ResultSheet> sheet = openSheet(localMatch(3));
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "-9,11-9");
    QLineEdit* field = sheet->field(0, 1);
    field->setFocus();
    if (pasted) {
      QApplication::clipboard()->setText(text);
      QTest::keySequence(field, QKeySequence::Paste);
    } else {
      for (QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(field->text(), text);
    QCOMPARE(sheet->problemLabel(0)->text(), QStringLiteral("falta un puntaje"));
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Revisa el set 1"));
    QVERIFY(!sheet->saveButton()->isEnabled() && !sheet->draftButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!sheet->busy());

    // Mended, it counts.
    field->selectAll();
    QTest::keyClicks(field, "11");
    QCOMPARE(sheet->problemLabel(0)->text(), QString());
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Gana Ana 2-0"));
    QVERIFY(sheet->saveButton()->isEnabled());
    sheet->reject();
    QTRY_VERIFY(!sheet);
    QCOMPARE(saved.count(), 0);
  }

  // Through the core: a pasted "1e3" is never saved as 13; mended, the sheet
  // saves exactly what it shows.
  void pastedExponentIsNotSaved() {
    const wire::Match m = ownMatch();
    QVERIFY(!m.id.empty());
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "-11,11-5");
    QLineEdit* field = sheet->field(0, 1);
    field->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("1e3"));
    QTest::keySequence(field, QKeySequence::Paste);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(!sheet->busy());
    QCOMPARE(qs(reread(m).status), "pending");
    field->selectAll();
    QTest::keyClicks(field, "13");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    const wire::Match stored = reread(m);
    QCOMPARE(stored.sets, (std::vector<wire::SetScore>{{13, 11}, {11, 5}}));
  }

  // Return and Enter after a score, in any field or on any button, press
  // nothing: the typed sets stay (no "Borrar planilla"), and so does a
  // stored result being corrected.
  void returnKeepsTheSets_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("typed") << false;
    QTest::newRow("correction") << true;
  }
  void returnKeepsTheSets() {
    QFETCH(bool, stored);
    wire::Match m = stored ? localMatch(5, {{11, 5}, {11, 7}, {11, 9}}) : localMatch(5);
    if (stored) m.status = wire::MatchStatus::played;
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    if (!stored) typeRows(sheet, "11-5,11-7,11-9");
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Gana Ana 3-0"));
    const QString leak = returnEverywhere(sheet);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QCOMPARE(sheet->rows().front(), (SetRow{"11", "5"}));
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Gana Ana 3-0"));
    QVERIFY(!sheet->busy());
    sheet->reject();
    QTRY_VERIFY(!sheet);
    QCOMPARE(saved.count(), 0);
  }

  // "Borrar planilla" gives empty rows (n of them, even over more stored
  // sets), the cursor in row 1, and leaves an error shown.
  void clearSheet() {
    QPointer<ResultSheet> sheet =
        openSheet(localMatch(3, {{11, 1}, {11, 2}, {11, 3}, {11, 4}}));  // a match the core does not have
    QCOMPARE(sheet->rowCount(), 4);
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->errorBanner()->message().isEmpty(); }));
    const QString error = sheet->errorBanner()->message();
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    QCOMPARE(sheet->rowCount(), 3);
    for (int i = 0; i < 3; ++i) QVERIFY(sheet->field(i, 1)->text().isEmpty() && sheet->field(i, 2)->text().isEmpty());
    QCOMPARE(sheet->focusWidget(), sheet->field(0, 1));
    QCOMPARE(sheet->errorBanner()->message(), error);
    // The match has a stored draft: the emptied sheet can be saved to clear it.
    QCOMPARE(sheet->summaryLabel()->text(), "Planilla vacía: «Guardar borrador» borra el resultado");
    QVERIFY(sheet->draftButton()->isEnabled());
    QVERIFY(!sheet->saveButton()->isEnabled());
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  // A played result taken back: "Borrar planilla", then "Guardar borrador"
  // leaves the match with no sets and unplayed.
  void clearAPlayedResult() {
    const wire::Match m = openMatches().front();
    QVERIFY(testing::await(api().setResult(qs(m.id), wire::ResultBody{{{11, 3}, {11, 4}}, std::nullopt})));
    const wire::Match played = reread(m);
    QCOMPARE(qs(played.status), "played");
    QPointer<ResultSheet> sheet = openSheet(played);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    QCOMPARE(sheet->rows().front(), (SetRow{"11", "3"}));
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    QVERIFY(sheet->draftButton()->isEnabled());
    // Clearing takes the button itself: Return and Enter do nothing.
    for (QWidget* at : {static_cast<QWidget*>(sheet->field(0, 1)), static_cast<QWidget*>(sheet->draftButton())}) {
      for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        at->setFocus();
        pressKey(sheet, key);
        QVERIFY(!sheet->busy() && sheet->isVisible());
      }
    }
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    const wire::Match cleared = reread(m);
    QCOMPARE(qs(cleared.status), "pending");
    QVERIFY(cleared.sets.empty());
    QVERIFY(!cleared.winner_id);
  }

  // ---- saving ----

  // A draft stays unplayed and the sheet closes; the final result is played,
  // reported once, and Ctrl+Return saves it.
  void draftThenFinal() {
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "11-9");
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    wire::Match stored = reread(m);
    QCOMPARE(qs(stored.status), "draft");
    QCOMPARE(stored.sets, (std::vector<wire::SetScore>{{11, 9}}));

    sheet = openSheet(stored);
    QSignalSpy savedAgain(sheet.data(), &ResultSheet::saved);
    QCOMPARE(sheet->field(0, 1)->text(), "11");
    QCOMPARE(sheet->focusWidget(), sheet->field(1, 1));
    typeRows(sheet, "11-9,8-11,11-6");
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet->field(2, 2), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(savedAgain.count(), 1);
    stored = reread(m);
    QCOMPARE(qs(stored.status), "played");
    QCOMPARE(qs(stored.winner_id), qs(m.p1.player->id));
    QCOMPARE(stored.sets.size(), size_t{3});
  }

  // The core's refusal is shown in the window's words; the rows stay as
  // typed. (A sheet opened at best of 5 over a category at best of 3 sends
  // a third set the core refuses.)
  void refusalShown() {
    wire::Match m = openMatches().front();
    QCOMPARE(m.best_of, int64_t{3});
    m.best_of = 5;
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "11-5,11-5,11-5");
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QCOMPARE(sheet->errorBanner()->message(),
             "un partido al mejor de 3 termina cuando alguien gana 2 sets: borra los que sobran");
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->rows(), (std::vector<SetRow>{{"11", "5"}, {"11", "5"}, {"11", "5"}, {}, {}}));
    QCOMPARE(saved.count(), 0);
    // The next save clears the message.
    typeRows(sheet, "11-5,11-5,");
    QTest::mouseClick(sheet->draftButton(), Qt::LeftButton);
    QVERIFY(sheet->errorBanner()->message().isEmpty());
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
  }

  // A correction with fewer sets than the result had: a 2-1 turned into a
  // 0-2 by retyping its first two sets. The third row, left from before,
  // says it does not count and is not sent; the core stores the 0-2.
  void correctionWithFewerSets() {
    const wire::Match m = openMatches().front();
    QVERIFY(testing::await(api().setResult(qs(m.id), wire::ResultBody{{{11, 5}, {9, 11}, {11, 7}}, std::nullopt})));
    const wire::Match played = reread(m);
    QCOMPARE(qs(played.status), "played");
    QPointer<ResultSheet> sheet = openSheet(played);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    const QString p1 = qs(m.p1.player->name), p2 = qs(m.p2.player->name);
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Gana %1 2-1").arg(p1));
    typeRows(sheet, "5-11,7-11");
    QCOMPARE(sheet->rows().back(), (SetRow{"11", "7"}));
    QCOMPARE(sheet->problemLabel(2)->text(), QStringLiteral("no cuenta: el partido se decidió en el set 2"));
    QVERIFY(sheet->field(2, 1)->font().strikeOut());
    QCOMPARE(sheet->field(2, 2)->accessibleDescription(), sheet->problemLabel(2)->text());
    QVERIFY(sheet->field(1, 2)->accessibleDescription().isEmpty());
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Gana %1 2-0").arg(p2));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    const wire::Match stored = reread(m);
    QCOMPARE(qs(stored.status), "played");
    QCOMPARE(stored.sets, (std::vector<wire::SetScore>{{5, 11}, {7, 11}}));
    QCOMPARE(stored.p1_score.value_or(-1), int64_t{0});
    QCOMPARE(stored.p2_score.value_or(-1), int64_t{2});
    QCOMPARE(qs(stored.winner_id), qs(m.p2.player->id));
  }

  // A second press while a save runs does nothing: one save reaches the core.
  void secondPressIgnored() {
    const wire::Match m = openMatches().front();
    auto before = testing::await(api().getSyncStatus(tournament_));
    QVERIFY(before);
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "11-3,11-4");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());
    QCOMPARE(sheet->saveButton()->text(), "Guardando…");
    QVERIFY(!sheet->saveButton()->isEnabled() && !sheet->draftButton()->isEnabled() && !sheet->clearButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    sheet->save(std::nullopt);
    sheet->save(false);
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    auto after = testing::await(api().getSyncStatus(tournament_));
    QVERIFY(after);
    QCOMPARE(after->pending_ops, before->pending_ops + 1);
  }

  // While a save waits for a paused core the sheet takes no input: typing,
  // pasting, a deletion, "Borrar planilla" and a screen reader's new value
  // leave every field as it was. Once the core answers, the stored result is
  // what the sheet showed. A save that reaches the time limit gives the
  // fields back with what they showed, and they take input again.
  void fieldsWaitForTheSave_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << true;
    QTest::newRow("time limit") << false;
  }
  void fieldsWaitForTheSave() {
    QFETCH(bool, answered);
    const wire::Match m = ownMatch();
    QVERIFY(!m.id.empty());
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "11-5,7-11,11-9");
    const std::vector<SetRow> shown = sheet->rows();
    std::optional<testing::AnswerLimit> limit;
    if (!answered) limit.emplace(std::chrono::milliseconds(1500));
    QVERIFY(run_->pauseCore());
    const auto wake = qScopeGuard([&] { run_->resumeCore(); });  // also when a check fails
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());

    QLineEdit* field = sheet->field(2, 2);
    field->setFocus();
    QTest::keyClicks(field, "1");
    QTest::keyClick(field, Qt::Key_Backspace);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QApplication::clipboard()->setText(QStringLiteral("13"));
    QTest::keySequence(sheet->field(0, 2), QKeySequence::Paste);
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(sheet->field(1, 1));
    QVERIFY(reader);
    reader->setText(QAccessible::Value, QStringLiteral("5"));
    QCOMPARE(sheet->rows(), shown);
    QCOMPARE(field->text(), QStringLiteral("9"));
    QVERIFY(reader->state().readOnly);
    QCOMPARE(sheet->focusWidget(), field);  // where the organiser was

    if (answered) {
      QVERIFY(run_->resumeCore());
      QVERIFY(waitFor([&] { return !sheet; }));
      QCOMPARE(saved.count(), 1);
    } else {
      QVERIFY(waitFor([&] { return !sheet->busy(); }));
      QCOMPARE(sheet->errorBanner()->message(), kMayLand);
      QCOMPARE(sheet->rows(), shown);
      QVERIFY(!field->isReadOnly());
      field->selectAll();
      QTest::keyClicks(field, "8");
      QCOMPARE(field->text(), QStringLiteral("8"));
      QVERIFY(sheet->clearButton()->isEnabled());
      QVERIFY(run_->resumeCore());
    }
    // What lands is what the sheet showed when it was pressed.
    QVERIFY(waitFor([&] { return qs(reread(m).status) == "played"; }));
    QCOMPARE(reread(m).sets, (std::vector<wire::SetScore>{{11, 5}, {7, 11}, {11, 9}}));
    if (sheet) {
      sheet->reject();
      QTRY_VERIFY(!sheet);
    }
  }

  // Closing during a save lets it finish: saved() still comes, then the sheet
  // goes.
  void closeWhileSaving() {
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "4-11,6-11");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    const wire::Match stored = reread(m);
    QCOMPARE(qs(stored.status), "played");
    QCOMPARE(qs(stored.winner_id), qs(m.p2.player->id));
  }

  // A match that vanished (its groups drawn again) gets the core's message.
  void vanishedMatch() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Para regenerar");
    plan.playersPerCategory = 4;
    auto seeded = testing::await(testing::seedTournament(api(), plan));
    QVERIFY(seeded);
    auto groups = testing::await(api().listGroups(seeded->categoryIDs.first()));
    QVERIFY(groups && !groups->empty());
    const wire::Match old = groups->front().matches.front();
    QVERIFY(testing::await(api().generateGroups(seeded->categoryIDs.first(), true)));
    QPointer<ResultSheet> sheet = openSheet(old);
    typeRows(sheet, "11-3,11-4");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QCOMPARE(sheet->errorBanner()->message(), "ese partido ya no existe");
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  // A semifinal another window played (and whose final is played too)
  // cannot be turned around: the core's message shows.
  void playedElsewhere() {
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Llave sola");
    plan.format = QStringLiteral("single_elim");
    plan.playersPerCategory = 4;
    plan.generateGroups = false;
    auto seeded = testing::await(testing::seedTournament(api(), plan));
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    auto bracket = testing::await(api().generateBracket(seeded->categoryIDs.first()));
    QVERIFY(bracket);
    auto semis = std::find_if(bracket->rounds.begin(), bracket->rounds.end(),
                              [](const wire::BracketRound& r) { return r.label == "Semifinal"; });
    QVERIFY(semis != bracket->rounds.end() && semis->matches.size() == 2);
    const wire::Match semi = semis->matches[0];
    QPointer<ResultSheet> sheet = openSheet(semi);  // opened before the others played

    const wire::ResultBody p1Wins{{{11, 2}, {11, 3}}, std::nullopt};
    QVERIFY(testing::await(api().setResult(qs(semi.id), p1Wins)));
    QVERIFY(testing::await(api().setResult(qs(semis->matches[1].id), p1Wins)));
    auto after = testing::await(api().getBracket(seeded->categoryIDs.first()));
    auto finalRound = std::find_if(after->rounds.begin(), after->rounds.end(),
                                   [](const wire::BracketRound& r) { return r.label == "Final"; });
    QVERIFY(finalRound != after->rounds.end());
    QVERIFY(testing::await(api().setResult(qs(finalRound->matches[0].id), p1Wins)));

    // Untouched, the sheet follows its match: it shows the result stored
    // elsewhere, which the correction then stands on.
    QVERIFY(waitFor([&] { return sheet->rows().front() == (SetRow{"11", "2"}); }));
    typeRows(sheet, "3-11,4-11");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QCOMPARE(sheet->errorBanner()->message(),
             "Primero borra el resultado de la Final: ya se jugó con el ganador de este partido.");
    QVERIFY(sheet->isVisible());
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  // The very sets typed, stored meanwhile by another road: the sheet takes
  // that result as its basis, with no choice to make between the same result
  // twice, and its save goes through.
  void theSameResultStoredElsewhere() {
    const wire::Match m = ownMatch();
    QVERIFY(!m.id.empty());
    std::vector<wire::SetScore> sets;
    QStringList typed;
    for (int64_t i = 0; i < kit::setsToWin(m.best_of); ++i) {
      sets.push_back({11, 3 + i});
      typed << QStringLiteral("11-%1").arg(3 + i);
    }
    QPointer<ResultSheet> sheet = openSheet(m);
    typeRows(sheet, typed.join(u','));
    auto elsewhere = testing::await(api().setResult(qs(m.id), wire::ResultBody{sets, std::nullopt}));
    QVERIFY(elsewhere && elsewhere->match);
    const QString stamp = qs(elsewhere->match->result_stamp);
    QVERIFY(waitFor([&] { return qs(sheet->match().result_stamp) == stamp; }));
    QVERIFY(sheet->storedNotice()->isHidden());
    QVERIFY(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY2(waitFor([&] { return !sheet; }), qPrintable(sheet ? sheet->errorBanner()->message() : QString()));
    QCOMPARE(reread(m).sets, sets);
  }

  // A result sent by another table's computer and applied here by a sync
  // pass reaches an open sheet as a result saved here does: untouched, the
  // sheet shows it without a press and stands on it.
  void followsAResultFromAnotherTable() {
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Dos mesas");
    plan.playersPerCategory = 4;
    auto seeded = testing::await(testing::seedTournament(run.api(), plan));
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    auto published = [&] {
      testing::await(run.model().syncNow());
      return QTest::qWaitFor(
          [&] {
            auto status = testing::await(run.api().getSyncStatus());
            return status && status->pending_ops == 0;
          },
          30000);
    };
    QVERIFY(published());
    auto groups = testing::await(run.api().listGroups(seeded->categoryIDs.first()));
    QVERIFY(groups && !groups->empty() && !groups->front().matches.empty());
    const wire::Match m = groups->front().matches.front();
    // The match's row as the site holds it.
    const std::string tournament = ss(seeded->tournamentID);
    nlohmann::json row;
    for (const auto& held : online.publisher().ops(tournament)) {
      for (const auto& ch : held.op["changes"]) {
        if (ch["table"] == "group_matches" && ch["action"] == "upsert" && ch["row"]["id"] == m.id) row = ch["row"];
      }
    }
    QVERIFY(row.is_object());

    QPointer<ResultSheet> sheet = new ResultSheet(run.model(), m, &host_);
    sheet->open();
    row["sets"] = nlohmann::json::array({{{"p1", 11}, {"p2", 5}}, {{"p1", 11}, {"p2", 6}}});
    row["p1_score"] = 2;
    row["p2_score"] = 0;
    row["played_at"] = "2025-03-08T16:30:00Z";
    online.publisher().inject(tournament, "table:3", testing::upsert("group_matches", row), "match.result");
    testing::await(run.model().syncNow());
    QVERIFY(QTest::qWaitFor([&] { return sheet && sheet->rows().front() == (SetRow{"11", "5"}); }, 30000));
    QCOMPARE(sheet->rows()[1], (SetRow{"11", "6"}));
    auto stored = testing::await(run.api().getMatch(qs(m.id)));
    QVERIFY(stored);
    QCOMPARE(qs(sheet->match().result_stamp), qs(stored->result_stamp));
    QVERIFY(sheet->storedNotice()->isHidden());
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  // A core that does not answer: the sheet says so and gives the saves back,
  // with what was typed; the core applies the save once it answers again.
  void silentCore() {
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = openSheet(m);
    typeRows(sheet, "11-2,11-3");
    {
      testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_->pauseCore());
      QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
      QVERIFY(waitFor([&] { return !sheet->busy(); }));
      QCOMPARE(sheet->errorBanner()->message(), kMayLand);
      QVERIFY(sheet->saveButton()->isEnabled());
      QCOMPARE(sheet->rows().front(), (SetRow{"11", "2"}));
      QVERIFY(run_->resumeCore());
    }
    QVERIFY(waitFor([&] { return qs(reread(m).status) == "played"; }));
    // The late answer stored what the sheet shows: it closes, as after a
    // save answered in time.
    QVERIFY(waitFor([&] { return !sheet; }));
  }

  // A save the core leaves unanswered, then the sets corrected and saved
  // again: once the core wakes the sheet closes on the correction, and the
  // correction is what the core keeps, whichever winner each one gives.
  // The unanswered save still counts as on its way (a quit waits for it).
  void correctionAfterASilenceStays_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("correction");
    QTest::addColumn<int>("winner");
    for (int round = 1; round <= 3; ++round) {
      QTest::addRow("Ana, then Bea (%d)", round) << "11-5,11-5" << "5-11,5-11" << 2;
      QTest::addRow("Bea, then Ana (%d)", round) << "5-11,5-11" << "11-5,11-5" << 1;
    }
  }
  void correctionAfterASilenceStays() {
    QFETCH(QString, first);
    QFETCH(QString, correction);
    QFETCH(int, winner);
    // One match for every round: a group result can be corrected at will.
    auto groups = testing::await(api().listGroups(category_));
    QVERIFY(groups && !groups->empty());
    const wire::Match m = groups->back().matches.back();
    QPointer<ResultSheet> sheet = openSheet(m);
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    testing::AnswerLimit limit(std::chrono::milliseconds(1500));
    QVERIFY(run_->pauseCore());
    typeRows(sheet, first);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QCOMPARE(sheet->errorBanner()->message(), kMayLand);
    QCOMPARE(run_->model().changes().count(), 1);
    typeRows(sheet, correction);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());
    QVERIFY(run_->resumeCore());
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(saved.count(), 1);
    QVERIFY(waitFor([&] { return run_->model().changes().count() == 0; }));
    const wire::Match stored = reread(m);
    QCOMPARE(qs(stored.status), "played");
    const auto& p = winner == 1 ? m.p1 : m.p2;
    QCOMPARE(qs(stored.winner_id), qs(p.player->id));
    QCOMPARE(stored.sets.front(), (winner == 1 ? wire::SetScore{11, 5} : wire::SetScore{5, 11}));
  }

  // Closing the window while a save waits for a silent core: the window
  // stays, with a notice, for a few seconds; with the save still unanswered
  // the organiser is asked. "No salir" (the default) keeps everything
  // running, so the save lands once the core answers; a core that confirms
  // the save while the question is up takes the question away, and the
  // quit goes on (the core stops; started again after).
  void quitAsksWhenASaveStaysUnanswered_data() {
    QTest::addColumn<bool>("confirmedMeanwhile");
    QTest::newRow("No salir") << false;
    QTest::newRow("the core confirms") << true;
  }
  void quitAsksWhenASaveStaysUnanswered() {
    QFETCH(bool, confirmedMeanwhile);
    setQuitWait(std::chrono::milliseconds(500));
    const auto restore = qScopeGuard([] { setQuitWait(std::chrono::seconds(5)); });
    MainWindow w(run_->model());  // the core runs already: none is started
    w.show();
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = new ResultSheet(run_->model(), m, &w);
    sheet->open();
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "11-5,11-6");
    QVERIFY(run_->pauseCore());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QSignalSpy stopped(&run_->model(), &AppModel::coreChanged);
    w.close();
    QVERIFY(w.isVisible());
    QVERIFY(w.findChild<QProgressDialog*>());
    QPointer<QMessageBox> box;
    QVERIFY(waitFor([&] { return (box = w.findChild<QMessageBox*>()) && box->isVisible(); }));
    QCOMPARE(box->text(), QStringLiteral("El núcleo no confirmó el último cambio."));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("No salir"));
    if (confirmedMeanwhile) {
      QVERIFY(run_->resumeCore());
      QVERIFY(waitFor([&] { return box.isNull() || !box->isVisible(); }));
      QVERIFY(stopped.wait(15000));
      QVERIFY(!w.isVisible());
      QCOMPARE(saved.count(), 1);
      QVERIFY(run_->start());
    } else {
      QTest::keyClick(box, Qt::Key_Return);
      QVERIFY(waitFor([&] { return !w.findChild<QMessageBox*>(); }));
      QVERIFY(w.isVisible());
      QVERIFY(run_->model().core());
      QVERIFY(run_->resumeCore());
      QVERIFY(waitFor([&] { return !sheet; }));
      QCOMPARE(saved.count(), 1);
      QCOMPARE(stopped.count(), 0);
    }
    QCOMPARE(qs(reread(m).status), "played");
  }

  // SIGTERM and SIGINT quit without asking, within the one wait however
  // still the core is: the change left is named on standard error and the
  // core (paused) is asked to end with what the wait left.
  void aSignalQuitsWithinTheWait() {
    setQuitWait(std::chrono::milliseconds(300));
    const auto restore = qScopeGuard([] { setQuitWait(std::chrono::seconds(5)); });
    MainWindow w(run_->model());
    w.show();
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = new ResultSheet(run_->model(), m, &w);
    sheet->open();
    typeRows(sheet, "11-2,11-3");
    QVERIFY(run_->pauseCore());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QVERIFY(run_->model().core());
    auto quitting = quitApplication(run_->model(), false);
    // Well before the 5 s a stop alone would wait for a core that ignores
    // the end of its input.
    QVERIFY(QTest::qWaitFor([&] { return quitting.isReady(); }, 3000));
    QVERIFY(!run_->model().core());
    QVERIFY(!w.findChild<QMessageBox*>());
    QFile lock(run_->dataDir() + "/quelvas-core.lock");
    QVERIFY(lock.open(QIODevice::ReadOnly));
    const pid_t pid = lock.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    QVERIFY(run_->resumeCore());  // the end it was asked for comes now
    QVERIFY(waitFor([&] { return ::kill(pid, 0) != 0; }));
    QVERIFY(run_->start());
  }

  // The same close, with the core answering within the wait: the save
  // lands, then the quit goes on and stops the core (started again after).
  void quitWaitsForASaveInFlight() {
    MainWindow w(run_->model());
    w.show();
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = new ResultSheet(run_->model(), m, &w);
    sheet->open();
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    typeRows(sheet, "11-7,11-8");
    QVERIFY(run_->pauseCore());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QSignalSpy stopped(&run_->model(), &AppModel::coreChanged);
    w.close();
    QVERIFY(w.isVisible());
    QCOMPARE(stopped.count(), 0);
    QVERIFY(run_->resumeCore());
    QVERIFY(stopped.wait(15000));
    QCOMPARE(saved.count(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(run_->start());
    QCOMPARE(qs(reread(m).status), "played");
  }

  // A core that went away: the no-connection text, the sheet stays open
  // with what was typed.
  void coreGone() {
    const wire::Match m = openMatches().front();
    QPointer<ResultSheet> sheet = openSheet(m);
    typeRows(sheet, "11-3,11-4");
    QFile lock(run_->dataDir() + "/quelvas-core.lock");
    QVERIFY(lock.open(QIODevice::ReadOnly));
    const pid_t pid = lock.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, SIGKILL), 0);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QVERIFY2(sheet->errorBanner()->message().startsWith("No hay conexión con el núcleo"),
             qPrintable(sheet->errorBanner()->message()));
    QCOMPARE(sheet->rows().front(), (SetRow{"11", "3"}));
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  void cleanupTestCase() {
    run_.reset();
  }
};

QTEST_MAIN(ResultSheetTest)
#include "result_sheet_test.moc"
