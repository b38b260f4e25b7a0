#include "app/ui/sheets/sheet.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "app/kit/api.hpp"
#include "app/ui/sheets/click_guard.hpp"
#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setModal(true);
  ClickGuard::install();
  connect(this, &QDialog::finished, this, [this] {
    closed_ = true;
    if (holds_ > 0) outliveOpener();
    // Closed while its change waits for its late answer: the window says so
    // until the answer comes.
    if (late_) sayLate(LateSaid::waiting, lateReason_, lateWords_);
    gone();
  });
}

Sheet::~Sheet() { LateFailures::instance().remove(this); }

Sheet::ChangeWords Sheet::changeWords() const {
  return {QStringLiteral("hizo"), QStringLiteral("«%1»").arg(windowTitle())};
}

QString Sheet::saying(LateSaid said, const ChangeWords& w) {
  switch (said) {
    case LateSaid::refused: break;
    case LateSaid::unknown: return QStringLiteral("No se sabe si se %1 %2").arg(w.verb, w.what);
    case LateSaid::waiting: return QStringLiteral("Todavía no se sabe si se %1 %2").arg(w.verb, w.what);
    case LateSaid::done: return QStringLiteral("Se %1 %2 cuando el núcleo respondió").arg(w.verb, w.what);
  }
  return QStringLiteral("No se %1 %2").arg(w.verb, w.what);
}

QString Sheet::changeKey() const { return failedChange(); }

QCoro::Task<std::optional<bool>> Sheet::askStored() { co_return std::nullopt; }

bool Sheet::lateInFlight() const { return late_ && !late_->ended(); }

void Sheet::outliveOpener() {
  QWidget* opener = parentWidget();
  if (!opener || opener->window() == opener) return;
  setParent(opener->window(), windowFlags());
}

void Sheet::failed(const QString& reason) {
  if (!closed_ || reason.isEmpty()) return;
  sayLate(LateSaid::refused, reason);
}

void Sheet::sayLate(LateSaid said, const QString& reason, const std::optional<ChangeWords>& words) {
  if (!closed_ || givenUp_) return;
  // Kept while the window may open it again: not once its change is done.
  keptFailed_ = said != LateSaid::done;
  LateFailures::instance().add(this, said, saying(said, words ? *words : changeWords()), reason);
}

void Sheet::reopen() {
  LateFailures::instance().remove(this);
  keptFailed_ = false;
  givenUp_ = false;
  closed_ = false;
  open();
  reopened();
}

void Sheet::discard() {
  LateFailures::instance().remove(this);
  keptFailed_ = false;
  givenUp_ = true;
  gone();
}

void Sheet::followLate(std::shared_ptr<kit::ChangeFlight> flight, const QString& reason) {
  late_ = flight;
  lateReason_ = reason;
  lateWords_ = changeWords();
  if (closed_) sayLate(LateSaid::waiting, reason, lateWords_);
  settleLate(std::move(flight), presses_);
}

QCoro::Task<> Sheet::settleLate(std::shared_ptr<kit::ChangeFlight> flight, int press) {
  QPointer<Sheet> self(this);
  const ChangeWords words = lateWords_;  // the change as it was made, whatever the sheet does since
  hold();  // closed meanwhile, the sheet stays until its change has ended
  auto r = co_await kit::lateAnswer(flight);
  if (!self) co_return;
  LateEnd end;
  end.words = words;
  if (r) {
    end.landed = true;
    end.answer = *r;
  } else if (auto f = kit::CoreFailure::from(r.error())) {
    end.landed = false;
    end.code = f->code;
    end.reason = kit::failureText(r.error());
  } else {
    // The connection closed without an answer (the core stopped): what it
    // holds now says whether the change was made.
    end.landed = co_await askStored();
    if (!self) co_return;
    if (end.landed == false) {
      end.reason = QStringLiteral("El núcleo se detuvo antes de responder y el cambio no quedó hecho.");
    } else if (!end.landed) {
      end.reason = QStringLiteral("El núcleo se detuvo antes de responder: revisa si el cambio quedó hecho.");
    }
  }
  end.current = press == presses_ && late_ == flight;
  if (late_ == flight) late_.reset();
  // Said by the window only for a sheet closed before: an open one shows it
  // itself (and may close, as after a save that answered in time).
  const bool wasClosed = closed_;
  lateEnded(end);
  if (end.current && wasClosed) {
    sayLate(end.landed == true    ? LateSaid::done
            : end.landed == false ? LateSaid::refused
                                  : LateSaid::unknown,
            end.reason, words);
  }
  release();
}

void Sheet::hold() { ++holds_; }

void Sheet::release() {
  if (holds_ > 0) --holds_;
  gone();
}

