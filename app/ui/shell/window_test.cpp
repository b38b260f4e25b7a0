// The application's window against the core of this build: a change whose
// sheet was closed while it saved keeps its voice. Its refusal is shown over
// the screen, naming what was refused, and the sheet opens again with what
// was typed: the result sheet, "Programar ronda" and a sheet that asks for a
// word.
#include <QScopeGuard>

#include "app/kit/category_store.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/category/confirm_word_sheet.hpp"
#include "app/ui/shell/window_testing.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

class WindowTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(open()); }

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
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Rechazos %1").arg(QTest::currentDataTag()));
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
      // The core's words start a sentence of their own there.
      QVERIFY2(message.contains(part, Qt::CaseInsensitive), qPrintable(message + " lacks " + part));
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

  // "Programar ronda" closed while its save waits on a paused core, which
  // then refuses it (the category was closed meanwhile): the refusal names
  // the round and its category; "Volver a abrir", once the category is open
  // again, shows the same rows, which then save. "Descartar" lets a kept
  // sheet go.
  void scheduleRefusedAfterClose() {
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Rechazo de ronda"));
    const QString category = seeded.categoryIDs.value(0);
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    // Saved and closed at once; refused once the core answers.
    auto refusedAfterClose = [&](ScheduleRoundSheet* sheet) {
      if (!await(api().closeCategory(category)) || !run_->pauseCore()) return false;
      sheet->saveButton()->click();
      const bool wasBusy = sheet->busy();
      QTest::keyClick(sheet, Qt::Key_Escape);
      const bool closed = !sheet->isVisible();
      return run_->resumeCore() && wasBusy && closed && waitFor([&] { return notice()->isVisible(); });
    };
    QPointer<ScheduleRoundSheet> sheet = desk->openScheduling();
    QVERIFY(waitFor([&] { return sheet->rows()->rowCount() > 0; }));
    const QString round = sheet->findChild<QComboBox*>(QStringLiteral("ronda"))->currentText();
    const int rows = sheet->rows()->rowCount();
    QVERIFY(refusedAfterClose(sheet));
    const QString message = notice()->messages().value(0);
    QVERIFY2(message.startsWith(QStringLiteral("No se programó «%1» de Todo competidor. ").arg(round)), qPrintable(message));
    QVERIFY2(message.contains("La categoría está cerrada"), qPrintable(message));

    QVERIFY(await(api().reopenCategory(category)));
    QSignalSpy saved(sheet.data(), &ScheduleRoundSheet::saved);
    QVERIFY(clicksReach(notice()));
    notice()->reopenButton(0)->click();
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->rows()->rowCount(), rows);
    sheet->saveButton()->click();
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(saved.count(), 1);

    // Refused again and let go: the sheet goes, and so does its notice.
    sheet = desk->openScheduling();
    QVERIFY(waitFor([&] { return sheet->rows()->rowCount() > 0; }));
    QVERIFY(refusedAfterClose(sheet));
    notice()->discardButton(0)->click();
    QVERIFY(waitFor([&] { return sheet.isNull() && notice()->isHidden(); }));
  }

  // A sheet that asks for a word ("Borrar grupos y llave…") closed while
  // its change waits, then refused (the category closed meanwhile): the
  // refusal names the change; reopened, it holds the word typed and, once
  // the category is open again, does what it says.
  void wordSheetRefusedAfterClose() {
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Rechazo de borrado"));
    const QString category = seeded.categoryIDs.value(0);
    QVERIFY(openDesk(seeded.tournamentID));
    auto* main = qobject_cast<MainView*>(window_->root()->current());
    main->tournamentView()->path().push(TournamentRoute::category(category));
    const auto back = qScopeGuard([main] { main->tournamentView()->path().pop(); });
    auto* view = qobject_cast<CategoryView*>(main->tournamentView()->stack()->currentWidget());
    QVERIFY(view);
    QVERIFY(waitFor([&] { return view->store().category().has_value(); }));
    view->askReset();
    QPointer<ConfirmWordSheet> sheet = view->findChild<ConfirmWordSheet*>();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->field(), "RESET");
    QVERIFY(await(api().closeCategory(category)));
    QVERIFY(run_->pauseCore());
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    QVERIFY(run_->resumeCore());
    QVERIFY(waitFor([&] { return notice()->isVisible(); }));
    const QString message = notice()->messages().value(0);
    QVERIFY2(message.startsWith("No se hizo «Borrar grupos y llave de Todo competidor». La categoría está cerrada"),
             qPrintable(message));

    QVERIFY(await(api().reopenCategory(category)));
    QVERIFY(clicksReach(notice()));
    QTest::mouseClick(notice()->reopenButton(0), Qt::LeftButton);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->field()->text(), "RESET");
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    auto groups = await(api().listGroups(category));
    QVERIFY(groups && groups->empty());
  }

  void cleanupTestCase() { close(); }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
