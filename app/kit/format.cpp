#include "app/kit/format.hpp"

#include <QTextBoundaryFinder>

#include "core/engine/bracket/bracket.hpp"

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

QString statusLabel(wire::TournamentStatus status) {
  using S = wire::TournamentStatus;
  switch (status) {
    case S::draft: return QStringLiteral("Borrador");
    case S::registration: return QStringLiteral("Inscripciones abiertas");
    case S::inProgress: return QStringLiteral("En juego");
    case S::finished: return QStringLiteral("Finalizado");
    case S::archived: return QStringLiteral("Archivado");
  }
  return {};
}

QString stageLabel(const QString& stage, const QString& lostIn) {
  // The rounds that hold these places have one title whatever the bracket's
  // size: the bracket's own.
  auto round = [](int64_t r) { return QString::fromStdString(bracket::roundLabel(r, 1)); };
  if (stage == u"final") return round(1);
  if (stage == u"third_place") return round(bracket::kThirdPlaceRound);
  if (stage == u"play_in") return round(0);
  if (stage == u"bracket") return lostIn.isEmpty() ? QStringLiteral("Llave") : lostIn;
  if (stage == u"alive") return QStringLiteral("Sigue en juego");
  if (stage == u"group") return QStringLiteral("Grupos");
  return stage;
}

}  // namespace quelvas::kit
