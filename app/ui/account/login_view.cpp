/*
 * Shows the sign-in form, in a centred card on a page or inside a sheet. The button or Return runs
 * submit(), which sets busy_, updates the controls through refresh() and starts the coroutine
 * signIn(); when the login ends, that resets busy_, refreshes again and emits finished(). The
 * controls' state comes from busy_ and the two texts, so a change of busy_ must be followed by
 * refresh(). The sheet doesn't wait for finished(): it closes when the model reports a session
 * with a user.
 */
#include "app/ui/account/login_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/sign_in.hpp"
#include "app/kit/site.hpp"

namespace quelvas::ui {

namespace {

// The brand's dot: a filled circle of 14 × 14.
class BrandDot : public QWidget {
 public:
  explicit BrandDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    repaintOnThemeChange(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Read at paint time, so the repaint asked for in the constructor picks up the new theme's
    // colour.
    p.setBrush(Palette::brand());
    p.drawEllipse(rect());
  }
};

}  // namespace

AuthCard::AuthCard(const QString& title, const QString& subtitle, QWidget* parent) : Card(parent, 16) {
  setFixedWidth(460);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(32, 32, 32, 32);
  column_->setSpacing(18);

  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  header->addWidget(new BrandDot(this));
  auto* brand = new QLabel(QStringLiteral("Quelvas ZAV"), this);
  setTextStyle(brand, TextStyle::headline);
  setTextTone(brand, Tone::inkMuted);
  header->addWidget(brand);
  header->addStretch();
  column_->addLayout(header);

  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setTextFormat(Qt::PlainText);
  setTextStyle(titleLabel, TextStyle::largeTitle, QFont::Bold);
  setTextTone(titleLabel, Tone::ink);
  auto* subtitleLabel = new QLabel(subtitle, this);
  subtitleLabel->setTextFormat(Qt::PlainText);
  subtitleLabel->setWordWrap(true);
  setTextTone(subtitleLabel, Tone::inkMuted);
  titles->addWidget(titleLabel);
  titles->addWidget(subtitleLabel);
  column_->addLayout(titles);
}

void AuthCard::add(QWidget* w) { column_->addWidget(w); }
void AuthCard::add(QLayout* l) { column_->addLayout(l); }

LoginView::LoginView(kit::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* card = new AuthCard(
      QStringLiteral("Entra con tu cuenta"),
      QStringLiteral("La misma de %1. Solo la primera vez necesitas internet: después la app funciona sin conexión.")
          .arg(kit::siteHost()),
      this);

  email_ = new QLineEdit(this);
  email_->setPlaceholderText(QStringLiteral("nombre@club.cl"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("contrasena"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  auto* fields = new QVBoxLayout();
  fields->setSpacing(12);
  fields->addWidget(new FieldLabel(QStringLiteral("Email"), email_, this));
  fields->addWidget(new FieldLabel(QStringLiteral("Contraseña"), password_, this));
  card->add(fields);

  banner_ = new ErrorBanner(this);
  card->add(banner_);

  auto* row = new QHBoxLayout();
  auto* forgot = linkLabel(QStringLiteral("¿Olvidaste la contraseña?"), kit::sitePage("/login").toString(), this);
  setTextStyle(forgot, TextStyle::callout);
  row->addWidget(forgot, 0, Qt::AlignVCenter);
  row->addStretch();
  submit_ = new PrimaryButton(QStringLiteral("Entrar"), this);
  submit_->setObjectName(QStringLiteral("entrar"));
  // In a dialog Return also clicks the default button, on top of the field's returnPressed; the
  // second submit() then finds busy_ set.
  submit_->setDefault(true);
  row->addWidget(submit_, 0, Qt::AlignVCenter);
  card->add(row);

  // Centred in all the space offered, as tall as its content needs.
  auto* middle = new QHBoxLayout();
  middle->addStretch();
  middle->addWidget(card);
  middle->addStretch();
  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  outer->addLayout(middle);
  outer->addStretch();

  connect(email_, &QLineEdit::textChanged, this, &LoginView::refresh);
  connect(password_, &QLineEdit::textChanged, this, &LoginView::refresh);
  // Return in either field is the form's default action.
  connect(email_, &QLineEdit::returnPressed, this, &LoginView::submit);
  connect(password_, &QLineEdit::returnPressed, this, &LoginView::submit);
  connect(submit_, &QPushButton::clicked, this, &LoginView::submit);
  // textChanged hasn't fired yet, so the first label and enabled state are set here.
  refresh();
  email_->setFocus();
}

void LoginView::refresh() {
  // While "Entrando…" waits the fields take no input; after a refusal they
  // take it again with what they showed.
  email_->setReadOnly(busy_);
  password_->setReadOnly(busy_);
  submit_->setText(busy_ ? QStringLiteral("Entrando…") : QStringLiteral("Entrar"));
  submit_->setEnabled(kit::canSubmit(email_->text(), password_->text(), busy_));
  submit_->updateGeometry();
}

void LoginView::submit() {
  // Return in a field gets here even while the button is disabled, so the check is made again.
  if (!kit::canSubmit(email_->text(), password_->text(), busy_)) return;
  // Set before refresh(), which reads it to lock the fields and change the label.
  busy_ = true;
  banner_->setMessage({});
  refresh();
  // Blanks around the e-mail are dropped; the password goes as typed, since blanks may belong to
  // it.
  signIn(kit::trimBlanks(email_->text()), password_->text());
}

// Takes its texts by value: the coroutine keeps its own copies while suspended, where references
// to submit()'s temporaries would dangle.
QCoro::Task<> LoginView::signIn(QString email, QString password) {
  QPointer<LoginView> self(this);
  auto r = co_await model_.login(email, password);
  // The view may be deleted while the login is pending; then no member may be touched.
  if (!self) co_return;
  if (r) {
    // Clearing fires textChanged, and so refresh(), while busy_ is still true; the button changes
    // back further down.
    password_->clear();
  } else if (!r.error().isCancelled()) {
    // A cancelled login gets no message and leaves the banner as submit() cleared it.
    banner_->setMessage(kit::loginMessage(r.error()));
  }
  busy_ = false;
  refresh();
  // Comes last, so that a listener finds busy() false and the controls already reset.
  emit finished();
}

SignInSheet::SignInSheet(kit::AppModel& model, QWidget* parent) : Sheet(parent), form_(new LoginView(model, this)) {
  setWindowTitle(QStringLiteral("Iniciar sesión"));
  auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* col = new QVBoxLayout(this);
  col->addWidget(form_);
  col->addLayout(footer({}, {cancel}));
  // A session without a user leaves the sheet open.
  connect(&model, &kit::AppModel::sessionChanged, this, [this, &model] {
    if (model.session() && model.session()->user) accept();
  });
}

}  // namespace quelvas::ui
