/*
 * Draws a category's knockout bracket and turns clicks, keys and assistive actions on it into
 * requests. On a signal of the host's store, CategoryBracket::refresh() reads the bracket,
 * category and permissions afresh and hands them to BracketBoard, which keeps a column per round
 * and a card per match. Requests travel the other way: a card emits its match, the board forwards
 * it, and a result goes to the host view while a swap is sent to the API through the host.
 * Permissions must reach the board before the bracket, because new cards start with those the
 * board holds.
 */
#include "app/ui/category/category_bracket.hpp"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

constexpr int kSideV = 7;
constexpr int kSideH = 10;
// The match's number stands in a column of its own at the card's left.
constexpr int kNumberWidth = 26;

// Takes the taller of the bold and the regular line, so a side keeps its height when its player
// wins and turns bold. With lines of 18 a side is 18 + 2 * 7 = 32 high.
int sideHeight() {
  return std::max(lineHeight(ui::font(TextStyle::body, QFont::Bold)), lineHeight(ui::font(TextStyle::body))) +
         2 * kSideV;
}


}  // namespace

// ---- BracketMatchCard ----

namespace {

// The card for assistive technology: a button whose actions are the card's
// (those that can be done now) and its menu.
class BracketCardAccessible : public QAccessibleWidget {
 public:
  explicit BracketCardAccessible(BracketMatchCard* card) : QAccessibleWidget(card, QAccessible::Button) {}
  BracketMatchCard* card() const { return static_cast<BracketMatchCard*>(widget()); }

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? card()->accessibleText() : QAccessibleWidget::text(t);
  }
  // The card's own actions come first and are listed just while they can be done, so the list
  // changes with the match and the permissions.
  QStringList actionNames() const override {
    QStringList names;
    if (card()->canEnterResult()) names << card()->resultAction();
    if (card()->canSwap()) names << BracketMatchCard::swapAction();
    if (card()->hasMenu()) names << showMenuAction();
    return names << QAccessibleWidget::actionNames();
  }
  // The card's own action names are already the words the user reads. The menu action is left to
  // Qt, which has its own translation for it.
  QString localizedActionName(const QString& name) const override {
    return isOwn(name) ? name : QAccessibleWidget::localizedActionName(name);
  }
  QString localizedActionDescription(const QString& name) const override {
    return isOwn(name) ? name : QAccessibleWidget::localizedActionDescription(name);
  }
  // The two request methods check again whether the action is possible, so a name kept from an
  // earlier listing can't force it. Once a match is played, "Cargar resultado" no longer equals
  // resultAction() and falls through to the base class.
  void doAction(const QString& name) override {
    if (name == card()->resultAction()) card()->requestResult();
    else if (name == BracketMatchCard::swapAction()) card()->requestSwap();
    else if (name == showMenuAction()) card()->showMenu();
    else QAccessibleWidget::doAction(name);
  }
  // Must agree with keyPressEvent(), which handles these keys. The swap has no key of its own and
  // is reached through the menu.
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == card()->resultAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
    if (name == showMenuAction()) return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
    return QAccessibleWidget::keyBindingsForAction(name);
  }

 private:
  bool isOwn(const QString& name) const { return name == card()->resultAction() || name == BracketMatchCard::swapAction(); }
};

// Qt asks with the object's class name and then with those of its base classes; the comparison
// answers just for the object's own class. Null lets Qt try the other factories.
QAccessibleInterface* bracketCardFactory(const QString& className, QObject* object) {
  auto* card = qobject_cast<BracketMatchCard*>(object);
  if (card && className == QLatin1String(object->metaObject()->className())) return new BracketCardAccessible(card);
  return nullptr;
}

}  // namespace

BracketMatchCard::BracketMatchCard(QWidget* parent) : QWidget(parent) {
  // Qt ignores a factory that is already installed, so repeating this for each card does no harm.
  QAccessible::installFactory(bracketCardFactory);
  // Two sides and the line of 1 between them: with sides of 32 the card is 65 high.
  setFixedSize(kWidth, 2 * sideHeight() + 1);
  updateTip();
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the card, while a click on it doesn't take the focus.
  setFocusPolicy(Qt::TabFocus);
  repaintOnThemeChange(this);
}

