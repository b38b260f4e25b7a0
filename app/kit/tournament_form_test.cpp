/*
 * Checks the form's rules, the request it becomes, its Santiago dates and the sentences for failed
 * creations. Each slot ending in _data fills a table, and the slot with the same name without that
 * ending runs once per row, fetching the columns by name; a column's name and type must therefore
 * match in both. No core or window is needed: the failures are built by hand and the request is
 * compared as JSON.
 */
#include "app/kit/tournament_form.hpp"

#include <QTest>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

using namespace quelvas;
using namespace quelvas::kit;

using Edit = std::function<void(TournamentForm&)>;
// QFETCH and addColumn need a registered metatype, here for the function that edits a form and for
// the optional sentence.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

void inZone(const char* zone) {
  // The C library may have read TZ already, so tzset() is needed for the change to take effect in
  // a running process.
  qputenv("TZ", zone);
  tzset();
}

// 2025-03-15 12:00 in Santiago (UTC-3 in summer).
QDateTime noonInSantiago() { return QDateTime(QDate(2025, 3, 15), QTime(15, 0), Qt::UTC); }

// A form that passes, at a fixed moment, with `edit` applied.
TournamentForm formWith(const Edit& edit) {
  // The fixed instant is what lets the rows of input_data() expect "2025-03-15". The edit runs
  // last, so it can replace any of these values.
  TournamentForm f = TournamentForm::opening(noonInSantiago());
  f.name = QStringLiteral("Abierto de Otoño");
  f.categories = {CategoryDraft(QStringLiteral("Damas")), CategoryDraft(QStringLiteral("Varones"), 32)};
  edit(f);
  return f;
}

// Drafts with nothing but a name, for the rows where only names matter.
QList<CategoryDraft> named(const QStringList& names) {
  QList<CategoryDraft> out;
  for (const auto& n : names) out.append(CategoryDraft(n));
  return out;
}

}  // namespace

