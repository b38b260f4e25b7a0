/*
 * Turns instants, dates and codes into the Spanish text on screen, and Santiago's wall clock into
 * instants. Everything that depends on a zone goes through chile(), so the computer's own zone has
 * no part in it. now() and today() share one replaceable clock, which setClock() writes without a
 * lock.
 */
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

namespace {
// An invalid value means that no clock is set and the computer's own is used.
QDateTime& fixedClock() {
  static QDateTime fixed;
  return fixed;
}
}  // namespace

QDateTime now() {
  const QDateTime& fixed = fixedClock();
  return fixed.isValid() ? fixed : QDateTime::currentDateTimeUtc();
}

void setClock(const QDateTime& fixed) { fixedClock() = fixed.isValid() ? fixed.toUTC() : QDateTime(); }

QDate today() { return now().toTimeZone(chile()).date(); }

QDateTime chileTime(QDate day, QTime time) {
  const QTime wanted(time.hour(), time.minute());
  // Goes forward minute by minute until one reads back as itself. On 8 September 2024, 00:30 fails
  // 30 times and stops at 01:00, which is 04:00 UTC.
  for (int minute = 0; minute < 24 * 60; ++minute) {
    const QTime t = wanted.addSecs(60 * minute);
    // addSecs wraps at midnight, so a smaller time already belongs to the next day.
    if (minute > 0 && t <= wanted) break;  // past midnight
    const QDateTime at(day, t, chile());
    if (!at.isValid()) continue;
    const QDateTime shown = at.toTimeZone(chile());
    // Qt may move a skipped time to a valid one nearby; only reading it back shows that.
    if (shown.date() != day || shown.time() != t) continue;
    // Read twice: the clock went back over it, and the earlier reading is
    // the offset it had before.
    const int before = chile().offsetFromUtc(at.addDays(-1));
    // For 23:30 on 5 April 2025, a reading at UTC-4 is 03:30 UTC. The day before had UTC-3, so
    // this goes back 3600 seconds to 02:30 UTC, the first reading.
    const QDateTime earlier = at.addSecs(at.offsetFromUtc() - before);
    if (earlier < at) {
      const QDateTime seen = earlier.toTimeZone(chile());
      // The offset also differs the morning after the change, when no time comes twice: 10:00 on 6
      // April gives an earlier instant that reads 09:00, and is refused here.
      if (seen.date() == day && seen.time() == t) return earlier;
    }
    return at;
  }
  // Reached when no minute from the wanted one to midnight reads back; Qt's own choice then
  // stands.
  return QDateTime(day, wanted, chile());
}

QString formatTime(const QDateTime& instant) {
  return instant.toTimeZone(chile()).toString(QStringLiteral("HH:mm"));
}

QString formatDate(const QString& text) {
  // The first 10 user-perceived characters.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  // `end` counts UTF-16 units and `n` characters, so ten characters can take more than ten units
  // when accents combine.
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
  // Without a default case, compilers that check switches can point out a status that has no label
  // yet.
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
