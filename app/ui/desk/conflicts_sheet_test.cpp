// The review of changes from the web: conflicts filed by the core from
// changes injected in the publishing stand-in, accepted and discarded through
// the sheet; and the cards of odd conflicts from a scripted core.
#include <QApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/kit/convert.hpp"
#include "app/ui/desk/conflicts_sheet.hpp"
#include "app/ui/sheets/sheets_testing.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/text_testing.hpp"
#include "tools/publish/publish.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using njson = nlohmann::json;
using kit::testing::categoryRow;
using kit::testing::upsert;

namespace {

constexpr int kWait = 30000;

// The field lines of a card's first block, by label.
QMap<QString, QStringList> fieldsOf(const ConflictCard* card, int block = 0) {
  QMap<QString, QStringList> out;
  if (block >= card->blocks().size()) return out;
  for (const auto& f : card->blocks()[block].fields) out.insert(f[0], {f[1], f[2]});
  return out;
}

}  // namespace

class ConflictsSheetTest : public QObject {
  Q_OBJECT

  kit::testing::Online online_;
  std::unique_ptr<kit::testing::Running> run_;

  kit::AppModel& model() { return run_->model(); }

  qint64 openConflicts(const QString& tournament) {
    auto t = testing::await(run_->api().getTournament(tournament));
    return t ? t->sync.open_conflicts : -1;
  }

  // Publishes everything queued here: the core itself says nothing waits (the
  // model's status can still be the one from before the changes).
  bool publishAll() {
    testing::await(model().syncNow());
    return QTest::qWaitFor(
        [&] {
          auto status = testing::await(run_->api().getSyncStatus());
          return status && status->pending_ops == 0;
        },
        kWait);
  }
  // A row as the site holds it: its last published state.
  njson published(const std::string& tournament, const std::string& table, const std::string& id) {
    njson found;
    for (const auto& held : online_.publisher().ops(tournament)) {
      for (const auto& ch : held.op["changes"]) {
        if (ch["table"] == table && ch["action"] == "upsert" && ch["row"]["id"] == id) found = ch["row"];
      }
    }
    return found;
  }
  // A tournament of one category of four players, no groups drawn.
  static kit::testing::SeedPlan undrawnFour(const QString& name) {
    kit::testing::SeedPlan plan;
    plan.name = name;
    plan.playersPerCategory = 4;
    plan.generateGroups = false;
    return plan;
  }
  // Files the web's changes as one conflict more.
  bool fileWeb(const QString& tournament, const njson& changes) {
    const qint64 before = openConflicts(tournament);
    online_.publisher().inject(kit::ss(tournament), "web:7", changes, "web.change");
    testing::await(model().syncNow());
    return QTest::qWaitFor([&] { return openConflicts(tournament) == before + 1; }, kWait);
  }
  // No label of a card's row blocks lies on another (the header of an empty
  // grid once did).
  static QString overlapping(ConflictCard* card) {
    for (QWidget* part : card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      for (QWidget* block : part->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QList<QLabel*> labels;
        for (QLabel* l : block->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
          if (l->isVisible()) labels << l;
        }
        for (int i = 0; i < labels.size(); ++i) {
          for (int j = i + 1; j < labels.size(); ++j) {
            if (labels[i]->geometry().intersects(labels[j]->geometry())) {
              return labels[i]->text() + QStringLiteral(" / ") + labels[j]->text();
            }
          }
        }
      }
    }
    return {};
  }
  // A sheet opened on a scripted core once its list has loaded; null if the
  // core does not start or the list never comes.
  static QPointer<ConflictsSheet> openedOn(testing::ScriptedCore& fake, const QString& tournament) {
    if (!fake.start()) return nullptr;
    QPointer<ConflictsSheet> sheet = new ConflictsSheet(tournament, fake.model);
    QSignalSpy loaded(sheet, &ConflictsSheet::loadEnded);
    sheet->open();
    return loaded.wait(kWait) ? sheet : nullptr;
  }
  // A tournament `name` of four players (best of 5 in the groups), all of it
  // published: its first group match and that match's row as the site holds
  // it.
  struct PublishedMatch {
    testing::Seeded seeded;
    wire::Match match;
    njson row;
  };
  std::optional<PublishedMatch> publishedMatch(const QString& name) {
    kit::testing::SeedPlan plan;
    plan.name = name;
    plan.playersPerCategory = 4;
    plan.bestOfGroups = 5;
    auto t = testing::seed(run_->api(), plan);
    if (!t || !publishAll()) return std::nullopt;
    auto groups = testing::await(run_->api().listGroups(kit::qs(t->categories[0].id)));
    if (!groups || groups->empty() || groups->front().matches.empty()) return std::nullopt;
    PublishedMatch out{*t, groups->front().matches.front(), {}};
    out.row = published(kit::ss(t->tournament), "group_matches", out.match.id);
    if (!out.row.is_object()) return std::nullopt;
    return out;
  }
  // A tournament `name` published, whose category the web panel then renamed
  // "Libre (web)": one conflict open.
  std::optional<testing::Seeded> renamedOnTheWeb(const QString& name) {
    kit::testing::SeedPlan plan;
    plan.name = name;
    plan.generateGroups = false;
    auto t = testing::seed(run_->api(), plan);
    if (!t) return std::nullopt;
    testing::await(model().syncNow());
    if (!QTest::qWaitFor([&] { return model().syncStatus() && model().syncStatus()->pending_ops == 0; }, kWait)) {
      return std::nullopt;
    }
    njson renamed = categoryRow(t->categories[0]);
    renamed["name"] = "Libre (web)";
    online_.publisher().inject(kit::ss(t->tournament), "web:7", upsert("categories", renamed), "category.update");
    testing::await(model().syncNow());
    if (!QTest::qWaitFor([&] { return openConflicts(t->tournament) == 1; }, kWait)) return std::nullopt;
    return t;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    useAppStyle();  // the application's own, as it runs: it fits every label
    run_ = std::make_unique<kit::testing::Running>(&online_);
    QVERIFY(run_->start());
    QVERIFY(run_->signIn());
  }

