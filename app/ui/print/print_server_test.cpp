#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "app/kit/testing/kit_testing.hpp"
#include "app/print/print_job.hpp"
#include "app/print/print_settings.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_dialog.hpp"
#include "app/ui/print/print_server_testing.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/print/print_testing.hpp"
#include "app/ui/sheets/sheets_testing.hpp"

// Printing to a printer, through the print sheet and the print dialog, to a
// print server started here (two queues that write the PDF they would print,
// "Sala" and "Oficina", which prints on both sides), read back page by page;
// and that server paused, stopped, or without the queue, under the open
// dialog.

using namespace quelvas;
using namespace quelvas::print;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;
using Kind = PrintSheet::Kind;

namespace {

enum class Choice { oddPages, evenPages, rangeOdd, twoCopies, uncollated, reverse, twoPerSheet, twoSided, landscape };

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

// `pages` laid `perSheet` to a printed sheet.
QList<QList<int>> sheetsOf(const QList<int>& pages, int perSheet = 1) {
  QList<QList<int>> sheets;
  for (qsizetype i = 0; i < pages.size(); i += perSheet) sheets << pages.mid(i, perSheet);
  return sheets;
}

// The pages from `from` to `to` that are odd (1), even (0) or any (-1).
QList<int> pagesFrom(int from, int to, int parity = -1) {
  QList<int> pages;
  for (int p = from; p <= to; ++p) {
    if (parity < 0 || p % 2 == parity) pages << p;
  }
  return pages;
}

// Presses `button` as assistive technology does (through its accessible
// action): it reaches a window that a dialog over it keeps from the mouse.
void pressAccessibly(QAbstractButton* button) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
  if (iface && iface->actionInterface()) iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The pages of a printed PDF (compacted), without the time they were made.
QStringList printedPages(const QString& file, QList<QSizeF>* sizes = nullptr) {
  static const QRegularExpression stamp(QStringLiteral("Impresoel\\d\\d-\\d\\d-\\d{4}\\d\\d:\\d\\d"));
  QStringList pages = pagesText(file, sizes);
  for (QString& page : pages) page.remove(stamp);
  return pages;
}

}  // namespace

class PrintServerTest : public QObject {
  Q_OBJECT

  kit::testing::Running core_;
  PrintServer server_;
  ShortPolling polling_;  // a server away, and a job sent, asked after often
  std::vector<wire::Category> categories_;
  QStringList reference_;  // the groups sheet's pages, printed to a file
  std::vector<wire::Category> longCategories_;  // a category of more groups
  QStringList longReference_;                   // its groups sheet's pages
  QTemporaryDir dir_;
  int fileCount_ = 0;

  QString newFile() { return dir_.filePath(QStringLiteral("hoja-%1.pdf").arg(++fileCount_)); }

  // The print sheet of the groups of the category of 48 players (of
  // `categories` where given), its page shown.
  PrintSheet* openSheet(const std::vector<wire::Category>* categories = nullptr) {
    auto* sheet = new PrintSheet(QStringLiteral("Abierto de Otoño"), categories ? *categories : categories_, core_.model());
    sheet->open();
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    if (!ended.wait(kWait)) return nullptr;
    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    if (!ended.wait(kWait) || !waitLoaded(sheet->preview())) return nullptr;
    return sheet;
  }

  // The pages of openSheet(categories) printed to a PDF file (none when it
  // could not be).
  QStringList printedToFile(const std::vector<wire::Category>* categories = nullptr) {
    std::unique_ptr<PrintSheet> sheet(openSheet(categories));
    if (!sheet) return {};
    const QString file = newFile();
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    if (!sheet->print(pdfJob(file)) || !printed.wait(kWait)) return {};
    return printedPages(file);
  }

