// The application's window against the core of this build: a change whose
// sheet was closed while it saved keeps its voice. Its refusal is shown over
// the screen, naming what was refused, and the sheet opens again with what
// was typed: the result sheet, "Programar ronda" and a sheet that asks for a
// word.
#include <QMessageBox>
#include <QScreen>
#include <QScopeGuard>

#include "app/kit/category_store.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/category/confirm_word_sheet.hpp"
#include "app/ui/shell/window_testing.hpp"
#include "app/ui/style/accessibility_testing.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

class WindowTest : public QObject, WindowFixture {
  Q_OBJECT

 public:
  // What follows a late save.
  enum class Then { answers, answersHeld, killed };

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

  // A result refused after its sheet was closed, then "Archivo > Salir" or
  // the window's close button: the application asks before it goes, naming
  // the match; "No salir" (the default) keeps it running, the line and the
  // sheet with what was typed.
  void quitAsksForAFailedChange_data() {
    QTest::addColumn<bool>("closeButton");
    QTest::addColumn<int>("failed");
    QTest::newRow("Archivo > Salir") << false << 1;
    QTest::newRow("the window's close button") << true << 1;
    QTest::newRow("two failed changes") << false << 2;
  }
  void quitAsksForAFailedChange() {
    QFETCH(bool, closeButton);
    QFETCH(int, failed);
    kit::testing::Seeded seeded;
    QPointer<ResultSheet> sheet = newTournamentsSheet(QStringLiteral("Salir con %1").arg(QTest::currentDataTag()), seeded);
    QVERIFY(sheet);
    typeRows(sheet, "11-5,11-6");
    QVERIFY(refusedAfterClosing(sheet, seeded.categoryIDs.first()));
    QStringList lines{notice()->messages().value(0)};
    QVERIFY2(lines.first().startsWith("No se guardó el resultado de "), qPrintable(lines.first()));
    QPointer<ResultSheet> other;
    if (failed == 2) {
      ControlDeskView* desk = openDesk(seeded.tournamentID);
      QVERIFY(desk);
      QVERIFY(waitFor([&] { return (other = openFirstResult(desk, 1)); }));
      QVERIFY(other->match().id != sheet->match().id);
      typeRows(other, "11-7,11-8");
      QVERIFY(refusedAfterClosing(other, seeded.categoryIDs.first()));
      lines = notice()->messages();
      QCOMPARE(lines.size(), 2);
    }

    QPointer<QMessageBox> box = quitAsks(closeButton);
    QVERIFY(box);
    QCOMPARE(box->text(), failed == 1 ? QStringLiteral("Queda un cambio sin guardar.")
                                      : QStringLiteral("Quedan 2 cambios sin guardar."));
    // Named as their lines name them, one a line.
    QStringList named;
    for (const QString& line : lines) named << (failed > 1 ? "• " : "") + line.left(line.indexOf(". ")) + ".";
    QVERIFY2(box->informativeText().startsWith(named.join(u'\n') + "\n\n"), qPrintable(box->informativeText()));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("No salir"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(waitFor([&] { return !window_->findChild<QMessageBox*>(); }));
    QVERIFY(window_->isVisible());
    QVERIFY(run_->model().core());
    QCOMPARE(notice()->messages(), lines);
    QVERIFY(sheet);
    QCOMPARE(sheet->rows().at(1), (SetRow{"11", "6"}));
    if (other) QCOMPARE(other->rows().at(1), (SetRow{"11", "8"}));
    while (notice()->discardButton(0)) notice()->discardButton(0)->click();
    QVERIFY(waitFor([&] { return sheet.isNull() && other.isNull() && notice()->isHidden(); }));
  }

  // Saves whose answers do not come (the core paused), the quit asks,
  // naming each change once: a sheet saved twice, the second typed after the
  // first timed out, is one change (one match); two matches are two.
  // "No salir" keeps the window; once the core answers, each match holds
  // the result typed last, and no line says it was not saved.
  void quitNamesTheChangesOnTheirWay_data() {
    QTest::addColumn<bool>("twoMatches");
    QTest::newRow("one match saved twice") << false;
    QTest::newRow("two matches") << true;
  }
  void quitNamesTheChangesOnTheirWay() {
    QFETCH(bool, twoMatches);
    setQuitWait(std::chrono::milliseconds(500));
    const auto restore = qScopeGuard([] { setQuitWait(std::chrono::seconds(5)); });
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Salir tarde %1").arg(QTest::currentDataTag()));
    const QString category = seeded.categoryIDs.value(0);
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    QPointer<ResultSheet> sheet = openFirstResult(desk);
    QVERIFY(sheet);
    const wire::Match first = sheet->match();
    auto nameOf = [](const wire::Match& m) {
      return QStringLiteral("El resultado de Todo competidor · %1: %2 vs %3")
          .arg(qs(m.label), sideName(m.p1), sideName(m.p2));
    };
    QStringList named{nameOf(first)};
    typeRows(sheet, "11-1,11-2");
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_->pauseCore());
      auto wake = qScopeGuard([&] { run_->resumeCore(); });
      QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
      QVERIFY(waitFor([&] { return !sheet->busy(); }));
      QVERIFY2(sheet->errorBanner()->message().startsWith("El núcleo no respondió a tiempo"),
               qPrintable(sheet->errorBanner()->message()));
      std::optional<wire::Match> second;
      if (twoMatches) {
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QPointer<ResultSheet> other = openFirstResult(desk, 1);
        QVERIFY(other);
        second = other->match();
        QVERIFY(second->id != first.id);
        named << nameOf(*second);
        typeRows(other, "11-3,11-4");
        QTest::mouseClick(other->saveButton(), Qt::LeftButton);
        QTest::mouseClick(other->cancelButton(), Qt::LeftButton);
      } else {
        // The correction, pressed while the first save goes on: it waits
        // for the first and stands on what the first left.
        retypeRows(sheet, "1-11,2-11");
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(sheet->busy());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
      }
      QCOMPARE(run_->model().changes().count(), 2);  // two requests either way

      QPointer<QMessageBox> box = quitAsks();
      QVERIFY(box);
      QCOMPARE(box->text(), twoMatches ? QStringLiteral("El núcleo no confirmó los últimos 2 cambios.")
                                       : QStringLiteral("El núcleo no confirmó el último cambio."));
      if (twoMatches) {
        for (QString& n : named) n.prepend("• ");
      }
      QVERIFY2(box->informativeText().startsWith(named.join(".\n") + ".\n\n"), qPrintable(box->informativeText()));
      QCOMPARE(box->defaultButton()->text(), QStringLiteral("No salir"));
      QTest::keyClick(box, Qt::Key_Return);
      QVERIFY(waitFor([&] { return !window_->findChild<QMessageBox*>(); }));
      QVERIFY(window_->isVisible());
      QVERIFY(run_->model().core());

      wake.dismiss();
      QVERIFY(run_->resumeCore());
      QVERIFY(waitFor([&] { return run_->model().changes().count() == 0; }, 30000));
      if (second) {
        QCOMPARE(stored(category, second->id).sets, (std::vector<wire::SetScore>{{11, 3}, {11, 4}}));
      }
    }
    QVERIFY(window_->isVisible());
    QCOMPARE(stored(category, first.id).sets,
             twoMatches ? (std::vector<wire::SetScore>{{11, 1}, {11, 2}}) : (std::vector<wire::SetScore>{{1, 11}, {2, 11}}));
    // Every late answer said: stored, never "No se guardó".
    QVERIFY(waitFor([&] {
      const QStringList lines = notice()->messages();
      return std::none_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Todavía"); });
    }));
    for (const QString& line : notice()->messages()) QVERIFY2(line.startsWith("Se guardó"), qPrintable(line));
    while (QPushButton* read = notice()->dismissButton(0)) read->click();
    QVERIFY(notice()->messages().isEmpty());
  }

  // Two sheets of one match, the older refused after it was closed: the
  // newer's line replaces the older's, whose sheet goes (its "Volver a
  // abrir" would bring back what is no longer the last word); a newer sheet
  // that saves takes the older line away as well.
  void aNewerLineOfTheSameMatchReplacesTheOlder_data() {
    QTest::addColumn<bool>("newerSaves");
    QTest::newRow("the newer refused too") << false;
    QTest::newRow("the newer saved") << true;
  }
  void aNewerLineOfTheSameMatchReplacesTheOlder() {
    QFETCH(bool, newerSaves);
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Una línea %1").arg(QTest::currentDataTag()));
    const QString category = seeded.categoryIDs.value(0);
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    QPointer<ResultSheet> older = openFirstResult(desk);
    QVERIFY(older);
    const wire::Match match = older->match();
    typeRows(older, "11-5,11-6");
    QVERIFY(refusedAfterClosing(older, category));
    QCOMPARE(notice()->messages().size(), 1);

    // Once the desk has read the category open again (its matches take no
    // result while it reads it closed).
    QPointer<ResultSheet> newer;
    QVERIFY(waitFor([&] { return (newer = openFirstResult(desk)); }));
    QVERIFY(newer != older);
    QCOMPARE(newer->match().id, match.id);
    typeRows(newer, "11-7,11-8");
    if (newerSaves) {
      QTest::mouseClick(newer->saveButton(), Qt::LeftButton);
      QVERIFY2(waitFor([&] { return newer.isNull(); }), qPrintable(newer ? newer->errorBanner()->message() : QString()));
      QVERIFY(waitFor([&] { return older.isNull() && notice()->isHidden(); }));
      QCOMPARE(stored(category, match.id).sets, (std::vector<wire::SetScore>{{11, 7}, {11, 8}}));
      return;
    }
    QVERIFY(refusedAfterClosing(newer, category));
    QVERIFY(waitFor([&] { return older.isNull(); }));
    QCOMPARE(notice()->messages().size(), 1);
    QVERIFY(clicksReach(notice()));
    QTest::mouseClick(notice()->reopenButton(0), Qt::LeftButton);
    QVERIFY(newer->isVisible());
    QCOMPARE(newer->rows().at(0), (SetRow{"11", "7"}));
    QCOMPARE(newer->rows().at(1), (SetRow{"11", "8"}));
    QVERIFY(waitFor([&] { return newer->saveButton()->isEnabled(); }));
    QTest::mouseClick(newer->saveButton(), Qt::LeftButton);
    QVERIFY2(waitFor([&] { return newer.isNull(); }), qPrintable(newer ? newer->errorBanner()->message() : QString()));
    QCOMPARE(stored(category, match.id).sets, (std::vector<wire::SetScore>{{11, 7}, {11, 8}}));
  }

  // A save whose answer does not come in time (the core paused), its sheet
  // then closed: the line says it waits, never that it was not saved, and
  // offers nothing to let go. Once the core answers, the line says what
  // happened: stored (the desk counts it), or refused when the database is
  // held as the core resumes, with the sets to save again. A core killed
  // before it answers is asked, once restarted, what it holds.
  void aLateAnswerSettlesTheLine_data() {
    QTest::addColumn<Then>("then");
    QTest::newRow("stored when the core answers") << Then::answers;
    QTest::newRow("refused: the database held") << Then::answersHeld;
    QTest::newRow("the core killed, then asked") << Then::killed;
  }
  void aLateAnswerSettlesTheLine() {
    QFETCH(Then, then);
    kit::testing::Seeded seeded;
    QPointer<ResultSheet> sheet = newTournamentsSheet(QStringLiteral("Tarde %1").arg(QTest::currentDataTag()), seeded);
    QVERIFY(sheet);
    const QString category = seeded.categoryIDs.value(0);
    const wire::Match match = sheet->match();
    const QString name =
        QStringLiteral("Todo competidor · %1: %2 vs %3").arg(qs(match.label), sideName(match.p1), sideName(match.p2));
    typeRows(sheet, "11-5,11-6");
    QSignalSpy saved(sheet.data(), &ResultSheet::saved);
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_->pauseCore());
      auto wake = qScopeGuard([&] { run_->resumeCore(); });
      QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
      QVERIFY(waitFor([&] { return !sheet->busy(); }));
      QVERIFY2(sheet->errorBanner()->message().startsWith("El núcleo no respondió a tiempo"),
               qPrintable(sheet->errorBanner()->message()));
      QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
      QVERIFY(waitFor([&] { return notice()->isVisible(); }));
      QCOMPARE(notice()->messages(),
               QStringList{QStringLiteral("Todavía no se sabe si se guardó el resultado de %1. El núcleo no respondió a "
                                          "tiempo: el cambio puede guardarse igual cuando responda.")
                               .arg(name)});
      QVERIFY(notice()->reopenButton(0));
      QVERIFY(!notice()->discardButton(0));
      // Still on its way: quitting waits for it as for any change in flight
      // ("El núcleo no confirmó…"), not as for one lost.
      QCOMPARE(run_->model().changes().count(), 1);
      QVERIFY(LateFailures::instance().unsaid().isEmpty());
      std::unique_ptr<HeldDatabase> database;
      if (then == Then::answersHeld) {
        database = std::make_unique<HeldDatabase>(run_->dataDir());
        QVERIFY(database->held());
      }
      if (then == Then::killed) {
        QVERIFY(run_->killCore());
        QVERIFY(waitFor([&] { return window_->root()->coreNotice()->isVisible(); }));
        // Nothing is known until the core runs again.
        QVERIFY(notice()->messages().value(0).startsWith("Todavía"));
        // Quitting now could lose it: the window asks, naming it, and
        // "No salir" keeps it.
        QPointer<QMessageBox> box = quitAsks(true);
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Queda un cambio sin guardar."));
        QVERIFY2(box->informativeText().startsWith(QStringLiteral("Todavía no se sabe si se guardó el resultado de %1.")
                                                       .arg(name)),
                 qPrintable(box->informativeText()));
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !window_->findChild<QMessageBox*>(); }));
        QVERIFY(window_->isVisible());
        window_->root()->coreNotice()->restartButton()->click();
      } else {
        QVERIFY(run_->resumeCore());
      }
      wake.dismiss();
      QVERIFY(waitFor([&] { return !notice()->messages().value(0).startsWith("Todavía"); }, 30000));
    }
    const QString settled = notice()->messages().value(0);
    if (then == Then::answers) {
      QCOMPARE(settled, QStringLiteral("Se guardó el resultado de %1 cuando el núcleo respondió.").arg(name));
      QCOMPARE(qs(stored(category, match.id).status), "played");
      QCOMPARE(saved.count(), 1);
      QVERIFY(!notice()->reopenButton(0) && !notice()->discardButton(0));
      QVERIFY(waitFor([&] { return sheet.isNull(); }));  // nothing left to open
      notice()->dismissButton(0)->click();
      QVERIFY(waitFor([&] { return notice()->isHidden(); }));
      return;
    }
    QVERIFY2(settled.startsWith(QStringLiteral("No se guardó el resultado de %1. ").arg(name)), qPrintable(settled));
    QVERIFY2(settled.contains(then == Then::killed ? "El núcleo se detuvo antes de responder y el cambio no quedó hecho"
                                                   : "tiene ocupada la base de datos"),
             qPrintable(settled));
    QCOMPARE(notice()->discardButton(0)->toolTip(), QStringLiteral("Deja lo que se había escrito sin guardar"));
    QCOMPARE(qs(stored(category, match.id).status), "pending");
    QCOMPARE(saved.count(), 0);
    // The cause gone, the sets are saved from the line.
    QVERIFY(clicksReach(notice()));
    QTest::mouseClick(notice()->reopenButton(0), Qt::LeftButton);
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->rows().at(1), (SetRow{"11", "6"}));
    QVERIFY(waitFor([&] { return sheet->saveButton()->isEnabled(); }));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(qs(stored(category, match.id).status), "played");
  }

  // A late refusal of 3-0 for the first player; the category opened again
  // and the match stored as 3-2 for the second player by another road.
  // "Volver a abrir" shows what was typed and what is stored now, and no
  // save goes over it until the organiser chooses: the stored result, or
  // what was typed (then saved). A sheet left open sees it the same way.
  void aNewerResultIsNeverOverwrittenOnOnePress_data() {
    QTest::addColumn<bool>("reopened");
    QTest::addColumn<bool>("keepTyped");
    QTest::addColumn<bool>("byReader");  // the choice pressed through the screen reader's interface
    QTest::newRow("reopened, keeps what was typed") << true << true << false;
    QTest::newRow("reopened, takes the stored result") << true << false << false;
    QTest::newRow("left open, keeps what was typed") << false << true << false;
    QTest::newRow("reopened, takes the stored result, by a screen reader") << true << false << true;
    QTest::newRow("left open, keeps what was typed, by a screen reader") << false << true << true;
  }
  void aNewerResultIsNeverOverwrittenOnOnePress() {
    QFETCH(bool, reopened);
    QFETCH(bool, keepTyped);
    QFETCH(bool, byReader);
    kit::testing::Seeded seeded;
    QPointer<ResultSheet> sheet = newTournamentsSheet(QStringLiteral("Más nuevo %1").arg(QTest::currentDataTag()), seeded, 5);
    QVERIFY(sheet);
    const QString category = seeded.categoryIDs.value(0);
    const wire::Match match = sheet->match();
    typeRows(sheet, "11-3,11-3,11-3");
    if (reopened) QVERIFY(refusedAfterClosing(sheet, category));
    const std::vector<wire::SetScore> newer{{9, 11}, {11, 8}, {8, 11}, {11, 7}, {5, 11}};
    QVERIFY(await(api().setResult(qs(match.id), wire::ResultBody{newer, std::nullopt})));
    if (reopened) {
      QVERIFY(clicksReach(notice()));
      QTest::mouseClick(notice()->reopenButton(0), Qt::LeftButton);
      QVERIFY(sheet->isVisible());
    }
    StoredResultNotice* both = sheet->storedNotice();
    QVERIFY(waitFor([&] { return both->isVisible(); }));
    QCOMPARE(both->textLabel()->text(),
             QStringLiteral("Desde que se llenó esta planilla se guardó otro resultado: Gana %1 3-2 (9-11, 11-8, "
                            "8-11, 11-7, 5-11). Elige cuál queda.")
                 .arg(sideName(match.p2)));
    QCOMPARE(sheet->rows().at(2), (SetRow{"11", "3"}));  // what was typed, beside it
    QVERIFY(!sheet->saveButton()->isEnabled() && !sheet->draftButton()->isEnabled());
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!sheet->busy());  // one press takes nothing

    QPushButton* choice = keepTyped ? both->keepTypedButton() : both->useStoredButton();
    if (byReader) {
      // A button's press action clicks it as a short animation: wait for its click.
      QVERIFY(doAction(QAccessible::queryAccessibleInterface(choice), QAccessibleActionInterface::pressAction()));
      QVERIFY(waitFor([&] { return both->isHidden(); }));
    } else {
      QTest::mouseClick(choice, Qt::LeftButton);
    }
    QVERIFY(both->isHidden());
    if (!keepTyped) {
      QCOMPARE(sheet->rows().size(), size_t(5));
      QCOMPARE(sheet->rows().at(0), (SetRow{"9", "11"}));
      QCOMPARE(sheet->rows().at(4), (SetRow{"5", "11"}));
      sheet->reject();
      QVERIFY(waitFor([&] { return sheet.isNull(); }));
      QCOMPARE(stored(category, match.id).sets, newer);
      return;
    }
    QCOMPARE(sheet->rows().at(0), (SetRow{"11", "3"}));
    QVERIFY(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY2(waitFor([&] { return sheet.isNull(); }), qPrintable(sheet ? sheet->errorBanner()->message() : QString()));
    const wire::Match now = stored(category, match.id);
    QCOMPARE(now.sets, (std::vector<wire::SetScore>{{11, 3}, {11, 3}, {11, 3}}));
    QCOMPARE(qs(now.winner_id), qs(match.p1.player->id));
  }

  // The category's best-of lowered from 5 to 3 while a result sheet is
  // open: its header and rows follow (blank rows go; typed sets stay), and
  // what was typed counts and saves as the category now plays it.
  void anOpenSheetFollowsItsCategory_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("rows");
    QTest::newRow("nothing typed") << QString() << 3;
    QTest::newRow("3-1 typed") << "11-3,11-4,9-11,11-5" << 4;
  }
  void anOpenSheetFollowsItsCategory() {
    QFETCH(QString, typed);
    QFETCH(int, rows);
    kit::testing::Seeded seeded;
    QPointer<ResultSheet> sheet = newTournamentsSheet(QStringLiteral("Sigue %1").arg(QTest::currentDataTag()), seeded, 5);
    QVERIFY(sheet);
    const QString category = seeded.categoryIDs.value(0);
    QCOMPARE(sheet->ruleLabel()->text(), QStringLiteral("Al mejor de 5 · gana quien llega a 3 sets"));
    QCOMPARE(sheet->rowCount(), 5);
    if (!typed.isEmpty()) typeRows(sheet, typed);
    auto patched = await(api().send("PATCH", "/categories/" + category, {}, QByteArray(R"({"best_of_groups":3})"), 200,
                                     std::nullopt, {category}));
    QVERIFY2(patched, qPrintable(patched ? QString() : failureText(patched.error())));
    QVERIFY(waitFor([&] { return sheet->ruleLabel()->text() == "Al mejor de 3 · gana quien llega a 2 sets"; }));
    QCOMPARE(sheet->rowCount(), rows);
    if (typed.isEmpty()) {
      sheet->reject();
      QVERIFY(waitFor([&] { return sheet.isNull(); }));
      return;
    }
    QCOMPARE(sheet->rows().at(3), (SetRow{"11", "5"}));
    // At best of 3 the match ends 2-0: the sets after it do not count.
    const wire::Match match = sheet->match();
    QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("Gana %1 2-0").arg(sideName(match.p1)));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY2(waitFor([&] { return sheet.isNull(); }), qPrintable(sheet ? sheet->errorBanner()->message() : QString()));
    const wire::Match now = stored(category, match.id);
    QCOMPARE(now.sets, (std::vector<wire::SetScore>{{11, 3}, {11, 4}}));
    QCOMPARE(qs(now.status), "played");
  }

  // A refusal the core words in English reaches the window in Spanish: the
  // match of an open sheet gone (its groups drawn again) is "ese partido ya
  // no existe".
  void aCoreRefusalIsSaidInSpanish() {
    kit::testing::Seeded seeded;
    QPointer<ResultSheet> sheet = newTournamentsSheet(QStringLiteral("En castellano"), seeded);
    QVERIFY(sheet);
    typeRows(sheet, "11-5,11-6");
    QVERIFY(await(api().generateGroups(seeded.categoryIDs.value(0), true)));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy() && !sheet->errorBanner()->message().isEmpty(); }));
    QCOMPARE(sheet->errorBanner()->message(), QStringLiteral("ese partido ya no existe"));
    sheet->reject();
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
  }

  // Seventeen refusals at once at the window's default size, on a screen of
  // 1366×768: the notice keeps to three lines and says how many there are,
  // the others scroll into view, the window keeps its size and the desk its
  // room; letting every line go leaves the window as it was.
  void manyLinesKeepTheWindowsSize() {
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Diecisiete avisos"), 3, 16);
    const QString category = seeded.categoryIDs.value(0);
    ControlDeskView* desk = openDesk(seeded.tournamentID);
    QVERIFY(desk);
    // A small laptop's screen (the test's screen), the window at its size.
    QCOMPARE(window_->screen()->size(), QSize(1366, 768));
    const QSize size = window_->size();
    QVERIFY(size.height() <= 768);
    auto groups = await(api().listGroups(category));
    QVERIFY(groups);
    std::vector<wire::Match> matches;
    for (const auto& g : *groups) matches.insert(matches.end(), g.matches.begin(), g.matches.end());
    QVERIFY(matches.size() >= 17);
    matches.resize(17);
    // Each saved while the core is paused and closed at once; the core,
    // resumed, refuses all (the category closed).
    QVERIFY(await(api().closeCategory(category)));
    QVERIFY(run_->pauseCore());
    for (const auto& m : matches) {
      auto* sheet = new ResultSheet(run_->model(), m, desk);
      sheet->open();
      typeRows(sheet, "11-5,11-6");
      sheet->saveButton()->click();
      QVERIFY(sheet->busy());
      sheet->reject();
    }
    QVERIFY(run_->resumeCore());
    QVERIFY(waitFor([&] { return notice()->messages().size() == 17; }, 30000));
    QVERIFY(waitFor([&] { return notice()->scrollArea()->widget()->height() > notice()->scrollArea()->height(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(window_->size(), size);
    QVERIFY(notice()->countLabel()->isVisible());
    QCOMPARE(notice()->countLabel()->text(), QStringLiteral("17 avisos: desplaza la lista para verlos todos."));
    // Three lines' height, not seventeen; the desk keeps most of the window.
    const int line = notice()->reopenButton(0)->parentWidget()->height();
    // The newest line, the last said, is in sight.
    auto inSight = [&](int i) {
      QPushButton* reopen = notice()->reopenButton(i);
      const QRect shown(reopen->mapTo(notice()->scrollArea()->viewport(), QPoint(0, 0)), reopen->size());
      return notice()->scrollArea()->viewport()->rect().contains(shown);
    };
    QVERIFY(waitFor([&] { return inSight(16); }));
    if (const QByteArray dir = qgetenv("QUELVAS_TEST_SHOTS"); !dir.isEmpty()) {
      window_->grab().save(QString::fromLocal8Bit(dir) + "/diecisiete-avisos-antes.png");
    }
    QVERIFY2(notice()->scrollArea()->height() < 4 * line + 24,
             qPrintable(QStringLiteral("%1 for lines of %2").arg(notice()->scrollArea()->height()).arg(line)));
    QVERIFY2(desk->height() > size.height() / 2, qPrintable(QString::number(desk->height())));
    // Every line can be brought into view and answered.
    for (int i = 0; i < 17; ++i) {
      notice()->scrollArea()->ensureWidgetVisible(notice()->reopenButton(i));
      QVERIFY2(inSight(i), qPrintable(QString::number(i)));
    }
    if (const QByteArray dir = qgetenv("QUELVAS_TEST_SHOTS"); !dir.isEmpty()) {
      window_->grab().save(QString::fromLocal8Bit(dir) + "/diecisiete-avisos.png");
    }
    while (!notice()->messages().isEmpty()) notice()->discardButton(0)->click();
    QVERIFY(waitFor([&] { return notice()->isHidden(); }));
    QCOMPARE(window_->size(), size);
    QVERIFY(await(api().reopenCategory(category)));
  }

  void cleanupTestCase() { close(); }
};

Q_DECLARE_METATYPE(WindowTest::Then)

QTEST_MAIN(WindowTest)
#include "window_test.moc"
