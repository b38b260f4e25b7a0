/*
 * Decides when a sign-in may start, trims the e-mail, and picks the sentence for a failure.
 */
#include "app/kit/sign_in.hpp"

namespace quelvas::kit {

bool canSubmit(const QString& email, const QString& password, bool busy) {
  return email.contains(u'@') && !password.isEmpty() && !busy;
}

QString trimBlanks(const QString& email) {
  auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype from = 0;
  qsizetype to = email.size();
  while (from < to && blank(email[from])) ++from;
  while (to > from && blank(email[to - 1])) --to;
  // For an e-mail of nothing but blanks, from reaches the end and the result is empty.
  return email.mid(from, to - from);
}

QString loginMessage(const ClientError& e) {
  // Only these codes have sign-in wording; any other core failure, and errors that are not core
  // failures, fall through to failureText.
  if (auto f = CoreFailure::from(e)) {
    if (f->code == u"INVALID_CREDENTIALS") return QStringLiteral("El email o la contraseña no coinciden.");
    if (f->code == u"ROLE_NOT_ALLOWED") {
      return QStringLiteral("Esta cuenta no puede operar quelvas. Pídele a un admin que te dé acceso.");
    }
    if (f->code == u"RATE_LIMITED") return QStringLiteral("Demasiados intentos. Espera un minuto y vuelve a probar.");
    if (f->code == u"APP_TOO_OLD") return QStringLiteral("Esta versión de la app ya no se acepta. Actualízala para seguir.");
  }
  return failureText(e);
}

}  // namespace quelvas::kit