QString BracketMatchCard::resultAction() const {
  return match_.status == wire::MatchStatus::played ? QStringLiteral("Corregir resultado") : QStringLiteral("Cargar resultado");
}

// A result needs two known players, so a match that still waits for an earlier winner can't take
// one.
bool BracketMatchCard::canEnterResult() const { return allows_.results && kit::bothPlayers(match_); }

QString BracketMatchCard::swapAction() { return QStringLiteral("Invertir jugadores"); }

// Stricter than the result: a draft or played match can no longer be swapped.
bool BracketMatchCard::canSwap() const { return allows_.swaps && match_.status == wire::MatchStatus::pending; }

void BracketMatchCard::setAllows(const kit::CategoryAllows& allows) {
  if (allows == allows_) return;
  allows_ = allows;
  updateTip();
  // A double click loads the result.
  setCursor(allows_.results ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (menu_) menu_->close();  // made for what it allowed before
  // The spoken text includes the actions and whether they can be done, so new permissions change
  // it although the match is the same.
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

// Builds the spoken sentence from the number, the sides with their scores, the draft mark and,
// when there is a menu, the two actions. Match 4, played 3 to 1 by Ana and Luis, starts "Partido
// 4: Ana 3 vs Luis 1. ".
QString BracketMatchCard::accessibleText() const {
  auto side = [&](const wire::Slot& slot, const std::optional<int64_t>& score) {
    QString s = sideName(slot);
    // Scores stay out while the match is pending, as in the painted card.
    if (match_.status != wire::MatchStatus::pending && score) s += QStringLiteral(" ") + QString::number(*score);
    return s;
  };
  QString text = side(match_.p1, match_.p1_score) + QStringLiteral(" vs ") + side(match_.p2, match_.p2_score);
  if (!number().isEmpty()) text = number() + QStringLiteral(": ") + text;
  if (match_.status == wire::MatchStatus::draft) text += QStringLiteral(", borrador");
  if (!hasMenu()) return text + QStringLiteral(".");
  return text + QStringLiteral(". ") + buttonPhrase(resultAction(), canEnterResult()) + QStringLiteral(", ") +
         buttonPhrase(swapAction(), canSwap());
}

// The double click, the keys and the assistive action all end here, so the permission is checked
// in one place for them.
void BracketMatchCard::requestResult() {
  if (canEnterResult()) emit resultRequested(match_);
}

void BracketMatchCard::requestSwap() {
  if (canSwap()) emit swapRequested(match_);
}

QString BracketMatchCard::number() const {
  return match_.position ? QStringLiteral("Partido %1").arg(*match_.position) : QString();
}

QSize BracketMatchCard::sizeHint() const { return {kWidth, 2 * sideHeight() + 1}; }

// An equal match is dropped at once: the board passes all its matches again on each refresh, and
// unchanged cards then need no repaint or announcement.
void BracketMatchCard::setMatch(const wire::Match& match) {
  if (match == match_) return;
  match_ = match;
  // Set before updateTip(), which takes the whole pairing from the accessible name.
  setAccessibleName(sideName(match_.p1) + QStringLiteral(" vs ") + sideName(match_.p2));
  updateTip();
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
  update();
}

void BracketMatchCard::updateTip() {
  // The pairing whole when a name is cut, and how to load the result.
  QStringList tip;
  // The same two rows as paintEvent() uses; if they differ, the tip no longer tells rightly
  // whether a painted name is cut.
  const QRect sides = sidesRect();
  const QRect rows[] = {{sides.left(), 0, sides.width(), sideHeight()},
                        {sides.left(), sideHeight() + 1, sides.width(), sideHeight()}};
  if (side(rows[0], match_.p1, match_.p1_score).cut || side(rows[1], match_.p2, match_.p2_score).cut) {
    tip << accessibleName();
  }
  if (allows_.results) tip << QStringLiteral("Doble clic para cargar el resultado");
  // With no entry the join is empty and removes the tooltip; a single entry goes in as it is, and
  // two go on separate lines.
  setToolTip(tip.size() < 2 ? tip.join(QString()) : wholeTextTip(tip.join(u'\n')));
}

// Chooses the frame by state: plain for a played match, the brand colour at 60 % for one with both
// players that isn't played yet, and transparent, which paintEvent() skips, while a player is
// missing.
QColor BracketMatchCard::outline() const {
  if (match_.status == wire::MatchStatus::played) return Palette::border();
  if (kit::bothPlayers(match_)) {
    QColor c = Palette::brand();
    c.setAlphaF(0.6f);
    return c;
  }
  return Qt::transparent;
}

// Lays out one side for both painting and the tooltip, the score at the right and the name in what
// is left. For a side from x = 27 to 226 the inner part runs from 37 to 216; a score 12 wide takes
// 204 to 216 and the name 37 to 195, which leaves 8 free between them.
BracketMatchCard::Side BracketMatchCard::side(const QRect& r, const wire::Slot& slot,
                                              const std::optional<int64_t>& score) const {
  Side out;
  // Chosen before measuring, since a bold score or name is wider.
  out.font = ui::font(TextStyle::body, kit::isWinner(match_, slot) ? QFont::Bold : QFont::Normal);
  const QRect inner = r.adjusted(kSideH, kSideV, -kSideH, -kSideV);
  int right = inner.right();
  if (match_.status != wire::MatchStatus::pending && score) {
    out.score = QString::number(*score);
    const int w = QFontMetrics(out.font).horizontalAdvance(out.score);
    // QRect::right() is left + width - 1, so the extra 1 makes the score end exactly on the inner
    // edge.
    out.scoreRect = QRect(right - w, inner.top(), w + 1, inner.height());
    right -= w + 8;
  }
  out.nameRect = QRect(inner.left(), inner.top(), right - inner.left(), inner.height());
  // The name counts as cut when eliding it to the width left changes the text.
  out.cut = elide(out.font, sideName(slot), out.nameRect.width()) != sideName(slot);
  return out;
}

// Skips the number's column and the divider of 1 beside it, so the sides start at x = 27.
QRect BracketMatchCard::sidesRect() const { return {kNumberWidth + 1, 0, kWidth - kNumberWidth - 1, height()}; }

void BracketMatchCard::paintSide(QPainter& p, const QRect& r, const wire::Slot& slot,
                                 const std::optional<int64_t>& score) {
  const Side laid = side(r, slot, score);
  p.setFont(laid.font);
  if (!laid.score.isEmpty()) {
    p.setPen(Palette::ink());
    paintLine(&p, laid.scoreRect, Qt::AlignRight, laid.score);
  }
  // A side without a player yet shows its label in the faint tone.
  p.setPen(slot.player ? Palette::ink() : Palette::inkFaint());
  paintLine(&p, laid.nameRect, Qt::AlignLeft, sideName(slot));
}

void BracketMatchCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // Inset by half a pixel, so that the outline of width 1 drawn along this path falls on whole
  // pixels and isn't clipped.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.fillPath(shape, Palette::surface1());
  int h = sideHeight();
  // The number by which the round counts it, as the labels that wait for
  // its winner ("Ganador del partido 4") and the printed bracket do.
  p.setFont(ui::font(TextStyle::caption));
  p.setPen(Palette::inkFaint());
  if (match_.position) p.drawText(QRect(0, 0, kNumberWidth, height()), Qt::AlignCenter, QString::number(*match_.position));
  p.setPen(QPen(Palette::border(), 1));
  p.drawLine(QPointF(kNumberWidth + 0.5, 0), QPointF(kNumberWidth + 0.5, height()));
  const int sides = width() - kNumberWidth - 1;
  paintSide(p, QRect(kNumberWidth + 1, 0, sides, h), match_.p1, match_.p1_score);
  p.setPen(QPen(Palette::border(), 1));
  p.drawLine(QPointF(kNumberWidth + 1, h + 0.5), QPointF(width(), h + 0.5));
  paintSide(p, QRect(kNumberWidth + 1, h + 1, sides, h), match_.p2, match_.p2_score);
  // Drawn after the sides and dividers, which run up to the edge and would otherwise cover it; the
  // focus ring goes on top of both.
  QColor line = outline();
  if (line.alpha() > 0) {
    p.setPen(QPen(line, 1));
    p.drawPath(shape);
  }
  if (hasFocus()) {
    p.setPen(QPen(Palette::brandStrong(), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
}

void BracketMatchCard::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) requestResult();
}

// Returns null when the card has no menu. An action that can't be done now is still listed, but
// disabled.
QMenu* BracketMatchCard::makeMenu() {
  if (!hasMenu()) return nullptr;
  QMenu* menu = popupMenu(this);
  // The menu deletes itself on closing, so the caller has nothing to free.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* result = menu->addAction(resultAction());
  result->setEnabled(canEnterResult());
  auto* swap = menu->addAction(swapAction());
  swap->setEnabled(canSwap());
  // The actions hold a copy, so they emit the match the menu was made for even if setMatch()
  // stores another while it is open.
  wire::Match m = match_;
  connect(result, &QAction::triggered, this, [this, m] { emit resultRequested(m); });
  connect(swap, &QAction::triggered, this, [this, m] { emit swapRequested(m); });
  return menu;
}

void BracketMatchCard::showMenu(std::optional<QPoint> at) {
  // The Menu key arrives as a key and, from the window system, as a context
  // menu event too: one menu.
  if (menu_ && menu_->isVisible()) return;
  menu_ = makeMenu();
  if (!menu_) return;
  // Without a position, as from the keyboard, the menu opens at the card's centre.
  menu_->popup(at.value_or(mapToGlobal(QPoint(width() / 2, height() / 2))));
}

void BracketMatchCard::contextMenuEvent(QContextMenuEvent* e) {
  // The event's position counts just for the mouse; for the keyboard the card's centre is used.
  showMenu(e->reason() == QContextMenuEvent::Mouse ? std::optional(e->globalPos()) : std::nullopt);
}

void BracketMatchCard::keyPressEvent(QKeyEvent* e) {
  // Enter on the numeric keypad carries this modifier and must still count as a plain key.
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (mods != Qt::NoModifier) break;
      requestResult();
      return;
    case Qt::Key_Menu: showMenu(); return;
    case Qt::Key_F10:
      if (mods != Qt::ShiftModifier) break;
      showMenu();
      return;
    default: break;
  }
  // Keys not taken here, such as Ctrl+Return, go to the base class, which lets them pass on to the
  // parent.
  QWidget::keyPressEvent(e);
}

// ---- BracketBoard ----

BracketBoard::BracketBoard(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 8);
  row->setSpacing(16);
  row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

QStringList BracketBoard::columnTitles() const {
  QStringList out;
  for (auto* t : titles_) out << t->text();
  return out;
}

// Compares the rounds' numbers and match ids with those on show and builds the columns again just
// when they differ. Round 1 with matches a and b and round 2 with c give {"1", "a", "b"} and {"2",
// "c"}. When just a score changes, the shape is equal, so the cards stay and keep their focus and
// any open menu.
void BracketBoard::setBracket(const wire::Bracket& bracket) {
  QList<QStringList> shape;
  for (const auto& r : bracket.rounds) {
    QStringList ids{QString::number(r.round)};
    for (const auto& m : r.matches) ids << kit::qs(m.id);
    shape.append(ids);
  }
  if (shape != shape_) {
    // Another shape: the columns are built again.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt() hands over the layout item, but not its widget, so both are deleted. A column takes
    // its title and cards with it as children, which is why the lists of pointers to them are
    // cleared right after.
    while (auto* item = row->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    titles_.clear();
    cards_.clear();
    byID_.clear();
    shape_ = shape;
    for (const auto& r : bracket.rounds) {
      auto* column = new QWidget(this);
      column->setFixedWidth(BracketMatchCard::kWidth);
      auto* col = new QVBoxLayout(column);
      col->setContentsMargins(0, 0, 0, 0);
      col->setSpacing(10);
      auto* title = new QLabel(column);
      title->setTextFormat(Qt::PlainText);
      setTextStyle(title, TextStyle::headline);
      setTextTone(title, Tone::ink);
      col->addWidget(title);
      titles_.append(title);
      for (const auto& m : r.matches) {
        auto* card = new BracketMatchCard(column);
        // setAllows() reaches the cards that exist at the time, so a new one gets the stored
        // permissions here.
        card->setAllows(allows_);
        connect(card, &BracketMatchCard::resultRequested, this, &BracketBoard::resultRequested);
        connect(card, &BracketMatchCard::swapRequested, this, &BracketBoard::swapRequested);
        col->addWidget(card);
        cards_.append(card);
        byID_.insert(kit::qs(m.id), card);
      }
      col->addStretch();
      row->addWidget(column, 0, Qt::AlignTop);
      // A column made while the board shows would only appear after this
      // sizing, which would then leave it out.
      column->show();
    }
  }
  // By now the columns match the rounds, whether kept or just built: titles_ runs in the rounds'
  // order and byID_ holds a card for each match, so neither lookup can miss.
  qsizetype t = 0;
  for (const auto& r : bracket.rounds) {
    titles_[t++]->setText(kit::roundTitle(r));
    for (const auto& m : r.matches) byID_.value(kit::qs(m.id))->setMatch(m);
  }
  // The scroll area doesn't resize the board, so it must take its new size itself.
  adjustSize();
}

void BracketBoard::setAllows(const kit::CategoryAllows& allows) {
  // Kept for the cards that a later setBracket() makes.
  allows_ = allows;
  for (auto* card : cards_) card->setAllows(allows);
}

// ---- CategoryBracket ----

CategoryBracket::CategoryBracket(CategoryView& host, QWidget* parent) : QWidget(parent), host_(host) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);

  // Two panes share the column, this one for no bracket and full_ for a bracket; refresh() shows
  // one of them at a time.
  empty_ = new QWidget(this);
  auto* emptyCol = new QVBoxLayout(empty_);
  emptyCol->setContentsMargins(0, 0, 0, 0);
  emptyCol->setSpacing(10);
  auto* none = new QLabel(QStringLiteral("Todavía no hay llave."), empty_);
  setTextStyle(none, TextStyle::title3, QFont::DemiBold);
  setTextTone(none, Tone::ink);
  how_ = new QLabel(empty_);
  how_->setWordWrap(true);
  setTextTone(how_, Tone::inkMuted);
  generate_ = new PrimaryButton(QStringLiteral("Generar la llave"), empty_);
  emptyCol->addWidget(none);
  emptyCol->addWidget(how_);
  emptyCol->addWidget(generate_, 0, Qt::AlignLeft);
  emptyCol->addStretch();
  col->addWidget(empty_);

  full_ = new QWidget(this);
  auto* fullCol = new QVBoxLayout(full_);
  fullCol->setContentsMargins(0, 0, 0, 0);
  fullCol->setSpacing(16);
  auto* head = new QHBoxLayout();
  head->setSpacing(8);
  trophy_ = new QLabel(full_);
  heading_ = new ElidedLabel(full_);  // a long champion's name ends in "…"
  setTextStyle(heading_, TextStyle::title3, QFont::Bold);
  regenerate_ = new QPushButton(QStringLiteral("Regenerar llave…"), full_);
  regenerate_->setToolTip(
      QStringLiteral("Rearma la llave desde las posiciones actuales. Los resultados de la llave se pierden."));
  head->addWidget(trophy_, 0, Qt::AlignVCenter);
  head->addWidget(heading_, 0, Qt::AlignVCenter);
  head->addStretch();
  head->addWidget(regenerate_, 0, Qt::AlignVCenter);
  fullCol->addLayout(head);
  scroll_ = new QScrollArea(full_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The board keeps its own size, and scroll bars appear when it is larger than the view.
  scroll_->setWidgetResizable(false);
  board_ = new BracketBoard(scroll_);
  setBackgroundTone(board_, Tone::bg);
  scroll_->setWidget(board_);
  scroll_->viewport()->setAutoFillBackground(false);
  fullCol->addWidget(scroll_, 1);
  col->addWidget(full_, 1);

  connect(generate_, &QPushButton::clicked, this, &CategoryBracket::generate);
  connect(regenerate_, &QPushButton::clicked, this, &CategoryBracket::askRegenerate);
  connect(board_, &BracketBoard::resultRequested, &host_, &CategoryView::showResult);
  connect(board_, &BracketBoard::swapRequested, this, &CategoryBracket::swap);
  connect(&host_.store(), &kit::CategoryStore::bracketChanged, this, &CategoryBracket::refresh);
  connect(&host_.store(), &kit::CategoryStore::categoryChanged, this, &CategoryBracket::refresh);
  connect(&host_.store(), &kit::CategoryStore::allowsChanged, this, &CategoryBracket::refresh);
  // The trophy is a pixmap drawn in a fixed colour, so a new theme needs it made again.
  connect(&Theme::instance(), &Theme::changed, this, &CategoryBracket::refresh);
  refresh();
}

// Safe to call at any time, since it takes its whole state from the host and keeps none of its
// own; that lets several signals share it.
void CategoryBracket::refresh() {
  const auto& b = host_.store().bracket();
  const auto& c = host_.store().category();
  empty_->setVisible(!b);
  full_->setVisible(b.has_value());
  // A frozen category offers no change of its bracket.
  const kit::CategoryAllows& allows = host_.allows();
  generate_->setVisible(allows.draw);
  regenerate_->setVisible(allows.draw);
  // Must come before setBracket(), so that cards built there start with the current permissions.
  board_->setAllows(allows);
  // While the category isn't known, the text for groups is shown.
  how_->setText(c && c->format == wire::Format::singleElim ? QStringLiteral("Se arma con los inscritos, sembrados por ranking.")
                                                : QStringLiteral("Se arma con los clasificados cuando terminan los grupos."));
  // The board keeps its earlier cards here, hidden together with full_.
  if (!b) return;
  if (b->champion) {
    // Made for the screen's pixel ratio, so it stays sharp on dense displays.
    trophy_->setPixmap(symbolPixmap(u"trophy.fill", 20, Palette::brandStrong(), devicePixelRatioF()));
    trophy_->show();
    heading_->setText(QStringLiteral("Campeón: ") + kit::qs(b->champion->name));
    setTextTone(heading_, Tone::brandStrong);
  } else {
    trophy_->hide();
    heading_->setText(QStringLiteral("Llave"));
    setTextTone(heading_, Tone::ink);
  }
  board_->setBracket(*b);
}

void CategoryBracket::generate() {
  const auto& c = host_.store().category();
  // The category may not be known yet, and permissions are checked at the click as well as in the
  // button's visibility.
  if (!c || !host_.allows().draw) return;
  kit::Api api = host_.model().api();
  QString id = kit::qs(c->id);
  // The API handle and the id are captured by value, so the request doesn't depend on this
  // method's locals.
  host_.act(QStringLiteral("bracket"), [api, id] { return succeeded(api.generateBracket(id)); }, generate_);
}

ConfirmWordSheet* CategoryBracket::askRegenerate() { return host_.askRegenerateBracket(); }

void CategoryBracket::swap(const wire::Match& match) {
  if (!host_.allows().swaps) return;
  kit::Api api = host_.model().api();
  QString id = kit::qs(match.id);
  // The key includes the match's id, so swaps of different matches have different keys: match 7
  // gives "swap:7".
  host_.act(QStringLiteral("swap:") + id, [api, id] { return succeeded(api.swapPlayers(id)); });
}

}  // namespace quelvas::ui
