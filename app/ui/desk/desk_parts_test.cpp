// The desk's shared pieces on their own: the match row, its list model, the
// state pill, the cards, the online tools' pages and the export file name.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include "app/kit/convert.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/online_tool_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/state_pill.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/palette.hpp"

using namespace quelvas;
using namespace quelvas::ui;

namespace {

// Takes the addresses the application asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  explicit UrlCatcher(QList<QUrl>* into) : into_(into) {}
  Q_INVOKABLE void open(const QUrl& url) { into_->append(url); }

 private:
  QList<QUrl>* into_;
};

wire::Slot player(const char* id, const char* name) {
  wire::Slot s;
  s.player = wire::PlayerRef{id, name, std::nullopt};
  return s;
}

wire::Slot placeholder(const char* label) {
  wire::Slot s;
  if (label) s.source_label = label;
  return s;
}

// A pending group match of Ana and Bea, to be varied per case.
wire::Match match(const char* id = "m1") {
  wire::Match m;
  m.id = id;
  m.stage = wire::Stage::group;
  m.category_name = "Todo competidor";
  m.label = "Grupo A · Ronda 1";
  m.p1 = player("pa", "Ana");
  m.p2 = player("pb", "Bea");
  m.best_of = 3;
  m.status = wire::MatchStatus::pending;
  return m;
}

std::vector<wire::Match> matches(std::initializer_list<const char*> ids) {
  std::vector<wire::Match> out;
  for (const char* id : ids) out.push_back(match(id));
  return out;
}

QStringList idsOf(const MatchListModel& model) {
  QStringList out;
  for (const auto& m : model.rows()) out << QString::fromStdString(m.id);
  return out;
}

// Counts what a model announced.
struct ModelSignals {
  QSignalSpy inserted, removed, moved, changed, reset;
  explicit ModelSignals(QAbstractItemModel* m)
      : inserted(m, &QAbstractItemModel::rowsInserted),
        removed(m, &QAbstractItemModel::rowsRemoved),
        moved(m, &QAbstractItemModel::rowsMoved),
        changed(m, &QAbstractItemModel::dataChanged),
        reset(m, &QAbstractItemModel::modelReset) {}
  QString summary() const {
    return QStringLiteral("+%1 -%2 ~%3 *%4 !%5")
        .arg(inserted.count())
        .arg(removed.count())
        .arg(moved.count())
        .arg(changed.count())
        .arg(reset.count());
  }
};

}  // namespace

class DeskPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- match row ----

  void rowLook_data() {
    QTest::addColumn<wire::Match>("match");
    QTest::addColumn<bool>("showCategory");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("names");    // "p1|p2", a "*" before the bold one
    QTest::addColumn<QString>("trailing");  // table|time|score|draft|sync
    QTest::addColumn<QString>("action");    // title, "-" when disabled

    wire::Match m = match();
    QTest::newRow("pending, with category") << m << true << "Todo competidor · Grupo A · Ronda 1" << "Ana|Bea"
                                            << "||||" << "Resultado";
    QTest::newRow("without category") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||||" << "Resultado";
    m = match();
    m.category_name.clear();
    QTest::newRow("category name absent") << m << true << "Grupo A · Ronda 1" << "Ana|Bea" << "||||" << "Resultado";
    m.label.clear();
    QTest::newRow("no context at all") << m << true << "" << "Ana|Bea" << "||||" << "Resultado";

    m = match();
    m.stage = wire::Stage::bracket;
    m.label = "Final";
    m.p1 = placeholder("Ganador de Semifinal 1");
    QTest::newRow("side from a source label") << m << false << "Final" << "Ganador de Semifinal 1|Bea" << "||||" << "-";
    m.p1 = placeholder(nullptr);
    QTest::newRow("side to be defined") << m << false << "Final" << "Por definir|Bea" << "||||" << "-";

    m = match();
    m.status = wire::MatchStatus::played;
    m.p1_score = 1;
    m.p2_score = 2;
    m.winner_id = "pb";
    QTest::newRow("played, player 2 won") << m << false << "Grupo A · Ronda 1" << "Ana|*Bea" << "||1-2||"
                                          << "Corregir";
    m.winner_id = "someone-else";
    QTest::newRow("winner matching neither") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||1-2||"
                                             << "Corregir";
    m.p2_score.reset();
    QTest::newRow("played without both scores") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||||"
                                                << "Corregir";

    m = match();
    m.status = wire::MatchStatus::draft;
    m.p1_score = 1;
    m.p2_score = 1;
    QTest::newRow("draft") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||1-1|borrador|" << "Resultado";
    m.status = wire::MatchStatus::pending;
    QTest::newRow("pending with scores shows none") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "||||"
                                                    << "Resultado";

    m = match();
    m.table_no = 7;
    m.scheduled_at = "2025-03-08T13:30:00Z";  // 10:30 in Santiago (summer time)
    m.pending_sync = true;
    QTest::newRow("table, time and mark") << m << false << "Grupo A · Ronda 1" << "Ana|Bea" << "Mesa 7|10:30|||sync"
                                          << "Resultado";
  }
  void rowLook() {
    QFETCH(wire::Match, match);
    QFETCH(bool, showCategory);
    QFETCH(QString, context);
    QFETCH(QString, names);
    QFETCH(QString, trailing);
    QFETCH(QString, action);
    const MatchRowLook l = matchRowLook(match, showCategory);
    QCOMPARE(l.context, context);
    QCOMPARE((l.p1Wins ? "*" : "") + l.p1 + "|" + (l.p2Wins ? "*" : "") + l.p2, names);
    QCOMPARE(QStringList({l.table, l.time, l.score, l.draft ? "borrador" : "", l.pendingSync ? "sync" : ""}).join('|'),
             trailing);
    QCOMPARE(l.actionEnabled ? l.action : QStringLiteral("-"), action);
  }

  // A click on an enabled row's button asks for its match; a disabled one
  // and a click beside the button do not.
  void rowButton() {
    MatchList list(MatchList::Context::withCategory);
    std::vector<wire::Match> ms = matches({"a", "b"});
    ms[1].p2 = placeholder("Ganador de Semifinal 2");
    list.setMatches(ms);
    list.resize(700, list.sizeHint().height());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.height(), 2 * MatchRowDelegate::rowHeight());
    QSignalSpy asked(&list, &MatchList::resultRequested);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.resultButtonRect(1).center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(0, 0)).center());
    QCOMPARE(asked.count(), 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.resultButtonRect(0).center());
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][0].value<wire::Match>().id, "a");
    // The keyboard reaches it too.
    list.setFocus();
    list.setCurrentIndex(list.model()->index(0, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(asked.count(), 2);
  }

  // Each row is a list item for assistive technology: its text names the
  // button and whether it can be pressed, and the enabled button is its
  // action; the keyboard presses it with Return, Enter or Space.
  void rowsWithoutTheMouse() {
    MatchList list(MatchList::Context::withCategory);
    list.setAccessibleName(QStringLiteral("Por jugar"));
    std::vector<wire::Match> ms = matches({"a", "b", "c"});
    ms[1].status = wire::MatchStatus::played;
    ms[1].p1_score = 2;
    ms[1].p2_score = 0;
    ms[1].winner_id = "pa";
    ms[2].p2 = placeholder("Ganador de Semifinal 2");
    list.setMatches(ms);
    list.resize(700, list.sizeHint().height());
    list.show();
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QSignalSpy asked(&list, &MatchList::resultRequested);

    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::List);
    QCOMPARE(nameOf(view), QStringLiteral("Por jugar"));
    QCOMPARE(view->childCount(), 3);
    const QStringList names{
        "Todo competidor · Grupo A · Ronda 1, Ana vs Bea. Resultado",
        "Todo competidor · Grupo A · Ronda 1, Ana vs Bea, 2-0. Corregir",
        "Todo competidor · Grupo A · Ronda 1, Ana vs Ganador de Semifinal 2. Resultado (no disponible)"};
    for (int i = 0; i < 3; ++i) {
      QAccessibleInterface* row = view->child(i);
      QVERIFY(row);
      QCOMPARE(row->role(), QAccessible::ListItem);
      QCOMPARE(nameOf(row), names[i]);
      QCOMPARE(row->parent(), view);
      QCOMPARE(view->indexOfChild(row), i);
      QVERIFY(row->rect().intersects(QRect(list.mapToGlobal(QPoint(0, 0)), list.size())));
    }
    QVERIFY(actionsOf(view->child(0)).contains("Resultado"));
    QVERIFY(actionsOf(view->child(1)).contains("Corregir"));
    QVERIFY(!actionsOf(view->child(2)).contains("Resultado"));
    QVERIFY(doAction(view->child(1), "Corregir"));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][0].value<wire::Match>().id, "b");
    view->child(2)->actionInterface()->doAction("Resultado");  // not offered: nothing
    QCOMPARE(asked.count(), 1);

    // The keyboard: the list takes the focus on its first row, the arrows
    // move, and the focused row's button shows its ring.
    list.setFocus(Qt::TabFocusReason);
    QCOMPARE(list.currentIndex().row(), 0);
    QCOMPARE(view->focusChild(), view->child(0));
    QVERIFY(view->child(0)->state().focused);
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(asked.count(), 2);
    QCOMPARE(asked[1][0].value<wire::Match>().id, "a");
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.currentIndex().row(), 2);
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(asked.count(), 2);  // its button is disabled
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Enter);
    QCOMPARE(asked.count(), 3);
    QCOMPARE(asked[2][0].value<wire::Match>().id, "b");

    // A row that goes takes its interface with it; the others are read anew.
    QAccessible::Id gone = QAccessible::uniqueId(view->child(2));
    list.setMatches({ms[0], ms[1]});
    QVERIFY(!QAccessible::accessibleInterface(gone));
    QCOMPARE(view->childCount(), 2);
    QCOMPARE(nameOf(view->child(1)), names[1]);
    QVERIFY(!view->child(2));
  }

  // The focus ring of the keyboard's row is painted over its button.
  void focusedRowShowsItsButton() {
    MatchList list(MatchList::Context::withoutCategory);
    list.setMatches(matches({"a", "b"}));
    list.resize(600, list.sizeHint().height());
    list.show();
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    auto ringPixels = [&](int row) {
      const QImage shot = list.viewport()->grab().toImage();
      const QRect button = list.resultButtonRect(row).adjusted(-2, -2, 2, 2);
      const QColor ring = Palette::brandStrong();
      int n = 0;
      for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
          const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
          if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) < 40) ++n;
        }
      }
      return n;
    };
    list.clearFocus();
    QCOMPARE(ringPixels(0), 0);
    list.setFocus(Qt::TabFocusReason);
    QVERIFY(ringPixels(0) > 20);
    QCOMPARE(ringPixels(1), 0);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(ringPixels(0), 0);
    QVERIFY(ringPixels(1) > 20);
  }

  // ---- the list model: a reload changes only what changed ----

  void modelUpdates_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("changedID");  // a match whose content changes
    QTest::addColumn<QString>("announced");
    QTest::newRow("same list") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << "" << "+0 -0 ~0 *0 !0";
    QTest::newRow("one match changed") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << "b"
                                       << "+0 -0 ~0 *1 !0";
    QTest::newRow("one played (gone)") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << ""
                                       << "+0 -1 ~0 *0 !0";
    QTest::newRow("two gone together") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "d"} << ""
                                       << "+0 -1 ~0 *0 !0";
    QTest::newRow("new ones in a run") << QStringList{"a", "d"} << QStringList{"a", "b", "c", "d"} << ""
                                       << "+1 -0 ~0 *0 !0";
    QTest::newRow("one moved up") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << ""
                                  << "+0 -0 ~1 *0 !0";
    QTest::newRow("gone, new and changed") << QStringList{"a", "b", "c"} << QStringList{"x", "a", "c"} << "c"
                                           << "+1 -1 ~0 *1 !0";
    QTest::newRow("from empty") << QStringList{} << QStringList{"a", "b"} << "" << "+1 -0 ~0 *0 !0";
    QTest::newRow("to empty") << QStringList{"a", "b"} << QStringList{} << "" << "+0 -1 ~0 *0 !0";
  }
  void modelUpdates() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, changedID);
    QFETCH(QString, announced);
    MatchListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto build = [](const QStringList& ids) {
      std::vector<wire::Match> out;
      for (const auto& id : ids) out.push_back(match(qPrintable(id)));
      return out;
    };
    model.setRows(build(before));
    ModelSignals seen(&model);
    auto next = build(after);
    for (auto& m : next) {
      if (QString::fromStdString(m.id) == changedID) m.p1_score = 2;
    }
    model.setRows(next);
    QCOMPARE(seen.summary(), announced);
    QCOMPARE(idsOf(model), after);
    for (size_t i = 0; i < next.size(); ++i) QVERIFY(model.rows()[i] == next[i]);
  }

  // Any reshuffle ends in the new list, through consistent signals.
  void modelReshuffles() {
    MatchListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QRandomGenerator random(16);
    for (int round = 0; round < 200; ++round) {
      std::vector<wire::Match> next;
      for (int id = 0; id < 30; ++id) {
        if (random.bounded(3) == 0) continue;
        wire::Match m = match(qPrintable(QString::number(id)));
        if (random.bounded(4) == 0) m.table_no = random.bounded(1, 5);
        next.push_back(std::move(m));
      }
      std::shuffle(next.begin(), next.end(), random);
      model.setRows(next);
      QCOMPARE(model.rows().size(), next.size());
      for (size_t i = 0; i < next.size(); ++i) QVERIFY(model.rows()[i] == next[i]);
    }
  }

  // ---- state pill ----

  void statePill_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("tone");
    auto row = [](const char* state, const char* label, Tone tone) {
      QTest::newRow(state) << state << label << static_cast<int>(tone);
    };
    row("draft", "Borrador", Tone::inkMuted);
    row("upcoming", "Próxima", Tone::info);
    row("open", "Inscripción abierta", Tone::info);
    row("full", "Cupo lleno", Tone::warning);
    row("closed", "Inscripción cerrada", Tone::inkMuted);
    row("pending", "Por empezar", Tone::inkMuted);
    row("in_progress", "En juego", Tone::live);
    row("finished", "Terminada", Tone::brandStrong);
  }
  void statePill() {
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(int, tone);
    const StatePill::State known = wire::enumOf<wire::CategoryState>(state.toStdString());
    QVERIFY(known);
    const StatePill::Look look = StatePill::look(known);
    QCOMPARE(look.label, label);
    QCOMPARE(static_cast<int>(look.tone), tone);
    StatePill pill(known);
    QCOMPARE(pill.accessibleName(), label);
    QVERIFY(pill.sizeHint().width() > QFontMetrics(pill.font()).horizontalAdvance(label) / 2);
  }

  // ---- cards ----

  void tableCard() {
    TableCard card;
    wire::DeskTable t;
    t.table_no = 4;
    t.queued = 2;
    t.current = match();
    t.current.p2 = placeholder(nullptr);
    card.setTable(t);
    QCOMPARE(card.titleLabel()->text(), "Mesa 4");
    QCOMPARE(card.queueLabel()->text(), "2 en cola");
    QCOMPARE(card.pairingLabel()->text(), "Ana vs Por definir");
    QVERIFY(!card.resultButton()->isHidden());
    QVERIFY(card.resultButton()->isEnabled());  // also with a side unknown
    QSignalSpy asked(&card, &TableCard::resultRequested);
    card.resultButton()->click();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked[0][0].value<wire::Match>().id, "m1");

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
    QTest::newRow("groups and bracket") << 12ll << 7ll << "Grupos de 4 · Llave de 8" << "Cargar resultados (3 de 12)"
                                        << false << QStringList{"8", "3/12", "1/7"};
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
    c.counts = {8, 1, 3, groupTotal, 1, bracketTotal};
    c.next_step.label = next.toStdString();
    if (blocked) c.next_step.blocked_reason = "falta algo";
    CategoryCard card;
    card.setCategory(c);
    QCOMPARE(card.accessibleName(), "Todo competidor");
    QCOMPARE(card.pill()->state(), StatePill::State(wire::CategoryState::inProgress));
    QCOMPARE(card.planLabel()->isHidden(), plan.isEmpty());
    QCOMPARE(card.progress()->texts(), counters);
    QCOMPARE(card.nextStepText(), next);
    QCOMPARE(card.nextStepMuted(), blocked);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const QLabel* nextLabel = card.nextStepLabel();
    QCOMPARE(nextLabel->palette().color(nextLabel->foregroundRole()), blocked ? Palette::inkMuted() : Palette::brandStrong());
    QVERIFY(card.heightForWidth(300) >= 128);
  }

  void tournamentHeader_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("venue");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("link");
    QTest::newRow("everything") << "2025-03-08" << "Gimnasio Municipal" << "https://sitio.test/quelvas/t1"
                                << "8 de marzo 2025 · Gimnasio Municipal · En juego" << true;
    QTest::newRow("no date") << "" << "Gimnasio Municipal" << "https://sitio.test/quelvas/t1"
                             << "· Gimnasio Municipal · En juego" << true;
    QTest::newRow("no date, no venue, no page") << "" << "" << "" << "· En juego" << false;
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
    t.status = *wire::enumOf<wire::TournamentStatus>(status.toStdString());
    TournamentHeader header;
    header.setTournament(t);
    QStringList shown, got;
    connect(&header, &TournamentHeader::moveRequested, this, [&](wire::TournamentStatus to) { got << kit::qs(to); });
    for (QPushButton* b : header.moveButtons()) {
      shown << b->text();
      b->click();
    }
    QCOMPARE(shown, buttons);
    QCOMPARE(got, asked);
    // While a move is on its way none takes a press.
    header.setMoving(true);
    for (QPushButton* b : header.moveButtons()) QVERIFY(!b->isEnabled());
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
    QTest::newRow("id with a slash and a query") << referees << "a/b?c#d"
                                                 << "https://sitio.test/admin/quelvas/a%2Fb%3Fc%23d";
    QTest::newRow("league, whatever the tournament") << league << "a/b" << "https://sitio.test/admin/ligas";
  }
  void onlinePages() {
    QFETCH(int, tool);
    QFETCH(QString, id);
    QFETCH(QString, page);
    qputenv("QUELVAS_SITIO", "https://sitio.test");
    QUrl url = OnlineToolSheet::pageFor(static_cast<OnlineToolSheet::Tool>(tool), id);
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(QUrl::FullyEncoded), page);
    qunsetenv("QUELVAS_SITIO");
  }

  // "Abrir en el navegador" opens the page and closes; Escape only closes.
  void onlineSheetButtons() {
    qputenv("QUELVAS_SITIO", "https://sitio.test");
    QList<QUrl> opened;
    UrlCatcher catcher(&opened);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QWidget host;
    host.show();
    auto* sheet = new OnlineToolSheet(OnlineToolSheet::Tool::referees, QStringLiteral("t1"), &host);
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
    const QRect closeAt(close->mapTo(sheet, QPoint(0, 0)), close->size());
    const QRect openAt(open->mapTo(sheet, QPoint(0, 0)), open->size());
    QCOMPARE(openAt.right(), sheet->width() - 24 - 1);  // at the trailing padding
    QVERIFY(closeAt.right() < openAt.left());
    QCOMPARE(closeAt.center().y(), openAt.center().y());  // one row
    QCOMPARE(close->width(), close->sizeHint().width());
    QCOMPARE(open->width(), open->sizeHint().width());
    QVERIFY(closeAt.left() > 24 + 100);  // room left before them
    sheet->reject();
    QTRY_VERIFY(!sheet);
  }

  void changesFromWeb() {
    QCOMPARE(ControlDeskView::changesFromWebText(1), "1 cambio de la web por revisar");
    QCOMPARE(ControlDeskView::changesFromWebText(2), "2 cambios de la web por revisar");
    QCOMPARE(ControlDeskView::changesFromWebText(31), "31 cambios de la web por revisar");
  }

  // ---- export file name ----

  void exportFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Abierto de Otoño" << "Abierto de Otoño.zavtorneo";
    QTest::newRow("a slash") << "Copa 1/2" << "Copa 1-2.zavtorneo";
    QTest::newRow("characters other systems refuse") << "a:b*c?\"d<e>f|g\\h" << "a-b-c--d-e-f-g-h.zavtorneo";
    QTest::newRow("control character") << "Copa\tfinal" << "Copa-final.zavtorneo";
    QTest::newRow("nothing left") << "  " << "torneo.zavtorneo";
    QTest::newRow("dots only") << ".." << "torneo.zavtorneo";
  }
  void exportFileName() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(ControlDeskView::exportFileNameFor(name), file);
  }
};

QTEST_MAIN(DeskPartsTest)
#include "desk_parts_test.moc"
