#include "app/ui/print/page_preview.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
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
#include <memory>
#include <qcoro/qcorosignal.h>
#include <unistd.h>
#include <utility>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

using namespace print;

namespace {

constexpr char kScheme[] = "quelvas-hoja";
constexpr qreal kRadius = 8;

// The web engine (Chromium) refuses to start as root with its sandbox on, and
// then ends the whole process, core and all: as root the sandbox is switched
// off before the engine starts. (The page runs no script and reaches nothing
// outside itself.)
void allowRootToStartTheEngine() {
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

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
      allowRootToStartTheEngine();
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
  connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
    if (!closing_) pageLost();
  });
}

PagePreview::~PagePreview() {
  PageServer::instance().withdraw(address_);
  // A print still running ends with the view, without calling back here;
  // what waits on the page is woken, and stops.
  closing_ = true;
  changed();
  delete view_;
}

void PagePreview::changed() {
  for (const QPointer<kit::Wake>& wake : std::exchange(changeWaiters_, {})) {
    if (wake) wake->fire();
  }
}

QCoro::Task<> PagePreview::nextChange() {
  kit::Wake wake;
  changeWaiters_ << &wake;
  co_await qCoro(&wake, &kit::Wake::fired);
}

void PagePreview::setHtml(const QString& html) {
  if (given_ && html == html_) return;
  html_ = html;
  given_ = true;
  loaded_ = false;
  ++pageNumber_;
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
  ++pageNumber_;
  view_->hide();
  update();
  changed();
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
  changed();
  emit loadFinished(ok);
}

void PagePreview::pageLost() {
  navigating_ = false;
  ++pageNumber_;
  if (waiting_) {  // the next page starts a process of its own
    navigate();
    return;
  }
  if (!given_) return;
  // The same page given again is loaded again.
  given_ = false;
  loaded_ = false;
  view_->hide();
  update();
  emit loadFinished(false);
  if (pdfMade_) pdfMade_->fire();  // the PDF under way ends without a PDF
  changed();
}

bool PagePreview::print(const PrintJob& job) {
  // Without a page, or with one that failed, there is nothing to print.
  if (printing_ || !given_ || (!loaded_ && !navigating_)) return false;
  printing_ = true;
  printPage(job);  // once the page under way has loaded
  return true;
}

QCoro::Task<PagePreview::Whole> PagePreview::wholePdf(QPageLayout layout) {
  QPointer<PagePreview> self(this);
  while (!loaded_) {
    if (!given_) co_return Whole{{}, QStringLiteral("No se pudo imprimir: la página ya no se muestra.")};
    if (!navigating_ && !waiting_) {
      co_return Whole{{}, QStringLiteral("No se pudo imprimir: la página no se pudo mostrar.")};
    }
    co_await nextChange();
    if (!self || closing_) co_return Whole{};
  }
  const quint64 page = pageNumber_;
  if (made_ && made_->page == page && made_->layout.isEquivalentTo(layout)) co_return Whole{made_->pdf, {}};
  QByteArray pdf = co_await enginePdf(layout, {});
  if (!self || closing_) co_return Whole{};
  // The page went, or changed, while it was made.
  if (pageNumber_ != page) co_return Whole{{}, QStringLiteral("No se pudo imprimir: la página ya no se muestra.")};
  if (pdf.isEmpty()) co_return Whole{{}, QStringLiteral("No se pudo imprimir: la página no se pudo preparar.")};
  made_ = Made{page, layout, pdf};
  co_return Whole{pdf, {}};
}

QCoro::Task<QByteArray> PagePreview::enginePdf(QPageLayout layout, QPageRanges ranges) {
  QPointer<PagePreview> self(this);
  while (makingPdf_) {
    co_await nextChange();
    if (!self || closing_) co_return QByteArray();
  }
  makingPdf_ = true;
  auto pdf = std::make_shared<QByteArray>();
  kit::Wake made;
  pdfMade_ = &made;
  // The engine answers while the page lives (at the latest while the preview
  // is destroyed: closing_, when nothing more is done), and never when the
  // page process ends first: pageLost() wakes this then, without a PDF.
  page_->printToPdf(
      [pdf, wake = QPointer<kit::Wake>(&made)](const QByteArray& bytes) {
        *pdf = bytes;
        if (wake) wake->fire();
      },
      layout, ranges);
  co_await qCoro(&made, &kit::Wake::fired);
  if (!self || closing_) co_return QByteArray();
  makingPdf_ = false;
  changed();  // the next one may go
  co_return std::move(*pdf);
}

QCoro::Task<int> PagePreview::pageCount(QPageLayout layout) {
  QPointer<PagePreview> self(this);
  const Whole whole = co_await wholePdf(layout);
  if (!self) co_return 0;
  co_return pdfPageCount(whole.pdf);
}

QCoro::Task<> PagePreview::printPage(PrintJob job) {
  QPointer<PagePreview> self(this);
  // It ends after print() returns, even with everything at hand (a PDF
  // made already, a file written at once).
  {
    kit::Wake soon(std::chrono::milliseconds(0));
    co_await qCoro(&soon, &kit::Wake::fired);
    if (!self || closing_) co_return;
  }
  const Whole whole = co_await wholePdf(job.layout);
  if (!self || closing_) co_return;
  if (whole.pdf.isEmpty()) {
    endPrint(whole.failure);
    co_return;
  }
  // The pages chosen, of the sheet as laid out on this paper.
  const int sheetPages = pdfPageCount(whole.pdf);
  const QList<int> pages = job.pagesOf(sheetPages);
  if (sheetPages > 0 && pages.isEmpty()) {
    endPrint(noPageText(job, sheetPages));
    co_return;
  }
  QByteArray pdf = whole.pdf;
  if (sheetPages > 0 && pages.size() < sheetPages) {
    pdf = co_await enginePdf(job.layout, rangesOf(pages));
    if (!self || closing_) co_return;
  }
  Delivery done = co_await deliver(job, std::move(pdf));
  if (!self) co_return;
  if (done.failure.isEmpty()) {
    // What is said of it: the pages that went of a range past the end, and
    // a printer that keeps it in its queue.
    const QString part = partNote(job, sheetPages);
    if (!part.isEmpty()) done.note = done.note.isEmpty() ? part : part + u' ' + done.note;
  }
  endPrint(done.failure, done);
}

void PagePreview::endPrint(const QString& failure, const Delivery& done) {
  printing_ = false;
  last_ = done;
  last_.failure = failure;
  emit printFinished(failure.isEmpty(), failure);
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
