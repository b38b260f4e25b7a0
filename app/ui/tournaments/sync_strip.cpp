/*
 * Lays out one row of labels and buttons once, then fills it from the application model. Changes
 * of the model's sync status, session or core failure, and of the theme, all lead to the same full
 * refresh, which reads everything again, so the strip keeps no state besides its widgets. The
 * buttons act the other way: one asks the model to sync, the other opens the sign-in sheet on the
 * strip's window.
 */
#include "app/ui/tournaments/sync_strip.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "app/kit/convert.hpp"
#include "app/ui/account/login_view.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/tournaments/sync_text.hpp"

namespace quelvas::ui {

namespace {

// Sets both roles because labels draw their text with WindowText and tool buttons with ButtonText.
void paintText(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::ButtonText, c);
  w->setPalette(pal);
}

}  // namespace

SyncStrip::SyncStrip(kit::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      symbol_(new QLabel(this)),
      state_(new QLabel(this)),
      since_(new QLabel(this)),
      error_(new ElidedLabel(this)),
      user_(new QLabel(this)),
      sync_(new QToolButton(this)),
      signIn_(new QToolButton(this)) {
  setFont(ui::font(TextStyle::callout));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(12);
  // User names and error messages come from data; as plain text, any markup in them shows
  // literally.
  for (QLabel* l : {state_, since_, static_cast<QLabel*>(error_), user_}) l->setTextFormat(Qt::PlainText);

  // The symbol sits beside its text as one label.
  auto* look = new QHBoxLayout();
  look->setSpacing(5);
  look->addWidget(symbol_);
  look->addWidget(state_);
  row->addLayout(look);
  row->addWidget(since_);
  // While shown, the error takes the spare width. Once it is hidden, the stretch after it keeps
  // the user and the buttons at the right edge.
  row->addWidget(error_, 1);
  row->addStretch();
  row->addWidget(user_);

  signIn_->setText(QStringLiteral("Iniciar sesión"));
  signIn_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  signIn_->setAutoRaise(true);
  signIn_->setCursor(Qt::PointingHandCursor);
  connect(signIn_, &QToolButton::clicked, this, &SyncStrip::openSignIn);
  row->addWidget(signIn_);

  sync_->setText(QStringLiteral("Sincronizar"));
  sync_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  sync_->setAutoRaise(true);
  sync_->setCursor(Qt::PointingHandCursor);
  // The shortcut belongs to the menu command that does the same.
  sync_->setToolTip(QStringLiteral("Publicar ahora (%1)")
                        .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText)));
  connect(sync_, &QToolButton::clicked, this, [this] { model_.syncNow(); });
  row->addWidget(sync_);

  connect(&model_, &kit::AppModel::syncStatusChanged, this, &SyncStrip::refresh);
  connect(&model_, &kit::AppModel::sessionChanged, this, &SyncStrip::refresh);
  connect(&model_, &kit::AppModel::coreFailureChanged, this, &SyncStrip::refresh);
  connect(&Theme::instance(), &Theme::changed, this, &SyncStrip::refresh);
  // Fills the strip before any signal has arrived.
  refresh();
}

void SyncStrip::openSignIn() {
  if (window()->findChild<SignInSheet*>()) return;  // one at a time
  auto* sheet = new SignInSheet(model_, window());
  sheet->open();
}

void SyncStrip::refresh() {
  const auto& status = model_.syncStatus();
  const bool coreDown = !model_.coreFailure().isEmpty();
  const bool ended = model_.sessionEnded();
  // The same state the rows of the list show.
  const std::optional<SyncLook> held = publishingHeld(model_);
  if (held || status) {
    // Either value may be missing, but not both. With the core down and no status yet, `held` is
    // used alone, and the two `held` checks below also keep the empty status from being
    // dereferenced.
    const SyncLook look = status ? describePublication(held, *status) : *held;
    const QColor c = Theme::instance().color(look.tone);
    const int size = fontMetrics().height() - 2;
    symbol_->setPixmap(symbolPixmap(look.symbol, size, c, devicePixelRatioF()));
    symbol_->show();
    state_->setText(look.text);
    paintText(state_, c);
    since_->setText(held ? QString() : syncSince(*status));
    error_->setText(held ? QString() : syncErrorMessage(*status));
  } else {
    // A blank keeps the strip's height.
    symbol_->hide();
    state_->setText(QStringLiteral(" "));
    since_->clear();
    error_->clear();
  }
  // Hidden labels also give up their spacing in the row, so empty ones leave no gap.
  since_->setVisible(!since_->text().isEmpty());
  error_->setVisible(!error_->text().isEmpty());
  // Colours set in a palette don't follow the theme by themselves, so each refresh sets them
  // again.
  for (QLabel* l : {since_, static_cast<QLabel*>(error_), user_}) paintText(l, Palette::inkMuted());

  // The signed-in user, or the account whose session ended.
  const auto& session = model_.session();
  // The current user wins over the last one; without a session there is neither. The reference
  // keeps the resulting temporary alive.
  const auto& user = !session ? std::nullopt : session->user ? session->user : session->last_user;
  const bool named = user && !user->name.empty();
  user_->setText(named ? kit::qs(user->name) : QString());
  user_->setVisible(named);
  signIn_->setVisible(ended);
  // An ended session leaves this button enabled; only a core failure disables it.
  sync_->setEnabled(!coreDown);

  paintText(signIn_, Palette::brandStrong());
  paintText(sync_, Palette::ink());
  sync_->setIcon(symbol(u"arrow.triangle.2.circlepath", Palette::ink()));
  update();
}

void SyncStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Palette::surface2());
  // Drawn after the background, which would otherwise cover this one-pixel top line.
  p.fillRect(QRect(0, 0, width(), 1), Palette::border());
}

}  // namespace quelvas::ui
