#include "app/ui/category/category_groups.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/style/grid_layout.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QCoro::Task<kit::Done> drawGroups(kit::Api api, QString id, bool force) {
  co_return co_await succeeded(api.generateGroups(id, force));
}

}  // namespace

// ---- GroupCard ----

GroupCard::GroupCard(QWidget* parent) : Card(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(10);
  auto* head = new QHBoxLayout();
  name_ = plainLabel({}, this);
  setTextStyle(name_, TextStyle::headline);
  setTextTone(name_, Tone::ink);
  count_ = plainLabel({}, this);
  setTextStyle(count_, TextStyle::caption);
  setTextTone(count_, Tone::inkMuted);
  head->addWidget(name_);
  head->addStretch();
  head->addWidget(count_);
  col->addLayout(head);
  members_ = plainLabel({}, this);
  members_->setWordWrap(true);
  setTextStyle(members_, TextStyle::caption);
  setTextTone(members_, Tone::inkMuted);
  col->addWidget(members_);
  // The matches on a rounded block of their own.
  matchesBlock_ = new Surface(Tone::surface2, 8, this);
  auto* block = new QVBoxLayout(matchesBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(0);
  matches_ = new MatchList(MatchList::Context::withoutCategory, matchesBlock_);
  matches_->rowDelegate()->setLastDivider(false);
  block->addWidget(matches_);
  col->addWidget(matchesBlock_);
  connect(matches_, &MatchList::resultRequested, this, &GroupCard::resultRequested);
}

void GroupCard::setGroup(const wire::Group& g) {
  name_->setText(kit::qs(g.name));
  count_->setText(QStringLiteral("%1 de %2 jugados").arg(kit::playedMatches(g)).arg(g.matches.size()));
  QStringList names;
  for (const auto& m : g.members) names << kit::qs(m.name);
  members_->setText(names.join(QStringLiteral(" · ")));
  matches_->setMatches(g.matches);
}

// ---- CategoryGroups ----

CategoryGroups::CategoryGroups(CategoryView& host, QWidget* parent) : QWidget(parent), host_(host) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);

  empty_ = new QWidget(this);
  auto* emptyCol = new QVBoxLayout(empty_);
  emptyCol->setContentsMargins(0, 0, 0, 0);
  emptyCol->setSpacing(10);
  auto* none = plainLabel(QStringLiteral("Todavía no hay grupos."), empty_);
  setTextStyle(none, TextStyle::title3, QFont::DemiBold);
  setTextTone(none, Tone::ink);
  auto* how = plainLabel(
      QStringLiteral("Se arman con los inscritos aprobados, repartidos por ranking (serpentina)."), empty_);
  how->setWordWrap(true);
  setTextTone(how, Tone::inkMuted);
  generate_ = new PrimaryButton(QStringLiteral("Generar grupos"), empty_);
  emptyCol->addWidget(none);
  emptyCol->addWidget(how);
  emptyCol->addWidget(generate_, 0, Qt::AlignLeft);
  col->addWidget(empty_);

  full_ = new QWidget(this);
  auto* fullCol = new QVBoxLayout(full_);
  fullCol->setContentsMargins(0, 0, 0, 0);
  fullCol->setSpacing(16);
  auto* head = new QHBoxLayout();
  count_ = plainLabel({}, full_);
  setTextStyle(count_, TextStyle::title3, QFont::Bold);
  setTextTone(count_, Tone::ink);
  redraw_ = new QPushButton(QStringLiteral("Volver a sortear…"), full_);
  redraw_->setToolTip(QStringLiteral("Rearma los grupos con los inscritos de ahora. Si ya hay resultados, se pierden."));
  head->addWidget(count_);
  head->addStretch();
  head->addWidget(redraw_);
  fullCol->addLayout(head);
  grid_ = new QWidget(full_);
  // Each card at the top of its cell, as tall as its own matches.
  (new AdaptiveGridLayout(420, 16, grid_))->setTopAligned(true);
  fullCol->addWidget(grid_);
  col->addWidget(full_);
  col->addStretch();

  connect(generate_, &QPushButton::clicked, this, [this] { generate(false); });
  connect(redraw_, &QPushButton::clicked, this, &CategoryGroups::askRedraw);
  connect(&host_.store(), &kit::CategoryStore::groupsChanged, this, &CategoryGroups::refresh);
  refresh();
}

