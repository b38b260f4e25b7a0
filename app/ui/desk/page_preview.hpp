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
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QPrinter;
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
  // Whether the last page given has finished loading.
  bool loaded() const { return loaded_; }
  QWebEngineView* view() const { return view_; }

  // Prints what is shown on `printer`, with margins of 28 pt and the page laid
  // out to the paper's width, continuing over as many sheets as it needs.
  // `printer` must live until printFinished. Returns false (and prints
  // nothing) while another print runs.
  bool print(QPrinter* printer);
  bool printing() const { return printing_; }

 signals:
  // The page last given to setHtml finished loading (ok: it shows).
  void loadFinished(bool ok);
  void printFinished(bool ok);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // Draws the pages of `pdf` (made at the printer's page layout) on `printer`,
  // each over a whole sheet.
  static bool drawPdf(const QByteArray& pdf, QPrinter* printer);
  // Starts the navigation to html_.
  void navigate();
  // The navigation under way ended.
  void navigated(bool ok);

  QWebEngineView* view_;
  QWebEnginePage* page_;
  QUrl address_;  // where this preview's page is served, whichever it is
  QString html_;
  bool given_ = false;       // html_ is a page to show (not cleared)
  bool navigating_ = false;  // a navigation is under way
  bool waiting_ = false;     // html_ waits for it to end
  bool loaded_ = false;
  bool printing_ = false;
  bool closing_ = false;  // set while the preview is destroyed
};

}  // namespace quelvas::ui
