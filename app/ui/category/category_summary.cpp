/*
 * Fills the summary tab from the category store. The widgets are made once in the constructors;
 * refresh() then rewrites their texts and visibility in place after the store signals connected
 * here. A press on the step's button goes from NextStepCard through its perform signal to
 * CategorySummary::perform(), which either switches the host's tab or hands the host's act() a
 * callable that makes the API call. kit::stepButton is asked for the caption when the card is
 * filled and again for the action at the click, so both follow one rule.
 */
#include "app/ui/category/category_summary.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/style/elided_label.hpp"

namespace quelvas::ui {

namespace {

using kit::CategoryTab;

// QLabel guesses the format by default, so a label or name that holds markup would be rendered as
// rich text; plain text shows it as typed.
QLabel* plainLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The step's call, then the tab where it shows.
QCoro::Task<kit::Done> generateGroups(kit::Api api, QString id, QPointer<CategoryView> view) {
  auto r = co_await api.generateGroups(id, false);
  if (!r) co_return std::unexpected(r.error());
  // The view can be destroyed while the call is awaited, and the QPointer is then null: the tab
  // switch is skipped but the step still counts as done. A failed call returned above, so the user
  // stays on the current tab.
  if (view) view->go(CategoryTab::groups);
  co_return kit::Done{};
}

// Parameters are taken by value because the coroutine outlives the caller's statement; references
// could dangle after the co_await.
QCoro::Task<kit::Done> generateBracket(kit::Api api, QString id, QPointer<CategoryView> view) {
  auto r = co_await api.generateBracket(id);
  if (!r) co_return std::unexpected(r.error());
  if (view) view->go(CategoryTab::bracket);
  co_return kit::Done{};
}

}  // namespace

// ---- NextStepCard ----

NextStepCard::NextStepCard(QWidget* parent) : QWidget(parent) {
  repaintOnThemeChange(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(16);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  auto* caption = plainLabel(this);
  caption->setText(QStringLiteral("SIGUIENTE PASO"));
  setTextStyle(caption, TextStyle::caption, QFont::DemiBold);
  setTextTone(caption, Tone::inkMuted);
  texts->addWidget(caption);
  label_ = plainLabel(this);
  label_->setWordWrap(true);
  setTextStyle(label_, TextStyle::title2, QFont::Bold);
  setTextTone(label_, Tone::ink);
  texts->addWidget(label_);
  reason_ = plainLabel(this);
  reason_->setWordWrap(true);
  setTextTone(reason_, Tone::inkMuted);
  reason_->hide();
  texts->addWidget(reason_);
  row->addLayout(texts, 1);
  button_ = new PrimaryButton(QString(), this);
  row->addWidget(button_, 0, Qt::AlignVCenter);
  // key_ is read at the click, not at connect time, so the signal carries the key of the latest
  // setStep().
  connect(button_, &QPushButton::clicked, this, [this] { emit perform(key_); });
}

void NextStepCard::setStep(const wire::NextStep& step, const kit::CategoryAllows& allows) {
  key_ = step.key;
  label_->setText(step.label.empty() ? QStringLiteral("—") : kit::qs(step.label));
  // The reason is a JSON value: anything but a string, such as null, counts as not blocked.
  QString reason = step.blocked_reason.is_string() ? kit::qs(step.blocked_reason.get<std::string>()) : QString();
  reason_->setText(reason);
  reason_->setVisible(!reason.isEmpty());
  const auto b = kit::stepButton(key_, allows);
  button_->setText(b.caption);
  // An empty caption means the step has no button. A blocked step with a caption keeps its button
  // in view but disabled, beside the reason.
  button_->setVisible(!b.caption.isEmpty());
  button_->setDisabled(!reason.isEmpty());
  button_->updateGeometry();
}

void NextStepCard::paintEvent(QPaintEvent*) { paintTintedCard(this, Palette::brand()); }

// ---- StatTileView ----

StatTileView::StatTileView(QWidget* parent) : Card(parent) {
  setMinimumWidth(140);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(2);
  title_ = plainLabel(this);
  setTextStyle(title_, TextStyle::caption);
  setTextTone(title_, Tone::inkMuted);
  value_ = plainLabel(this);
  value_->setFont(ui::font(TextStyle::title3, QFont::DemiBold));
  setTextTone(value_, Tone::ink);
  col->addWidget(title_);
  col->addWidget(value_);
}

void StatTileView::set(const QString& title, const QString& value) {
  title_->setText(title);
  value_->setText(value);
}

// ---- CategorySummary ----

CategorySummary::CategorySummary(CategoryView& host, QWidget* parent) : QWidget(parent), host_(host) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  progress_ = new QProgressBar(this);
  // A range of 0 to 0 makes QProgressBar a busy indicator with no percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(200);
  outer->addWidget(progress_);

  content_ = new QWidget(this);
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(20);
  step_ = new NextStepCard(content_);
  connect(step_, &NextStepCard::perform, this, &CategorySummary::perform);
  col->addWidget(step_);

  auto* tiles = new QHBoxLayout();
  tiles->setSpacing(12);
  // The number of tiles is fixed here and refresh() only fills or hides them: with 3 stats the
  // fourth tile is hidden, and a fifth stat would not be shown.
  for (int i = 0; i < 4; ++i) {
    auto* t = new StatTileView(content_);
    tiles_.append(t);
    tiles->addWidget(t, 0, Qt::AlignVCenter);
  }
  tiles->addStretch();
  col->addLayout(tiles);

  placement_ = new Card(content_);
  auto* places = new QVBoxLayout(placement_);
  places->setContentsMargins(16, 16, 16, 16);
  places->setSpacing(8);
  auto* heading = plainLabel(placement_);
  heading->setText(QStringLiteral("Puestos"));
  setTextStyle(heading, TextStyle::title3, QFont::Bold);
  setTextTone(heading, Tone::ink);
  places->addWidget(heading);
  // Likewise a fixed set of rows: a placement of 6 entries shows its first 4, one of 2 hides the
  // last two rows.
  for (int i = 0; i < 4; ++i) {
    Line line{new QWidget(placement_), nullptr, nullptr, nullptr};
    auto* row = new QHBoxLayout(line.row);
    row->setContentsMargins(0, 0, 0, 0);
    line.place = plainLabel(line.row);
    line.place->setFont(ui::font(TextStyle::headline));
    line.place->setFixedWidth(36);
    line.name = new ElidedLabel(line.row);  // a long name ends in "…"
    line.reached = plainLabel(line.row);
    setTextTone(line.place, Tone::ink);
    setTextTone(line.name, Tone::ink);
    setTextTone(line.reached, Tone::inkMuted);
    row->addWidget(line.place);
    // The name takes the spare width, which keeps the reached text at the right edge.
    row->addWidget(line.name, 1);
    row->addWidget(line.reached);
    places->addWidget(line.row);
    lines_.append(line);
  }
  col->addWidget(placement_);
  col->addStretch();
  outer->addWidget(content_);

  auto& store = host_.store();
  connect(&store, &kit::CategoryStore::categoryChanged, this, &CategorySummary::refresh);
  connect(&store, &kit::CategoryStore::placementChanged, this, &CategorySummary::refresh);
  connect(&store, &kit::CategoryStore::errorChanged, this, &CategorySummary::refresh);
  connect(&store, &kit::CategoryStore::allowsChanged, this, &CategorySummary::refresh);
  // The store may already hold a category, and without this call the progress and the content
  // would keep their initial visibility until the first signal.
  refresh();
}

void CategorySummary::refresh() {
  const auto& c = host_.store().category();
  // Nothing to show yet: the progress, unless the load failed (the screen's
  // banner says why).
  progress_->setVisible(!c && host_.store().error().isEmpty());
  // This depends on the category alone, so an error that arrives while one is held leaves the
  // content on screen.
  content_->setVisible(c.has_value());
  if (!c) return;
  step_->setStep(c->next_step, host_.allows());
  auto tiles = kit::statTiles(*c);
  for (qsizetype i = 0; i < tiles_.size(); ++i) {
    tiles_[i]->setVisible(i < tiles.size());
    // The second bound check keeps the index inside the list when there are fewer stats than
    // tiles.
    if (i < tiles.size()) tiles_[i]->set(tiles[i].title, tiles[i].value);
  }
  const auto& placement = host_.store().placement();
  placement_->setVisible(!placement.isEmpty());
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    bool shown = i < placement.size();
    lines_[i].row->setVisible(shown);
    if (!shown) continue;
    lines_[i].place->setText(QString::number(placement[i].place) + QStringLiteral("º"));
    lines_[i].name->setText(placement[i].name);
    lines_[i].reached->setText(placement[i].reached);
  }
}

