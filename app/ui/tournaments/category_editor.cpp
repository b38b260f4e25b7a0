/*
 * These widgets edit a list of category drafts in place. Chips and editors write through
 * DraftList, whose changed signal then makes them read the list again, so the list alone decides
 * what they show. The circle ends because an edit that leaves the draft equal emits nothing, and
 * because refreshing avoids or blocks the signals that would write back. Editors hold a draft's id
 * instead of a pointer and look it up at each use, since adding or removing drafts can move the
 * others in memory.
 */
#include "app/ui/tournaments/category_editor.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/style/flow_layout.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

using kit::CategoryDraft;
using Format = CategoryDraft::Format;

// ---- DraftList ----

DraftList::DraftList(QList<CategoryDraft>& drafts, QObject* parent) : QObject(parent), drafts_(drafts) {}

// The pointer leads into the list itself, so it holds only until a draft is added or removed. Use
// it at once, as CategoryEditor::refresh does, and keep the id for later.
const CategoryDraft* DraftList::find(const QUuid& id) const {
  auto it = std::find_if(drafts_.cbegin(), drafts_.cend(), [&](const CategoryDraft& d) { return d.id == id; });
  return it == drafts_.cend() ? nullptr : &*it;
}

void DraftList::append(CategoryDraft draft) {
  drafts_.append(std::move(draft));
  // membersChanged goes out before changed, here and in removeIf. With direct connections, whoever
  // follows the membership has finished by the time chips and editors refresh.
  emit membersChanged();
  emit changed();
}

void DraftList::removeIf(const std::function<bool(const CategoryDraft&)>& which) {
  // QList::removeIf returns how many drafts it took out. With no match both signals stay silent,
  // so nobody refreshes for nothing.
  if (drafts_.removeIf(which) == 0) return;
  emit membersChanged();
  emit changed();
}

// Runs `change` on the draft in place and compares it with a copy taken before. An unknown id is
// ignored. `change` must not add or remove drafts, because the iterator is still used after it
// returns.
void DraftList::edit(const QUuid& id, const std::function<void(CategoryDraft&)>& change) {
  auto it = std::find_if(drafts_.begin(), drafts_.end(), [&](const CategoryDraft& d) { return d.id == id; });
  if (it == drafts_.end()) return;
  CategoryDraft before = *it;
  change(*it);
  // This comparison stops the loop between list and editor: a refresh that sets the name field
  // triggers another edit with the same name, which ends here without a signal.
  if (*it == before) return;
  emit changed();
}

// ---- ChipButton ----

namespace {

constexpr int kChipPadX = 10;
constexpr int kChipPadY = 5;
constexpr int kChipGap = 4;

}  // namespace

