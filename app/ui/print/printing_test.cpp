#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>
#include <unistd.h>

#include "app/kit/testing/kit_testing.hpp"
#include "app/print/print_job.hpp"
#include "app/print/print_service.hpp"
#include "app/ui/print/page_preview.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/print/print_testing.hpp"
#include "app/ui/sheets/sheets_testing.hpp"

// What is printed, as printed: the web engine's PDF of the core's sheets,
// read back page by page; where it goes (a file, a printer); and the web
// engine's own troubles.

using namespace quelvas;
using namespace quelvas::print;
using namespace quelvas::ui;
using namespace quelvas::ui::testing;
using Kind = PrintSheet::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

// What a sheet holds, to see how it went onto pages: the column heading of
// its tables; each heading with the texts of its own table's rows; and what
// must stay on one page (a match's two players; a group, heading and all).
struct SheetShape {
  QString columns;
  QList<std::pair<QString, QStringList>> headings;
  QList<QStringList> units;
};

// The name a sheet prints for a side of a match.
QString sideName(const wire::Slot& s) {
  if (s.player) return kit::qs(s.player->name);
  if (s.source_label) return kit::qs(*s.source_label);
  return QStringLiteral("—");
}

// Whether `pages` (compacted) lay out `shape` as printed sheets should: page 1
// holds rows; no unit is split; every page with rows has the column heading;
// no heading is left without the first rows of its table. Empty when so, else
// what is wrong.
QString checkLaidOut(const QStringList& pages, const SheetShape& shape) {
  if (pages.isEmpty()) return QStringLiteral("no pages");
  auto pageOf = [&](const QString& text) {
    for (int i = 0; i < pages.size(); ++i) {
      if (pages[i].contains(text)) return i;
    }
    return -1;
  };
  auto occurrences = [&](const QString& text) {
    qsizetype n = 0;
    for (const QString& p : pages) n += p.count(text);
    return n;
  };
  const QString columns = compact(shape.columns);
  // Page 1 holds rows.
  if (shape.units.isEmpty() || pageOf(compact(shape.units[0][0])) != 0) {
    return QStringLiteral("the first rows are not on page 1");
  }
  // No unit is split: what only appears once stays on one page.
  int checked = 0;
  for (const QStringList& unit : shape.units) {
    QSet<int> on;
    for (const QString& t : unit) {
      if (occurrences(compact(t)) == 1) on.insert(pageOf(compact(t)));
    }
    if (on.size() > 1) return QStringLiteral("split over pages: %1").arg(unit.join(QStringLiteral(" / ")));
    checked += !on.isEmpty();
  }
  if (checked * 2 < shape.units.size()) return QStringLiteral("only %1 units could be told apart").arg(checked);
  // The column heading on every page with rows.
  for (int i = 0; i < pages.size(); ++i) {
    bool rows = false;
    for (const QStringList& unit : shape.units) {
      for (const QString& t : unit) rows = rows || pages[i].contains(compact(t));
    }
    if (rows && !pages[i].contains(columns)) {
      return QStringLiteral("page %1 has rows without the column heading").arg(i + 1);
    }
  }
  // Each heading: followed by its column heading and a row of its table.
  for (const auto& [heading, texts] : shape.headings) {
    const QString head = compact(heading) + columns;
    const int page = pageOf(head);
    if (page < 0) return QStringLiteral("heading without its column heading: %1").arg(heading);
    const qsizetype after = pages[page].indexOf(head) + head.size();
    bool row = false;
    for (const QString& t : texts) row = row || pages[page].indexOf(compact(t), after) >= 0;
    if (!row) return QStringLiteral("heading alone on page %1: %2").arg(page + 1).arg(heading);
  }
  return {};
}

}  // namespace

// Set in a child run of this test program (see theWebEngineStartsAsRoot).
constexpr char kChild[] = "QUELVAS_PRINT_TEST_CHILD";

