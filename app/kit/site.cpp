/*
 * Builds the addresses of the public site's pages from one base, which the environment can
 * replace.
 */
#include "app/kit/site.hpp"

#include "core/wire/records.hpp"

namespace quelvas::kit {

QUrl siteAddress() {
  if (qEnvironmentVariableIsSet("QUELVAS_SITIO")) return QUrl(qEnvironmentVariable("QUELVAS_SITIO"));
  return QUrl(QString::fromLatin1(wire::kSiteBase.data(), wire::kSiteBase.size()));
}

QString siteHost() { return siteAddress().host(); }

QUrl sitePage(const QString& path) {
  // Ending slashes are cut so that a path starting with "/" does not give "//".
  QString base = siteAddress().toString(QUrl::FullyEncoded);
  while (base.endsWith(u'/')) base.chop(1);
  return QUrl(base + path, QUrl::TolerantMode);
}

}  // namespace quelvas::kit
