/*
 * Draws the desk's header and its category and table cards from records handed to their setters,
 * and turns presses into signals without changing data themselves. The setters can be called again
 * and again on the same widget: texts are replaced and parts are shown or hidden, so a card can
 * pass from one item to another. A card is filled in two steps, first its record and then the
 * permissions, drift or note that depend on it; on a table card the second step corrects what the
 * first one showed. Ids, addresses and matches are read when a button is pressed, so a signal
 * carries what the card shows at that moment.
 */
#include "app/ui/desk/desk_cards.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/ui/play/bracket_drift_notice.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

namespace {

// A label for text that comes from data: plain text, never markup.
QLabel* textLabel(QWidget* parent, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  setTextStyle(l, style, weight);
  return l;
}

// A text from data in at most `lines` lines, cut with "…" past them: a long
// name never widens its row past the window (the whole name stays its text,
// its accessible name and, while cut, its tooltip).
ElidedLabel* elidedLabel(QWidget* parent, TextStyle style, int lines,
                         std::optional<QFont::Weight> weight = std::nullopt) {
  auto* l = new ElidedLabel(parent);
  l->setMaximumLines(lines);
  setTextStyle(l, style, weight);
  return l;
}

void setShown(QWidget* w, bool shown) {
  // Compares with the widget's own hidden flag, not with its visibility, so it also works while
  // the card or its window is off screen. A part already in the wanted state is left alone and
  // causes no new layout.
  if (w->isHidden() == shown) w->setVisible(shown);
}

}  // namespace

// ---- TournamentHeader ----

TournamentHeader::TournamentHeader(QWidget* parent)
    : QWidget(parent),
      name_(elidedLabel(this, TextStyle::largeTitle, 2, QFont::Bold)),
      date_(textLabel(this, TextStyle::body)),
      venue_(elidedLabel(this, TextStyle::body, 1)),
      status_(textLabel(this, TextStyle::body)),
      link_(new QToolButton(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  top->addWidget(name_, 1);
  reopen_ = new QPushButton(QStringLiteral("Volver a inscripciones"), this);
  resume_ = new QPushButton(QStringLiteral("Volver a poner en juego"), this);
  start_ = new PrimaryButton(QStringLiteral("Poner en juego"), this);
  finish_ = new PrimaryButton(QStringLiteral("Finalizar torneo"), this);
  // Two buttons lead to inProgress, one from before play and one from after it; setTournament()
  // shows at most one of them. A press only asks for the move: the buttons change when a
  // tournament with the new status is set.
  const std::pair<QPushButton*, wire::TournamentStatus> moves[] = {
      {reopen_, wire::TournamentStatus::registration},
      {resume_, wire::TournamentStatus::inProgress},
      {start_, wire::TournamentStatus::inProgress},
      {finish_, wire::TournamentStatus::finished}};
  for (auto [button, to] : moves) {
    button->hide();
    top->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, [this, to] { emit moveRequested(to); });
  }
  col->addLayout(top);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  for (QLabel* l : {date_, venue_, status_}) {
    setTextTone(l, Tone::inkMuted);
    row->addWidget(l);
  }
  row->addStretch();
  link_->setText(QStringLiteral("Ver página pública"));
  link_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  link_->setAutoRaise(true);
  link_->setCursor(Qt::PointingHandCursor);
  setSymbol(link_, u"arrow.up.forward.square", Tone::inkMuted);
  setTextTone(link_, Tone::inkMuted);
  // Reads url_ at the press, so one connection serves each tournament set later.
  connect(link_, &QToolButton::clicked, this, [this] { QDesktopServices::openUrl(url_); });
  row->addWidget(link_);
  col->addLayout(row);
}

void TournamentHeader::setTournament(const wire::Tournament& t) {
  name_->setText(kit::qs(t.name));
  date_->setText(t.date ? kit::formatDate(kit::qs(t.date)) : QString());
  setShown(date_, t.date.has_value());
  venue_->setText(t.venue_name ? QStringLiteral("· ") + kit::qs(t.venue_name) : QString());
  setShown(venue_, t.venue_name.has_value());
  status_->setText(QStringLiteral("· ") + kit::statusLabel(t.status));
  QUrl url(kit::qs(t.public_url), QUrl::StrictMode);
  // A valid QUrl can still be empty of scheme or host, as a bare path is, and the browser could
  // not open that. Such a text hides the link and empties url_, so no earlier address is left
  // behind it.
  const bool usable = url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
  url_ = usable ? url : QUrl();
  setShown(link_, usable);
  using S = wire::TournamentStatus;
  // Draft and registration offer start_; play offers finish_ and reopen_ together; finished and
  // archived offer resume_. The groups do not overlap.
  const bool inPlay = t.status == S::inProgress;
  setShown(start_, t.status == S::draft || t.status == S::registration);
  setShown(finish_, inPlay);
  setShown(reopen_, inPlay);
  setShown(resume_, t.status == S::finished || t.status == S::archived);
}