  // "Imprimir…" pressed; the print dialog once it has the print server's
  // printers (and the options of the one it proposes).
  static PrintDialog* openDialog(PrintSheet* sheet) {
    // (Pressed, not clicked: a click right after a dialog closed is the
    // sheet's to swallow.)
    sheet->printButton()->click();
    PrintDialog* dialog = sheet->printDialog();
    if (!dialog) return nullptr;
    QSignalSpy read(dialog, &PrintDialog::printersRead);
    QSignalSpy options(dialog, &PrintDialog::optionsRead);
    if (!read.wait(kWait)) return nullptr;
    if (!dialog->toFile() && options.isEmpty() && !options.wait(kWait)) return nullptr;
    return QTest::qWaitFor([&] { return dialog->isVisible(); }, kWait) ? dialog : nullptr;
  }
  // Chooses the printer `name` and waits for its options (or the server's
  // silence).
  // Whether `dialog` fits its screen once laid out: its fields whole in
  // their area (which scrolls, its bar shown, where they are more than it
  // shows), the dialog on the screen with a title bar above it (once the
  // window system gives it one). What is wrong, else.
  static QString fitsItsScreen(PrintDialog* dialog) {
    const QWidget* fields = dialog->fieldsArea()->widget();
    QRect frame = dialog->frameGeometry();
    if (frame == dialog->geometry()) frame.setTop(frame.top() - 32);
    const QRect area(dialog->fieldsArea()->mapTo(dialog, QPoint(0, 0)), dialog->fieldsArea()->size());
    const bool scrolls = fields->height() > dialog->fieldsArea()->viewport()->height();
    if (fields->height() >= fields->sizeHint().height() && dialog->rect().contains(area) &&
        scrolls == dialog->fieldsArea()->verticalScrollBar()->isVisible() &&
        dialog->screen()->availableGeometry().contains(frame)) {
      return {};
    }
    return QStringLiteral("dialog at %1,%2 %3x%4, fields %5 of %6 in an area of %7")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(fields->height())
        .arg(fields->sizeHint().height())
        .arg(area.height());
  }
  static bool choosePrinter(PrintDialog* dialog, const QString& name) {
    const int at = dialog->destination()->findText(name);
    if (at < 0) return false;
    if (at == dialog->destination()->currentIndex()) return true;
    QSignalSpy options(dialog, &PrintDialog::optionsRead);
    dialog->destination()->setCurrentIndex(at);
    return options.wait(kWait);
  }
  // Presses "Imprimir" on `dialog`, set to the queue `queue`, and reads back
  // the pages the queue printed; nothing when the print failed or never came.
  std::optional<QStringList> printOn(const QString& queue, PrintSheet* sheet, PrintDialog* dialog,
                                     QList<QSizeF>* sizes = nullptr) {
    const QString out = server_.output(queue);
    QFile::remove(out);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    if (!printed.wait(kWait)) return std::nullopt;
    if (!printed.first().first().toBool()) {
      qWarning("%s", qPrintable(printed.first().at(1).toString()));
      return std::nullopt;
    }
    if (!server_.waitPrinted(queue)) return std::nullopt;
    return printedPages(out, sizes);
  }
  // Presses "Imprimir" on `dialog`: once it has checked, it says `said` and
  // stays open, and the print server got no job.
  bool saysAndSendsNothing(PrintDialog* dialog, const QString& said) {
    const QByteArray jobs = server_.allJobs();
    QSignalSpy stopped(dialog, &PrintDialog::stopped);
    dialog->printButton()->click();
    if (!stopped.wait(kWait)) return false;
    if (dialog->banner()->message() != said) {
      qWarning("said: %s", qPrintable(dialog->banner()->message()));
      return false;
    }
    return dialog->isVisible() && server_.allJobs() == jobs;
  }
  // Presses "Imprimir" on `dialog`: it says `said` at once, before asking
  // anything, and stays open; nothing prints, and the print server got no
  // job.
  bool saysAtOnceAndSendsNothing(PrintSheet* sheet, PrintDialog* dialog, const QString& said) {
    const QByteArray jobs = server_.allJobs();
    dialog->printButton()->click();
    if (dialog->banner()->message() != said) {
      qWarning("said: %s", qPrintable(dialog->banner()->message()));
      return false;
    }
    return dialog->isVisible() && !dialog->checking() && !sheet->preview()->printing() && server_.allJobs() == jobs;
  }
  std::optional<QStringList> printOnSala(PrintSheet* sheet, PrintDialog* dialog) {
    return printOn(QStringLiteral("Sala"), sheet, dialog);
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // Before anything asks the print system which server to use.
    if (!server_.start()) QSKIP(qPrintable("no print server on this machine: " + server_.why()));
    QVERIFY(server_.addQueue(QStringLiteral("Sala")));
    QVERIFY(server_.addQueue(QStringLiteral("Oficina"), true));
    QVERIFY(server_.setDefault(QStringLiteral("Sala")));
    QVERIFY(core_.start());
    kit::testing::SeedPlan plan;
    plan.playersPerCategory = 48;
    plan.groupSize = 3;
    plan.playEvery = 1;
    auto made = testing::seed(core_.api(), plan);
    QVERIFY(made);
    categories_ = made->categories;

    // The sheet as printed to a file: what the printer is to receive.
    reference_ = printedToFile();
    QVERIFY2(reference_.size() >= 3, qPrintable(QString::number(reference_.size())));
    QVERIFY(!marksOf(reference_).contains(QString()));

    // A longer groups sheet, for the pages chosen.
    plan.playersPerCategory = 120;
    made = testing::seed(core_.api(), plan);
    QVERIFY(made);
    longCategories_ = made->categories;
    longReference_ = printedToFile(&longCategories_);
    QVERIFY2(longReference_.size() >= 5, qPrintable(QString::number(longReference_.size())));
    QVERIFY(!marksOf(longReference_).contains(QString()));
  }

  void init() { PrintSettings::shared().reset(); }

