#include "app/ui/desk/conflicts_sheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/conflict_diff.hpp"
#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

namespace {

constexpr int kSymbol = 16;

// A label showing a palette-tinted symbol, redrawn when the appearance
// changes.
void showSymbol(QLabel* label, const QString& name, Tone tone) {
  auto draw = [label, name, tone] {
    label->setPixmap(symbolPixmap(name, kSymbol, Theme::instance().color(tone), label->devicePixelRatioF()));
  };
  draw();
  QObject::disconnect(&Theme::instance(), &Theme::changed, label, nullptr);
  QObject::connect(&Theme::instance(), &Theme::changed, label, draw);
}

// The block of one row of a conflict: a rounded surface2 fill.
class RowBlock : public QWidget {
 public:
  explicit RowBlock(QWidget* parent) : QWidget(parent) { repaintOnThemeChange(this); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, Palette::surface2());
  }
};

// A text of the card, shown whole over as many lines as it takes: words
// wrap, and a word wider than its column (a link, a name without spaces)
// breaks where it must instead of being cut at the card's edge.
ElidedLabel* cellLabel(const QString& text, QWidget* parent, Tone tone, std::optional<QFont::Weight> weight = {},
                       TextStyle style = TextStyle::callout) {
  auto* l = new ElidedLabel(parent);
  l->setMaximumLines(0);
  l->setText(text);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextStyle(l, style, weight);
  setTextTone(l, tone);
  return l;
}

}  // namespace

// ---- ConflictCard ----

ConflictCard::ConflictCard(QWidget* parent) : Card(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(10);

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  symbol_ = new QLabel(this);
  symbol_->setFixedSize(kSymbol, kSymbol);
  origin_ = new QLabel(this);
  origin_->setObjectName(QStringLiteral("origen"));
  origin_->setTextFormat(Qt::PlainText);
  setTextStyle(origin_, TextStyle::headline);
  time_ = new QLabel(this);
  time_->setObjectName(QStringLiteral("hora"));
  setTextTone(time_, Tone::inkMuted);
  header->addWidget(symbol_, 0, Qt::AlignVCenter);
  header->addWidget(origin_, 0, Qt::AlignVCenter);
  header->addStretch();
  header->addWidget(time_, 0, Qt::AlignVCenter);
  col->addLayout(header);

  items_ = new QWidget(this);
  itemsLayout_ = new QVBoxLayout(items_);
  itemsLayout_->setContentsMargins(0, 0, 0, 0);
  itemsLayout_->setSpacing(10);
  col->addWidget(items_);

  refusalLabel_ = cellLabel(QString(), this, Tone::danger);
  refusalLabel_->setObjectName(QStringLiteral("no-se-puede-aceptar"));
  refusalLabel_->setVisible(false);
  col->addWidget(refusalLabel_);

  auto* decisions = new QHBoxLayout();
  decisions->addStretch();
  discard_ = new QPushButton(QStringLiteral("Descartar"), this);
  discard_->setObjectName(QStringLiteral("descartar"));
  discard_->setAutoDefault(false);
  discard_->setToolTip(QStringLiteral("El sitio vuelve a quedar como en este equipo"));
  accept_ = new PrimaryButton(QStringLiteral("Aceptar"), this);
  accept_->setObjectName(QStringLiteral("aceptar"));
  accept_->setAutoDefault(false);
  accept_->setToolTip(QStringLiteral("Queda acá y se publica como propio"));
  decisions->addWidget(discard_);
  decisions->addWidget(accept_);
  col->addLayout(decisions);

  connect(discard_, &QPushButton::clicked, this, [this] { emit decided(QStringLiteral("discarded")); });
  connect(accept_, &QPushButton::clicked, this, [this] { emit decided(QStringLiteral("accepted")); });
}

