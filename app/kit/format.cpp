#include "app/kit/format.hpp"

#include <QTextBoundaryFinder>

namespace quelvas::kit {

const QTimeZone& chile() {
  static const QTimeZone zone(QByteArrayLiteral("America/Santiago"));
  return zone;
}

const QLocale& spanishChile() {
  static const QLocale locale(QLocale::Spanish, QLocale::Chile);
  return locale;
}

QString formatTime(const QDateTime& instant) {
  return instant.toTimeZone(chile()).toString(QStringLiteral("HH:mm"));
}

QString formatDate(const QString& text) {
  // The first 10 user-perceived characters.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int n = 0; n < 10 && end < text.size(); ++n) {
    graphemes.setPosition(end);
    qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    end = next;
  }
  QDate date = QDate::fromString(text.left(end), QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return text;
  // A calendar date has no zone of its own: read and written in Santiago it
  // stays the day written.
  return spanishChile().toString(date, QStringLiteral("d 'de' MMMM yyyy"));
}

QString statusLabel(const QString& status) {
  if (status == u"draft") return QStringLiteral("Borrador");
  if (status == u"registration") return QStringLiteral("Inscripciones abiertas");
  if (status == u"in_progress") return QStringLiteral("En juego");
  if (status == u"finished") return QStringLiteral("Finalizado");
  if (status == u"archived") return QStringLiteral("Archivado");
  return status;
}

}  // namespace quelvas::kit