  // Two changes from the web panel: one accepted (the web's name stays), one
  // discarded (this computer's values go back); each leaves the list and the
  // count of open conflicts drops.
  void acceptAndDiscard() {
    kit::testing::SeedPlan plan;
    plan.categories = 2;
    plan.generateGroups = false;
    auto t = testing::seed(run_->api(), plan);
    QVERIFY(t);
    testing::await(model().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(model().syncStatus() && model().syncStatus()->pending_ops == 0, kWait);

    const std::string tid = kit::ss(t->tournament);
    njson renamed = categoryRow(t->categories[0]);
    renamed["name"] = "Renombrada en la web";
    online_.publisher().inject(tid, "web:7", upsert("categories", renamed), "category.update");
    // Odd values: past the 64-bit integers, a huge float, a nested object and
    // a null where this computer has a text.
    njson odd = categoryRow(t->categories[1]);
    odd["max_players"] = njson::parse("9223372036854775808");
    odd["group_size"] = 1e308;
    odd["description"] = njson{{"nota", njson::array({1, nullptr, "x"})}};
    odd["format"] = nullptr;
    online_.publisher().inject(tid, "web:7", upsert("categories", odd), "category.update");
    testing::await(model().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(openConflicts(t->tournament) == 2, kWait);

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 2, kWait);
    QVERIFY(!named<QWidget>(sheet, "sin-cambios")->isVisible());
    ConflictCard* first = sheet->cards()[0];
    ConflictCard* second = sheet->cards()[1];
    QCOMPARE(named<QLabel>(first, "origen")->text(), QStringLiteral("Panel web"));
    QCOMPARE(first->blocks().size(), 1);
    QCOMPARE(first->blocks()[0].title, QStringLiteral("Categoría · Renombrada en la web"));
    auto fields = fieldsOf(first);
    QCOMPARE(fields.value("Nombre"), QStringList({"Todo competidor", "Renombrada en la web"}));
    QCOMPARE(fields.size(), 1);
    auto oddFields = fieldsOf(second);
    QVERIFY2(oddFields.contains("Cupo") && oddFields["Cupo"][1].startsWith("92233720368547758"),
             qPrintable(oddFields.value("Cupo").join("|")));
    QVERIFY(oddFields.contains("Grupos de") && !oddFields["Grupos de"][1].isEmpty());
    QVERIFY(oddFields.contains("Descripción") && oddFields["Descripción"][1].contains("nota"));
    QCOMPARE(oddFields.value("Formato"), QStringList({"Grupos y llave", "—"}));

    // Return and Enter decide nothing, wherever the keyboard is.
    for (QWidget* at : {static_cast<QWidget*>(sheet.data()), static_cast<QWidget*>(named<QPushButton>(first, "aceptar")),
                        static_cast<QWidget*>(named<QPushButton>(first, "descartar"))}) {
      for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        at->setFocus();
        ui::pressKey(sheet, key);
        QVERIFY(!sheet->deciding());
      }
    }
    QVERIFY(sheet->isVisible());
    const QString leak = returnEverywhere(sheet);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QCOMPARE(resolved.size(), 0);

    // "Aceptar" on the first: every decision button waits while it runs.
    QTest::mouseClick(named<QPushButton>(first, "aceptar"), Qt::LeftButton);
    QCOMPARE(sheet->deciding(), std::optional(first->conflictID()));
    for (ConflictCard* card : sheet->cards()) {
      QVERIFY(!named<QPushButton>(card, "aceptar")->isEnabled());
      QVERIFY(!named<QPushButton>(card, "descartar")->isEnabled());
    }
    QVERIFY(named<QPushButton>(sheet, "cerrar")->isEnabled());
    QVERIFY(resolved.wait(kWait));
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(sheet->cards().size(), 1);
    QCOMPARE(sheet->cards()[0], second);
    // Its values are not the schema's: "Aceptar" is off and the card says why.
    QVERIFY(named<QPushButton>(second, "descartar")->isEnabled());
    QVERIFY(!named<QPushButton>(second, "aceptar")->isEnabled());
    QVERIFY2(second->refusal().startsWith(QStringLiteral("el cambio deja datos inválidos")), qPrintable(second->refusal()));
    QCOMPARE(openConflicts(t->tournament), qint64(1));
    auto category = testing::await(run_->api().getCategory(kit::qs(t->categories[0].id)));
    QVERIFY(category);
    QCOMPARE(category->name, std::string("Renombrada en la web"));

    // "Descartar" on the odd one: this computer's values stay.
    QTest::mouseClick(named<QPushButton>(second, "descartar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    QVERIFY(named<QWidget>(sheet, "sin-cambios")->isVisible());
    QVERIFY(!sheet->banner()->isVisible());
    QCOMPARE(openConflicts(t->tournament), qint64(0));
    auto kept = testing::await(run_->api().getCategory(kit::qs(t->categories[1].id)));
    QVERIFY(kept);
    QCOMPARE(kept->max_players, t->categories[1].max_players);
    QCOMPARE(kept->format, t->categories[1].format);
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // A change from the web, then the same row changed here: the card shows,
  // for the field the web changed, the value this computer holds now (and
  // follows it while open), and not the field changed only here; "Aceptar"
  // takes the web's field and keeps the one changed here.
  void showsTodaysValueAndAcceptKeepsWhatChangedHere() {
    kit::testing::SeedPlan plan;
    plan.name = QStringLiteral("Copa de Primavera");
    plan.generateGroups = false;
    auto t = testing::seed(run_->api(), plan);
    QVERIFY(t);
    testing::await(model().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(model().syncStatus() && model().syncStatus()->pending_ops == 0, kWait);

    auto stored = testing::await(run_->api().getTournament(t->tournament));
    QVERIFY(stored);
    const njson record = njson::parse(wire::toJson(*stored).dump());
    njson row = njson::object();
    for (const char* c : {"id", "name", "slug", "description", "date", "end_date", "start_time", "status",
                          "venue_name", "address", "city", "maps_url", "registration_opens_at",
                          "registration_closes_at", "entry_fee_clp", "contact_email", "contact_phone", "rules_md"}) {
      row[c] = record.value(c, njson());
    }
    row["name"] = "Copa de Primavera (web)";
    online_.publisher().inject(kit::ss(t->tournament), "web:7", upsert("tournaments", row), "tournament.update");
    testing::await(model().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(openConflicts(t->tournament) == 1, kWait);

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy loaded(sheet, &ConflictsSheet::loadEnded);
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 1, kWait);
    ConflictCard* card = sheet->cards()[0];
    QCOMPARE(fieldsOf(card), (QMap<QString, QStringList>{{"Nombre", {"Copa de Primavera", "Copa de Primavera (web)"}}}));

    wire::TournamentPatch patch;
    patch.name = wire::Opt<std::string>::of("Copa de Primavera (acá)");
    patch.contact_phone = wire::Opt<std::string>::of("+56 9 8765 4321");
    QVERIFY(testing::await(run_->api().updateTournament(t->tournament, patch)));
    while (fieldsOf(card).value("Nombre").value(0) != QStringLiteral("Copa de Primavera (acá)")) {
      QVERIFY2(loaded.wait(kWait), qPrintable(fieldsOf(card).value("Nombre").join("|")));
    }
    QCOMPARE(sheet->cards(), QList<ConflictCard*>{card});
    QCOMPARE(fieldsOf(card),
             (QMap<QString, QStringList>{{"Nombre", {"Copa de Primavera (acá)", "Copa de Primavera (web)"}}}));

    QTest::mouseClick(named<QPushButton>(card, "aceptar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    auto after = testing::await(run_->api().getTournament(t->tournament));
    QVERIFY(after);
    QCOMPARE(after->name, std::string("Copa de Primavera (web)"));
    QCOMPARE(after->contact_phone, std::optional<std::string>("+56 9 8765 4321"));
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // What a scripted core lists: cards of every shape, and a decision the
  // core refuses (decided meanwhile) shown in the banner with the card kept.
  void oddConflictsAndARefusedDecision() {
    const QByteArray conflicts = R"({"conflicts":[
      {"id":"c1","tournament_id":"t","origin":"table","detected_at":"2024-12-31T23:59:00Z",
       "items":[{"table":"group_matches","local":{"sets":[{"p1":11,"p2":7},{"p1":9,"p2":11}],"table_no":3},
                 "server":{"sets":[{"p1":11}],"table_no":3.0},
                 "current":{"sets":[{"p1":11,"p2":7},{"p1":9,"p2":11}],"table_no":3}},
                {"table":"","label":"","local":null,"server":null,"current":null}]},
      {"id":"c2","tournament_id":"t","origin":"web","origin_label":"Panel web","detected_at":"2025-03-07T15:04:00Z",
       "items":[{"table":"categories","label":"Categoría · Damas","local":null,
                 "server":{"id":"x","name":"Damas","max_players":16,"notes":"a",
                           "entry_fee_clp":1e308,"bracket_size":18446744073709551615,"extra":{"a":{"b":[]}}}}]},
      {"id":"c3","tournament_id":"t","origin":"public","origin_label":"Inscripción desde la página",
       "detected_at":"2025-03-07T15:05:00Z","items":[]},
      {"id":"c4","tournament_id":"t","origin":"web","detected_at":"2025-03-07T15:06:00Z",
       "items":[{"table":"tournaments","label":"Datos del torneo","local":{"name":"A","round":1},
                 "server":{"name":"A","round":2},"current":{"name":"B","round":1}}]}]})";
    testing::ScriptedCore fake([&](const QByteArray& request) {
      const QByteArray line = testing::target(request);
      if (line.startsWith("GET /v1/conflicts")) return kit::testing::httpAnswer(200, conflicts);
      if (line.startsWith("POST /v1/conflicts/")) {
        return kit::testing::httpAnswer(
            404, R"({"code":"CONFLICT_NOT_FOUND","msg":"ese conflicto no existe o ya se resolvió","status":"error"})");
      }
      return kit::testing::httpAnswer(404, "404 page not found", "text/plain");
    });
    QPointer<ConflictsSheet> sheet = openedOn(fake, QStringLiteral("t"));
    QVERIFY(sheet);
    QCOMPARE(sheet->cards().size(), 4);
    auto cards = sheet->cards();

    // From a referee's table app, without a label: "Panel web" with the
    // phone; the hour only, in Santiago.
    QCOMPARE(named<QLabel>(cards[0], "origen")->text(), QStringLiteral("Panel web"));
    QCOMPARE(named<QLabel>(cards[0], "hora")->text(), QStringLiteral("20:59"));
    QCOMPARE(cards[0]->blocks().size(), 2);
    QCOMPARE(cards[0]->blocks()[0].title, QStringLiteral("group_matches"));
    QCOMPARE(cards[0]->blocks()[0].fields, QList<QStringList>({{"Planilla", "11-7 9-11", "11-—"}}));
    QCOMPARE(cards[0]->blocks()[1].title, QString());
    QVERIFY(cards[0]->blocks()[1].fields.isEmpty());

    // A row new on the web, with values past every number type.
    auto damas = fieldsOf(cards[1]);
    QCOMPARE(damas.value("Nombre"), QStringList({"(no existe)", "Damas"}));
    QCOMPARE(damas.value("Cupo"), QStringList({"(no existe)", "16"}));
    QVERIFY(!damas.value("Valor").value(1).isEmpty());
    QVERIFY(!damas.value("Llave de").value(1).isEmpty());
    QVERIFY(damas.value("extra").value(1).contains("b"));
    QVERIFY(!damas.contains("id"));

    // No items: the header and the decisions only. A place ("round") is
    // listed like any value "Aceptar" takes; a row the web sent unchanged
    // says so rather than showing an empty grid.
    QVERIFY(cards[2]->blocks().isEmpty());
    QCOMPARE(named<QLabel>(cards[2], "origen")->text(), QStringLiteral("Inscripción desde la página"));
    QCOMPARE(cards[3]->blocks().size(), 1);
    QCOMPARE(cards[3]->blocks()[0].fields, QList<QStringList>({{"Ronda", "1", "2"}}));
    QCOMPARE(cards[0]->blocks()[1].note, QStringLiteral("Sin diferencias: «Aceptar» no cambia nada de esta fila."));

    // Decided meanwhile: the core's message, naming the card, the card
    // stays, the buttons come back, nothing reports resolved.
    QSignalSpy failed(sheet, &ConflictsSheet::resolveFailed);
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    QTest::mouseClick(named<QPushButton>(cards[1], "aceptar"), Qt::LeftButton);
    QVERIFY(failed.wait(kWait));
    QCOMPARE(sheet->banner()->message(),
             QStringLiteral("No se aceptó «Categoría · Damas»: ese conflicto no existe o ya se resolvió"));
    QCOMPARE(sheet->cards().size(), 4);
    QVERIFY(!sheet->deciding());
    QVERIFY(named<QPushButton>(cards[1], "aceptar")->isEnabled());
    QCOMPARE(resolved.size(), 0);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // Names of capital accents and descenders, a refusal, and a value of one
  // word longer than its column: every label shows all the rows of its
  // letters, nothing of a card reaches past the list (the decisions stay in
  // sight), and the long value goes on over the next lines, whole.
  void labelsShowTheirLettersWhole() {
    const QString longWord = QStringLiteral("https://mapas.example.cl/") + QString(150, u'Ñ');
    njson local = {{"id", "x"}, {"name", "Óscar Ñancupil"}, {"maps_url", "https://mapas.example.cl/a"}};
    njson server = {{"id", "x"}, {"name", "Ágata Quiñones Ypeguy"}, {"maps_url", longWord.toStdString()}};
    const njson list = {
        {"conflicts",
         njson::array({{{"id", "c1"},
                        {"tournament_id", "t"},
                        {"origin", "table"},
                        {"origin_label", "Árbitro con la app de mesa"},
                        {"detected_at", "2025-03-07T15:04:00Z"},
                        {"items", njson::array({{{"table", "tournaments"},
                                                 {"label", "Torneo · Óscar Ñancupil"},
                                                 {"local", local},
                                                 {"server", server},
                                                 {"current", local}}})},
                        {"accept_refusal",
                         {{"code", "CONFLICT_BLOCKED"},
                          {"msg", "Ágata Quiñones juega en «Júnior Ágil» (Grupo Á): descarta este cambio."}}}}})}};
    const QByteArray answer = QByteArray::fromStdString(list.dump());
    testing::ScriptedCore fake([&](const QByteArray& request) {
      if (testing::target(request).startsWith("GET /v1/conflicts")) return kit::testing::httpAnswer(200, answer);
      return kit::testing::httpAnswer(404, "404 page not found", "text/plain");
    });
    QPointer<ConflictsSheet> sheet = openedOn(fake, QStringLiteral("t"));
    QVERIFY(sheet);
    QCOMPARE(sheet->cards().size(), 1);
    ConflictCard* card = sheet->cards()[0];
    QCOMPARE(named<QLabel>(card, "origen")->text(), QStringLiteral("Árbitro con la app de mesa"));
    QVERIFY(named<QLabel>(card, "no-se-puede-aceptar")->isVisible());
    QTRY_VERIFY2(testing::cutLabels(sheet).isEmpty(), qPrintable(testing::cutLabels(sheet).join(" | ")));

    QWidget* viewport = sheet->scrollArea()->viewport();
    QTRY_VERIFY2(card->width() <= viewport->width(), qPrintable(QString::number(card->width())));
    for (QWidget* part : card->findChildren<QWidget*>()) {
      if (!part->isVisible()) continue;
      const QRect at(part->mapTo(card, QPoint(0, 0)), part->size());
      QVERIFY2(card->rect().contains(at), qPrintable(part->objectName() + " " + part->metaObject()->className()));
    }
    const QStringList value = fieldsOf(card).value(QStringLiteral("Mapa"));
    QCOMPARE(value.value(1), longWord);
    QLabel* shown = nullptr;
    for (QLabel* l : card->findChildren<QLabel*>()) {
      if (l->text() == longWord) shown = l;
    }
    QVERIFY(shown);
    const QStringList lines = testing::shownLines(shown);
    QVERIFY2(lines.size() > 1, qPrintable(lines.join(" / ")));
    QCOMPARE(lines.join(QString()), longWord);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // What "Aceptar" takes is on the card before it is pressed: a
  // registration moved to another category and a match whose players the
  // web changed show what the ids name; a category deleted on the web says
  // what goes with it. Accepting each does exactly that.
  void showsEverythingAcceptTakes() {
    kit::testing::SeedPlan plan;
    plan.name = QStringLiteral("Copa de Invierno");
    plan.categories = 3;
    plan.playersPerCategory = 4;
    plan.playEvery = 6;  // the first match of each category played
    auto t = testing::seed(run_->api(), plan);
    QVERIFY(t);
    testing::await(model().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(model().syncStatus() && model().syncStatus()->pending_ops == 0, kWait);
    const std::string tid = kit::ss(t->tournament);
    const auto& cats = t->categories;  // "Todo competidor", "Damas", "Varones"

    // Rows as the site holds them, from what was published.
    auto published = [&](const std::string& table, const std::string& id) { return this->published(tid, table, id); };
    auto regs = testing::await(run_->api().listRegistrations(kit::qs(cats[1].id)));
    QVERIFY(regs && !regs->empty());
    njson moved = published("registrations", regs->front().id);
    QVERIFY(moved.is_object());
    moved["category_id"] = cats[2].id;
    auto groups = testing::await(run_->api().listGroups(kit::qs(cats[1].id)));
    QVERIFY(groups && !groups->empty() && groups->front().matches.size() == 6);
    const auto& matches = groups->front().matches;
    auto open = std::find_if(matches.begin(), matches.end(), [](const wire::Match& m) { return !m.p1_score; });
    QVERIFY(open != matches.end() && open->p1.player && open->p2.player);
    const wire::Match match = *open;
    njson swapped = published("group_matches", match.id);
    QVERIFY(swapped.is_object());
    std::swap(swapped["p1_id"], swapped["p2_id"]);
    online_.publisher().inject(tid, "web:7", upsert("registrations", moved), "registration.update");
    online_.publisher().inject(tid, "web:7", upsert("group_matches", swapped), "match.update");
    online_.publisher().inject(
        tid, "web:7", njson::array({{{"table", "categories"}, {"action", "delete"}, {"key", {{"id", cats[0].id}}}}}),
        "category.delete");
    testing::await(model().syncNow());
    QTRY_VERIFY_WITH_TIMEOUT(openConflicts(t->tournament) == 3, kWait);

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 3, kWait);
    const auto cards = sheet->cards();
    const QString ana = kit::qs(match.p1.player->name), bea = kit::qs(match.p2.player->name);

    QCOMPARE(fieldsOf(cards[0]), (QMap<QString, QStringList>{{"Categoría", {"Damas", "Varones"}}}));
    QVERIFY(cards[0]->blocks()[0].note.isEmpty());
    // She plays in a group of Damas: the card says so, and "Aceptar" waits.
    QVERIFY2(cards[0]->refusal().contains(QStringLiteral("juega en «Damas»")), qPrintable(cards[0]->refusal()));
    QVERIFY(!named<QPushButton>(cards[0], "aceptar")->isEnabled());
    QCOMPARE(fieldsOf(cards[1]), (QMap<QString, QStringList>{{"Jugador 1", {ana, bea}}, {"Jugador 2", {bea, ana}}}));
    QCOMPARE(cards[1]->blocks()[0].title, QStringLiteral("Partido de grupo · %1 vs %2").arg(bea, ana));
    QCOMPARE(cards[2]->blocks()[0].title, QStringLiteral("Categoría · Todo competidor"));
    QCOMPARE(fieldsOf(cards[2]).value("Nombre"), QStringList({"Todo competidor", "(borrado)"}));
    QCOMPARE(fieldsOf(cards[2]).value("Torneo"), QStringList({"Copa de Invierno", "(borrado)"}));
    QCOMPARE(cards[2]->blocks()[0].note,
             QStringLiteral("Se borran también 4 inscripciones, 1 grupo, 4 integrantes de grupo y 6 partidos, 1 con "
                            "resultado."));
    // No id shows as its raw text.
    const QRegularExpression uuid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-"));
    for (ConflictCard* card : cards) {
      for (const auto& block : card->blocks()) {
        for (const auto& f : block.fields) QVERIFY2(!f.join("|").contains(uuid), qPrintable(f.join("|")));
      }
    }

    for (int i = 0; i < 2; ++i) {
      QTest::mouseClick(named<QPushButton>(sheet->cards()[1], "aceptar"), Qt::LeftButton);
      QVERIFY(resolved.wait(kWait));
      QTRY_COMPARE(sheet->cards().size(), 2 - i);
    }
    QTest::mouseClick(named<QPushButton>(sheet->cards()[0], "descartar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    auto inVarones = testing::await(run_->api().listRegistrations(kit::qs(cats[2].id)));
    QVERIFY(inVarones);
    QCOMPARE(inVarones->size(), size_t(4));
    auto after = testing::await(run_->api().listGroups(kit::qs(cats[1].id)));
    QVERIFY(after && !after->empty());
    bool swappedHere = false;
    for (const auto& m : after->front().matches) {
      if (m.id == match.id) swappedHere = m.p1.player && m.p1.player->name == match.p2.player->name;
    }
    QVERIFY(swappedHere);
    auto gone = testing::await(run_->api().getCategory(kit::qs(cats[0].id)));
    QVERIFY(!gone);
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // The whole tournament deleted on the web, here published, one change of
  // the web decided before and another one open: the card counts what its
  // words say (no published change, no decided one, the other open one) and
  // says the groups' members too.
  void aDeletedTournamentCountsWhatItSays() {
    kit::testing::SeedPlan plan;
    plan.name = QStringLiteral("Copa del Sur");
    plan.playersPerCategory = 4;  // one group of four: six matches
    auto t = testing::seed(run_->api(), plan);
    QVERIFY(t);
    QVERIFY(publishAll());
    njson renamed = categoryRow(t->categories[0]);
    for (const char* name : {"Libre (web)", "Abierta (web)"}) {
      renamed["name"] = name;
      QVERIFY(fileWeb(t->tournament, upsert("categories", renamed)));
    }
    {
      QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
      QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
      sheet->open();
      QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 2, kWait);
      QTest::mouseClick(named<QPushButton>(sheet->cards()[0], "descartar"), Qt::LeftButton);
      QVERIFY(resolved.wait(kWait));
      named<QPushButton>(sheet, "cerrar")->click();
      QTRY_VERIFY(!sheet);
    }
    QVERIFY(publishAll());  // the decision too
    QVERIFY(fileWeb(t->tournament, njson::array({{{"table", "tournaments"},
                                                  {"action", "delete"},
                                                  {"key", {{"id", kit::ss(t->tournament)}}}}})));

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 2, kWait);
    ConflictCard* card = sheet->cards()[1];
    QCOMPARE(card->blocks()[0].title, QStringLiteral("Datos del torneo · Copa del Sur"));
    QCOMPARE(card->blocks()[0].note,
             QStringLiteral("Se borran también 1 categoría, 4 inscripciones, 1 grupo, 4 integrantes de grupo, 6 "
                            "partidos, 1 cambio de la web por revisar y 1 registro de publicación."));
    QVERIFY(!named<QPushButton>(card, "aceptar")->isEnabled());  // a tournament is not deleted by a web change
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // A match whose players the web changed, and a result entered here after
  // the change came: before "Aceptar" the card shows the players and the
  // result that goes with them, and says why; "Aceptar" takes both, so no
  // result stands under a pairing that never played it.
  void aResultGoesWithThePlayersItWasPlayedBy() {
    auto p = publishedMatch(QStringLiteral("Copa de la Costa"));
    QVERIFY(p);
    const auto& t = p->seeded;
    const wire::Match match = p->match;
    njson web = p->row;
    std::swap(web["p1_id"], web["p2_id"]);
    QVERIFY(fileWeb(t.tournament, upsert("group_matches", web)));
    wire::ResultBody played;
    played.sets = {{11, 5}, {11, 7}, {11, 9}};
    QVERIFY(testing::await(run_->api().setResult(kit::qs(match.id), played)));

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t.tournament, model());
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 1, kWait);
    ConflictCard* card = sheet->cards()[0];
    QTRY_COMPARE_WITH_TIMEOUT(fieldsOf(card).value("Planilla"), QStringList({"11-5 11-7 11-9", "—"}), kWait);
    const QString p1 = kit::qs(match.p1.player->name), p2 = kit::qs(match.p2.player->name);
    const auto fields = fieldsOf(card);
    QCOMPARE(fields.value("Jugador 1"), QStringList({p1, p2}));
    QCOMPARE(fields.value("Jugador 2"), QStringList({p2, p1}));
    QCOMPARE(fields.value("Sets jugador 1"), QStringList({"3", "—"}));
    QCOMPARE(fields.value("Sets jugador 2"), QStringList({"0", "—"}));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ de \\w+ \\d{4}, \\d\\d:\\d\\d$"))
                 .match(fields.value("Jugado").value(0))
                 .hasMatch(),
             qPrintable(fields.value("Jugado").join("|")));
    QCOMPARE(fields.value("Jugado").value(1), QStringLiteral("—"));
    QCOMPARE(card->blocks()[0].note, QStringLiteral("El resultado de este equipo se jugó con otros jugadores: "
                                                    "«Aceptar» lo deja como está en la web."));
    QVERIFY(card->refusal().isEmpty());

    QTest::mouseClick(named<QPushButton>(card, "aceptar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    auto now = testing::await(run_->api().listGroups(kit::qs(t.categories[0].id)));
    QVERIFY(now && !now->empty());
    auto after = std::find_if(now->front().matches.begin(), now->front().matches.end(),
                              [&](const wire::Match& m) { return m.id == match.id; });
    QVERIFY(after != now->front().matches.end());
    QCOMPARE(after->p1.player->name, match.p2.player->name);
    QCOMPARE(after->status, wire::MatchStatus::pending);
    QVERIFY(!after->p1_score);
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // "Aceptar" pressed on a card read before a result was stored here (the
  // click lands before the change's notice reaches the sheet): the core
  // refuses it and writes nothing, the sheet says why and shows the card
  // again with the row as it stands; pressed again on what it shows, it is
  // taken.
  void aCardReadBeforeAResultHereIsShownAgain() {
    auto p = publishedMatch(QStringLiteral("Copa del Valle"));
    QVERIFY(p);
    const auto& t = p->seeded;
    const wire::Match match = p->match;
    njson web = p->row;
    web["sets"] = njson::array({{{"p1", 4}, {"p2", 11}}, {{"p1", 6}, {"p2", 11}}, {{"p1", 8}, {"p2", 11}}});
    web["p1_score"] = 0;
    web["p2_score"] = 3;
    web["played_at"] = "2025-03-08T16:30:00Z";
    QVERIFY(fileWeb(t.tournament, upsert("group_matches", web)));

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t.tournament, model());
    QSignalSpy failed(sheet, &ConflictsSheet::resolveFailed);
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 1, kWait);
    ConflictCard* card = sheet->cards()[0];
    QTRY_COMPARE_WITH_TIMEOUT(fieldsOf(card).value("Planilla").value(1), QStringLiteral("4-11 6-11 8-11"), kWait);
    const QString before = fieldsOf(card).value("Planilla").value(0);
    QObject::disconnect(&model(), &kit::AppModel::changeTickChanged, sheet, nullptr);
    wire::ResultBody here;
    here.sets = {{11, 7}, {9, 11}, {11, 4}, {11, 8}};
    QVERIFY(testing::await(run_->api().setResult(kit::qs(match.id), here)));
    QCOMPARE(fieldsOf(card).value("Planilla").value(0), before);

    QTest::mouseClick(named<QPushButton>(card, "aceptar"), Qt::LeftButton);
    QVERIFY(failed.wait(kWait));
    const QString p1 = kit::qs(match.p1.player->name), p2 = kit::qs(match.p2.player->name);
    QCOMPARE(sheet->banner()->message(),
             QStringLiteral("No se aceptó «%1»: El partido %2 vs %3 cambió en este equipo desde que se mostró este "
                            "cambio de la web: revísalo como está ahora antes de decidir.")
                 .arg(card->subject(), p1, p2));
    QCOMPARE(sheet->cards(), QList<ConflictCard*>{card});
    QCOMPARE(fieldsOf(card).value("Planilla"), QStringList({"11-7 9-11 11-4 11-8", "4-11 6-11 8-11"}));
    QVERIFY(named<QPushButton>(card, "aceptar")->isEnabled());
    QCOMPARE(resolved.size(), 0);
    auto kept = testing::await(run_->api().getMatch(kit::qs(match.id)));
    QVERIFY(kept);
    QCOMPARE(kept->sets, here.sets);

    QTest::mouseClick(named<QPushButton>(card, "aceptar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    auto taken = testing::await(run_->api().getMatch(kit::qs(match.id)));
    QVERIFY(taken);
    QCOMPARE(taken->sets, (std::vector<wire::SetScore>{{4, 11}, {6, 11}, {8, 11}}));
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // A change the core's own routes would refuse: the card says why before
  // "Aceptar" is pressed, "Aceptar" is off (its tooltip and its description
  // to a screen reader say why), and "Descartar" goes on.
  void refusedBeforeItIsPressed_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("says");
    QTest::newRow("a best-of under a played 3–1") << "best-of" << "terminó 3–1 en sets: no cabe al mejor de 3.";
    QTest::newRow("a played semifinal deleted")
        << "semifinal" << "la Final espera al ganador de un partido que ya no estaría en la llave. Descarta este cambio.";
  }
  void refusedBeforeItIsPressed() {
    QFETCH(QString, change);
    QFETCH(QString, says);
    kit::testing::SeedPlan plan;
    plan.name = QStringLiteral("Copa ") + change;
    if (change == u"best-of") {
      plan.playersPerCategory = 4;
      plan.bestOfGroups = 5;
    } else {
      plan.format = QStringLiteral("single_elim");
      plan.generateGroups = false;
    }
    auto t = testing::seed(run_->api(), plan);
    QVERIFY(t);
    const QString category = kit::qs(t->categories[0].id);
    njson web;
    if (change == u"best-of") {
      auto groups = testing::await(run_->api().listGroups(category));
      QVERIFY(groups && !groups->empty());
      wire::ResultBody fourSets;
      fourSets.sets = {{11, 5}, {9, 11}, {11, 7}, {11, 8}};
      QVERIFY(testing::await(run_->api().setResult(kit::qs(groups->front().matches.front().id), fourSets)));
      QVERIFY(publishAll());
      njson row = categoryRow(t->categories[0]);
      row["best_of_groups"] = 3;
      web = upsert("categories", row);
    } else {
      auto bracket = testing::await(run_->api().generateBracket(category));
      QVERIFY(bracket && bracket->rounds.size() == 4);
      wire::ResultBody win;
      win.sets = {{11, 5}, {11, 5}};
      for (const auto& m : bracket->rounds[0].matches) QVERIFY(testing::await(run_->api().setResult(kit::qs(m.id), win)));
      const std::string semifinal = bracket->rounds[1].matches.front().id;
      QVERIFY(testing::await(run_->api().setResult(kit::qs(semifinal), win)));
      QVERIFY(publishAll());
      web = njson::array({{{"table", "bracket_matches"}, {"action", "delete"}, {"key", {{"id", semifinal}}}}});
    }
    QVERIFY(fileWeb(t->tournament, web));

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 1, kWait);
    ConflictCard* card = sheet->cards()[0];
    QVERIFY2(card->refusal().contains(says), qPrintable(card->refusal()));
    auto* why = named<QLabel>(card, "no-se-puede-aceptar");
    QVERIFY(why->isVisible());
    QCOMPARE(why->text(), QStringLiteral("«Aceptar» no se puede: ") + card->refusal());
    auto* accept = named<QPushButton>(card, "aceptar");
    QVERIFY(!accept->isEnabled());
    QCOMPARE(accept->toolTip(), card->refusal());
    QCOMPARE(accept->accessibleDescription(), card->refusal());
    if (change == u"best-of") {
      QCOMPARE(fieldsOf(card).value("Grupos al mejor de"), QStringList({"5", "3"}));
    } else {
      QCOMPARE(card->blocks()[0].note, QStringLiteral("No se borra nada más."));
      QCOMPARE(fieldsOf(card).value("Origen jugador 1"), QStringList({"Ganador del partido 1", "(borrado)"}));
    }
    QTRY_VERIFY2(overlapping(card).isEmpty(), qPrintable(overlapping(card)));
    // Pressed anyway, nothing is sent; discarded, it goes.
    QTest::mouseClick(accept, Qt::LeftButton);
    QVERIFY(!sheet->deciding());
    QTest::mouseClick(named<QPushButton>(card, "descartar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    QCOMPARE(openConflicts(t->tournament), qint64(0));
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // Every value on the card in the organiser's words, in the real sheet:
  // a tournament's status and date, a category's format and its reopening,
  // what a player's deletion takes with her; a row without differences
  // draws its note alone, nothing on top of anything.
  void valuesInTheOrganisersWords() {
    auto t = testing::seed(run_->api(), undrawnFour(QStringLiteral("Copa del Maule")));
    QVERIFY(t);
    const std::string tid = kit::ss(t->tournament);
    const QString category = kit::qs(t->categories[0].id);
    auto regs = testing::await(run_->api().listRegistrations(category));
    QVERIFY(regs && regs->size() == 4);
    QVERIFY(testing::await(run_->api().closeCategory(category)));
    QVERIFY(testing::await(run_->api().updateTournamentStatus(t->tournament, QStringLiteral("finished"))));
    QVERIFY(publishAll());
    // The finish is published last, after the category's close.
    njson tournament;
    QVERIFY(QTest::qWaitFor(
        [&] {
          tournament = published(tid, "tournaments", tid);
          return tournament.is_object() && tournament["status"] == "finished";
        },
        kWait));
    tournament["status"] = "in_progress";
    tournament["date"] = "2025-03-15";
    QVERIFY(fileWeb(t->tournament, upsert("tournaments", tournament)));
    njson cat = published(tid, "categories", kit::ss(category));
    QVERIFY(cat.is_object() && cat["closed_at"].is_string());
    cat["closed_at"] = nullptr;
    cat["format"] = "single_elim";
    QVERIFY(fileWeb(t->tournament, upsert("categories", cat)));
    const std::string player = (*regs)[0].player.id;
    QVERIFY(fileWeb(t->tournament, njson::array({{{"table", "users"}, {"action", "delete"}, {"key", {{"id", player}}}}})));
    QVERIFY(fileWeb(t->tournament, upsert("registrations", published(tid, "registrations", (*regs)[1].id))));

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 4, kWait);
    const auto cards = sheet->cards();
    auto fields = fieldsOf(cards[0]);
    QCOMPARE(fields.value("Estado"), QStringList({"Finalizado", "En juego"}));
    QCOMPARE(fields.value("Fecha"), QStringList({"8 de marzo 2025", "15 de marzo 2025"}));
    fields = fieldsOf(cards[1]);
    QCOMPARE(fields.value("Formato"), QStringList({"Grupos y llave", "Solo llave"}));
    QCOMPARE(fields.value("Cerrada").value(1), QStringLiteral("Reabre la categoría"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ de \\w+ \\d{4}, \\d\\d:\\d\\d$"))
                 .match(fields.value("Cerrada").value(0))
                 .hasMatch(),
             qPrintable(fields.value("Cerrada").join("|")));
    // A change of play on a frozen category is refused on the state here.
    QVERIFY2(cards[1]->refusal().contains(QStringLiteral("El torneo ya terminó en este equipo")),
             qPrintable(cards[1]->refusal()));
    QCOMPARE(cards[2]->blocks()[0].note, QStringLiteral("Se borran también 1 inscripción."));
    QCOMPARE(cards[3]->blocks()[0].note, QStringLiteral("Sin diferencias: «Aceptar» no cambia nada de esta fila."));
    QVERIFY(cards[3]->blocks()[0].fields.isEmpty());
    const QRegularExpression uuid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-"));
    for (ConflictCard* card : cards) {
      // Once laid out: nothing on top of anything, no letter cut.
      QTRY_VERIFY2(overlapping(card).isEmpty(), qPrintable(overlapping(card)));
      QVERIFY2(testing::cutLabels(card).isEmpty(), qPrintable(testing::cutLabels(card).join(" | ")));
      for (const auto& block : card->blocks()) {
        for (const auto& f : block.fields) {
          QVERIFY2(!f.join("|").contains(uuid) && !f.join("|").contains(QStringLiteral("T00")),
                   qPrintable(f.join("|")));
        }
      }
    }
    // The card with no differences shows no column headers at all.
    for (QLabel* l : cards[3]->findChildren<QLabel*>()) {
      QVERIFY2(!l->isVisible() || (l->text() != u"En este equipo" && l->text() != u"Desde la web"),
               qPrintable(l->text()));
    }
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // A registration the web reviewed, removed here after the change came:
  // the card says that "Aceptar" writes it again and shows every value it
  // writes, in the organiser's words; accepted, she is enrolled as the web
  // has her. A registration moved to a category that exists only on the
  // web: the card names what is missing here, and "Aceptar" waits.
  void aRowNotHereIsShownWholeOrWaits() {
    auto t = testing::seed(run_->api(), undrawnFour(QStringLiteral("Copa de Ñuble")));
    QVERIFY(t);
    QVERIFY(publishAll());
    const std::string tid = kit::ss(t->tournament);
    const QString category = kit::qs(t->categories[0].id);
    auto regs = testing::await(run_->api().listRegistrations(category));
    QVERIFY(regs && regs->size() == 4);
    const wire::Registration removed = (*regs)[0];
    // On the site once published.
    njson reviewed;
    QTRY_VERIFY_WITH_TIMEOUT((reviewed = published(tid, "registrations", removed.id)).is_object(), kWait);
    reviewed["status"] = "rejected";
    reviewed["reviewed_at"] = "2026-12-17T19:05:43Z";
    QVERIFY(fileWeb(t->tournament, upsert("registrations", reviewed)));
    QVERIFY(testing::await(run_->api().deleteRegistration(kit::qs(removed.id))));
    njson moved = published(tid, "registrations", (*regs)[1].id);
    moved["category_id"] = "9a000000-0000-4000-8000-000000000001";
    QVERIFY(fileWeb(t->tournament, upsert("registrations", moved)));

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 2, kWait);
    ConflictCard* whole = sheet->cards()[0];
    QTRY_VERIFY_WITH_TIMEOUT(whole->blocks().value(0).note.startsWith(QStringLiteral("Se vuelve a crear")), kWait);
    const auto fields = fieldsOf(whole);
    const QString name = kit::qs(removed.player.name);
    QCOMPARE(fields.value("Jugador"), QStringList({"(no existe)", name}));
    QCOMPARE(fields.value("Categoría"), QStringList({"(no existe)", "Todo competidor"}));
    QCOMPARE(fields.value("Torneo"), QStringList({"(no existe)", "Copa de Ñuble"}));
    QCOMPARE(fields.value("Estado"), QStringList({"(no existe)", "Rechazada"}));
    QCOMPARE(fields.value("Revisada"), QStringList({"(no existe)", "17 de diciembre 2026, 16:05"}));
    QVERIFY2(!fields.value("Pedida").value(1).isEmpty() && fields.value("Pedida").value(1) != u"—",
             qPrintable(fields.value("Pedida").join("|")));
    QVERIFY(whole->refusal().isEmpty());

    ConflictCard* waits = sheet->cards()[1];
    QCOMPARE(fieldsOf(waits).value("Categoría"), QStringList({"Todo competidor", "(no está en este equipo)"}));
    QVERIFY2(waits->refusal().contains(QStringLiteral("apunta a una categoría que no está en este equipo")),
             qPrintable(waits->refusal()));
    QVERIFY(!named<QPushButton>(waits, "aceptar")->isEnabled());

    QTest::mouseClick(named<QPushButton>(whole, "aceptar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_COMPARE(sheet->cards().size(), 1);
    auto after = testing::await(run_->api().listRegistrations(category));
    QVERIFY(after);
    auto back = std::find_if(after->begin(), after->end(), [&](const auto& r) { return r.id == removed.id; });
    QVERIFY(back != after->end());
    QCOMPARE(back->status, wire::RegistrationStatus::rejected);
    QTest::mouseClick(named<QPushButton>(sheet->cards()[0], "descartar"), Qt::LeftButton);
    QVERIFY(resolved.wait(kWait));
    QTRY_VERIFY(sheet->cards().isEmpty());
    named<QPushButton>(sheet, "cerrar")->click();
    QTRY_VERIFY(!sheet);
  }

  // With the core paused, "Aceptar" times out and its buttons come back;
  // "Descartar" then waits behind it. Resumed, "Aceptar" lands and the
  // "Descartar" is refused: the sheet says, naming the change, that it was
  // accepted and stays as the web has it. Closed while "Descartar" waits,
  // the window's notice says it, and "Volver a abrir" shows the sheet again.
  void aLateDecisionSaysWhichStands_data() {
    QTest::addColumn<bool>("closeMeanwhile");
    QTest::newRow("sheet open") << false;
    QTest::newRow("sheet closed meanwhile") << true;
  }
  void aLateDecisionSaysWhichStands() {
    QFETCH(bool, closeMeanwhile);
    auto t = renamedOnTheWeb(QStringLiteral("Copa de Otoño"));
    QVERIFY(t);

    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy failed(sheet, &ConflictsSheet::resolveFailed);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 1, kWait);
    ConflictCard* card = sheet->cards()[0];
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(2000));
      QVERIFY(run_->pauseCore());
      auto wake = qScopeGuard([&] { run_->resumeCore(); });  // also when a check fails
      QTest::mouseClick(named<QPushButton>(card, "aceptar"), Qt::LeftButton);
      QVERIFY(failed.wait(kWait));
      QCOMPARE(sheet->banner()->message(),
               QStringLiteral("Todavía no se sabe si se aceptó «Categoría · Libre (web)»: El núcleo no respondió a "
                              "tiempo: el cambio puede guardarse igual cuando responda."));
      QVERIFY(named<QPushButton>(card, "descartar")->isEnabled());
      named<QPushButton>(card, "descartar")->setFocus();
      QTest::keyClick(named<QPushButton>(card, "descartar"), Qt::Key_Space);
      QVERIFY(sheet->deciding());
      if (closeMeanwhile) {
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
      }
    }
    QVERIFY(failed.wait(kWait));
    if (closeMeanwhile) {
      auto& late = LateFailures::instance();
      QTRY_COMPARE(late.failures().size(), qsizetype(1));
      QCOMPARE(late.failures()[0].text(),
               QStringLiteral("No se descartó «Categoría · Libre (web)». Ese cambio ya se aceptó (queda como vino "
                              "de la web)"));
      QVERIFY(sheet && !sheet->isVisible());
      sheet->reopen();
      QTRY_VERIFY(sheet->isVisible());
      QVERIFY(late.failures().isEmpty());
    }
    QCOMPARE(sheet->banner()->message(),
             QStringLiteral("No se descartó «Categoría · Libre (web)»: ese cambio ya se aceptó (queda como vino de "
                            "la web)"));
    QTRY_VERIFY_WITH_TIMEOUT(sheet->cards().isEmpty(), kWait);
    // The reloads that follow keep it said.
    QCOMPARE(sheet->banner()->message().left(11), QStringLiteral("No se desca"));
    QVERIFY(sheet->banner()->isVisible());
    auto category = testing::await(run_->api().getCategory(kit::qs(t->categories[0].id)));
    QVERIFY(category);
    QCOMPARE(category->name, std::string("Libre (web)"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // "Aceptar" whose answer is late (the core paused): the sheet says it is
  // not known yet, never that it was not accepted. Closed meanwhile, the
  // window's notice says the same with only "Volver a abrir"; once the core
  // answers, it says the change was accepted, and the desk is told.
  void aLateDecisionIsSettledByItsAnswer_data() {
    QTest::addColumn<bool>("closeMeanwhile");
    QTest::newRow("sheet open") << false;
    QTest::newRow("sheet closed meanwhile") << true;
  }
  void aLateDecisionIsSettledByItsAnswer() {
    QFETCH(bool, closeMeanwhile);
    auto t = renamedOnTheWeb(QStringLiteral("Copa de Invierno"));
    QVERIFY(t);
    LateFailureNotice notice;
    QPointer<ConflictsSheet> sheet = new ConflictsSheet(t->tournament, model());
    QSignalSpy failed(sheet, &ConflictsSheet::resolveFailed);
    QSignalSpy resolved(sheet, &ConflictsSheet::resolved);
    sheet->open();
    QTRY_COMPARE_WITH_TIMEOUT(sheet->cards().size(), 1, kWait);
    const QString waiting = QStringLiteral("Todavía no se sabe si se aceptó «Categoría · Libre (web)»");
    const QString late = QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda.");
    {
      kit::testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_->pauseCore());
      auto wake = qScopeGuard([&] { run_->resumeCore(); });
      QTest::mouseClick(named<QPushButton>(sheet->cards()[0], "aceptar"), Qt::LeftButton);
      QVERIFY(failed.wait(kWait));
      QCOMPARE(sheet->banner()->message(), waiting + ": " + late);
      if (closeMeanwhile) {
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(notice.messages(), QStringList{waiting + ". " + late});
        QVERIFY(notice.reopenButton(0) && !notice.discardButton(0));
      }
    }
    QVERIFY(resolved.wait(kWait));
    QCOMPARE(failed.count(), 1);
    auto category = testing::await(run_->api().getCategory(kit::qs(t->categories[0].id)));
    QVERIFY(category);
    QCOMPARE(category->name, std::string("Libre (web)"));
    if (closeMeanwhile) {
      QCOMPARE(notice.messages(), QStringList{"Se aceptó «Categoría · Libre (web)» cuando el núcleo respondió."});
      QTRY_VERIFY(!sheet);  // nothing left to open again
      notice.dismissButton(0)->click();
      QVERIFY(notice.messages().isEmpty());
      return;
    }
    QVERIFY(sheet->banner()->message().isEmpty());
    QVERIFY(sheet->cards().isEmpty());
    QVERIFY(notice.messages().isEmpty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
  }

  // A failed first load shows its text above the empty line.
  void aFailedLoadShowsItsText() {
    testing::ScriptedCore fake([](const QByteArray&) {
      return kit::testing::httpAnswer(422, R"({"code":"INVALID_INPUT","msg":"falta tournament_id","status":"error"})");
    });
    QPointer<ConflictsSheet> sheet = openedOn(fake, QStringLiteral("no-es-un-id"));
    QVERIFY(sheet);
    QCOMPARE(sheet->banner()->message(), QStringLiteral("falta tournament_id"));
    QVERIFY(named<QWidget>(sheet, "sin-cambios")->isVisible());
    delete sheet;
  }
};

QTEST_MAIN(ConflictsSheetTest)
#include "conflicts_sheet_test.moc"
