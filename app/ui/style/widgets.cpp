/*
 * Builds the window's shared pieces: a main button, a message banner with an optional retry,
 * painted cards, a titled field, a link label, a sheet's column and two message boxes. The painted
 * widgets read their colours inside paintEvent, so a repaint is enough to follow a theme change.
 * In the banner, setMessage stores the text and the retry, and textRect turns them into the
 * geometry that both its height and its painting use. The message boxes open without blocking and
 * delete themselves when closed, so answers arrive through callbacks.
 */
#include "app/ui/style/widgets.hpp"

#include <QDesktopServices>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

namespace {

// Shared by measuring, placing and painting, which must agree: the banner's text starts at 10 + 16
// + 6 = 32 pixels from the left.
constexpr int kBannerPadding = 10;
constexpr int kBannerSymbol = 16;
constexpr int kBannerGap = 6;

// Fills `w` with a rounded rectangle of `fill`, stroked with `outline`
// (when valid) 1 pixel wide.
void paintRounded(QWidget* w, qreal radius, const QColor& fill, const QColor& outline = QColor()) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset centres the 1 pixel stroke inside the edge: in a widget 100 wide the
  // outline runs at 0.5 and 99.5, covering whole pixels and never clipped.
  shape.addRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.fillPath(shape, fill);
  if (outline.isValid()) {
    p.setPen(QPen(outline, 1));
    p.drawPath(shape);
  }
}

}  // namespace

// ---- PrimaryButton ----

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFont(ui::font(TextStyle::body, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  repaintOnThemeChange(this);
}

QSize PrimaryButton::sizeHint() const {
  QFontMetrics fm(font());
  // The size policy is fixed, so this is the size a layout gives: 16 pixels either side of the
  // text, and at least 32 tall. A font 14 high gives 32, one 20 high gives 36.
  return {fm.horizontalAdvance(text()) + 32, std::max(32, fm.height() + 16)};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The base class paints nothing here, so the disabled, pressed and focused looks all have to be
  // drawn by this method. The opacity fades the shape and the text alike.
  p.setOpacity(isEnabled() ? 1.0 : 0.5);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(shape, isDown() ? Palette::brandStrong() : Palette::brand());
  if (hasFocus()) {
    p.setPen(QPen(Palette::brandStrong(), 2));
    p.drawPath(shape);
  }
  p.setPen(Palette::inkOnBrand());
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- ErrorBanner ----

ErrorBanner::ErrorBanner(QWidget* parent)
    : QWidget(parent), retryButton_(new QPushButton(QStringLiteral("Reintentar"), this)) {
  setFont(ui::font(TextStyle::callout));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAccessibleDescription(QStringLiteral("error"));
  repaintOnThemeChange(this);
  retryButton_->setObjectName(QStringLiteral("reintentar"));
  // In a dialog, Enter pressed in another field must not set off the retry.
  retryButton_->setAutoDefault(false);
  retryButton_->hide();
  connect(retryButton_, &QPushButton::clicked, this, [this] {
    if (!retry_) return;
    retryButton_->setEnabled(false);  // until the load's outcome is shown
    // setMessage replaces retry_, which would destroy the function while it is still running; the
    // copy outlives the call. Disabling comes before the call because a message set during it
    // enables the button again.
    auto retry = retry_;              // the load may set the next message at once
    retry();
  });
  hide();
}

void ErrorBanner::setMessage(const QString& message, std::function<void()> retry) {
  message_ = message;
  // An empty message drops the retry as well as hiding the banner. This is set before the geometry
  // is asked for, since textRect makes room for the button only while retry_ holds something.
  retry_ = message.isEmpty() ? nullptr : std::move(retry);
  setAccessibleName(message);
  setToolTip(QString());
  retryButton_->setVisible(bool(retry_));
  retryButton_->setEnabled(true);
  setVisible(!message.isEmpty());
  // A new message may leave the size as it was, and then no resize event would place the button.
  placeRetry();
  updateGeometry();
  update();
}

void ErrorBanner::setLook(Tone tone, const QString& symbol) {
  tone_ = tone;
  symbol_ = symbol;
  setAccessibleDescription(tone == Tone::danger ? QStringLiteral("error") : QStringLiteral("aviso"));
  // The symbol is drawn at one fixed size, so a new look changes no geometry and needs only a
  // repaint.
  update();
}

// Where the message goes in a banner `width` wide. At 300 without a retry, 300 - 32 - 10 leaves
// 258 for the text; a button 80 wide takes 86 more and leaves 172. The width never falls below 1,
// and the height is never less than the symbol's.
QRect ErrorBanner::textRect(int width) const {
  int left = kBannerPadding + kBannerSymbol + kBannerGap;
  int right = kBannerPadding;
  if (retry_) right += retryButton_->sizeHint().width() + kBannerGap;
  int avail = std::max(1, width - left - right);
  QRect r = fontMetrics().boundingRect(QRect(0, 0, avail, 100000), Qt::TextWordWrap, message_);
  int height = std::max(r.height(), kBannerSymbol);
  // A line shorter than the button stands level with its label.
  int top = kBannerPadding;
  // With text 20 high and a button 30 high, the top moves from 10 to 15. Text taller than the
  // button stays at the padding.
  if (retry_) top += std::max(0, retryButton_->sizeHint().height() - height) / 2;
  return {left, top, avail, height};
}

int ErrorBanner::heightForWidth(int width) const {
  int content = textRect(width).height();
  if (retry_) content = std::max(content, retryButton_->sizeHint().height());
  return content + 2 * kBannerPadding;
}

QSize ErrorBanner::sizeHint() const {
  // The height depends on the width, so the hint is worked out from the current one, with 200 as
  // the least.
  int w = std::max(width(), 200);
  return {w, heightForWidth(w)};
}

QSize ErrorBanner::minimumSizeHint() const {
  int h = kBannerSymbol;
  if (retry_) h = std::max(h, retryButton_->sizeHint().height());
  return {100, h + 2 * kBannerPadding};
}

void ErrorBanner::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeRetry();
}

void ErrorBanner::placeRetry() {
  const QSize hint = retryButton_->sizeHint();
  // Ends at the same right padding that textRect reserves, which keeps the gap between text and
  // button.
  retryButton_->setGeometry(width() - kBannerPadding - hint.width(), (height() - hint.height()) / 2, hint.width(),
                            hint.height());
}

void ErrorBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = Theme::instance().color(tone_);
  QColor fill = ink;
  fill.setAlphaF(0.1f);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(shape, fill);
  QRect text = textRect(width());
  // Centres the symbol on the first line, not on the whole message: a font 20 high puts it 2
  // pixels down. With a font shorter than the symbol the offset is negative, and the max below
  // holds it at the text's top.
  int symbolTop = text.top() + (fontMetrics().height() - kBannerSymbol) / 2;
  p.drawPixmap(kBannerPadding, std::max(text.top(), symbolTop),
               symbolPixmap(symbol_, kBannerSymbol, ink, devicePixelRatioF()));
  p.setPen(ink);
  p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message_);
}

