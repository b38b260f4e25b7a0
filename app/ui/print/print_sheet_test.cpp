#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSpinBox>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/kit/testing/kit_testing.hpp"
#include "app/print/print_settings.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_dialog.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/print/print_testing.hpp"
#include "app/ui/sheets/sheets_testing.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/palette.hpp"

using namespace quelvas;
using namespace quelvas::print;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;
using Kind = PrintSheet::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

using testing::target;

// `page` for a printable page, a plain 404 for anything else.
QByteArray printAnswer(const QByteArray& request, const QByteArray& page) {
  if (!target(request).contains(" /v1/print/")) return kit::testing::httpAnswer(404, "404 page not found", "text/plain");
  return kit::testing::httpAnswer(200, page, "text/html; charset=utf-8");
}

}  // namespace

class PrintSheetTest : public QObject {
  Q_OBJECT

  kit::testing::Running core_;
  std::optional<testing::Seeded> made_;
  QTemporaryDir noServer_;

  PrintSheet* openSheet(std::vector<wire::Category> categories, kit::AppModel& model) {
    auto* sheet = new PrintSheet(QStringLiteral("Abierto de Otoño"), categories, model);
    sheet->open();
    return sheet;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // No print server: never the machine's own.
    qputenv("CUPS_SERVER", QFile::encodeName(noServer_.filePath("cups.sock")));
    QVERIFY(core_.start());
    // Two categories with their groups played; the first also with its
    // bracket.
    kit::testing::SeedPlan plan;
    plan.categories = 2;
    plan.playersPerCategory = 8;
    plan.playEvery = 1;
    made_ = testing::seed(core_.api(), plan);
    QVERIFY(made_);
    QVERIFY(testing::await(core_.api().generateBracket(kit::qs(made_->categories[0].id))));
  }

  // Opened, the sheet shows the first category's round sheet for round 1 on
  // its own; printing waits for the page.
  void opensOnTheFirstCategorysRoundSheet() {
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QCOMPARE(sheet->categoryPicker()->currentText(), QStringLiteral("Todo competidor"));
    QCOMPARE(sheet->kind(), Kind::roundSheet);
    QVERIFY(sheet->roundStepper()->isVisible());
    QCOMPARE(sheet->roundStepper()->text(), QStringLiteral("Ronda 1"));
    QVERIFY(!sheet->printButton()->isEnabled());
    QVERIFY(sheet->spinner()->isVisible());
    QVERIFY(ended.wait(kWait));
    QVERIFY(sheet->html());
    QVERIFY(sheet->printButton()->isEnabled());
    QVERIFY(!sheet->spinner()->isVisible());
    QVERIFY(!sheet->banner()->isVisible());
    QVERIFY(waitLoaded(sheet->preview()));
    QVERIFY(pageText(sheet->preview()).contains(QStringLiteral("Todo competidor")));
    sheet->closeButton()->click();
    QTRY_VERIFY(!sheet);
  }

  // Return and Enter in the pickers and on the buttons neither print nor
  // close: printing is Ctrl+P or its button.
  void returnPrintsNothing() {
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    QVERIFY(sheet->printButton()->isEnabled());
    const QString leak = returnEverywhere(sheet);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QVERIFY(!sheet->printDialog());
    sheet->closeButton()->click();
    QTRY_VERIFY(!sheet);
  }