// Qt Test calls init() before each row, so the zone that santiagoWhateverTheZone() sets does not
// leak into the tests after it.
class TournamentFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Cases run on a computer set to Santiago unless they say otherwise.
  void init() { inZone("America/Santiago"); }

  // The first rule that fails gives its sentence.
  void problem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<std::optional<QString>>("problem");
    const std::optional<QString> shortName = QStringLiteral("Ponle un nombre al torneo (al menos 3 letras).");
    // Many rows below pass no categories and expect this sentence: it shows that the name was
    // accepted, since categories are looked at only after it.
    const std::optional<QString> none = QStringLiteral("Agrega al menos una categoría.");
    const std::optional<QString> blank = QStringLiteral("Hay una categoría sin nombre.");
    const std::optional<QString> twice = QStringLiteral("Hay dos categorías con el mismo nombre.");
    // A valid category list, so that in these rows only the name can fail.
    const QStringList one{"Damas"};
    QTest::newRow("empty") << "" << one << shortName;
    QTest::newRow("two letters among spaces") << "  ab  " << one << shortName;
    QTest::newRow("only spaces") << "     " << one << shortName;
    QTest::newRow("tabs and no-break spaces around two letters") << "\t\u00a0ab\u2003\t" << one << shortName;
    // Each of these emoji takes two UTF-16 units, so counting with QString::size() would give 4
    // and let the name pass.
    QTest::newRow("two emoji (four code units)") << "🏓🏓" << one << shortName;
    // Again four units, but an "e" with its combining accent counts as one letter, which makes
    // two.
    QTest::newRow("two accented letters, decomposed") << "e\u0301e\u0301" << one << shortName;
    // Name and categories are both wrong here; the name's sentence has to win.
    QTest::newRow("a line break is no letter") << "ab\n" << QStringList() << shortName;
    QTest::newRow("three zero-width spaces") << QString::fromUtf16(u"\u200B\u200B\u200B") << one << shortName;
    QTest::newRow("joiners and a byte-order mark around two letters")
        << QString::fromUtf16(u"\u200Da\u2060\u200Cb\uFEFF") << one << shortName;
    // Three characters, but only "a" and "b" count.
    QTest::newRow("an inner space is no letter") << "a b" << one << shortName;
    QTest::newRow("braille blanks") << QString::fromUtf16(u"\u2800\u2800\u2800\u2800") << one << shortName;
    // Marks without a base letter count for nothing, however many there are.
    QTest::newRow("combining marks with nothing to sit on")
        << QString::fromUtf16(u"\u0301\u0308\u0327 \u0301") << one << shortName;
    QTest::newRow("a decomposed name passes") << QString::fromUtf16(u"Jose\u0301") << QStringList() << none;
    QTest::newRow("Arabic passes") << QString::fromUtf16(u"\u0645\u0631\u064A\u0645") << QStringList() << none;
    QTest::newRow("three digits pass") << "123" << QStringList() << none;
    QTest::newRow("three emoji pass") << "🏓🏓🏓" << QStringList() << none;
    // The three people are joined by zero-width joiners and count as one; with "a" and "b" that
    // makes exactly the 3 required.
    QTest::newRow("a family emoji is one character") << "👨‍👩‍👧ab" << QStringList() << none;
    QTest::newRow("right-to-left text") << "טורניר" << QStringList() << none;
    // The form sets no upper limit on the name's length.
    QTest::newRow("500 characters") << QString(500, 'x') << QStringList() << none;
    QTest::newRow("a category of only spaces") << "Copa" << QStringList{"Damas", "  "} << blank;
    QTest::newRow("a category of only zero-width characters")
        << "Copa" << QStringList{"Damas", QString::fromUtf16(u"\u200B\u200D\uFEFF")} << blank;
    QTest::newRow("a category of braille blanks and marks")
        << "Copa" << QStringList{"Damas", QString::fromUtf16(u"\u2800\u0301\u2800")} << blank;
    // "Damas" is repeated before the blank name appears in the list, so the order of the checks
    // decides, not the order of the categories.
    QTest::newRow("the blank name comes before the repeated one")
        << "Copa" << QStringList{"Damas", "Damas", " \t "} << blank;
    // Names are compared without regard to case or outer spaces, so these two are the same.
    QTest::newRow("case and a trailing space") << "Copa" << QStringList{"Damas", "damas "} << twice;
    // The same word with "í" as one character and as "i" plus a combining accent must count as a
    // repeat.
    QTest::newRow("composed and decomposed") << "Copa" << QStringList{"Categoría", "Categori\u0301a"} << twice;
    QTest::newRow("a hyphen is not a space") << "Copa" << QStringList{"Sub-13", "Sub 13"} << std::optional<QString>();
    QTest::newRow("good") << "Abierto de Primavera" << QStringList{"Damas", "Varones", "Sub-13"}
                          << std::optional<QString>();
  }
  void problem() {
    QFETCH(QString, name);
    QFETCH(QStringList, categories);
    QFETCH(std::optional<QString>, problem);
    // The current moment will do here, because problem() does not look at the dates.
    TournamentForm f = TournamentForm::opening();
    f.name = name;
    f.categories = named(categories);
    QCOMPARE(f.problem(), problem);
  }

  // The request, without its categories' own settings (see the drafts' tests).
  void input_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("selfRegistration");
    QTest::addColumn<bool>("requiresApproval");
    QTest::newRow("defaults: a draft, no end, no call time") << Edit([](TournamentForm&) {})
                                                              << QByteArray(R"({"name":"Abierto de Otoño",
        "date":"2025-03-15","status":"draft"})") << false << true;
    // The end date is set but multiDay stays false, so the body must not carry "end_date".
    QTest::newRow("end date only while the toggle is on") << Edit([](TournamentForm& f) {
      f.endDate = f.date.addDays(2);
    }) << QByteArray(R"({"name":"Abierto de Otoño","date":"2025-03-15","status":"draft"})") << false << true;
    QTest::newRow("several days and a call time") << Edit([](TournamentForm& f) {
      f.multiDay = true;
      f.endDate = f.date.addDays(2);
      f.hasStartTime = true;
    }) << QByteArray(R"({"name":"Abierto de Otoño","date":"2025-03-15","end_date":"2025-03-17",
        "start_time":"09:30","status":"draft"})") << false << true;
    QTest::newRow("texts trimmed, blank ones left out") << Edit([](TournamentForm& f) {
      f.name = " \tCopa  ";
      f.venue = "   ";
      // The no-break space at the start has to go too, not only plain spaces and line breaks.
      f.city = "\u00a0Valdivia \n";
      f.summary = "\n\nLa copa del sur.\n";
    }) << QByteArray(R"({"name":"Copa","date":"2025-03-15","city":"Valdivia",
        "description":"La copa del sur.","status":"draft"})") << false << true;
    QTest::newRow("open with approval") << Edit([](TournamentForm& f) { f.openRegistration = true; })
                                        << QByteArray(R"({"name":"Abierto de Otoño","date":"2025-03-15",
        "status":"registration"})") << true << true;
    // Closing registration again does not restore the approval setting: the categories are sent
    // with it still false, as the form last held it.
    QTest::newRow("approval off, then back to entering them myself") << Edit([](TournamentForm& f) {
      f.openRegistration = true;
      f.requiresApproval = false;
      f.openRegistration = false;
    }) << QByteArray(R"({"name":"Abierto de Otoño","date":"2025-03-15","status":"draft"})") << false << false;
  }
  void input() {
    QFETCH(Edit, edit);
    QFETCH(QByteArray, body);
    QFETCH(bool, selfRegistration);
    QFETCH(bool, requiresApproval);
    const TournamentForm f = formWith(edit);
    // Both sides are parsed, so the order of keys and the spacing of the text do not matter.
    auto sent = nlohmann::json::parse(wire::requestBody(f.input()));
    const auto categories = sent["categories"];
    // The categories are taken out and checked apart; the rest must match whole, so an unexpected
    // key, even a null one, fails the row.
    sent.erase("categories");
    const auto want = nlohmann::json::parse(body.toStdString());
    QVERIFY2(sent == want, sent.dump().c_str());
    // QCOMPARE leaves the test when it fails, so the indexes below are not reached with fewer than
    // two categories.
    QCOMPARE(categories.size(), size_t(2));
    QVERIFY(categories[0]["name"] == "Damas");
    QVERIFY(categories[1]["name"] == "Varones");
    // The 32 given to the second draft in formWith() has to arrive as its maximum of players.
    QVERIFY(categories[1]["max_players"] == 32);
    for (const auto& c : categories) {
      QCOMPARE(c["self_registration"].get<bool>(), selfRegistration);
      QCOMPARE(c["requires_approval"].get<bool>(), requiresApproval);
    }
  }

  // Days and times are those of Santiago whatever the computer's zone; the
  // call time starts at 09:30 on Santiago's clock, that day in Santiago.
  void santiagoWhateverTheZone_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("picked");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("callTime");
    // Close to midnight on purpose: UTC and Tokyo are already in March while Santiago is still in
    // February, so using the wrong zone gives the wrong day.
    const QDateTime lateEvening(QDate(2025, 3, 1), QTime(2, 30), Qt::UTC);  // Feb 28, 23:30 in Santiago
    QTest::newRow("Santiago") << QByteArray("America/Santiago") << lateEvening << "2025-02-28" << "23:30" << "09:30";
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << lateEvening << "2025-02-28" << "23:30" << "09:30";
    QTest::newRow("UTC") << QByteArray("UTC") << lateEvening << "2025-02-28" << "23:30" << "09:30";
    // Covers the other offset: 03:15 less 4 hours is 23:15 on July 9, where a fixed 3 hours would
    // give 00:15 on July 10.
    const QDateTime winter(QDate(2025, 7, 10), QTime(3, 15), Qt::UTC);  // July 9, 23:15 in Santiago (UTC-4)
    QTest::newRow("winter, Honolulu") << QByteArray("Pacific/Honolulu") << winter << "2025-07-09" << "23:15"
                                      << "09:30";
    QTest::newRow("winter, Kiritimati (already July 10 there)")
        << QByteArray("Pacific/Kiritimati") << winter << "2025-07-09" << "23:15" << "09:30";
  }
  void santiagoWhateverTheZone() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, picked);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, callTime);
    // Replaces the zone set by init() before any conversion is made.
    inZone(zone.constData());
    QCOMPARE(isoDate(picked), date);
    QCOMPARE(isoTime(picked), time);
    const TournamentForm opened = TournamentForm::opening(picked);
    QCOMPARE(isoTime(opened.startTime), callTime);
    QCOMPARE(isoDate(opened.startTime), date);  // Santiago's day, not the computer's
  }

  void nonEmpty_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("kept");
    QTest::newRow("blank") << " \t\n\u00a0" << std::optional<QString>();
    QTest::newRow("trimmed") << "\n Gimnasio \r\n" << std::optional<QString>("Gimnasio");
    // Only the ends are trimmed: the final space goes and the line break between the letters
    // stays.
    QTest::newRow("inner breaks stay") << "a\nb " << std::optional<QString>("a\nb");
  }
  void nonEmpty() {
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, kept);
    // The prefix is needed because inside this class the plain name means the test slot.
    QCOMPARE(kit::nonEmpty(text), kept);
  }

  void creationMessage_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<QString>("shown");
    const QString expired = QStringLiteral("Tu sesión venció. Vuelve a entrar con tu cuenta.");
    QTest::newRow("unauthorized") << 401 << "UNAUTHORIZED" << false << expired;
    QTest::newRow("expired") << 401 << "SESSION_EXPIRED" << false << expired;
    // The code has to be found through the wrapper as well, not only on a bare failure.
    QTest::newRow("revoked, inside the client's wrapper") << 401 << "SESSION_REVOKED" << true << expired;
    // The error built below carries the same message in each row, so this one shows that OFFLINE
    // has a sentence of its own instead of the core's text.
    QTest::newRow("offline") << 503 << "OFFLINE" << false << "Sin conexión. Revisa el internet e inténtalo de nuevo.";
    QTest::newRow("the core's own message") << 422 << "INVALID_INPUT" << true << "el torneo necesita nombre";
  }
  void creationMessage() {
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(bool, wrapped);
    QFETCH(QString, shown);
    auto e = ClientError::core({status, code, QStringLiteral("el torneo necesita nombre")});
    QCOMPARE(kit::creationMessage(wrapped ? ClientError::wrapping(e) : e), shown);
  }

  void creationMessageOfOtherFailures() {
    // This error does not come from a core failure with a code, so the general text must appear,
    // with the status in it.
    QCOMPARE(kit::creationMessage(ClientError::unexpectedStatus(200)),
             QStringLiteral("Respuesta inesperada del núcleo (HTTP 200)."));
  }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TournamentFormTest)
#include "tournament_form_test.moc"
