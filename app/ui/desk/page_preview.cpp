#include "app/ui/desk/page_preview.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <algorithm>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

namespace {

constexpr char kScheme[] = "quelvas-hoja";
constexpr qreal kRadius = 8;
constexpr qreal kMarginPt = 28;
constexpr qreal kRenderDpi = 300;

// The pages on show, served from memory: each preview's at an address of its
// own, "quelvas-hoja:<n>", that stays the same from one page to the next.
// (A new page at the same address is loaded in the same renderer process; a
// page at a new address starts a process of its own, which costs most of a
// switch's time.)
class PageServer : public QWebEngineUrlSchemeHandler {
 public:
  // The one server, installed on the default profile (made on first use; the
  // scheme is registered before the web engine starts).
  static PageServer& instance() {
    static QPointer<PageServer> server;
    if (!server) {
      static const bool registered = [] {
        QWebEngineUrlScheme scheme(kScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::NoAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
      }();
      (void)registered;
      server = new PageServer(QCoreApplication::instance());
      QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, server);
    }
    return *server;
  }

  // A new address, with no page yet.
  QUrl newAddress() {
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setPath(QString::number(++next_));
    return url;
  }
  // `page` is served at `url` from now on.
  void publish(const QUrl& url, QByteArray page) { pages_.insert(url.path(), std::move(page)); }
  void withdraw(const QUrl& url) { pages_.remove(url.path()); }

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto it = pages_.constFind(job->requestUrl().path());
    if (job->requestMethod() != "GET" || it == pages_.cend()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(*it);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
  }

 private:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  QHash<QString, QByteArray> pages_;
  quint64 next_ = 0;
};

// Every request of the page stays inside it: its own address and data: URLs.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String(kScheme) && scheme != QLatin1String("data")) info.block(true);
  }
};

// A page that shows only the preview's own pages: nothing in a frame, no
// address of another scheme. (A page given just before the current one may
// still ask to be shown; it is ours, and the current one replaces it.)
class PreviewPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return isMainFrame && url.scheme() == QLatin1String(kScheme);
  }
};

}  // namespace

PagePreview::PagePreview(QWidget* parent) : QWidget(parent) {
  address_ = PageServer::instance().newAddress();
  view_ = new QWebEngineView(this);
  auto* page = new PreviewPage(QWebEngineProfile::defaultProfile(), view_);
  page_ = page;
  page->setUrlRequestInterceptor(new LocalOnly(page));
  page->setBackgroundColor(Qt::white);
  QWebEngineSettings* s = page->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  view_->setPage(page);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setAcceptDrops(false);

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(1, 1, 1, 1);
  box->addWidget(view_);
  repaintOnThemeChange(this);

  // Shown once it holds a page; until then the panel is painted.
  view_->hide();
  connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (!navigating_ || info.url() != address_ || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
      return;
    }
    navigated(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
  });
}

PagePreview::~PagePreview() {
  PageServer::instance().withdraw(address_);
  // A print still running ends with the view, without calling back here.
  closing_ = true;
  delete view_;
}

void PagePreview::setHtml(const QString& html) {
  if (given_ && html == html_) return;
  html_ = html;
  given_ = true;
  loaded_ = false;
  // A navigation cut short by the next is not always reported as ended, and
  // the preview would wait for it forever: the new page waits for its turn.
  if (navigating_) {
    waiting_ = true;
    return;
  }
  navigate();
}

void PagePreview::clear() {
  html_.clear();
  given_ = false;
  waiting_ = false;
  loaded_ = false;
  view_->hide();
  update();
}

void PagePreview::navigate() {
  waiting_ = false;
  navigating_ = true;
  PageServer::instance().publish(address_, html_.toUtf8());
  page_->load(address_);
}

void PagePreview::navigated(bool ok) {
  navigating_ = false;
  if (waiting_) {
    navigate();
    return;
  }
  if (!given_) return;  // cleared meanwhile
  loaded_ = ok;
  view_->setVisible(ok);
  emit loadFinished(ok);
}

bool PagePreview::print(QPrinter* printer) {
  if (printing_) return false;
  printing_ = true;
  printer->setPageMargins(QMarginsF(kMarginPt, kMarginPt, kMarginPt, kMarginPt), QPageLayout::Point);
  page_->printToPdf(
      [this, printer](const QByteArray& pdf) {
        if (closing_) return;
        const bool ok = drawPdf(pdf, printer);
        printing_ = false;
        emit printFinished(ok);
      },
      printer->pageLayout());
  return true;
}

bool PagePreview::drawPdf(const QByteArray& pdf, QPrinter* printer) {
  if (pdf.isEmpty()) return false;
  QBuffer buffer;
  buffer.setData(pdf);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument doc;
  doc.load(&buffer);
  if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() < 1) return false;
  QPainter painter;
  if (!painter.begin(printer)) return false;
  // The document's pages are of the paper's size with the margins inside
  // them: each is drawn over the whole sheet, scaled to the paper's width, at
  // no more than kRenderDpi (sharp enough for print; a page at the printer's
  // full resolution would take hundreds of megabytes).
  const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
  const QPointF origin = -printer->pageRect(QPrinter::DevicePixel).topLeft();
  const qreal dpi = std::min<qreal>(printer->resolution(), kRenderDpi);
  for (int i = 0; i < doc.pageCount(); ++i) {
    if (i > 0 && !printer->newPage()) return false;
    const QSizeF pagePt = doc.pagePointSize(i);
    if (pagePt.isEmpty()) return false;
    const QSizeF target(paper.width(), pagePt.height() * paper.width() / pagePt.width());
    const QImage image = doc.render(i, (target * dpi / printer->resolution()).toSize());
    if (image.isNull()) return false;
    painter.drawImage(QRectF(origin, target), image);
  }
  return painter.end();
}

void PagePreview::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The page inside the rounded outline.
  QPainterPath inner;
  inner.addRoundedRect(QRectF(0, 0, width() - 2, height() - 2), kRadius - 1, kRadius - 1);
  view_->setMask(QRegion(inner.toFillPolygon().toPolygon()));
}

void PagePreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  // Paper white under a page; the palette's surface while there is none.
  p.fillPath(shape, view_->isVisible() ? QColor(Qt::white) : Palette::surface1());
  p.setPen(QPen(Palette::border(), 1));
  p.drawPath(shape);
}

}  // namespace quelvas::ui
