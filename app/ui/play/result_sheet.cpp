#include "app/ui/play/result_sheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/play/bracket_drift_notice.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

namespace {

constexpr int kFieldWidth = 96;
constexpr int kProblemWidth = 170;

const QString kSave = QStringLiteral("Guardar resultado");
const QString kSaving = QStringLiteral("Guardando…");

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

void setColour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  for (auto role : {QPalette::WindowText, QPalette::ButtonText}) pal.setColor(role, c);
  w->setPalette(pal);
}

QString ruleText(int64_t bestOf) {
  return QStringLiteral("Al mejor de %1 · gana quien llega a %2 sets").arg(bestOf).arg(kit::setsToWin(bestOf));
}

// A match's stored sets as the rows of a sheet (no blank rows).
std::vector<kit::SetRow> rowsOf(const std::vector<wire::SetScore>& sets) {
  std::vector<kit::SetRow> out;
  for (const auto& s : sets) out.push_back({QString::number(s.p1), QString::number(s.p2)});
  return out;
}

// The stamp of the result a save's answer (its bytes) says it stored; none
// when it does not say.
std::optional<QString> storedStamp(const QByteArray& answer) {
  auto a = wire::readAnswer<wire::ResultAnswer>(std::string_view(answer.constData(), answer.size()));
  if (!a || !a->match) return std::nullopt;
  return kit::qs(a->match->result_stamp);
}

// The rows without the blank ones at their end.
std::vector<kit::SetRow> trimmed(std::vector<kit::SetRow> rows) {
  while (!rows.empty() && rows.back().p1.isEmpty() && rows.back().p2.isEmpty()) rows.pop_back();
  return rows;
}

}  // namespace

// ---- StoredResultNotice ----

