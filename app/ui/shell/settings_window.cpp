/*
 * Builds the preferences form once, with account, data folder and version groups, and then only
 * refills what can change. Session and core signals lead to refresh(), which makes the account
 * rows anew and rewrites the folder and the core version. Signing out runs from the account button
 * through a confirmation to a coroutine that awaits the model, reports a failure in the banner and
 * emits signOutFinished().
 */
#include "app/ui/shell/settings_window.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/kit/site.hpp"

namespace quelvas::ui {

namespace {
const QString kNone = QStringLiteral("—");
}

QString SettingsView::appVersion() {
  QString v = QCoreApplication::applicationVersion();
  return v.isEmpty() ? kNone : v;
}

SettingsView::SettingsView(kit::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(QStringLiteral("Preferencias"));
  // Closed from the keyboard as every other window and sheet is.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    // The shortcuts belong to this widget and act wherever the focus is in its window.
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
  }
  auto* col = new QVBoxLayout(this);
  // The window takes exactly the size its content asks for, and follows it when account rows
  // change; it cannot be resized by hand.
  col->setSizeConstraint(QLayout::SetFixedSize);

  auto* account = new QGroupBox(QStringLiteral("Cuenta"), this);
  // Kept because refresh() makes the account rows' widgets as children of this box.
  account_ = account;
  accountForm_ = new QFormLayout(account);
  col->addWidget(account);

  auto* data = new QGroupBox(QStringLiteral("Datos"), this);
  auto* dataForm = new QFormLayout(data);
  folder_ = new QLabel(this);
  folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  folder_->setWordWrap(true);
  dataForm->addRow(QStringLiteral("Carpeta"), folder_);
  auto* buttons = new QHBoxLayout();
  auto* show = new QPushButton(QStringLiteral("Mostrar carpeta"), this);
  auto* backups = new QPushButton(QStringLiteral("Ver copias de seguridad"), this);
  buttons->addWidget(show);
  buttons->addWidget(backups);
  buttons->addStretch();
  dataForm->addRow(buttons);
  auto* note = new QLabel(QStringLiteral("Se guarda una copia por día y antes de cada borrado grande (se conservan 20)."), this);
  note->setWordWrap(true);
  setTextStyle(note, TextStyle::caption);
  setTextTone(note, Tone::inkMuted);
  dataForm->addRow(note);
  col->addWidget(data);
  // Neither result is looked at: a missing folder simply opens nothing.
  connect(show, &QPushButton::clicked, this, [] {
    // The folder is asked for at the click, from the same standard configuration that refresh()
    // shows in the label.
    QDesktopServices::openUrl(QUrl::fromLocalFile(kit::AppModel::LaunchConfig::standard().dataDir));
  });
  connect(backups, &QPushButton::clicked, this, [] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(kit::AppModel::LaunchConfig::standard().dataDir + "/backups"));
  });

  auto* about = new QGroupBox(QStringLiteral("Acerca de"), this);
  auto* aboutForm = new QFormLayout(about);
  aboutForm->addRow(QStringLiteral("Versión"), new QLabel(appVersion(), this));
  coreVersion_ = new QLabel(this);
  aboutForm->addRow(QStringLiteral("Núcleo"), coreVersion_);
  aboutForm->addRow(linkLabel(kit::siteHost(), kit::siteAddress().toString(), this));
  col->addWidget(about);

  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);

  // The content sets the window's width, so the boxes need a fixed one for their texts to wrap at.
  // With side margins of 11 each box is 520 - 22 = 498 wide; the left margin is counted for both
  // sides.
  for (QGroupBox* box : {account, data, about}) box->setFixedWidth(520 - col->contentsMargins().left() * 2);
  connect(&model_, &kit::AppModel::sessionChanged, this, &SettingsView::refresh);
  connect(&model_, &kit::AppModel::coreChanged, this, &SettingsView::refresh);
  refresh();
}

// removeRow() deletes the row's widgets too, so no pointer to a widget in the account form may be
// kept between calls.
void SettingsView::refresh() {
  while (accountForm_->rowCount() > 0) accountForm_->removeRow(0);
  const auto& session = model_.session();
  // A session without a user is shown like no session at all.
  if (session && session->user) {
    const auto& user = *session->user;
    accountForm_->addRow(QStringLiteral("Nombre"), new QLabel(user.name.empty() ? kNone : kit::qs(user.name), account_));
    // Any role other than "admin" is shown as "Encargado de club".
    accountForm_->addRow(QStringLiteral("Rol"), new QLabel(user.role == "admin" ? QStringLiteral("Admin")
                                                                                : QStringLiteral("Encargado de club"),
                                                           account_));
    auto* out = new QPushButton(QStringLiteral("Cerrar sesión…"), account_);
    setTextTone(out, Tone::danger);
    connect(out, &QPushButton::clicked, this, &SettingsView::askSignOut);
    accountForm_->addRow(out);
  } else {
    auto* none = new QLabel(QStringLiteral("Sin sesión."), account_);
    setTextTone(none, Tone::inkMuted);
    accountForm_->addRow(none);
  }
  folder_->setText(kit::AppModel::LaunchConfig::standard().dataDir);
  // Without a core there is no version to read, so the dash is shown until coreChanged brings one.
  coreVersion_->setText(model_.core() ? kit::qs(model_.core()->announce().version) : kNone);
}

void SettingsView::askSignOut() {
  // signOut() runs only from the confirmation. Its task is dropped here, which does not stop it: a
  // QCoro task starts at once and goes on without its handle.
  confirmDestructive(this, QStringLiteral("¿Cerrar sesión en este equipo?"),
                     QStringLiteral("Los quelvas y lo que falta por publicar se quedan en el equipo; se publican "
                                    "cuando vuelvas a entrar."),
                     QStringLiteral("Cerrar sesión"), [this] { signOut(); });
}

QCoro::Task<> SettingsView::signOut() {
  // The view can be destroyed while the logout is awaited. The pointer lives in the coroutine, so
  // it can still be tested afterwards, and no member may be used before that test.
  QPointer<SettingsView> self(this);
  auto r = co_await model_.logout();
  if (!self) co_return;
  // The banner stays after a later success: this view never clears it.
  if (!r && !r.error().isCancelled()) banner_->setMessage(kit::failureText(r.error()));
  emit signOutFinished();
}

}  // namespace quelvas::ui
