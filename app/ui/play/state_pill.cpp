/*
 * Turns a category state into a label and a tone, then measures and draws them as a capsule.
 * look() feeds both size() and paint(), so the box always fits the text drawn in it. The widget
 * stores just the state and derives everything else on demand.
 */
#include "app/ui/play/state_pill.hpp"

#include <QPainter>
#include <QPainterPath>

namespace quelvas::ui {

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 3;

QFont pillFont() { return font(TextStyle::caption, QFont::DemiBold); }

}  // namespace

StatePill::Look StatePill::look(State state) {
  using S = wire::CategoryState;
  if (!state) return {};
  switch (*state) {
    case S::draft: return {QStringLiteral("Borrador"), Tone::inkMuted};
    case S::upcoming: return {QStringLiteral("Próxima"), Tone::info};
    case S::open: return {QStringLiteral("Inscripción abierta"), Tone::info};
    case S::full: return {QStringLiteral("Cupo lleno"), Tone::warning};
    case S::closed: return {QStringLiteral("Inscripción cerrada"), Tone::inkMuted};
    case S::pending: return {QStringLiteral("Por empezar"), Tone::inkMuted};
    case S::inProgress: return {QStringLiteral("En juego"), Tone::live};
    case S::finished: return {QStringLiteral("Terminada"), Tone::brandStrong};
  }
  // Reached by a value with no case above, which then shows no pill, like an absent state.
  return {};
}

StatePill::StatePill(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  repaintOnThemeChange(this);
}

StatePill::StatePill(State state, QWidget* parent) : StatePill(parent) { setState(state); }

void StatePill::setState(State state) {
  if (state == state_) return;
  state_ = state;
  setAccessibleName(look(state).label);
  // The label sets the width, so the layout must ask sizeHint() again; update() alone would
  // repaint within the old box.
  updateGeometry();
  update();
}

QSize StatePill::size(State state) {
  QString label = look(state).label;
  // Without this, an empty label would still take up the padding, 2 * 8 = 16 pixels wide.
  if (label.isEmpty()) return {0, 0};
  QFontMetrics fm(pillFont());
  return {fm.horizontalAdvance(label) + 2 * kPadX, fm.height() + 2 * kPadY};
}

QSize StatePill::sizeHint() const { return size(state_); }

void StatePill::paint(QPainter* painter, const QPoint& topLeft, State state) {
  Look l = look(state);
  if (l.label.isEmpty()) return;
  QRectF box(topLeft, size(state));
  QColor colour = Theme::instance().color(l.tone);
  QColor fill = colour;
  fill.setAlphaF(0.14f);
  // The painter may be a delegate's, so its pen, font and render hints are put back afterwards.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  // Half the height as radius makes the ends semicircles: 10 for a pill 20 high.
  capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
  painter->fillPath(capsule, fill);
  painter->setFont(pillFont());
  painter->setPen(colour);
  painter->drawText(box, Qt::AlignCenter, l.label);
  painter->restore();
}

void StatePill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(&p, QPoint(0, 0), state_);
}

}  // namespace quelvas::ui
