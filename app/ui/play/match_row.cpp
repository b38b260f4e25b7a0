/*
 * Turns a match into a row in three steps: matchRowLook() works out the texts and flags,
 * layoutRow() gives them places, and the delegate paints them. Clicks, tooltips and the row's
 * buttons derive the same look again instead of keeping one, so they agree with what was painted
 * as long as they use the same category setting and notes. A mouse press and release on the
 * button, or the activation of a row, ends in MatchList::request(), which checks once more that
 * the result can be entered and sends the host a copy of the match.
 */
#include "app/ui/play/match_row.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

// Pixels. rowHeight(), buttonRect(), layoutRow() and fitNames() measure with these and paint()
// draws with them, so a gap changed in one place must change in the other.
constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kGap = 12;
constexpr int kLineGap = 2;
constexpr int kNameGap = 6;
constexpr int kDraftGap = 4;
constexpr int kMark = 16;
constexpr int kButtonPadX = 10;
constexpr int kButtonPadY = 4;

const QString kVs = QStringLiteral("vs");
const QString kDraftWord = QStringLiteral("borrador");
const QString kSyncTip = QStringLiteral("Cambio por publicar");
const QString kResult = QStringLiteral("Resultado");
const QString kCorrect = QStringLiteral("Corregir");

QFont captionFont() { return font(TextStyle::caption); }
QFont bodyFont(bool bold = false) { return font(TextStyle::body, bold ? QFont::Bold : QFont::Normal); }
QFont scoreFont() { return font(TextStyle::body, QFont::DemiBold); }
QFont buttonFont() { return font(TextStyle::subheadline); }

// As wide as the longer of the two titles, so the button keeps its size when "Resultado" becomes
// "Corregir" and its place can be told from the row's rectangle alone.
QSize buttonSize() {
  QFontMetrics fm(buttonFont());
  int text = std::max(fm.horizontalAdvance(kResult), fm.horizontalAdvance(kCorrect));
  return {text + 2 * kButtonPadX, fm.height() + 2 * kButtonPadY};
}

// Where the parts of a row stand, right to left from the button.
struct RowGeometry {
  QRect button;
  QRect note;    // the note's mark; empty when not shown
  QRect mark;    // empty when not shown
  QRect score;   // the score and "borrador"
  QRect time;
  QRect table;
  QRect text;    // the column of the context and players lines
};

// Works from the right edge inwards and gives the text column what remains. For a row at x 0, 320
// wide, with an 80 wide button, the button starts at 226; a sync mark then takes 198 to 213, and
// the text runs from 14 for 172 pixels, ending a gap of 12 before the mark. The button's room is
// kept even when the look has no action, so the columns line up with those of other rows.
RowGeometry layoutRow(const QRect& row, const MatchRowLook& look) {
  RowGeometry g;
  g.button = MatchRowDelegate::buttonRect(row);
  int right = g.button.left();
  // Takes the next slot to the left and moves `right` to its edge. The order of the calls below is
  // therefore the order on screen, and a part that is not placed leaves no hole and keeps a null
  // rectangle, which paint() and helpEvent() test for.
  auto place = [&](int width) {
    QRect r(right - kGap - width, row.top(), width, row.height());
    right = r.left();
    return r;
  };
  if (!look.note.isEmpty()) {
    QRect slot = place(kMark);
    g.note = QRect(slot.left(), row.center().y() - kMark / 2, kMark, kMark);
  }
  if (look.pendingSync) {
    QRect slot = place(kMark);
    g.mark = QRect(slot.left(), row.center().y() - kMark / 2, kMark, kMark);
  }
  if (!look.score.isEmpty()) {
    int w = QFontMetrics(scoreFont()).horizontalAdvance(look.score);
    // The draft word shares the score's slot: the score is drawn at its left end and the word at
    // its right, which leaves kDraftGap between them.
    if (look.draft) w += kDraftGap + QFontMetrics(captionFont()).horizontalAdvance(kDraftWord);
    g.score = place(w);
  }
  if (!look.time.isEmpty()) g.time = place(QFontMetrics(captionFont()).horizontalAdvance(look.time));
  if (!look.table.isEmpty()) g.table = place(QFontMetrics(captionFont()).horizontalAdvance(look.table));
  int left = row.left() + kPadX;
  // In a narrow row the parts on the right can use up the width; the column then gets width 0
  // rather than a negative one.
  g.text = QRect(left, row.top() + kPadY, std::max(0, right - kGap - left), row.height() - 2 * kPadY);
  return g;
}

