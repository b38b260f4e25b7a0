// The application's window against the core of this build: a change whose
// sheet was closed while it saved keeps its voice (its refusal is shown over
// the screen, naming what was refused, and the sheet opens again with what
// was typed); long names never push a control out of the window; the fields
// of a sheet that saves look as read-only as they are.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <sqlite3.h>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/category_store.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/match_row.hpp"
#include "app/ui/desk/result_sheet.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/style/appearance_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;
using testing::await;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

// Another program holding the data folder's database: its write lock, until
// let go.
class HeldDatabase {
 public:
  explicit HeldDatabase(const QString& dataDir) {
    if (sqlite3_open((dataDir + "/quelvas.db").toUtf8().constData(), &db_) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 5000);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HeldDatabase() { letGo(); }
  bool held() const { return held_; }
  void letGo() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// Types "11-5,11-6" into the sheet's rows.
void typeRows(ResultSheet* sheet, const QString& rows) {
  const QStringList parts = rows.split(u',');
  for (int i = 0; i < parts.size(); ++i) {
    const QStringList f = parts[i].split(u'-');
    for (int side = 1; side <= 2; ++side) QTest::keyClicks(sheet->field(i, side), f.value(side - 1));
  }
}

// A name of exactly `length` characters: `words` repeated, cut.
QString nameOf(const QString& words, int length) {
  QString out;
  while (out.size() < length) out += words;
  out.truncate(length);
  return out.trimmed().leftJustified(length, u'x');
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::Online> online_;
  std::unique_ptr<testing::Running> run_;
  std::unique_ptr<MainWindow> window_;

  Api api() { return run_->api(); }

  // The desk of `tournamentID` in the window, once loaded.
  ControlDeskView* openDesk(const QString& tournamentID) {
    auto* main = qobject_cast<MainView*>(window_->root()->current());
    if (!main) return nullptr;
    main->select(tournamentID);
    if (!main->tournamentView()) return nullptr;
    auto* desk = qobject_cast<ControlDeskView*>(main->tournamentView()->stack()->currentWidget());
    if (!desk || !waitFor([&] { return !desk->loading() && desk->pending().size() > 0; })) return nullptr;
    return desk;
  }

  // A tournament in play of one group of four; its id and its category's.
  testing::Seeded seedInPlay(const QString& name) {
    testing::SeedPlan plan;
    plan.name = name;
    plan.playersPerCategory = 4;
    plan.groupSize = 4;
    plan.status = QStringLiteral("in_progress");
    auto seeded = await(testing::seedTournament(api(), plan));
    if (!seeded) qWarning("seed: %s", qPrintable(seeded.error()));
    return seeded ? *seeded : testing::Seeded{};
  }

  // The first waiting match's sheet, opened by its "Resultado".
  ResultSheet* openFirstResult(ControlDeskView* desk) {
    MatchList* list = desk->pendingList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->resultButtonRect(0).center());
    ResultSheet* sheet = desk->resultSheet();
    return sheet && sheet->isVisible() ? sheet : nullptr;
  }

  wire::Match stored(const QString& categoryID, const std::string& matchID) {
    auto groups = await(api().listGroups(categoryID));
    if (!groups) return {};
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (m.id == matchID) return m;
      }
    }
    return {};
  }

  LateFailureNotice* notice() { return window_->root()->lateFailures(); }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    useAppStyle();
    online_ = std::make_unique<testing::Online>();
    run_ = std::make_unique<testing::Running>(online_.get());
    QVERIFY(run_->start());
    QVERIFY(run_->signIn());
    window_ = std::make_unique<MainWindow>(run_->model());  // the core runs already: none is started
    window_->show();
    QVERIFY(waitFor([&] { return window_->root()->screen() == RootView::Screen::main; }));
  }

  // "Guardar resultado", then "Cancelar" while it reads "Guardando…": the
  // sheet closes and the core refuses the save (its database held by another
  // program; the category closed meanwhile). The refusal is shown over the
  // screen, naming the match and its players with the core's words;
  // "Volver a abrir" brings the typed sets back, and once the cause is gone
  // they are saved.
  void refusalAfterTheSheetClosed_data() {
    QTest::addColumn<bool>("categoryClosed");
    QTest::addColumn<QString>("words");
    QTest::newRow("database held by another program") << false << "otro programa tiene ocupada la base de datos";
    QTest::newRow("category closed") << true << "La categoría está cerrada";
  }
  void refusalAfterTheSheetClosed() {
    QFETCH(bool, categoryClosed);
    QFETCH(QString, words);
    const testing::Seeded seeded = seedInPlay(QStringLiteral("Rechazos %1").arg(QTest::currentDataTag()));
    QVERIFY(!seeded.tournamentID.isEmpty());
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    QPointer<ResultSheet> sheet = openFirstResult(desk);
    QVERIFY(sheet);
    const wire::Match match = sheet->match();
    typeRows(sheet, "11-5,11-6");

    std::unique_ptr<HeldDatabase> held;
    if (categoryClosed) {
      // Closed while the sheet is open; the save waits on a paused core.
      QVERIFY(await(api().closeCategory(seeded.categoryIDs.first())));
      QVERIFY(run_->pauseCore());
    } else {
      held = std::make_unique<HeldDatabase>(run_->dataDir());
      QVERIFY(held->held());
    }
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    if (categoryClosed) QVERIFY(run_->resumeCore());

    // The refusal over the desk: the match, its players and why.
    QVERIFY(waitFor([&] { return notice()->isVisible(); }));
    QCOMPARE(notice()->messages().size(), 1);
    const QString message = notice()->messages().first();
    for (const QString& part : {kit::qs(match.label), sideName(match.p1), sideName(match.p2), words}) {
      QVERIFY2(message.contains(part), qPrintable(message + " lacks " + part));
    }
    QVERIFY2(message.startsWith("No se guardó el resultado de "), qPrintable(message));
    QCOMPARE(saved.count(), 0);
    QVERIFY(sheet);  // kept with what was typed

    // The cause lifted, the sheet opens again with the sets and saves them.
    if (categoryClosed) {
      QVERIFY(await(api().reopenCategory(seeded.categoryIDs.first())));
    } else {
      held->letGo();
    }
    QVERIFY(clicksReach(notice()));  // the click that closed the sheet is over
    QTest::mouseClick(notice()->reopenButton(0), Qt::LeftButton);
    QVERIFY(sheet->isVisible());
    QVERIFY(waitFor([&] { return notice()->isHidden(); }));
    QCOMPARE(sheet->rows().at(0), (SetRow{"11", "5"}));
    QCOMPARE(sheet->rows().at(1), (SetRow{"11", "6"}));
    QVERIFY(sheet->errorBanner()->message().contains(words));
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(sheet->busy());
    QVERIFY2(waitFor([&] { return sheet.isNull(); }), qPrintable(sheet ? sheet->errorBanner()->message() : QString()));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(qs(stored(seeded.categoryIDs.first(), match.id).status), "played");
  }

  // "Programar ronda" closed while its save waits on a database held by
  // another program: the refusal names the round and its category;
  // "Volver a abrir" shows the same rows, which then save. "Descartar" lets
  // a kept sheet go.
  void scheduleRefusedAfterClose() {
    const testing::Seeded seeded = seedInPlay(QStringLiteral("Rechazo de ronda"));
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    QPointer<ScheduleRoundSheet> sheet = desk->openScheduling();
    QVERIFY(waitFor([&] { return sheet->rows()->rowCount() > 0; }));
    const QString round = sheet->findChild<QComboBox*>(QStringLiteral("ronda"))->currentText();
    const int rows = sheet->rows()->rowCount();
    HeldDatabase held(run_->dataDir());
    QVERIFY(held.held());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(!sheet->isVisible());
    QVERIFY(waitFor([&] { return notice()->isVisible(); }));
    const QString message = notice()->messages().value(0);
    QVERIFY2(message.startsWith(QStringLiteral("No se programó «%1» de ").arg(round)), qPrintable(message));
    QVERIFY2(message.contains("otro programa tiene ocupada la base de datos"), qPrintable(message));

    held.letGo();
    QSignalSpy saved(sheet.data(), &ScheduleRoundSheet::saved);
    notice()->reopenButton(0)->click();
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->rows()->rowCount(), rows);
    sheet->saveButton()->click();
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(saved.count(), 1);

    // Refused again (its category closed meanwhile) and let go: the sheet
    // goes, and so does its notice.
    sheet = desk->openScheduling();
    QVERIFY(waitFor([&] { return sheet->rows()->rowCount() > 0; }));
    QVERIFY(await(api().closeCategory(seeded.categoryIDs.first())));
    QVERIFY(run_->pauseCore());
    sheet->saveButton()->click();
    sheet->reject();
    QVERIFY(run_->resumeCore());
    QVERIFY(waitFor([&] { return notice()->isVisible(); }));
    QVERIFY2(notice()->messages().value(0).contains("La categoría está cerrada"), qPrintable(notice()->messages().value(0)));
    notice()->discardButton(0)->click();
    QVERIFY(waitFor([&] { return sheet.isNull() && notice()->isHidden(); }));
  }

  // A tournament name of 120 characters and player names of 80 (the most
  // the core takes), with spaces or as one word: at the window's default
  // size and at its smallest, every button of the desk (the header's
  // "Finalizar torneo" and "Volver a inscripciones", each table's "Cargar
  // resultado", each waiting match's "Resultado") lies within the window
  // and within the scroll area that holds it; the names are cut with "…",
  // whole in their text, accessible name and tooltip.
  void longNamesKeepControlsInTheWindow_data() {
    QTest::addColumn<QString>("words");
    QTest::newRow("words") << QStringLiteral("Campeonato Interregional de Tenis de Mesa ");
    QTest::newRow("one word") << QStringLiteral("Wolfeschlegelsteinhausenbergerdorff");
  }
  void longNamesKeepControlsInTheWindow() {
    QFETCH(QString, words);
    const QString tournamentName = nameOf(words, 120);
    wire::TournamentBody t;
    t.name = ss(tournamentName);
    t.date = "2026-03-07";
    wire::CategoryBody c;
    c.name = "Todo competidor";
    c.format = "groups_bracket";
    c.max_players = 8;
    c.best_of_groups = 3;
    c.best_of_bracket = 3;
    t.categories.push_back(c);
    auto made = await(api().createTournament(t));
    QVERIFY(made);
    const QString id = qs(made->id);
    const QString category = qs(made->categories.at(0).id);
    QStringList players;
    for (int i = 0; i < 8; ++i) {
      wire::PlayerBody p;
      p.tournament_id = made->id;
      p.name = ss(nameOf(QString::number(i) + words, 80));
      auto r = await(api().createPlayer(p));
      QVERIFY(r);
      players << qs(r->id);
    }
    QVERIFY(await(api().enroll(category, players, true)));
    auto groups = await(api().generateGroups(category, false));
    QVERIFY(groups);
    QVERIFY(await(api().updateTournamentStatus(id, "in_progress")));
    wire::ScheduleBody tables;  // two matches at tables
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (tables.items.size() == 2) break;
        wire::ScheduleItem item;
        item.match_id = m.id;
        item.table_no = wire::Opt<int64_t>::of(static_cast<int64_t>(tables.items.size()) + 1);
        tables.items.push_back(item);
      }
    }
    QVERIFY(await(api().scheduleRound(tables)));

    ControlDeskView* desk = openDesk(id);
    QVERIFY(desk);
    QVERIFY(waitFor([&] { return desk->tableCards().size() == 2; }));
    TournamentHeader* header = desk->header();
    QCOMPARE(header->nameLabel()->text(), tournamentName);
    QVERIFY(header->finishButton()->isVisible() && header->reopenButton()->isVisible());

    const QSize standard = window_->size();
    for (bool smallest : {false, true}) {
      // The smallest size is the one the window keeps when asked for less.
      window_->resize(smallest ? QSize(1, 1) : standard);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      waitFor([&] { return outside().isEmpty(); }, 3000);
      if (smallest) {
        QVERIFY2(window_->width() < standard.width() && window_->height() < standard.height(),
                 qPrintable(QStringLiteral("%1×%2").arg(window_->width()).arg(window_->height())));
      }
      QVERIFY2(outside().isEmpty(), qPrintable(outside().join(" | ")));
      // The waiting matches' painted buttons, across the page's viewport.
      MatchList* list = desk->pendingList();
      QAbstractScrollArea* page = desk->scrollArea();
      const QRect viewport(page->viewport()->mapTo(window_.get(), QPoint(0, 0)), page->viewport()->size());
      for (int row = 0; row < static_cast<int>(desk->pending().size()); ++row) {
        const QRect r = list->resultButtonRect(row).translated(list->viewport()->mapTo(window_.get(), QPoint(0, 0)));
        QVERIFY2(r.isValid() && r.left() >= viewport.left() && r.right() <= viewport.right(),
                 qPrintable(QStringLiteral("Resultado %1 at %2..%3").arg(row).arg(r.left()).arg(r.right())));
      }
      // Cut names: whole as text (a label's text is its accessible name) and
      // in the tooltip.
      auto* name = qobject_cast<ElidedLabel*>(header->nameLabel());
      QVERIFY(name);
      QVERIFY(name->shownLines(name->contentsRect().width()).join(" ").endsWith(QChar(0x2026)));
      auto* pairing = qobject_cast<ElidedLabel*>(desk->tableCards().front()->pairingLabel());
      QVERIFY(pairing);
      QVERIFY(pairing->text().size() > 160);
      QVERIFY(pairing->shownLines(pairing->contentsRect().width()).join(" ").endsWith(QChar(0x2026)));
      for (ElidedLabel* l : {name, pairing}) {
        l->repaint();
        QVERIFY2(l->toolTip().contains(l->text().simplified().left(40).toHtmlEscaped()), qPrintable(l->toolTip()));
      }
    }
    window_->resize(standard);

    // The category's screens with the same names, at the default size.
    auto* main = qobject_cast<MainView*>(window_->root()->current());
    main->tournamentView()->path().push(TournamentRoute::category(category));
    auto* view = qobject_cast<CategoryView*>(main->tournamentView()->stack()->currentWidget());
    QVERIFY(view);
    QVERIFY(waitFor([&] { return view->store().category().has_value(); }));
    for (auto tab : {kit::CategoryTab::summary, kit::CategoryTab::players, kit::CategoryTab::groups,
                     kit::CategoryTab::standings, kit::CategoryTab::matches}) {
      view->go(tab);
      waitFor([&] { return outside().isEmpty(); }, 2000);
      QVERIFY2(outside().isEmpty(), qPrintable(kit::tabLabel(tab) + ": " + outside().join(" | ")));
    }
    main->tournamentView()->path().pop();
  }

  // While a save waits, the sheet's fields look read-only in both
  // appearances: their ground is the secondary surface, not the field's own
  // colour, and the focused one shows no focus ring.
  void fieldsLookReadOnlyWhileSaving_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void fieldsLookReadOnlyWhileSaving() {
    QFETCH(bool, dark);
    useAppearance(dark);
    const auto restore = qScopeGuard([] { useAppearance(false); });
    QVERIFY(waitFor([&] { return Theme::instance().dark() == dark; }));
    const testing::Seeded seeded = seedInPlay(QStringLiteral("Campos %1").arg(QTest::currentDataTag()));
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    QPointer<ResultSheet> sheet = openFirstResult(desk);
    QVERIFY(sheet);
    typeRows(sheet, "11-5,11-6");
    QLineEdit* field = sheet->field(1, 2);
    field->setFocus();
    QVERIFY(waitFor([&] { return field->hasFocus(); }));
    // A point inside the field, clear of its text and its edge; the strip of
    // its top edge, where the focus ring is drawn.
    const QPoint ground(6, field->height() / 2);
    auto image = [&] { return field->grab().toImage(); };
    auto edge = [&](const QImage& i) {
      QList<QRgb> strip;
      for (int y = 0; y < 3; ++y) strip << i.pixel(field->width() / 2, y);
      return strip;
    };
    const QImage typing = image();
    QCOMPARE(typing.pixelColor(ground), field->palette().color(QPalette::Base));

    QVERIFY(run_->pauseCore());
    const auto resume = qScopeGuard([&] { run_->resumeCore(); });
    sheet->saveButton()->click();
    QVERIFY(field->isReadOnly());
    const QImage saving = image();
    QCOMPARE(saving.pixelColor(ground), Theme::color(Tone::surface2, dark));
    QVERIFY(field->hasFocus());
    QVERIFY(edge(saving) != edge(typing));  // the focus ring is gone
    // A field that is not focused shows the same edge while read-only.
    QCOMPARE(edge(sheet->field(0, 1)->grab().toImage()), edge(saving));
    QVERIFY(run_->resumeCore());
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
  }

  void cleanupTestCase() {
    window_.reset();
    run_.reset();
    online_.reset();
  }

 private:
  // The visible buttons of the window that lie, even in part, outside it,
  // or outside the viewport of the scroll area that holds them.
  QStringList outside() {
    QStringList out;
    QWidget* window = window_.get();
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      if (!b->isVisible() || b->window() != window) continue;
      const QRect r(b->mapTo(window, QPoint(0, 0)), b->size());
      // Across: within the window, and within the viewport of the scroll
      // area holding it. Down: within the window, unless a scroll area
      // brings it into view.
      int left = 0;
      int right = window->width() - 1;
      bool scrolls = false;
      for (QWidget* p = b->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
          left = std::max(left, area->viewport()->mapTo(window, QPoint(0, 0)).x());
          right = std::min(right, left + area->viewport()->width() - 1);
          scrolls = true;
          break;
        }
      }
      const bool across = r.left() >= left && r.right() <= right;
      const bool down = scrolls || (r.top() >= 0 && r.bottom() < window->height());
      if (!across || !down) {
        const QString name = b->text().isEmpty() ? b->accessibleName() : b->text();
        out << QStringLiteral("%1 %2,%3 %4×%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
      }
    }
    return out;
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
