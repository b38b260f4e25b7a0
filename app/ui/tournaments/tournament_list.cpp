/*
 * Draws the sidebar's rows and keeps the chosen one across reloads. Records enter through
 * setTournaments and stay in the model; the delegate paints from role values and never sees a
 * record. Whatever holds publishing back is stored once in the model and mixed into the
 * publication roles each time they are read. selection_ remembers the chosen id apart from the
 * rows, and applying_ is raised while this code changes rows or selection, so those changes are
 * not announced as the organiser's choice.
 */
#include "app/ui/tournaments/tournament_list.hpp"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

constexpr int kInsetX = 16;     // text from the row's edges
constexpr int kPadY = 3 + 4;    // the row's padding and the list's own inset
constexpr int kLineGap = 3;     // between the row's lines
constexpr int kCaptionGap = 6;  // between the parts of the second line
constexpr int kBadgeGap = 4;    // between the badge's symbol and text

// Measuring and painting both take their fonts from these three functions. A font changed in only
// one of those places would clip lines or misjudge when a name is cut short.
QFont nameFont() { return font(TextStyle::body, QFont::Medium); }
QFont captionFont() { return font(TextStyle::caption); }
QFont badgeFont() { return font(TextStyle::caption2, QFont::DemiBold); }

const QString kDot = QStringLiteral("·");

}  // namespace

// ---- the rows ----

TournamentListModel::TournamentListModel(QObject* parent)
    : KeyedListModel([this](const wire::TournamentSummary& s, int role) -> QVariant {
        // A missing date becomes an empty string, which the accessible text and paint both test to
        // leave the date out.
        auto date = [&] { return s.date ? kit::formatDate(kit::qs(*s.date)) : QString(); };
        auto status = [&] { return kit::statusLabel(s.status); };
        switch (role) {
          case Qt::DisplayRole: return kit::qs(s.name);
          case Qt::AccessibleTextRole: {
            const QString d = date();
            return QStringList{kit::qs(s.name), d.isEmpty() ? status() : d + ' ' + kDot + ' ' + status(),
                               look(s).text}
                .join(QStringLiteral(", "));
          }
          case dateRole: return date();
          case statusRole: return status();
          case syncTextRole: return look(s).text;
          // Stored as an int so it fits a plain QVariant; paint casts it back to Tone.
          case syncToneRole: return static_cast<int>(look(s).tone);
          case syncSymbolRole: return look(s).symbol;
          default: return {};
        }
      }, parent) {}

void TournamentListModel::setPublishingHeld(std::optional<SyncLook> held) {
  // An unchanged value returns early, so callers may set it as often as they like without
  // repainting the rows.
  if (held == held_) return;
  held_ = std::move(held);
  // An empty model has no last row to name. The list holds the roles that depend on look(); a new
  // role built on it must be added here, or its rows would keep the old value on screen.
  if (rowCount() > 0) {
    emit dataChanged(index(0), index(rowCount() - 1),
                     {Qt::AccessibleTextRole, syncTextRole, syncToneRole, syncSymbolRole});
  }
}

// ---- one row ----

QPixmap TournamentRowDelegate::symbol(const QString& name, int size, const QColor& color, qreal dpr) const {
  // The key holds everything that alters the pixels, for example "trophy|12|4278190080|2" for
  // opaque black at double density. A theme change brings another colour and so another entry,
  // which is why the cache needs no clearing. Null pixmaps are kept too, so a failed symbol is not
  // tried again.
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.rgba()).arg(dpr);
  auto it = symbols_.constFind(key);
  if (it != symbols_.constEnd()) return *it;
  QPixmap pm = symbolPixmap(name, size, color, dpr);
  symbols_.insert(key, pm);
  return pm;
}

// The height depends on fonts alone, not on the row, as setUniformItemSizes requires. With line
// heights of 20, 16 and 14 it is 2 * 7 + 20 + 3 + 16 + 3 + 14 = 70. A line added in paint must be
// added here as well.
QSize TournamentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const int height =
      2 * kPadY + lineHeight(nameFont()) + kLineGap + lineHeight(captionFont()) + kLineGap + lineHeight(badgeFont());
  return {std::max(option.rect.width(), 200), height};
}