void ConflictCard::setConflict(const wire::Conflict& conflict) {
  wire::Json now = wire::toJson(conflict);
  if (now == shown_) return;
  shown_ = std::move(now);
  id_ = kit::qs(conflict.id);
  stamp_ = kit::qs(conflict.stamp);

  origin_->setText(conflict.origin_label.empty() ? QStringLiteral("Panel web") : kit::qs(conflict.origin_label));
  showSymbol(symbol_, conflict.origin == wire::ConflictOrigin::table ? QStringLiteral("iphone") : QStringLiteral("globe"), Tone::ink);
  auto detected = kit::instant(conflict.detected_at);
  time_->setText(detected ? kit::formatTime(*detected) : QString());

  // The row blocks, made again for the new content.
  while (QLayoutItem* item = itemsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  shownBlocks_.clear();
  rows_.clear();
  subject_ = origin_->text();
  for (const auto& item : conflict.items) {
    Block shown;
    shown.title = !item.label.empty() ? kit::qs(item.label) : kit::qs(item.table);
    if (&item == &conflict.items.front() && !shown.title.isEmpty()) subject_ = shown.title;
    for (const wire::Json* row : {&item.server, &item.local, &item.current}) {
      if (!row->is_object() || !row->contains("id") || !(*row)["id"].is_string()) continue;
      const QString id = kit::qs((*row)["id"].get<std::string>());
      if (!rows_.contains(id)) rows_ << id;
    }
    auto* block = new RowBlock(items_);
    auto* box = new QVBoxLayout(block);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(4);
    box->addWidget(cellLabel(shown.title, block, Tone::ink, QFont::DemiBold));
    const auto changes = kit::changes(item);
    for (const auto& change : changes) shown.fields << QStringList{change.label, change.local, change.server};
    // Never an empty grid: a row without lines says why ("Sin
    // diferencias", what goes with a deletion).
    shown.note = kit::itemNote(item);
    // What "Aceptar" does beyond the lines comes first, above them.
    if (!shown.note.isEmpty()) {
      box->addWidget(cellLabel(shown.note, block, changes.isEmpty() ? Tone::inkMuted : Tone::ink,
                               changes.isEmpty() ? std::optional<QFont::Weight>() : QFont::DemiBold));
    }
    if (!changes.isEmpty()) {
      auto* grid = new QGridLayout();
      grid->setHorizontalSpacing(14);
      grid->setVerticalSpacing(4);
      grid->setColumnMinimumWidth(0, 150);
      grid->setColumnStretch(1, 1);
      grid->setColumnStretch(2, 1);
      grid->addWidget(cellLabel(QStringLiteral("En este equipo"), block, Tone::inkMuted, {}, TextStyle::caption), 0, 1);
      grid->addWidget(cellLabel(QStringLiteral("Desde la web"), block, Tone::inkMuted, {}, TextStyle::caption), 0, 2);
      int row = 1;
      for (const auto& change : changes) {
        grid->addWidget(cellLabel(change.label, block, Tone::inkMuted), row, 0);
        grid->addWidget(cellLabel(change.local, block, Tone::ink), row, 1);
        grid->addWidget(cellLabel(change.server, block, Tone::ink, QFont::DemiBold), row, 2);
        ++row;
      }
      box->addLayout(grid);
    }
    itemsLayout_->addWidget(block);
    shownBlocks_ << shown;
  }
  items_->setVisible(!conflict.items.empty());

  // Why "Aceptar" would be refused, said before it is pressed; it stays
  // off until the rows here let it through.
  refusal_ = conflict.accept_refusal ? kit::qs(conflict.accept_refusal->msg) : QString();
  refusalLabel_->setText(refusal_.isEmpty() ? QString() : QStringLiteral("«Aceptar» no se puede: ") + refusal_);
  refusalLabel_->setVisible(!refusal_.isEmpty());
  accept_->setToolTip(refusal_.isEmpty() ? QStringLiteral("Queda acá y se publica como propio") : refusal_);
  accept_->setAccessibleDescription(refusal_);
  setDecisionsEnabled(decisionsEnabled_);
}

void ConflictCard::setDecisionsEnabled(bool enabled) {
  decisionsEnabled_ = enabled;
  discard_->setEnabled(enabled);
  accept_->setEnabled(enabled && refusal_.isEmpty());
}

// ---- ConflictsSheet ----

ConflictsSheet::ConflictsSheet(QString tournamentID, kit::AppModel& model, QWidget* parent)
    : Sheet(parent), tournamentID_(std::move(tournamentID)), model_(model) {
  setWindowTitle(QStringLiteral("Cambios de la web por revisar"));
  setFixedSize(680, 560);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(14);

  auto* title = new QLabel(QStringLiteral("Cambios de la web por revisar"), this);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  col->addWidget(title);
  auto* explanation = new QLabel(
      QStringLiteral("Alguien cambió este torneo desde el sitio mientras lo operabas acá. Decide cada uno: si lo "
                     "descartas, el sitio vuelve a quedar como lo tienes en este equipo."),
      this);
  explanation->setWordWrap(true);
  setTextTone(explanation, Tone::inkMuted);
  col->addWidget(explanation);

  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setMinimumHeight(320);
  auto* content = new QWidget(scroll_);
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(12);

  // "No hay cambios por revisar.", with its symbol, in brandStrong.
  empty_ = new QWidget(content);
  empty_->setObjectName(QStringLiteral("sin-cambios"));
  empty_->setMinimumHeight(120);
  auto* emptyRow = new QHBoxLayout(empty_);
  emptyRow->setSpacing(6);
  auto* check = new QLabel(empty_);
  check->setFixedSize(kSymbol, kSymbol);
  showSymbol(check, QStringLiteral("checkmark.circle"), Tone::brandStrong);
  auto* none = new QLabel(QStringLiteral("No hay cambios por revisar."), empty_);
  setTextTone(none, Tone::brandStrong);
  emptyRow->addStretch();
  emptyRow->addWidget(check, 0, Qt::AlignVCenter);
  emptyRow->addWidget(none, 0, Qt::AlignVCenter);
  emptyRow->addStretch();
  list_->addWidget(empty_);
  list_->addStretch();
  scroll_->setWidget(content);
  col->addWidget(scroll_, 1);

  close_ = new QPushButton(QStringLiteral("Cerrar"), this);
  close_->setObjectName(QStringLiteral("cerrar"));
  col->addLayout(footer({}, {close_}));
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  // Every change the core reports reloads the list, any tournament's.
  connect(&model_, &kit::AppModel::changeTickChanged, this, [this] { load(); });
  refresh();
  load();
}

QList<ConflictCard*> ConflictsSheet::cards() const { return cards_; }

QCoro::Task<> ConflictsSheet::load() {
  // Loads overlap (the tick's and the one after a decision). A later request
  // sees a list at least as fresh, so an answer is dropped only when a later
  // one has been shown already: the one after a decision never leaves the
  // decided conflict on screen when it ends.
  auto ticket = loads_.start(this);
  auto r = co_await model_.api().listConflicts(tournamentID_);
  if (!ticket.fresh()) co_return;
  if (!r) {
    if (r.error().isCancelled()) co_return;
    ticket.shown();
    error_ = kit::failureText(r.error());
    loadFailed_ = true;
  } else {
    ticket.shown();
    apply(std::move(*r));
    if (loadFailed_) error_.reset();
    loadFailed_ = false;
  }
  refresh();
  emit loadEnded();
}

void ConflictsSheet::apply(std::vector<wire::Conflict> conflicts) {
  // Cards are kept by conflict: a conflict still listed keeps its card
  // (redrawn only when its content changed), a gone one loses it.
  QHash<QString, ConflictCard*> byID;
  for (ConflictCard* card : cards_) byID.insert(card->conflictID(), card);
  QList<ConflictCard*> next;
  QWidget* content = scroll_->widget();
  for (const auto& c : conflicts) {
    ConflictCard* card = byID.take(kit::qs(c.id));
    if (!card) {
      card = new ConflictCard(content);
      connect(card, &ConflictCard::decided, this,
              [this, card](const QString& decision) { resolve(card->conflictID(), decision); });
    }
    card->setConflict(c);
    next << card;
  }
  for (ConflictCard* gone : byID) gone->deleteLater();
  for (ConflictCard* card : cards_) list_->removeWidget(card);
  for (int i = 0; i < next.size(); ++i) {
    list_->insertWidget(1 + i, next[i]);  // after the empty line
    next[i]->setVisible(true);
  }
  for (ConflictCard* gone : byID) gone->hide();
  cards_ = std::move(next);
}

QCoro::Task<> ConflictsSheet::resolve(QString conflictID, QString decision) {
  if (deciding_) co_return;
  deciding_ = conflictID;
  refresh();
  // Closing the sheet meanwhile only hides it until the decision ends.
  Action action(this, Action::Kind::request);
  // What the refusal names, taken now: the card may be gone by its answer.
  QString subject;
  QStringList rows;
  QString shown;  // the rows as the card showed them
  for (ConflictCard* card : cards_) {
    if (card->conflictID() != conflictID) continue;
    subject = card->subject();
    rows = card->rows();
    shown = card->stamp();
  }
  decidedID_ = conflictID;
  decidedSubject_ = subject;
  decidedVerb_ = decision == QStringLiteral("accepted") ? QStringLiteral("aceptó") : QStringLiteral("descartó");
  // The rows it writes: a later change of one of them waits for this one.
  const kit::Api api = model_.api().about(
      QStringLiteral("«%1» en %2").arg(decision == QStringLiteral("accepted") ? QStringLiteral("Aceptar")
                                                                              : QStringLiteral("Descartar"),
                                      changeWords().what));
  auto r = co_await api.resolveConflict(conflictID, decision, shown, rows);
  if (!action.alive()) co_return;
  if (r) {
    co_await load();
    if (!action.alive()) co_return;
    // A refusal said before is over; a failed reload stays said.
    if (!loadFailed_) error_.reset();
    emit resolved();
  } else if (!r.error().isCancelled()) {
    // Named, since the card may leave before it is read: an earlier
    // decision whose answer came late stands, and the core says which.
    const QString reason = kit::failureText(r.error());
    loadFailed_ = false;
    if (r.error().stillOnItsWay()) {
      // Not refused: it goes on, and is settled when the core answers.
      error_ = QStringLiteral("%1: %2").arg(changeSaid(LateSaid::waiting), reason);
    } else {
      error_ = subject.isEmpty() ? reason : QStringLiteral("%1: %2").arg(failedChange(), reason);
    }
    // Refused while closed: the window says it, and "Volver a abrir" shows
    // this; still on its way: followed to its end.
    action.fail(r.error(), reason);
    // Decided on rows that changed here since: the card shows them as they
    // are now before anything can be pressed again.
    if (auto f = kit::CoreFailure::from(r.error()); f && f->code == QLatin1String("CONFLICT_CHANGED")) {
      co_await load();
      if (!action.alive()) co_return;
    }
    emit resolveFailed();
  }
  deciding_.reset();
  refresh();
}

Sheet::ChangeWords ConflictsSheet::changeWords() const {
  return {decidedVerb_, decidedSubject_.isEmpty() ? QStringLiteral("el cambio de la web")
                                                  : QStringLiteral("«%1»").arg(decidedSubject_)};
}

QString ConflictsSheet::changeKey() const { return QStringLiteral("cambios de la web:") + tournamentID_; }

void ConflictsSheet::lateEnded(const LateEnd& end) {
  if (end.landed == true) {
    landedLate();
    return;
  }
  // Refused for rows that changed since: shown as they are now.
  if (end.code == QLatin1String("CONFLICT_CHANGED")) load();
  if (!end.current) return;
  const QString said = saying(end.landed == false ? LateSaid::refused : LateSaid::unknown, end.words);
  error_ = QStringLiteral("%1: %2").arg(said, end.reason);
  loadFailed_ = false;
  refresh();
  emit resolveFailed();
}

QCoro::Task<> ConflictsSheet::landedLate() {
  // As a decision that answered in time: the list without it, the desk
  // told (closed meanwhile, the sheet stays until then).
  Action action(this, Action::Kind::request);
  error_.reset();
  refresh();
  co_await load();
  if (!action.alive()) co_return;
  emit resolved();
}

QCoro::Task<std::optional<bool>> ConflictsSheet::askStored() {
  QPointer<ConflictsSheet> self(this);
  // The core that went away is asked once one runs again.
  std::function<QCoro::Task<kit::Reply<std::vector<wire::Conflict>>>(kit::Api)> read =
      [id = tournamentID_](kit::Api api) { return api.listConflicts(id); };
  auto open = co_await model_.askRunningCore(std::move(read));
  if (!self || !open) co_return std::nullopt;
  // Decided when it is no longer open.
  co_return std::none_of(open->begin(), open->end(),
                         [this](const wire::Conflict& c) { return kit::qs(c.id) == decidedID_; });
}

void ConflictsSheet::refresh() {
  if (loadFailed_) {
    banner_->setMessage(error_.value_or(QString()), [this] { load(); });
  } else {
    banner_->setMessage(error_.value_or(QString()));
  }
  empty_->setVisible(cards_.isEmpty());
  for (ConflictCard* card : cards_) card->setDecisionsEnabled(!deciding_);
}

}  // namespace quelvas::ui
