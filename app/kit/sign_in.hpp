#pragma once
// The rules of the sign-in screen.
#include <QString>

#include "app/kit/api.hpp"

namespace quelvas::kit {

// Whether a sign-in may start: an "@" in the e-mail as typed, a password,
// and no sign-in under way.
bool canSubmit(const QString& email, const QString& password, bool busy);
// The e-mail as sent: blanks and tabs removed at both ends (nothing else).
QString trimBlanks(const QString& email);
// The sentence shown for a failed sign-in.
QString loginMessage(const ClientError& e);

}  // namespace quelvas::kit