void TournamentHeader::setMoving(bool moving) {
  // Changes only whether the buttons can be pressed. Which ones are shown stays with
  // setTournament(), so the row does not jump while a move is on its way.
  for (QPushButton* b : {reopen_, resume_, start_, finish_}) b->setEnabled(!moving);
}

QList<QPushButton*> TournamentHeader::moveButtons() const {
  QList<QPushButton*> out;
  for (QPushButton* b : {reopen_, resume_, start_, finish_}) {
    // In the order of the row: during play this gives reopen_ and then finish_, before the first
    // setTournament() nothing.
    if (!b->isHidden()) out << b;
  }
  return out;
}

QString TournamentHeader::detailText() const {
  QStringList parts;
  for (QLabel* l : {date_, venue_, status_}) {
    // Venue and status bring their own "· ", so a single space is enough to join the parts as they
    // are seen in the row.
    if (!l->isHidden()) parts << l->text();
  }
  return parts.join(QStringLiteral(" "));
}

// ---- ProgressLine ----

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // The row must already be installed, because addItem() appends to layout(); the stretch comes
  // last so that the items stay together on the leading side.
  players_ = addItem(QStringLiteral("person.2"), QStringLiteral("Inscritos"));
  groups_ = addItem(QStringLiteral("square.grid.2x2"), QStringLiteral("Partidos de grupo"));
  bracket_ = addItem(QStringLiteral("trophy"), QStringLiteral("Partidos de llave"));
  row->addStretch();
}

ProgressLine::Item ProgressLine::addItem(const QString& symbolName, const QString& tooltip) {
  auto* box = new QWidget(this);
  box->setToolTip(tooltip);
  box->setAccessibleName(tooltip);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* icon = new QLabel(box);
  setSymbol(icon, symbolName, 14, Tone::inkMuted);
  auto* text = textLabel(box, TextStyle::caption);
  setTextTone(text, Tone::inkMuted);
  row->addWidget(icon);
  row->addWidget(text);
  // The cast holds because the constructor installs a QHBoxLayout and nothing here replaces it.
  static_cast<QHBoxLayout*>(layout())->addWidget(box);
  return {box, text};
}

void ProgressLine::setCategory(const wire::Category& c) {
  const auto& n = c.counts;
  players_.text->setText(QString::number(n.approved));
  // Five of twelve played reads "5/12". A stage without matches is hidden instead of reading
  // "0/0"; the number of approved players is shown even at zero.
  groups_.text->setText(QStringLiteral("%1/%2").arg(n.group_matches_played).arg(n.group_matches_total));
  setShown(groups_.box, n.group_matches_total > 0);
  bracket_.text->setText(QStringLiteral("%1/%2").arg(n.bracket_matches_played).arg(n.bracket_matches_total));
  setShown(bracket_.box, n.bracket_matches_total > 0);
}

QStringList ProgressLine::texts() const {
  QStringList out;
  for (const Item& i : {players_, groups_, bracket_}) {
    if (!i.box->isHidden()) out << i.text->text();
  }
  return out;
}

// ---- CategoryCard ----

