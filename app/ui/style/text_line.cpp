#include "app/ui/style/text_line.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPoint>
#include <algorithm>

namespace quelvas::ui {

namespace {

// Letters that reach highest and lowest in Spanish and in players' names:
// capital accents and rings, the cedilla, descenders, the opening marks of
// questions and exclamations, and brackets.
const QString kReach = QStringLiteral(u"ÁÉÍÓÚÑÜÅÇÂÖgjpqyÿ¿¡()[]{}|");

// Where the room added to a label is kept: x above, y below.
constexpr char kRoomProperty[] = "quelvasInkRoom";

// Follows the font of the label it belongs to (its parent); found among the
// label's children by its name.
const QString kKeeperName = QStringLiteral("quelvas-ink-room");
class RoomKeeper : public QObject {
 public:
  explicit RoomKeeper(QLabel* label) : QObject(label) {
    setObjectName(kKeeperName);
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FontChange && watched == parent()) fitText(static_cast<QLabel*>(watched));
    return false;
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