class PrintingTest : public QObject {
  Q_OBJECT

  kit::testing::Running core_;
  // Categories of the sizes organisers print, in one print sheet: 40 players
  // in groups of 4; 48 in 16 groups of 3, every group played and the bracket
  // of 32 places drawn; a bracket of 64 places, without groups.
  std::vector<wire::Category> sized_;
  QPointer<PrintSheet> sizedSheet_;
  enum Sized { of40, of48, of64 };

  PrintSheet* openSheet(std::vector<wire::Category> categories, kit::AppModel& model) {
    auto* sheet = new PrintSheet(QStringLiteral("Abierto de Otoño"), categories, model);
    sheet->open();
    return sheet;
  }

  // What the sheet of `kind` of `category` holds, from the core's views.
  SheetShape shapeOf(const QString& category, Kind kind, int round) {
    SheetShape shape;
    const kit::Api api = core_.api();
    if (kind == Kind::roundSheet) {
      shape.columns = QStringLiteral("INSTANCIA MESA HORA JUGADOR");
      auto groups = testing::await(api.listGroups(category));
      if (!groups) return shape;
      QStringList texts;
      for (const auto& g : *groups) {
        for (const auto& m : g.matches) {
          if (m.round != round) continue;
          shape.units << QStringList{sideName(m.p1), sideName(m.p2)};
          texts << sideName(m.p1) << sideName(m.p2);
        }
      }
      shape.headings << std::pair{QStringLiteral("Planilla · Ronda %1").arg(round), texts};
    } else if (kind == Kind::groups) {
      shape.columns = QStringLiteral("# JUGADOR PJ PG PP SF SC SD PTS");
      auto standings = testing::await(api.getStandings(category));
      if (!standings) return shape;
      for (const auto& g : standings->groups) {
        const QString heading =
            QStringLiteral("%1 · %2 de %3 partidos").arg(kit::qs(g.name)).arg(g.played).arg(g.total);
        QStringList names;
        for (const auto& r : g.rows) names << kit::qs(r.player.name);
        shape.headings << std::pair{heading, names};
        shape.units << (QStringList{heading} + names);
      }
    } else {
      shape.columns = QStringLiteral("# JUGADOR JUGADOR SETS MESA HORA");
      auto bracket = testing::await(api.getBracket(category));
      if (!bracket) return shape;
      for (const auto& r : bracket->rounds) {
        QStringList texts;
        for (const auto& m : r.matches) {
          shape.units << QStringList{sideName(m.p1), sideName(m.p2)};
          texts << sideName(m.p1) << sideName(m.p2);
        }
        shape.headings << std::pair{kit::qs(r.label), texts};
      }
    }
    return shape;
  }

  // The print sheet of the sized categories, showing `kind` of `category`.
  // (One sheet for all: a new one would start a page process of its own.)
  PrintSheet* showSized(Sized category, Kind kind) {
    if (!sizedSheet_) {
      sizedSheet_ = openSheet(sized_, core_.model());
      QSignalSpy ended(sizedSheet_, &PrintSheet::loadEnded);
      if (!ended.wait(kWait)) return nullptr;
    }
    PrintSheet* sheet = sizedSheet_;
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    bool chose = false;
    if (sheet->categoryPicker()->currentIndex() != category) {
      sheet->categoryPicker()->setCurrentIndex(category);
      chose = true;
    }
    if (sheet->kind() != kind) {
      QTest::mouseClick(sheet->kindButton(kind), Qt::LeftButton);
      chose = true;
    }
    if (chose && !ended.wait(kWait)) return nullptr;
    return waitLoaded(sheet->preview()) ? sheet : nullptr;
  }

