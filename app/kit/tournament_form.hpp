#pragma once
// What the new-tournament form holds, checks and sends: its fields, the first
// problem that keeps it from being sent, and the request it becomes. Dates
// and times are held as instants and sent as the day and time at which they
// fall in Santiago; the pickers show and set Santiago's day and time,
// whatever the computer's zone.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app/kit/api.hpp"
#include "app/kit/category_drafts.hpp"
#include "app/kit/format.hpp"
#include "core/wire/records.hpp"

namespace quelvas::kit {

struct TournamentForm {
  QString name;
  QDateTime date;
  bool multiDay = false;
  QDateTime endDate;
  bool hasStartTime = false;
  QDateTime startTime;
  QString venue;
  QString city;
  QString summary;
  QList<CategoryDraft> categories;
  bool openRegistration = false;
  bool requiresApproval = true;

  // The form as it opens at `at`: both dates at that moment, the call time
  // that day (in Santiago) at 09:30 on Santiago's clock.
  static TournamentForm opening(const QDateTime& at = now());

  // The first reason the form cannot be sent, or nothing.
  std::optional<QString> problem() const;
  // The request: trimmed texts, optional ones left out when blank, the
  // status and every category's registration settings from the last step.
  wire::TournamentBody input() const;
};

// The edit that gives a tournament the fields `body` creates it with (its
// categories aside): each field the body leaves out is cleared.
wire::TournamentPatch editOf(const wire::TournamentBody& body);

// The day of an instant in Santiago, "yyyy-MM-dd".
QString isoDate(const QDateTime& instant);
// The time of day of an instant in Santiago, "HH:mm".
QString isoTime(const QDateTime& instant);
// The text without white space or line breaks at its ends; nothing when
// nothing is left.
std::optional<QString> nonEmpty(const QString& text);
// The sentence shown for a failed creation: an expired session has its own.
QString creationMessage(const ClientError& e);

}  // namespace quelvas::kit