// The two names elided so that "name1 vs name2" fits `width`: each name gets
// half of what is left, and a short name leaves its surplus to the other.
std::pair<QString, QString> fitNames(const MatchRowLook& look, int width) {
  // With room 200 and names 60 and 300 wide, the first keeps its 60 and the second gets 140. With
  // 300 and 60, the first gets max(100, 200 - 60) = 140 and the second 60. With 300 and 300 both
  // get 100. The widths are measured in the font each name is drawn in, since a bold winner is
  // wider.
  QFontMetrics f1(bodyFont(look.p1Wins)), f2(bodyFont(look.p2Wins)), fv(bodyFont());
  int room = width - fv.horizontalAdvance(kVs) - 2 * kNameGap;
  int w1 = f1.horizontalAdvance(look.p1), w2 = f2.horizontalAdvance(look.p2);
  if (w1 + w2 <= room) return {look.p1, look.p2};
  int half = std::max(0, room / 2);
  int a1 = w1 <= half ? w1 : std::max(half, room - w2);
  int a2 = std::max(0, room - std::min(w1, a1));
  return {elide(bodyFont(look.p1Wins), look.p1, a1), elide(bodyFont(look.p2Wins), look.p2, a2)};
}

// The players' line: its height and its baseline's distance from its top,
// the same for the regular and the bold names.
int namesLineHeight() { return std::max(lineHeight(bodyFont()), lineHeight(bodyFont(true))); }
int namesBaseline() {
  return std::max(inkRoom(bodyFont()).above, inkRoom(bodyFont(true)).above) + QFontMetrics(bodyFont()).ascent();
}

// Whether the context or a name of `look` is cut in the text column `text`:
// the row's tooltip then says them whole.
bool cutInRow(const MatchRowLook& look, const QRect& text) {
  // Runs the same fitting as paint() and compares the outcome with the full texts, so the tooltip
  // appears exactly when an ellipsis or a cut does.
  auto [n1, n2] = fitNames(look, text.width());
  return n1 != look.p1 || n2 != look.p2 || elide(captionFont(), look.context, text.width()) != look.context;
}

}  // namespace

QString sideName(const wire::Slot& slot) {
  if (slot.player) return kit::qs(slot.player->name);
  if (slot.source_label) return kit::qs(slot.source_label);
  return QStringLiteral("Por definir");
}