QList<StatTileView*> CategorySummary::tiles() const {
  QList<StatTileView*> out;
  for (auto* t : tiles_) {
    // isHidden() reports the tile's own flag as set by refresh(), whereas isVisible() would also
    // be false whenever a parent is off screen.
    if (!t->isHidden()) out.append(t);
  }
  return out;
}

QStringList CategorySummary::placementLines() const {
  QStringList out;
  for (const auto& l : lines_) {
    // The row's own flag decides here too, so the lines can be read while another tab is in front.
    if (!l.row->isHidden()) out << l.place->text() + u' ' + l.name->text() + u' ' + l.reached->text();
  }
  return out;
}

void CategorySummary::perform(std::optional<wire::NextStepKey> key) {
  const auto& c = host_.store().category();
  if (!c) return;
  kit::Api api = host_.model().api();
  // The id is copied out because c refers into the store, whose category may change while the call
  // runs.
  QString id = kit::qs(c->id);
  QPointer<CategoryView> view(&host_);
  // What the category does not allow has no action (kit::stepButton).
  switch (kit::stepButton(key, host_.allows()).action) {
    case kit::StepAction::none: break;
    case kit::StepAction::goPlayers: host_.go(CategoryTab::players); break;
    case kit::StepAction::goGroups: host_.go(CategoryTab::groups); break;
    case kit::StepAction::goBracket: host_.go(CategoryTab::bracket); break;
    case kit::StepAction::generateGroups:
      // The lambda captures copies of api, id and view and nothing of this summary, so it stays
      // valid if the tab is replaced before the call ends.
      host_.act(QStringLiteral("groups"), [=] { return generateGroups(api, id, view); }, step_->button());
      break;
    case kit::StepAction::generateBracket:
      host_.act(QStringLiteral("bracket"), [=] { return generateBracket(api, id, view); }, step_->button());
      break;
    case kit::StepAction::closeCategory:
      // Unlike the two generating steps, closing switches no tab.
      host_.act(QStringLiteral("close"), [=] { return succeeded(api.closeCategory(id)); }, step_->button());
      break;
  }
}

}  // namespace quelvas::ui
