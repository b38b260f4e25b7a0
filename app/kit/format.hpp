#pragma once
// Dates, times and tournament states as the screens show them: in Spanish
// (Chile) and in the time zone of Santiago, whatever the computer's own zone
// and language are. Input that cannot be read comes back unchanged. A day or
// a time the organiser types or is offered is Santiago's too: the window has
// one clock.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "core/wire/records.hpp"

namespace quelvas::kit {

// "America/Santiago", made once and shared.
const QTimeZone& chile();
// The locale of every text shown: "es_CL".
const QLocale& spanishChile();

// The instant now: the computer's clock, or the fixed one a test set.
QDateTime now();
// From here on now() is `fixed` (a test's day); an invalid one gives the
// computer's clock back. Main thread only.
void setClock(const QDateTime& fixed);
// Santiago's day now.
QDate today();
// The instant at which Santiago's clock reads `time` on `day`. A time the
// clock jumps over that day gives the next minute that exists; a time it
// reads twice (the clock set back) gives the first.
QDateTime chileTime(QDate day, QTime time);

// The time of day of an instant in Santiago, "HH:mm".
QString formatTime(const QDateTime& instant);
// A date "YYYY-MM-DD" (only the first 10 characters are read) as
// "7 de marzo 2025"; anything else unchanged.
QString formatDate(const QString& text);
// The Spanish label of a tournament status.
QString statusLabel(wire::TournamentStatus status);
// The Spanish words of the stage a player reached in a category's final
// placement, as the core names it: "final", "third_place" and "play_in" as
// the bracket titles those rounds ("Final", "3er lugar", "Repechaje"),
// "bracket" as the title of the round the player went out in when it is
// known (`lostIn`, "Semifinal") and "Llave" otherwise, "alive" as "Sigue en
// juego", "group" as "Grupos". Anything else comes back unchanged.
QString stageLabel(const QString& stage, const QString& lostIn = {});

}  // namespace quelvas::kit
