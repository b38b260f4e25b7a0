// The category screen's enrolment, registrations and toolbar actions,
// driven through the real widgets against the core of this build.
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>

#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_summary.hpp"
#include "app/ui/category/category_test_support.hpp"
#include "app/ui/category/confirm_word_sheet.hpp"
#include "app/ui/category/new_player_sheet.hpp"
#include "app/ui/category/segmented_picker.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testsupport;

namespace {

// The line under a sheet's buttons that says why "Cancelar" waits (none:
// nullptr).
QLabel* waitingNote(QWidget* sheet) {
  for (QLabel* l : sheet->findChildren<QLabel*>()) {
    if (l->text() == QStringLiteral("Se podrá cerrar cuando responda el núcleo.")) return l;
  }
  return nullptr;
}

void clickRow(QListView* list, int row) {
  QRect r = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

const QString kMayLand = QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda.");

// Types text, accents and emoji included.
void type(QWidget* w, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c.unicode() < 128) {
      QTest::keyClicks(w, QString(c));
      continue;
    }
    QString one(c);
    if (c.isHighSurrogate() && i + 1 < text.size()) one += text[++i];  // one character, two halves
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, one, Qt::NoModifier);
  }
}

QCoro::Task<kit::Done> refused() {
  co_return std::unexpected(kit::ClientError::core({409, "NOPE", "acción rechazada"}));
}

int rowOf(QListView* list, const QString& id) {
  for (int r = 0; r < list->model()->rowCount(); ++r) {
    if (list->model()->index(r, 0).data(kKeyRole).toString() == id) return r;
  }
  return -1;
}

}  // namespace

class CategoryPlayersTest : public QObject {
  Q_OBJECT

  kit::testing::Running run_;

  kit::Api api() { return run_.api(); }
  kit::AppModel& model() { return run_.model(); }

  // The players tab of a screen, its first search answered.
  CategoryPlayers* playersTab(Screen& s) {
    s.view.go(kit::CategoryTab::players);
    auto* tab = s.tab<CategoryPlayers>();
    if (!tab) return nullptr;
    QSignalSpy searched(tab, &CategoryPlayers::searched);
    return searched.wait(15000) ? tab : nullptr;
  }

  // The tab's new player sheet, opened with its button.
  QPointer<NewPlayerSheet> openNewPlayerSheet(CategoryPlayers* tab) {
    QTest::mouseClick(tab->newPlayerButton(), Qt::LeftButton);
    return tab->newPlayerSheet();
  }

  // The new player sheet of a screen's players tab, once it has its clubs.
  QPointer<NewPlayerSheet> newPlayerSheetOf(Screen& s) {
    auto* tab = playersTab(s);
    QPointer<NewPlayerSheet> sheet = tab ? openNewPlayerSheet(tab) : nullptr;
    if (!sheet) return nullptr;
    QSignalSpy clubs(sheet.data(), &NewPlayerSheet::clubsLoaded);
    return clubs.wait(15000) ? sheet : nullptr;
  }

  // Sets the search text and waits for its answer.
  static bool search(CategoryPlayers* tab, const QString& text) {
    QSignalSpy searched(tab, &CategoryPlayers::searched);
    tab->searchField()->clear();
    type(tab->searchField(), text);
    return searched.wait(15000);
  }

  static bool enrollAndWait(CategoryPlayers* tab) {
    if (!clicksReach(tab)) return false;  // a sheet may have closed a moment ago
    QSignalSpy done(tab, &CategoryPlayers::changeFinished);
    QTest::mouseClick(tab->enrollButton(), Qt::LeftButton);
    QTest::mouseClick(tab->enrollButton(), Qt::LeftButton);  // a double click acts once
    return done.count() > 0 || done.wait(15000);
  }

  std::vector<wire::Registration> registrations(const QString& categoryID) {
    auto r = await(api().listRegistrations(categoryID));
    return r ? *r : std::vector<wire::Registration>{};
  }

