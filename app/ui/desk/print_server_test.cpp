#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "app/kit/testing/kit_testing.hpp"
#include "app/ui/desk/page_preview.hpp"
#include "app/ui/desk/print_job.hpp"
#include "app/ui/desk/print_server_testing.hpp"
#include "app/ui/desk/print_settings.hpp"
#include "app/ui/desk/print_sheet.hpp"
#include "app/ui/desk/print_testing.hpp"
#include "app/ui/desk/sheets_testing.hpp"

// Printing to a printer, through the print sheet and the print dialog, to a
// print server started here (a queue that writes the PDF it would print),
// read back page by page; and that server paused, stopped, or without the
// queue, under the open dialog.

using namespace quelvas;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;
using Kind = PrintSheet::Kind;

namespace {

enum class Choice { oddPages, evenPages, rangeOdd, twoCopies };

// For each page of `pages`, a piece of its text found on no other page.
QStringList marksOf(const QStringList& pages) {
  QStringList marks;
  for (int i = 0; i < pages.size(); ++i) {
    QString found;
    for (qsizetype at = pages[i].size() / 2; at + 16 <= pages[i].size() && found.isEmpty(); at += 7) {
      const QString piece = pages[i].mid(at, 16);
      bool unique = true;
      for (int j = 0; j < pages.size() && unique; ++j) unique = j == i || !pages[j].contains(piece);
      if (unique) found = piece;
    }
    marks << found;
  }
  return marks;
}

// Which of the sheet's pages (numbered from 1) each printed page holds, by
// their marks; empty text when a page holds none.
QList<QList<int>> pagesHeld(const QStringList& printed, const QStringList& marks) {
  QList<QList<int>> held;
  for (const QString& page : printed) {
    QList<int> in;
    for (int i = 0; i < marks.size(); ++i) {
      if (page.contains(marks[i])) in << i + 1;
    }
    held << in;
  }
  return held;
}

// The pages of a printed PDF (compacted), without the time they were made.
QStringList printedPages(const QString& file, QList<QSizeF>* sizes = nullptr) {
  static const QRegularExpression stamp(QStringLiteral("Impresoel\\d\\d-\\d\\d-\\d{4}\\d\\d:\\d\\d"));
  QStringList pages = pagesText(file, sizes);
  for (QString& page : pages) page.remove(stamp);
  return pages;
}

QAbstractButton* buttonText(QWidget* in, const QString& text) {
  for (auto* b : in->findChildren<QAbstractButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

}  // namespace

class PrintServerTest : public QObject {
  Q_OBJECT

  kit::testing::Running core_;
  PrintServer server_;
  std::vector<wire::Category> categories_;
  QStringList reference_;  // the groups sheet's pages, printed to a file
  QTemporaryDir dir_;
  int fileCount_ = 0;

  QString newFile() { return dir_.filePath(QStringLiteral("hoja-%1.pdf").arg(++fileCount_)); }

  PrintSheet* openSheet() {
    auto* sheet = new PrintSheet(QStringLiteral("Abierto de Otoño"), categories_, core_.model());
    sheet->open();
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    if (!ended.wait(kWait)) return nullptr;
    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    if (!ended.wait(kWait) || !waitLoaded(sheet->preview())) return nullptr;
    return sheet;
  }

  // "Imprimir…" pressed; the print dialog once the print server answered.
  static PrintDialog* openDialog(PrintSheet* sheet) {
    QSignalSpy asked(sheet, &PrintSheet::printServiceAsked);
    // (Pressed, not clicked: a click right after a dialog closed is the
    // sheet's to swallow.)
    sheet->printButton()->click();
    if (!asked.wait(kWait)) return nullptr;
    auto* dialog = qobject_cast<PrintDialog*>(sheet->printDialog());
    return dialog && QTest::qWaitFor([&] { return dialog->isVisible(); }, kWait) ? dialog : nullptr;
  }
  static bool choosePrinter(QPrintDialog* dialog, const QString& name) {
    auto* list = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    const int at = list ? list->findText(name) : -1;
    if (at < 0) return false;
    list->setCurrentIndex(at);
    return true;
  }
  // Presses "Imprimir" on `dialog`, set to the queue "Sala", and reads back
  // the pages the queue printed; nothing when the print failed or never came.
  std::optional<QStringList> printOnSala(PrintSheet* sheet, QPrintDialog* dialog) {
    const QString out = server_.output(QStringLiteral("Sala"));
    QFile::remove(out);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    pressPrint(dialog);
    if (!printed.wait(kWait)) return std::nullopt;
    if (!printed.first().first().toBool()) {
      qWarning("%s", qPrintable(printed.first().at(1).toString()));
      return std::nullopt;
    }
    if (!server_.waitPrinted(QStringLiteral("Sala"))) return std::nullopt;
    return printedPages(out);
  }

  static void pressPrint(QPrintDialog* dialog) {
    dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)->button(QDialogButtonBox::Ok)->click();
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // Before anything asks the print system which server to use.
    if (!server_.start()) QSKIP(qPrintable("no print server on this machine: " + server_.why()));
    QVERIFY(server_.addQueue(QStringLiteral("Sala")));
    QVERIFY(core_.start());
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 48;
    plan.groupSize = 3;
    plan.playEvery = 1;
    auto made = testing::seed(core_.api(), plan);
    QVERIFY(made);
    categories_ = made->categories;

    // The sheet as printed to a file: what the printer is to receive.
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    const QString file = newFile();
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, file);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    QVERIFY(sheet->printTo(&printer));
    QVERIFY(printed.wait(kWait));
    reference_ = printedPages(file);
    QVERIFY2(reference_.size() >= 3, qPrintable(QString::number(reference_.size())));
    const QStringList marks = marksOf(reference_);
    QVERIFY(!marks.contains(QString()));
  }

