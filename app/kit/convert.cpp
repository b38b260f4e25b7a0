/*
 * Turns instant texts into UTC QDateTime values and back, in whole seconds; absent or unreadable
 * text gives nullopt, and writing drops any fraction of a second.
 */
#include "app/kit/convert.hpp"

#include "core/contract/contract.hpp"

namespace quelvas::kit {

std::optional<QDateTime> instant(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto parsed = contract::parseInstant(*s);
  if (!parsed) return std::nullopt;
  auto secs = parsed->utc.time_since_epoch().count();
  return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

std::string instantText(const QDateTime& t) {
  return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
}

}  // namespace quelvas::kit
