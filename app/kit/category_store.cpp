#include "app/kit/category_store.hpp"

#include <QPointer>

#include "app/kit/convert.hpp"

namespace quelvas::kit {

namespace {

// Sets `field` to `v`; whether it changed.
template <class T>
bool assign(T& field, T v) {
  if (field == v) return false;
  field = std::move(v);
  return true;
}

}  // namespace

CategoryStore::~CategoryStore() {
  // The waiting loads see the store gone and end.
  auto waiting = std::exchange(waiting_, {});
  for (auto h : waiting) h.resume();
}

void CategoryStore::finish() {
  emit loadFinished();
  auto waiting = std::exchange(waiting_, {});
  for (auto h : waiting) h.resume();
}

std::vector<wire::Match> CategoryStore::allMatches() const {
  return kit::allMatches(groups_, bracket_ ? &*bracket_ : nullptr);
}

void CategoryStore::setError(QString e) {
  if (e == error_) return;
  error_ = std::move(e);
  emit errorChanged();
}

QCoro::Task<> CategoryStore::load(Api api, QString categoryID) {
  auto ticket = loads_.start(this);
  QPointer<CategoryStore> self(this);  // for waiting on the newer load
  auto current = [&] { return ticket.newest(); };
  // A reported failure: its text, unless the call was only cancelled.
  auto fail = [&](const ClientError& e) {
    if (!e.isCancelled()) setError(failureText(e));
    finish();
  };

  auto category = co_await api.getCategory(categoryID);
  if (!current()) co_return co_await settled(self);
  if (!category) co_return fail(category.error());
  // The tournament's status before the category shows: a category of a
  // finished tournament never shows a change it cannot take.
  auto tournament = co_await api.getTournament(qs(category->tournament_id));
  if (!current()) co_return co_await settled(self);
  if (!tournament) co_return fail(tournament.error());
  tournamentStatus_ = tournament->status;
  const bool allowsMoved = assign(allows_, categoryAllows(&*category, tournamentStatus_));
  if (assign(category_, std::optional(std::move(*category)))) emit categoryChanged();
  if (allowsMoved) emit allowsChanged();

  auto registrations = co_await api.listRegistrations(categoryID);
  if (!current()) co_return co_await settled(self);
  if (!registrations) co_return fail(registrations.error());
  if (assign(registrations_, std::move(*registrations))) emit registrationsChanged();

  auto groups = co_await api.listGroups(categoryID);
  if (!current()) co_return co_await settled(self);
  if (!groups) co_return fail(groups.error());
  if (assign(groups_, std::move(*groups))) emit groupsChanged();

  std::optional<wire::Standings> standings;
  if (!groups_.empty()) {
    auto r = co_await api.getStandings(categoryID);
    if (!current()) co_return co_await settled(self);
    if (r) standings = std::move(*r);
  }
  if (assign(standings_, std::move(standings))) emit standingsChanged();

  std::optional<wire::Bracket> bracket;
  {
    auto r = co_await api.getBracket(categoryID);
    if (!current()) co_return co_await settled(self);
    if (r) bracket = std::move(*r);
  }
  if (assign(bracket_, std::move(bracket))) emit bracketChanged();

  // A groups-only category has places too: read them whenever there are
  // groups or a bracket.
  QList<PlacementRow> placement;
  if (!groups_.empty() || bracket_) {
    auto r = co_await api.getPlacement(categoryID);
    if (!current()) co_return co_await settled(self);
    if (r) placement = placementRows(*r, bracket_ ? &*bracket_ : nullptr);
  }
  placement_ = std::move(placement);
  emit placementChanged();

  setError({});
  finish();
}

QCoro::Task<BracketDrift> readBracketDrift(Api api, QString categoryID) {
  auto bracket = co_await api.getBracket(categoryID);
  if (!bracket) co_return BracketDrift{};
  auto standings = co_await api.getStandings(categoryID);
  if (!standings) co_return BracketDrift{};
  co_return bracketDrift(&*standings, &*bracket);
}

QCoro::Task<> CategoryStore::settled(QPointer<CategoryStore> self) {
  if (!self) co_return;
  Settled settled{self.data()};
  co_await settled;
}

}  // namespace quelvas::kit
