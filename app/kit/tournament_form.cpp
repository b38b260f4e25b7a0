/*
 * Carries a new tournament from the form to the request: opening() sets the starting values,
 * problem() says what is still wrong and input() builds the body. input() checks nothing itself,
 * so problem() has to be clear first. editOf() turns the same body into a patch for a tournament
 * that already exists.
 */
#include "app/kit/tournament_form.hpp"

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"

namespace quelvas::kit {

TournamentForm TournamentForm::opening(const QDateTime& at) {
  TournamentForm f;
  f.date = at;
  f.endDate = at;
  // The day is read in Santiago before the hour is set; read in UTC, an evening there would give
  // the next day's 09:30.
  f.startTime = chileTime(at.toTimeZone(chile()).date(), QTime(9, 30));
  return f;
}

std::optional<QString> TournamentForm::problem() const {
  // The name is judged first, so its sentence hides any problem of the categories.
  if (visibleLetters(name) < 3) return QStringLiteral("Ponle un nombre al torneo (al menos 3 letras).");
  return draftsProblem(categories);
}

wire::TournamentBody TournamentForm::input() const {
  auto optional = [](const QString& text) -> std::optional<std::string> {
    if (auto v = nonEmpty(text)) return ss(*v);
    return std::nullopt;
  };
  wire::TournamentBody b;
  b.name = ss(trimSpaceSeparators(name));
  b.date = ss(isoDate(date));
  // endDate and startTime hold values even while their switches are off, so the switches decide
  // what is sent.
  if (multiDay) b.end_date = ss(isoDate(endDate));
  if (hasStartTime) b.start_time = ss(isoTime(startTime));
  b.venue_name = optional(venue);
  b.city = optional(city);
  b.description = optional(summary);
  b.status = openRegistration ? "registration" : "draft";
  b.categories.reserve(static_cast<size_t>(categories.size()));
  for (const auto& c : categories) b.categories.push_back(c.input(openRegistration, requiresApproval));
  return b;
}

wire::TournamentPatch editOf(const wire::TournamentBody& body) {
  using Text = wire::Opt<std::string>;
  // An absent value becomes an explicit null, which clears the field. A missing date or status is
  // instead left out of the patch.
  auto clearable = [](const std::optional<std::string>& v) { return v ? Text::of(*v) : Text::null(); };
  wire::TournamentPatch p;
  p.name = Text::of(body.name);
  if (body.date) p.date = Text::of(*body.date);
  p.end_date = clearable(body.end_date);
  p.start_time = clearable(body.start_time);
  p.venue_name = clearable(body.venue_name);
  p.city = clearable(body.city);
  p.description = clearable(body.description);
  if (body.status) p.status = Text::of(*body.status);
  return p;
}

QString isoDate(const QDateTime& instant) {
  return instant.toTimeZone(chile()).toString(QStringLiteral("yyyy-MM-dd"));
}

QString isoTime(const QDateTime& instant) { return instant.toTimeZone(chile()).toString(QStringLiteral("HH:mm")); }

std::optional<QString> nonEmpty(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

QString creationMessage(const ClientError& e) {
  if (auto f = CoreFailure::from(e)) {
    // Only these three codes ask for a new sign-in; other failures keep their general text.
    if (f->code == u"UNAUTHORIZED" || f->code == u"SESSION_EXPIRED" || f->code == u"SESSION_REVOKED") {
      return QStringLiteral("Tu sesión venció. Vuelve a entrar con tu cuenta.");
    }
  }
  return failureText(e);
}

}  // namespace quelvas::kit