void CategoryGroups::refresh() {
  const auto& groups = host_.store().groups();
  empty_->setVisible(groups.empty());
  full_->setVisible(!groups.empty());
  count_->setText(QStringLiteral("%1 grupos").arg(groups.size()));
  // Cards are kept by group: a reload updates them in place, and the grid is
  // laid out again only when the groups themselves changed.
  QHash<QString, GroupCard*> next;
  QList<GroupCard*> order;
  for (const auto& g : groups) {
    QString id = kit::qs(g.id);
    GroupCard* card = byID_.take(id);
    if (!card) {
      card = new GroupCard(grid_);
      connect(card, &GroupCard::resultRequested, &host_, &CategoryView::showResult);
    }
    card->setGroup(g);
    next.insert(id, card);
    order.append(card);
  }
  qDeleteAll(byID_);  // groups that are gone
  byID_ = std::move(next);
  if (order != order_) {
    QLayout* grid = grid_->layout();
    while (QLayoutItem* item = grid->takeAt(0)) delete item;
    for (auto* card : order) grid->addWidget(card);
  }
  order_ = std::move(order);
}

QList<GroupCard*> CategoryGroups::cards() const { return order_; }

void CategoryGroups::generate(bool force) {
  const auto& c = host_.store().category();
  if (!c) return;
  kit::Api api = host_.model().api();
  QString id = kit::qs(c->id);
  host_.act(QStringLiteral("groups"), [api, id, force] { return drawGroups(api, id, force); },
            force ? static_cast<QAbstractButton*>(redraw_) : generate_);
}

void CategoryGroups::askRedraw() {
  confirm_ = confirmDestructive(
      this, QStringLiteral("¿Volver a sortear los grupos?"),
      QStringLiteral("Se borran los grupos actuales, con sus partidos y resultados, y se arman otra vez con los "
                     "inscritos de ahora."),
      QStringLiteral("Sortear de nuevo"), [this] { generate(true); });
}

// ---- StandingsGrid ----

namespace {

const QStringList kHeaders{"#", "Jugador", "PJ", "PG", "PP", "SF", "SC", "Dif", "Pts"};
constexpr int kColumnGap = 18;
constexpr int kRowGap = 6;
constexpr int kPad = 14;
constexpr int kMark = 14;

// The application's font (DejaVu Sans) draws digits of equal width.
QFont numberFont(QFont f) { return f; }

}  // namespace

StandingsGrid::StandingsGrid(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  repaintOnThemeChange(this);
}

void StandingsGrid::setRows(std::vector<wire::StandingRow> rows) {
  rows_ = std::move(rows);
  updateGeometry();
  update();
}

QString StandingsGrid::cell(int row, int column) const {
  if (row == 0) return kHeaders.value(column);
  const auto& r = rows_.at(static_cast<size_t>(row - 1));
  switch (column) {
    case 0: return QString::number(r.rank);
    case 1: return r.player.name.empty() ? QStringLiteral("—") : kit::qs(r.player.name);
    case 2: return QString::number(r.played);
    case 3: return QString::number(r.wins);
    case 4: return QString::number(r.losses);
    case 5: return QString::number(r.sets_for);
    case 6: return QString::number(r.sets_against);
    case 7: return QString::number(r.sets_diff);
    case 8: return QString::number(r.points);
  }
  return {};
}

int StandingsGrid::rowHeight() const { return QFontMetrics(font()).height(); }

// The header, the divider with a gap on each side, then the rows.
int StandingsGrid::rowTop(int row) const {
  int h = rowHeight();
  if (row == 0) return kPad;
  return kPad + h + kRowGap + 1 + kRowGap + (row - 1) * (h + kRowGap);
}

QList<int> StandingsGrid::columnWidths() const {
  QFontMetrics header(ui::font(TextStyle::caption, QFont::DemiBold));
  QFontMetrics body(numberFont(font()));
  QFont boldFont = font();
  boldFont.setWeight(QFont::DemiBold);
  QFontMetrics bold(boldFont);
  QList<int> w;
  for (int c = 0; c < kHeaders.size(); ++c) {
    int m = header.horizontalAdvance(kHeaders[c]);
    for (int r = 1; r < rows(); ++r) {
      int cw = (c == 1 || c == 8 ? bold : body).horizontalAdvance(cell(r, c));
      if (c == 1 && qualified(r)) cw += 6 + kMark;
      m = std::max(m, cw);
    }
    w.append(m);
  }
  return w;
}

QSize StandingsGrid::sizeHint() const {
  auto w = columnWidths();
  int width = 2 * kPad + kColumnGap * (static_cast<int>(w.size()) - 1);
  for (int x : w) width += x;
  int height = rowTop(rows() - 1) + rowHeight() + kPad;
  return {width, height};
}