ChipButton::ChipButton(const QString& text, QString symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setText(text);
  setFont(ui::font(TextStyle::callout, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  // The fixed policy holds the chip at its sizeHint, which depends on the font and the text but
  // not on the symbol. That is why setOn and setSymbol need only a repaint and no new layout.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  repaintOnThemeChange(this);
}

void ChipButton::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void ChipButton::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  update();
}

// Adds up the parts that paintEvent places, so the icon side, font height less 2, must be computed
// alike in both. With a font 16 high and a text 40 wide, the icon is 14, the width 10 + 14 + 4 +
// 40 + 10 = 78 and the height 5 + 16 + 5 = 26.
QSize ChipButton::sizeHint() const {
  const QFontMetrics fm(font());
  const int icon = fm.height() - 2;
  return {kChipPadX + icon + kChipGap + fm.horizontalAdvance(text()) + kChipPadX, kChipPadY + fm.height() + kChipPadY};
}

void ChipButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(isDown() ? 0.7 : 1.0);
  // Half a pixel inwards on each side puts the centre of the 1-wide outline on pixel centres, so
  // it stays sharp and inside the widget. A chip 26 high gives a capsule 25 high with a corner
  // radius of 12.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(capsule, on_ ? Palette::brand() : Palette::surface2());
  if (!on_) {
    p.setPen(QPen(Palette::border(), 1));
    p.drawPath(capsule);
  }
  if (hasFocus()) {
    p.setPen(QPen(Palette::brandStrong(), 2));
    p.drawPath(capsule);
  }
  const QColor ink = on_ ? Palette::inkOnBrand() : Palette::ink();
  const QFontMetrics fm(font());
  const int icon = fm.height() - 2;
  p.drawPixmap(kChipPadX, (height() - icon) / 2, symbolPixmap(symbol_, icon, ink, devicePixelRatioF()));
  p.setPen(ink);
  p.setFont(font());
  p.drawText(QRect(kChipPadX + icon + kChipGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- PresetChips ----

namespace {

// Names are compared with kit::sameCategoryName, not with ==. The chips' look and their clicks
// both rely on that same test, so what a chip shows agrees with what a click on it does.
bool hasDraftNamed(const QList<CategoryDraft>& drafts, const QString& name) {
  return std::any_of(drafts.cbegin(), drafts.cend(), [&](const CategoryDraft& d) { return kit::sameCategoryName(d.name, name); });
}

}  // namespace

PresetChips::PresetChips(DraftList& drafts, QWidget* parent)
    : QWidget(parent), drafts_(drafts), other_(new ChipButton(QStringLiteral("Otra…"), QStringLiteral("pencil"), this)) {
  auto* flow = new FlowLayout(this, 8);
  for (const CategoryDraft& preset : CategoryDraft::presets()) {
    auto* chip = new ChipButton(preset.name, QStringLiteral("plus"), this);
    chip->setObjectName(QStringLiteral("categoria-") + preset.name);
    // The preset gives the name, the limit and the group size; the rest are
    // the usual settings.
    connect(chip, &QAbstractButton::clicked, this,
            [this, name = preset.name, maxPlayers = preset.maxPlayers, groupSize = preset.groupSize] {
              // The list is asked at the moment of the click, not the chip's own on state. Nothing
              // here changes the chip's look either: the changed signal from the list does that
              // through refresh.
              if (hasDraftNamed(drafts_.drafts(), name)) {
                drafts_.removeIf([&](const CategoryDraft& d) { return kit::sameCategoryName(d.name, name); });
              } else {
                drafts_.append(CategoryDraft(name, maxPlayers, groupSize));
              }
            });
    flow->addWidget(chip);
    chips_.append(chip);
  }
  // Each click adds another blank draft, so this chip has no on state. It is left out of chips_,
  // and refresh therefore never replaces its pencil.
  connect(other_, &QAbstractButton::clicked, this, [this] { drafts_.append(CategoryDraft()); });
  flow->addWidget(other_);
  connect(&drafts_, &DraftList::changed, this, &PresetChips::refresh);
  refresh();
}

// The chip's text is the key into the list, so renaming counts too: typing a preset's name into a
// blank draft turns that chip on, and changing the name away turns it off unless another draft
// still matches.
void PresetChips::refresh() {
  for (ChipButton* chip : chips_) {
    const bool on = hasDraftNamed(drafts_.drafts(), chip->text());
    chip->setOn(on);
    chip->setSymbol(on ? QStringLiteral("checkmark") : QStringLiteral("plus"));
  }
}

// ---- CategoryEditor ----

namespace {

// A caption beside its control, at most `maxWidth` wide; the control takes
// the caption as its name.
QWidget* captioned(QLabel* caption, QWidget* control, QWidget* parent, int maxWidth = QWIDGETSIZE_MAX) {
  auto* cell = new QWidget(parent);
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  caption->setTextFormat(Qt::PlainText);
  // The buddy does more than link caption and control: shownLabels recognises a setting's caption
  // by it.
  caption->setBuddy(control);
  // The name is copied once. The two best-of captions are still empty at this point, so refresh
  // has to set the accessible name again whenever it sets their text.
  control->setAccessibleName(caption->text());
  row->addWidget(caption);
  row->addWidget(control, 1);
  cell->setMaximumWidth(maxWidth);
  return cell;
}

template <size_t N>
QComboBox* numberPicker(const std::array<qint64, N>& options, QWidget* parent) {
  auto* box = new QComboBox(parent);
  // Each number is stored as item data beside its text. Reading a choice and finding the current
  // one both go through that data, so the order of the options doesn't matter.
  for (qint64 v : options) box->addItem(QString::number(v), v);
  return box;
}

// Selects the item whose data equals `value`, without signals. A value that is not among the
// options gives index -1, which leaves the box with no choice. An invalid QVariant finds the item
// added without data, "Automática" in the bracket picker.
void choose(QComboBox* box, const QVariant& value) {
  QSignalBlocker quiet(box);
  box->setCurrentIndex(box->findData(value));
}

// The layout is created without a parent. The caller must hand it to a column with addLayout or to
// a widget with setLayout, which then owns it.
QHBoxLayout* settingsRow() {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  return row;
}

}  // namespace

CategoryEditor::CategoryEditor(DraftList& drafts, QUuid id, QWidget* parent)
    : QWidget(parent),
      drafts_(drafts),
      id_(id),
      name_(new QLineEdit(this)),
      remove_(new QToolButton(this)),
      maxPlayers_(numberPicker(CategoryDraft::maxPlayerOptions, this)),
      groupSize_(new Segmented(this)),
      format_(new Segmented(this)),
      bestOfGroups_(numberPicker(CategoryDraft::bestOfOptions, this)),
      bestOfBracket_(numberPicker(CategoryDraft::bestOfOptions, this)),
      qualifiers_(numberPicker(CategoryDraft::qualifiersOptions, this)),
      bracket_(new QComboBox(this)),
      thirdPlace_(new QCheckBox(QStringLiteral("3er lugar"), this)),
      plan_(new QLabel(this)),
      bestOfGroupsLabel_(new QLabel(this)),
      bestOfBracketLabel_(new QLabel(this)) {
  repaintOnThemeChange(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 6 + 4, 0, 6);
  col->setSpacing(10);

  // 1: the name and the remove button.
  auto* top = new QHBoxLayout();
  name_->setFrame(false);
  name_->setFont(ui::font(TextStyle::headline));
  {
    // Plain: no field behind the name.
    QPalette pal = name_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    name_->setPalette(pal);
  }
  name_->setPlaceholderText(QStringLiteral("Nombre de la categoría"));
  name_->setAccessibleName(QStringLiteral("Nombre de la categoría"));
  remove_->setToolTip(QStringLiteral("Quitar categoría"));
  remove_->setAccessibleName(QStringLiteral("Quitar categoría"));
  remove_->setAutoRaise(true);
  remove_->setCursor(Qt::PointingHandCursor);
  // The icon is made with the muted colour of the moment, so a theme change has to build it again.
  // With remove_ as the connection's context, the lambda is dropped together with the button.
  auto paintIcon = [this] { remove_->setIcon(symbol(u"xmark", Palette::inkMuted())); };
  paintIcon();
  connect(&Theme::instance(), &Theme::changed, remove_, paintIcon);
  top->addWidget(name_, 1);
  top->addWidget(remove_);
  col->addLayout(top);

  // 2: the limit and the group size.
  for (qint64 v : CategoryDraft::groupSizeOptions) groupSize_->addSegment(QString::number(v), static_cast<int>(v));
  auto* sizes = settingsRow();
  sizes->addWidget(captioned(new QLabel(QStringLiteral("Cupo"), this), maxPlayers_, this, 220));
  // The cell is kept as a member so that refresh can hide caption and control in one step.
  groupSizeCell_ = captioned(new QLabel(QStringLiteral("Grupos de"), this), groupSize_, this, 160);
  sizes->addWidget(groupSizeCell_);
  sizes->addStretch();
  col->addLayout(sizes);

  // 3: the format.
  for (Format f : CategoryDraft::allFormats) format_->addSegment(kit::label(f), static_cast<int>(f));
  auto* formatRow = settingsRow();
  formatRow->addWidget(captioned(new QLabel(QStringLiteral("Formato"), this), format_, this));
  formatRow->addStretch();
  col->addLayout(formatRow);

  // 4: the sets of each phase.
  auto* sets = settingsRow();
  bestOfGroupsCell_ = captioned(bestOfGroupsLabel_, bestOfGroups_, this, 220);
  bestOfBracketCell_ = captioned(bestOfBracketLabel_, bestOfBracket_, this, 220);
  sets->addWidget(bestOfGroupsCell_);
  sets->addWidget(bestOfBracketCell_);
  sets->addStretch();
  col->addLayout(sets);

  // 5: the way into the bracket and its size.
  bracketRow_ = new QWidget(this);
  auto* bracketRow = settingsRow();
  // This row is a widget, unlike the others, because a plain layout cannot be hidden: one
  // setVisible covers qualifiers, bracket size and third place.
  bracketRow_->setLayout(bracketRow);
  qualifiersCell_ = captioned(new QLabel(QStringLiteral("Clasifican por grupo"), bracketRow_), qualifiers_, bracketRow_, 220);
  // Added without data on purpose: the missing value is what stands for an empty bracketSize, both
  // when a choice is read and when refresh looks for the item.
  bracket_->addItem(QStringLiteral("Automática"));
  for (qint64 v : CategoryDraft::bracketSizeOptions) bracket_->addItem(QStringLiteral("de %1").arg(v), v);
  bracketRow->addWidget(qualifiersCell_);
  bracketRow->addWidget(captioned(new QLabel(QStringLiteral("Llave"), bracketRow_), bracket_, bracketRow_, 220));
  bracketRow->addWidget(thirdPlace_);
  bracketRow->addStretch();
  col->addWidget(bracketRow_);

  // 6: the plan line.
  plan_->setTextFormat(Qt::PlainText);
  plan_->setWordWrap(true);
  setTextStyle(plan_, TextStyle::callout);
  setTextTone(plan_, Tone::inkMuted);
  col->addWidget(plan_);

  // Every change of the text, typed or set from outside (assistive
  // technology, dictation); the refresh that follows finds it equal.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { change([&](auto& d) { d.name = text; }); });
  connect(remove_, &QToolButton::clicked, this, &CategoryEditor::removeRequested);
  auto number = [](QComboBox* box, int index) { return box->itemData(index).toLongLong(); };
  // activated is emitted only when the user picks an item, so setting the index in refresh never
  // writes to the draft. The other pickers rely on this too.
  connect(maxPlayers_, &QComboBox::activated, this,
          [=, this](int i) { change([&](auto& d) { d.maxPlayers = number(maxPlayers_, i); }); });
  connect(groupSize_, &Segmented::chosen, this, [this](int v) { change([&](auto& d) { d.groupSize = v; }); });
  connect(format_, &Segmented::chosen, this, [this](int v) { change([&](auto& d) { d.format = Format(v); }); });
  connect(bestOfGroups_, &QComboBox::activated, this,
          [=, this](int i) { change([&](auto& d) { d.bestOfGroups = number(bestOfGroups_, i); }); });
  connect(bestOfBracket_, &QComboBox::activated, this,
          [=, this](int i) { change([&](auto& d) { d.bestOfBracket = number(bestOfBracket_, i); }); });
  connect(qualifiers_, &QComboBox::activated, this,
          [=, this](int i) { change([&](auto& d) { d.qualifiersPerGroup = number(qualifiers_, i); }); });
  connect(bracket_, &QComboBox::activated, this, [this](int i) {
    const QVariant v = bracket_->itemData(i);
    // A size item such as 8 would store 8, while "Automática" yields an invalid QVariant and
    // stores nullopt.
    change([&](auto& d) { d.bracketSize = v.isValid() ? std::optional(v.toLongLong()) : std::nullopt; });
  });
  // toggled also fires when the box is set from code, hence the signal blocker around setChecked
  // in refresh.
  connect(thirdPlace_, &QCheckBox::toggled, this, [this](bool on) { change([&](auto& d) { d.thirdPlace = on; }); });
  connect(&drafts_, &DraftList::changed, this, &CategoryEditor::refresh);
  // Must stay last: refresh uses the cells and the bracket row created above.
  refresh();
}

// An edit that arrives after the draft has left the list does nothing, as DraftList::edit ignores
// unknown ids.
void CategoryEditor::change(const std::function<void(CategoryDraft&)>& edit) { drafts_.edit(id_, edit); }

void CategoryEditor::refresh() {
  const CategoryDraft* d = drafts_.find(id_);
  if (!d) return;  // taken out; the form drops this editor
  // setText would move the cursor to the end and drop the undo history. While the user types, the
  // draft already equals the field, so the field is left alone.
  if (name_->text() != d->name) name_->setText(d->name);
  choose(maxPlayers_, d->maxPlayers);
  groupSize_->setValue(static_cast<int>(d->groupSize));
  format_->setValue(static_cast<int>(d->format));
  format_->setToolTip(kit::hint(d->format));
  choose(bestOfGroups_, d->bestOfGroups);
  choose(bestOfBracket_, d->bestOfBracket);
  choose(qualifiers_, d->qualifiersPerGroup);
  choose(bracket_, d->bracketSize ? QVariant(*d->bracketSize) : QVariant());
  {
    QSignalBlocker quiet(thirdPlace_);
    thirdPlace_->setChecked(d->thirdPlace);
  }

  // What the format uses; hidden settings keep their values.
  const bool groupsAndBracket = d->format == Format::groupsBracket;
  // groupsBracket shows everything. singleElim hides group size, group sets and qualifiers;
  // roundRobin hides the bracket sets and the whole bracket row, third place included.
  groupSizeCell_->setVisible(d->format != Format::singleElim);
  bestOfGroupsCell_->setVisible(d->format != Format::singleElim);
  bestOfBracketCell_->setVisible(d->format != Format::roundRobin);
  // The phase is named only when both phases are shown. With a single phase just one of the two
  // pickers is visible, and "Al mejor de" is clear enough.
  const QString groupsCaption = groupsAndBracket ? QStringLiteral("Grupos al mejor de") : QStringLiteral("Al mejor de");
  const QString bracketCaption = groupsAndBracket ? QStringLiteral("Llave al mejor de") : QStringLiteral("Al mejor de");
  bestOfGroupsLabel_->setText(groupsCaption);
  bestOfGroups_->setAccessibleName(groupsCaption);
  bestOfBracketLabel_->setText(bracketCaption);
  bestOfBracket_->setAccessibleName(bracketCaption);
  bracketRow_->setVisible(d->format != Format::roundRobin);
  qualifiersCell_->setVisible(groupsAndBracket);

  plan_->setText(QStringLiteral("Con cupo lleno: %1 · %2 partidos").arg(d->planSentence()).arg(d->plan().totalMatches()));
}

void CategoryEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, 0, width(), 1), Palette::border());
}

// findChildren searches all levels, which is needed because the captions sit inside cells, and
// those may sit inside the bracket row.
QStringList CategoryEditor::shownLabels() const {
  QStringList out;
  for (QWidget* w : findChildren<QWidget*>()) {
    // Visibility is asked relative to this editor: a hidden cell or row in between counts, but the
    // answer is the same while the editor itself is not on screen.
    if (!w->isVisibleTo(this)) continue;
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) out << l->text();
    // The check box carries its own text and has no caption with a buddy, so it is added
    // separately.
    if (w == thirdPlace_) out << thirdPlace_->text();
  }
  return out;
}

}  // namespace quelvas::ui
