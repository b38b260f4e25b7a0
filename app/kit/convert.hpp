#pragma once
// The edge between the API's records (std::string, as they travel) and Qt's
// types, which the screens use.
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

#include "core/wire/json.hpp"

namespace quelvas::kit {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString qs(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }
inline std::string ss(const QString& s) { return s.toStdString(); }
// An enumerated value as the API writes it.
template <wire::TextEnum E>
QString qs(E e) {
  return QString::fromUtf8(wire::textOf(e));
}

// An RFC 3339 instant as the core writes it; nothing when absent or unreadable.
std::optional<QDateTime> instant(const std::optional<std::string>& s);
// The instant written as the core reads it: UTC to the second with "Z".
std::string instantText(const QDateTime& t);

}  // namespace quelvas::kit