  void init() { PrintSettings::shared().reset(); }

  // Each choice of the print dialog reaches the printer: what it printed
  // holds the pages chosen, in the order chosen.
  void choicesReachThePrinter_data() {
    QTest::addColumn<Choice>("choice");
    QTest::newRow("odd pages") << Choice::oddPages;
    QTest::newRow("even pages") << Choice::evenPages;
    QTest::newRow("pages 2 to 3, odd") << Choice::rangeOdd;
    QTest::newRow("two copies") << Choice::twoCopies;
  }
  void choicesReachThePrinter() {
    QFETCH(Choice, choice);
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    auto* pageSet = dialog->findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
    QVERIFY(pageSet);
    const int n = int(reference_.size());
    QList<QList<int>> expected;
    switch (choice) {
      case Choice::oddPages:
        pageSet->setCurrentIndex(1);
        for (int p = 1; p <= n; p += 2) expected << QList<int>{p};
        break;
      case Choice::evenPages:
        pageSet->setCurrentIndex(2);
        for (int p = 2; p <= n; p += 2) expected << QList<int>{p};
        // The print system adds a blank back to an odd count of pages, so
        // that the sheets turned over come out in pairs.
        if (n % 2 == 1) expected << QList<int>{};
        break;
      case Choice::rangeOdd:
        dialog->findChild<QRadioButton*>(QStringLiteral("printRange"))->setChecked(true);
        dialog->findChild<QSpinBox*>(QStringLiteral("from"))->setValue(2);
        dialog->findChild<QSpinBox*>(QStringLiteral("to"))->setValue(3);
        pageSet->setCurrentIndex(1);
        expected << QList<int>{3};
        break;
      case Choice::twoCopies:
        dialog->findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(2);
        dialog->findChild<QCheckBox*>(QStringLiteral("collate"))->setChecked(true);
        for (int copy = 0; copy < 2; ++copy) {
          for (int p = 1; p <= n; ++p) expected << QList<int>{p};
        }
        break;
    }
    const auto pages = printOnSala(sheet.get(), dialog);
    QVERIFY(pages);
    QCOMPARE(pagesHeld(*pages, marksOf(reference_)), expected);
  }

  // The next print starts from the shared settings again: the copies
  // chosen for one print are not proposed for the next; the printer is.
  void eachPrintStartsFresh() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    dialog->findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(2);
    const auto printed = printOnSala(sheet.get(), dialog);
    QVERIFY(printed);
    const QStringList& pages = *printed;
    QVERIFY(!pages.isEmpty() && pages.size() % 2 == 0);  // two copies
    QCOMPARE(pages.mid(0, pages.size() / 2), pages.mid(pages.size() / 2));

    dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("printers"))->currentText(), QStringLiteral("Sala"));
    QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("copies"))->value(), 1);
    QCOMPARE(dialog->printer()->pageLayout().orientation(), QPageLayout::Portrait);
    QCOMPARE(dialog->printer()->copyCount(), 1);
    dialog->reject();
  }

  // While a print dialog is open, "Imprimir…" does nothing: pressed as a
  // screen reader does, or with Ctrl+P. The dialog open prints as chosen.
  void oneDialogAtATime() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(sheet->printButton());
    QVERIFY(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::keyClick(sheet.get(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(sheet->findChildren<QPrintDialog*>().size(), 1);
    QCOMPARE(sheet->printDialog(), dialog);
    QVERIFY(sheet->printButton()->isEnabled());  // not asking the server either

    const auto pages = printOnSala(sheet.get(), dialog);
    QVERIFY(pages);
    QCOMPARE(*pages, reference_);
  }

  // A print server that does not answer never holds the window: asked
  // before the dialog opens, and again before it prints, it is said in
  // Spanish, and the PDF is offered and saved.
  void aServerThatHangsNeverHoldsTheWindow() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto resume = qScopeGuard([&] { server_.resume(); });
    // The window's own clock: it ticks only while the window answers.
    int ticks = 0;
    QTimer clock;
    connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(100);

    // Before the dialog opens.
    QVERIFY(server_.pause());
    QSignalSpy asked(sheet.get(), &PrintSheet::printServiceAsked);
    QTest::mouseClick(sheet->printButton(), Qt::LeftButton);
    QVERIFY(!sheet->printButton()->isEnabled());
    QVERIFY(asked.wait(kWait));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(!sheet->findChild<QPrintDialog*>());
    auto* box = qobject_cast<QMessageBox*>(sheet->printDialog());
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->text(), printServiceSilent());
    QVERIFY(box->text().startsWith(QStringLiteral("El servicio de impresión no responde: ")));
    QAbstractButton* save = buttonText(box, QStringLiteral("Guardar PDF…"));
    QVERIFY(save);
    save->click();
    auto* files = qobject_cast<QFileDialog*>(sheet->printDialog());
    QVERIFY(files);
    QTRY_VERIFY(files->isVisible());
    const QString file = newFile();
    files->selectFile(file);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    QMetaObject::invokeMethod(files, "accept");
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + file);
    QVERIFY(sheet->savedNote()->isVisible());
    QCOMPARE(printedPages(file), reference_);

    // Before the dialog prints to a printer.
    QVERIFY(server_.resume());
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    QVERIFY(server_.pause());
    ticks = 0;
    pressPrint(dialog);
    QMessageBox* said = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          said = dialog->findChild<QMessageBox*>();
          return said && said->isVisible();
        },
        kWait));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(said->text(), printServiceSilent());
    QVERIFY(dialog->isVisible());
    QAbstractButton* toFile = buttonText(said, QStringLiteral("Guardar como PDF"));
    QVERIFY(toFile);
    toFile->click();
    QVERIFY(dialog->toFile());
    const QString second = newFile();
    dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(second);
    printed.clear();
    pressPrint(dialog);  // still paused: a file needs no print server
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(printedPages(second), reference_);
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + second);
  }

  // A stopped print server and a deleted queue are told apart, in Spanish,
  // with what to do; with the server stopped the dialog still saves PDFs.
  void aStoppedServerAndAGoneQueueAreToldApart() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto restore = qScopeGuard([&] {
      if (!server_.running()) server_.start();
      server_.addQueue(QStringLiteral("Sala"));
    });

    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    QVERIFY(server_.removeQueue(QStringLiteral("Sala")));
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    pressPrint(dialog);
    QVERIFY(printed.wait(kWait));
    QVERIFY(!printed.first().first().toBool());
    QCOMPARE(sheet->banner()->message(), printerGone(QStringLiteral("Sala")));
    QVERIFY(sheet->banner()->message().contains(QStringLiteral("«Sala» ya no está")));

    QVERIFY(server_.addQueue(QStringLiteral("Sala")));
    dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    server_.stop();
    printed.clear();
    pressPrint(dialog);
    QVERIFY(printed.wait(kWait));
    QVERIFY(!printed.first().first().toBool());
    QCOMPARE(sheet->banner()->message(), printServiceStopped());
    QVERIFY(sheet->banner()->message().contains(QStringLiteral("no está en marcha")));

    // Opened with the server stopped: it says so; the PDF file is the one
    // destination, and where it went is said.
    dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(sheet->banner()->message().startsWith(
        QStringLiteral("El servicio de impresión (CUPS) no está en marcha: ")));
    auto* list = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    QCOMPARE(list->count(), 1);
    const QString file = newFile();
    dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(file);
    printed.clear();
    pressPrint(dialog);
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + file);
    QCOMPARE(printedPages(file), reference_);
  }

  // With no printer at all (the server answers, no queue), "Imprimir" in
  // the dialog writes the PDF it proposes, and says where.
  void withoutPrintersThePdfIsSaidWhereItWent() {
    QVERIFY(server_.removeQueue(QStringLiteral("Sala")));
    auto restore = qScopeGuard([&] { server_.addQueue(QStringLiteral("Sala")); });
    // The PDF is proposed in the home folder: a folder of the test's.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(!sheet->banner()->isVisible());
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("printers"))->count(), 1);
    const QString proposed = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->text();
    QVERIFY(proposed.endsWith(QStringLiteral("Abierto de Otoño - Todo competidor - Grupos.pdf")));
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    pressPrint(dialog);
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + proposed);
    QVERIFY(proposed.startsWith(home.path()));
    QCOMPARE(printedPages(proposed), reference_);
  }
};

QTEST_MAIN(PrintServerTest)
#include "print_server_test.moc"
