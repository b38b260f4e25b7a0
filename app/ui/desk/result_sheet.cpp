/*
 * Takes a match's set scores as typed text, checks them at each change and sends them through the
 * model's API as a result or a draft. The text fields are the working data: refresh() reads them
 * again after an edit, asks the kit functions what they amount to, and updates notes, colours,
 * summary and buttons. setRows() fills the grid at opening and when the sheet is cleared. save()
 * reads the same fields, waits for the answer and closes the sheet on success; a failure leaves
 * the text as it was.
 */
#include "app/ui/desk/result_sheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/category/category_bracket.hpp"
#include "app/ui/desk/match_row.hpp"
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

// Changes a copy of the widget's own palette, so its other roles stay. Both text roles are set
// because labels draw with one and buttons with the other.
void setColour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  for (auto role : {QPalette::WindowText, QPalette::ButtonText}) pal.setColor(role, c);
  w->setPalette(pal);
}

}  // namespace

ResultSheet::ResultSheet(kit::AppModel& model, wire::Match match, QWidget* parent)
    : Sheet(parent),
      model_(model),
      match_(std::move(match)),
      p1Name_(sideName(match_.p1)),
      p2Name_(sideName(match_.p2)),
      grid_(new QGridLayout()),
      drift_(new BracketDriftNotice(BracketDriftNotice::Offer::openBracket, this)),
      summary_(plainLabel({}, this)),
      error_(new ErrorBanner(this)),
      clear_(new QPushButton(QStringLiteral("Borrar planilla"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancelar"), this)),
      draft_(new QPushButton(QStringLiteral("Guardar borrador"), this)),
      save_(new PrimaryButton(kSave, this)) {
  setWindowTitle(QStringLiteral("Resultado"));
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
  auto* rule = plainLabel(QStringLiteral("Al mejor de %1 · gana quien llega a %2 sets")
                              .arg(match_.best_of)
                              .arg(kit::setsToWin(match_.best_of)),
                          this);
  setTextStyle(rule, TextStyle::callout);
  setTextTone(rule, Tone::inkMuted);
  for (QLabel* l : {label, pairing, rule}) header->addWidget(l);
  col->addLayout(header);
  col->addWidget(drift_);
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
  // Runs refresh(), which touches the summary and the buttons, so those have to exist by now.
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
    // One blank row per possible set: best of 5 gives five. At least one is kept, so field(0, 1)
    // below is not null. Only the form is emptied; nothing is sent until a save.
    setRows(std::vector<kit::SetRow>(static_cast<size_t>(std::max<qint64>(match_.best_of, 1))));
    field(0, 1)->setFocus();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(draft_, &QPushButton::clicked, this, [this] { save(false); });
  // No value marks a full result, which save() takes only once the match is decided; false, above,
  // marks a draft.
  connect(save_, &QPushButton::clicked, this, [this] { save(std::nullopt); });
  // The colours are written into palettes by hand, so a theme change has to apply them again.
  connect(&Theme::instance(), &Theme::changed, this, &ResultSheet::refresh);

  field(kit::openingFocusRow(match_), 1)->setFocus();
  refresh();
}

QPushButton* ResultSheet::saveButton() const { return save_; }

QString ResultSheet::failedChange() const {
  // The match as the desk names it: its category, its label and its players.
  QStringList where;
  if (!match_.category_name.empty()) where << kit::qs(match_.category_name);
  if (!match_.label.empty()) where << kit::qs(match_.label);
  if (where.isEmpty()) where << QStringLiteral("Partido");
  // The three texts go in with one arg() call, so a "%2" inside a name is left alone. Category
  // "Sub 15" and label "Final" read "Sub 15 · Final".
  return QStringLiteral("No se guardó el resultado de %1: %2 vs %3")
      .arg(where.join(QStringLiteral(" · ")), p1Name_, p2Name_);
}

void ResultSheet::setBracketDrift(const kit::BracketDrift& drift) {
  drift_->setDrift(drift);
  adjustSize();
}

// Rows count from 0; side 1 is the first player and any other value the second. A row out of range
// gives null, which a caller must rule out before using the field.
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

// Rows are dropped and added only at the end, so a kept row's index still fits its "Set" title and
// accessible names.
void ResultSheet::setRows(const std::vector<kit::SetRow>& rows) {
  // Reuse the rows there are; add or drop the rest.
  while (rows_.size() > rows.size()) {
    Row r = rows_.back();
    // The row leaves the list before its widgets are deleted, so rows_ holds no dangling pointers.
    // Removing a widget from the layout does not destroy it: the sheet would still own it.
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
    // Tab goes across and then down: Set 1 left, Set 1 right, Set 2 left.
    if (i > 0) setTabOrder(rows_[static_cast<size_t>(i - 1)].p2, r.p1);
    setTabOrder(r.p1, r.p2);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // Without the blockers each changed text would run refresh() on a half-filled grid; the one
    // call after the loop covers them all.
    const QSignalBlocker b1(rows_[i].p1), b2(rows_[i].p2);
    rows_[i].p1->setText(rows[i].p1);
    rows_[i].p2->setText(rows[i].p2);
  }
  refresh();
  adjustSize();
}

void ResultSheet::refresh() {
  const auto typed = rows();
  // If a best of 5 is decided in its third set, this is 3, and the rows at index 3 and 4 are
  // struck out below.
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
  summary_->setText(kit::summaryText(typed, match_, p1Name_, p2Name_));
  const auto sets = kit::sheetSets(typed, match_.best_of);
  clear_->setEnabled(!busy());
  setColour(clear_, Palette::danger());
  draft_->setEnabled(!busy() && kit::draftSets(typed, match_).has_value());
  // A full result needs rows that give sets and a decided tally; a draft is not asked for a
  // winner. save() repeats these tests, so the two places must change together.
  save_->setEnabled(!busy() && sets && kit::decided(kit::tally(sets), match_.best_of));
}

QCoro::Task<> ResultSheet::save(std::optional<bool> played) {
  if (busy()) co_return;  // a second press while a save runs
  // A draft of an emptied sheet clears the stored result.
  auto sets = played == false ? kit::draftSets(rows(), match_) : kit::sheetSets(rows(), match_.best_of);
  if (!sets) co_return;
  // This asks whether the value is absent, not whether it is false: a draft holds false and skips
  // the test. A full result at 2 sets to 1 in a best of 5 stops here.
  if (!played && !kit::decided(kit::tally(sets), match_.best_of)) co_return;
  wire::ResultBody body{std::move(*sets), played};
  error_->setMessage({});
  Action action(this);  // closed while the save runs: the save ends first (and may still report)
  auto r = co_await model_.api().setResult(kit::qs(match_.id), body);
  // The sheet may have gone during the wait, so no member is touched before this test.
  if (!action.alive()) co_return;
  if (!r) {
    if (r.error().isCancelled()) co_return;
    // Closed meanwhile, the window says it and can open the sheet again.
    error_->setMessage(kit::failureText(r.error()));
    action.fail(error_->message());
    co_return;
  }
  action.finish();
  emit saved();
  // A receiver of saved() may have destroyed the sheet, so this is tested again before closed() is
  // read.
  if (!action.alive()) co_return;
  if (!closed()) accept();
}

}  // namespace quelvas::ui