StoredResultNotice::StoredResultNotice(QWidget* parent)
    : QFrame(parent),
      text_(plainLabel({}, this)),
      useStored_(new QPushButton(QStringLiteral("Usar el guardado"), this)),
      keepTyped_(new QPushButton(QStringLiteral("Mantener lo escrito"), this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(8);
  text_->setWordWrap(true);
  setTextStyle(text_, TextStyle::callout, QFont::DemiBold);
  setTextTone(text_, Tone::warning);
  col->addWidget(text_);
  auto* row = new QHBoxLayout();
  row->addStretch();
  useStored_->setToolTip(QStringLiteral("La planilla toma el resultado guardado"));
  keepTyped_->setToolTip(QStringLiteral("Al guardar, lo escrito reemplaza al resultado guardado"));
  for (QPushButton* b : {useStored_, keepTyped_}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  col->addLayout(row);
  repaintOnThemeChange(this);
  hide();
}

void StoredResultNotice::setStored(const std::optional<wire::Match>& stored, const QString& p1, const QString& p2) {
  stored_ = stored;
  if (!stored) {
    hide();
    return;
  }
  QString text;
  if (stored->sets.empty()) {
    text = QStringLiteral("Desde que se llenó esta planilla, el partido quedó sin resultado guardado.");
  } else {
    QStringList sets;
    for (const auto& s : stored->sets) sets << QStringLiteral("%1-%2").arg(s.p1).arg(s.p2);
    const QString summary = kit::summaryText(rowsOf(stored->sets), *stored, p1, p2);
    text = QStringLiteral("Desde que se llenó esta planilla se guardó otro resultado: %1 (%2)%3.")
               .arg(summary, sets.join(QStringLiteral(", ")),
                    stored->status == wire::MatchStatus::draft ? QStringLiteral(", como borrador") : QString());
  }
  text_->setText(text + QStringLiteral(" Elige cuál queda."));
  show();
}

void StoredResultNotice::paintEvent(QPaintEvent*) { paintTintedCard(this, Palette::warning()); }

// ---- ResultSheet ----

ResultSheet::ResultSheet(kit::AppModel& model, wire::Match match, QWidget* parent)
    : Sheet(parent),
      model_(model),
      match_(std::move(match)),
      p1Name_(sideName(match_.p1)),
      p2Name_(sideName(match_.p2)),
      grid_(new QGridLayout()),
      rule_(plainLabel(ruleText(match_.best_of), this)),
      drift_(new BracketDriftNotice(BracketDriftNotice::Offer::openBracket, this)),
      stored_(new StoredResultNotice(this)),
      summary_(new ElidedLabel(this)),
      error_(new ErrorBanner(this)),
      clear_(new QPushButton(QStringLiteral("Borrar planilla"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancelar"), this)),
      draft_(new QPushButton(QStringLiteral("Guardar borrador"), this)),
      save_(new PrimaryButton(kSave, this)) {
  setWindowTitle(QStringLiteral("Resultado"));
  filledSets_ = match_.sets;
  basis_ = kit::qs(match_.result_stamp);
  setBackgroundTone(this, Tone::surface1);
  QVBoxLayout* col = sheetColumn(this, 560, 24, 16);

  // Header.
  auto* header = new QVBoxLayout();
  header->setSpacing(4);
  auto* label = plainLabel(match_.label.empty() ? QStringLiteral("Partido") : kit::qs(match_.label), this);
  setTextStyle(label, TextStyle::callout);
  setTextTone(label, Tone::inkMuted);
  auto* pairing = plainLabel(p1Name_ + QStringLiteral(" vs ") + p2Name_, this);
  setTextStyle(pairing, TextStyle::title2, QFont::Bold);
  pairing->setWordWrap(true);
  setTextStyle(rule_, TextStyle::callout);
  setTextTone(rule_, Tone::inkMuted);
  for (QLabel* l : {label, pairing, rule_}) header->addWidget(l);
  col->addLayout(header);
  col->addWidget(drift_);
  col->addWidget(stored_);
  connect(stored_->useStoredButton(), &QPushButton::clicked, this, [this] {
    if (stored_->stored()) fillFrom(*stored_->stored());
    say({});
    field(kit::openingFocusRow(match_), 1)->setFocus();
  });
  connect(stored_->keepTypedButton(), &QPushButton::clicked, this, [this] {
    // The stored result is seen: a save now replaces it.
    if (const auto& stored = stored_->stored()) {
      basis_ = kit::qs(stored->result_stamp);
      filledSets_ = stored->sets;
    }
    stored_->setStored(std::nullopt, {}, {});
    say({});
    refresh();
    adjustSize();
  });
  connect(drift_, &BracketDriftNotice::actionRequested, this, [this] {
    reject();
    emit bracketRequested();
  });

  // The grid: names over the two columns of fields, then one row per set.
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(8);
  int column = 1;
  for (const QString& name : {p1Name_, p2Name_}) {
    // At most two lines; a longer name ends in "…".
    auto* heading = new ElidedLabel(this);
    heading->setText(name);
    heading->setMaximumLines(2);
    setTextStyle(heading, TextStyle::callout, QFont::DemiBold);
    heading->setFixedWidth(kFieldWidth);
    grid_->addWidget(heading, 0, column++, Qt::AlignBottom);
    headings_.push_back(heading);
  }
  grid_->setColumnStretch(4, 1);
  col->addLayout(grid_);
  setRows(kit::openingRows(match_));

  auto* summaryRow = new QHBoxLayout();
  summaryRow->setSpacing(8);
  setTextStyle(summary_, TextStyle::headline);
  summaryRow->addWidget(summary_);
  summaryRow->addStretch();
  col->addLayout(summaryRow);
  col->addWidget(error_);

  col->addLayout(footer({clear_}, {cancel_, draft_, save_}));
  setPrimary(save_, kSaving);
  draft_->setToolTip(QStringLiteral("Guarda lo cargado sin cerrar el partido"));
  save_->setToolTip(QStringLiteral("Ctrl+↩"));

  connect(clear_, &QPushButton::clicked, this, [this] {
    setRows(std::vector<kit::SetRow>(static_cast<size_t>(std::max<qint64>(match_.best_of, 1))));
    field(0, 1)->setFocus();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(draft_, &QPushButton::clicked, this, [this] { save(false); });
  connect(save_, &QPushButton::clicked, this, [this] { save(std::nullopt); });
  connect(&Theme::instance(), &Theme::changed, this, &ResultSheet::refresh);
  // Every change the core reports may be one of this match or of its
  // category's settings.
  connect(&model_, &kit::AppModel::changeTickChanged, this, [this] {
    if (!closed()) follow();  // a sheet kept closed reads its match when it opens again
  });

  field(kit::openingFocusRow(match_), 1)->setFocus();
  refresh();
}

QPushButton* ResultSheet::saveButton() const { return save_; }

Sheet::ChangeWords ResultSheet::changeWords() const {
  // The match as the desk names it: its category, its label and its players.
  QStringList where;
  if (!match_.category_name.empty()) where << kit::qs(match_.category_name);
  if (!match_.label.empty()) where << kit::qs(match_.label);
  if (where.isEmpty()) where << QStringLiteral("Partido");
  return {QStringLiteral("guardó"),
          QStringLiteral("el resultado de %1: %2 vs %3").arg(where.join(QStringLiteral(" · ")), p1Name_, p2Name_)};
}

QString ResultSheet::changeKey() const { return QStringLiteral("resultado:") + kit::qs(match_.id); }

void ResultSheet::setBracketDrift(const kit::BracketDrift& drift) {
  drift_->setDrift(drift);
  adjustSize();
}

QLineEdit* ResultSheet::field(int row, int side) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  const Row& r = rows_[static_cast<size_t>(row)];
  return side == 1 ? r.p1 : r.p2;
}

QLabel* ResultSheet::problemLabel(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return rows_[static_cast<size_t>(row)].problem;
}

std::vector<kit::SetRow> ResultSheet::rows() const {
  std::vector<kit::SetRow> out;
  out.reserve(rows_.size());
  for (const Row& r : rows_) out.push_back({r.p1->text(), r.p2->text()});
  return out;
}

QLineEdit* ResultSheet::pointsField(int row, int side) {
  auto* f = new QLineEdit(this);
  f->setAlignment(Qt::AlignCenter);
  f->setFont(ui::font(TextStyle::title3));
  f->setFixedWidth(kFieldWidth);
  f->setAccessibleName(QStringLiteral("Set %1 · %2").arg(QString::number(row + 1), side == 1 ? p1Name_ : p2Name_));
  // The text stays as typed or pasted: a field that is not one or two digits
  // shows its problem on its row rather than turning into another number.
  connect(f, &QLineEdit::textChanged, this, &ResultSheet::refresh);
  return f;
}

void ResultSheet::setRows(const std::vector<kit::SetRow>& rows) {
  // Reuse the rows there are; add or drop the rest.
  while (rows_.size() > rows.size()) {
    Row r = rows_.back();
    rows_.pop_back();
    for (QWidget* w : std::initializer_list<QWidget*>{r.title, r.p1, r.p2, r.problem}) {
      grid_->removeWidget(w);
      delete w;
    }
  }
  while (rows_.size() < rows.size()) {
    const int i = static_cast<int>(rows_.size());
    Row r{plainLabel(QStringLiteral("Set %1").arg(i + 1), this), pointsField(i, 1), pointsField(i, 2),
          plainLabel({}, this)};
    setTextTone(r.title, Tone::inkMuted);
    setTextStyle(r.problem, TextStyle::caption);
    r.problem->setWordWrap(true);
    r.problem->setFixedWidth(kProblemWidth);
    grid_->addWidget(r.title, i + 1, 0);
    grid_->addWidget(r.p1, i + 1, 1);
    grid_->addWidget(r.p2, i + 1, 2);
    grid_->addWidget(r.problem, i + 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
    rows_.push_back(r);
    if (i > 0) setTabOrder(rows_[static_cast<size_t>(i - 1)].p2, r.p1);
    setTabOrder(r.p1, r.p2);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const QSignalBlocker b1(rows_[i].p1), b2(rows_[i].p2);
    rows_[i].p1->setText(rows[i].p1);
    rows_[i].p2->setText(rows[i].p2);
  }
  refresh();
  adjustSize();
}

void ResultSheet::refresh() {
  const auto typed = rows();
  const size_t counted = kit::countedRows(typed, match_.best_of);
  for (size_t i = 0; i < rows_.size(); ++i) {
    auto note = kit::rowNote(typed, i, match_.best_of);
    rows_[i].problem->setText(note ? note->text : QString());
    setColour(rows_[i].problem, note && note->problem ? Palette::danger() : Palette::inkMuted());
    // A row after the deciding set is shown struck out, and a screen reader
    // hears why with each of its fields: it is not sent.
    const bool uncounted = i >= counted;
    for (QLineEdit* f : {rows_[i].p1, rows_[i].p2}) {
      QFont font = f->font();
      font.setStrikeOut(uncounted);
      f->setFont(font);
      QPalette pal;  // nothing set: the field's own colours
      if (uncounted) pal.setColor(QPalette::Text, Palette::inkMuted());
      f->setPalette(pal);
      f->setAccessibleDescription(uncounted && note ? note->text : QString());
    }
  }
  const kit::SummaryLine summary = kit::summaryLine(typed, match_, p1Name_, p2Name_);
  summary_->setKeptEnd(summary.kept);
  summary_->setText(summary.text);
  const auto sets = kit::sheetSets(typed, match_.best_of);
  clear_->setEnabled(!busy());
  setColour(clear_, Palette::danger());
  // While another stored result waits for the organiser's choice, no save
  // goes over it.
  const bool saving = !busy() && stored_->isHidden();
  draft_->setEnabled(saving && kit::draftSets(typed, match_).has_value());
  save_->setEnabled(saving && sets && kit::decided(kit::tally(sets), match_.best_of));
}

void ResultSheet::say(const QString& text, Tone tone) {
  error_->setLook(tone, tone == Tone::danger ? QStringLiteral("exclamationmark.triangle.fill")
                                             : QStringLiteral("checkmark.circle"));
  error_->setMessage(text);
}

QCoro::Task<> ResultSheet::follow() {
  auto ticket = follows_.start(this);
  auto now = co_await model_.api().getMatch(kit::qs(match_.id));
  if (!ticket.newest() || !now) co_return;  // a failed read changes nothing
  apply(*now);
}

void ResultSheet::apply(const wire::Match& now) {
  if (now.best_of != match_.best_of && now.best_of > 0) setBestOf(now.best_of);
  const QString stamp = kit::qs(now.result_stamp);
  // While a save of this sheet is on its way, the result it meets is its own.
  if (busy() || waitingLate() || stamp.isEmpty()) return;
  if (stamp == basis_) {
    stored_->setStored(std::nullopt, {}, {});
  } else if (untouched() || trimmed(rows()) == rowsOf(now.sets)) {
    // Nothing typed over it, or the very sets stored: the sheet stands on
    // what is stored, with no choice to make.
    fillFrom(now);
  } else {
    stored_->setStored(now, p1Name_, p2Name_);
  }
  refresh();
  adjustSize();
}

void ResultSheet::setBestOf(int64_t bestOf) {
  match_.best_of = bestOf;
  rule_->setText(ruleText(bestOf));
  // The typed rows stay; blank rows are added or dropped to the new best-of.
  auto rows = trimmed(this->rows());
  rows.resize(std::max(rows.size(), static_cast<size_t>(bestOf)));
  setRows(rows);
}

void ResultSheet::fillFrom(const wire::Match& stored) {
  match_.sets = stored.sets;
  match_.status = stored.status;
  match_.result_stamp = stored.result_stamp;
  filledSets_ = stored.sets;
  basis_ = kit::qs(stored.result_stamp);
  stored_->setStored(std::nullopt, {}, {});
  setRows(kit::openingRows(match_));
}

bool ResultSheet::untouched() const { return trimmed(rows()) == rowsOf(filledSets_); }

std::optional<std::string> ResultSheet::basis() {
  // A late save of this sheet that landed left its own result: the next
  // save stands on that one.
  if (lateSave_ && lateSave_->ended()) {
    if (const auto& r = lateSave_->result()) basis_ = storedStamp(*r).value_or(basis_);
    lateSave_.reset();
  }
  if (basis_.isEmpty()) return std::nullopt;
  return kit::ss(basis_);
}

QCoro::Task<> ResultSheet::save(std::optional<bool> played) {
  if (busy() || !stored_->isHidden()) co_return;  // a second press while a save runs; a choice to make
  // A draft of an emptied sheet clears the stored result.
  auto sets = played == false ? kit::draftSets(rows(), match_) : kit::sheetSets(rows(), match_.best_of);
  if (!sets) co_return;
  if (!played && !kit::decided(kit::tally(sets), match_.best_of)) co_return;
  sentRows_ = rows();
  sentSets_ = *sets;
  sentPlayed_ = played;
  say({});
  Action action(this);  // closed while the save runs: the save ends first (and may still report)
  // The result it stands on is named when the save is sent: after an
  // earlier late save of the match has ended, whose result it then is.
  QPointer<ResultSheet> self(this);
  wire::ResultBody body{std::move(*sets), played, basis()};
  // Named: GCC 12 destroys a closure made inside a co_await expression twice.
  std::function<wire::ResultBody()> makeBody = [self, body]() mutable {
    if (self) body.based_on = self->basis();
    return body;
  };
  auto saving = model_.api().about(changeWords().what).setResult(kit::qs(match_.id), std::move(makeBody));
  auto r = co_await std::move(saving);
  if (!action.alive()) co_return;
  if (!r) {
    if (r.error().isCancelled()) co_return;
    // Closed meanwhile, the window says it and can open the sheet again; a
    // save whose answer is late is followed to its end.
    say(kit::failureText(r.error()));
    if (auto flight = r.error().stillOnItsWay()) lateSave_ = flight;
    action.fail(r.error(), error_->message());
    // Another result was stored meanwhile: both are shown, to choose.
    if (auto f = kit::CoreFailure::from(r.error()); f && f->code == QLatin1String("RESULT_CHANGED")) follow();
    co_return;
  }
  if (r->match) basis_ = kit::qs(r->match->result_stamp);
  LateFailures::instance().supersede(this);
  action.finish();
  emit saved();
  if (!action.alive()) co_return;
  if (!closed()) accept();
}

void ResultSheet::lateEnded(const LateEnd& end) {
  if (end.landed == true) {
    // The result it left is the one the sheet stands on now.
    basis_ = storedStamp(end.answer).value_or(basis_);
    lateSave_.reset();
  }
  // A press made since says what happens from now on.
  if (!end.current) return;
  if (end.landed == true) {
    LateFailures::instance().supersede(this);
    emit saved();  // the opener reloads, as after any save
  }
  if (closed()) return;
  if (end.landed == true) {
    // Nothing typed since the press: done, as a save that answered in time.
    if (rows() == sentRows_) {
      accept();
      return;
    }
    say(QStringLiteral("Lo enviado se guardó cuando el núcleo respondió; lo que cambiaste después todavía no."),
        Tone::brandStrong);
    return;
  }
  say(end.reason);
  // Another result was stored meanwhile: both are shown, to choose.
  if (end.code == QLatin1String("RESULT_CHANGED")) follow();
}

QCoro::Task<std::optional<bool>> ResultSheet::askStored() {
  QPointer<ResultSheet> self(this);
  // The core that went away is asked once one runs again.
  std::function<QCoro::Task<kit::Reply<wire::Match>>(kit::Api)> read = [id = kit::qs(match_.id)](kit::Api api) {
    return api.getMatch(id);
  };
  auto now = co_await model_.askRunningCore(std::move(read));
  if (!self || !now) co_return std::nullopt;
  const bool played = now->status == wire::MatchStatus::played;
  const bool stored = now->sets == sentSets_ && played == (sentPlayed_ != false);
  if (stored) basis_ = kit::qs(now->result_stamp);
  co_return stored;
}

}  // namespace quelvas::ui
