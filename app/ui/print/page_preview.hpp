#pragma once
// A web view that shows one HTML page given as text and prints it, and does
// nothing else: no JavaScript, no navigation away from the page, no request
// to anywhere. The page reaches the view through a URL scheme of our own
// (served from memory), since the view's own HTML setter refuses pages over
// 2 MB. The web engine starts when the first preview is made.
//
// A new page is one navigation, at the preview's own address: the page shown
// stays until the new one has loaded in its place. A page given while another is still on its way waits
// for that navigation to end and then goes (only the last one given), so a
// navigation is never cut short by the next one. Without a page the preview
// is an empty panel in the palette's colours.
//
// Printing is the web engine's own: the page printed to PDF at the layout the
// organiser chose (text and lines, not pictures), then written to the file or
// sent to the printer. The pages chosen are picked from the whole sheet as it
// is laid out on that paper: the engine makes the whole PDF (its pages
// counted), then, where only some of them go, a PDF of those pages alone.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "app/kit/wake.hpp"
#include "app/print/print_job.hpp"

class QWebEngineView;
class QWebEnginePage;

namespace quelvas::ui {

class PagePreview : public QWidget {
  Q_OBJECT

 public:
  explicit PagePreview(QWidget* parent = nullptr);
  ~PagePreview() override;

  // Shows `html` (the empty text: a blank page). The text shown already is
  // not loaded again.
  void setHtml(const QString& html);
  // Shows no page: the empty panel.
  void clear();
  // The text last given; empty after clear().
  const QString& html() const { return html_; }
  // Whether the last page given has finished loading (and still shows: a page
  // process that ended takes its page with it).
  bool loaded() const { return loaded_; }
  QWebEngineView* view() const { return view_; }

  // Prints the page last given as `job` says, once it has loaded: laid out on
  // the job's paper, in its orientation and margins, over as many sheets as
  // it needs. Returns false (and prints nothing) without a page, or while
  // another print runs.
  bool print(const print::PrintJob& job);
  bool printing() const { return printing_; }
  // How the last print ended (with what else is to be said of it).
  const print::Delivery& lastPrint() const { return last_; }

  // The pages of the page last given, laid out at `layout`, once it has
  // loaded; 0 when it cannot be printed. The PDF made for it serves the
  // print that follows.
  QCoro::Task<int> pageCount(QPageLayout layout);

 signals:
  // The page last given to setHtml finished loading (ok: it shows), or no
  // longer shows (not ok: its page process ended).
  void loadFinished(bool ok);
  // A print ended: delivered, or `failure` says why not.
  void printFinished(bool ok, const QString& failure);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // Starts the navigation to html_.
  void navigate();
  // The navigation under way ended.
  void navigated(bool ok);
  // The page process ended: the page no longer shows.
  void pageLost();
  // Prints the page as `job` says, once it has loaded.
  QCoro::Task<> printPage(print::PrintJob job);
  void endPrint(const QString& failure, const print::Delivery& done = {});
  // The whole page's PDF at `layout`, once the page given has loaded; or the
  // failure's text when it cannot be made (none: the preview is going).
  struct Whole {
    QByteArray pdf;
    QString failure;
  };
  QCoro::Task<Whole> wholePdf(QPageLayout layout);
  // The engine's PDF of `ranges` (none: every page) at `layout`; one at a
  // time. Empty when it made none.
  QCoro::Task<QByteArray> enginePdf(QPageLayout layout, QPageRanges ranges);
  // Waits for the next change: the page loaded, failed, went, or a PDF was
  // made (or the preview is going).
  QCoro::Task<> nextChange();
  // Wakes what waits in nextChange().
  void changed();

  QWebEngineView* view_;
  QWebEnginePage* page_;
  QUrl address_;  // where this preview's page is served, whichever it is
  QString html_;
  bool given_ = false;       // html_ is a page to show (not cleared)
  bool navigating_ = false;  // a navigation is under way
  bool waiting_ = false;     // html_ waits for it to end
  bool loaded_ = false;
  bool printing_ = false;
  print::Delivery last_;
  quint64 pageNumber_ = 0;      // which page given: each one, and each loss, counts
  bool makingPdf_ = false;      // the engine is making a PDF
  QPointer<kit::Wake> pdfMade_;  // the PDF under way
  // The whole PDF last made, of which page and at which layout.
  struct Made {
    quint64 page = 0;
    QPageLayout layout;
    QByteArray pdf;
  };
  std::optional<Made> made_;
  QList<QPointer<kit::Wake>> changeWaiters_;
  bool closing_ = false;  // set while the preview is destroyed
};

}  // namespace quelvas::ui
