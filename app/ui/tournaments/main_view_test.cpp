#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/sync_strip.hpp"
#include "app/ui/tournaments/sync_text.hpp"
#include "app/ui/tournaments/tournament_list.hpp"
#include "app/ui/tournaments/tournament_view.hpp"
#include "tools/publish/publish.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;

Q_DECLARE_METATYPE(wire::SyncStatus)
Q_DECLARE_METATYPE(Tone)

namespace {

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }

const QString kMayLand = QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda.");

wire::SyncStatus status(std::string state, int64_t pending, int64_t conflicts = 0) {
  wire::SyncStatus s;
  s.state = wire::enumOf<wire::SyncState>(state).value();
  s.pending_ops = pending;
  s.open_conflicts = conflicts;
  return s;
}

wire::TournamentSummary summary(const QString& id, const QString& name = {}) {
  wire::TournamentSummary t;
  t.id = ss(id);
  t.name = ss(name.isEmpty() ? id : name);
  t.status = wire::TournamentStatus::draft;
  return t;
}

QStringList idsOf(const TournamentListModel& m) {
  QStringList out;
  for (int i = 0; i < m.rowCount(); ++i) out << m.index(i).data(TournamentListModel::idRole).toString();
  return out;
}

// Creates a tournament with one category through the API; its id.
QString createTournament(const Api& api, const QString& name, const QString& date) {
  wire::TournamentBody body;
  body.name = ss(name);
  body.date = ss(date);
  wire::CategoryBody c;
  c.name = "Todo Competidor";
  body.categories.push_back(c);
  auto r = testing::await(api.createTournament(body));
  if (!r) qWarning("create: %s", qPrintable(failureText(r.error())));
  return r ? qs(r->id) : QString();
}

// Hands the model a "sync.status" event and waits for the publication to be
// read again after it.
bool statusEvent(AppModel& model, const QByteArray& data) {
  QSignalSpy reread(&model, &AppModel::publicationChanged);
  testing::await(model.handle({"sync.status", data}));
  return reread.wait(5000);
}

// Waits for the view's next load to be shown.
bool nextLoad(MainView& v) {
  QSignalSpy loaded(&v, &MainView::loadFinished);
  return loaded.wait(15000);
}

void clickRow(TournamentList* list, int row, Qt::KeyboardModifiers mods = {}) {
  QListView* view = list->view();
  const QRect r = view->visualRect(list->model()->index(row));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, r.center());
}

}  // namespace

class MainViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  // ---- the words of a publication status ----

  void describeSync_data() {
    QTest::addColumn<wire::SyncStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("one conflict before five pending")
        << status("pending", 5, 1) << "1 cambio de la web por revisar" << Tone::warning << "exclamationmark.bubble";
    QTest::newRow("conflicts while offline")
        << status("offline", 2, 3) << "3 cambios de la web por revisar" << Tone::warning << "exclamationmark.bubble";
    QTest::newRow("one pending") << status("pending", 1) << "1 cambio por publicar" << Tone::info << "arrow.up.circle";
    QTest::newRow("three pending") << status("pending", 3) << "3 cambios por publicar" << Tone::info
                                   << "arrow.up.circle";
    QTest::newRow("pending with none") << status("pending", 0) << "0 cambios por publicar" << Tone::info
                                       << "arrow.up.circle";
    QTest::newRow("many, without grouping") << status("pending", 12345) << "12345 cambios por publicar" << Tone::info
                                            << "arrow.up.circle";
    QTest::newRow("offline") << status("offline", 2) << "Sin conexión · 2 por publicar" << Tone::inkMuted
                             << "wifi.slash";
    QTest::newRow("offline with one") << status("offline", 1) << "Sin conexión · 1 por publicar" << Tone::inkMuted
                                      << "wifi.slash";
    QTest::newRow("offline with none") << status("offline", 0) << "Sin conexión · 0 por publicar" << Tone::inkMuted
                                       << "wifi.slash";
    QTest::newRow("error") << status("error", 4) << "No se pudo publicar" << Tone::danger
                           << "exclamationmark.triangle";
    QTest::newRow("synced") << status("synced", 0) << "Publicado" << Tone::brandStrong << "checkmark.circle";
  }
  void describeSync() {
    QFETCH(wire::SyncStatus, status);
    QFETCH(QString, text);
    QFETCH(Tone, tone);
    QFETCH(QString, symbol);
    QCOMPARE(ui::describeSync(status), (SyncLook{text, tone, symbol}));
    QVERIFY(!iconName(symbol).isEmpty());
  }

  // What the strip adds: the time in Santiago without the date.
  void syncSince_data() {
    QTest::addColumn<wire::SyncStatus>("status");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("error");
    auto with = [](wire::SyncStatus s, auto edit) {
      edit(s);
      return s;
    };
    QTest::newRow("offline since, long ago")
        << with(status("offline", 0), [](auto& s) { s.offline_since = "2024-01-15T03:05:00Z"; }) << "desde las 00:05"
        << "";
    QTest::newRow("offline, since unknown") << status("offline", 2) << "" << "";
    QTest::newRow("published, winter")
        << with(status("synced", 0), [](auto& s) { s.last_push_at = "2025-07-15T14:30:00Z"; })
        << "· última publicación 10:30" << "";
    QTest::newRow("published, never") << status("synced", 0) << "" << "";
    QTest::newRow("pending: no time") << with(status("pending", 1), [](auto& s) {
      s.last_push_at = "2025-07-15T14:30:00Z";
    }) << "" << "";
    QTest::newRow("error with its message") << with(status("error", 1), [](auto& s) {
      s.last_error = wire::SyncError{"UPSTREAM", "el servidor no respondió"};
    }) << "" << "el servidor no respondió";
    QTest::newRow("error without a message")
        << with(status("error", 1), [](auto& s) { s.last_error = wire::SyncError{"UPSTREAM", ""}; }) << "" << "";
    QTest::newRow("error unknown") << status("error", 1) << "" << "";
  }
  void syncSince() {
    QFETCH(wire::SyncStatus, status);
    QFETCH(QString, since);
    QFETCH(QString, error);
    QCOMPARE(ui::syncSince(status), since);
    QCOMPARE(syncErrorMessage(status), error);
  }

  // The strip shows what the model holds, and a blank before it holds anything.
  void stripFollowsTheModel() {
    AppModel model;
    SyncStrip strip(model);
    QCOMPARE(strip.stateLabel()->text(), QStringLiteral(" "));
    QVERIFY(strip.stateSymbol()->isHidden());
    QVERIFY(strip.sinceLabel()->isHidden());
    QVERIFY(strip.userLabel()->isHidden());
    QCOMPARE(strip.syncButton()->text(), QStringLiteral("Sincronizar"));
    QVERIFY(strip.syncButton()->toolTip().startsWith(QStringLiteral("Publicar ahora (")));

    QVERIFY(statusEvent(model, R"({"state":"offline","pending_ops":2,"open_conflicts":0,
        "offline_since":"2025-01-15T03:05:00Z"})"));
    QCOMPARE(strip.stateLabel()->text(), QStringLiteral("Sin conexión · 2 por publicar"));
    QCOMPARE(strip.stateLabel()->palette().color(QPalette::WindowText), Palette::inkMuted());
    QVERIFY(!strip.stateSymbol()->isHidden());
    QCOMPARE(strip.sinceLabel()->text(), QStringLiteral("desde las 00:05"));
    QVERIFY(strip.errorLabel()->isHidden());

    QVERIFY(statusEvent(model, R"({"state":"error","pending_ops":1,"open_conflicts":0,
        "last_error":{"code":"X","msg":"el servidor no respondió"}})"));
    QCOMPARE(strip.stateLabel()->text(), QStringLiteral("No se pudo publicar"));
    QCOMPARE(strip.stateLabel()->palette().color(QPalette::WindowText), Palette::danger());
    QVERIFY(strip.sinceLabel()->isHidden());
    QCOMPARE(strip.errorLabel()->text(), QStringLiteral("el servidor no respondió"));

    // A status that does not read clears it.
    QVERIFY(statusEvent(model, "{}"));
    QCOMPARE(strip.stateLabel()->text(), QStringLiteral(" "));
    QVERIFY(strip.errorLabel()->isHidden());
  }

  // A failure from the publishing service of many lines, or a whole HTML
  // page, keeps the strip at the height of one line: it shows cut short.
  void stripKeepsToOneLine_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("lines") << QStringLiteral("primera línea\nsegunda línea\n\ntercera\r\ncuarta");
    QTest::newRow("HTML page") << QStringLiteral(
        "<html>\n<head><title>502 Bad Gateway</title></head>\n<body>\n<center><h1>502 Bad Gateway</h1></center>\n"
        "<hr><center>nginx</center>\n</body>\n</html>\n");
  }
  void stripKeepsToOneLine() {
    QFETCH(QString, message);
    AppModel model;
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 0, 0, 0);
    col->addStretch();
    auto* strip = new SyncStrip(model, &window);
    col->addWidget(strip);
    window.resize(700, 400);
    window.show();
    auto fail = [&](const QString& msg) {
      nlohmann::json status = {{"state", "error"}, {"pending_ops", 1}, {"open_conflicts", 0},
                               {"last_error", {{"code", "SYNC_HTTP_502"}, {"msg", msg.toStdString()}}}};
      QVERIFY(statusEvent(model, QByteArray::fromStdString(status.dump())));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    fail(QStringLiteral("el servidor no respondió"));
    const int oneLine = strip->height();
    fail(message);
    QCOMPARE(strip->errorLabel()->text(), message);  // kept whole
    QVERIFY(strip->errorLabel()->isVisible());
    QCOMPARE(strip->height(), oneLine);
    QVERIFY(strip->errorLabel()->height() < 2 * strip->errorLabel()->fontMetrics().lineSpacing());
    QVERIFY(strip->errorLabel()->geometry().right() < strip->syncButton()->geometry().left());
  }

  // ---- the rows ----

  // A reload moves, inserts, removes and repaints only what changed, and
  // never resets the list.
  void reloadTouchesOnlyWhatChanged_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("changed");
    QTest::newRow("same list") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << 0 << 0 << 0 << 0;
    QTest::newRow("a new one on top") << QStringList{"a", "b", "c"} << QStringList{"n", "a", "b", "c"} << 1 << 0
                                      << 0 << 0;
    QTest::newRow("two new ones together") << QStringList{"a", "b"} << QStringList{"a", "n", "m", "b"} << 1 << 0 << 0
                                           << 0;
    QTest::newRow("one gone") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << 0 << 1 << 0 << 0;
    QTest::newRow("one renamed") << QStringList{"a", "b", "c"} << QStringList{"a", "b*", "c"} << 0 << 0 << 0 << 1;
    QTest::newRow("last to first") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << 0 << 0 << 1 << 0;
    QTest::newRow("reversed") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "c", "b", "a"} << 0 << 0 << 3
                              << 0;
    QTest::newRow("all new") << QStringList{"a", "b"} << QStringList{"x", "y"} << 1 << 1 << 0 << 0;
    QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << 0 << 1 << 0 << 0;
    QTest::newRow("first rows") << QStringList{} << QStringList{"a", "b"} << 1 << 0 << 0 << 0;
  }
  void reloadTouchesOnlyWhatChanged() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, moved);
    QFETCH(int, changed);
    // "b*" is "b" under another name.
    auto list = [](const QStringList& ids) {
      std::vector<wire::TournamentSummary> out;
      for (const QString& name : ids) out.push_back(summary(QString(name).remove('*'), name));
      return out;
    };
    TournamentListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRows(list(before));
    QSignalSpy ins(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy rem(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy mov(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy chg(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setRows(list(after));
    QCOMPARE(ins.count(), inserted);
    QCOMPARE(rem.count(), removed);
    QCOMPARE(mov.count(), moved);
    QCOMPARE(chg.count(), changed);
    QCOMPARE(reset.count(), 0);
    QStringList want;
    for (QString id : after) want << id.remove('*');
    QCOMPARE(idsOf(model), want);
    for (int i = 0; i < after.size(); ++i) QCOMPARE(model.index(i).data().toString(), after[i]);
  }

  // The second line: the date in Spanish, a middle dot, the status.
  void rowTexts() {
    TournamentListModel model;
    auto dated = summary("a", "Abierto");
    dated.date = "2025-03-07";
    dated.status = wire::TournamentStatus::inProgress;
    dated.sync = status("pending", 1);
    auto undated = summary("b", "Copa");
    undated.status = wire::TournamentStatus::registration;
    model.setRows({dated, undated});
    QCOMPARE(model.index(0).data(TournamentListModel::dateRole).toString(), QStringLiteral("7 de marzo 2025"));
    QCOMPARE(model.index(0).data(TournamentListModel::statusRole).toString(), QStringLiteral("En juego"));
    QCOMPARE(model.index(0).data(TournamentListModel::syncTextRole).toString(),
             QStringLiteral("1 cambio por publicar"));
    QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Abierto, 7 de marzo 2025 · En juego, 1 cambio por publicar"));
    QCOMPARE(model.index(1).data(TournamentListModel::dateRole).toString(), QString());
    QCOMPARE(model.index(1).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Copa, Inscripciones abiertas, Publicado"));
  }

  // ---- the main view against the core ----

  // Nothing yet: the placeholder, "Crea tu primer torneo" with its button,
  // nothing chosen.
  void emptyList() {
    testing::Running run;
    QVERIFY(run.start());
    MainView v(run.model());
    v.show();
    // Before the first answer, too.
    QVERIFY(v.emptyDetail());
    QCOMPARE(v.emptyDetail()->titleLabel()->text(), QStringLiteral("Crea tu primer torneo"));
    QVERIFY(nextLoad(v));
    QVERIFY(named<Placeholder>(v.list(), "sin-quelvas")->isVisibleTo(&v));
    QCOMPARE(named<Placeholder>(v.list(), "sin-quelvas")->titleLabel()->text(), QStringLiteral("Sin quelvas"));
    QCOMPARE(named<Placeholder>(v.list(), "sin-quelvas")->descriptionLabel()->text(),
             QStringLiteral("Los quelvas que crees en este equipo aparecen acá."));
    QVERIFY(!v.list()->banner()->isVisibleTo(&v));
    QVERIFY(v.selection().isEmpty());
    EmptyDetail* empty = v.emptyDetail();
    QVERIFY(empty);
    QCOMPARE(empty->titleLabel()->text(), QStringLiteral("Crea tu primer torneo"));
    QVERIFY(!empty->descriptionLabel()->isVisibleTo(empty));
    QCOMPARE(empty->createButton()->text(), QStringLiteral("Nuevo torneo"));
    QVERIFY(empty->createButton()->isVisibleTo(empty));

    // Its button opens the sheet, once.
    QTest::mouseClick(empty->createButton(), Qt::LeftButton);
    QVERIFY(v.sheet());
    NewTournamentView* sheet = v.sheet();
    v.openCreation();
    QCOMPARE(v.sheet(), sheet);
    sheet->reject();
    QVERIFY(waitFor([&] { return !v.sheet(); }));
  }

  // The first load chooses the first tournament in the core's order (the
  // latest date); a choice once made stays through reloads, and clearing it
  // shows "Elige un torneo".
  void selectionAcrossReloads() {
    testing::Running run;
    QVERIFY(run.start());
    const QString older = createTournament(run.api(), "Copa de Verano", "2025-01-10");
    const QString undated = createTournament(run.api(), "Copa de Navidad", "2024-12-20");
    const QString latest = createTournament(run.api(), "Abierto de Otoño", "2025-04-12");
    MainView v(run.model());
    v.resize(1000, 700);
    v.show();
    QVERIFY(nextLoad(v));
    QCOMPARE(idsOf(*v.list()->model()), (QStringList{latest, older, undated}));
    QCOMPARE(v.selection(), latest);
    QVERIFY(v.tournamentView());
    QCOMPARE(v.tournamentView()->tournamentID(), latest);
    QVERIFY(v.tournamentView()->findChild<ControlDeskView*>());
    QVERIFY(named<QLabel>(v.list(), "quelvas")->isVisibleTo(&v));
    QCOMPARE(named<QLabel>(v.list(), "quelvas")->text(), QStringLiteral("Quelvas"));
    QVERIFY(!named<Placeholder>(v.list(), "sin-quelvas")->isVisibleTo(&v));

    // The organiser chooses the third; a change elsewhere reloads the list
    // and the choice stays, as does the view of it.
    clickRow(v.list(), 2);
    QCOMPARE(v.selection(), undated);
    TournamentView* shown = v.tournamentView();
    QCOMPARE(shown->tournamentID(), undated);
    const QString newer = createTournament(run.api(), "Copa de Invierno", "2025-06-01");
    QVERIFY(waitFor([&] { return v.list()->model()->find(newer) == 0; }));
    QCOMPARE(idsOf(*v.list()->model()), (QStringList{newer, latest, older, undated}));
    QCOMPARE(v.selection(), undated);
    QCOMPARE(v.tournamentView(), shown);
    QCOMPARE(v.list()->view()->selectionModel()->selectedRows().value(0).row(), 3);

    // Clearing the choice in the list.
    clickRow(v.list(), 3, Qt::ControlModifier);
    QVERIFY(v.selection().isEmpty());
    QVERIFY(v.emptyDetail());
    QCOMPARE(v.emptyDetail()->titleLabel()->text(), QStringLiteral("Elige un torneo"));
    QCOMPARE(v.emptyDetail()->descriptionLabel()->text(), QStringLiteral("Elige uno de la lista para operarlo."));
    QVERIFY(!v.emptyDetail()->createButton()->isVisibleTo(v.emptyDetail()));
    // With nothing chosen, the next load chooses its first again.
    // (The reload may end while the creation is awaited: wait for its effect.)
    createTournament(run.api(), "Otra copa", "2025-02-01");
    QVERIFY(waitFor([&] { return v.selection() == newer; }));
    QCOMPARE(v.tournamentView()->tournamentID(), newer);
  }

  // Choosing another tournament starts it at its control desk; the category
  // screens of the one left are not kept.
  void navigation() {
    testing::Running run;
    QVERIFY(run.start());
    const QString first = createTournament(run.api(), "Abierto", "2025-04-12");
    const QString second = createTournament(run.api(), "Copa", "2025-01-10");
    MainView v(run.model());
    v.resize(1000, 700);
    v.show();
    QVERIFY(nextLoad(v));
    TournamentView* t = v.tournamentView();
    QCOMPARE(t->tournamentID(), first);
    QVERIFY(t->backButton()->isHidden() || !t->backButton()->isVisibleTo(t));
    const QString category = qs(testing::await(run.api().getTournament(first))->categories.at(0).id);

    t->path().push(TournamentRoute::category(category));
    QCOMPARE(t->stack()->count(), 2);
    auto* screen = qobject_cast<CategoryView*>(t->stack()->currentWidget());
    QVERIFY(screen);
    QCOMPARE(screen->categoryID(), category);
    QVERIFY(t->backButton()->isVisibleTo(t));
    QCOMPARE(t->backButton()->text(), QStringLiteral("Volver"));
    QTest::mouseClick(t->backButton(), Qt::LeftButton);
    QVERIFY(t->path().isEmpty());
    QCOMPARE(t->stack()->count(), 1);
    QVERIFY(qobject_cast<ControlDeskView*>(t->stack()->currentWidget()));

    // Two screens deep, then another tournament, then the first again.
    t->path().push(TournamentRoute::category(category));
    t->path().push(TournamentRoute::category(category));
    QCOMPARE(t->stack()->count(), 3);
    clickRow(v.list(), 1);
    QCOMPARE(v.tournamentView()->tournamentID(), second);
    QVERIFY(v.tournamentView()->path().isEmpty());
    clickRow(v.list(), 0);
    QCOMPARE(v.tournamentView()->tournamentID(), first);
    QVERIFY(v.tournamentView()->path().isEmpty());
    QCOMPARE(v.tournamentView()->stack()->count(), 1);

    // The sidebar keeps at least 240 points.
    named<QSplitter>(&v, "columnas")->setSizes({100, 900});
    QVERIFY(named<QSplitter>(&v, "columnas")->sizes().at(0) >= 240);
    QVERIFY(v.list()->width() >= 240);
  }

  // A failed reload keeps the list, the choice and the open screen; only the
  // banner is added, and the next good load takes it away.
  void failedLoadKeepsTheList() {
    testing::Running run;
    QVERIFY(run.start());
    const QString id = createTournament(run.api(), "Abierto", "2025-04-12");
    MainView v(run.model());
    v.resize(1000, 700);
    v.show();
    QVERIFY(nextLoad(v));
    TournamentView* t = v.tournamentView();
    const QString category = qs(testing::await(run.api().getTournament(id))->categories.at(0).id);
    t->path().push(TournamentRoute::category(category));

    testing::await(run.model().stop());
    v.load();  // fails at once: no core
    QCOMPARE(v.loadError(), QStringLiteral("El núcleo no está en marcha."));
    QVERIFY(v.list()->banner()->isVisibleTo(&v));
    QCOMPARE(idsOf(*v.list()->model()), QStringList{id});
    QCOMPARE(v.selection(), id);
    QCOMPARE(v.tournamentView(), t);
    QCOMPARE(t->stack()->count(), 2);

    // The core again: the next load clears the banner.
    testing::await(run.model().start(run.config()));
    QVERIFY(run.model().core());
    QSignalSpy loaded(&v, &MainView::loadFinished);
    v.load();
    QVERIFY(loaded.wait(15000));
    QVERIFY(v.loadError().isEmpty());
    QVERIFY(!v.list()->banner()->isVisibleTo(&v));
    QCOMPARE(idsOf(*v.list()->model()), QStringList{id});
  }

  // The first load fails: the banner and no placeholder, "Crea tu primer
  // torneo", nothing chosen.
  void firstLoadFails() {
    AppModel model;  // no core: the load fails at once
    MainView v(model);
    QCOMPARE(v.loadError(), QStringLiteral("El núcleo no está en marcha."));
    QVERIFY(!named<Placeholder>(v.list(), "sin-quelvas")->isVisibleTo(&v));
    QVERIFY(v.selection().isEmpty());
    QCOMPARE(v.emptyDetail()->titleLabel()->text(), QStringLiteral("Crea tu primer torneo"));
  }

  // A newer load supersedes an older one: only its outcome is shown.
  void newerLoadDecides() {
    testing::Running run;
    QVERIFY(run.start());
    createTournament(run.api(), "Abierto", "2025-04-12");
    MainView v(run.model());
    QSignalSpy loaded(&v, &MainView::loadFinished);
    v.load();
    v.load();
    QVERIFY(waitFor([&] { return loaded.count() >= 1; }));
    QCOMPARE(loaded.count(), 1);  // three started (construction and two), one shown
    QVERIFY(v.loadError().isEmpty());
  }

  // "Crear torneo" against a core that stops answering: the form says so; a
  // second press while it sleeps repeats the same creation; once it wakes the
  // list shows, from the core's change events, the one tournament it made,
  // and a last press opens it.
  void silentCoreMakesOneTournament() {
    testing::Running run;
    QVERIFY(run.start());
    MainView v(run.model());
    v.resize(1100, 700);
    v.show();
    QVERIFY(nextLoad(v));
    QTest::mouseClick(v.emptyDetail()->createButton(), Qt::LeftButton);
    QPointer<NewTournamentView> sheet = v.sheet();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->nameField(), "Copa Colgada");
    QTest::mouseClick(sheet->findChild<ChipButton*>(QStringLiteral("categoria-Damas")), Qt::LeftButton);
    auto press = [&] {
      QSignalSpy done(sheet.data(), &NewTournamentView::requestFinished);
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      return done.wait(15000);
    };
    auto named = [&] {
      int n = 0;
      for (int i = 0; i < v.list()->model()->rowCount(); ++i) n += v.list()->model()->at(i).name == "Copa Colgada";
      return n;
    };
    {
      testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run.pauseCore());
      for (int i = 0; i < 2; ++i) {
        QVERIFY(press());
        QCOMPARE(sheet->banner()->message(), kMayLand);
        QVERIFY(sheet->createButton()->isEnabled());
      }
      QVERIFY(run.resumeCore());
    }
    QVERIFY(waitFor([&] { return named() == 1; }));
    QVERIFY(press());
    QVERIFY(waitFor([&] { return !sheet; }));
    QCOMPARE(v.list()->model()->at(v.list()->model()->find(v.selection())).name, std::string("Copa Colgada"));
    QCOMPARE(named(), 1);
    QCOMPARE(testing::await(run.api().listTournaments())->size(), size_t(1));
  }

  // "Crear torneo" against a silent core, then the name corrected and
  // pressed again: one tournament, holding what the form shows, whether the
  // core wakes while the second press waits or after it gave up (a third
  // press then). With the categories changed too, the one tournament stays
  // as first sent, and a notice says so.
  void correctionAfterASilenceMakesOneTournament_data() {
    QTest::addColumn<bool>("correctionGivesUp");
    QTest::addColumn<QString>("addedCategory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("categories");
    QTest::addColumn<QString>("notice");
    QTest::newRow("woken while the correction waits") << false << "" << "Copa Primavera 2025" << 1 << "";
    QTest::newRow("woken after the correction gave up") << true << "" << "Copa Primavera 2025" << 1 << "";
    QTest::newRow("a category added too")
        << false << "Varones" << "Copa Primavera" << 1
        << "El torneo ya se había creado con el primer envío, como «Copa Primavera».";
  }
  void correctionAfterASilenceMakesOneTournament() {
    QFETCH(bool, correctionGivesUp);
    QFETCH(QString, addedCategory);
    QFETCH(QString, name);
    QFETCH(int, categories);
    QFETCH(QString, notice);
    testing::Running run;
    QVERIFY(run.start());
    MainView v(run.model());
    v.resize(1100, 700);
    v.show();
    QVERIFY(nextLoad(v));
    QTest::mouseClick(v.emptyDetail()->createButton(), Qt::LeftButton);
    QPointer<NewTournamentView> sheet = v.sheet();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->nameField(), "Copa Primavera");
    QTest::mouseClick(sheet->findChild<ChipButton*>(QStringLiteral("categoria-Damas")), Qt::LeftButton);
    QSignalSpy done(sheet.data(), &NewTournamentView::requestFinished);
    {
      testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run.pauseCore());
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      QVERIFY(done.wait(15000));
      QCOMPARE(sheet->banner()->message(), kMayLand);
      sheet->nameField()->clear();
      QTest::keyClicks(sheet->nameField(), "Copa Primavera 2025");
      if (!addedCategory.isEmpty()) {
        QTest::mouseClick(sheet->findChild<ChipButton*>(QStringLiteral("categoria-") + addedCategory), Qt::LeftButton);
      }
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
      if (correctionGivesUp) {
        QVERIFY(done.wait(15000));
        QCOMPARE(sheet->banner()->message(), kMayLand);
      }
      QVERIFY(run.resumeCore());
    }
    if (correctionGivesUp) {
      // The first press lands by itself; a third one takes the correction.
      QVERIFY(waitFor([&] { return v.list()->model()->rowCount() == 1; }));
      QCOMPARE(v.list()->model()->at(0).name, std::string("Copa Primavera"));
      QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    }
    QVERIFY(waitFor([&] { return !sheet; }));
    auto all = testing::await(run.api().listTournaments());
    QVERIFY(all);
    QCOMPARE(all->size(), size_t(1));
    const QString id = qs(all->front().id);
    QCOMPARE(v.selection(), id);
    auto t = testing::await(run.api().getTournament(id));
    QVERIFY(t);
    QCOMPARE(qs(t->name), name);
    QCOMPARE(t->categories.size(), size_t(categories));
    QVERIFY(waitFor([&] { return v.list()->model()->find(id) == 0 && v.list()->model()->at(0).name == ss(name); }));
    auto* box = v.findChild<QMessageBox*>();
    QCOMPARE(box ? box->text() : QString(), notice);
    if (box) QTest::keyClick(box, Qt::Key_Return);
  }

  // A new user's road: sign in, create a tournament with three categories
  // from presets, see it chosen at once; its change waits to be published
  // until "Sincronizar" publishes it.
  void createThenPublish() {
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    // Publishing hangs until released.
    online.publisher().fail(publish::Route::Ops, publish::Fault::hang(std::chrono::seconds(60)), 1);
    MainView v(run.model());
    v.resize(1100, 700);
    v.show();
    QVERIFY(nextLoad(v));
    QVERIFY(waitFor([&] { return named<SyncStrip>(&v, "publicacion")->userLabel()->text() == QStringLiteral("Organizador de prueba"); }));

    QTest::mouseClick(v.emptyDetail()->createButton(), Qt::LeftButton);
    NewTournamentView* sheet = v.sheet();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->nameField(), "Abierto de Primavera");
    for (const char* preset : {"Todo Competidor", "Damas", "Novicios"}) {
      QTest::mouseClick(sheet->findChild<ChipButton*>(QStringLiteral("categoria-") + preset), Qt::LeftButton);
    }
    QSignalSpy done(sheet, &NewTournamentView::requestFinished);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QVERIFY(done.wait(15000));
    // Chosen as the sheet reports it, whether or not a reload has shown it yet.
    const QString id = v.selection();
    QVERIFY(!id.isEmpty());
    QCOMPARE(v.tournamentView()->tournamentID(), id);
    QVERIFY(waitFor([&] { return !v.sheet(); }));
    QVERIFY(waitFor([&] { return v.list()->model()->find(id) == 0; }));
    QCOMPARE(v.list()->view()->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(testing::await(run.api().getTournament(id))->categories.size(), size_t(3));

    QVERIFY(waitFor([&] { return named<SyncStrip>(&v, "publicacion")->stateLabel()->text() == QStringLiteral("1 cambio por publicar"); }));
    QCOMPARE(v.list()->model()->index(0).data(TournamentListModel::syncTextRole).toString(),
             QStringLiteral("1 cambio por publicar"));
    QVERIFY(online.publisher().waitRequests(publish::Route::Ops, 1));
    online.publisher().release();
    QVERIFY(clicksReach(&v));
    QTest::mouseClick(named<SyncStrip>(&v, "publicacion")->syncButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return named<SyncStrip>(&v, "publicacion")->stateLabel()->text() == QStringLiteral("Publicado"); }));
    QCOMPARE(online.publisher().ops(ss(id)).size(), size_t(1));
    // The row's badge follows the publication, with no change to the tournament.
    QVERIFY(waitFor([&] {
      return v.list()->model()->index(0).data(TournamentListModel::syncTextRole).toString() ==
             ui::describeSync(wire::SyncStatus{}).text;
    }));
  }

  // A database with damaged pages, met at the next start: the list says what
  // is wrong and which copy to put back, as the core words it, the strip,
  // which said "Publicado", now says that publishing failed and why, and the
  // organiser is still signed in.
  void damagedDatabaseIsToldWhereFailuresShow() {
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    MainView v(run.model());
    v.resize(1100, 700);
    v.show();
    QVERIFY(nextLoad(v));
    QVERIFY(!createTournament(run.api(), "Abierto", "2025-04-12").isEmpty());
    auto* strip = named<SyncStrip>(&v, "publicacion");
    QVERIFY(waitFor([&] { return strip->stateLabel()->text() == QStringLiteral("Publicado"); }));
    // The day's copy of the first start.
    const QDir backups(run.dataDir() + QStringLiteral("/backups"));
    const QStringList finished{QStringLiteral("quelvas-*-diario.db")};
    QVERIFY(waitFor([&] { return !backups.entryList(finished, QDir::Files).isEmpty(); }));
    const QString copy = backups.entryList(finished, QDir::Files).constFirst();

    testing::await(run.model().stop());
    QVERIFY(testing::damageTable(run.dataDir() + QStringLiteral("/quelvas.db"), "ops"));
    QVERIFY(run.start());
    QSignalSpy loaded(&v, &MainView::loadFinished);
    v.load();
    QVERIFY(loaded.wait(15000));
    const auto refused = testing::await(run.api().listTournaments());
    QVERIFY(!refused);
    const QString said = failureText(refused.error());
    QVERIFY2(said.contains(QStringLiteral("está dañada")) && said.contains(copy), qPrintable(said));
    QCOMPARE(v.loadError(), said);
    QCOMPARE(v.list()->banner()->message(), said);
    QVERIFY(v.list()->banner()->isVisibleTo(&v));
    QVERIFY(waitFor([&] { return strip->stateLabel()->text() == QStringLiteral("No se pudo publicar"); }));
    QVERIFY2(strip->errorLabel()->text().contains(QStringLiteral("está dañada")), qPrintable(strip->errorLabel()->text()));
    // Still signed in: the session is not read through the damaged queue.
    QVERIFY(!run.model().needsLogin());
    QCOMPARE(strip->userLabel()->text(), QStringLiteral("Organizador de prueba"));
  }

  // The publication marks agree with one another: the strip counts the
  // unpublished changes of every tournament, and after each status the core
  // reports (which names no tournament) the rows and the desk's matches are
  // read again, so once "Sincronizar" has published everything no mark says
  // otherwise.
  void publicationMarksAgree() {
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    online.publisher().fail(publish::Route::Ops, publish::Fault::hang(std::chrono::seconds(60)), 100);
    MainView v(run.model());
    v.resize(1100, 700);
    v.show();
    QVERIFY(nextLoad(v));
    testing::SeedPlan plan;
    plan.name = QStringLiteral("Torneo con grupos");
    plan.playersPerCategory = 4;
    auto seeded = testing::await(testing::seedTournament(run.api(), plan));
    QVERIFY2(seeded, seeded ? "" : qPrintable(seeded.error()));
    const QString withGroups = seeded->tournamentID;
    const QString other = createTournament(run.api(), "Otro torneo", "2025-01-10");
    v.select(withGroups);
    auto* desk = v.tournamentView()->findChild<ControlDeskView*>();
    QVERIFY(desk);
    auto marked = [&] {
      const auto& pending = desk->pending();
      return std::count_if(pending.begin(), pending.end(), [](const auto& m) { return m.pending_sync; });
    };
    QVERIFY(waitFor([&] { return !desk->pending().empty() && marked() == qsizetype(desk->pending().size()); }));

    auto rowText = [&](const QString& id) {
      const int row = v.list()->model()->find(id);
      return row < 0 ? QString() : v.list()->model()->index(row).data(TournamentListModel::syncTextRole).toString();
    };
    auto agree = [&] {
      auto all = testing::await(run.api().getSyncStatus());
      auto a = testing::await(run.api().getSyncStatus(withGroups));
      auto b = testing::await(run.api().getSyncStatus(other));
      return all && a && b && named<SyncStrip>(&v, "publicacion")->stateLabel()->text() == ui::describeSync(*all).text &&
             rowText(withGroups) == ui::describeSync(*a).text && rowText(other) == ui::describeSync(*b).text;
    };
    // Both wait: the strip counts them all, each row its own.
    QVERIFY(waitFor(agree));
    auto all = testing::await(run.api().getSyncStatus());
    QVERIFY(all && all->pending_ops > testing::await(run.api().getSyncStatus(other))->pending_ops);

    online.publisher().clearFaults();
    online.publisher().release();
    QVERIFY(clicksReach(&v));
    QTest::mouseClick(named<SyncStrip>(&v, "publicacion")->syncButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return named<SyncStrip>(&v, "publicacion")->stateLabel()->text() == QStringLiteral("Publicado"); }));
    const QString published = ui::describeSync(wire::SyncStatus{}).text;
    QVERIFY(waitFor([&] { return rowText(withGroups) == published && rowText(other) == published && marked() == 0; }));
    QVERIFY(agree());
  }

  // The data disk fills while the window is up: the strip and the row say at
  // once that nothing is published for the full disk, not the reason an
  // earlier pass left ("en mantenimiento"); once there is room again, the
  // next change that goes through ends it.
  void aFullDiskIsSaidAtOnce() {
    testing::Online online;
    testing::Running run(&online);
    // A small disk of the data folder's own.
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=24m", "tmpfs", run.dataDir()}) != 0) {
      QSKIP("mounting a small disk needs root");
    }
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {"-l", run.dataDir()}); });
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    online.publisher().fail(publish::Route::Ops, publish::Fault::error(503, "MAINTENANCE", "en mantenimiento"), 1000);
    MainView v(run.model());
    v.resize(1100, 700);
    v.show();
    QVERIFY(nextLoad(v));
    const QString id = createTournament(run.api(), "Copa del Disco", "2025-05-01");
    auto* strip = named<SyncStrip>(&v, "publicacion");
    auto rowText = [&] {
      const int row = v.list()->model()->find(id);
      return row < 0 ? QString() : v.list()->model()->index(row).data(TournamentListModel::syncTextRole).toString();
    };
    QVERIFY(waitFor([&] { return strip->errorLabel()->text() == QStringLiteral("en mantenimiento"); }));

    // Filled up.
    QFile filler(QDir(run.dataDir()).filePath(QStringLiteral("relleno")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    auto refused = testing::await(run.api().createTournament([] {
      wire::TournamentBody b;
      b.name = "Copa sin lugar";
      b.date = "2025-05-02";
      b.categories.push_back(wire::CategoryBody{.name = "Todo Competidor"});
      return b;
    }()));
    QVERIFY(!refused);
    QCOMPARE(CoreFailure::from(refused.error())->code, QStringLiteral("DISK_FULL"));
    const QString full = QStringLiteral("el disco está lleno: libera espacio y vuelve a intentarlo");
    QVERIFY(waitFor([&] { return strip->errorLabel()->text() == full; }));
    QCOMPARE(strip->stateLabel()->text(), QStringLiteral("No se pudo publicar"));
    QVERIFY(waitFor([&] { return rowText() == strip->stateLabel()->text(); }));

    // Room again: the next change ends it.
    QVERIFY(filler.remove());
    online.publisher().clearFaults();
    QVERIFY(!createTournament(run.api(), "Copa con lugar", "2025-05-03").isEmpty());
    QVERIFY(waitFor([&] { return strip->errorLabel()->text() != full; }));
  }

  // A tournament through its day from the desk's header: "Poner en juego"
  // (the late-enrolment warnings then apply), a double click on "Volver a
  // inscripciones" that goes back once, and "Finalizar torneo", which first
  // asks, naming the one category still open ("Cancelar" answers Return and
  // Escape), then finishes by the screen reader's press. After each move the
  // header, the list's row and the strip follow, and each move is one change
  // of the tournament, published like any other.
  void aTournamentThroughItsDay() {
    testing::Online online;
    testing::Running run(&online);
    QVERIFY(run.start());
    QVERIFY(run.signIn());
    online.publisher().fail(publish::Route::Ops, publish::Fault::hang(std::chrono::seconds(60)), 100);
    const Api api = run.api();

    // "Todo Competidor" played to its end (a final of two); "Sub-18 <Damas>"
    // still empty.
    wire::TournamentBody body;
    body.name = "Abierto del Día";
    body.date = "2025-03-08";
    wire::CategoryBody played;
    played.name = "Todo Competidor";
    played.format = "single_elim";
    played.best_of_bracket = 3;
    wire::CategoryBody open;
    open.name = "Sub-18 <Damas>";
    body.categories = {played, open};
    auto made = testing::await(api.createTournament(body));
    QVERIFY(made);
    const QString id = qs(made->id);
    const QString playedID = qs(made->categories.at(0).id);
    QStringList players;
    for (const char* name : {"Ana Rojas", "Bea Soto"}) {
      wire::PlayerBody p;
      p.tournament_id = made->id;
      p.name = name;
      auto r = testing::await(api.createPlayer(p));
      QVERIFY(r);
      players << qs(r->id);
    }
    QVERIFY(testing::await(api.enroll(playedID, players, false)));
    auto bracket = testing::await(api.generateBracket(playedID));
    QVERIFY(bracket);
    wire::ResultBody won;
    won.sets = {{11, 5}, {11, 6}};
    QVERIFY(testing::await(api.setResult(qs(bracket->rounds.back().matches.front().id), won)));

    MainView v(run.model());
    v.resize(1200, 800);
    v.show();
    QVERIFY(nextLoad(v));
    v.select(id);
    auto* desk = v.tournamentView()->findChild<ControlDeskView*>();
    QVERIFY(desk);
    TournamentHeader* header = desk->header();
    auto settled = [&](const QString& status) {
      const int row = v.list()->model()->find(id);
      return !desk->loading() && !desk->moving() && header->detailText().endsWith(QStringLiteral("· ") + status) &&
             row >= 0 && v.list()->model()->index(row).data(TournamentListModel::statusRole).toString() == status;
    };
    QVERIFY(waitFor([&] { return settled(QStringLiteral("Inscripciones abiertas")); }));
    QCOMPARE(header->moveButtons(), (QList<QPushButton*>{header->startButton()}));
    QCOMPARE(header->startButton()->text(), QStringLiteral("Poner en juego"));
    auto pending = [&] { return testing::await(api.getSyncStatus())->pending_ops; };
    auto stripSays = [&](int64_t n) {
      return named<SyncStrip>(&v, "publicacion")->stateLabel()->text() ==
             ui::describeSync(wire::SyncStatus{.state = wire::SyncState::pending, .pending_ops = n}).text;
    };
    const int64_t before = pending();
    QVERIFY(waitFor([&] { return stripSays(before); }));
    auto statusNow = [&] { return testing::await(api.getTournament(id))->status; };

    // In play.
    QSignalSpy moved(desk, &ControlDeskView::moveFinished);
    QTest::mouseClick(header->startButton(), Qt::LeftButton);
    QVERIFY(moved.wait(15000));
    QCOMPARE(statusNow(), wire::TournamentStatus::inProgress);
    QVERIFY(waitFor([&] { return settled(QStringLiteral("En juego")) && stripSays(before + 1); }));
    QCOMPARE(header->moveButtons(), (QList<QPushButton*>{header->reopenButton(), header->finishButton()}));
    QCOMPARE(header->reopenButton()->text(), QStringLiteral("Volver a inscripciones"));
    QCOMPARE(header->finishButton()->text(), QStringLiteral("Finalizar torneo"));
    QVERIFY(desk->errorText().isEmpty());
    const QString openID = qs(made->categories.at(1).id);
    QVERIFY(testing::await(api.enrollPreview(openID))->late);

    // A double click goes back once.
    moved.clear();
    QTest::mouseClick(header->reopenButton(), Qt::LeftButton);
    QTest::mouseClick(header->reopenButton(), Qt::LeftButton);
    QVERIFY(moved.count() > 0 || moved.wait(15000));
    QVERIFY(waitFor([&] { return settled(QStringLiteral("Inscripciones abiertas")) && stripSays(before + 2); }));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(pending(), before + 2);
    QVERIFY(!testing::await(api.enrollPreview(openID))->late);
    QTest::mouseClick(header->startButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return settled(QStringLiteral("En juego")) && stripSays(before + 3); }));

    // Finishing asks about the category still open; Return and Escape keep
    // the tournament in play.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      QVERIFY(clicksReach(desk));  // the organiser's next click, after the question closed
      QTest::mouseClick(header->finishButton(), Qt::LeftButton);
      QPointer<QMessageBox> box = desk->finishConfirmation();
      QVERIFY(box);
      QCOMPARE(box->text(), QStringLiteral("¿Finalizar el torneo?"));
      QCOMPARE(box->informativeText(),
               QStringLiteral("Todavía no termina la categoría Sub-18 <Damas>. Al finalizar, todas sus categorías "
                              "quedan como terminadas, sus partidos ya no se pueden cambiar y nadie más se puede "
                              "inscribir. Para corregir algo después, vuelve a ponerlo en juego."));
      QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancelar"));
      QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancelar"));
      ui::pressKey(box, key);
      QVERIFY(waitFor([&] { return box.isNull(); }));
      QVERIFY(!desk->moving());
      QCOMPARE(statusNow(), wire::TournamentStatus::inProgress);
    }

    // As a screen reader does it: the header's button, then the question's.
    QVERIFY(doAction(findAccessible(v.window(), QAccessible::Button, QStringLiteral("Finalizar torneo")),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(waitFor([&] { return desk->finishConfirmation() != nullptr; }));  // pressed as an animated click
    QPointer<QMessageBox> box = desk->finishConfirmation();
    QVERIFY(findAccessible(box, QAccessible::Button, QStringLiteral("Cancelar")));
    moved.clear();
    QVERIFY(doAction(findAccessible(box, QAccessible::Button, QStringLiteral("Finalizar torneo")),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(moved.count() > 0 || moved.wait(15000));
    QCOMPARE(statusNow(), wire::TournamentStatus::finished);
    QVERIFY(waitFor([&] { return settled(QStringLiteral("Finalizado")) && stripSays(before + 4); }));
    QCOMPARE(header->moveButtons(), QList<QPushButton*>{header->resumeButton()});
    for (auto* card : desk->categoryCards()) QVERIFY(card->pill()->state() == wire::CategoryState::finished);

    // Each move went out as a change of the tournament's status.
    online.publisher().clearFaults();
    online.publisher().release();
    QVERIFY(clicksReach(&v));
    QTest::mouseClick(named<SyncStrip>(&v, "publicacion")->syncButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return named<SyncStrip>(&v, "publicacion")->stateLabel()->text() == QStringLiteral("Publicado"); }));
    QStringList statuses;
    for (const auto& held : online.publisher().ops(ss(id))) {
      if (held.op.value("kind", "") == "tournament.update") statuses << qs(held.op["args"]["values"]["status"].get<std::string>());
    }
    QCOMPARE(statuses, (QStringList{"in_progress", "registration", "in_progress", "finished"}));
  }

  // Ctrl+N presses "Nuevo torneo", as a click does.
  void shortcutOpensTheSheet() {
    testing::Running run;
    QVERIFY(run.start());
    MainView v(run.model());
    v.show();
    QApplication::setActiveWindow(&v);
    QVERIFY(QTest::qWaitForWindowActive(&v));
    QToolButton* button = named<QToolButton>(v.list(), "nuevo-torneo");
    QCOMPARE(button->text(), QStringLiteral("Nuevo torneo"));
    QVERIFY(button->toolTip().startsWith(QStringLiteral("Nuevo torneo (")));
    QSignalSpy pressed(button, &QToolButton::clicked);
    QTest::keyClick(&v, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(pressed.count() > 0 || pressed.wait(5000));
    QVERIFY(v.sheet());
    QCOMPARE(v.sheet()->windowModality(), Qt::WindowModal);
    v.sheet()->reject();
  }
};

QTEST_MAIN(MainViewTest)
#include "main_view_test.moc"
