#pragma once
// The sign-in screen: the e-mail and password of the operator's online
// account, signed in through the core; a refusal shows as one sentence.
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "app/kit/app_model.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

// The centred card that frames a form: the brand header, the title and the
// subtitle, then the content, 460 wide.
class AuthCard : public Card {
  Q_OBJECT

 public:
  AuthCard(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  // Adds a member of the column (18 apart).
  void add(QWidget* w);
  void add(QLayout* l);

 private:
  QVBoxLayout* column_;
};

class LoginView : public QWidget {
  Q_OBJECT

 public:
  explicit LoginView(kit::AppModel& model, QWidget* parent = nullptr);

  QLineEdit* emailField() const { return email_; }
  ErrorBanner* banner() const { return banner_; }
  bool busy() const { return busy_; }

  // Signs in when the form allows it.
  void submit();

 signals:
  // A sign-in ended (either way).
  void finished();

 private:
  void refresh();
  QCoro::Task<> signIn(QString email, QString password);

  kit::AppModel& model_;
  QLineEdit* email_;
  QLineEdit* password_;
  ErrorBanner* banner_;
  PrimaryButton* submit_;
  bool busy_ = false;
};

// The sign-in form as a sheet over the main view, for the account whose
// session ended while its data stays open: closes once signed in.
class SignInSheet : public Sheet {
  Q_OBJECT

 public:
  explicit SignInSheet(kit::AppModel& model, QWidget* parent = nullptr);
  LoginView* form() const { return form_; }

 private:
  LoginView* form_;
};

}  // namespace quelvas::ui