// ---- Card ----

Card::Card(QWidget* parent, qreal radius) : QFrame(parent), radius_(radius) { repaintOnThemeChange(this); }

void Card::paintEvent(QPaintEvent*) { paintRounded(this, radius_, Palette::surface1(), Palette::border()); }

Surface::Surface(Tone tone, qreal radius, QWidget* parent) : QFrame(parent), tone_(tone), radius_(radius) {
  repaintOnThemeChange(this);
}

void Surface::paintEvent(QPaintEvent*) { paintRounded(this, radius_, Theme::instance().color(tone_)); }

// Opens its own painter on `w`, so call it from that widget's paintEvent, with no other painter
// active on it.
void paintTintedCard(QWidget* w, const QColor& tint) {
  QColor fill = tint;
  fill.setAlphaF(0.12f);
  QColor line = tint;
  line.setAlphaF(0.5f);
  paintRounded(w, 12, fill, line);
}

// ---- FieldLabel ----

FieldLabel::FieldLabel(const QString& title, QWidget* field, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), field_(field) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  title_->setTextFormat(Qt::PlainText);
  setTextStyle(title_, TextStyle::callout, QFont::DemiBold);
  setTextTone(title_, Tone::inkMuted);
  title_->setBuddy(field);
  col->addWidget(title_);
  // The layout makes the field a child of this widget, which then owns it.
  col->addWidget(field);
  field->setAccessibleName(title);
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setMinimumHeight(30);
}

QLabel* linkLabel(const QString& text, const QString& url, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::RichText);
  // The colour is written into the markup, so a theme change has to build the text again. All
  // three values are filled in by one arg call, so a "%2" inside the address is not taken for a
  // placeholder; escaping keeps quotes and "<" from ending the attribute or the tag.
  auto render = [l, text, url] {
    l->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                   .arg(url.toHtmlEscaped(), Palette::brandStrong().name(), text.toHtmlEscaped()));
  };
  render();
  // With the label as context, the connection ends when the label is destroyed, before `render`
  // could use a dead pointer.
  QObject::connect(&Theme::instance(), &Theme::changed, l, render);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The label emits linkActivated only while it does not open links itself; the handler below
  // relies on that.
  l->setOpenExternalLinks(false);
  l->setCursor(Qt::PointingHandCursor);
  l->setAccessibleName(text);
  QObject::connect(l, &QLabel::linkActivated, l, [](const QString& href) { QDesktopServices::openUrl(QUrl(href)); });
  return l;
}

QVBoxLayout* sheetColumn(QWidget* sheet, int width, int padding, int spacing) {
  // A fixed-size layout takes its width from the widest size hint; a body of
  // fixed width in it makes the height the one for that width.
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(padding, padding, padding, padding);
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* body = new QWidget(sheet);
  // The margins add back what is subtracted: a sheet 400 wide with padding 20 has a body of 360.
  body->setFixedWidth(width - 2 * padding);
  outer->addWidget(body);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(spacing);
  return col;
}

// ---- confirmDestructive ----

QMessageBox* confirmDestructive(QWidget* parent, const QString& title, const QString& message, const QString& action,
                                std::function<void()> confirmed) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
  // The box is gone once closed, so a caller that keeps the returned pointer should hold it in a
  // QPointer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setInformativeText(message);
  auto* go = box->addButton(action, QMessageBox::DestructiveRole);
  auto* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  // Enter and Escape both land on cancelling; the action needs a deliberate choice of its button.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  QObject::connect(box, &QMessageBox::buttonClicked, box, [go, confirmed = std::move(confirmed)](QAbstractButton* b) {
    // Closing or cancelling the box calls nothing.
    if (b == go) confirmed();
  });
  box->open();
  return box;
}

QMessageBox* showNotice(QWidget* parent, const QString& text, const QString& detail) {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quelvas ZAV"), text, QMessageBox::NoButton, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Without a parent there is no window to block, so the notice blocks the whole application.
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setInformativeText(detail);
  box->setDefaultButton(box->addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole));
  box->open();
  return box;
}

}  // namespace quelvas::ui
