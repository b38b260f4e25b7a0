#pragma once
// What the tests of printing share: the page a preview shows, and a printed
// PDF read back page by page (its text, its ink, its paper).
#include <QPdfDocument>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/ui/print/page_preview.hpp"

namespace quelvas::ui::testing {

inline constexpr int kWait = 30000;

// The text the page shows, read from the web view.
inline QString pageText(PagePreview* preview) {
  QString text;
  bool done = false;
  preview->view()->page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, kWait)) return QStringLiteral("(sin respuesta)");
  return text;
}

// Where a printed page has ink, in points from the sheet's top left corner.
inline QRect inkBounds(QPdfDocument& doc, int page) {
  const QImage image = doc.render(page, doc.pagePointSize(page).toSize());
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (const QRgb p = image.pixel(x, y); qAlpha(p) > 96 && qGray(p) < 160) ink |= QRect(x, y, 1, 1);
  return ink;
}

// Checks each sheet of a printed PDF: nothing falls off it, the ink stays
// inside margins of `margin` pt and, on the first `wide` sheets (all: -1),
// which hold tables at their full width, reaches from the left margin to the
// right one. Returns the sheets' count (0 where a check failed).
inline int checkSheets(const QString& file, int margin = 28, int wide = -1) {
  QPdfDocument doc;
  if (doc.load(file) != QPdfDocument::Error::None) return 0;
  for (int i = 0; i < doc.pageCount(); ++i) {
    const QRect printable =
        QRect(QPoint(0, 0), doc.pagePointSize(i).toSize()).adjusted(margin, margin, -margin, -margin);
    const QRect ink = inkBounds(doc, i);
    const bool inside = printable.adjusted(-1, -1, 1, 1).contains(ink);
    const bool full = ink.left() <= printable.left() + 2 && ink.right() >= printable.right() - 2;
    if (!inside || ((wide < 0 || i < wide) && !full)) {
      qWarning("sheet %d: ink at x %d..%d, y %d..%d", i + 1, ink.left(), ink.right(), ink.top(), ink.bottom());
      return 0;
    }
  }
  return doc.pageCount();
}

// `text` without white space: the engine's PDF places the letters of a table
// cell one by one, and reading them back puts breaks between them.
inline QString compact(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (!c.isSpace()) out += c;
  }
  return out;
}

// The text of each page of a printed PDF, compacted; each page's size in
// points into `sizes`.
inline QStringList pagesText(const QString& file, QList<QSizeF>* sizes = nullptr) {
  QPdfDocument doc;
  QStringList pages;
  if (doc.load(file) != QPdfDocument::Error::None) return pages;
  for (int i = 0; i < doc.pageCount(); ++i) {
    pages << compact(doc.getAllText(i).text());
    if (sizes) *sizes << doc.pagePointSize(i);
  }
  return pages;
}

// A print to the PDF `file`, on A4 unless told, with margins of `margin` pt.
inline print::PrintJob pdfJob(const QString& file, QPageLayout::Orientation orientation = QPageLayout::Portrait,
                       int margin = 28, QPageSize::PageSizeId paper = QPageSize::A4) {
  print::PrintJob job;
  job.title = QStringLiteral("Hoja");
  job.file = file;
  job.layout = QPageLayout(QPageSize(paper), orientation, QMarginsF(margin, margin, margin, margin),
                           QPageLayout::Point);
  return job;
}

inline bool waitLoaded(PagePreview* preview) {
  return QTest::qWaitFor([&] { return preview->loaded(); }, kWait);
}

}  // namespace quelvas::ui::testing
