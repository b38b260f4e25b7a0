#pragma once
// The operator's online site: its base address (QUELVAS_SITIO, else the
// build's placeholder) and the pages the application opens.
#include <QString>
#include <QUrl>

namespace quelvas::kit {

QUrl siteAddress();
// The host name shown for the site ("sitio.operador.invalid").
QString siteHost();
// An address under the site: `path` begins with "/".
QUrl sitePage(const QString& path);

}  // namespace quelvas::kit
