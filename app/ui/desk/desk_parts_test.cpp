// The desk's pieces on their own: the cards, the online tools' pages and the
// export file name.
#include <QApplication>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

#include "app/kit/convert.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/online_tool_sheet.hpp"
#include "app/ui/play/play_testing.hpp"
#include "app/ui/play/state_pill.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/palette.hpp"

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

namespace {

// Takes the addresses the application asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Keeps only a pointer to the caller's list, so the list must outlive the catcher.
  explicit UrlCatcher(QList<QUrl>* into) : into_(into) {}
  // QDesktopServices calls its handler by method name through the meta-object, hence Q_INVOKABLE;
  // the name must stay equal to the "open" given to setUrlHandler().
  Q_INVOKABLE void open(const QUrl& url) { into_->append(url); }

 private:
  QList<QUrl>* into_;
};

}  // namespace

// Qt Test runs each private slot as a test, and one with a matching _data slot once per row.
// QFETCH looks a column up by name and exact type, so a column, its row values and its QFETCH must
// change together.
class DeskPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- cards ----

  void tableCard() {
    TableCard card;
    wire::DeskTable t;
    t.table_no = 4;
    t.queued = 2;
    t.current = match();
    // A side with no player behind it: the pairing reads "Por definir" for it, and the result can
    // still be asked for.
    t.current.p2 = placeholder(nullptr);
    card.setTable(t);
    QCOMPARE(card.titleLabel()->text(), "Mesa 4");
    QCOMPARE(card.queueLabel()->text(), "2 en cola");
    QCOMPARE(card.pairingLabel()->text(), "Ana vs Por definir");
    // The card is never shown here, so isVisible() would be false for every part; isHidden() tells
    // what the card itself hid.
    QVERIFY(!card.resultButton()->isHidden());
    QVERIFY(card.resultButton()->isEnabled());  // also with a side unknown
    QSignalSpy asked(&card, &TableCard::resultRequested);
    card.resultButton()->click();
    QCOMPARE(asked.count(), 1);
    // First emission, first argument: the signal carries the whole match, so the listener need not
    // look it up by table.
    QCOMPARE(asked[0][0].value<wire::Match>().id, "m1");

    // Given to the same card on purpose: the queue text and the result button left by table 4 have
    // to go away, as when a reload frees a table.
    wire::DeskTable free;  // no table number, no match, no queue
    card.setTable(free);
    QCOMPARE(card.titleLabel()->text(), "Mesa 0");
    QVERIFY(card.queueLabel()->isHidden());
    QVERIFY(card.resultButton()->isHidden());
    QVERIFY(!card.freeLabel()->isHidden());
    QCOMPARE(card.freeLabel()->text(), "Libre");
  }

  void categoryCard_data() {
    QTest::addColumn<qint64>("groupTotal");
    QTest::addColumn<qint64>("bracketTotal");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QStringList>("counters");
    // The ll suffix makes the values match the qint64 columns; a plain int would be refused as
    // another type.
    QTest::newRow("groups and bracket") << 12ll << 7ll << "Grupos de 4 · Llave de 8" << "Cargar resultados (3 de 12)"
                                        << false << QStringList{"8", "3/12", "1/7"};
    // The category still counts 3 group matches played, but a group total of 0 drops that counter
    // altogether instead of showing "3/0". An empty plan and an empty next step hide their labels
    // in the same way.
    QTest::newRow("bracket alone") << 0ll << 7ll << "" << "" << false << QStringList{"8", "1/7"};
    QTest::newRow("before any match") << 0ll << 0ll << "" << "Generar grupos" << true << QStringList{"8"};
  }
  void categoryCard() {
    QFETCH(qint64, groupTotal);
    QFETCH(qint64, bracketTotal);
    QFETCH(QString, plan);
    QFETCH(QString, next);
    QFETCH(bool, blocked);
    QFETCH(QStringList, counters);
    wire::Category c;
    c.id = "c1";
    c.name = "Todo competidor";
    c.state = wire::CategoryState::inProgress;
    c.plan = plan.toStdString();
    // The order matters: 8 players give "8", 3 played of groupTotal 12 give "3/12", and the last
    // pair, 1 of bracketTotal 7, gives "1/7".
    c.counts = {8, 1, 3, groupTotal, 1, bracketTotal};
    c.next_step.label = next.toStdString();
    // A reason for being blocked is what mutes the next step; its label stays readable, as
    // "Generar grupos" does in the last row.
    if (blocked) c.next_step.blocked_reason = "falta algo";
    CategoryCard card;
    card.setCategory(c);
    QCOMPARE(card.accessibleName(), "Todo competidor");
    QCOMPARE(card.pill()->state(), StatePill::State(wire::CategoryState::inProgress));
    QCOMPARE(card.planLabel()->isHidden(), plan.isEmpty());
    QCOMPARE(card.progress()->texts(), counters);
    QCOMPARE(card.nextStepText(), next);
    QCOMPARE(card.nextStepMuted(), blocked);
    // Showing the card lets Qt polish it and its labels, so the colour read below is the one used
    // on screen.
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const QLabel* nextLabel = card.nextStepLabel();
    QCOMPARE(nextLabel->palette().color(nextLabel->foregroundRole()), blocked ? Palette::inkMuted() : Palette::brandStrong());
    // A lower bound for a narrow card, which has to hold even for the row with no plan and a
    // single counter.
    QVERIFY(card.heightForWidth(300) >= 128);
  }

  void tournamentHeader_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("venue");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("link");
    // The ISO date is spelled out without its leading zero: "2025-03-08" becomes "8 de marzo
    // 2025".
    QTest::newRow("everything") << "2025-03-08" << "Gimnasio Municipal" << "https://sitio.test/quelvas/t1"
                                << "8 de marzo 2025 · Gimnasio Municipal · En juego" << true;
    // Each separator goes with the item after it, so a line without a date starts with "·".
    QTest::newRow("no date") << "" << "Gimnasio Municipal" << "https://sitio.test/quelvas/t1"
                             << "· Gimnasio Municipal · En juego" << true;
    QTest::newRow("no date, no venue, no page") << "" << "" << "" << "· En juego" << false;
    // Text that is present but is no usable address hides the link just as an empty one does.
    QTest::newRow("page not an address") << "" << "" << "no es una dirección" << "· En juego" << false;
  }
  void tournamentHeader() {
    QFETCH(QString, date);
    QFETCH(QString, venue);
    QFETCH(QString, url);
    QFETCH(QString, detail);
    QFETCH(bool, link);
    wire::Tournament t;
    t.name = "Abierto de Otoño";
    t.status = wire::TournamentStatus::inProgress;
    t.public_url = url.toStdString();
    // Date and venue are left untouched for an empty column, so these rows test a missing value
    // and not an empty text.
    if (!date.isEmpty()) t.date = date.toStdString();
    if (!venue.isEmpty()) t.venue_name = venue.toStdString();
    TournamentHeader header;
    header.setTournament(t);
    QCOMPARE(header.nameLabel()->text(), "Abierto de Otoño");
    QCOMPARE(header.detailText(), detail);
    QCOMPARE(!header.publicLink()->isHidden(), link);
    QCOMPARE(header.publicLink()->text(), "Ver página pública");
  }

  // The moves the header offers by the tournament's status, and what each
  // asks for.
  void headerMoves_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("draft") << "draft" << QStringList{"Poner en juego"} << QStringList{"in_progress"};
    QTest::newRow("registration") << "registration" << QStringList{"Poner en juego"} << QStringList{"in_progress"};
    // The order counts: going back comes before finishing, in the buttons shown and so in the
    // moves asked for.
    QTest::newRow("in play") << "in_progress" << QStringList{"Volver a inscripciones", "Finalizar torneo"}
                             << QStringList{"registration", "finished"};
    // Back in play on purpose, to correct a late mistake.
    QTest::newRow("finished") << "finished" << QStringList{"Volver a poner en juego"} << QStringList{"in_progress"};
    QTest::newRow("archived") << "archived" << QStringList{"Volver a poner en juego"} << QStringList{"in_progress"};
  }
  void headerMoves() {
    QFETCH(QString, status);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, asked);
    wire::Tournament t;
    t.name = "Abierto de Otoño";
    // The result is dereferenced unchecked, so each status in the rows must be a text enumOf()
    // knows.
    t.status = *wire::enumOf<wire::TournamentStatus>(status.toStdString());
    TournamentHeader header;
    header.setTournament(t);
    QStringList shown, got;
    // Moves are noted by their wire text, which lets the rows list them as plain strings.
    connect(&header, &TournamentHeader::moveRequested, this, [&](wire::TournamentStatus to) { got << kit::qs(to); });
    for (QPushButton* b : header.moveButtons()) {
      shown << b->text();
      // A click only asks and leaves the header's status alone. That is why the in-play row can
      // press both buttons in one pass and get "registration" and then "finished".
      b->click();
    }
    QCOMPARE(shown, buttons);
    QCOMPARE(got, asked);
    // While a move is on its way none takes a press.
    header.setMoving(true);
    for (QPushButton* b : header.moveButtons()) QVERIFY(!b->isEnabled());
    // Ending the move is enough to give the buttons back; the tournament need not be set again.
    header.setMoving(false);
    for (QPushButton* b : header.moveButtons()) QVERIFY(b->isEnabled());
  }

  // ---- online tools ----

  void onlinePages_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("page");
    const auto referees = static_cast<int>(OnlineToolSheet::Tool::referees);
    const auto league = static_cast<int>(OnlineToolSheet::Tool::league);
    QTest::newRow("referees") << referees << "8c1e2f4a-0000-4000-8000-000000000001"
                              << "https://sitio.test/admin/quelvas/8c1e2f4a-0000-4000-8000-000000000001";
    // Unescaped, the slash would split the path, "?" would start a query and "#" a fragment.
    // Escaped, the id stays one path segment: "a%2Fb%3Fc%23d".
    QTest::newRow("id with a slash and a query") << referees << "a/b?c#d"
                                                 << "https://sitio.test/admin/quelvas/a%2Fb%3Fc%23d";
    QTest::newRow("league, whatever the tournament") << league << "a/b" << "https://sitio.test/admin/ligas";
  }
  void onlinePages() {
    QFETCH(int, tool);
    QFETCH(QString, id);
    QFETCH(QString, page);
    // Sets the site's base address, which must be in place before pageFor() is called; it is
    // removed at the end so later tests don't inherit it.
    qputenv("QUELVAS_SITIO", "https://sitio.test");
    QUrl url = OnlineToolSheet::pageFor(static_cast<OnlineToolSheet::Tool>(tool), id);
    QVERIFY(url.isValid());
    // FullyEncoded keeps the escapes in the text, so the comparison sees them as they are in the
    // address.
    QCOMPARE(url.toString(QUrl::FullyEncoded), page);
    qunsetenv("QUELVAS_SITIO");
  }

  // "Abrir en el navegador" opens the page and closes; Escape only closes.
  void onlineSheetButtons() {
    qputenv("QUELVAS_SITIO", "https://sitio.test");
    QList<QUrl> opened;
    UrlCatcher catcher(&opened);
    // From here https addresses go to the catcher and no browser starts. The handler is removed
    // again while the catcher is still alive.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QWidget host;
    host.show();
    auto* sheet = new OnlineToolSheet(OnlineToolSheet::Tool::referees, QStringLiteral("t1"), &host);
    // Turns null once the sheet is deleted, which is how the test knows it closed. The deletion
    // may come later from the event loop, hence QTRY_VERIFY.
    QPointer<OnlineToolSheet> alive(sheet);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Return and Enter open nothing and close nothing, wherever the keyboard is.
    const QString leak = returnEverywhere(sheet);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!alive);
    QVERIFY(opened.isEmpty());
    sheet = new OnlineToolSheet(OnlineToolSheet::Tool::league, QStringLiteral("t1"), &host);
    alive = sheet;
    sheet->open();
    auto buttons = sheet->findChildren<QPushButton*>();
    auto it = std::find_if(buttons.begin(), buttons.end(),
                           [](QPushButton* b) { return b->text() == QStringLiteral("Abrir en el navegador"); });
    QVERIFY(it != buttons.end());
    (*it)->click();
    QTRY_VERIFY(!alive);
    // The whole list is compared: exactly one address, so the press opened the page once and the
    // first sheet added nothing.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://sitio.test/admin/ligas"))});
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    qunsetenv("QUELVAS_SITIO");
  }

  // Either sheet is 480 wide, its buttons side by side at the trailing
  // edge, each as wide as its text wants.
  void onlineSheetSize_data() {
    QTest::addColumn<int>("tool");
    QTest::newRow("referees") << static_cast<int>(OnlineToolSheet::Tool::referees);
    QTest::newRow("league") << static_cast<int>(OnlineToolSheet::Tool::league);
  }
  void onlineSheetSize() {
    QFETCH(int, tool);
    QWidget host;
    host.show();
    QPointer<OnlineToolSheet> sheet = new OnlineToolSheet(static_cast<OnlineToolSheet::Tool>(tool), QStringLiteral("t1"), &host);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->width(), 480);
    QPushButton* close = nullptr;
    QPushButton* open = nullptr;
    for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("Cerrar")) close = b;
      if (b->text() == QStringLiteral("Abrir en el navegador")) open = b;
    }
    QVERIFY(close && open);
    // Both buttons are mapped to the sheet's coordinates, since their own positions are relative
    // to whatever parent holds them.
    const QRect closeAt(close->mapTo(sheet, QPoint(0, 0)), close->size());
    const QRect openAt(open->mapTo(sheet, QPoint(0, 0)), open->size());
    // QRect::right() is left + width - 1, the last pixel inside: 480 - 24 - 1 = 455.
    QCOMPARE(openAt.right(), sheet->width() - 24 - 1);  // at the trailing padding
    QVERIFY(closeAt.right() < openAt.left());
    QCOMPARE(closeAt.center().y(), openAt.center().y());  // one row
    QCOMPARE(close->width(), close->sizeHint().width());
    QCOMPARE(open->width(), open->sizeHint().width());
    // Beyond the 24 of padding, more than 100 pixels stay empty, which would fail if the buttons
    // were stretched to fill the row.
    QVERIFY(closeAt.left() > 24 + 100);  // room left before them
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  void changesFromWeb() {
    QCOMPARE(ControlDeskView::changesFromWebText(1), "1 cambio de la web por revisar");
    QCOMPARE(ControlDeskView::changesFromWebText(2), "2 cambios de la web por revisar");
    // Only exactly 1 is singular; 31 ends in 1 and still takes the plural.
    QCOMPARE(ControlDeskView::changesFromWebText(31), "31 cambios de la web por revisar");
  }

  // ---- export file name ----

  void exportFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Abierto de Otoño" << "Abierto de Otoño.zavtorneo";
    QTest::newRow("a slash") << "Copa 1/2" << "Copa 1-2.zavtorneo";
    // Each refused character becomes its own dash and runs are not merged: the "?" and the quote
    // after "c" give "c--d".
    QTest::newRow("characters other systems refuse") << "a:b*c?\"d<e>f|g\\h" << "a-b-c--d-e-f-g-h.zavtorneo";
    QTest::newRow("control character") << "Copa\tfinal" << "Copa-final.zavtorneo";
    // Blanks alone leave no name, so the fallback "torneo" is used; the dots below count as no
    // name either.
    QTest::newRow("nothing left") << "  " << "torneo.zavtorneo";
    QTest::newRow("dots only") << ".." << "torneo.zavtorneo";
  }
  void exportFileName() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(ControlDeskView::exportFileNameFor(name), file);
  }
};

// Makes a main() with a QApplication, which widgets need. The .moc is included after it because
// the Q_OBJECT classes live in this .cpp.
QTEST_MAIN(DeskPartsTest)
#include "desk_parts_test.moc"
