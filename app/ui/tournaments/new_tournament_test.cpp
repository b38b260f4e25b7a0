#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QWheelEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBoundaryFinder>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/flow_layout.hpp"
#include "app/ui/tournaments/new_tournament_view.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;
using Format = CategoryDraft::Format;

using Steps = std::function<void(NewTournamentView*)>;
Q_DECLARE_METATYPE(Steps)
// A control of the form, and its value as text.
using Control = std::function<QWidget*(NewTournamentView*)>;
using Value = std::function<QString(QWidget*)>;
Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(Value)
Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QPoint>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The line under a sheet's buttons that says why "Cancelar" waits (none:
// nullptr).
QLabel* waitingNote(QWidget* sheet) {
  for (QLabel* l : sheet->findChildren<QLabel*>()) {
    if (l->text() == QStringLiteral("Se podrá cerrar cuando responda el núcleo.")) return l;
  }
  return nullptr;
}

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }

// Types `text` as the organiser would, one character at a time (the test
// library's own typing takes ASCII only).
void type(QWidget* w, const QString& text) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype at = 0;
  for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
    const QString c = text.mid(at, next - at);
    if (c.size() == 1 && c[0].unicode() < 0x7f) {
      QTest::keyClicks(w, c);
    } else {
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, c, Qt::NoModifier);
    }
    at = next;
  }
}

ChipButton* chip(NewTournamentView* s, const QString& preset) {
  return s->findChild<ChipButton*>(QStringLiteral("categoria-") + preset);
}

// Clicks a button where it is shown (a control that just appeared gets its
// place first); a toggle on its box, not on the empty room beside its label.
void click(QAbstractButton* b) {
  QVERIFY(b);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const bool toggle = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
  QTest::mouseClick(b, Qt::LeftButton, {}, toggle ? QPoint(8, b->height() / 2) : b->rect().center());
}

// Chooses the entry of `value` in a pop-up picker, as the organiser does.
void pick(QComboBox* box, const QVariant& value) {
  const int i = box->findData(value);
  QVERIFY(i >= 0);
  box->setCurrentIndex(i);
  emit box->activated(i);
}

// Adds a blank category with "Otra…" and names it.
void other(NewTournamentView* s, const QString& name) {
  click(s->presetChips()->otherChip());
  type(s->editors().last()->nameField(), name);
}

// An open sheet and what its opener heard; the sheet goes with it.
struct Opened {
  QPointer<NewTournamentView> sheet;
  QStringList created;
  ~Opened() { delete sheet.data(); }
};

std::unique_ptr<Opened> openSheet(AppModel& model) {
  auto o = std::make_unique<Opened>();
  o->sheet = new NewTournamentView(model, [p = o.get()](const QString& id) { p->created << id; });
  o->sheet->show();
  return o;
}

void inZone(const char* zone) {
  qputenv("TZ", zone);
  tzset();
}

}  // namespace

class NewTournamentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::Running> run_;

  Api api() const { return run_->api(); }
  qsizetype tournamentCount() const { return testing::await(api().listTournaments())->size(); }

  // Presses "Crear torneo" and waits for the answer; the new tournament.
  std::optional<wire::Tournament> createThrough(Opened& o) {
    QSignalSpy done(o.sheet.data(), &NewTournamentView::requestFinished);
    QTest::mouseClick(o.sheet->createButton(), Qt::LeftButton);
    if (!done.wait(15000) || o.created.size() != 1) return std::nullopt;
    auto t = testing::await(api().getTournament(o.created.first()));
    if (!t) return std::nullopt;
    return *t;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    useAppStyle();  // the application's own, as it runs
    run_ = std::make_unique<testing::Running>();
    QVERIFY(run_->start());
  }
  void cleanupTestCase() { run_.reset(); }
  // A computer set to Santiago: the pickers' day is then the day sent.
  void init() { inZone("America/Santiago"); }

  // Every preset through the form, read back through the API.
  void eachPreset_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("maxPlayers");
    QTest::addColumn<int>("groupSize");
    QTest::addColumn<QString>("plan");
    const QString big = "Con cupo lleno: 8 grupos de 4 · clasifican 16 · llave de 16 · al mejor de 5 · 64 partidos";
    const QString usual = "Con cupo lleno: 4 grupos de 4 · clasifican 8 · llave de 8 · al mejor de 5 · 32 partidos";
    QTest::newRow("Todo Competidor") << "Todo Competidor" << 32 << 4 << big;
    QTest::newRow("Damas") << "Damas" << 16 << 4 << usual;
    QTest::newRow("Varones") << "Varones" << 32 << 4 << big;
    QTest::newRow("Sub-13") << "Sub-13" << 16 << 4 << usual;
    QTest::newRow("Sub-15") << "Sub-15" << 16 << 4 << usual;
    QTest::newRow("Sub-18") << "Sub-18" << 16 << 4 << usual;
    QTest::newRow("Senior") << "Senior" << 16 << 4 << usual;
    // Sixteen in groups of three: the draw makes four groups of four.
    QTest::newRow("Novicios") << "Novicios" << 16 << 3 << usual;
  }
  void eachPreset() {
    QFETCH(QString, preset);
    QFETCH(int, maxPlayers);
    QFETCH(int, groupSize);
    QFETCH(QString, plan);
    auto o = openSheet(run_->model());
    type(o->sheet->nameField(), "Abierto " + preset);
    click(chip(o->sheet, preset));
    QCOMPARE(o->sheet->editors().size(), 1);
    QCOMPARE(o->sheet->editors().first()->planLine()->text(), plan);
    const QString day = isoDate(QDateTime::currentDateTime());
    auto t = createThrough(*o);
    QVERIFY(t);
    QVERIFY(waitFor([&] { return !o->sheet; }));  // closed and gone
    QCOMPARE(qs(t->name), "Abierto " + preset);
    QCOMPARE(qs(t->status), QStringLiteral("draft"));
    QCOMPARE(qs(t->date), day);
    QVERIFY(!t->end_date && !t->start_time && !t->venue_name && !t->city && !t->description);
    QCOMPARE(t->categories.size(), size_t(1));
    const auto& c = t->categories[0];
    QCOMPARE(qs(c.name), preset);
    QCOMPARE(c.max_players, maxPlayers);
    QCOMPARE(c.group_size, groupSize);
    QCOMPARE(qs(c.format), QStringLiteral("groups_bracket"));
    QCOMPARE(c.best_of_groups, 5);
    QCOMPARE(c.best_of_bracket, 5);
    QCOMPARE(c.qualifiers_per_group, 2);
    QVERIFY(!c.bracket_size);
    QVERIFY(c.third_place);
    QVERIFY(!c.self_registration);
    QVERIFY(c.requires_approval);
  }

  // The wheel turned over a picker or a date field while the form scrolls
  // past it leaves the value and is not taken (the application passes it on
  // to the scrolling form); once the control has the focus, the wheel is its
  // own.
  void wheelScrollsTheForm_data() {
    QTest::addColumn<Control>("control");
    QTest::addColumn<Value>("value");
    QTest::newRow("Cupo") << Control([](NewTournamentView* s) -> QWidget* {
      return s->editors().first()->maxPlayersPicker();
    }) << Value([](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); });
    QTest::newRow("Fecha") << Control([](NewTournamentView* s) -> QWidget* { return s->datePicker(); })
                           << Value([](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); });
  }
  void wheelScrollsTheForm() {
    QFETCH(Control, control);
    QFETCH(Value, value);
    auto o = openSheet(run_->model());
    click(chip(o->sheet, "Todo Competidor"));
    QWidget* w = control(o->sheet);
    QVERIFY(QTest::qWaitForWindowExposed(o->sheet));
    o->sheet->nameField()->setFocus();
    const QString before = value(w);
    // Whether `w` took a turn of the wheel over its middle.
    auto turn = [&](int steps) {
      const QPointF at = QRectF(w->rect()).center();
      QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &wheel);
      return wheel.isAccepted();
    };
    QVERIFY(!turn(1));
    QVERIFY(!turn(-1));
    QCOMPARE(value(w), before);
    QVERIFY(!w->hasFocus());
    w->setFocus(Qt::TabFocusReason);
    QVERIFY(w->hasFocus());
    QVERIFY(turn(-1));
    QVERIFY(value(w) != before);
  }

  // Three categories edited into the three formats, open registration
  // without approval, several days and a call time: all of it read back.
  void editedCategoriesReadBack() {
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    type(s->nameField(), "Copa Ñuñoa");
    s->datePicker()->setDate(QDate(2025, 5, 10));
    click(s->multiDayToggle());
    QVERIFY(s->endDatePicker()->isVisibleTo(s));
    s->endDatePicker()->setDate(QDate(2025, 5, 11));
    click(s->startTimeToggle());
    QCOMPARE(s->timePicker()->time(), QTime(9, 30));
    type(s->venueField(), "   ");
    type(s->cityField(), "Ñuñoa ");
    s->summaryField()->setPlainText("\n\nLa copa de la comuna.\n");

    click(chip(s, "Todo Competidor"));
    click(chip(s, "Novicios"));
    other(s, "Dobles mixto");
    QCOMPARE(s->editors().size(), 3);
    // Novicios: groups alone, best of 3.
    CategoryEditor* novicios = s->editors()[1];
    click(novicios->formatPicker()->segments()[int(Format::roundRobin)]);
    pick(novicios->bestOfGroupsPicker(), 3);
    // Dobles mixto: a bracket of 16 alone, best of 7, no third place.
    CategoryEditor* dobles = s->editors()[2];
    click(dobles->formatPicker()->segments()[int(Format::singleElim)]);
    pick(dobles->bestOfBracketPicker(), 7);
    pick(dobles->bracketPicker(), 16);
    click(dobles->thirdPlaceToggle());
    QCOMPARE(dobles->planLine()->text(),
             QStringLiteral("Con cupo lleno: llave de 16 · al mejor de 7 · sin 3er lugar · 15 partidos"));

    click(s->publicChoice());
    QVERIFY(s->approvalToggle()->isVisibleTo(s));
    click(s->approvalToggle());
    QVERIFY(!s->form().requiresApproval);

    auto t = createThrough(*o);
    QVERIFY(t);
    QCOMPARE(qs(t->name), QStringLiteral("Copa Ñuñoa"));
    QCOMPARE(qs(t->status), QStringLiteral("registration"));
    QCOMPARE(qs(t->date), QStringLiteral("2025-05-10"));
    QCOMPARE(qs(t->end_date), QStringLiteral("2025-05-11"));
    QCOMPARE(qs(t->start_time), QStringLiteral("09:30"));
    QVERIFY(!t->venue_name);
    QCOMPARE(qs(t->city), QStringLiteral("Ñuñoa"));
    QCOMPARE(qs(t->description), QStringLiteral("La copa de la comuna."));
    QCOMPARE(t->categories.size(), size_t(3));
    const auto& todo = t->categories[0];
    const auto& nov = t->categories[1];
    const auto& dob = t->categories[2];
    QCOMPARE(qs(todo.name), QStringLiteral("Todo Competidor"));
    QCOMPARE(todo.ordinal, 0);
    QCOMPARE(qs(todo.format), QStringLiteral("groups_bracket"));
    QCOMPARE(qs(nov.name), QStringLiteral("Novicios"));
    QCOMPARE(nov.ordinal, 1);
    QCOMPARE(qs(nov.format), QStringLiteral("round_robin"));
    QCOMPARE(nov.group_size, 3);
    QCOMPARE(nov.best_of_groups, 3);
    QCOMPARE(nov.best_of_bracket, 3);
    QVERIFY(!nov.third_place);
    QCOMPARE(qs(dob.name), QStringLiteral("Dobles mixto"));
    QCOMPARE(dob.ordinal, 2);
    QCOMPARE(qs(dob.format), QStringLiteral("single_elim"));
    QCOMPARE(dob.best_of_groups, 7);
    QCOMPARE(dob.best_of_bracket, 7);
    QCOMPARE(dob.bracket_size, 16);
    QVERIFY(!dob.third_place);
    for (const auto& c : t->categories) {
      QVERIFY(c.self_registration);
      QVERIFY(!c.requires_approval);
    }
  }

  // On a computer set to another zone, on a July evening that is already the
  // next day there (or not): the pickers open on Santiago's day and at 09:30,
  // and what they show, untouched or picked, is what the core stores.
  void santiagoWhateverTheZone_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("pick");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<QString>("startTime");
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/Punta_Arenas"}) {
      QTest::addRow("%s, as opened", zone) << QByteArray(zone) << false << "2025-07-15" << "2025-07-15" << "09:30";
      QTest::addRow("%s, picked", zone) << QByteArray(zone) << true << "2025-07-20" << "2025-07-21" << "08:45";
    }
  }
  void santiagoWhateverTheZone() {
    QFETCH(QByteArray, zone);
    QFETCH(bool, pick);
    QFETCH(QString, date);
    QFETCH(QString, endDate);
    QFETCH(QString, startTime);
    inZone(zone.constData());
    // 15 July 2025, 21:30 in Santiago (UTC-4): the 16th in UTC and Kiritimati.
    kit::setClock(QDateTime(QDate(2025, 7, 16), QTime(1, 30), Qt::UTC));
    auto restore = qScopeGuard([] { kit::setClock({}); });
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    QCOMPARE(s->datePicker()->date(), QDate(2025, 7, 15));
    QCOMPARE(s->endDatePicker()->date(), QDate(2025, 7, 15));
    QCOMPARE(s->timePicker()->time(), QTime(9, 30));
    type(s->nameField(), "Copa de invierno");
    click(chip(s, "Damas"));
    click(s->multiDayToggle());
    click(s->startTimeToggle());
    if (pick) {
      s->datePicker()->setDate(QDate(2025, 7, 20));
      s->endDatePicker()->setDate(QDate(2025, 7, 21));
      s->timePicker()->setTime(QTime(8, 45));
    }
    auto t = createThrough(*o);
    QVERIFY(t);
    QCOMPARE(qs(t->date), date);
    QCOMPARE(qs(t->end_date), endDate);
    QCOMPARE(qs(t->start_time), startTime);
  }

  // Toggles turned off again send nothing of what they held; approval turned
  // off and hidden again is still sent.
  void hiddenValues() {
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    type(s->nameField(), "Copa");
    click(chip(s, "Damas"));
    click(s->multiDayToggle());
    s->endDatePicker()->setDate(s->datePicker()->date().addDays(3));
    click(s->multiDayToggle());
    QVERIFY(!s->endDatePicker()->isVisibleTo(s));
    click(s->startTimeToggle());
    click(s->startTimeToggle());
    click(s->publicChoice());
    QCOMPARE(s->explanation()->text(),
             QStringLiteral("El torneo se publica y cada jugador se inscribe desde la página. Las inscripciones "
                            "llegan a esta app."));
    click(s->approvalToggle());
    click(s->manualChoice());
    QVERIFY(!s->approvalToggle()->isVisibleTo(s));
    QCOMPARE(s->explanation()->text(),
             QStringLiteral("Queda como borrador. Inscribes a los jugadores desde esta app y lo pones en juego "
                            "cuando quieras."));
    auto t = createThrough(*o);
    QVERIFY(t);
    QVERIFY(!t->end_date);
    QVERIFY(!t->start_time);
    QCOMPARE(qs(t->status), QStringLiteral("draft"));
    QVERIFY(!t->categories.at(0).self_registration);
    QVERIFY(!t->categories.at(0).requires_approval);
  }

  // A form that is refused, by its own checks (the first that fails; nothing
  // is sent) or by the core (in its words): the sentence is shown, everything
  // typed stays, the button can be pressed again, nothing is created.
  void refusals_data() {
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("shown");
    const QString shortName = QStringLiteral("Ponle un nombre al torneo (al menos 3 letras).");
    QTest::newRow("two letters among spaces") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "  ab ");
      click(chip(s, "Damas"));
    }) << false << shortName;
    QTest::newRow("blank") << Steps([](NewTournamentView* s) { click(chip(s, "Damas")); }) << false << shortName;
    QTest::newRow("two emoji") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "🏓🏓");
      click(chip(s, "Damas"));
    }) << false << shortName;
    QTest::newRow("no category") << Steps([](NewTournamentView* s) { type(s->nameField(), "123"); }) << false
                                 << "Agrega al menos una categoría.";
    QTest::newRow("a blank category before two of one name") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "Copa");
      other(s, "Damas");
      other(s, "   ");
      other(s, "Damas");
    }) << false << "Hay una categoría sin nombre.";
    QTest::newRow("case and a trailing space") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "Copa");
      click(chip(s, "Damas"));
      other(s, "damas ");
    }) << false << "Hay dos categorías con el mismo nombre.";
    QTest::newRow("composed and decomposed") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "שלום עולם");
      other(s, "Categoría");
      other(s, "Categori\u0301a");
    }) << false << "Hay dos categorías con el mismo nombre.";
    // Names that show nothing (pasted: they cannot be typed) count no
    // letter, as the core counts them.
    QTest::newRow("a name of three zero-width spaces") << Steps([](NewTournamentView* s) {
      s->nameField()->setText(QString::fromUtf16(u"\u200B\u200B\u200B"));
      click(chip(s, "Damas"));
    }) << false << shortName;
    QTest::newRow("joiners and a byte-order mark around two letters") << Steps([](NewTournamentView* s) {
      s->nameField()->setText(QString::fromUtf16(u"\u200Da\u2060b\uFEFF"));
      click(chip(s, "Damas"));
    }) << false << shortName;
    QTest::newRow("a name of line separators") << Steps([](NewTournamentView* s) {
      s->nameField()->setText("\u2028\u2028\u2028");
      click(chip(s, "Damas"));
    }) << false << shortName;
    QTest::newRow("a category named with a paragraph separator") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "Copa");
      click(chip(s, "Damas"));
      click(s->presetChips()->otherChip());
      s->editors().last()->nameField()->setText("\u2029");
      emit s->editors().last()->nameField()->textEdited("\u2029");
    }) << false << "Hay una categoría sin nombre.";
    QTest::newRow("a category of zero-width characters") << Steps([](NewTournamentView* s) {
      type(s->nameField(), "Copa");
      click(chip(s, "Damas"));
      click(s->presetChips()->otherChip());
      const QString zero = QString::fromUtf16(u"\u200B\u200C\u200D");
      s->editors().last()->nameField()->setText(zero);
      emit s->editors().last()->nameField()->textEdited(zero);
    }) << false << "Hay una categoría sin nombre.";
  }
  void refusals() {
    QFETCH(Steps, steps);
    QFETCH(bool, sent);
    QFETCH(QString, shown);
    const qsizetype before = tournamentCount();
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    steps(s);
    const QString typed = s->nameField()->text();
    const auto drafts = s->form().categories;
    QSignalSpy done(s, &NewTournamentView::requestFinished);
    click(s->createButton());
    if (sent) QVERIFY(done.wait(15000));
    QCOMPARE(done.count(), sent ? 1 : 0);
    QCOMPARE(s->banner()->message(), shown);
    QVERIFY(s->banner()->isVisibleTo(s));
    QVERIFY(!s->busy());
    QVERIFY(s->createButton()->isEnabled());
    QCOMPARE(s->createButton()->text(), QStringLiteral("Crear torneo"));
    QCOMPARE(s->nameField()->text(), typed);
    QCOMPARE(s->form().categories, drafts);
    // The message stays while the organiser edits.
    type(s->cityField(), "Temuco");
    QCOMPARE(s->banner()->message(), shown);
    QCOMPARE(tournamentCount(), before);
    QVERIFY(o->created.isEmpty());
    s->reject();
  }

  // Return and Enter anywhere in the form (but in the summary, where they
  // break the line) press "Crear torneo" and nothing else: no chip, no
  // category removed, no picker or check changed.
  void returnOnlyCreates() {
    const qsizetype before = tournamentCount();
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    click(chip(s, "Damas"));
    other(s, "Libre");
    QCOMPARE(s->editors().size(), 2);
    const QString leak = returnEverywhere(s, s->createButton());  // the form lacks its name: nothing is sent
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QCOMPARE(s->banner()->message(), QStringLiteral("Ponle un nombre al torneo (al menos 3 letras)."));
    QCOMPARE(s->editors().size(), 2);
    QCOMPARE(tournamentCount(), before);
    QVERIFY(o->created.isEmpty());
  }

  // While the request runs: "Creando…", and neither a click nor Return nor
  // Ctrl+Return sends it again.
  void oneRequestAtATime() {
    const qsizetype before = tournamentCount();
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    type(s->nameField(), "Copa única");
    click(chip(s, "Senior"));
    QSignalSpy done(s, &NewTournamentView::requestFinished);
    click(s->createButton());
    QVERIFY(s->busy());
    QCOMPARE(s->createButton()->text(), QStringLiteral("Creando…"));
    QVERIFY(!s->createButton()->isEnabled());
    QVERIFY(s->banner()->message().isEmpty());
    click(s->createButton());
    QTest::keyClick(s->nameField(), Qt::Key_Return);
    QTest::keyClick(s->nameField(), Qt::Key_Return, Qt::ControlModifier);
    s->create();
    QVERIFY(done.wait(15000));
    QCOMPARE(o->created.size(), 1);
    QCOMPARE(tournamentCount(), before + 1);
  }

  // While a press waits for the core the creation may still land, so the
  // sheet waits too: "Cancelar" is disabled and Escape does nothing, until
  // the answer (the sheet closes on it, the opener hears of the tournament)
  // or the time limit, whose text says the creation may still land; then
  // "Cancelar" closes the sheet.
  void cancelWaitsForTheCreation() {
    const qsizetype before = tournamentCount();
    auto o = openSheet(run_->model());
    QPointer<NewTournamentView> s = o->sheet.data();
    type(s->nameField(), "Copa de paso");
    click(chip(s, "Sub-15"));
    QTest::keyClick(s->nameField(), Qt::Key_Return);  // the default action
    QVERIFY(s->busy());
    QVERIFY(!s->cancelButton()->isEnabled());
    // The sheet says why "Cancelar" waits.
    QVERIFY(waitingNote(s) && waitingNote(s)->isVisible());
    QTest::keyClick(s, Qt::Key_Escape);
    QVERIFY(s->isVisible());
    QVERIFY(waitFor([&] { return !s; }));
    QCOMPARE(o->created.size(), 1);
    QVERIFY(testing::await(api().getTournament(o->created.first())));

    auto silent = openSheet(run_->model());
    s = silent->sheet.data();
    type(s->nameField(), "Copa dormida");
    click(chip(s, "Senior"));
    {
      testing::AnswerLimit limit(std::chrono::milliseconds(1500));
      QVERIFY(run_->pauseCore());
      QSignalSpy done(s, &NewTournamentView::requestFinished);
      click(s->createButton());
      QTest::keyClick(s, Qt::Key_Escape);
      s->close();
      QVERIFY(s->isVisible());
      QVERIFY(done.wait(15000));
      QCOMPARE(s->banner()->message(),
               QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda."));
      QVERIFY(s->cancelButton()->isEnabled());
      QVERIFY(waitingNote(s) && waitingNote(s)->isHidden());
      click(s->cancelButton());
      QVERIFY(!s->isVisible());
      QVERIFY(run_->resumeCore());
    }
    QVERIFY(silent->created.isEmpty());
    QVERIFY(waitFor([&] { return tournamentCount() == before + 2; }));  // as the text said
  }

  // While "Creando…" waits for a paused core the form takes no input: typing
  // in its fields, a chip, a toggle, a choice, an editor's picker and its
  // removal all leave the form as it was shown. Once the core answers, the
  // tournament made is the one the form showed; after the time limit the
  // form takes input again, with what it showed.
  void formWaitsForTheCreation_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << true;
    QTest::newRow("time limit") << false;
  }
  void formWaitsForTheCreation() {
    QFETCH(bool, answered);
    auto o = openSheet(run_->model());
    QPointer<NewTournamentView> s = o->sheet.data();
    type(s->nameField(), answered ? "Copa quieta" : "Copa en pausa");
    click(chip(s, "Damas"));
    const QByteArray shown = QByteArray::fromStdString(wire::requestBody(s->form().input()));
    std::optional<testing::AnswerLimit> limit;
    if (!answered) limit.emplace(std::chrono::milliseconds(1500));
    QVERIFY(run_->pauseCore());
    const auto wake = qScopeGuard([&] { run_->resumeCore(); });  // also when a check fails
    QSignalSpy done(s.data(), &NewTournamentView::requestFinished);
    click(s->createButton());
    QVERIFY(s->busy());
    QCOMPARE(s->createButton()->text(), QStringLiteral("Creando…"));

    s->nameField()->setFocus();
    type(s->nameField(), " movida");
    QTest::keyClick(s->nameField(), Qt::Key_Backspace);
    type(s->venueField(), "Otro gimnasio");
    type(s->summaryField(), "x");
    QTest::keyClick(s->datePicker(), Qt::Key_Up);
    click(chip(s, "Senior"));
    click(s->multiDayToggle());
    click(s->publicChoice());
    CategoryEditor* e = s->editors().first();
    type(e->nameField(), "s");
    QTest::keyClick(e->maxPlayersPicker(), Qt::Key_Down);
    click(e->thirdPlaceToggle());
    click(e->removeButton());
    // A screen reader's actions on a toggle and a chip.
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(s->startTimeToggle());
    toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QAccessibleInterface* senior = QAccessible::queryAccessibleInterface(chip(s, "Senior"));
    senior->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(QByteArray::fromStdString(wire::requestBody(s->form().input())), shown);
    QCOMPARE(s->nameField()->text(), answered ? "Copa quieta" : "Copa en pausa");
    QCOMPARE(s->editors().size(), 1);

    if (answered) {
      QVERIFY(run_->resumeCore());
      QVERIFY(waitFor([&] { return !s; }));
      QCOMPARE(o->created.size(), 1);
      auto t = testing::await(api().getTournament(o->created.first()));
      QVERIFY(t);
      QCOMPARE(qs(t->name), "Copa quieta");
      QVERIFY(!t->venue_name && !t->end_date && !t->start_time);
      QCOMPARE(t->categories.size(), size_t(1));
      QCOMPARE(qs(t->categories[0].name), "Damas");
      QCOMPARE(t->categories[0].max_players, int64_t{16});
      return;
    }
    QVERIFY(done.wait(15000));
    QVERIFY(!s->busy());
    QCOMPARE(QByteArray::fromStdString(wire::requestBody(s->form().input())), shown);
    // Every field takes input again.
    type(s->nameField(), " 2");
    QCOMPARE(s->form().name, "Copa en pausa 2");
    click(s->multiDayToggle());
    QVERIFY(s->form().multiDay);
    QVERIFY(s->editors().first()->thirdPlaceToggle()->isEnabled());
    QVERIFY(run_->resumeCore());
    click(s->cancelButton());
    QVERIFY(waitFor([&] { return !s; }));
  }

  // ---- the categories step ----

  void presetChips() {
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    const auto& chips = s->presetChips()->chips();
    QCOMPARE(chips.size(), 8);
    for (ChipButton* c : chips) {
      QVERIFY(!c->isOn());
      QCOMPARE(c->symbolName(), QStringLiteral("plus"));
      QCOMPARE(c->objectName(), "categoria-" + c->text());
    }
    QCOMPARE(s->presetChips()->otherChip()->text(), QStringLiteral("Otra…"));
    QVERIFY(s->presetChips()->otherChip()->objectName().isEmpty());

    // On with its draft, off without it.
    click(chip(s, "Damas"));
    QCOMPARE(s->form().categories.size(), 1);
    QCOMPARE(s->form().categories[0], CategoryDraft("Damas", 16, 4));
    QVERIFY(chip(s, "Damas")->isOn());
    QCOMPARE(chip(s, "Damas")->symbolName(), QStringLiteral("checkmark"));
    click(chip(s, "Damas"));
    QVERIFY(s->form().categories.isEmpty());
    QVERIFY(s->editors().isEmpty());
    QVERIFY(!chip(s, "Damas")->isOn());

    // A name typed in lower case turns its chip on, and the chip takes it out.
    other(s, "sub-13");
    QVERIFY(chip(s, "Sub-13")->isOn());
    click(chip(s, "Sub-13"));
    QVERIFY(s->form().categories.isEmpty());

    // One click takes out both "Senior" and "SENIOR"; a leading blank is
    // another name.
    click(chip(s, "Senior"));
    other(s, "SENIOR");
    other(s, " Senior");
    QCOMPARE(s->form().categories.size(), 3);
    click(chip(s, "Senior"));
    QCOMPARE(s->form().categories.size(), 1);
    QCOMPARE(s->form().categories[0].name, QStringLiteral(" Senior"));
    QVERIFY(!chip(s, "Senior")->isOn());
    click(chip(s, "Senior"));
    QCOMPARE(s->form().categories.size(), 2);

    // "Otra…" adds a blank draft every time.
    click(s->presetChips()->otherChip());
    click(s->presetChips()->otherChip());
    QCOMPARE(s->form().categories.size(), 4);
    for (int i : {2, 3}) {
      QCOMPARE(s->form().categories[i], CategoryDraft());
      QCOMPARE(s->editors()[i]->planLine()->text(),
               QStringLiteral("Con cupo lleno: 4 grupos de 4 · clasifican 8 · llave de 8 · al mejor de 5 · 32 partidos"));
      QCOMPARE(s->editors()[i]->nameField()->placeholderText(), QStringLiteral("Nombre de la categoría"));
    }
    s->reject();
  }

  // Removing a draft through its editor takes out that one only.
  void removeOneOfTwoNamesakes() {
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    other(s, "Copa");
    other(s, "Copa");
    const QUuid second = s->form().categories[1].id;
    CategoryEditor* first = s->editors()[0];
    QCOMPARE(first->removeButton()->toolTip(), QStringLiteral("Quitar categoría"));
    QCOMPARE(first->removeButton()->accessibleName(), QStringLiteral("Quitar categoría"));
    click(first->removeButton());
    QCOMPARE(s->form().categories.size(), 1);
    QCOMPARE(s->form().categories[0].id, second);
    QCOMPARE(s->editors().size(), 1);
    s->reject();
  }

  // The rows each format shows, the single best-of picker of a one-phase
  // format, and settings that survive a switch.
  void editorByFormat_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("groups and bracket")
        << int(Format::groupsBracket)
        << QStringList{"Cupo",        "Grupos de", "Formato",   "Grupos al mejor de", "Llave al mejor de",
                       "Clasifican por grupo", "Llave", "3er lugar"}
        << "Fase de grupos y después una llave con los clasificados.";
    QTest::newRow("bracket alone") << int(Format::singleElim)
                                   << QStringList{"Cupo", "Formato", "Al mejor de", "Llave", "3er lugar"}
                                   << "Eliminación directa desde el primer partido, sembrada por ranking.";
    QTest::newRow("groups alone") << int(Format::roundRobin)
                                  << QStringList{"Cupo", "Grupos de", "Formato", "Al mejor de"}
                                  << "Todos contra todos dentro de cada grupo; la tabla es el resultado final.";
  }
  void editorByFormat() {
    QFETCH(int, format);
    QFETCH(QStringList, labels);
    QFETCH(QString, tooltip);
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    click(chip(s, "Damas"));
    CategoryEditor* e = s->editors().first();
    // Settings of the bracket, changed before the switch.
    pick(e->qualifiersPicker(), 3);
    pick(e->bracketPicker(), 32);
    click(e->thirdPlaceToggle());

    click(e->formatPicker()->segments()[format]);
    QCOMPARE(s->form().categories[0].format, Format(format));
    QStringList shown = e->shownLabels();
    shown.sort();
    labels.sort();
    QCOMPARE(shown, labels);
    QCOMPARE(e->formatPicker()->toolTip(), tooltip);
    // The one "Al mejor de" sets the value sent for both phases.
    if (format != int(Format::groupsBracket)) {
      QComboBox* only = format == int(Format::singleElim) ? e->bestOfBracketPicker() : e->bestOfGroupsPicker();
      QCOMPARE(only->accessibleName(), QStringLiteral("Al mejor de"));
      pick(only, 7);
      const auto& d = s->form().categories[0];
      QCOMPARE(format == int(Format::singleElim) ? d.bestOfBracket : d.bestOfGroups, 7);
      QCOMPARE(format == int(Format::singleElim) ? d.bestOfGroups : d.bestOfBracket, 5);
    }
    // Back to groups and bracket: nothing was lost.
    click(e->formatPicker()->segments()[int(Format::groupsBracket)]);
    const auto& d = s->form().categories[0];
    QCOMPARE(d.qualifiersPerGroup, 3);
    QCOMPARE(d.bracketSize, 32);
    QVERIFY(!d.thirdPlace);
    QCOMPARE(e->qualifiersPicker()->currentText(), QStringLiteral("3"));
    QCOMPARE(e->bracketPicker()->currentText(), QStringLiteral("de 32"));
    QVERIFY(!e->thirdPlaceToggle()->isChecked());
    s->reject();
  }

  // "Automática" takes the size out again and the plan line follows.
  void automaticBracket() {
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    click(chip(s, "Todo Competidor"));
    CategoryEditor* e = s->editors().first();
    QCOMPARE(e->bracketPicker()->itemText(0), QStringLiteral("Automática"));
    QCOMPARE(e->bracketPicker()->count(), 5);
    pick(e->bracketPicker(), 8);
    QCOMPARE(e->planLine()->text(), QStringLiteral("Con cupo lleno: 8 grupos de 4 · clasifican 16 · llave de 8 · "
                                                   "8 de repechaje · al mejor de 5 · 64 partidos"));
    pick(e->bracketPicker(), QVariant());  // "Automática"
    QVERIFY(!s->form().categories[0].bracketSize);
    QCOMPARE(e->planLine()->text(), QStringLiteral("Con cupo lleno: 8 grupos de 4 · clasifican 16 · llave de 16 · "
                                                   "al mejor de 5 · 64 partidos"));
    // A name typed in an editor turns the chip of that name on.
    other(s, "Damas");
    QVERIFY(chip(s, "Damas")->isOn());
    s->reject();
  }

  // A category written without typing: the name set through assistive
  // technology (as dictation does) is the draft's name and stays when
  // another setting changes; the format and the group size follow their
  // segments' "Toggle".
  void editorThroughAssistiveTechnology() {
    auto o = openSheet(run_->model());
    NewTournamentView* s = o->sheet;
    QVERIFY(doAction(QAccessible::queryAccessibleInterface(s->presetChips()->otherChip()),
                     QAccessibleActionInterface::pressAction()));
    QTRY_COMPARE(s->form().categories.size(), 1);  // a pressed button clicks after a moment
    CategoryEditor* e = s->editors().first();
    QAccessibleInterface* name = QAccessible::queryAccessibleInterface(e->nameField());
    QCOMPARE(nameOf(name), QStringLiteral("Nombre de la categoría"));
    name->setText(QAccessible::Value, QStringLiteral("Damas"));
    QCOMPARE(s->form().categories[0].name, QStringLiteral("Damas"));
    QVERIFY(chip(s, "Damas")->isOn());

    auto toggle = [](QAbstractButton* segment) {
      return doAction(QAccessible::queryAccessibleInterface(segment), QAccessibleActionInterface::toggleAction());
    };
    QVERIFY(toggle(e->formatPicker()->segments()[int(Format::roundRobin)]));
    QCOMPARE(s->form().categories[0].format, Format::roundRobin);
    QVERIFY(!e->shownLabels().contains(QStringLiteral("Llave")));
    QVERIFY(toggle(e->groupSizePicker()->segments().first()));
    QCOMPARE(s->form().categories[0].groupSize, e->groupSizePicker()->segments().first()->text().toLongLong());
    QCOMPARE(e->nameField()->text(), QStringLiteral("Damas"));
    QCOMPARE(s->form().categories[0].name, QStringLiteral("Damas"));

    // Replaced through the editable text, the name follows again.
    QAccessibleEditableTextInterface* edit = name->editableTextInterface();
    QVERIFY(edit);
    edit->replaceText(0, 5, QStringLiteral("Sub-13"));
    QCOMPARE(s->form().categories[0].name, QStringLiteral("Sub-13"));
    QVERIFY(!chip(s, "Damas")->isOn());
    s->reject();
  }

  // ---- the flow layout ----

  void flowPlace_data() {
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<std::optional<int>>("limit");
    QTest::addColumn<QList<QPoint>>("positions");
    QTest::addColumn<QSize>("size");
    const QList<QSize> three{{40, 20}, {40, 20}, {30, 20}};
    QTest::newRow("a second row") << three << std::optional(100) << QList<QPoint>{{0, 0}, {48, 0}, {0, 28}}
                                  << QSize(88, 48);
    QTest::newRow("no width: one row") << three << std::optional<int>() << QList<QPoint>{{0, 0}, {48, 0}, {96, 0}}
                                       << QSize(126, 20);
    QTest::newRow("exactly as wide as the room left stays")
        << three << std::optional(126) << QList<QPoint>{{0, 0}, {48, 0}, {96, 0}} << QSize(126, 20);
    QTest::newRow("one point short moves") << three << std::optional(125) << QList<QPoint>{{0, 0}, {48, 0}, {0, 28}}
                                           << QSize(88, 48);
    QTest::newRow("wider than the whole width: a row of its own")
        << QList<QSize>{{30, 10}, {200, 30}, {30, 10}} << std::optional(100)
        << QList<QPoint>{{0, 0}, {0, 18}, {0, 56}} << QSize(200, 66);
    QTest::newRow("tops aligned, the row as high as its highest")
        << QList<QSize>{{10, 10}, {10, 30}, {90, 5}} << std::optional(50) << QList<QPoint>{{0, 0}, {18, 0}, {0, 38}}
        << QSize(90, 43);
    QTest::newRow("nothing") << QList<QSize>{} << std::optional(100) << QList<QPoint>{} << QSize(0, 0);
  }
  void flowPlace() {
    QFETCH(QList<QSize>, sizes);
    QFETCH(std::optional<int>, limit);
    QFETCH(QList<QPoint>, positions);
    QFETCH(QSize, size);
    const FlowPlacement placed = ui::flowPlace(sizes, limit, 8);
    QCOMPARE(placed.positions, positions);
    QCOMPARE(placed.size, size);
  }

  // The layout places real children where the rule says.
  void flowLayoutPlacesWidgets() {
    QWidget box;
    auto* flow = new FlowLayout(&box, 8);
    QList<QWidget*> children;
    for (int w : {40, 40, 30}) {
      auto* c = new QWidget(&box);
      c->setFixedSize(w, 20);
      flow->addWidget(c);
      children << c;
    }
    QCOMPARE(flow->sizeHint(), QSize(126, 20));
    QCOMPARE(flow->heightForWidth(100), 48);
    flow->setGeometry(QRect(0, 0, 100, 48));
    QCOMPARE(children[1]->pos(), QPoint(48, 0));
    QCOMPARE(children[2]->pos(), QPoint(0, 28));
  }
};

QTEST_MAIN(NewTournamentTest)
#include "new_tournament_test.moc"
