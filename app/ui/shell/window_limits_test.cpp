// The application's window at its limits, against the core of this build:
// long names never push a control out of the window, and the fields of a
// sheet that saves look as read-only as they are.
#include "app/ui/shell/window_testing.hpp"
#include "app/ui/style/text_testing.hpp"

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;

class WindowLimitsTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(open()); }

  // A tournament name of 120 characters and player names of 80 (the most
  // the core takes), with spaces or as one word: at the window's default
  // size and at its smallest, every button of the desk (the header's
  // "Finalizar torneo" and "Volver a inscripciones", each table's "Cargar
  // resultado", each waiting match's "Resultado") lies within the window
  // and within the scroll area that holds it; the names are cut with "…",
  // whole in their text, accessible name and tooltip; no label of the desk
  // or of the category's tabs cuts its letters (capital accents, descenders).
  void longNamesKeepControlsInTheWindow_data() {
    QTest::addColumn<QString>("words");
    QTest::newRow("words") << QStringLiteral("Campeonato Interregional de Tenis de Mesa ");
    QTest::newRow("one word") << QStringLiteral("Wolfeschlegelsteinhausenbergerdorff");
    QTest::newRow("capital accents") << QStringLiteral("Óscar Ñancupil Ágata Úrsula Quispe ");
  }
  void longNamesKeepControlsInTheWindow() {
    QFETCH(QString, words);
    const QString tournamentName = nameOf(words, 120);
    // Eight players in two groups, in play, two matches at tables.
    kit::testing::SeedPlan plan;
    plan.name = tournamentName;
    plan.date = QStringLiteral("2026-03-07");
    plan.status = QStringLiteral("in_progress");
    plan.tables = 2;
    plan.playerNames = [words](int i) { return nameOf(QString::number(i) + words, 80); };
    auto seeded = await(kit::testing::seedTournament(api(), plan));
    QVERIFY2(seeded, qPrintable(seeded ? QString() : seeded.error()));
    const QString id = seeded->tournamentID;
    const QString category = seeded->categoryIDs.first();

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
      QVERIFY2(cutLabels(window_.get()).isEmpty(), qPrintable(cutLabels(window_.get()).join(" | ")));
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
      QVERIFY2(cutLabels(window_.get()).isEmpty(),
               qPrintable(kit::tabLabel(tab) + ": " + cutLabels(window_.get()).join(" | ")));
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
    const kit::testing::Seeded seeded = seedInPlay(QStringLiteral("Campos %1").arg(QTest::currentDataTag()));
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

  void cleanupTestCase() { close(); }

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

QTEST_MAIN(WindowLimitsTest)
#include "window_limits_test.moc"