MatchRowLook matchRowLook(const wire::Match& m, bool showCategory, const MatchNote& note) {
  MatchRowLook look;
  QStringList context;
  if (showCategory && !m.category_name.empty()) context << kit::qs(m.category_name);
  if (!m.label.empty()) context << kit::qs(m.label);
  look.context = context.join(QStringLiteral(" · "));
  look.p1 = sideName(m.p1);
  look.p2 = sideName(m.p2);
  // Both the winner and the slot's player must be known: a side that is still a placeholder is not
  // drawn as the winner.
  auto wins = [&](const wire::Slot& s) { return m.winner_id && s.player && *m.winner_id == s.player->id; };
  look.p1Wins = wins(m.p1);
  look.p2Wins = wins(m.p2);
  if (m.table_no) look.table = QStringLiteral("Mesa %1").arg(*m.table_no);
  if (auto at = kit::instant(m.scheduled_at)) look.time = kit::formatTime(*at);
  // Scores of a pending match are not shown even if present, and one score without the other shows
  // nothing.
  if (m.status != wire::MatchStatus::pending && m.p1_score && m.p2_score) {
    look.score = QStringLiteral("%1-%2").arg(*m.p1_score).arg(*m.p2_score);
    look.draft = m.status == wire::MatchStatus::draft;
  }
  look.pendingSync = m.pending_sync;
  look.note = note.text;
  look.noteFrozen = note.allows.isFrozen();
  // Leaving here keeps `action` empty and `actionEnabled` false. The empty text means no button to
  // paint() and rowButtons(), and the false flag stops clicks and MatchList::request().
  if (!note.allows.results) return look;  // no result to enter or correct
  // A draft still says "Resultado"; "Corregir" is for a played match.
  look.action = m.status == wire::MatchStatus::played ? kCorrect : kResult;
  look.actionEnabled = m.p1.player && m.p2.player;
  return look;
}

// ---- MatchListModel ----

MatchListModel::MatchListModel(QObject* parent)
    : KeyedListModel([this](const wire::Match& m, int role) -> QVariant {
        // The sentence names the category even in lists whose rows leave it out, for the model
        // does not know the delegate's setting. It comes out like "Juvenil · Grupo A, Ana vs Eva,
        // Mesa 3, 10:30, 2-1 borrador, Cambio por publicar", with empty parts skipped. The notes
        // are looked up at each call, so a later setNotes() shows here too.
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        MatchRowLook l = matchRowLook(m, true, noteFor(m));
        QStringList parts{l.p1 + QStringLiteral(" vs ") + l.p2};
        if (!l.context.isEmpty()) parts.prepend(l.context);
        for (const QString& s : {l.table, l.time}) {
          if (!s.isEmpty()) parts << s;
        }
        if (!l.score.isEmpty()) parts << (l.draft ? l.score + QStringLiteral(" ") + kDraftWord : l.score);
        if (l.pendingSync) parts << kSyncTip;
        if (!l.note.isEmpty()) parts << l.note;
        return parts.join(QStringLiteral(", "));
      }, parent) {}

void MatchListModel::setNotes(QHash<QString, MatchNote> notes) {
  if (notes == notes_) return;
  notes_ = std::move(notes);
  // An empty model has no last row to build an index from, hence the check. No roles are named,
  // which tells views that the spoken sentence may have changed as well as the painting.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

MatchNote MatchListModel::noteFor(const wire::Match& m) const { return ui::noteFor(notes_, m); }

MatchNote noteFor(const QHash<QString, MatchNote>& notes, const wire::Match& m) {
  // A category without an entry yields a default note. With a warning that is not a freeze, a
  // group match gets an empty note and a bracket match of the same category keeps it.
  MatchNote note = notes.value(kit::qs(m.category_id));
  // A bracket's warning is about its bracket matches.
  if (!note.allows.isFrozen() && m.stage != wire::Stage::bracket) return {};
  return note;
}

// ---- MatchRowDelegate ----

MatchRowDelegate::MatchRowDelegate(bool showCategory, QObject* parent)
    : QStyledItemDelegate(parent), showCategory_(showCategory) {}

// Depends on fonts and constants, not on the match. The list's uniform item sizes and
// MatchList::sizeHint() rely on that: a row that grew with its content would break both.
int MatchRowDelegate::rowHeight() {
  int lines = lineHeight(captionFont()) + kLineGap + namesLineHeight();
  return std::max(lines, buttonSize().height()) + 2 * kPadY;
}

QRect MatchRowDelegate::buttonRect(const QRect& row) {
  QSize size = buttonSize();
  // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1. For a
  // row from 0 to 319 and a width of 80 the button covers 226 to 305 and leaves 14 pixels free.
  return {row.right() - kPadX - size.width() + 1, row.top() + (row.height() - size.height()) / 2, size.width(),
          size.height()};
}

QSize MatchRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {320, rowHeight()}; }

void MatchRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The row number is used directly on the MatchListModel, so a view with a proxy model in between
  // would paint nothing here.
  const auto* model = dynamic_cast<const MatchListModel*>(index.model());
  if (!model) return;
  const wire::Match& match = model->at(index.row());
  const MatchRowLook look = matchRowLook(match, showCategory_, model->noteFor(match));
  const QRect row = option.rect;
  const RowGeometry g = layoutRow(row, look);
  p->save();

  if (option.state & QStyle::State_HasFocus) {
    QColor focus = Palette::brandStrong();
    focus.setAlphaF(0.12f);
    p->fillRect(row, focus);
  }

  // Context and players, each line as tall as its letters reach.
  int y = g.text.top();
  p->setFont(captionFont());
  p->setPen(Palette::inkMuted());
  const int contextHeight = lineHeight(captionFont());
  paintLine(p, QRect(g.text.left(), y, g.text.width(), contextHeight), Qt::AlignLeft, look.context);
  y += contextHeight + kLineGap;
  auto [n1, n2] = fitNames(look, g.text.width());
  // Both names and "vs" stand on one baseline, so a bold name does not sit higher or lower than a
  // regular one.
  const int baseline = y + namesBaseline();
  int x = g.text.left();
  auto word = [&](const QString& text, const QFont& f, const QColor& c) {
    p->setFont(f);
    p->setPen(c);
    p->drawText(QPoint(x, baseline), text);
    // Advances by the word's width in its own font plus kNameGap; two such gaps are what
    // fitNames() sets aside, so the second name ends within the column.
    x += QFontMetrics(f).horizontalAdvance(text) + kNameGap;
  };
  word(n1, bodyFont(look.p1Wins), Palette::ink());
  word(kVs, bodyFont(), Palette::inkFaint());
  word(n2, bodyFont(look.p2Wins), Palette::ink());

  // Table, time, score.
  p->setFont(captionFont());
  p->setPen(Palette::inkMuted());
  if (!g.table.isNull()) p->drawText(g.table, Qt::AlignRight | Qt::AlignVCenter, look.table);
  if (!g.time.isNull()) p->drawText(g.time, Qt::AlignRight | Qt::AlignVCenter, look.time);
  if (!g.score.isNull()) {
    p->setFont(scoreFont());
    p->setPen(Palette::ink());
    p->drawText(g.score, Qt::AlignLeft | Qt::AlignVCenter, look.score);
    if (look.draft) {
      p->setFont(captionFont());
      p->setPen(Palette::warning());
      p->drawText(g.score, Qt::AlignRight | Qt::AlignVCenter, kDraftWord);
    }
  }
  if (!g.mark.isNull()) {
    p->drawPixmap(g.mark.topLeft(), symbolPixmap(u"arrow.up.circle", kMark, Palette::info(), p->device()->devicePixelRatioF()));
  }
  if (!g.note.isNull()) {
    p->drawPixmap(g.note.topLeft(),
                  look.noteFrozen
                      ? symbolPixmap(u"lock.fill", kMark, Palette::inkMuted(), p->device()->devicePixelRatioF())
                      : symbolPixmap(u"exclamationmark.triangle.fill", kMark, Palette::warning(),
                                     p->device()->devicePixelRatioF()));
  }

  if (look.action.isEmpty()) {  // a frozen category's match: no button
    // The last row gets its line only with lastDivider_: of 5 rows, index 4 fails 4 + 1 < 5. This
    // branch leaves early, so it draws the divider and restores the painter itself, as the end of
    // the function does.
    if (dividers_ && (lastDivider_ || index.row() + 1 < index.model()->rowCount())) {
      p->setPen(QPen(Palette::border(), 1));
      p->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    p->restore();
    return;
  }

  // The button.
  QStyleOptionButton button;
  // Fills the option from the whole view, so rectangle, font metrics and state are replaced below.
  // Assigning the state drops the view's own flags, such as its focus, which would otherwise show
  // on the button of each row.
  button.initFrom(option.widget);
  button.rect = g.button;
  button.text = look.action;
  button.fontMetrics = QFontMetrics(buttonFont());
  button.state = QStyle::State_Raised;
  // The button looks enabled when both the match and the view are; otherwise the palette group is
  // switched too, so its colours match the state.
  if (look.actionEnabled && (option.state & QStyle::State_Enabled)) button.state |= QStyle::State_Enabled;
  else button.palette.setCurrentColorGroup(QPalette::Disabled);
  if (look.actionEnabled && pressed_ == index) button.state |= QStyle::State_Sunken;
  p->setFont(buttonFont());
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_PushButton, &button, p, option.widget);
  if (option.state & QStyle::State_HasFocus) paintFocusRing(p, g.button);

  if (dividers_ && (lastDivider_ || index.row() + 1 < index.model()->rowCount())) {
    p->setPen(QPen(Palette::border(), 1));
    p->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
  }
  p->restore();
}