// Shared by paint and helpEvent, so the tooltip tests the very area the name was drawn in. A row
// 300 wide leaves 268 for the name; one narrower than 32 gives a width of 0, not a negative one.
QRect TournamentRowDelegate::nameRect(const QRect& row) {
  return {row.left() + kInsetX, row.top() + kPadY, std::max(0, row.width() - 2 * kInsetX), lineHeight(nameFont())};
}

void TournamentRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  // The highlight is inset 8 at the sides and the text 16, which leaves 8 between them.
  if (option.state & QStyle::State_Selected) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(r).adjusted(8, 1, -8, -1), 6, 6);
    QColor fill = Palette::brand();
    fill.setAlphaF(Theme::instance().dark() ? 0.22f : 0.38f);
    p->fillPath(shape, fill);
  }
  const QRect name = nameRect(r);
  const int left = name.left();
  const int width = name.width();

  // The name, on one line.
  p->setFont(nameFont());
  p->setPen(Palette::ink());
  paintLine(p, name, Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
  // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1. A name at top 7
  // with height 20 has its bottom at 26, so the next line starts at 30.
  int y = name.bottom() + 1 + kLineGap;

  // The date (when there is one), the middle dot and the status.
  QFont f = captionFont();
  p->setFont(f);
  p->setPen(Palette::inkMuted());
  int x = left;
  // Draws one piece at x and moves x past it. The advance is measured on the elided text, so a
  // shortened piece takes only the room it fills. From x = 16 a date 60 wide puts the dot at 82;
  // once the room runs out it stays at 0.
  auto part = [&](const QString& text) {
    const int room = std::max(0, left + width - x);
    paintLine(p, QRect(x, y, room, lineHeight(f)), Qt::AlignLeft, text);
    x += QFontMetrics(f).horizontalAdvance(elide(f, text, room)) + kCaptionGap;
  };
  if (QString date = index.data(TournamentListModel::dateRole).toString(); !date.isEmpty()) part(date);
  part(kDot);
  part(index.data(TournamentListModel::statusRole).toString());
  y += lineHeight(f) + kLineGap;

  // The publication badge: symbol and text in the state's colour.
  f = badgeFont();
  const int line = lineHeight(f);
  const QColor tone = Theme::instance().color(static_cast<Tone>(index.data(TournamentListModel::syncToneRole).toInt()));
  const int size = QFontMetrics(f).height() - 2;
  // The ratio comes from the device being painted, so the symbol stays sharp on screens of
  // different density.
  QPixmap pm = symbol(index.data(TournamentListModel::syncSymbolRole).toString(), size, tone, p->device()->devicePixelRatioF());
  x = left;
  // Without a pixmap the text starts at the left edge instead of leaving a hole.
  if (!pm.isNull()) {
    p->drawPixmap(x, y + (line - size) / 2, pm);
    x += size + kBadgeGap;
  }
  p->setFont(f);
  p->setPen(tone);
  paintLine(p, QRect(x, y, std::max(0, left + width - x), line), Qt::AlignLeft,
            index.data(TournamentListModel::syncTextRole).toString());
  p->restore();
}