  // Prints what `sheet` shows as `printer` is set up; whether it went.
  static bool printAndWait(PrintSheet* sheet, const PrintJob& job) {
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    if (!sheet->print(job) || !printed.wait(kWait)) return false;
    if (!printed.first().first().toBool()) qWarning("%s", qPrintable(printed.first().at(1).toString()));
    return printed.first().first().toBool();
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsSet(kChild)) return;  // a web view is all it needs
    QVERIFY(core_.start());
    auto seedSized = [&](kit::testing::SeedPlan plan, bool drawn) {
      plan.bestOfGroups = 5;
      auto made = testing::seed(core_.api(), plan);
      if (!made) return false;
      if (drawn && !testing::await(core_.api().generateBracket(kit::qs(made->categories[0].id)))) return false;
      sized_.push_back(made->categories[0]);
      return true;
    };
    kit::testing::SeedPlan of40;
    of40.playersPerCategory = 40;
    QVERIFY(seedSized(of40, false));
    kit::testing::SeedPlan of48;
    of48.playersPerCategory = 48;
    of48.groupSize = 3;
    of48.playEvery = 1;
    QVERIFY(seedSized(of48, true));
    kit::testing::SeedPlan of64;
    of64.playersPerCategory = 64;
    of64.format = QStringLiteral("single_elim");
    of64.generateGroups = false;
    QVERIFY(seedSized(of64, true));
  }

  void cleanupTestCase() { delete sizedSheet_; }

  // The sheets at the sizes organisers print run over pages as printed
  // sheets should: page 1 holds matches, no match (or group) is split, every
  // page with rows has the column heading, no heading stays alone; landscape
  // pages are landscape and the bracket fits them.
  void printedSheetsAtRealSizes_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("round sheet, 40 players") << int(of40) << Kind::roundSheet << false;
    QTest::newRow("round sheet, 40 players, landscape") << int(of40) << Kind::roundSheet << true;
    QTest::newRow("round sheet, 48 players") << int(of48) << Kind::roundSheet << false;
    QTest::newRow("16 groups") << int(of48) << Kind::groups << false;
    QTest::newRow("16 groups, landscape") << int(of48) << Kind::groups << true;
    QTest::newRow("bracket of 32 places, landscape") << int(of48) << Kind::bracket << true;
    QTest::newRow("bracket of 64 places") << int(of64) << Kind::bracket << false;
    QTest::newRow("bracket of 64 places, landscape") << int(of64) << Kind::bracket << true;
  }
  void printedSheetsAtRealSizes() {
    QFETCH(int, category);
    QFETCH(Kind, kind);
    QFETCH(bool, landscape);
    PrintSheet* sheet = showSized(Sized(category), kind);
    QVERIFY(sheet);
    QTemporaryDir dir;
    const QString file = dir.filePath("hoja.pdf");
    QVERIFY(printAndWait(sheet, pdfJob(file, landscape ? QPageLayout::Landscape : QPageLayout::Portrait)));

    QList<QSizeF> sizes;
    const QStringList pages = pagesText(file, &sizes);
    QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
    QSizeF paper = QPageSize(QPageSize::A4).size(QPageSize::Point);
    if (landscape) paper.transpose();
    for (const QSizeF& size : sizes) {
      QVERIFY2(qAbs(size.width() - paper.width()) < 1 && qAbs(size.height() - paper.height()) < 1,
               qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
    const QString wrong = checkLaidOut(pages, shapeOf(kit::qs(sized_[category].id), kind, 1));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(checkSheets(file, 28, 1), pages.size());
  }

  // The paper and the margins chosen in the print dialog are the printed
  // page's: nothing falls off it, and the page fills it.
  void printsOnThePaperChosen_data() {
    QTest::addColumn<QPageSize::PageSizeId>("paper");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("margin");
    QTest::newRow("A4, margins of 50 pt") << QPageSize::A4 << false << 50;
    QTest::newRow("Letter, landscape") << QPageSize::Letter << true << 28;
  }
  void printsOnThePaperChosen() {
    QFETCH(QPageSize::PageSizeId, paper);
    QFETCH(bool, landscape);
    QFETCH(int, margin);
    PrintSheet* sheet = showSized(of64, Kind::bracket);
    QVERIFY(sheet);
    QTemporaryDir dir;
    const QString file = dir.filePath("llave.pdf");
    QVERIFY(printAndWait(sheet, pdfJob(file, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margin, paper)));
    QList<QSizeF> sizes;
    const QStringList pages = pagesText(file, &sizes);
    QSizeF expected = QPageSize(paper).size(QPageSize::Point);
    if (landscape) expected.transpose();
    QVERIFY(!sizes.isEmpty());
    for (const QSizeF& size : sizes) {
      QVERIFY(qAbs(size.width() - expected.width()) < 1 && qAbs(size.height() - expected.height()) < 1);
    }
    QCOMPARE(checkSheets(file, margin, 1), pages.size());
    QVERIFY(pages.last().contains(compact(QStringLiteral("3er lugar"))));  // the last round too
  }

  // To a printer the page goes to the print system as the engine's PDF of
  // the pages chosen only (the print system lays out what it is given), with
  // `lp` and the options chosen. A choice that holds none of the sheet's
  // pages sends nothing. A stopped printer keeps the job in its queue, and
  // that is said with the server's reason. A failure is said as what it is,
  // asked of the print server (a stopped server, a deleted queue, a queue
  // that refuses jobs); else lp's own line, without the program's path; and
  // a missing lp.
  void sendsToAPrinterWithLp() {
    QTemporaryDir bin;
    auto writeTool = [&](const char* name, const QByteArray& body) {
      QFile f(bin.filePath(QString::fromLatin1(name)));
      if (!f.open(QIODevice::WriteOnly)) return false;
      f.write("#!/bin/sh\n" + body);
      f.close();
      return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // Keeps its arguments and the file it was given.
    const QByteArray keeps = "here=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$here/args\"\n"
                             "for last; do :; done\ncp \"$last\" \"$here/job.pdf\"\n"
                             "echo 'request id is Oficina-7 (1 file(s))'\n";
    QVERIFY(writeTool("lp", keeps));
    QVERIFY(writeTool("lpstat", "echo 'scheduler is running'\necho Oficina\n"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    PrintSheet* sheet = showSized(of64, Kind::bracket);
    QVERIFY(sheet);
    // The sheet's pages on this paper, printed to a file.
    PrintJob whole = pdfJob(bin.filePath("whole.pdf"), QPageLayout::Landscape);
    QVERIFY(printAndWait(sheet, whole));
    const QStringList sheetPages = pagesText(bin.filePath("whole.pdf"));
    QVERIFY(sheetPages.size() >= 3);

    PrintJob job;
    job.title = sheet->title();
    job.layout = whole.layout;
    job.printer = QStringLiteral("Oficina");
    job.copies = 2;
    job.collate = false;
    job.sides = PrintJob::Sides::shortEdge;
    job.grayscale = true;
    job.reverse = true;
    job.ranges = QPageRanges::fromString(QStringLiteral("1-3"));
    job.pageSet = PrintJob::PageSet::even;
    job.pagesPerSheet = 2;
    job.options = QStringList{QStringLiteral("ColorModel=Gray")};
    QSignalSpy printed(sheet->preview(), &PagePreview::printFinished);
    QVERIFY(sheet->print(job));
    QVERIFY(printed.wait(kWait));
    QVERIFY2(printed.last().first().toBool(), qPrintable(printed.last().at(1).toString()));
    QFile args(bin.filePath("args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QStringList given = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!given.isEmpty());
    const QString sent = given.takeLast();
    QCOMPARE(given, (QStringList{"-d", "Oficina", "-t", "Abierto de Otoño - Todo competidor - Llave", "-n", "2",
                                 "-o", "collate=false", "-o", "media=A4", "-o", "landscape", "-o",
                                 "sides=two-sided-short-edge", "-o", "print-color-mode=monochrome", "-o",
                                 "outputorder=reverse", "-o", "number-up=2", "-o", "ColorModel=Gray"}));
    QVERIFY(!QFile::exists(sent));  // the spooled copy is gone
    QList<QSizeF> sizes;
    const QStringList pages = pagesText(bin.filePath("job.pdf"), &sizes);
    QCOMPARE(pages, QStringList{sheetPages[1]});  // page 2 alone: the even one of 1 to 3
    QVERIFY(sizes.first().width() > sizes.first().height());
    QVERIFY(sheet->preview()->lastPrint().note.isEmpty());

    // A choice that picks none of the sheet's pages sends nothing: said
    // before lp is run.
    args.close();
    QVERIFY(args.remove());
    const struct {
      const char* ranges;
      PrintJob::PageSet set;
      QString said;
    } noPage[] = {{"2", PrintJob::PageSet::odd, printsNoPageText()},
                  {"40-41", PrintJob::PageSet::all,
                   QStringLiteral("La hoja tiene %1 páginas: no hay ninguna desde la 40. Elige páginas de la 1 a la %1.")
                       .arg(sheetPages.size())},
                  {"3-3", PrintJob::PageSet::even, printsNoPageText()}};
    for (const auto& none : noPage) {
      PrintJob chosen = job;
      chosen.ranges = QPageRanges::fromString(QString::fromLatin1(none.ranges));
      chosen.pageSet = none.set;
      QVERIFY(sheet->print(chosen));
      QVERIFY(printed.wait(kWait));
      QVERIFY(!printed.last().first().toBool());
      QCOMPARE(sheet->banner()->message(), none.said);
      QVERIFY(!QFile::exists(bin.filePath("args")));
    }

    // To a stopped printer: it went, and waits in the queue.
    QVERIFY(writeTool("lpstat", "echo 'scheduler is running'\necho Oficina\n"
                                "echo 'printer Oficina disabled since Mon 01 Jan 2024 -'\nprintf '\\tSin papel\\n'\n"));
    QVERIFY(sheet->print(job));
    QVERIFY(printed.wait(kWait));
    QVERIFY(printed.last().first().toBool());
    QVERIFY(sheet->preview()->lastPrint().waits);
    QCOMPARE(sheet->savedNote()->text(),
             QStringLiteral("Enviado a «Oficina» · 2 copias. No sale todavía: la impresora «Oficina» está detenida. "
                            "Motivo: «Sin papel». El trabajo espera en su cola y saldrá cuando la vuelvan a poner en "
                            "marcha."));

    // Once the server has it, the job is followed (asked of the server that
    // lpstat names): what the server does with it is said, with its words.
    QVERIFY(writeTool("lpstat", "if [ \"$1\" = -H ]; then echo /run/cups/cups.sock; exit 0; fi\n"
                                "echo 'scheduler is running'\necho Oficina\n"));
    const QString went = QStringLiteral("Enviado a «Oficina» · 2 copias");
    const QString check = QStringLiteral(
        " Revisa la impresora en la configuración de impresoras y vuelve a imprimir, o guarda la hoja como PDF.");
    const struct {
      QByteArray state;
      QString reason;
      bool ok;
      QString said;  // the failure, or the note of where it went
    } ends[] = {
        {"processing-stopped", QStringLiteral("No se pudo abrir «/srv/hojas»"), false,
         QStringLiteral("No se pudo imprimir: el servicio de impresión detuvo el trabajo en «Oficina» y no sale. "
                        "Motivo: «No se pudo abrir «/srv/hojas»».") +
             check},
        {"aborted", QString(), false,
         QStringLiteral("No se pudo imprimir: el servicio de impresión abandonó el trabajo en «Oficina».") + check},
        {"canceled", QString(), false,
         QStringLiteral("No se pudo imprimir: el trabajo se canceló en la cola de «Oficina» antes de salir.")},
        {"pending-held", QString(), true,
         went + QStringLiteral(". No sale todavía: el servicio de impresión retiene el trabajo en la cola de "
                               "«Oficina». Saldrá cuando lo liberen en la cola de la impresora.")},
        {"completed", QString(), true, went},
    };
    for (const auto& end : ends) {
      QVERIFY(writeTool("lp", keeps));
      QVERIFY(writeTool("ipptool", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/asked\"\n"
                                   "echo '    job                                [PASS]'\n"
                                   "echo '        job-state (enum) = " + end.state + "'\n"
                                   "echo '        job-state-reasons (keyword) = none'\n"
                                   "echo '        job-printer-state-message (textWithoutLanguage) = " +
                                   end.reason.toUtf8() + "'\n"));
      QVERIFY(sheet->print(job));
      QVERIFY(printed.wait(kWait));
      QCOMPARE(printed.last().first().toBool(), end.ok);
      QCOMPARE(end.ok ? sheet->savedNote()->text() : sheet->banner()->message(), end.said);
      QFile asked(bin.filePath("asked"));
      QVERIFY(asked.open(QIODevice::ReadOnly));
      QVERIFY(asked.readAll().contains("ipp://%2Frun%2Fcups%2Fcups.sock/jobs/7\n"));
    }

    // lp fails; what the print server says of it.
    const QByteArray noPrinter = "echo 'lp: The printer or class does not exist.' >&2\nexit 1\n";
    const struct {
      QByteArray lp;
      QByteArray lpstat;
      QString said;
    } failures[] = {
        {noPrinter, "echo 'scheduler is running'\necho Oficina\n",
         QStringLiteral("No se pudo imprimir: The printer or class does not exist.")},
        {noPrinter, "echo 'scheduler is running'\necho Sala\n", printerGone(QStringLiteral("Oficina"))},
        {noPrinter, "echo 'scheduler is not running'\n", printServiceStopped()},
        {noPrinter, "exec sleep 60\n", printServiceSilent()},
        {"echo \"$0: El destino Oficina no acepta trabajos.\" >&2\nexit 1\n",
         "echo 'scheduler is running'\necho Oficina\necho 'Oficina not accepting requests since Mon 01 Jan 2024 -'\n"
         "printf '\\tBandeja atascada\\n'\n",
         QStringLiteral("No se pudo imprimir: la impresora «Oficina» no acepta trabajos. Motivo: «Bandeja atascada». "
                        "Elige otra impresora, o guarda la hoja como PDF.")},
        {"echo \"$0: Error al enviar.\" >&2\nexit 1\n", "echo 'scheduler is running'\necho Oficina\n",
         QStringLiteral("No se pudo imprimir: Error al enviar.")},
    };
    for (const auto& failure : failures) {
      QVERIFY(writeTool("lp", failure.lp));
      QVERIFY(writeTool("lpstat", failure.lpstat));
      QVERIFY(sheet->print(job));
      QVERIFY(printed.wait(kWait));
      QVERIFY(!printed.last().first().toBool());
      QCOMPARE(sheet->banner()->message(), failure.said);
      QVERIFY(!sheet->banner()->message().contains(bin.path()));
      QVERIFY(sheet->printButton()->isEnabled());
    }

    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    QVERIFY(sheet->print(job));
    QVERIFY(printed.wait(kWait));
    QCOMPARE(sheet->banner()->message(),
             QStringLiteral("No se pudo imprimir: falta el programa lp del sistema de impresión (CUPS)."));
  }

  // A page longer than a sheet goes on over as many as it needs, each laid
  // out to the paper's width.
  void printsALongPageOverSheets() {
    QString rows;
    for (int i = 1; i <= 120; ++i) rows += QStringLiteral("<tr><td>Jugador %1</td><td>3-1</td></tr>").arg(i);
    PagePreview preview;
    preview.resize(600, 400);
    preview.show();
    preview.setHtml(QStringLiteral("<html><head><style>@page { size: A4; margin: 14mm; } body { margin: 0; }"
                                   "table { width: 100%; border-collapse: collapse; }"
                                   "td { border: 1px solid #000; white-space: nowrap; }</style></head>"
                                   "<body><table>%1</table></body></html>")
                        .arg(rows));
    QVERIFY(waitLoaded(&preview));
    QTemporaryDir dir;
    QString file = dir.filePath("larga.pdf");
    QSignalSpy printed(&preview, &PagePreview::printFinished);
    QVERIFY(preview.print(pdfJob(file)));
    QVERIFY(printed.wait(60000));
    QCOMPARE(printed.first().first().toBool(), true);
    QVERIFY(checkSheets(file) >= 2);
  }

  // A print asked for while the page chosen is still on its way to the view
  // waits for it: the new page is printed, not the one it replaces.
  void aPrintWaitsForThePageUnderWay() {
    PrintSheet* sheet = showSized(of40, Kind::roundSheet);
    QVERIFY(sheet);
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    QVERIFY(ended.wait(kWait));
    QVERIFY(!sheet->preview()->loaded());  // the round sheet still shows
    QTemporaryDir dir;
    QVERIFY(printAndWait(sheet, pdfJob(dir.filePath("grupos.pdf"))));
    const QStringList pages = pagesText(dir.filePath("grupos.pdf"));
    QVERIFY(!pages.isEmpty());
    QVERIFY2(pages[0].contains(compact(QStringLiteral("# JUGADOR PJ PG PP"))), qPrintable(pages[0]));
    QVERIFY(!pages[0].contains(compact(QStringLiteral("Planilla · Ronda 1"))));
  }

  // As root the web engine starts although nobody switched its sandbox off
  // (the application started by hand): the page shows and the program lives
  // on. Run in a child of this program, without the switch.
  void theWebEngineStartsAsRoot() {
    if (qEnvironmentVariableIsSet(kChild)) {
      PagePreview preview;
      preview.resize(400, 300);
      preview.show();
      preview.setHtml(QStringLiteral("<title>Hoja</title><p>hoja</p>"));
      QVERIFY(waitLoaded(&preview));
      return;
    }
    if (::geteuid() != 0) QSKIP("the web engine starts with its sandbox when not root");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("theWebEngineStartsAsRoot")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray said = child.readAll();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, said.right(2000).constData());
    QVERIFY2(said.contains("PASS   : PrintingTest::theWebEngineStartsAsRoot()"), said.right(2000).constData());
  }

  // A page process that ends takes its page with it: the preview says it
  // cannot show the page and printing stops, the application goes on, and
  // the next choice shows a page again.
  void aPageThatCannotShowIsSaid() {
    QPointer<PrintSheet> sheet = openSheet(sized_, core_.model());
    QSignalSpy ended(sheet, &PrintSheet::loadEnded);
    QVERIFY(ended.wait(kWait));
    QVERIFY(waitLoaded(sheet->preview()));
    const qint64 process = sheet->preview()->view()->page()->renderProcessPid();
    QVERIFY(process > 0);
    QCOMPARE(::kill(pid_t(process), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sheet->banner()->message(), QStringLiteral("No se puede mostrar la página."), kWait);
    QVERIFY(!sheet->printButton()->isEnabled());
    QVERIFY(!sheet->preview()->loaded());
    QTemporaryDir dir;
    QVERIFY(!sheet->print(pdfJob(dir.filePath("x.pdf"))));

    QTest::mouseClick(sheet->kindButton(Kind::groups), Qt::LeftButton);
    QVERIFY(ended.wait(kWait));
    QVERIFY(waitLoaded(sheet->preview()));
    QVERIFY(!sheet->banner()->isVisible());
    QVERIFY(sheet->printButton()->isEnabled());
    QVERIFY(pageText(sheet->preview()).contains(QStringLiteral("Grupo B")));
    delete sheet;
  }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