// Describes the button to ButtonRowList without painting it. A frozen row gives an empty list,
// while a match with a player missing gives a disabled button.
QList<RowButtons::Button> MatchRowDelegate::rowButtons(const QModelIndex& index) const {
  const auto* model = dynamic_cast<const MatchListModel*>(index.model());
  if (!model) return {};
  const wire::Match& m = model->at(index.row());
  const MatchRowLook look = matchRowLook(m, showCategory_, model->noteFor(m));
  if (look.action.isEmpty()) return {};
  return {{look.action, look.actionEnabled}};
}

void MatchRowDelegate::pressRowButton(const QModelIndex& index, int n) {
  // Button 0 is the one rowButtons() lists. The enabled flag is not checked here;
  // MatchList::request() does that at the other end of the signal.
  if (n == 0) emit resultRequested(index);
}

// A click counts when press and release both fall on the same row's button. pressed_ holds the row
// in between and makes paint() draw its button sunken; as a persistent index it follows the row if
// others are inserted or removed meanwhile.
bool MatchRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const auto* matches = dynamic_cast<const MatchListModel*>(model);
  const bool onButton = mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint());
  const bool enabled = matches && matchRowLook(matches->at(index.row()), showCategory_,
                                               matches->noteFor(matches->at(index.row()))).actionEnabled;
  auto repaint = [&] {
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget))) view->update(index);
  };
  if (type == QEvent::MouseButtonRelease) {
    const bool wasPressed = pressed_ == index;
    if (pressed_.isValid()) {
      // Cleared before the signal goes out, so the button is no longer marked as pressed while the
      // receiver runs, even if it opens a dialog.
      pressed_ = QPersistentModelIndex();
      repaint();
    }
    if (onButton && enabled && wasPressed) {
      emit resultRequested(index);
      return true;
    }
    return onButton;
  }
  // A double click does not set pressed_, so the release after it asks for nothing more: the first
  // press and release have already sent the request.
  if (onButton && enabled && type == QEvent::MouseButtonPress) {
    pressed_ = index;
    repaint();
  }
  return onButton;  // a click on the button (even disabled) is the button's, not the row's
}