bool TournamentRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  // A name cut short is said whole.
  const QRect name = nameRect(option.rect);
  const QString text = index.data(Qt::DisplayRole).toString();
  // Eliding at the painted width and comparing with the full text tells whether the name was cut.
  // A name that fits falls through to the default handling.
  if (event->type() == QEvent::ToolTip && name.contains(event->pos()) && elide(nameFont(), text, name.width()) != text) {
    QToolTip::showText(event->globalPos(), wholeTextTip(text), view, name);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- the sidebar ----

TournamentList::TournamentList(QWidget* parent)
    : QWidget(parent),
      model_(new TournamentListModel(this)),
      view_(new QListView(this)),
      banner_(new ErrorBanner(this)),
      placeholder_(new Placeholder(QStringLiteral("trophy"), QStringLiteral("Sin quelvas"),
                                   QStringLiteral("Los quelvas que crees en este equipo aparecen acá."), this)),
      newButton_(new QToolButton(this)),
      header_(new QLabel(QStringLiteral("Quelvas"), this)) {
  setBackgroundTone(this, Tone::surface1);
  placeholder_->setObjectName(QStringLiteral("sin-quelvas"));
  newButton_->setObjectName(QStringLiteral("nuevo-torneo"));
  header_->setObjectName(QStringLiteral("quelvas"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The toolbar item.
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 8, 8, 4);
  bar->addStretch();
  newButton_->setText(QStringLiteral("Nuevo torneo"));
  newButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  newButton_->setAutoRaise(true);
  newButton_->setCursor(Qt::PointingHandCursor);
  const QKeySequence shortcut(Qt::CTRL | Qt::Key_N);
  newButton_->setShortcut(shortcut);
  newButton_->setToolTip(QStringLiteral("Nuevo torneo (%1)").arg(shortcut.toString(QKeySequence::NativeText)));
  // The icon is drawn in a fixed colour, so it has to be made again whenever the theme changes.
  auto paintIcon = [this] { newButton_->setIcon(symbol(u"plus", Palette::ink())); };
  paintIcon();
  connect(&Theme::instance(), &Theme::changed, newButton_, paintIcon);
  connect(newButton_, &QToolButton::clicked, this, &TournamentList::createRequested);
  bar->addWidget(newButton_);
  col->addLayout(bar);

  auto* bannerRow = new QVBoxLayout();
  bannerRow->setContentsMargins(8, 4, 8, 4);
  bannerRow->addWidget(banner_);
  col->addLayout(bannerRow);

  header_->setContentsMargins(16, 6, 16, 2);
  setTextStyle(header_, TextStyle::caption, QFont::DemiBold);
  setTextTone(header_, Tone::inkFaint);
  col->addWidget(header_);

  // The rows, and the placeholder over them while there are none.
  auto* area = new QGridLayout();
  area->setContentsMargins(0, 0, 0, 0);
  // Must come before the connection to selectionModel() below: setModel installs a new selection
  // model, and a connection made to an earlier one would go unheard.
  view_->setModel(model_);
  view_->setItemDelegate(new TournamentRowDelegate(view_));
  view_->setUniformItemSizes(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->viewport()->setAutoFillBackground(false);
  view_->setAccessibleName(QStringLiteral("Quelvas"));
  repaintOnThemeChange(view_->viewport());
  // The placeholder shares the grid cell with the view, so mouse events must pass through it to
  // the rows.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  area->addWidget(view_, 0, 0);
  area->addWidget(placeholder_, 0, 0);
  col->addLayout(area, 1);

  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (applying_) return;
    const QModelIndexList chosen = view_->selectionModel()->selectedRows();
    const QString id = chosen.isEmpty() ? QString() : chosen.first().data(TournamentListModel::idRole).toString();
    // Choosing the same tournament again emits nothing. The id is stored before the signal, so a
    // slot that calls setSelection finds it already in place.
    if (id == selection_) return;
    selection_ = id;
    emit selectionChosen(id);
  });
  refresh();
}

// Replacing rows can make Qt drop or move the selection, so the guard covers both steps and
// selection_ survives. If the chosen id is missing from this load no row is selected, yet a later
// load that has it selects it again.
void TournamentList::setTournaments(std::vector<wire::TournamentSummary> list) {
  applying_ = true;
  model_->setRows(std::move(list));
  showSelection();
  applying_ = false;
  refresh();
}

void TournamentList::setError(const QString& text, std::function<void()> retry) {
  // The banner's text also decides whether the placeholder shows, hence the refresh.
  banner_->setMessage(text, std::move(retry));
  refresh();
}

void TournamentList::setSelection(const QString& id) {
  selection_ = id;
  applying_ = true;
  showSelection();
  applying_ = false;
  // The row may already be selected but scrolled out of sight, in which case showSelection changes
  // nothing and this brings it back.
  if (auto* sel = view_->selectionModel(); sel->hasSelection()) view_->scrollTo(sel->currentIndex());
}

// Applies selection_ to the view. Callers raise applying_ first, since both clear() and
// setCurrentIndex() fire selectionChanged, and an unguarded clear() would wipe selection_.
void TournamentList::showSelection() {
  auto* sel = view_->selectionModel();
  const int row = selection_.isEmpty() ? -1 : model_->find(selection_);
  if (row < 0) {
    sel->clear();
    return;
  }
  const QModelIndex at = model_->index(row);
  if (!sel->isSelected(at)) sel->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
}

void TournamentList::refresh() {
  // An empty list under a failure message shows no placeholder, because a failed load does not
  // prove there are no tournaments.
  placeholder_->setVisible(model_->isEmpty() && banner_->message().isEmpty());
  header_->setVisible(!model_->isEmpty());
}

}  // namespace quelvas::ui
