/*
 * Keeps one screen at a time under three stacked notices, all in step with the app's state. A
 * phase or session signal leads to RootView::refresh(), which picks the screen, drops the old view
 * and builds a new one; the views are given the model and act on it directly. The notices work
 * alike: a signal makes them reread their source, and they hide when it has nothing to say.
 * LateFailureNotice reads the shared LateFailures list, the other two the model. The notices enter
 * the layout before the first refresh(), so the screen lands below them.
 */
#include "app/ui/shell/root_view.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/kit/format.hpp"
#include "app/ui/account/login_view.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/widgets.hpp"
#include "app/ui/tournaments/main_view.hpp"

namespace quelvas::ui {

RootView::RootView(kit::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setBackgroundTone(this, Tone::bg);
  setLocale(kit::spanishChile());
  // The tint of the controls.
  auto tint = [this] {
    // Starts from the current palette, so roles not set here keep their colours. The brand colours
    // are read again on each run, which is why the same lambda serves the first tint and later
    // theme changes; child widgets inherit the result.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Palette::brandStrong());
    pal.setColor(QPalette::HighlightedText, Palette::inkOnBrand());
    pal.setColor(QPalette::Link, Palette::brandStrong());
    setPalette(pal);
  };
  tint();
  connect(&Theme::instance(), &Theme::changed, this, tint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  notice_ = new CoreNotice(model_, this);
  layout->addWidget(notice_);
  startNotice_ = new StartNotice(model_, this);
  layout->addWidget(startNotice_);
  lateFailures_ = new LateFailureNotice(this);
  layout->addWidget(lateFailures_);
  connect(&model_, &kit::AppModel::phaseChanged, this, &RootView::refresh);
  connect(&model_, &kit::AppModel::sessionChanged, this, &RootView::refresh);
  // No phase maps to Screen::none, so this first call gets past the early return and builds a
  // view.
  refresh();
}

void RootView::refresh() {
  using Kind = kit::AppModel::Phase::Kind;
  const auto& phase = model_.phase();
  // The phase is tested before the login: needsLogin() counts only once the phase is neither
  // starting nor failed, so a failed start shows its message even when nobody is signed in.
  Screen next = phase.kind == Kind::starting ? Screen::starting
                : phase.kind == Kind::failed ? Screen::failed
                : model_.needsLogin()        ? Screen::login
                                             : Screen::main;
  // Signals that change nothing on screen must not rebuild it, or a half-filled view would be
  // lost. The failed screen is the exception, because its text is fixed at construction: failing
  // with "A" and then with "B" builds a second view, failing twice with "A" does not.
  if (next == screen_ && (next != Screen::failed || phase.message == failure_)) return;
  screen_ = next;
  failure_ = phase.message;
  QWidget* view = nullptr;
  switch (next) {
    case Screen::none:
    case Screen::starting: view = new StartingView(this); break;
    case Screen::failed: view = new StartupFailedView(model_, phase.message, this); break;
    case Screen::login: view = new LoginView(model_, this); break;
    case Screen::main: view = new MainView(model_, this); break;
  }
  if (current_) {
    // Hidden at once: a screen left before the event loop runs (a start that
    // fails at once) would otherwise stay drawn under the next one.
    layout()->removeWidget(current_);
    current_->hide();
    // Deleted later, not here: a button of the old view, such as "Reintentar", can be what led to
    // this call, and its click is still being delivered.
    current_->deleteLater();
  }
  current_ = view;
  layout()->addWidget(view);
  view->show();
}

StartingView::StartingView(QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->addStretch();
  auto* bar = new QProgressBar(this);
  // A range from 0 to 0 puts the bar in its busy state, with no percentage to show.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  bar->setAccessibleName(QStringLiteral("Abriendo…"));
  auto* label = new QLabel(QStringLiteral("Abriendo…"), this);
  setTextTone(label, Tone::inkMuted);
  col->addWidget(bar, 0, Qt::AlignHCenter);
  col->addWidget(label, 0, Qt::AlignHCenter);
  col->addStretch();
}

WrappedLabel::WrappedLabel(const QString& text, int maxWidth, QWidget* parent)
    : QLabel(text, parent), maxWidth_(maxWidth) {
  // Plain text keeps a message that happens to contain "<" or "&" from being read as markup.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignHCenter);
  // With both directions fixed the layout uses sizeHint() as it is, so the size worked out there
  // is the size the label gets.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WrappedLabel::sizeHint() const {
  // As wide as the wrapped lines need, never wider than the limit, and as
  // tall as they are at that width.
  const QMargins m = contentsMargins();
  const int avail = maxWidth_ - m.left() - m.right();
  // The height of 100000 is only room to measure in, so that the wrapped text is bounded by its
  // width alone.
  const QRect used =
      fontMetrics().boundingRect(QRect(0, 0, avail, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text());
  // The added pixel is slack, so that the text does not wrap once more at exactly its measured
  // width. With a limit of 440 and no margins, a text measuring 200 gives 201, and one measuring
  // 440 stays at 440.
  const int w = std::min(maxWidth_, used.width() + m.left() + m.right() + 1);
  return {w, heightForWidth(w)};
}

// Both hints agree, so no layout is offered a smaller size at which the last lines would be cut.
QSize WrappedLabel::minimumSizeHint() const { return sizeHint(); }

StartupFailedView::StartupFailedView(kit::AppModel& model, const QString& message, QWidget* parent)
    : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(40, 40, 40, 40);
  outer->addStretch();
  auto* col = new QVBoxLayout();
  col->setSpacing(16);
  outer->addLayout(col);
  outer->addStretch();

  auto* symbol = new QLabel(this);
  // The colour and the pixel ratio are baked into the pixmap, so a theme change needs a new one.
  // The label is the context of the connection below, which therefore ends with it.
  auto paintSymbol = [symbol] {
    symbol->setPixmap(symbolPixmap(u"exclamationmark.triangle", 40, Palette::danger(), symbol->devicePixelRatioF()));
  };
  paintSymbol();
  connect(&Theme::instance(), &Theme::changed, symbol, paintSymbol);
  symbol->setAccessibleName(QStringLiteral("Advertencia"));

  auto* title = new QLabel(QStringLiteral("No se pudo abrir"), this);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  setTextTone(title, Tone::ink);

  auto* text = new WrappedLabel(message, 440, this);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextTone(text, Tone::inkMuted);

  auto* retry = new PrimaryButton(QStringLiteral("Reintentar"), this);
  // The view does not change itself: RootView replaces it when the model reports another phase.
  // The model is held by reference and must outlive this view.
  connect(retry, &QPushButton::clicked, this, [&model] { model.start(kit::AppModel::LaunchConfig::standard()); });

  col->addWidget(symbol, 0, Qt::AlignHCenter);
  col->addWidget(title, 0, Qt::AlignHCenter);
  col->addWidget(text, 0, Qt::AlignHCenter);
  col->addWidget(retry, 0, Qt::AlignHCenter);
}

StartNotice::StartNotice(kit::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      banner_(new ErrorBanner(this)),
      dismiss_(new PrimaryButton(QStringLiteral("Entendido"), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  row->addWidget(banner_, 1);
  row->addWidget(dismiss_, 0, Qt::AlignVCenter);
  // The click only tells the model. The notice hides when startNoticeChanged brings refresh() an
  // empty text.
  connect(dismiss_, &QPushButton::clicked, this, [this] { model_.dismissStartNotice(); });
  connect(&model_, &kit::AppModel::startNoticeChanged, this, &StartNotice::refresh);
  // Picks up a notice that the model already had before this widget was connected.
  refresh();
}

const QString& StartNotice::message() const { return banner_->message(); }

void StartNotice::refresh() {
  const QString& notice = model_.startNotice();
  banner_->setMessage(notice);
  setVisible(!notice.isEmpty());
}

LateFailureNotice::LateFailureNotice(QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 8, 16, 8);
  col->setSpacing(6);
  count_ = new QLabel(this);
  setTextStyle(count_, TextStyle::caption);
  setTextTone(count_, Tone::inkMuted);
  col->addWidget(count_);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The list follows the viewport's width, so long texts wrap instead of running out sideways,
  // where no scroll bar would reach them.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  list_ = new QWidget(scroll_);
  list_->setAutoFillBackground(false);
  auto* lines = new QVBoxLayout(list_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(8);
  // The list already has its layout here, as QScrollArea needs in order to size the widget it is
  // given.
  scroll_->setWidget(list_);
  col->addWidget(scroll_);
  // However many lines come, the notice takes no more than its few shown
  // lines: the window keeps its size and the screen below stays in it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(&LateFailures::instance(), &LateFailures::changed, this, &LateFailureNotice::refresh);
  refresh();
}

QStringList LateFailureNotice::messages() const {
  QStringList out;
  for (const Row& r : rows_) out << r.banner->message();
  return out;
}

// Lines count from 0 in the order shown, which is not always the order in LateFailures: refresh()
// skips some entries. An index past the end gives nullptr.
QPushButton* LateFailureNotice::reopenButton(int i) const { return i < rows_.size() ? rows_[i].reopen : nullptr; }

QPushButton* LateFailureNotice::discardButton(int i) const { return i < rows_.size() ? rows_[i].discard : nullptr; }

QPushButton* LateFailureNotice::dismissButton(int i) const { return i < rows_.size() ? rows_[i].dismiss : nullptr; }

void LateFailureNotice::refresh() {
  // Few lines at a time: they are made afresh on every change.
  for (const Row& r : std::exchange(rows_, {})) {
    r.widget->hide();
    r.widget->deleteLater();
  }
  auto* lines = static_cast<QVBoxLayout*>(list_->layout());
  for (const LateFailures::Failure& f : LateFailures::instance().failures()) {
    // Reopening and discarding both need the sheet, so a change that has lost it gets no line,
    // unless it is done and only has to be acknowledged.
    if (!f.sheet && f.said != LateSaid::done) continue;
    auto* widget = new QWidget(list_);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    Row r{widget, new ErrorBanner(widget), nullptr, nullptr, nullptr};
    r.banner->setMessage(f.text());
    row->addWidget(r.banner, 1);
    // Waiting and done replace the banner's look; refused and unknown keep the one ErrorBanner
    // starts with.
    switch (f.said) {
      case LateSaid::waiting: r.banner->setLook(Tone::warning, QStringLiteral("clock")); break;
      case LateSaid::done: r.banner->setLook(Tone::brandStrong, QStringLiteral("checkmark.circle")); break;
      case LateSaid::refused:
      case LateSaid::unknown: break;
    }
    if (f.said != LateSaid::done) {
      r.reopen = new PrimaryButton(QStringLiteral("Volver a abrir"), widget);
      r.reopen->setToolTip(QStringLiteral("Abre otra vez la planilla con lo que tenía, para guardarla de nuevo"));
      row->addWidget(r.reopen, 0, Qt::AlignVCenter);
      // The row goes with the line (LateFailures::changed), after the click.
      connect(r.reopen, &QPushButton::clicked, this, [sheet = f.sheet] {
        if (sheet) sheet->reopen();
      });
    }
    if (f.unsaid()) {
      r.discard = new QPushButton(QStringLiteral("Descartar"), widget);
      // What is stored stays whatever the line says: only a refused change
      // leaves what was typed unsaved.
      r.discard->setToolTip(f.said == LateSaid::refused
                                ? QStringLiteral("Deja lo que se había escrito sin guardar")
                                : QStringLiteral("Deja de mostrar este aviso: lo que haya guardado el núcleo queda como está"));
      row->addWidget(r.discard, 0, Qt::AlignVCenter);
      connect(r.discard, &QPushButton::clicked, this, [sheet = f.sheet] {
        if (sheet) sheet->discard();
      });
    }
    if (f.said == LateSaid::done) {
      r.dismiss = new QPushButton(QStringLiteral("Entendido"), widget);
      row->addWidget(r.dismiss, 0, Qt::AlignVCenter);
      connect(r.dismiss, &QPushButton::clicked, this, [id = f.id] { LateFailures::instance().dismiss(id); });
    }
    lines->addWidget(widget);
    widget->show();
    // The row is stored by value, so it is appended only after its button pointers are set.
    rows_.append(r);
  }
  const auto n = rows_.size();
  // With 3 lines the count and the scroll bar stay away; with 4 the label says "4 avisos" and the
  // bar is on.
  count_->setText(n > kShownLines ? QStringLiteral("%1 avisos: desplaza la lista para verlos todos.").arg(n) : QString());
  count_->setVisible(n > kShownLines);
  // Set before fitHeight(), because the bar takes width from the viewport and narrower lines may
  // wrap to more height.
  scroll_->setVerticalScrollBarPolicy(n > kShownLines ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVisible(n > 0);
  fitHeight();
  // The newest line is the one just said: in sight.
  if (n > kShownLines) {
    QWidget* last = rows_.back().widget;
    // Waits for the event loop, since the new rows have no final position until the layout has
    // run. Another refresh may remove the row meanwhile, hence the QPointer.
    QTimer::singleShot(0, scroll_, [scroll = scroll_, last = QPointer<QWidget>(last)] {
      if (last) scroll->ensureWidgetVisible(last, 0, 0);
    });
  }
}

void LateFailureNotice::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A new width can change how the texts wrap. This settles by itself: fitHeight() touches nothing
  // once the height is right.
  fitHeight();
}

void LateFailureNotice::fitHeight() {
  // The lines' heights at the width they get (their texts wrap).
  const int width = std::max(1, scroll_->viewport()->width());
  int height = 0;
  const int shown = std::min<int>(rows_.size(), kShownLines);
  for (int i = 0; i < shown; ++i) {
    QWidget* w = rows_[i].widget;
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    // The spacing goes between lines, not before the first. Lines of 40, 60 and 40 with a spacing
    // of 8 give 40 + 68 + 48 = 156; a fourth line adds nothing.
    height += std::max(h, w->minimumSizeHint().height()) + (i > 0 ? list_->layout()->spacing() : 0);
  }
  if (scroll_->height() != height) {
    scroll_->setFixedHeight(height);
    updateGeometry();
  }
}

CoreNotice::CoreNotice(kit::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      banner_(new ErrorBanner(this)),
      restart_(new PrimaryButton(QStringLiteral("Reiniciar el núcleo"), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  row->addWidget(banner_, 1);
  row->addWidget(restart_, 0, Qt::AlignVCenter);
  connect(restart_, &QPushButton::clicked, this, &CoreNotice::restart);
  connect(&model_, &kit::AppModel::coreFailureChanged, this, &CoreNotice::refresh);
  connect(&model_, &kit::AppModel::coreFailureChanged, this, &CoreNotice::askOverSheet);
  // A restart can end with the same failure text as before, so the end of the start is followed
  // too; otherwise the button could stay disabled.
  connect(&model_, &kit::AppModel::startFinished, this, &CoreNotice::refresh);
  refresh();
}

const QString& CoreNotice::message() const { return banner_->message(); }

void CoreNotice::refresh() {
  const QString& failure = model_.coreFailure();
  banner_->setMessage(failure);
  setVisible(!failure.isEmpty());
  const bool restarting = model_.starting();
  restart_->setEnabled(!restarting);
  restart_->setText(restarting ? QStringLiteral("Reiniciando…") : QStringLiteral("Reiniciar el núcleo"));
  restart_->updateGeometry();
  // Once the failure is gone the box has nothing left to ask. Closing it also deletes it, which
  // clears box_.
  if (failure.isEmpty() && box_) box_->close();
}

void CoreNotice::restart() {
  model_.restartCore();
  // Shows the disabled "Reiniciando…" button at once, without waiting for a signal from the model.
  refresh();
}

void CoreNotice::askOverSheet() {
  // A sheet holds the window: the notice above the screen cannot be reached
  // until it closes, and closing it would lose what it holds.
  QWidget* sheet = QApplication::activeModalWidget();
  auto overThisWindow = [&] {
    // Climbs from the sheet's parent, so a sheet opened over another sheet of this window counts
    // too. A dialog of another window, or one without a parent, never reaches window(); with no
    // dialog at all the loop does not run.
    for (QWidget* w = sheet ? sheet->parentWidget() : nullptr; w; w = w->parentWidget()) {
      if (w == window()) return true;
    }
    return false;
  };
  // The signal also comes when the failure clears, and one box at a time is enough. Without a
  // sheet over this window the notice itself can be reached.
  if (model_.coreFailure().isEmpty() || box_ || !overThisWindow()) return;
  // The sheet is the parent, which puts the box above it and ends the box with it; box_ then
  // becomes null by itself.
  box_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quelvas ZAV"), model_.coreFailure(), QMessageBox::NoButton,
                         sheet);
  box_->setInformativeText(
      QStringLiteral("Lo que escribiste sigue en la ventana: reinicia el núcleo y vuelve a guardar."));
  box_->setWindowModality(Qt::WindowModal);
  QPushButton* restart = box_->addButton(QStringLiteral("Reiniciar el núcleo"), QMessageBox::AcceptRole);
  QPushButton* later = box_->addButton(QStringLiteral("Más tarde"), QMessageBox::RejectRole);
  // Enter restarts the core, and Escape counts as "Más tarde".
  box_->setDefaultButton(restart);
  box_->setEscapeButton(later);
  box_->setAttribute(Qt::WA_DeleteOnClose);
  connect(restart, &QPushButton::clicked, this, &CoreNotice::restart);
  // open() returns at once, so the answer arrives through the button's signal and the model keeps
  // running meanwhile.
  box_->open();
}

}  // namespace quelvas::ui