  // Each choice of the print dialog reaches the printer: what it printed
  // holds the pages chosen, in the order chosen, on the paper and in the
  // orientation chosen.
  void choicesReachThePrinter_data() {
    QTest::addColumn<Choice>("choice");
    QTest::newRow("odd pages") << Choice::oddPages;
    QTest::newRow("even pages") << Choice::evenPages;
    QTest::newRow("pages 2 to 3, odd") << Choice::rangeOdd;
    QTest::newRow("two copies") << Choice::twoCopies;
    QTest::newRow("two copies, not collated") << Choice::uncollated;
    QTest::newRow("last page first") << Choice::reverse;
    QTest::newRow("two pages per sheet") << Choice::twoPerSheet;
    QTest::newRow("two-sided, two copies of pages 1 to 3") << Choice::twoSided;
    QTest::newRow("landscape on Letter") << Choice::landscape;
  }
  void choicesReachThePrinter() {
    QFETCH(Choice, choice);
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Sala"));  // the system's default
    QVERIFY(!dialog->shows(dialog->twoSided()));  // Sala has no unit for it
    const int n = int(reference_.size());
    QStringList reference = reference_;
    QList<QList<int>> expected;
    QString queue = QStringLiteral("Sala");
    switch (choice) {
      case Choice::oddPages:
        dialog->pageSet()->setCurrentIndex(1);
        for (int p = 1; p <= n; p += 2) expected << QList<int>{p};
        break;
      case Choice::evenPages:
        dialog->pageSet()->setCurrentIndex(2);
        for (int p = 2; p <= n; p += 2) expected << QList<int>{p};
        break;
      case Choice::rangeOdd:
        dialog->pages()->setCurrentIndex(1);
        dialog->fromPage()->setValue(2);
        dialog->toPage()->setValue(3);
        dialog->pageSet()->setCurrentIndex(1);
        expected << QList<int>{3};
        break;
      case Choice::twoCopies:
      case Choice::uncollated:
        dialog->copies()->setValue(2);
        QVERIFY(dialog->collate()->isChecked());
        dialog->collate()->setChecked(choice == Choice::twoCopies);
        for (int copy = 0; copy < 2; ++copy) {
          for (int p = 1; p <= n; ++p) expected << QList<int>{p};
        }
        if (choice == Choice::uncollated) std::sort(expected.begin(), expected.end());
        break;
      case Choice::reverse:
        dialog->reverse()->setChecked(true);
        for (int p = n; p >= 1; --p) expected << QList<int>{p};
        break;
      case Choice::twoPerSheet:
        dialog->pagesPerSheet()->setCurrentIndex(dialog->pagesPerSheet()->findText(QStringLiteral("2")));
        for (int p = 1; p <= n; p += 2) expected << (p < n ? QList<int>{p, p + 1} : QList<int>{p});
        break;
      case Choice::twoSided:
        queue = QStringLiteral("Oficina");
        QVERIFY(choosePrinter(dialog, queue));
        QVERIFY(dialog->shows(dialog->twoSided()));
        // Its own option too, in its driver's words.
        QCOMPARE(dialog->printerOptions().size(), 1);
        QCOMPARE(dialog->printerOptions().first()->accessibleName(), QStringLiteral("Media Source"));
        QCOMPARE(dialog->job().options, QStringList());  // as the printer proposes it: not sent
        dialog->printerOptions().first()->setCurrentIndex(1);
        QCOMPARE(dialog->job().options, QStringList{QStringLiteral("InputSlot=Tray2")});
        dialog->twoSided()->setCurrentIndex(1);
        dialog->copies()->setValue(2);
        dialog->pages()->setCurrentIndex(1);
        dialog->fromPage()->setValue(1);
        dialog->toPage()->setValue(3);
        // Each copy starts on a sheet of its own: a blank back after page 3.
        for (int copy = 0; copy < 2; ++copy) expected << QList<int>{1} << QList<int>{2} << QList<int>{3} << QList<int>{};
        break;
      case Choice::landscape: {
        dialog->orientation()->setCurrentIndex(1);
        dialog->paper()->setCurrentIndex(dialog->paper()->findText(QStringLiteral("Carta")));
        QVERIFY(dialog->paper()->currentIndex() >= 0);
        // The sheet as laid out on that paper, printed to a file.
        const QString file = newFile();
        QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
        QVERIFY(sheet->print(pdfJob(file, QPageLayout::Landscape, 28, QPageSize::Letter)));
        QVERIFY(printed.wait(kWait));
        reference = printedPages(file);
        for (int p = 1; p <= reference.size(); ++p) expected << QList<int>{p};
        break;
      }
    }
    QList<QSizeF> sizes;
    const auto pages = printOn(queue, sheet.get(), dialog, &sizes);
    QVERIFY(pages);
    QCOMPARE(pagesHeld(*pages, marksOf(reference)), expected);
    // The sheets as the printer feeds them: upright, of the paper chosen.
    const QSizeF paper =
        QPageSize(choice == Choice::landscape ? QPageSize::Letter : QPageSize::A4).size(QPageSize::Point);
    for (const QSizeF& size : sizes) {
      QVERIFY2(qAbs(size.width() - paper.width()) < 1 && qAbs(size.height() - paper.height()) < 1,
               qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
    if (choice == Choice::landscape) {
      // A landscape page lies turned on its sheet, at its full size (the
      // width of its tables runs along the sheet's height), not shrunk.
      QPdfDocument doc;
      QCOMPARE(doc.load(server_.output(queue)), QPdfDocument::Error::None);
      const QRect ink = inkBounds(doc, 0);
      QVERIFY2(ink.height() > paper.width(), qPrintable(QStringLiteral("%1 x %2").arg(ink.width()).arg(ink.height())));
    }
  }

  // The next print starts afresh: the copies and orientation chosen for one
  // print are not proposed for the next; where it went is, and is said. The
  // PDF file comes back the same way.
  void eachPrintStartsFresh() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Oficina")));
    dialog->copies()->setValue(2);
    dialog->orientation()->setCurrentIndex(1);
    const auto printed = printOn(QStringLiteral("Oficina"), sheet.get(), dialog);
    QVERIFY(printed);
    const QStringList& pages = *printed;
    QVERIFY(!pages.isEmpty() && pages.size() % 2 == 0);  // two copies
    QCOMPARE(pages.mid(0, pages.size() / 2), pages.mid(pages.size() / 2));
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("Enviado a «Oficina» · 2 copias"));
    QVERIFY(sheet->savedNote()->isVisible());

    dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(!sheet->savedNote()->isVisible());
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Oficina"));  // not the default
    QCOMPARE(dialog->copies()->value(), 1);
    QCOMPARE(dialog->orientation()->currentText(), QStringLiteral("Vertical"));
    QCOMPARE(dialog->job().copies, 1);
    // Now to a PDF file; the next dialog proposes one, in its folder.
    dialog->chooseFile();
    const QString file = newFile();
    dialog->fileField()->setText(file);
    QSignalSpy done(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(done.wait(kWait));
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + file);

    dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(dialog->toFile());
    QCOMPARE(dialog->fileField()->text(),
             QFileInfo(file).dir().filePath(QStringLiteral("Abierto de Otoño - Todo competidor - Grupos.pdf")));
    QCOMPARE(dialog->destination()->count(), 3);  // the printers are there to choose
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
    QCOMPARE(sheet->findChildren<PrintDialog*>().size(), 1);
    QCOMPARE(sheet->printDialog(), dialog);
    QVERIFY(sheet->printButton()->isEnabled());

    const auto pages = printOnSala(sheet.get(), dialog);
    QVERIFY(pages);
    QCOMPARE(*pages, reference_);
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("Enviado a «Sala» · 1 copia"));
  }

  // A print server that does not answer never holds the window: with the
  // dialog open, choosing the other printer (and reading its options) and
  // pressing "Imprimir" each wait a few seconds at most, while the window's
  // clock ticks; the dialog says so and stays usable. With the server back,
  // the print reaches the other queue, and the sheet says so. Paused before
  // the dialog opens, the dialog says so too, and the PDF file is saved.
  void aServerThatHangsNeverHoldsTheWindow() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto resume = qScopeGuard([&] { server_.resume(); });
    // The window's own clock: it ticks only while the window answers.
    int ticks = 0;
    QTimer clock;
    connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(100);

    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Sala"));
    QVERIFY(server_.pause());
    ticks = 0;
    QVERIFY(choosePrinter(dialog, QStringLiteral("Oficina")));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(dialog->banner()->message(), printServiceSilent());
    QVERIFY(dialog->banner()->isVisible());
    QVERIFY(!dialog->shows(dialog->twoSided()));
    // "Imprimir" asks the server first, and says it does not answer.
    ticks = 0;
    dialog->printButton()->click();
    QVERIFY(!dialog->printButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->printButton()->isEnabled(), kWait);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->banner()->message(), printServiceSilent());
    QVERIFY(!sheet->preview()->printing());

    QVERIFY(server_.resume());
    const auto pages = printOn(QStringLiteral("Oficina"), sheet.get(), dialog);
    QVERIFY(pages);
    QCOMPARE(*pages, reference_);
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("Enviado a «Oficina» · 1 copia"));

    // Paused before the dialog opens: it opens at once, on the printer
    // proposed, says the server does not answer, and saves the PDF file.
    QVERIFY(server_.pause());
    ticks = 0;
    sheet->printButton()->click();
    dialog = sheet->printDialog();
    QVERIFY(dialog);
    QSignalSpy read(dialog, &PrintDialog::printersRead);
    QVERIFY(read.wait(kWait));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Oficina"));
    QCOMPARE(dialog->banner()->message(), printServiceSilent());
    dialog->chooseFile();
    const QString file = newFile();
    dialog->fileField()->setText(file);
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();  // still paused: a file needs no print server
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(printedPages(file), reference_);
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + file);
  }

  // A queue deleted, or the print server stopped, while the dialog is open:
  // "Imprimir" says which, in Spanish with what to do, and nothing goes; the
  // dialog stays open with what was chosen. A stopped server is asked again:
  // meanwhile the PDF file is the one destination; once it runs, the printer
  // chosen comes back and prints the copies and the pages chosen before.
  void aServerOrAQueueGoneUnderTheOpenDialog() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto restore = qScopeGuard([&] {
      if (!server_.running()) server_.start();
      server_.addQueue(QStringLiteral("Oficina"), true);
    });
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Oficina")));  // not the default
    dialog->copies()->setValue(2);
    dialog->pages()->setCurrentIndex(1);
    dialog->fromPage()->setValue(2);
    dialog->toPage()->setValue(3);
    auto chosenKept = [dialog] {
      return dialog->copies()->value() == 2 && dialog->job().ranges == QPageRanges::fromString(QStringLiteral("2-3"));
    };

    QVERIFY(server_.removeQueue(QStringLiteral("Oficina")));
    QVERIFY(saysAndSendsNothing(dialog, printerGone(QStringLiteral("Oficina"))));
    QVERIFY(chosenKept());
    QVERIFY(server_.addQueue(QStringLiteral("Oficina"), true));

    server_.stop();
    QVERIFY(saysAndSendsNothing(dialog, printServiceStopped()));
    QVERIFY(chosenKept());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->destination()->count(), 1, kWait);
    QVERIFY(dialog->toFile());
    QVERIFY(dialog->banner()->message().startsWith(QStringLiteral("El servicio de impresión (CUPS) no está en marcha: ")));

    QVERIFY(server_.start());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->destination()->currentText() == QStringLiteral("Oficina") &&
                                 dialog->shows(dialog->twoSided()),
                             kWait);
    QCOMPARE(dialog->banner()->message(), QString());
    QVERIFY(chosenKept());
    const auto pages = printOn(QStringLiteral("Oficina"), sheet.get(), dialog);
    QVERIFY(pages);
    QCOMPARE(pagesHeld(*pages, marksOf(reference_)), (QList<QList<int>>{{2}, {3}, {2}, {3}}));
  }

  // Opened with the print server stopped: it says so, and the PDF file is
  // its one destination; the server started, it is read again (its
  // printers, the default one proposed) without opening the dialog anew.
  void aServerStartedUnderTheOpenDialogIsRead() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto restart = qScopeGuard([&] {
      if (!server_.running()) server_.start();
    });
    server_.stop();
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(dialog->banner()->message().startsWith(QStringLiteral("El servicio de impresión (CUPS) no está en marcha: ")));
    QCOMPARE(dialog->destination()->count(), 1);
    QVERIFY(dialog->toFile());
    QVERIFY(server_.start());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->destination()->count(), 3, kWait);
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Sala"));
    QCOMPARE(dialog->banner()->message(), QString());
    QVERIFY(!dialog->toFile());
    dialog->reject();
  }

  // With no printer at all (the server answers, no queue), "Imprimir" in
  // the dialog writes the PDF it proposes, and says where.
  void withoutPrintersThePdfIsSaidWhereItWent() {
    QVERIFY(server_.removeQueue(QStringLiteral("Sala")));
    QVERIFY(server_.removeQueue(QStringLiteral("Oficina")));
    auto restore = qScopeGuard([&] {
      server_.addQueue(QStringLiteral("Sala"));
      server_.addQueue(QStringLiteral("Oficina"), true);
      server_.setDefault(QStringLiteral("Sala"));
    });
    // The PDF is proposed in the home folder: a folder of the test's.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(!dialog->banner()->isVisible());
    QCOMPARE(dialog->destination()->count(), 1);
    const QString proposed = dialog->fileField()->text();
    QVERIFY(proposed.endsWith(QStringLiteral("Abierto de Otoño - Todo competidor - Grupos.pdf")));
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("PDF guardado en ") + proposed);
    QVERIFY(proposed.startsWith(home.path()));
    QCOMPARE(printedPages(proposed), reference_);
  }

  // A choice that prints no page (pages 2 to 2, odd ones only) is said in
  // the dialog, which stays open, and nothing is sent.
  void aChoiceOfNoPageIsSaidBeforeSending() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    dialog->pages()->setCurrentIndex(1);
    dialog->fromPage()->setValue(2);
    dialog->toPage()->setValue(2);
    dialog->pageSet()->setCurrentIndex(1);
    QVERIFY(saysAtOnceAndSendsNothing(sheet.get(), dialog, printsNoPageText()));
    dialog->reject();
  }

  // The pages chosen are the sheet's own pages, whatever else is chosen:
  // a range, odd or even pages, several pages per sheet, two-sided; read
  // back from what the queue printed and from the PDF file. A range that
  // holds none of the sheet's pages is said in the dialog, which stays
  // open, and nothing is sent or written; one that runs past the end prints
  // the pages it holds and says so.
  void pagesChosenAreTheSheets_data() {
    QTest::addColumn<QString>("queue");  // empty: a PDF file
    QTest::addColumn<int>("from");       // 0: every page
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("set");  // PrintJob::PageSet
    QTest::addColumn<int>("perSheet");
    QTest::addColumn<bool>("twoSided");
    QTest::addColumn<QList<QList<int>>>("sheets");  // the sheet's pages on each printed page; none: nothing goes
    QTest::addColumn<QString>("said");  // in the dialog when nothing goes, else after what went
    const int n = int(longReference_.size());
    const int all = int(PrintJob::PageSet::all), odd = int(PrintJob::PageSet::odd),
              even = int(PrintJob::PageSet::even);
    const QString sala = QStringLiteral("Sala"), oficina = QStringLiteral("Oficina");
    const QString none =
        QStringLiteral("La hoja tiene %1 páginas: no hay ninguna desde la %2. Elige páginas de la 1 a la %1.");
    QTest::newRow("page 2, two per sheet") << sala << 2 << 2 << all << 2 << false << QList<QList<int>>{{2}}
                                           << QString();
    QTest::newRow("odd pages, two per sheet") << sala << 0 << 0 << odd << 2 << false << sheetsOf(pagesFrom(1, n, 1), 2)
                                              << QString();
    QTest::newRow("even pages, two per sheet") << sala << 0 << 0 << even << 2 << false
                                               << sheetsOf(pagesFrom(1, n, 0), 2) << QString();
    QTest::newRow("pages 1 to 3, even, two per sheet") << sala << 1 << 3 << even << 2 << false << QList<QList<int>>{{2}}
                                                       << QString();
    QTest::newRow("pages 2 to 3, odd") << sala << 2 << 3 << odd << 1 << false << QList<QList<int>>{{3}} << QString();
    QTest::newRow("pages 2 to 4, four per sheet") << sala << 2 << 4 << all << 4 << false
                                                  << QList<QList<int>>{{2, 3, 4}} << QString();
    QTest::newRow("a range past the end, two per sheet")
        << sala << n - 1 << n + 2 << all << 2 << false << QList<QList<int>>{{n - 1, n}}
        << QStringLiteral("La hoja tiene %1 páginas: se enviaron las páginas %2 y %1.").arg(n).arg(n - 1);
    QTest::newRow("a range beyond the last page") << sala << n + 1 << n + 1 << all << 2 << false << QList<QList<int>>{}
                                                  << none.arg(n).arg(n + 1);
    QTest::newRow("pages 1 to 3, two per sheet, two-sided")
        << oficina << 1 << 3 << all << 2 << true << QList<QList<int>>{{1, 2}, {3}} << QString();
    QTest::newRow("even pages, two-sided") << oficina << 0 << 0 << even << 1 << true << sheetsOf(pagesFrom(1, n, 0))
                                           << QString();
    QTest::newRow("file: page 2") << QString() << 2 << 2 << all << 1 << false << QList<QList<int>>{{2}} << QString();
    QTest::newRow("file: a range past the end")
        << QString() << 2 << n + 3 << all << 1 << false << sheetsOf(pagesFrom(2, n))
        << QStringLiteral("La hoja tiene %1 páginas: se guardaron las páginas 2 a %1.").arg(n);
    QTest::newRow("file: a range beyond the last page") << QString() << n + 1 << n + 2 << all << 1 << false
                                                        << QList<QList<int>>{} << none.arg(n).arg(n + 1);
  }
  void pagesChosenAreTheSheets() {
    QFETCH(QString, queue);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, set);
    QFETCH(int, perSheet);
    QFETCH(bool, twoSided);
    QFETCH(QList<QList<int>>, sheets);
    QFETCH(QString, said);
    std::unique_ptr<PrintSheet> sheet(openSheet(&longCategories_));
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    const QString file = newFile();
    if (queue.isEmpty()) {
      dialog->chooseFile();
      dialog->fileField()->setText(file);
    } else {
      QVERIFY(choosePrinter(dialog, queue));
      dialog->pageSet()->setCurrentIndex(dialog->pageSet()->findData(set));
      dialog->pagesPerSheet()->setCurrentIndex(dialog->pagesPerSheet()->findData(perSheet));
      QCOMPARE(dialog->shows(dialog->twoSided()), twoSided);
      if (twoSided) dialog->twoSided()->setCurrentIndex(1);
    }
    if (from > 0) {
      dialog->pages()->setCurrentIndex(1);
      dialog->toPage()->setValue(to);
      dialog->fromPage()->setValue(from);
    }
    const QStringList marks = marksOf(longReference_);

    if (sheets.isEmpty()) {
      // Said in the dialog once the pages are counted; nothing goes.
      QVERIFY(saysAndSendsNothing(dialog, said));
      QVERIFY(!sheet->preview()->printing());
      QVERIFY(!QFile::exists(file));
      dialog->reject();
      return;
    }
    QStringList printed;
    if (queue.isEmpty()) {
      QSignalSpy done(sheet->preview(), &PagePreview::printFinished);
      dialog->printButton()->click();
      QVERIFY(done.wait(kWait));
      QVERIFY2(done.first().first().toBool(), qPrintable(done.first().at(1).toString()));
      printed = printedPages(file);
    } else {
      const auto pages = printOn(queue, sheet.get(), dialog);
      QVERIFY(pages);
      printed = *pages;
    }
    QCOMPARE(pagesHeld(printed, marks), sheets);
    const QString sent = queue.isEmpty() ? QStringLiteral("PDF guardado en ") + file
                                         : QStringLiteral("Enviado a «%1» · 1 copia").arg(queue);
    QCOMPARE(sheet->savedNote()->text(), said.isEmpty() ? sent : sent + QStringLiteral(". ") + said);
  }

  // A range typed key by key is printed as typed: the two fields never
  // change each other while typed (whichever is typed first), and the range
  // is judged on "Imprimir": one that ends before it starts, or a field left
  // without a page, is said in the dialog, which stays open, and nothing is
  // sent. Read back from what the queue printed.
  void aRangeIsPrintedAsTyped_data() {
    QTest::addColumn<QString>("from");  // the keys typed in "Desde la página"
    QTest::addColumn<QString>("to");    // in "Hasta la página"
    QTest::addColumn<bool>("toFirst");  // "Hasta" typed first
    QTest::addColumn<QList<QList<int>>>("sheets");  // none: nothing goes
    QTest::addColumn<QString>("said");  // in the dialog when nothing goes, else after what went
    const int n = int(longReference_.size());
    const QString backwards = QStringLiteral(
        "Las páginas elegidas terminan antes de empezar: desde la %1 hasta la %2. Revisa «Desde la página» y "
        "«Hasta la página».");
    QTest::newRow("3, then 4") << QStringLiteral("3") << QStringLiteral("4") << false << sheetsOf(pagesFrom(3, 4))
                               << QString();
    QTest::newRow("4 in the end first, then 3") << QStringLiteral("3") << QStringLiteral("4") << true
                                                << sheetsOf(pagesFrom(3, 4)) << QString();
    // The sheet may have fewer than 12 pages: what went is said.
    const QString upTo12 =
        n < 12 ? QStringLiteral("La hoja tiene %1 páginas: se enviaron las páginas 3 a %1.").arg(n) : QString();
    QTest::newRow("3, then 12") << QStringLiteral("3") << QStringLiteral("12") << false
                                << sheetsOf(pagesFrom(3, std::min(12, n))) << upTo12;
    QTest::newRow("12 in the end first, then 3") << QStringLiteral("3") << QStringLiteral("12") << true
                                                 << sheetsOf(pagesFrom(3, std::min(12, n))) << upTo12;
    QTest::newRow("3, then 1") << QStringLiteral("3") << QStringLiteral("1") << false << QList<QList<int>>{}
                               << backwards.arg(3).arg(1);
    QTest::newRow("1 in the end first, then 3") << QStringLiteral("3") << QStringLiteral("1") << true
                                                << QList<QList<int>>{} << backwards.arg(3).arg(1);
    // A page field takes digits only.
    QTest::newRow("2-3,5, then the last page") << QStringLiteral("2-3,5") << QString::number(n) << false
                                               << QList<QList<int>>{} << backwards.arg(235).arg(n);
    QTest::newRow("the start left empty") << QString() << QStringLiteral("2") << false << QList<QList<int>>{}
                                          << QStringLiteral("Escribe en «Desde la página» un número de página, de 1 "
                                                            "a 999.");
  }
  void aRangeIsPrintedAsTyped() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, toFirst);
    QFETCH(QList<QList<int>>, sheets);
    QFETCH(QString, said);
    std::unique_ptr<PrintSheet> sheet(openSheet(&longCategories_));
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    dialog->pages()->setCurrentIndex(dialog->pages()->findText(QStringLiteral("Desde la")));
    // Each field's text replaced by what is typed, one key at a time.
    auto type = [](QSpinBox* field, const QString& keys) {
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(field, Qt::Key_Backspace);
      QTest::keyClicks(field, keys);
    };
    if (toFirst) type(dialog->toPage(), to);
    type(dialog->fromPage(), from);
    if (!toFirst) type(dialog->toPage(), to);
    // As typed, each one.
    QCOMPARE(dialog->fromPage()->cleanText(), QString(from).remove(QRegularExpression(QStringLiteral("\\D"))));
    QCOMPARE(dialog->toPage()->cleanText(), to);

    if (sheets.isEmpty()) {
      QVERIFY(saysAtOnceAndSendsNothing(sheet.get(), dialog, said));
      dialog->reject();
      return;
    }
    const auto printed = printOnSala(sheet.get(), dialog);
    QVERIFY(printed);
    QCOMPARE(pagesHeld(*printed, marksOf(longReference_)), sheets);
    const QString sent = QStringLiteral("Enviado a «Sala» · 1 copia");
    QCOMPARE(sheet->savedNote()->text(), said.isEmpty() ? sent : sent + QStringLiteral(". ") + said);
  }

  // A job the server takes and then stops (a queue whose device cannot be
  // written) is said, never "Enviado": in the sheet; or, the sheet closed
  // while it printed, by the window, and the sheet comes back with it. Until
  // the server has done with it the sheet says it is sending.
  void aJobTheServerStopsIsSaid_data() {
    QTest::addColumn<bool>("closed");
    QTest::newRow("the sheet open") << false;
    QTest::newRow("the sheet closed while it prints") << true;
  }
  void aJobTheServerStopsIsSaid() {
    QFETCH(bool, closed);
    QVERIFY(server_.addUnwritableQueue(QStringLiteral("Rota")));
    auto remove = qScopeGuard([&] { server_.removeQueue(QStringLiteral("Rota")); });
    QPointer<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto cleanUp = qScopeGuard([&] { delete sheet.data(); });
    PrintDialog* dialog = openDialog(sheet);
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Rota")));
    const QString title = sheet->title();
    QString saidWhileSending;
    connect(dialog, &PrintDialog::chosen, sheet, [&] {
      saidWhileSending = sheet->savedNote()->isHidden() ? QString() : sheet->savedNote()->text();
      if (closed) sheet->reject();
    });
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(printed.wait(kWait));
    QCOMPARE(saidWhileSending, QStringLiteral("Enviando a «Rota»…"));
    const QString stopped = QStringLiteral(
        "No se pudo imprimir: el servicio de impresión detuvo el trabajo en «Rota» y no sale. Revisa la impresora "
        "en la configuración de impresoras y vuelve a imprimir, o guarda la hoja como PDF.");
    QCOMPARE(printed.first().at(1).toString(), stopped);
    QVERIFY(server_.waitingJobs().startsWith("Rota-"));  // stopped in its queue
    auto& late = LateFailures::instance();
    if (closed) {
      QCOMPARE(late.failures().size(), qsizetype(1));
      QCOMPARE(late.failures()[0].text(), QStringLiteral("No se imprimió «%1». ").arg(title) + stopped);
      QVERIFY(sheet);
      sheet->reopen();
      QTRY_VERIFY(sheet->isVisible());
    }
    QVERIFY(late.failures().isEmpty());
    QCOMPARE(sheet->banner()->message(), stopped);
    QVERIFY(sheet->savedNote()->isHidden());
    QVERIFY(sheet->printButton()->isEnabled());
  }

  // While lp waits on the print server (here: paused as the job goes), the
  // sheet says it is sending and "Imprimir…" waits; once the server has the
  // job and prints it, the sheet says where it went.
  void whileItSendsTheSheetSaysSo() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto resume = qScopeGuard([&] { server_.resume(); });
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QFile::remove(server_.output(QStringLiteral("Sala")));
    QSignalSpy chosen(dialog, &PrintDialog::chosen);
    connect(dialog, &PrintDialog::chosen, sheet.get(), [&] { server_.pause(); });
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(chosen.wait(kWait));
    QVERIFY(!sheet->savedNote()->isHidden());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("Enviando a «Sala»…"));
    QVERIFY(!sheet->printButton()->isEnabled());
    pressAccessibly(sheet->printButton());
    QTRY_VERIFY(!sheet->printDialog());
    QVERIFY(printed.isEmpty());
    QVERIFY(server_.resume());
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(sheet->savedNote()->text(), QStringLiteral("Enviado a «Sala» · 1 copia"));
    QVERIFY(sheet->printButton()->isEnabled());
    QVERIFY(server_.waitPrinted(QStringLiteral("Sala")));
    QCOMPARE(printedPages(server_.output(QStringLiteral("Sala"))), reference_);
  }

  // The print server's words are text: a printer's reason written as markup
  // shows, and is heard, as written, on the lines it takes as text: in the
  // dialog's state line and in the sheet's note of where the job went.
  void theServersWordsAreText() {
    const QString reason = QStringLiteral("<h1>SIN TONER</h1><font color=red size=7>llamar</font>");
    auto restore = qScopeGuard([&] { server_.startQueue(QStringLiteral("Sala")); });
    QVERIFY(server_.stopQueue(QStringLiteral("Sala"), reason));
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(dialog->shows(dialog->printerState()));
    // Shown as a label of plain text with those words shows them.
    auto asText = [](QLabel* label) {
      auto* plain = new QLabel(label->parentWidget());
      plain->setTextFormat(Qt::PlainText);
      plain->setWordWrap(true);
      plain->setFont(label->font());
      plain->setText(label->text());
      const int height = plain->heightForWidth(label->width());
      delete plain;
      return height;
    };
    auto heard = [](QLabel* label) { return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name); };
    QLabel* state = dialog->printerState();
    QCOMPARE(state->text(), printerStoppedText(QStringLiteral("Sala"), reason));
    QCOMPARE(heard(state), state->text());
    QTRY_COMPARE(state->heightForWidth(state->width()), asText(state));

    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(printed.wait(kWait));
    QLabel* note = sheet->savedNote();
    QVERIFY(note->text().contains(reason));
    QCOMPARE(heard(note), note->text());
    QTRY_COMPARE(note->heightForWidth(note->width()), asText(note));
    QVERIFY(server_.startQueue(QStringLiteral("Sala")));
    QVERIFY(server_.waitPrinted(QStringLiteral("Sala")));
  }

  // A stopped queue is said as the printer is chosen, with the server's
  // reason; a print to it goes to its queue, and the sheet says that it
  // waits there and why; it prints once the queue goes on. A queue that
  // refuses jobs is said as it is chosen, and "Imprimir" sends nothing and
  // says why, in the dialog. No program's name or path is in what is said.
  void stoppedAndRefusingQueuesAreSaid() {
    const QString jammed = QStringLiteral("Bandeja atascada…");
    const QString closed = QStringLiteral("En mantenimiento hasta las 15:00");
    auto restore = qScopeGuard([&] {
      server_.startQueue(QStringLiteral("Sala"));
      server_.acceptJobs(QStringLiteral("Oficina"));
    });
    QVERIFY(server_.stopQueue(QStringLiteral("Sala"), jammed));
    QVERIFY(server_.rejectJobs(QStringLiteral("Oficina"), closed));
    QFile::remove(server_.output(QStringLiteral("Sala")));
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Sala"));
    QVERIFY(dialog->shows(dialog->printerState()));
    QCOMPARE(dialog->printerState()->text(),
             QStringLiteral("La impresora «Sala» está detenida. Motivo: «Bandeja atascada…». Lo que se le envíe "
                            "esperará en su cola hasta que la vuelvan a poner en marcha."));
    // Its lines show whole.
    QLabel* state = dialog->printerState();
    QTRY_VERIFY(state->height() >= state->heightForWidth(state->width()));
    QVERIFY(state->height() > 2 * state->fontMetrics().height());

    QVERIFY(choosePrinter(dialog, QStringLiteral("Oficina")));
    QVERIFY(dialog->shows(dialog->printerState()));
    const QString refuses = QStringLiteral(
        "La impresora «Oficina» no acepta trabajos. Motivo: «En mantenimiento hasta las 15:00». Elige otra "
        "impresora, o guarda la hoja como PDF.");
    QCOMPARE(dialog->printerState()->text(), refuses);
    QVERIFY(saysAndSendsNothing(dialog, refuses));

    // To the stopped one: it goes to its queue, and waits there.
    QVERIFY(choosePrinter(dialog, QStringLiteral("Sala")));
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    dialog->printButton()->click();
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.first().first().toBool());
    QCOMPARE(sheet->savedNote()->text(),
             QStringLiteral("Enviado a «Sala» · 1 copia. No sale todavía: la impresora «Sala» está detenida. Motivo: "
                            "«Bandeja atascada…». El trabajo espera en su cola y saldrá cuando la vuelvan a poner en "
                            "marcha."));
    QVERIFY(!server_.waitingJobs().isEmpty());
    QVERIFY(QFileInfo(server_.output(QStringLiteral("Sala"))).size() == 0);
    QVERIFY(server_.startQueue(QStringLiteral("Sala")));
    QVERIFY(server_.waitPrinted(QStringLiteral("Sala")));
    QCOMPARE(printedPages(server_.output(QStringLiteral("Sala"))), reference_);
  }

  // The print sheet closed while the dialog checks ("Comprobando…", the
  // server slow): the print goes on. With the server back it is printed,
  // and the sheet goes; with the server silent, the window says so like any
  // print that failed after its sheet closed, and "Volver a abrir" shows
  // the sheet with why.
  void closingTheSheetWhileTheDialogChecks_data() {
    QTest::addColumn<bool>("serverBack");
    QTest::newRow("the server answers") << true;
    QTest::newRow("the server stays silent") << false;
  }
  void closingTheSheetWhileTheDialogChecks() {
    QFETCH(bool, serverBack);
    QPointer<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto cleanUp = qScopeGuard([&] {
      server_.resume();
      delete sheet.data();
    });
    QPointer<PrintDialog> dialog = openDialog(sheet);
    QVERIFY(dialog);
    const QString title = sheet->title();
    const QString out = server_.output(QStringLiteral("Sala"));
    QFile::remove(out);
    QVERIFY(server_.pause());
    dialog->printButton()->click();
    QVERIFY(dialog->checking());
    QCOMPARE(dialog->printButton()->text(), QStringLiteral("Comprobando…"));
    // Its "Cerrar", pressed as assistive technology presses it (the dialog
    // over the sheet keeps the mouse and the keys from it).
    pressAccessibly(sheet->closeButton());
    QTRY_VERIFY(sheet && !sheet->isVisible());
    QVERIFY(dialog && !dialog->isVisible());
    auto& late = LateFailures::instance();
    if (serverBack) {
      QVERIFY(server_.resume());
      QVERIFY(server_.waitPrinted(QStringLiteral("Sala")));
      QCOMPARE(printedPages(out), reference_);
      QTRY_VERIFY(!sheet);  // it goes once the print has gone
      QVERIFY(late.failures().isEmpty());
      return;
    }
    QSignalSpy said(&late, &LateFailures::changed);
    QVERIFY(said.wait(kWait));
    QCOMPARE(late.failures().size(), qsizetype(1));
    QCOMPARE(late.failures()[0].text(), QStringLiteral("No se imprimió «%1». ").arg(title) + printServiceSilent());
    QVERIFY(sheet);
    QTRY_VERIFY(!dialog);
    sheet->reopen();
    QTRY_VERIFY(sheet->isVisible());
    QVERIFY(late.failures().isEmpty());
    QCOMPARE(sheet->banner()->message(), printServiceSilent());
    QVERIFY(!QFile::exists(out));
  }

  // A server paused while the dialog is open, then going on: the dialog
  // says it does not answer, and once it answers again reads the printer
  // anew: the banner goes, and the printer's two-sided row and own options
  // come back without choosing it again.
  void aServerThatComesBackIsReadAgain() {
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    auto resume = qScopeGuard([&] { server_.resume(); });
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(server_.pause());
    QVERIFY(choosePrinter(dialog, QStringLiteral("Oficina")));
    QCOMPARE(dialog->banner()->message(), printServiceSilent());
    QVERIFY(!dialog->shows(dialog->twoSided()));
    QVERIFY(dialog->printerOptions().isEmpty());
    QVERIFY(server_.resume());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->shows(dialog->twoSided()) && !dialog->banner()->isVisible(), kWait);
    QCOMPARE(dialog->banner()->message(), QString());
    QCOMPARE(dialog->printerOptions().size(), 1);
    QCOMPARE(dialog->printerOptions().first()->accessibleName(), QStringLiteral("Media Source"));
    QCOMPARE(dialog->destination()->currentText(), QStringLiteral("Oficina"));
    dialog->reject();
  }

  // The dialog fits the screen of a small laptop (1366 x 768) whatever the
  // printer it opens on says: stopped with a long reason, and of 30 options
  // of its own, or either: its fields scroll, the printer's state shows
  // whole, and "Cancelar" and "Imprimir" stay on the screen, where a click
  // reaches them.
  void theDialogFitsTheScreenWhateverItOpensOn_data() {
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("reason");  // none: the printer prints
    const QString jam = QStringLiteral(
        "Atasco de papel en la bandeja 2: abre la puerta lateral, retira con cuidado las hojas atascadas, revisa que "
        "no queden trozos en el rodillo y vuelve a cerrar la puerta antes de poner la impresora en marcha otra vez");
    QTest::newRow("30 options, stopped with a long reason") << 30 << jam;
    QTest::newRow("stopped with a reason of 1000 characters") << 0 << (jam + QStringLiteral(". ")).repeated(5).left(1000);
    QTest::newRow("30 options") << 30 << QString();
  }
  void theDialogFitsTheScreenWhateverItOpensOn() {
    QFETCH(int, options);
    QFETCH(QString, reason);
    const QString taller = QStringLiteral("Taller");
    QVERIFY(server_.addQueue(taller, false, options));
    auto remove = qScopeGuard([&] {
      server_.removeQueue(taller);
      server_.setDefault(QStringLiteral("Sala"));
    });
    if (!reason.isEmpty()) QVERIFY(server_.stopQueue(taller, reason));
    QVERIFY(server_.setDefault(taller));  // the dialog opens on it
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->destination()->currentText(), taller);
    QCOMPARE(dialog->printerOptions().size(), options);
    QCOMPARE(dialog->shows(dialog->printerState()), !reason.isEmpty());
    const QRect screen = dialog->screen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1366, 768));
    QTRY_COMPARE(fitsItsScreen(dialog), QString());
    for (QPushButton* button : {dialog->cancelButton(), dialog->printButton()}) {
      QVERIFY(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
      QCOMPARE(dialog->childAt(button->mapTo(dialog, button->rect().center())), button);
    }
    QScrollArea* area = dialog->fieldsArea();
    if (!reason.isEmpty()) {
      QLabel* state = dialog->printerState();
      QVERIFY(state->text().contains(reason));
      QTRY_VERIFY(state->height() >= state->heightForWidth(state->width()));
      QVERIFY(area->viewport()->rect().contains(QRect(state->mapTo(area->viewport(), QPoint(0, 0)), state->size())));
    }
    if (options > 0) {
      // The last option is reached by scrolling.
      QComboBox* last = dialog->printerOptions().last();
      area->ensureWidgetVisible(last);
      QVERIFY(area->viewport()->rect().contains(QRect(last->mapTo(area->viewport(), QPoint(0, 0)), last->size())));
    }
    dialog->reject();
  }

  // A printer of many options (25 of its own): the dialog fits the screen
  // of a small laptop (1366 x 768), its options scroll inside it, the
  // keyboard reaches them after the dialog's own fields and before its
  // buttons, each shown as it is reached, and every list is heard by its
  // label, then its choice.
  void manyOptionsFitTheScreen() {
    QVERIFY(server_.addQueue(QStringLiteral("Taller"), true, 25));
    auto remove = qScopeGuard([&] { server_.removeQueue(QStringLiteral("Taller")); });
    std::unique_ptr<PrintSheet> sheet(openSheet());
    QVERIFY(sheet);
    PrintDialog* dialog = openDialog(sheet.get());
    QVERIFY(dialog);
    QVERIFY(choosePrinter(dialog, QStringLiteral("Taller")));
    QCOMPARE(dialog->printerOptions().size(), 26);  // its tray and 25 more
    const QRect screen = dialog->screen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1366, 768));
    QTRY_COMPARE(fitsItsScreen(dialog), QString());
    for (QPushButton* button : {dialog->cancelButton(), dialog->printButton()}) {
      QVERIFY(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    }
    QScrollArea* area = dialog->fieldsArea();
    QVERIFY(area->isVisible());
    QVERIFY(area->verticalScrollBar()->maximum() > 0);

    // The keyboard: after "Orden", each option of the printer in turn, then
    // "Cancelar" and "Imprimir".
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->reverse()->setFocus();
    QList<QWidget*> expected;
    for (QComboBox* option : dialog->printerOptions()) expected << option;
    expected << dialog->cancelButton() << dialog->printButton();
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
      // An option reached is scrolled into sight.
      if (area->isAncestorOf(next)) {
        QVERIFY(area->viewport()->rect().contains(QRect(next->mapTo(area->viewport(), QPoint(0, 0)), next->size())));
      }
    }

    // Every list is heard by its label, then by its choice.
    QHash<QWidget*, QString> labels;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->buddy()) labels.insert(label->buddy(), label->text());
    }
    int heardLists = 0;
    for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
      if (!dialog->shows(box) && !dialog->printerOptions().contains(box)) continue;
      QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(box);
      QVERIFY(heard);
      QCOMPARE(heard->role(), QAccessible::ComboBox);
      QVERIFY(!labels.value(box).isEmpty());
      QCOMPARE(heard->text(QAccessible::Name), labels.value(box));
      QCOMPARE(heard->text(QAccessible::Value), box->currentText());
      ++heardLists;
    }
    QVERIFY(heardLists >= 26 + 7);
    QAccessibleInterface* pages = QAccessible::queryAccessibleInterface(dialog->pages());
    QCOMPARE(pages->text(QAccessible::Name), QStringLiteral("Páginas"));
    QCOMPARE(pages->text(QAccessible::Value), QStringLiteral("Todas"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog->destination())->text(QAccessible::Name),
             QStringLiteral("Impresora"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog->printerOptions().last())->text(QAccessible::Name),
             QStringLiteral("Finisher step 25"));
    QCOMPARE(QAccessible::queryAccessibleInterface(sheet->categoryPicker())->text(QAccessible::Name),
             QStringLiteral("Categoría"));
    dialog->reject();
  }
};

QTEST_MAIN(PrintServerTest)
#include "print_server_test.moc"