CategoryCard::CategoryCard(QWidget* parent)
    : QAbstractButton(parent),
      name_(elidedLabel(this, TextStyle::headline, 2)),
      pill_(new StatePill(this)),
      plan_(elidedLabel(this, TextStyle::caption, 2)),
      progress_(new ProgressLine(this)),
      next_(new QWidget(this)),
      nextIcon_(new QLabel(next_)),
      nextText_(textLabel(next_, TextStyle::callout, QFont::DemiBold)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  repaintOnThemeChange(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  header->addWidget(name_, 1);
  header->addWidget(pill_, 0, Qt::AlignVCenter);
  col->addLayout(header);
  setTextTone(plan_, Tone::inkMuted);
  col->addWidget(plan_);
  col->addWidget(progress_);
  auto* next = new QHBoxLayout(next_);
  next->setContentsMargins(0, 0, 0, 0);
  next->setSpacing(6);
  nextIcon_->setFixedSize(16, 16);
  next->addWidget(nextIcon_);
  nextText_->setWordWrap(true);
  tintNextStep();
  // The colours are written into a palette and a pixmap, which do not follow the theme by
  // themselves, so both are made again when it changes.
  connect(&Theme::instance(), &Theme::changed, this, &CategoryCard::tintNextStep);
  next->addWidget(nextText_, 1);
  col->addWidget(next_);
  col->addStretch();
  // Presses anywhere on the card reach the card...
  for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  // ...but for its own buttons, made after.
  reopen_ = new QPushButton(QStringLiteral("Reabrir categoría"), this);
  reopen_->setAutoDefault(false);
  reopen_->setToolTip(QStringLiteral("Permite volver a cambiar sus partidos"));
  reopen_->hide();
  // count() - 1 is the place just before the closing stretch. The drift notice goes in the same
  // way afterwards and so ends up under this button.
  col->insertWidget(col->count() - 1, reopen_, 0, Qt::AlignLeft);
  // The id is read at the press: the card may show another category by then than when it was made.
  connect(reopen_, &QPushButton::clicked, this, [this] { emit reopenRequested(id_); });
  drift_ = new BracketDriftNotice(BracketDriftNotice::Offer::openBracket, this);
  drift_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  col->insertWidget(col->count() - 1, drift_);
  connect(drift_, &BracketDriftNotice::actionRequested, this, [this] { emit bracketRequested(id_); });
}

void CategoryCard::setAllows(const kit::CategoryAllows& allows) {
  // A finished tournament is put back in play from the header.
  setShown(reopen_, allows.frozen == kit::Frozen::categoryClosed);
}

void CategoryCard::setDrift(const kit::BracketDrift& drift) {
  // A reload often brings the same drift; then neither the notice nor the grid is disturbed. A
  // different one can change the height the card needs, which the grid learns through
  // updateGeometry().
  if (drift == drift_->drift()) return;
  drift_->setDrift(drift);
  updateGeometry();
}

void CategoryCard::setCategory(const wire::Category& c) {
  // Leaves the reopen button and the drift notice as they are: those come from setAllows() and
  // setDrift(), which have to follow when the card takes another category.
  id_ = kit::qs(c.id);
  name_->setText(kit::qs(c.name));
  setAccessibleName(name_->text());
  pill_->setState(c.state);
  plan_->setText(kit::qs(c.plan));
  setShown(plan_, !c.plan.empty());
  progress_->setCategory(c);
  nextText_->setText(kit::qs(c.next_step.label));
  setShown(next_, !c.next_step.label.empty());
  // A step with a reason for being blocked stays readable but loses its highlight. The tint is
  // made again only when this changes, as the icon has to be drawn anew.
  const bool muted = !c.next_step.blocked_reason.is_null();
  if (muted != nextMuted_) {
    nextMuted_ = muted;
    tintNextStep();
  }
}

void CategoryCard::tintNextStep() {
  const QColor colour = nextMuted_ ? Palette::inkMuted() : Palette::brandStrong();
  QPalette pal = nextText_->palette();
  // Inside the card (a button) labels draw in ButtonText.
  for (auto role : {QPalette::WindowText, QPalette::ButtonText}) pal.setColor(role, colour);
  nextText_->setPalette(pal);
  nextIcon_->setPixmap(symbolPixmap(u"arrow.right.circle.fill", 16, colour, devicePixelRatioF()));
}

QString CategoryCard::nextStepText() const { return next_->isHidden() ? QString() : nextText_->text(); }

QSize CategoryCard::sizeHint() const {
  QSize s = layout()->sizeHint();
  // 260 is also the column width the desk gives its category grid, and 128 keeps cards with little
  // text as high as their neighbours.
  return {std::max(s.width(), 260), std::max(s.height(), 128)};
}

// Fixed numbers instead of the layout's own least size, so that no content can force the grid, and
// with it the window, to be wider.
QSize CategoryCard::minimumSizeHint() const { return {200, 128}; }

// Wrapped text needs more height on a narrow card: if the layout asks for 150 at this width the
// card gets 150, if it asks for 90 it gets 128.
int CategoryCard::heightForWidth(int width) const { return std::max(128, layout()->totalHeightForWidth(width)); }

bool CategoryCard::event(QEvent* e) {
  // The parts let the mouse through to the card, so Qt asks the card and not the part for a
  // tooltip. The card has to find the part under the pointer itself.
  if (e->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(e);
    // The smallest shown part under the pointer that has a tooltip.
    QWidget* tipped = nullptr;
    for (QWidget* w : findChildren<QWidget*>()) {
      if (!w->isVisible() || w->toolTip().isEmpty() || !w->rect().contains(w->mapFrom(this, help->pos()))) continue;
      // Nested parts can both match, and the smaller area is the more precise one: 40 by 16 (640)
      // wins over a surrounding 232 by 40 (9280).
      if (!tipped || w->width() * w->height() < tipped->width() * tipped->height()) tipped = w;
    }
    if (tipped) {
      // The rectangle ties the tip to that part: it goes away once the pointer leaves it, even if
      // it is still on the card.
      QToolTip::showText(help->globalPos(), tipped->toolTip(), this, QRect(tipped->mapTo(this, QPoint(0, 0)), tipped->size()));
      return true;
    }
  }
  return QAbstractButton::event(e);
}

void CategoryCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half pixel on each side puts a line of width 1 in the middle of a pixel, so the border
  // stays sharp and is not cut at the edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(shape, isDown() ? Palette::surface2() : Palette::surface1());
  p.setPen(QPen(hasFocus() ? Palette::brandStrong() : Palette::border(), hasFocus() ? 2 : 1));
  p.drawPath(shape);
}