void Sheet::gone() {
  if (closed_ && holds_ == 0 && !keptFailed_) deleteLater();
}

void Sheet::bindShortcut(QAbstractButton* button, const QKeySequence& keys) {
  auto* shortcut = new QShortcut(keys, this);
  connect(shortcut, &QShortcut::activated, button, [button] {
    if (button->isEnabled() && button->isVisible()) button->click();
  });
}

QHBoxLayout* Sheet::footer(const QList<QWidget*>& leading, const QList<QPushButton*>& buttons) {
  auto* row = new QHBoxLayout();
  for (QWidget* w : leading) row->addWidget(w);
  row->addStretch();
  for (QPushButton* b : buttons) {
    b->setAutoDefault(false);  // Return in a field presses nothing
    b->setDefault(false);
    row->addWidget(b);
    actions_.append(b);
  }
  return row;
}

void Sheet::answerReturn(QPushButton* button) {
  returnButton_ = button;
  button->setDefault(true);
}

QLabel* Sheet::waitNote() {
  if (!waitNote_) {
    waitNote_ = new QLabel(QStringLiteral("Se podrá cerrar cuando responda el núcleo."), this);
    waitNote_->setWordWrap(true);
    setTextStyle(waitNote_, TextStyle::caption);
    setTextTone(waitNote_, Tone::inkMuted);
    waitNote_->setVisible(busy_);
  }
  return waitNote_;
}

void Sheet::showEvent(QShowEvent* e) {
  // Before the dialog picks its first auto-default button as the default:
  // none is one, so neither the focused button nor the first takes Return.
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->window() != this || b == returnButton_) continue;
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  QDialog::showEvent(e);
}

void Sheet::keyPressEvent(QKeyEvent* e) {
  const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
  if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    // Return left by a field: only the button named for it, never one that
    // became the default by taking the focus.
    if (returnButton_ && returnButton_->isVisible() && returnButton_->isEnabled()) returnButton_->click();
    return;
  }
  QDialog::keyPressEvent(e);
}

void Sheet::setPrimary(QPushButton* button, const QString& busyText) {
  primary_ = button;
  idleText_ = button->text();
  busyText_ = busyText;
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) bindShortcut(button, QKeySequence(Qt::CTRL | key));
}

Sheet::Action::Action(Sheet* sheet, Kind kind) : sheet_(sheet), kind_(kind) {
  if (kind == Kind::change) {
    // A new press supersedes the change still waiting for its late answer:
    // what the sheet says from now on is this press's.
    ++sheet->presses_;
    sheet->late_.reset();
    sheet->setBusy(true);
  }
  sheet->hold();
}

void Sheet::Action::finish() {
  if (finished_ || !sheet_) return;
  finished_ = true;
  if (kind_ == Kind::change) sheet_->setBusy(false);
  sheet_->release();
}

void Sheet::Action::fail(const QString& reason) {
  if (finished_ || !sheet_) return;
  sheet_->failed(reason);
  finish();
}

void Sheet::Action::fail(const kit::ClientError& error, const QString& reason) {
  if (finished_ || !sheet_) return;
  if (auto flight = error.stillOnItsWay()) {
    sheet_->followLate(std::move(flight), reason);
    finish();
    return;
  }
  fail(reason);
}

void Sheet::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  if (primary_) {
    primary_->setText(busy ? busyText_ : idleText_);
    primary_->updateGeometry();
  }
  if (waitNote_) waitNote_->setVisible(busy);
  if (busy) {
    lockFields();
  } else {
    unlockFields();
  }
  busyChanged();
}

namespace {

// A text field: made read-only while busy, so it keeps its text, its focus
// and its selection.
bool setReadOnly(QWidget* w, bool on) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->isReadOnly() == on) return false;
    e->setReadOnly(on);
  } else if (auto* e = qobject_cast<QAbstractSpinBox*>(w)) {  // also dates and times
    if (e->isReadOnly() == on) return false;
    e->setReadOnly(on);
  } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
    if (e->isReadOnly() == on) return false;
    e->setReadOnly(on);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
    if (e->isReadOnly() == on) return false;
    e->setReadOnly(on);
  } else {
    return false;
  }
  return true;
}

bool isTextField(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) ||
         qobject_cast<QPlainTextEdit*>(w);
}

// Any other control that changes what the sheet holds: buttons, toggles,
// chips, pickers, lists.
bool isControl(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
}

