/*
 * Holds a destructive action back until the field matches the requested word exactly, then runs it
 * and reports how it ended. refresh() derives the confirm button from the text and the busy state,
 * and runs whenever either changes. confirm() starts run(), which closes the sheet on success or
 * leaves it open with the error for another try. An answer that comes late arrives through
 * lateEnded() instead.
 */
#include "app/ui/category/confirm_word_sheet.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace quelvas::ui {

ConfirmWordSheet::ConfirmWordSheet(ConfirmWordRequest request, QWidget* parent)
    : Sheet(parent), request_(std::move(request)) {
  setWindowTitle(request_.title);
  setBackgroundTone(this, Tone::surface1);

  auto* col = sheetColumn(this, 460, 24, 14);

  auto* title = new QLabel(request_.title, this);
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  setTextTone(title, Tone::ink);
  col->addWidget(title);

  auto* message = new QLabel(request_.message, this);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  setTextTone(message, Tone::inkMuted);
  col->addWidget(message);

  field_ = new QLineEdit(this);
  QFont mono = ui::font(TextStyle::body);
  mono.setStyleHint(QFont::Monospace);
  mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
  field_->setFont(mono);
  col->addWidget(new FieldLabel(QStringLiteral("Para confirmar, escribe ") + request_.word, field_, this));

  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);

  cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
  confirm_ = new QPushButton(request_.action, this);
  // Return presses neither: the word must be confirmed with the button.
  col->addLayout(footer({}, {cancel_, confirm_}));
  setTextTone(confirm_, Tone::danger);

  connect(field_, &QLineEdit::textChanged, this, &ConfirmWordSheet::refresh);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &ConfirmWordSheet::confirm);
  refresh();
  field_->setFocus();
}

void ConfirmWordSheet::refresh() {
  confirm_->setText(busy() ? QStringLiteral("…") : request_.action);
  // For the word RESET, both "reset" and "RESET " leave the button disabled.
  confirm_->setEnabled(!busy() && field_->text() == request_.word);
}

void ConfirmWordSheet::confirm() {
  // The same conditions as the button's, tested again so that a second attempt cannot start beside
  // the first.
  if (busy() || field_->text() != request_.word) return;
  run(field_->text());
}

QCoro::Task<> ConfirmWordSheet::run(QString typed) {
  Action action(this);
  auto perform = request_.perform;  // the sheet may go while it runs
  auto r = co_await perform(std::move(typed));
  // After the wait the sheet may no longer exist, so no member is touched before this check.
  if (!action.alive()) co_return;
  if (!r && !r.error().isCancelled()) {
    banner_->setMessage(kit::failureText(r.error()));
    // Closed meanwhile: the window says it, and opens the sheet again; a
    // change whose answer is late is followed to its end.
    action.fail(r.error(), banner_->message());
  }
  action.finish();
  if (closed()) co_return;
  // Emitted before accept(), so listeners hear of the attempt while the sheet is still open.
  emit attemptFinished();
  if (r) accept();
}

Sheet::ChangeWords ConfirmWordSheet::changeWords() const {
  return {QStringLiteral("hizo"), QStringLiteral("«%1»").arg(request_.title)};
}

void ConfirmWordSheet::lateEnded(const LateEnd& end) {
  // A late end that is not for the current attempt, or that finds the sheet closed, changes
  // nothing here.
  if (!end.current || closed()) return;
  if (end.landed == true) {
    accept();
    return;
  }
  banner_->setMessage(end.reason);
}

}  // namespace quelvas::ui