bool MatchRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  const auto* model = dynamic_cast<const MatchListModel*>(index.model());
  if (event->type() == QEvent::ToolTip && model) {
    const wire::Match& m = model->at(index.row());
    const MatchRowLook look = matchRowLook(m, showCategory_, model->noteFor(m));
    // Rebuilds the geometry from the rectangle and look the row is painted with, so the marks are
    // found where they were drawn.
    RowGeometry g = layoutRow(option.rect, look);
    if (!g.mark.isNull() && g.mark.contains(event->pos())) {
      QToolTip::showText(event->globalPos(), kSyncTip, view);
      return true;
    }
    if (!g.note.isNull() && g.note.contains(event->pos())) {
      QToolTip::showText(event->globalPos(), look.note, view);
      return true;
    }
    // The tip is bound to the text column and goes away when the pointer leaves it. Names that fit
    // get no tip.
    if (g.text.contains(event->pos()) && cutInRow(look, g.text)) {
      QString whole = look.p1 + QStringLiteral(" vs ") + look.p2;
      if (!look.context.isEmpty()) whole.prepend(look.context + QStringLiteral("\n"));
      QToolTip::showText(event->globalPos(), wholeTextTip(whole), view, g.text);
      return true;
    }
    // Closes a tip left over from another part of the row, such as a mark the pointer has just
    // left.
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- MatchList ----

MatchList::MatchList(Context context, QWidget* parent)
    : ButtonRowList(parent),
      model_(new MatchListModel(this)),
      delegate_(new MatchRowDelegate(context == Context::withCategory, this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  // Nothing is selected, but the view still has a current row, and that is what the keyboard acts
  // on.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // This policy and the scroll bars switched off below match fitsContent_ being true at the start;
  // setFitsContent() changes them together with the flag.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  repaintOnThemeChange(viewport());
  connect(delegate_, &MatchRowDelegate::resultRequested, this, &MatchList::request);
  // Activation, by keyboard or by a double click on the row, takes the same path as the button and
  // meets the same check in request().
  connect(this, &QAbstractItemView::activated, this, &MatchList::request);
  // The size hint depends on the number of rows, so the layout must be told when that changes, or
  // the list would keep its old height. Changed data needs no such call because the row height is
  // fixed.
  auto resize = [this] {
    if (fitsContent_) updateGeometry();
  };
  connect(model_, &QAbstractItemModel::rowsInserted, this, resize);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, resize);
  connect(model_, &QAbstractItemModel::modelReset, this, resize);
}

void MatchList::request(const QModelIndex& index) {
  if (!index.isValid()) return;
  const wire::Match& m = model_->at(index.row());
  if (!matchRowLook(m, delegate_->showCategory(), model_->noteFor(m)).actionEnabled) return;
  wire::Match copy = m;  // the slot may change under the receiver
  emit resultRequested(copy);
}

void MatchList::setFitsContent(bool on) {
  fitsContent_ = on;
  setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, on ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  updateGeometry();
}

void MatchList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  ButtonRowList::currentChanged(current, previous);
  // A list as tall as its rows does not scroll: the page around it follows
  // the keyboard instead.
  if (!fitsContent_ || !current.isValid() || !hasFocus()) return;
  // Climbs to the nearest enclosing scroll area that has content and stops there; areas further
  // out are not moved.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget()) continue;
    QRect r = visualRect(current);
    QPoint at = viewport()->mapTo(area->widget(), r.center());
    // The margins are measured from the row's centre: half the width reaches its sides, and a full
    // height shows half a row beyond its top and bottom. A 50 pixel row thus gets 25 pixels of air
    // each way.
    area->ensureVisible(at.x(), at.y(), r.width() / 2, r.height());
    break;
  }
}

QRect MatchList::resultButtonRect(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  return MatchRowDelegate::buttonRect(visualRect(model_->index(row)));
}

QSize MatchList::sizeHint() const {
  if (!fitsContent_) return QListView::sizeHint();
  // Five rows of 50 pixels without a frame give 250, so no row needs scrolling inside the list.
  return {320, model_->rowCount() * MatchRowDelegate::rowHeight() + 2 * frameWidth()};
}

QSize MatchList::minimumSizeHint() const {
  if (!fitsContent_) return QListView::minimumSizeHint();
  // The full height is the minimum too, so a layout short of space cannot squeeze rows out of
  // sight where no scroll bar would reach them.
  return {200, sizeHint().height()};
}

}  // namespace quelvas::ui