QRect StandingsGrid::markRect(int row) const {
  auto w = columnWidths();
  QFont boldFont = font();
  boldFont.setWeight(QFont::DemiBold);
  int x = kPad + w[0] + kColumnGap + QFontMetrics(boldFont).horizontalAdvance(cell(row, 1)) + 6;
  int y = rowTop(row) + (rowHeight() - kMark) / 2;
  return {x, y, kMark, kMark};
}

void StandingsGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(shape, Palette::surface1());
  p.setPen(QPen(Palette::border(), 1));
  p.drawPath(shape);

  auto w = columnWidths();
  int h = rowHeight();
  p.setPen(QPen(Palette::border(), 1));
  qreal line = kPad + h + kRowGap + 0.5;
  p.drawLine(QPointF(kPad, line), QPointF(width() - kPad, line));
  for (int r = 0; r < rows(); ++r) {
    int x = kPad;
    int y = rowTop(r);
    for (int c = 0; c < w.size(); ++c) {
      QFont f = font();
      QColor color = Palette::ink();
      if (r == 0) {
        f = ui::font(TextStyle::caption, QFont::DemiBold);
        color = Palette::inkMuted();
      } else if ((c == 1 && qualified(r)) || c == 8) {
        f.setWeight(c == 8 ? QFont::Bold : QFont::DemiBold);
      }
      if (c != 1) f = numberFont(f);
      p.setFont(f);
      p.setPen(color);
      int align = (c == 1 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
      p.drawText(QRect(x, y, w[c], h), align, cell(r, c));
      x += w[c] + kColumnGap;
    }
    if (r > 0 && qualified(r)) {
      p.drawPixmap(markRect(r),
                   symbolPixmap(u"arrow.up.right.circle.fill", kMark, Palette::brandStrong(), devicePixelRatioF()));
    }
  }
}

bool StandingsGrid::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    for (int r = 1; r < rows(); ++r) {
      if (qualified(r) && markRect(r).contains(he->pos())) {
        QToolTip::showText(he->globalPos(), QStringLiteral("Clasifica"), this);
        return true;
      }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

// ---- StandingsTable ----

StandingsTable::StandingsTable(QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  heading_ = plainLabel({}, this);
  setTextStyle(heading_, TextStyle::headline);
  setTextTone(heading_, Tone::ink);
  grid_ = new StandingsGrid(this);
  col->addWidget(heading_);
  col->addWidget(grid_);
}

void StandingsTable::setGroup(const wire::GroupStandings& g) {
  heading_->setText(QStringLiteral("%1 · %2 de %3 jugados").arg(kit::qs(g.name)).arg(g.played).arg(g.total));
  grid_->setRows(g.rows);
}

// ---- CategoryStandings ----

CategoryStandings::CategoryStandings(kit::CategoryStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  note_ = plainLabel(QStringLiteral("Las posiciones aparecen cuando hay grupos."), this);
  setTextTone(note_, Tone::inkMuted);
  col->addWidget(note_);

  incomplete_ = new QWidget(this);
  auto* row = new QHBoxLayout(incomplete_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* icon = new QLabel(incomplete_);
  auto paintIcon = [icon] { icon->setPixmap(symbolPixmap(u"info.circle", 16, Palette::inkMuted())); };
  paintIcon();
  connect(&Theme::instance(), &Theme::changed, icon, paintIcon);
  auto* text = plainLabel(QStringLiteral("Faltan partidos de grupo: las posiciones pueden cambiar."), incomplete_);
  setTextTone(text, Tone::inkMuted);
  row->addWidget(icon);
  row->addWidget(text);
  row->addStretch();
  col->addWidget(incomplete_);

  list_ = new QVBoxLayout();
  list_->setSpacing(16);
  col->addLayout(list_);
  col->addStretch();
  connect(&store_, &kit::CategoryStore::standingsChanged, this, &CategoryStandings::refresh);
  refresh();
}

void CategoryStandings::refresh() {
  const auto& s = store_.standings();
  note_->setVisible(!s);
  incomplete_->setVisible(s && !s->complete);
  size_t n = s ? s->groups.size() : 0;
  while (static_cast<size_t>(tables_.size()) > n) delete tables_.takeLast();
  while (static_cast<size_t>(tables_.size()) < n) {
    tables_.append(new StandingsTable(this));
    list_->addWidget(tables_.last());
  }
  for (size_t i = 0; i < n; ++i) tables_[static_cast<qsizetype>(i)]->setGroup(s->groups[i]);
}

}  // namespace quelvas::ui
