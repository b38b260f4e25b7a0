#include "app/ui/style/text_line.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <QStyle>
#include <QTextDocument>
#include <QtWidgets/private/qwidgettextcontrol_p.h>
#include <algorithm>

namespace quelvas::ui {

namespace {

// Letters that reach highest and lowest in Spanish and in players' names:
// capital accents and rings, the cedilla, descenders, the opening marks of
// questions and exclamations, and brackets.
const QString kReach = QStringLiteral(u"ÁÉÍÓÚÑÜÅÇÂÖgjpqyÿ¿¡()[]{}|");

// Where the room added to a label is kept: x above, y below.
constexpr char kRoomProperty[] = "quelvasInkRoom";

// Follows the font of the label it belongs to (its parent) and draws what
// the label's text document clips; found among the label's children by its
// name.
const QString kKeeperName = QStringLiteral("quelvas-ink-room");
class RoomKeeper : public QObject {
 public:
  explicit RoomKeeper(QLabel* label) : QObject(label) {
    setObjectName(kKeeperName);
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent()) return false;
    if (event->type() == QEvent::FontChange) fitText(static_cast<QLabel*>(watched));
    if (event->type() == QEvent::Paint) {
      // A label that can be selected or shows rich text draws through its
      // text document: the label paints it first (laid out to its width),
      // then what the label's clip left out.
      auto* label = static_cast<QLabel*>(watched);
      if (auto* control = label->findChild<QWidgetTextControl*>(QString(), Qt::FindDirectChildrenOnly)) {
        watched->event(event);
        paintClippedInk(label, control);
        return true;
      }
    }
    return false;
  }

 private:
  // Where the label draws its document, and clips it to: its contents less
  // its margin and indent, moved down by the vertical alignment (as the
  // label itself does).
  static QRect documentRect(const QLabel* label, const QTextDocument* doc) {
    QRect r = label->contentsRect();
    const int margin = label->margin();
    r.adjust(margin, margin, -margin, -margin);
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0) indent = label->fontMetrics().horizontalAdvance(u'x') / 2 - margin;
    if (indent > 0) {
      if (align & Qt::AlignLeft) r.setLeft(r.left() + indent);
      if (align & Qt::AlignRight) r.setRight(r.right() - indent);
      if (align & Qt::AlignTop) r.setTop(r.top() + indent);
      if (align & Qt::AlignBottom) r.setBottom(r.bottom() - indent);
    }
    const qreal height = doc->documentLayout()->documentSize().height();
    qreal below = 0;
    if (align & Qt::AlignVCenter) below = std::max((r.height() - height) / 2, qreal(0));
    else if (align & Qt::AlignBottom) below = std::max(r.height() - height, qreal(0));
    return QRectF(r.x(), r.y() + below, r.width(), r.height()).toAlignedRect();
  }

  // The label clips its document to the rectangle it places it in, whose
  // top is the first line's ascent: capital accents above it, and
  // descenders below the last line, are cut. They are drawn into the room
  // fitText made for them (and any space the alignment leaves above),
  // nothing the label drew painted twice.
  static void paintClippedInk(QLabel* label, QWidgetTextControl* control) {
    const QRect drawn = documentRect(label, control->document());
    const QPoint room = label->property(kRoomProperty).toPoint();
    const QRect reach = label->contentsRect().adjusted(0, -room.x(), 0, room.y()) & label->rect();
    const QRegion left = QRegion(reach) - drawn;
    if (left.isEmpty()) return;
    QPainter p(label);
    p.setClipRegion(left);
    p.translate(drawn.topLeft());
    control->drawContents(&p, QRectF(), label);
  }
};

bool showsPicture(const QLabel* l) {
  return !l->pixmap().isNull() || !l->picture().isNull() || l->movie() != nullptr;
}

void setRoom(QLabel* label, InkRoom room) {
  const QPoint had = label->property(kRoomProperty).toPoint();
  if (had == QPoint(room.above, room.below)) return;
  QMargins m = label->contentsMargins();
  m.setTop(std::max(0, m.top() - had.x() + room.above));
  m.setBottom(std::max(0, m.bottom() - had.y() + room.below));
  label->setContentsMargins(m);
  label->setProperty(kRoomProperty, QPoint(room.above, room.below));
}

}  // namespace

InkRoom inkRoom(const QFont& font) {
  static QHash<QString, InkRoom> known;
  const QString key = font.key();
  auto it = known.constFind(key);
  if (it != known.constEnd()) return *it;
  const QFontMetrics fm(font);
  // The letters' ink as painted: rows above the baseline are negative.
  const QRect ink = fm.tightBoundingRect(kReach);
  const InkRoom room{std::max(0, -ink.top() - fm.ascent()), std::max(0, ink.bottom() + 1 - fm.descent())};
  known.insert(key, room);
  return room;
}

int lineHeight(const QFont& font) {
  const InkRoom room = inkRoom(font);
  return room.above + QFontMetrics(font).height() + room.below;
}

QString elide(const QFont& font, const QString& text, int width) {
  const QFontMetrics fm(font);
  // A text is measured in whole pixels where room is made for it; the
  // toolkit's own cut compares its fractional width, and would cut a text
  // given exactly the room it was measured to need.
  if (fm.horizontalAdvance(text) <= width) return text;
  return fm.elidedText(text, Qt::ElideRight, std::max(0, width));
}

QString elide(const QFont& font, const QString& text, int width, const QString& kept) {
  const QFontMetrics fm(font);
  if (kept.isEmpty() || !text.endsWith(kept) || fm.horizontalAdvance(text) <= width) return elide(font, text, width);
  const int room = width - fm.horizontalAdvance(kept);
  if (room < fm.horizontalAdvance(QChar(0x2026))) return elide(font, text, width);
  return fm.elidedText(text.left(text.size() - kept.size()), Qt::ElideRight, room) + kept;
}

QString wholeTextTip(const QString& text) {
  return QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
}

bool paintLine(QPainter* p, const QRect& line, int flags, const QString& text) {
  const QFont& font = p->font();
  const QFontMetrics fm(font);
  const QString shown = elide(font, text, line.width());
  const int advance = fm.horizontalAdvance(shown);
  int x = line.left();
  if (flags & Qt::AlignRight) x = line.right() + 1 - advance;
  else if (flags & Qt::AlignHCenter) x = line.left() + (line.width() - advance) / 2;
  // At its baseline: a text drawn into a rectangle is clipped to it when its
  // layout's (fractional) height is taller, which cuts the very letters the
  // line has room for.
  p->drawText(QPoint(x, line.top() + inkRoom(font).above + fm.ascent()), shown);
  return shown != text;
}

bool paintsFittedLabel(const QPainter* p) {
  const QPaintDevice* device = p ? p->device() : nullptr;
  if (!device || device->devType() != QInternal::Widget) return false;
  const auto* label = qobject_cast<const QLabel*>(static_cast<const QWidget*>(device));
  return label && label->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly) != nullptr;
}

void fitText(QLabel* label, bool on) {
  if (!label) return;
  QObject* keeper = label->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly);
  if (!on) {
    delete keeper;
    setRoom(label, {});
    return;
  }
  if (!keeper) new RoomKeeper(label);
  const bool fixedHeight = label->minimumHeight() == label->maximumHeight();
  setRoom(label, showsPicture(label) || fixedHeight ? InkRoom{} : inkRoom(label->font()));
}

}  // namespace quelvas::ui