  // Registrations set back to pending, as the public page leaves them.
  void makePending(const QStringList& registrationIDs) { QVERIFY(testsupport::makePending(run_.dataDir(), registrationIDs)); }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(run_.start());
  }

  // From the catalog into an open tournament: select, enrol once, see them.
  void enrolFromTheCatalog() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket", 12), &tournament);
    auto players = makePlayers(api(), tournament, 5, "Catálogo");
    QCOMPARE(players.size(), 5);
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(tab);
    QVERIFY(search(tab, "Catálogo"));
    QCOMPARE(tab->resultsModel()->rowCount(), 5);
    QVERIFY(!tab->enrollButton()->isEnabled());
    QCOMPARE(tab->approvedTitle()->text(), QStringLiteral("Inscritos (0 de 12)"));
    QVERIFY(tab->approvedEmpty()->isVisible());

    clickRow(tab->searchList(), rowOf(tab->searchList(), players[0]));
    clickRow(tab->searchList(), rowOf(tab->searchList(), players[2]));
    QCOMPARE(tab->enrollButton()->text(), QStringLiteral("Inscribir 2"));
    // The selection survives a search that hides its rows.
    QVERIFY(search(tab, "nadie-así"));
    QCOMPARE(tab->searchNote()->text(), QStringLiteral("Nadie con ese nombre."));
    QVERIFY(tab->searchNote()->isVisible());
    QCOMPARE(tab->enrollButton()->text(), QStringLiteral("Inscribir 2"));
    QVERIFY(search(tab, "Catálogo"));

    QVERIFY(enrollAndWait(tab));
    QCOMPARE(tab->banner()->message(), QString());
    auto regs = registrations(id);
    QCOMPARE(regs.size(), size_t(2));
    QStringList enrolled{qs(regs[0].player.id), qs(regs[1].player.id)};
    QVERIFY(enrolled.contains(players[0]) && enrolled.contains(players[2]));
    QVERIFY(tab->selected().isEmpty());
    QCOMPARE(tab->approvedModel()->rowCount(), 2);
    QCOMPARE(tab->approvedTitle()->text(), QStringLiteral("Inscritos (2 de 12)"));
    // An enrolled player cannot be selected again.
    int row = rowOf(tab->searchList(), players[0]);
    QVERIFY(!(tab->resultsModel()->flags(tab->resultsModel()->index(row)) & Qt::ItemIsSelectable));
    clickRow(tab->searchList(), row);
    QVERIFY(tab->selected().isEmpty());
  }

  // A draft tournament refuses, saying its status by its label; "Abrir
  // inscripciones" opens it, then the enrolment goes through.
  void draftThenOpenRegistration() {
    QString tournament;
    QString id = makeCategory(api(), "draft", categoryOf("single_elim"), &tournament);
    auto players = makePlayers(api(), tournament, 2, "Borrador");
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, "Borrador"));
    clickRow(tab->searchList(), 0);
    QVERIFY(enrollAndWait(tab));
    auto preview = await(api().enrollPreview(id));
    QVERIFY(preview && preview->blocked);
    QCOMPARE(preview->blocked->code, std::string("REGISTRATION_CLOSED"));
    // The core says the status as stored; the window by its label.
    QCOMPARE(qs(preview->blocked->msg), QStringLiteral("El torneo está en draft: ábrelo a inscripciones para inscribir."));
    QCOMPARE(tab->banner()->message(),
             QStringLiteral("El torneo está en «Borrador»: ábrelo a inscripciones para inscribir."));
    QVERIFY(tab->openButton()->isVisible());
    QVERIFY(registrations(id).empty());
    QCOMPARE(tab->selected().size(), 1);  // kept for the next try

    QSignalSpy opened(tab, &CategoryPlayers::changeFinished);
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    QVERIFY(opened.wait(15000));
    auto t = await(api().getTournament(tournament));
    QVERIFY(t);
    QCOMPARE(t->status, wire::TournamentStatus::registration);
    QVERIFY(!tab->openButton()->isVisible());
    QVERIFY(tab->banner()->message().isEmpty());

    QVERIFY(enrollAndWait(tab));
    QCOMPARE(registrations(id).size(), size_t(1));
  }

  // In the application's window at its default size, the refusal's banner
  // and "Abrir inscripciones" leave the row of "Inscribir" in view.
  void enrolRowStaysInViewAfterTheRefusal() {
    kit::testing::Online online;
    kit::testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    QString tournament;
    QString id = makeCategory(run.api(), "draft", categoryOf("groups_bracket"), &tournament);
    QCOMPARE(makePlayers(run.api(), tournament, 12, "Ventana").size(), 12);
    MainWindow window(run.model());  // the core runs already: none is started
    window.show();
    QVERIFY(waitFor([&] { return window.root()->screen() == RootView::Screen::main; }));
    auto* main = qobject_cast<MainView*>(window.root()->current());
    QVERIFY(main);
    main->select(tournament);
    main->tournamentView()->path().push(TournamentRoute::category(id));
    auto* view = qobject_cast<CategoryView*>(main->tournamentView()->stack()->currentWidget());
    QVERIFY(view);
    QVERIFY(waitFor([&] { return view->store().category().has_value(); }));
    view->go(kit::CategoryTab::players);
    auto* tab = qobject_cast<CategoryPlayers*>(view->tabView());
    QVERIFY(tab);
    QVERIFY(waitFor([&] { return tab->resultsModel()->rowCount() > 0; }));
    clickRow(tab->searchList(), 0);
    QVERIFY(enrollAndWait(tab));
    QVERIFY(tab->openButton()->isVisible());
    QVERIFY(!tab->banner()->message().isEmpty());

    // Once laid out, the whole row shows in the screen's scroll area, whose
    // top has not moved, and the search list keeps its least height.
    QScrollArea* scroll = view->findChild<QScrollArea*>();
    QVERIFY(scroll);
    auto inView = [&](QWidget* w) {
      QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
      return scroll->viewport()->rect().contains(r);
    };
    QVERIFY(waitFor([&] { return inView(tab->enrollButton()) && inView(tab->newPlayerButton()); }, 3000));
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    QVERIFY(inView(tab->openButton()));
    QVERIFY(tab->searchList()->height() >= 280);
  }

  // A category already drawn, in a tournament in play or still taking
  // registrations: the alert lists the core's warnings; "Cancelar" enrols
  // nobody, "Inscribir igual" enrols without a second preview.
  void warnedEnrolmentThroughTheAlert_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("warningCount");
    QTest::addColumn<QString>("names");
    // in play, and group results; group results alone
    QTest::newRow("in play") << "in_progress" << "El torneo ya está en juego" << 2 << "Tarde";
    QTest::newRow("taking registrations") << "registration" << "La categoría ya está sorteada" << 1 << "Sorteada";
  }
  void warnedEnrolmentThroughTheAlert() {
    QFETCH(QString, status);
    QFETCH(QString, title);
    QFETCH(int, warningCount);
    QFETCH(QString, names);
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket"), &tournament);
    auto players = makePlayers(api(), tournament, 5, names);
    QVERIFY(enrollAll(api(), id, players.mid(0, 4)));
    auto groups = await(api().generateGroups(id, false));
    QVERIFY(groups && !groups->empty());
    const auto& first = groups->at(0).matches.at(0);
    QVERIFY(await(api().setResult(qs(first.id), win(first.best_of))));
    if (status != u"registration") QVERIFY(await(api().updateTournamentStatus(tournament, status)));

    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, names + " 05"));
    clickRow(tab->searchList(), 0);
    QVERIFY(enrollAndWait(tab));
    QVERIFY(waitFor([&] { return tab->lateAlert() != nullptr; }));
    auto preview = await(api().enrollPreview(id));
    QStringList warnings;
    for (const auto& w : preview->warnings) warnings << qs(w.msg);
    QCOMPARE(warnings.size(), warningCount);
    QCOMPARE(tab->lateAlert()->text(), title);
    QCOMPARE(tab->lateAlert()->informativeText(), warnings.join(u'\n'));
    QPointer<QMessageBox> alert = tab->lateAlert();
    for (auto* b : alert->buttons()) {
      if (b->text() == QStringLiteral("Cancelar")) QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(waitFor([&] { return alert.isNull(); }));
    QCOMPARE(registrations(id).size(), size_t(4));
    QCOMPARE(tab->selected().size(), 1);

    QVERIFY(enrollAndWait(tab));
    QVERIFY(waitFor([&] { return tab->lateAlert() != nullptr; }));
    QSignalSpy done(tab, &CategoryPlayers::changeFinished);
    for (auto* b : tab->lateAlert()->buttons()) {
      if (b->text() == QStringLiteral("Inscribir igual")) QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(done.wait(15000));
    QCOMPARE(registrations(id).size(), size_t(5));
    QVERIFY(tab->selected().isEmpty());
  }

  // "Aprobar", "Rechazar" and the remove button act at once; rejected
  // players are shown nowhere; a registration gone meanwhile gives the
  // core's message.
  void approveRejectRemove() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket"), &tournament);
    auto players = makePlayers(api(), tournament, 4, "Revisión");
    QVERIFY(enrollAll(api(), id, players));
    auto regs = registrations(id);
    QStringList regIDs;
    for (const auto& r : regs) regIDs << qs(r.id);
    makePending(regIDs.mid(0, 2));
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(waitFor([&] { return tab->pendingModel()->rowCount() == 2; }));
    QCOMPARE(tab->pendingTitle()->text(), QStringLiteral("Por aprobar (2)"));
    QCOMPARE(tab->approvedModel()->rowCount(), 2);

    auto press = [&](QListView* list, RegistrationDelegate* d, int row, int n) {
      QSignalSpy done(tab, &CategoryPlayers::changeFinished);
      QRect r = d->buttonRect(list->visualRect(list->model()->index(row, 0)), n);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
      return done.wait(15000);
    };
    QString approvedReg = qs(tab->pendingModel()->at(0).id);
    QVERIFY(press(tab->pendingList(), tab->pendingDelegate(), 0, 0));  // Aprobar
    QString rejectedReg = qs(tab->pendingModel()->at(0).id);
    QVERIFY(press(tab->pendingList(), tab->pendingDelegate(), 0, 1));  // Rechazar
    QVERIFY(tab->banner()->message().isEmpty());
    for (const auto& r : registrations(id)) {
      if (qs(r.id) == approvedReg) QCOMPARE(r.status, wire::RegistrationStatus::approved);
      if (qs(r.id) == rejectedReg) QCOMPARE(r.status, wire::RegistrationStatus::rejected);
    }
    QVERIFY(!tab->pendingTitle()->parentWidget()->isVisible());
    QCOMPARE(tab->approvedModel()->rowCount(), 3);
    QCOMPARE(tab->approvedModel()->find(rejectedReg), -1);

    wire::Registration stale = tab->approvedModel()->at(0);
    QVERIFY(press(tab->approvedList(), tab->approvedDelegate(), 0, 0));  // remove
    QCOMPARE(registrations(id).size(), size_t(3));
    QCOMPARE(tab->approvedModel()->rowCount(), 2);
    QVERIFY(tab->banner()->message().isEmpty());  // the second click did nothing
    QSignalSpy done(tab, &CategoryPlayers::changeFinished);
    tab->remove(stale);  // removed in another window
    QVERIFY(done.wait(15000));
    QCOMPARE(tab->banner()->message(), QStringLiteral("esa inscripción ya no existe"));
  }

  // A player already drawn, or in a category whose final is decided: "−"
  // asks first, naming the player; Return, Enter and Escape keep the
  // registration, only "Quitar" removes it. (A closed category offers no
  // "−" at all.)
  void removingAPlayerWhoPlaysAsksFirst_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("in a group") << "groups_bracket" << "groups" << "Ya está en un grupo.";
    QTest::newRow("in the bracket") << "single_elim" << "bracket" << "Ya está en la llave.";
    QTest::newRow("final decided") << "single_elim" << "decided" << "La categoría ya terminó.";
  }
  void removingAPlayerWhoPlaysAsksFirst() {
    QFETCH(QString, format);
    QFETCH(QString, stage);
    QFETCH(QString, reason);
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf(format), &tournament);
    QVERIFY(enrollAll(api(), id, makePlayers(api(), tournament, 4, "Sorteado")));
    if (stage == "groups") QVERIFY(await(api().generateGroups(id, false)));
    if (stage == "bracket") QVERIFY(await(api().generateBracket(id)));
    if (stage == "decided") {
      QVERIFY(await(api().generateBracket(id)));
      for (int round = 0; round < 2; ++round) {  // the semifinals, then the final
        auto b = await(api().getBracket(id));
        QVERIFY(b);
        for (const auto& m : b->rounds.at(size_t(round)).matches) QVERIFY(await(api().setResult(qs(m.id), win(m.best_of))));
      }
      QCOMPARE(await(api().getCategory(id))->state, wire::CategoryState::finished);
    }
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(waitFor([&] { return tab->approvedModel()->rowCount() == 4; }));
    const wire::Registration first = tab->approvedModel()->at(0);
    auto pressRemove = [&] {
      if (!clicksReach(tab)) return false;
      QListView* list = tab->approvedList();
      QRect r = tab->approvedDelegate()->buttonRect(list->visualRect(list->model()->index(0, 0)), 0);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
      return tab->removeQuestion() != nullptr;
    };
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QVERIFY(pressRemove());
      QPointer<QMessageBox> box = tab->removeQuestion();
      QCOMPARE(box->text(), QStringLiteral("¿Quitar a %1 de la categoría?").arg(qs(first.player.name)));
      QCOMPARE(box->informativeText(), reason + QStringLiteral(" Los partidos que jugó se quedan como están."));
      QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancelar"));
      QTest::keyClick(box, key);
      QVERIFY(waitFor([&] { return box.isNull(); }));
      QVERIFY(!tab->approvedDelegate()->busy(qs(first.id)));  // nothing sent
    }
    QCOMPARE(registrations(id).size(), size_t(4));

    QVERIFY(pressRemove());
    QSignalSpy done(tab, &CategoryPlayers::changeFinished);
    for (auto* b : tab->removeQuestion()->buttons()) {
      if (b->text() == QStringLiteral("Quitar")) QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(done.wait(15000));
    QCOMPARE(registrations(id).size(), size_t(3));
    QCOMPARE(tab->approvedModel()->find(qs(first.id)), -1);
  }

  // A double click on "Crear ficha": the first click makes the player and
  // closes the sheet; the second lands where the sheet was, on the "−" of a
  // registration, and does nothing. The organiser's next click does.
  void doubleClickOnCreateRemovesNobody() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket"), &tournament);
    QVERIFY(enrollAll(api(), id, makePlayers(api(), tournament, 11, "Inscrito")));
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(waitFor([&] { return tab->approvedModel()->rowCount() == 11; }));
    QPointer<NewPlayerSheet> sheet = openNewPlayerSheet(tab);
    QVERIFY(sheet);
    type(sheet->nameField(), "Doble Clic");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));

    QListView* list = tab->approvedList();
    const QString under = qs(tab->approvedModel()->at(0).id);
    const QPoint minus =
        tab->approvedDelegate()->buttonRect(list->visualRect(list->model()->index(0, 0)), 0).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, minus);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, minus);  // as the platform may tell it
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, minus);
    QVERIFY(!tab->approvedDelegate()->busy(under));  // nothing sent
    QVERIFY(!tab->removeQuestion());

    // The new player is chosen, and the organiser's own click on "−"
    // removes a player not drawn yet at once.
    QCOMPARE(tab->selected().size(), 1);
    QVERIFY(clicksReach(tab));
    QSignalSpy done(tab, &CategoryPlayers::changeFinished);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, minus);
    QVERIFY(!tab->removeQuestion());
    QVERIFY(done.wait(15000));
    QCOMPARE(registrations(id).size(), size_t(10));
    QCOMPARE(tab->approvedModel()->find(under), -1);
  }

  // Players chosen before a new search stay in view, named under the list
  // and in the enrol button's tooltip, each with a button that drops it
  // (by the mouse, or by its name as assistive technology does).
  void chosenPlayersStayInView() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket"), &tournament);
    auto players = makePlayers(api(), tournament, 4, "Elegible");
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, "Elegible"));
    QVERIFY(!tab->chosenLine()->isVisible());
    QVERIFY(tab->enrollButton()->toolTip().isEmpty());
    clickRow(tab->searchList(), rowOf(tab->searchList(), players[0]));
    clickRow(tab->searchList(), rowOf(tab->searchList(), players[2]));
    QVERIFY(search(tab, "nadie-así"));
    QCOMPARE(tab->resultsModel()->rowCount(), 0);
    QVERIFY(tab->chosenLine()->isVisible());
    QCOMPARE(tab->enrollButton()->text(), QStringLiteral("Inscribir 2"));
    QCOMPARE(tab->enrollButton()->toolTip(), QStringLiteral("Inscribe a Elegible 01 y Elegible 03"));
    QVERIFY(tab->dropButton(players[0]) && tab->dropButton(players[2]));
    QVERIFY(tab->dropButton(players[0])->isVisible());
    QCOMPARE(tab->dropButton(players[0])->text(), QStringLiteral("Elegible 01"));
    QVERIFY(!tab->dropButton(players[1]));

    QTest::mouseClick(tab->dropButton(players[0]), Qt::LeftButton);
    QCOMPARE(tab->selected(), QStringList{players[2]});
    QCOMPARE(tab->enrollButton()->text(), QStringLiteral("Inscribir 1"));
    QCOMPARE(tab->enrollButton()->toolTip(), QStringLiteral("Inscribe a Elegible 03"));
    QAccessibleInterface* drop =
        findAccessible(tab, QAccessible::Button, QStringLiteral("Quitar a Elegible 03 de los elegidos"));
    QVERIFY(drop);
    QVERIFY(doAction(drop, QAccessibleActionInterface::pressAction()));
    QVERIFY(tab->selected().isEmpty());
    QVERIFY(!tab->chosenLine()->isVisible());
    QVERIFY(!tab->enrollButton()->isEnabled());
    QVERIFY(search(tab, "Elegible"));
    QVERIFY(tab->searchList()->selectionModel()->selectedIndexes().isEmpty());
  }

  // The same without the mouse: each registration is a list item whose
  // actions are its buttons and whose text says whether they can be pressed;
  // the keyboard moves over a row's buttons with the arrows and presses one
  // with Space or Return.
  void registrationsWithoutTheMouse() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket"), &tournament);
    auto players = makePlayers(api(), tournament, 4, "Teclado");
    QVERIFY(enrollAll(api(), id, players));
    QStringList regIDs;
    for (const auto& r : registrations(id)) regIDs << qs(r.id);
    makePending(regIDs.mid(0, 3));
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(waitFor([&] { return tab->pendingModel()->rowCount() == 3; }));
    s.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.view));

    QAccessibleInterface* pending = QAccessible::queryAccessibleInterface(tab->pendingList());
    QCOMPARE(pending->role(), QAccessible::List);
    QCOMPARE(nameOf(pending), QStringLiteral("Por aprobar"));
    QCOMPARE(pending->childCount(), 3);
    const wire::Registration first = tab->pendingModel()->at(0);
    QAccessibleInterface* row = pending->child(0);
    QCOMPARE(row->role(), QAccessible::ListItem);
    const QString shown = qs(first.player.name) + QStringLiteral(", ") + kit::playerDetail(first.player);
    QCOMPARE(nameOf(row), shown + QStringLiteral(". Aprobar, Rechazar"));
    QVERIFY(actionsOf(row).contains("Aprobar"));
    QVERIFY(actionsOf(row).contains("Rechazar"));

    // "Aprobar" as assistive technology does it: while its request runs the
    // row says its buttons cannot be pressed, and offers none.
    QSignalSpy done(tab, &CategoryPlayers::changeFinished);
    QVERIFY(doAction(row, "Aprobar"));
    QCOMPARE(nameOf(row), shown + QStringLiteral(". Aprobar (no disponible), Rechazar (no disponible)"));
    QVERIFY(!actionsOf(row).contains("Aprobar"));
    QVERIFY(done.wait(15000));
    QCOMPARE(tab->pendingModel()->rowCount(), 2);

    // The keyboard: in on "Aprobar" of the first row; Right goes to
    // "Rechazar", Space presses it.
    QVERIFY(doAction(pending->child(0), QAccessibleActionInterface::setFocusAction()));
    QVERIFY(tab->pendingList()->hasFocus());
    const QString rejected = qs(tab->pendingModel()->at(0).id);
    QCOMPARE(tab->pendingList()->keyButton(), 0);
    QVERIFY(pending->child(0)->text(QAccessible::Description).startsWith(QStringLiteral("Intro o Espacio: Aprobar")));
    QTest::keyClick(tab->pendingList(), Qt::Key_Right);
    QTest::keyClick(tab->pendingList(), Qt::Key_Right);  // stays on the last button
    QCOMPARE(tab->pendingList()->keyButton(), 1);
    QVERIFY(pending->child(0)->text(QAccessible::Description).startsWith(QStringLiteral("Intro o Espacio: Rechazar")));
    QTest::keyClick(tab->pendingList(), Qt::Key_Space);
    QVERIFY(done.wait(15000));
    // Then Return on the next row's first button approves it.
    tab->pendingList()->setFocus(Qt::TabFocusReason);
    tab->pendingList()->setCurrentIndex(tab->pendingModel()->index(0));
    QCOMPARE(tab->pendingList()->keyButton(), 0);
    const QString approved = qs(tab->pendingModel()->at(0).id);
    QTest::keyClick(tab->pendingList(), Qt::Key_Return);
    QVERIFY(done.wait(15000));
    for (const auto& r : registrations(id)) {
      if (qs(r.id) == qs(first.id) || qs(r.id) == approved) QCOMPARE(r.status, wire::RegistrationStatus::approved);
      if (qs(r.id) == rejected) QCOMPARE(r.status, wire::RegistrationStatus::rejected);
    }
    QVERIFY(waitFor([&] { return !tab->pendingTitle()->parentWidget()->isVisible(); }));

    // The remove button of an approved row, by its name.
    QAccessibleInterface* approvedList = QAccessible::queryAccessibleInterface(tab->approvedList());
    QCOMPARE(nameOf(approvedList), QStringLiteral("Inscritos"));
    QCOMPARE(approvedList->childCount(), 3);
    QVERIFY(nameOf(approvedList->child(0)).endsWith(QStringLiteral(". Quitar de la categoría")));
    QVERIFY(doAction(approvedList->child(0), QStringLiteral("Quitar de la categoría")));
    QVERIFY(done.wait(15000));
    QCOMPARE(registrations(id).size(), size_t(3));
    QCOMPARE(approvedList->childCount(), 2);
    QVERIFY(tab->banner()->message().isEmpty());
  }

  // A new player from the sheet, selected alone, then enrolled; the sheet's
  // own rule and the core's refusals keep what was typed.
  void createAPlayerAndEnrolThem() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    auto others = makePlayers(api(), tournament, 2, "Otro");
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, "Otro"));
    clickRow(tab->searchList(), 0);

    QPointer<NewPlayerSheet> sheet = openNewPlayerSheet(tab);
    QVERIFY(sheet);
    QSignalSpy clubs(sheet.data(), &NewPlayerSheet::clubsLoaded);
    QVERIFY(clubs.wait(15000));
    QCOMPARE(sheet->clubPicker()->count(), 1);
    QCOMPARE(sheet->clubPicker()->currentText(), QStringLiteral("Sin club"));
    QCOMPARE(sheet->width(), 440);
    QCOMPARE(sheet->rankingField()->text(), QStringLiteral("1.200"));
    QVERIFY(!sheet->createButton()->isEnabled());
    type(sheet->nameField(), "  Ñ ");
    QVERIFY(!sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);  // nothing sent
    QVERIFY(sheet->banner()->message().isEmpty());

    auto attempt = [&] {
      QSignalSpy done(sheet.data(), &NewPlayerSheet::attemptFinished);
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);  // a double click sends once
      return done.count() > 0 || done.wait(15000);
    };
    sheet->nameField()->clear();
    type(sheet->nameField(), QString(81, u'x'));
    QVERIFY(attempt());
    QCOMPARE(sheet->banner()->message(), QStringLiteral("el nombre tiene que tener entre 1 y 80 caracteres"));
    sheet->nameField()->clear();
    type(sheet->nameField(), "  Íñigo Núñez 🏓 ");
    for (const auto& bad : {QStringLiteral("mil"), QStringLiteral("-5"), QStringLiteral("12345678901234567890")}) {
      sheet->rankingField()->setText(bad);
      QVERIFY(attempt());
      QCOMPARE(sheet->banner()->message(), QStringLiteral("el ranking va de 0 a 5000"));
      QCOMPARE(sheet->rankingField()->text(), bad);  // what was typed stays
    }
    sheet->rankingField()->setText("1.500");
    QVERIFY(attempt());
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QString name = QStringLiteral("Íñigo Núñez 🏓");
    auto found = await(api().searchPlayers("Núñez", 50));
    QVERIFY(found);
    QCOMPARE(found->players.size(), size_t(1));  // one player, not two
    QCOMPARE(found->players[0].ranking_points, 1500);
    QCOMPARE(tab->searchField()->text(), name);
    QCOMPARE(tab->selected(), QStringList{qs(found->players[0].id)});  // alone
    QVERIFY(registrations(id).empty());

    QVERIFY(enrollAndWait(tab));
    auto regs = registrations(id);
    QCOMPARE(regs.size(), size_t(1));
    QCOMPARE(qs(regs[0].player.name), name);
  }

  // Return in the new player sheet presses "Crear ficha" and nothing else:
  // nothing at all while the name is too short; with a name, from any field
  // (the club's picker too), one creation.
  void newPlayerSheetReturn() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    Screen s(model(), id);
    QVERIFY(s.loaded());
    QPointer<NewPlayerSheet> sheet = newPlayerSheetOf(s);
    QVERIFY(sheet);
    type(sheet->nameField(), "Al");
    QString leak = returnEverywhere(sheet);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QVERIFY(sheet->banner()->message().isEmpty());
    type(sheet->nameField(), "ba Intro");
    sheet->clubPicker()->setFocus();
    QTest::keyClick(sheet->clubPicker(), Qt::Key_Return);
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    auto found = await(api().searchPlayers("Alba Intro", 50));
    QVERIFY(found);
    QCOMPARE(found->players.size(), size_t(1));
  }

  // While a creation runs the sheet stays: "Cancelar" is disabled and
  // Escape waits; the player comes back to the tab, searched for and
  // selected alone, as the sheet closes on the answer.
  void cancelWaitsForTheCreation() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QPointer<NewPlayerSheet> sheet = openNewPlayerSheet(tab);
    QVERIFY(sheet);
    type(sheet->nameField(), "Rosa Apurada");
    QVERIFY(waitingNote(sheet) && waitingNote(sheet)->isHidden());
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QVERIFY(!sheet->cancelButton()->isEnabled());
    QVERIFY(waitingNote(sheet) && waitingNote(sheet)->isVisible());  // it says why "Cancelar" waits
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(sheet->isVisible());
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QVERIFY(!tab->selected().isEmpty());
    auto found = await(api().searchPlayers("Rosa Apurada", 50));
    QVERIFY(found && found->players.size() == 1);
    QCOMPARE(tab->selected(), QStringList{qs(found->players[0].id)});
    QCOMPARE(tab->searchField()->text(), QStringLiteral("Rosa Apurada"));
  }

  // While "Creando…" waits for a paused core the sheet takes no input: what
  // is typed in the name and the ranking, and another club, change nothing;
  // the player made is the one the sheet showed.
  void newPlayerFieldsWaitForTheCreation() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QPointer<NewPlayerSheet> sheet = openNewPlayerSheet(tab);
    QVERIFY(sheet);
    type(sheet->nameField(), "Inés Quieta");
    sheet->rankingField()->selectAll();
    type(sheet->rankingField(), "1500");
    QVERIFY(run_.pauseCore());
    const auto wake = qScopeGuard([&] { run_.resumeCore(); });  // also when a check fails
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QVERIFY(sheet->busy());
    QCOMPARE(sheet->createButton()->text(), QStringLiteral("Creando…"));
    type(sheet->nameField(), " Movida");
    sheet->rankingField()->setFocus();
    QTest::keyClick(sheet->rankingField(), Qt::Key_Backspace);
    type(sheet->rankingField(), "9");
    QTest::keyClick(sheet->clubPicker(), Qt::Key_Down);
    QCOMPARE(sheet->nameField()->text(), QStringLiteral("Inés Quieta"));
    QCOMPARE(sheet->rankingField()->text(), QStringLiteral("1500"));
    QCOMPARE(sheet->clubPicker()->currentIndex(), 0);
    QVERIFY(run_.resumeCore());
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    auto found = await(api().searchPlayers("Inés Quieta", 50));
    QVERIFY(found);
    QCOMPARE(found->players.size(), size_t(1));
    QCOMPARE(qs(found->players[0].name), QStringLiteral("Inés Quieta"));
    QCOMPARE(found->players[0].ranking_points, 1500);
    QVERIFY(!found->players[0].club_id);
  }

  // "Crear ficha" against a silent core, then the name corrected and pressed
  // again: no second player. A catalog player is not edited from here, so
  // the sheet says plainly that the first press made it and hands that one
  // back, selected.
  void correctionAfterASilenceMakesOnePlayer() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QPointer<NewPlayerSheet> sheet = openNewPlayerSheet(tab);
    QVERIFY(sheet);
    type(sheet->nameField(), "Camila Rojass");
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_.pauseCore());
      QSignalSpy done(sheet.data(), &NewPlayerSheet::attemptFinished);
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      QVERIFY(done.wait(15000));
      QCOMPARE(sheet->banner()->message(), kMayLand);
      sheet->nameField()->clear();
      type(sheet->nameField(), "Camila Rojas");
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      QVERIFY(run_.resumeCore());
    }
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    auto found = await(api().searchPlayers("Camila Roja", 50));
    QVERIFY(found);
    QCOMPARE(found->players.size(), size_t(1));
    QCOMPARE(qs(found->players[0].name), QStringLiteral("Camila Rojass"));
    QCOMPARE(tab->selected(), QStringList{qs(found->players[0].id)});
    QCOMPARE(tab->searchField()->text(), QStringLiteral("Camila Rojass"));
    QMessageBox* box = nullptr;
    QVERIFY(waitFor([&] { return (box = tab->findChild<QMessageBox*>()) && box->isVisible(); }));
    QCOMPARE(box->text(), QStringLiteral("La ficha ya se había creado con el primer envío, como «Camila Rojass»."));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(waitFor([&] { return !tab->findChild<QMessageBox*>(); }));
  }

  // A core that stops answering: the sheet and the screen say so instead of
  // coming back silent; pressing again while it sleeps repeats the same
  // creation; once it wakes the screen shows what it applied, one player.
  void silentCoreMakesOnePlayer() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    Screen s(model(), id);
    QVERIFY(s.loaded());
    QPointer<NewPlayerSheet> sheet = newPlayerSheetOf(s);
    QVERIFY(sheet);
    auto* tab = s.tab<CategoryPlayers>();
    type(sheet->nameField(), "Ana Colgada");
    auto press = [&] {
      QSignalSpy done(sheet.data(), &NewPlayerSheet::attemptFinished);
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      return done.wait(15000);
    };
    const QString silent = QStringLiteral("El núcleo no respondió a tiempo.");
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_.pauseCore());
      for (int i = 0; i < 2; ++i) {
        QVERIFY(press());
        QCOMPARE(sheet->banner()->message(), kMayLand);
        QVERIFY(sheet->createButton()->isEnabled());
      }
      QVERIFY(s.reloaded());
      QCOMPARE(s.view.banner()->message(), silent);
      // A screen opened meanwhile says so too, instead of loading forever.
      Screen opened(model(), id);
      QVERIFY(waitFor([&] { return opened.view.banner()->message() == silent; }));
      QVERIFY(!opened.view.findChild<QProgressBar*>()->isVisible());
      QVERIFY(run_.resumeCore());
    }
    // The creation the core got while asleep reaches the screen by itself.
    QVERIFY(waitFor([&] { return s.view.banner()->message().isEmpty(); }));
    auto found = await(api().searchPlayers("Ana Colgada", 50));
    QVERIFY(found);
    QCOMPARE(found->players.size(), size_t(1));
    // A last press gets the player the core made, handed back to the tab.
    QVERIFY(press());
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(tab->selected(), QStringList{qs(found->players[0].id)});
    found = await(api().searchPlayers("Ana Colgada", 50));
    QCOMPARE(found->players.size(), size_t(1));
  }

  // Text the core matches as it can: accents, mixed case, emoji, 300
  // characters; a full category gives the core's reason and enrols nobody.
  void awkwardSearchesAndAFullCategory() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim", 2), &tournament);
    auto players = makePlayers(api(), tournament, 3, "Peña Ñandú");
    QVERIFY(enrollAll(api(), id, players.mid(0, 2)));
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, "peña"));
    QCOMPARE(tab->resultsModel()->rowCount(), 3);
    // The list shows what the core answers for the text as typed.
    for (const auto& text : {QString(CategoryPlayers::kMaxQuery, u'a'), QStringLiteral("🏓🎾"),
                             QStringLiteral("'; DROP TABLE users;--")}) {
      QVERIFY(search(tab, text));
      QCOMPARE(tab->searchField()->text(), text);
      auto answer = await(api().searchPlayers(text, 50));
      QVERIFY(answer);
      QCOMPARE(size_t(tab->resultsModel()->rowCount()), answer->players.size());
      QCOMPARE(tab->searchNote()->isVisible(), answer->players.empty());
    }
    QVERIFY(search(tab, "peña"));
    clickRow(tab->searchList(), rowOf(tab->searchList(), players[2]));
    QVERIFY(enrollAndWait(tab));
    QCOMPARE(tab->banner()->message(), QStringLiteral("La categoría tiene el cupo lleno (2 de 2)."));
    QCOMPARE(registrations(id).size(), size_t(2));
  }

  // The search field takes at most 100 characters, typed or pasted; a text
  // the core refuses as too long is said in words, without a "Reintentar"
  // that would only fail again.
  void longSearchTexts() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    makePlayers(api(), tournament, 1, "Largo");
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, QString(150, u'b')));
    QCOMPARE(tab->searchField()->text(), QString(CategoryPlayers::kMaxQuery, u'b'));
    tab->searchField()->clear();
    tab->searchField()->insert(QString(10'000, u'c'));  // as a paste does
    QCOMPARE(tab->searchField()->text().size(), CategoryPlayers::kMaxQuery);
    QVERIFY(search(tab, "Largo"));
    QCOMPARE(tab->resultsModel()->rowCount(), 1);

    // A text longer than the field allows, as the core sees it.
    tab->searchField()->setMaxLength(32767);
    tab->searchField()->setText(QString(12'000, QChar(u'ñ')));
    QTRY_COMPARE_WITH_TIMEOUT(tab->banner()->message(),
                              QStringLiteral("El texto enviado es demasiado largo para el núcleo: acórtalo."), 15000);
    QVERIFY(!tab->banner()->retryButton()->isVisibleTo(tab->banner()));
    QCOMPARE(tab->resultsModel()->rowCount(), 1);  // the last answer stays
    QVERIFY(!tab->searchNote()->isVisible());

    // A text the core takes again clears the failure.
    tab->searchField()->setMaxLength(CategoryPlayers::kMaxQuery);
    QVERIFY(search(tab, "Larg"));
    QCOMPARE(tab->banner()->message(), QString());
  }

  // Close, reopen and erase through the menu, checked through the API.
  void closeReopenReset() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("groups_bracket"), &tournament);
    QVERIFY(enrollAll(api(), id, makePlayers(api(), tournament, 4, "Menú")));
    QVERIFY(await(api().generateGroups(id, false)));
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto menuText = [&] { return s.view.moreMenu()->actions().at(0)->text(); };
    QCOMPARE(menuText(), QStringLiteral("Cerrar categoría (congela los puestos)"));

    QSignalSpy acted(&s.view, &CategoryView::actionFinished);
    s.view.moreMenu()->actions().at(0)->trigger();
    s.view.moreMenu()->actions().at(0)->trigger();  // once only while it runs
    QVERIFY(acted.wait(15000));
    auto c = await(api().getCategory(id));
    QVERIFY(c && c->closed_at);
    QCOMPARE(c->state, wire::CategoryState::finished);
    QCOMPARE(menuText(), QStringLiteral("Reabrir categoría"));
    QCOMPARE(s.tab<CategorySummary>()->stepCard()->label()->text(), QStringLiteral("Categoría cerrada"));
    QVERIFY(s.tab<CategorySummary>()->stepCard()->button()->isHidden());

    s.view.moreMenu()->actions().at(0)->trigger();
    QVERIFY(acted.wait(15000));
    c = await(api().getCategory(id));
    QVERIFY(c && !c->closed_at);
    QCOMPARE(menuText(), QStringLiteral("Cerrar categoría (congela los puestos)"));

    s.view.moreMenu()->actions().at(2)->trigger();
    auto* sheet = s.view.findChild<ConfirmWordSheet*>();
    QVERIFY(sheet);
    QCOMPARE(sheet->request().title, QStringLiteral("Borrar grupos y llave de Todo competidor"));
    QCOMPARE(sheet->width(), 460);
    QPointer<ConfirmWordSheet> alive(sheet);
    for (const auto& wrong : {QStringLiteral("reset"), QStringLiteral(" RESET"), QStringLiteral("RESET "),
                              QStringLiteral("RESE")}) {
      sheet->field()->setText(wrong);
      QVERIFY(!sheet->confirmButton()->isEnabled());
    }
    sheet->field()->setText("RESET");
    QVERIFY(sheet->confirmButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);  // Return never confirms
    QVERIFY(!sheet->busy());
    const QString leak = returnEverywhere(sheet);  // nor anywhere else
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("…"));
    QVERIFY(!sheet->confirmButton()->isEnabled());
    QVERIFY(sheet->cancelButton()->isEnabled());
    QVERIFY(waitFor([&] { return alive.isNull(); }));
    auto groups = await(api().listGroups(id));
    QVERIFY(groups && groups->empty());
    QCOMPARE(registrations(id).size(), size_t(4));  // the enrolled stay
    QVERIFY(waitFor([&] { return s.view.store().groups().empty(); }));  // the change event reloads
  }

  // Tabs by format, the picker switching them, the banner's precedence.
  void tabsAndBanner() {
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"));
    Screen s(model(), id);
    QCOMPARE(s.view.picker()->choices().size(), 6);  // before the first load
    QCOMPARE(s.view.titleLabel()->text(), QStringLiteral("Categoría"));
    QVERIFY(s.loaded());
    QCOMPARE(s.view.picker()->choices(), (QStringList{"Resumen", "Jugadores", "Llave", "Partidos"}));
    QCOMPARE(s.view.titleLabel()->text(), QStringLiteral("Todo competidor"));
    QTest::mouseClick(s.view.picker()->segment("Llave"), Qt::LeftButton);
    QCOMPARE(s.view.tab(), kit::CategoryTab::bracket);

    // A failed action shows its text; a failed load takes precedence.
    s.view.act("x", [] { return refused(); });
    QVERIFY(waitFor([&] { return s.view.banner()->message() == QStringLiteral("acción rechazada"); }));
  }

  // The core gone: every call fails with its text; nothing crashes.
  void coreGone() {
    QString tournament;
    QString id = makeCategory(api(), "registration", categoryOf("single_elim"), &tournament);
    makePlayers(api(), tournament, 1, "Sin núcleo");
    Screen s(model(), id);
    QVERIFY(s.loaded());
    auto* tab = playersTab(s);
    QVERIFY(search(tab, "Sin núcleo"));
    clickRow(tab->searchList(), 0);
    await(model().stop());
    QVERIFY(enrollAndWait(tab));
    QCOMPARE(tab->banner()->message(), QStringLiteral("El núcleo no está en marcha."));
    QCOMPARE(tab->selected().size(), 1);
    QVERIFY(s.reloaded());
    QCOMPARE(s.view.banner()->message(), QStringLiteral("El núcleo no está en marcha."));
    QVERIFY(s.view.store().category().has_value());  // what was loaded stays
  }
};

QTEST_MAIN(CategoryPlayersTest)
#include "category_players_test.moc"