  // Each kind of each category: the page, or the core's refusal over an
  // empty preview with printing disabled.
  void eachKind_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("shown");
    QTest::newRow("round sheet") << 0 << Kind::roundSheet << QString() << kit::testing::playerName(0);
    QTest::newRow("groups") << 0 << Kind::groups << QString() << "Grupo B";
    QTest::newRow("bracket") << 0 << Kind::bracket << QString() << "Final";
    QTest::newRow("groups of the second category") << 1 << Kind::groups << QString() << kit::testing::playerName(8);
    QTest::newRow("bracket of a category without one")
        << 1 << Kind::bracket << "la categoría todavía no tiene llave" << QString();
  }
  void eachKind() {
    QFETCH(int, category);
    QFETCH(Kind, kind);
    QFETCH(QString, refusal);
    QFETCH(QString, shown);
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    ended.clear();
    // A choice supersedes the load under way: one load ends after the last.
    bool chose = false;
    if (category != 0) {
      sheet->categoryPicker()->setCurrentIndex(category);
      chose = true;
    }
    if (kind != Kind::roundSheet) {
      QTest::mouseClick(sheet->kindButton(kind), Qt::LeftButton);
      chose = true;
    }
    QCOMPARE(sheet->roundStepper()->isVisible(), kind == Kind::roundSheet);
    if (chose) QVERIFY(ended.wait(kWait));
    if (refusal.isEmpty()) {
      QVERIFY(sheet->html());
      QVERIFY(sheet->printButton()->isEnabled());
      QVERIFY(waitLoaded(sheet->preview()));
      QVERIFY2(pageText(sheet->preview()).contains(shown), qPrintable(shown));
    } else {
      QCOMPARE(sheet->banner()->message(), refusal);
      QVERIFY(!sheet->html());
      QVERIFY(!sheet->printButton()->isEnabled());
      QVERIFY(!sheet->spinner()->isVisible());
      QVERIFY(sheet->preview()->html().isEmpty());
    }
    delete sheet;
  }

  // A switch of kind is one navigation of the view, in the process of the
  // page before: the page shown stays, under the spinner, until the next one
  // has loaded in its place. A failure leaves the empty panel.
  void aSwitchIsOneNavigation() {
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QVERIFY(waitLoaded(sheet->preview()));
    QWebEnginePage* page = sheet->preview()->view()->page();
    const qint64 process = page->renderProcessPid();
    QSignalSpy navigations(page, &QWebEnginePage::loadStarted);
    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    QVERIFY(sheet->spinner()->isVisible());
    QVERIFY(sheet->preview()->view()->isVisible());
    QVERIFY(pageText(sheet->preview()).contains(kit::testing::playerName(0)));  // still the round sheet
    QVERIFY(waitLoaded(sheet->preview()));
    QVERIFY(pageText(sheet->preview()).contains(QStringLiteral("Grupo B")));
    QCOMPARE(navigations.count(), 1);
    QCOMPARE(page->renderProcessPid(), process);  // no new page process to start

    sheet->categoryPicker()->setCurrentIndex(1);
    QVERIFY(waitLoaded(sheet->preview()));
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QTest::mouseClick(sheet->kindButton(Kind::bracket), Qt::LeftButton);
    QVERIFY(ended.wait(kWait));
    QVERIFY(!sheet->preview()->view()->isVisible());
    QVERIFY(!sheet->preview()->loaded());
    const QImage panel = sheet->preview()->grab().toImage();  // the palette's, not paper white
    QCOMPARE(panel.pixelColor(20, 20), Palette::surface1());
    delete sheet;
  }

  // Pages given while the view is still navigating to the one before: each
  // navigation ends before the next starts, and the last page given is the
  // one shown.
  void pagesGivenInARowEndOnTheLast() {
    PagePreview preview;
    preview.resize(600, 400);
    preview.show();
    auto pageOf = [](int i) { return QStringLiteral("<title>Hoja %1</title><p>hoja %1</p>").arg(i); };
    QWebEnginePage* page = preview.view()->page();
    // Navigations started and not ended; one started over another.
    QSet<QUrl> underWay;
    int started = 0;
    int overlapping = 0;
    int given = 1;
    connect(page, &QWebEnginePage::loadingChanged, &preview, [&](const QWebEngineLoadingInfo& info) {
      if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        underWay.remove(info.url());
        return;
      }
      ++started;
      overlapping += !underWay.isEmpty();
      underWay.insert(info.url());
      // The next page, while this one is on its way (twice right away).
      if (given < 6) preview.setHtml(pageOf(++given));
      if (given < 6) preview.setHtml(pageOf(++given));
    });
    preview.setHtml(pageOf(1));
    QVERIFY(QTest::qWaitFor([&] { return preview.loaded() && underWay.isEmpty(); }, kWait));
    QCOMPARE(given, 6);
    QCOMPARE(preview.view()->title(), QStringLiteral("Hoja 6"));
    QCOMPARE(overlapping, 0);
    // The same page again is no navigation.
    const int before = started;
    preview.setHtml(pageOf(6));
    QVERIFY(preview.loaded());
    QCOMPARE(started, before);
  }

  // The kind follows its segment's checked state: assistive technology's
  // "Toggle" and the keyboard choose it as a click does.
  void kindFollowsItsSegment() {
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    QVERIFY(doAction(QAccessible::queryAccessibleInterface(sheet->kindButton(Kind::groups)),
                     QAccessibleActionInterface::toggleAction()));
    QCOMPARE(sheet->kind(), Kind::groups);
    QVERIFY(!sheet->roundStepper()->isVisible());
    QVERIFY(ended.wait(kWait));
    QVERIFY(sheet->html() && sheet->html()->contains(QStringLiteral("Grupo B")));
    QVERIFY(waitLoaded(sheet->preview()));
    sheet->kindButton(Kind::bracket)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->kindButton(Kind::bracket), Qt::Key_Space);
    QCOMPARE(sheet->kind(), Kind::bracket);
    QVERIFY(ended.wait(kWait));
    QVERIFY(waitLoaded(sheet->preview()));
    QVERIFY(pageText(sheet->preview()).contains(QStringLiteral("Final")));
    delete sheet;
  }

  // After a failure the banner stays, without spinner, until the next load
  // ends; a success clears it.
  void failureBannerStaysUntilTheNextLoadEnds() {
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    sheet->categoryPicker()->setCurrentIndex(1);
    QVERIFY(ended.wait(kWait));
    QTest::mouseClick(sheet->kindButton(Kind::bracket), Qt::LeftButton);
    QVERIFY(ended.wait(kWait));
    QCOMPARE(sheet->banner()->message(), QStringLiteral("la categoría todavía no tiene llave"));

    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    QVERIFY(sheet->banner()->isVisible());
    QVERIFY(!sheet->spinner()->isVisible());
    QVERIFY(!sheet->printButton()->isEnabled());
    QVERIFY(ended.wait(kWait));
    QVERIFY(!sheet->banner()->isVisible());
    QVERIFY(sheet->printButton()->isEnabled());
    delete sheet;
  }

  // Without categories nothing is asked for: the spinner stays and printing
  // stays off; Ctrl+P opens nothing.
  void withoutCategoriesNothingLoads() {
    testing::ScriptedCore fake([](const QByteArray&) { return kit::testing::httpAnswer(404, ""); });
    QVERIFY(fake.start());
    auto pagesAsked = [&] {
      return std::count_if(fake.server.requests.cbegin(), fake.server.requests.cend(),
                           [](const QByteArray& r) { return target(r).contains(" /v1/print/"); });
    };
    QPointer<PrintSheet> sheet = openSheet({}, fake.model);
    QCOMPARE(sheet->categoryPicker()->count(), 0);
    QVERIFY(sheet->spinner()->isVisible());
    QVERIFY(!sheet->printButton()->isEnabled());
    QSignalSpy asked(sheet, &PrintSheet::printDialogOpened);
    QTest::keyClick(sheet, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!sheet->printDialog());
    QCOMPARE(asked.size(), 0);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet);
    QCOMPARE(pagesAsked(), 0);
  }

  // The round goes with the round sheet only; coming back to it sends the
  // round last chosen. The stepper stays within 1 to 20.
  void roundIsSentWithTheRoundSheetOnly() {
    QByteArray page = "<html><body><p>hoja</p></body></html>";
    testing::ScriptedCore fake([&](const QByteArray& request) { return printAnswer(request, page); });
    QVERIFY(fake.start());
    QPointer<PrintSheet> sheet = openSheet({testing::category("c-1", "Única")}, fake.model);
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    sheet->roundStepper()->setValue(3);
    QVERIFY(ended.wait(kWait));
    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    QVERIFY(ended.wait(kWait));
    QTest::mouseClick(sheet->kindButton(Kind::roundSheet), Qt::LeftButton);
    QVERIFY(ended.wait(kWait));
    QList<QByteArray> prints;
    for (const auto& r : fake.server.requests) {
      if (target(r).contains("/v1/print/")) prints << target(r);
    }
    QCOMPARE(prints, (QList<QByteArray>{"GET /v1/print/round-sheet?category_id=c-1&round=1 HTTP/1.1",
                                        "GET /v1/print/round-sheet?category_id=c-1&round=3 HTTP/1.1",
                                        "GET /v1/print/groups?category_id=c-1 HTTP/1.1",
                                        "GET /v1/print/round-sheet?category_id=c-1&round=3 HTTP/1.1"}));
    sheet->roundStepper()->setValue(25);
    QCOMPARE(sheet->roundStepper()->value(), 20);
    sheet->roundStepper()->setValue(0);
    QCOMPARE(sheet->roundStepper()->value(), 1);
    delete sheet;
  }

  // Pages of up to 4 MiB show, also over the 2 MB the view's own HTML setter
  // takes; a larger one is refused with its text.
  void largePages_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("3 MB") << qint64(3'000'000) << QString();
    QTest::newRow("4 MiB") << kit::Api::kMaxPage << QString();
    QTest::newRow("4 MiB + 1") << kit::Api::kMaxPage + 1 << "La página para imprimir pasa de 4 MiB.";
  }
  void largePages() {
    QFETCH(qint64, size);
    QFETCH(QString, refusal);
    QByteArray head = "<html><head><title>Grande</title></head><body><p>Planilla grande ñandú</p><!--";
    QByteArray tail = "--></body></html>";
    QByteArray page = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(page.size(), size);
    testing::ScriptedCore fake([&](const QByteArray& request) { return printAnswer(request, page); });
    QVERIFY(fake.start());
    QPointer<PrintSheet> sheet = openSheet({testing::category("c-1", "Única")}, fake.model);
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    if (refusal.isEmpty()) {
      QVERIFY(waitLoaded(sheet->preview()));
      QCOMPARE(sheet->preview()->view()->title(), QStringLiteral("Grande"));
      QCOMPARE(pageText(sheet->preview()).trimmed(), QStringLiteral("Planilla grande ñandú"));
    } else {
      QCOMPARE(sheet->banner()->message(), refusal);
      QVERIFY(!sheet->printButton()->isEnabled());
    }
    delete sheet;
  }

  // The page runs no script, reaches nothing outside itself and cannot be
  // navigated away from.
  void thePageStaysInside() {
    kit::testing::ScriptedServer outside([](const QByteArray&) { return kit::testing::httpAnswer(200, "x"); });
    QString there = QStringLiteral("http://127.0.0.1:%1").arg(outside.serverPort());
    PagePreview preview;
    preview.resize(600, 400);
    preview.show();
    preview.setHtml(QStringLiteral("<html><head><title>Hoja</title>"
                                   "<link rel=stylesheet href='%1/estilo.css'>"
                                   "<script>document.title = 'con script'</script></head>"
                                   "<body><img src='%1/logo.png'><iframe src='%1/marco'></iframe>"
                                   "<a href='%1/fuera'>fuera</a></body></html>")
                        .arg(there));
    QVERIFY(waitLoaded(&preview));
    QCOMPARE(preview.view()->title(), QStringLiteral("Hoja"));
    QUrl shown = preview.view()->url();
    QCOMPARE(shown.scheme(), QStringLiteral("quelvas-hoja"));

    // Sent elsewhere, the page stays; the next page given still shows.
    preview.view()->load(QUrl(there + "/otra"));
    preview.setHtml(QStringLiteral("<title>Segunda</title>"));
    QVERIFY(waitLoaded(&preview));
    QCOMPARE(preview.view()->title(), QStringLiteral("Segunda"));
    QCOMPARE(outside.requests.size(), 0);
  }

  // "Imprimir…" and Ctrl+P open the print dialog on the sheet, in Spanish,
  // at once (here no print server runs: it says so and offers the PDF
  // file); printing to a PDF file writes the page. The dialog is used with
  // the keyboard: Return presses nothing, Escape cancels, Ctrl+Return and
  // Ctrl+P print.
  void printsToPdf() {
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    QVERIFY(waitLoaded(sheet->preview()));

    QSignalSpy opened(sheet, &PrintSheet::printDialogOpened);
    QTest::mouseClick(sheet->printButton(), Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    QPointer<PrintDialog> dialog = sheet->printDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QSignalSpy read(dialog.data(), &PrintDialog::printersRead);
    QVERIFY(read.wait(kWait));
    QVERIFY2(dialog->banner()->message().startsWith(QStringLiteral("El servicio de impresión (CUPS) no está en marcha: ")),
             qPrintable(dialog->banner()->message()));
    QCOMPARE(dialog->destination()->count(), 1);
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Imprimir a archivo (PDF)"));
    // What a PDF file holds as it is: no copies, no odd or even pages.
    QVERIFY(dialog->shows(dialog->fileField()));
    QVERIFY(!dialog->shows(dialog->copies()));
    QVERIFY(!dialog->shows(dialog->pageSet()));
    // Margins of 28 pt, upright.
    QCOMPARE(dialog->job().layout.margins(QPageLayout::Point), QMarginsF(28, 28, 28, 28));
    QCOMPARE(dialog->job().layout.orientation(), QPageLayout::Portrait);
    // Every field is named for assistive technology.
    for (QWidget* field : dialog->findChildren<QWidget*>()) {
      if (!field->isVisible() || !(field->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(field) ||
          qobject_cast<QAbstractSpinBox*>(field->parentWidget())) {
        continue;  // a button says its text; a number field's own text field is the field's
      }
      QVERIFY2(!field->accessibleName().isEmpty(), field->metaObject()->className());
    }
    const QString leak = returnEverywhere(dialog);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(opened.size(), 2);
    dialog = sheet->printDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());

    QTemporaryDir dir;
    const QString file = dir.filePath("ronda.pdf");
    dialog->fileField()->setText(file);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), dialog.data());
    dialog->fileField()->setFocus();
    QTest::keyClick(dialog->fileField(), Qt::Key_Return, Qt::ControlModifier);
    // It closes once it has counted the pages; the print goes on.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!printed.isEmpty(), 60000);
    QCOMPARE(printed.first().first().toBool(), true);
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + file);
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    QCOMPARE(checkSheets(file), 1);
    // Text and lines, not pictures of them: the page's words can be selected
    // and searched, and the file is small.
    const QStringList pages = pagesText(file);
    QVERIFY2(pages.value(0).contains(compact(QStringLiteral("Planilla · Ronda 1"))), qPrintable(pages.value(0)));
    QVERIFY(pages.value(0).contains(compact(QStringLiteral("Todo competidor"))));
    QVERIFY2(pdf.size() < 200 * 1024, qPrintable(QString::number(pdf.size())));

    // One print at a time.
    printed.clear();
    QVERIFY(sheet->print(pdfJob(dir.filePath("otra.pdf"))));
    QVERIFY(!sheet->print(pdfJob(dir.filePath("otra.pdf"))));
    QVERIFY(printed.wait(60000));
    delete sheet;
  }

  // The print dialog proposes where the last print went, as the PDF file
  // one named after the sheet shown (the tournament, the category and the
  // kind) in the folder of the last PDF; the other choices (copies,
  // orientation, pages) start afresh. Where a PDF went is said.
  void printSettingsAreKept() {
    PrintSettings::shared().reset();
    QTemporaryDir dir;
    auto openDialog = [&](PrintSheet* sheet) -> PrintDialog* {
      if (!QTest::qWaitFor([&] { return sheet->html().has_value(); }, kWait)) return nullptr;
      QTest::mouseClick(sheet->printButton(), Qt::LeftButton);
      PrintDialog* dialog = sheet->printDialog();
      if (!dialog) return nullptr;
      QSignalSpy read(dialog, &PrintDialog::printersRead);
      return read.wait(kWait) ? dialog : nullptr;
    };

    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    QVERIFY(QTest::qWaitFor([&] { return sheet->html().has_value(); }, kWait));
    QVERIFY(waitLoaded(sheet->preview()));  // printed below
    PrintDialog* dialog = openDialog(sheet);
    QVERIFY(dialog);
    QCOMPARE(dialog->fileField()->text(),
             QDir::home().filePath("Abierto de Otoño - Todo competidor - Planilla de ronda 1.pdf"));
    // To a PDF file of the organiser's naming, landscape, page 1 only.
    dialog->fileField()->setText(dir.filePath("mi planilla.pdf"));
    dialog->orientation()->setCurrentIndex(1);
    dialog->pages()->setCurrentIndex(1);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(printed.wait(60000));
    QVERIFY(QFile::exists(dir.filePath("mi planilla.pdf")));
    QList<QSizeF> sizes;
    QCOMPARE(pagesText(dir.filePath("mi planilla.pdf"), &sizes).size(), 1);
    QVERIFY(sizes.first().width() > sizes.first().height());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + dir.filePath("mi planilla.pdf"));
    QVERIFY(sheet->savedNote()->isVisible());
    delete sheet;

    // The next print, of another sheet: the PDF file again, this sheet's.
    sheet = openSheet(made_->categories, core_.model());
    QVERIFY(QTest::qWaitFor([&] { return sheet->html().has_value(); }, kWait));
    QTest::mouseClick(sheet->kindButton(Kind::bracket), Qt::LeftButton);
    dialog = openDialog(sheet);
    QVERIFY(dialog);
    QVERIFY(dialog->toFile());
    QCOMPARE(dialog->fileField()->text(), dir.filePath("Abierto de Otoño - Todo competidor - Llave.pdf"));
    QCOMPARE(dialog->orientation()->currentText(), QStringLiteral("Vertical"));
    QCOMPARE(dialog->pages()->currentText(), QStringLiteral("Todas"));
    QCOMPARE(dialog->job().ranges, QPageRanges());
    dialog->reject();
    delete sheet;
    PrintSettings::shared().reset();
  }

  // The PDF file as typed: "~" is the home folder, a bare name goes to the
  // folder proposed, ".pdf" is added. What keeps the file from being
  // written is said in Spanish in the dialog, which stays open, before
  // anything is written; a file that is there is replaced only once the
  // organiser says so. ("%h": the home folder; "%t": a folder of the test's.)
  void thePdfFileAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("savedAs");  // empty: nothing is written
    QTest::addColumn<QString>("said");     // in the dialog, when nothing is written
    QTest::addColumn<int>("answer");       // to "¿Reemplazar…?": 0 not asked, 1 "Cancelar", 2 "Reemplazar"
    QTest::newRow("a name without .pdf") << "informe" << "%h/informe.pdf" << "" << 0;
    QTest::newRow("~ and a name") << "~/informe" << "%h/informe.pdf" << "" << 0;
    QTest::newRow("~, a folder and .PDF") << "~/sub/Informe.PDF" << "%h/sub/Informe.PDF" << "" << 0;
    QTest::newRow("spaces around") << "  %t/hoja  " << "%t/hoja.pdf" << "" << 0;
    QTest::newRow("nothing") << "   " << ""
                             << "Escribe el nombre del archivo PDF, o elígelo con «Elegir…»." << 0;
    QTest::newRow("a folder that is not there")
        << "%t/no-hay/hoja.pdf" << "" << "No se puede guardar el PDF: la carpeta «%t/no-hay» no existe." << 0;
    QTest::newRow("a file where a folder goes")
        << "%t/nota.txt/hoja.pdf" << "" << "No se puede guardar el PDF: «%t/nota.txt» no es una carpeta." << 0;
    QTest::newRow("a folder") << "%t/sub" << ""
                              << "«%t/sub» es una carpeta: escribe también el nombre del archivo PDF." << 0;
    QTest::newRow("~ alone") << "~" << "" << "«%h» es una carpeta: escribe también el nombre del archivo PDF."
                             << 0;
    QTest::newRow("a folder that takes no file")
        << "/sys/hoja.pdf" << "" << "No se puede guardar el PDF: no hay permiso para escribir en «/sys»." << 0;
    QTest::newRow("a file that is there, kept") << "%t/hecha.pdf" << "" << "" << 1;
    QTest::newRow("a file that is there, replaced") << "%t/hecha" << "%t/hecha.pdf" << "" << 2;
  }
  void thePdfFileAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, savedAs);
    QFETCH(QString, said);
    QFETCH(int, answer);
    PrintSettings::shared().reset();
    QTemporaryDir home;
    QTemporaryDir dir;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    QVERIFY(QDir(home.path()).mkdir("sub") && QDir(dir.path()).mkdir("sub"));
    const QByteArray old = "un PDF de antes";
    for (const char* name : {"nota.txt", "hecha.pdf"}) {
      QFile f(dir.filePath(QString::fromLatin1(name)));
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    auto fill = [&](QString text) {
      return text.replace(QLatin1String("%h"), home.path()).replace(QLatin1String("%t"), dir.path());
    };

    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    auto cleanUp = qScopeGuard([&] { delete sheet.data(); });
    QVERIFY(QTest::qWaitFor([&] { return sheet->html().has_value(); }, kWait));
    QVERIFY(waitLoaded(sheet->preview()));
    sheet->printButton()->click();
    QPointer<PrintDialog> dialog = sheet->printDialog();
    QVERIFY(dialog);
    QSignalSpy read(dialog.data(), &PrintDialog::printersRead);
    QVERIFY(read.wait(kWait));
    QVERIFY(dialog->toFile());
    dialog->fileField()->setText(fill(typed));
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    if (answer > 0) {
      QTRY_VERIFY(dialog->replaceQuestion() && dialog->replaceQuestion()->isVisible());
      QMessageBox* question = dialog->replaceQuestion();
      QCOMPARE(question->text(), QStringLiteral("¿Reemplazar «hecha.pdf»?"));
      // Return picks the safe choice.
      QCOMPARE(question->defaultButton()->text(), QStringLiteral("Cancelar"));
      for (QAbstractButton* button : question->buttons()) {
        if (button->text() == (answer == 1 ? QStringLiteral("Cancelar") : QStringLiteral("Reemplazar"))) button->click();
      }
    }
    if (savedAs.isEmpty()) {
      QVERIFY(dialog && dialog->isVisible());
      QTRY_VERIFY(!dialog->replaceQuestion());
      if (!said.isEmpty()) QCOMPARE(dialog->banner()->message(), fill(said));
      QVERIFY(!sheet->preview()->printing());
      QVERIFY(printed.isEmpty());
      QFile kept(dir.filePath("hecha.pdf"));
      QVERIFY(kept.open(QIODevice::ReadOnly));
      QCOMPARE(kept.readAll(), old);
      dialog->reject();
      return;
    }
    QVERIFY(printed.wait(kWait));
    QVERIFY2(printed.first().first().toBool(), qPrintable(printed.first().at(1).toString()));
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + fill(savedAs));
    const QStringList pages = pagesText(fill(savedAs));
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(compact(QStringLiteral("Planilla · Ronda 1"))));
  }

  // Only a destination that a print got to is proposed again: after a PDF
  // whose folder went away before it was written (said in Spanish), the
  // next print proposes the folder of the last PDF that was saved.
  void onlyWhereAPrintGotIsProposedAgain() {
    PrintSettings::shared().reset();
    QTemporaryDir good;
    QTemporaryDir gone;
    QPointer<PrintSheet> sheet = openSheet(made_->categories, core_.model());
    auto cleanUp = qScopeGuard([&] { delete sheet.data(); });
    QVERIFY(QTest::qWaitFor([&] { return sheet->html().has_value(); }, kWait));
    QVERIFY(waitLoaded(sheet->preview()));
    auto printTo = [&](const QString& file, bool removeFolder) -> PrintDialog* {
      sheet->printButton()->click();
      PrintDialog* dialog = sheet->printDialog();
      if (!dialog) return nullptr;
      QSignalSpy read(dialog, &PrintDialog::printersRead);
      if (!read.wait(kWait)) return nullptr;
      dialog->fileField()->setText(file);
      // The folder goes (a memory stick taken out) once the dialog has
      // found it there.
      if (removeFolder) {
        connect(dialog, &PrintDialog::checkingChanged, dialog, [&](bool on) {
          if (on) QDir(QFileInfo(file).absolutePath()).removeRecursively();
        });
      }
      QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
      dialog->printButton()->click();
      return printed.wait(kWait) ? dialog : nullptr;
    };
    QVERIFY(printTo(good.filePath("ronda.pdf"), false));
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + good.filePath("ronda.pdf"));
    const QString lost = gone.filePath("carpeta/ronda.pdf");
    QVERIFY(QDir(gone.path()).mkdir("carpeta"));
    QVERIFY(printTo(lost, true));
    QCOMPARE(sheet->banner()->message(),
             QStringLiteral("No se pudo guardar el PDF: la carpeta «%1» no existe.").arg(gone.filePath("carpeta")));
    sheet->printButton()->click();
    PrintDialog* dialog = sheet->printDialog();
    QVERIFY(dialog);
    QSignalSpy read(dialog, &PrintDialog::printersRead);
    QVERIFY(read.wait(kWait));
    QCOMPARE(dialog->fileField()->text(), good.filePath(pdfFileName(sheet->title())));
    dialog->reject();
    PrintSettings::shared().reset();
  }
};

QTEST_MAIN(PrintSheetTest)
#include "print_sheet_test.moc"