// A part of another control (the line of a spin box or of an editable
// picker, a list's cell editor): it follows its owner.
bool insideControl(const QWidget* w, const QWidget* sheet) {
  for (const QWidget* p = w->parentWidget(); p && p != sheet; p = p->parentWidget()) {
    if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
        qobject_cast<const QAbstractItemView*>(p)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void Sheet::lockFields() {
  QWidget* focused = focusWidget();
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->window() != this || insideControl(w, this)) continue;  // a window of its own; a part
    if (isTextField(w)) {
      if (!setReadOnly(w, true)) continue;
      readOnly_.append(w);
      const QMetaProperty value = w->metaObject()->userProperty();
      if (value.isValid() && value.hasNotifySignal()) {
        kept_.append({w, value.read(w)});
        connect(w, value.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("keepLockedValue()")));
      }
      continue;
    }
    if (!isControl(w)) continue;
    if (std::any_of(actions_.begin(), actions_.end(), [w](const QPointer<QPushButton>& b) { return b == w; })) {
      continue;
    }
    disabled_.append({w, !w->testAttribute(Qt::WA_ForceDisabled)});
    w->setEnabled(false);
    w->installEventFilter(this);
    if (w == focused) focusBefore_ = w;
  }
}

void Sheet::unlockFields() {
  for (const Kept& k : std::exchange(kept_, {})) {
    if (k.widget) disconnect(k.widget, nullptr, this, SLOT(keepLockedValue()));
  }
  for (const QPointer<QWidget>& w : readOnly_) {
    if (w) setReadOnly(w, false);
  }
  readOnly_.clear();
  for (const Disabled& d : std::exchange(disabled_, {})) {
    if (!d.widget) continue;
    d.widget->removeEventFilter(this);
    d.widget->setEnabled(d.meantEnabled);
  }
  // The control that had the focus before it was disabled gets it back.
  if (focusBefore_ && focusBefore_->isEnabled() && focusBefore_->isVisible()) focusBefore_->setFocus();
  focusBefore_.clear();
}

void Sheet::keepLockedValue() {
  QObject* changed = sender();
  for (const Kept& k : kept_) {
    if (k.widget != changed) continue;
    const QMetaProperty value = k.widget->metaObject()->userProperty();
    if (value.read(k.widget) != k.value) value.write(k.widget, k.value);
  }
}

bool Sheet::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    auto* w = static_cast<QWidget*>(watched);
    for (Disabled& d : disabled_) {
      if (d.widget != w || !w->isEnabled()) continue;
      // The sheet enabled it while busy: that is what it means once the
      // action ends; until then it waits.
      d.meantEnabled = true;
      w->setEnabled(false);
    }
  }
  return QDialog::eventFilter(watched, e);
}

QString LateFailures::Failure::text() const {
  if (reason.isEmpty()) return change + QStringLiteral(".");
  // The reason starts a sentence of its own (the core's words may not).
  return change + QStringLiteral(". ") + reason.left(1).toUpper() + reason.mid(1);
}

LateFailures& LateFailures::instance() {
  static LateFailures failures;
  return failures;
}

void LateFailures::add(Sheet* sheet, LateSaid said, const QString& change, const QString& reason) {
  const QString key = sheet->changeKey();
  failures_.removeIf([sheet](const Failure& f) { return f.sheet == sheet; });
  dropOthers(sheet, key);
  // A done line is the sheet's last word: it stays once the sheet goes.
  failures_.append({said == LateSaid::done ? nullptr : sheet, ++next_, key, said, change, reason});
  emit changed();
}

void LateFailures::supersede(const Sheet* sheet) {
  if (dropOthers(sheet, sheet->changeKey())) emit changed();
}

bool LateFailures::dropOthers(const Sheet* sheet, const QString& key) {
  // What the organiser did last is what stands: the older sheets of the same
  // change go with their lines.
  QList<QPointer<Sheet>> older;
  const auto dropped = failures_.removeIf([&](const Failure& f) {
    if (f.sheet == sheet || f.key != key) return false;
    if (f.sheet) older << f.sheet;
    return true;
  });
  for (const QPointer<Sheet>& s : older) {
    if (s) s->discard();
  }
  return dropped > 0;
}

void LateFailures::remove(const Sheet* sheet) {
  if (failures_.removeIf([sheet](const Failure& f) {
        return f.said != LateSaid::done && (f.sheet == sheet || f.sheet.isNull());
      }) > 0) {
    emit changed();
  }
}

void LateFailures::dismiss(quint64 id) {
  if (failures_.removeIf([id](const Failure& f) { return f.id == id; }) > 0) emit changed();
}

QList<LateFailures::Failure> LateFailures::unsaid() const {
  QList<Failure> out;
  for (const Failure& f : failures_) {
    if (!f.sheet || !f.sheet->quittingLosesIt()) continue;
    // A change still waiting, whose request has ended without an answer,
    // is not known to be stored either (its core went away).
    if (f.unsaid() || (f.said == LateSaid::waiting && !f.sheet->lateInFlight())) out << f;
  }
  return out;
}

}  // namespace quelvas::ui