// ---- TableCard ----

TableCard::TableCard(QWidget* parent)
    : Card(parent),
      title_(textLabel(this, TextStyle::headline)),
      queue_(textLabel(this, TextStyle::caption)),
      label_(elidedLabel(this, TextStyle::caption, 1)),
      pairing_(elidedLabel(this, TextStyle::callout, 2, QFont::Medium)),
      button_(new QPushButton(QStringLiteral("Cargar resultado"), this)),
      note_(textLabel(this, TextStyle::caption)),
      free_(textLabel(this, TextStyle::body)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->addWidget(title_);
  header->addStretch();
  setTextTone(queue_, Tone::inkMuted);
  header->addWidget(queue_);
  col->addLayout(header);
  setTextTone(label_, Tone::inkMuted);
  col->addWidget(label_);  // an empty label keeps its line
  col->addWidget(pairing_);
  button_->setFont(ui::font(TextStyle::subheadline));
  button_->setAutoDefault(false);
  button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  col->addWidget(button_, 0, Qt::AlignLeft);
  note_->setWordWrap(true);
  setTextTone(note_, Tone::inkMuted);
  note_->hide();
  col->addWidget(note_);
  free_->setText(QStringLiteral("Libre"));
  setTextTone(free_, Tone::inkMuted);
  col->addWidget(free_);
  col->addStretch();
  connect(button_, &QPushButton::clicked, this, [this] {
    // A click sent from code can reach a hidden button, so the two conditions for entering a
    // result are checked again: a current match, and a button that setNote() has not taken away.
    if (!hasCurrent(table_) || button_->isHidden()) return;
    wire::Match current = table_.current;  // the card may be updated by the receiver
    emit resultRequested(current);
  });
}

void TableCard::setTable(const wire::DeskTable& table) {
  // The copy is what setNote() and the button work from later, so this call must come before
  // setNote() for the same table.
  table_ = table;
  title_->setText(QStringLiteral("Mesa %1").arg(table.table_no));
  queue_->setText(table.queued > 0 ? QStringLiteral("%1 en cola").arg(table.queued) : QString());
  setShown(queue_, table.queued > 0);
  const bool busy = hasCurrent(table);
  if (busy) {
    // A free table keeps the old texts in these labels; they are hidden below and written again
    // before they are next shown.
    label_->setText(kit::qs(table.current.label));
    pairing_->setText(sideName(table.current.p1) + QStringLiteral(" vs ") + sideName(table.current.p2));
  }
  // The element type is spelled out because the three pointers have different types and a plain
  // braced list could not be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{label_, pairing_, button_}) setShown(w, busy);
  setShown(free_, !busy);
}

void TableCard::setNote(const MatchNote& note) {
  const bool busy = hasCurrent(table_);
  // Narrows what setTable() showed: a busy table keeps its button only if results may be entered,
  // and a free one has none whatever the note allows.
  setShown(button_, busy && note.allows.results);
  note_->setText(note.text);
  // A freeze is a settled state and stays muted; any other note, such as a bracket that no longer
  // matches its groups, takes the warning colour. An empty note or a free table shows no line.
  setTextTone(note_, note.allows.isFrozen() ? Tone::inkMuted : Tone::warning);
  setShown(note_, busy && !note.text.isEmpty());
}

}  // namespace quelvas::ui
