#pragma once
// Everything the category screen shows about one category, as last read from
// the core: the category, its registrations, groups, standings, bracket and
// final placement, and the text of the last load that stopped early. Every
// tab reads the same store; a change signal fires only when its field really
// changed (the placement's fires on every write).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/api.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/newest_load.hpp"

namespace quelvas::kit {

class CategoryStore : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~CategoryStore() override;

  const std::optional<wire::Category>& category() const { return category_; }
  // The status of the category's tournament (read with the category).
  const std::optional<wire::TournamentStatus>& tournamentStatus() const { return tournamentStatus_; }
  // What the category's play allows now (kit::categoryAllows).
  const CategoryAllows& allows() const { return allows_; }
  const std::vector<wire::Registration>& registrations() const { return registrations_; }
  const std::vector<wire::Group>& groups() const { return groups_; }
  const std::optional<wire::Standings>& standings() const { return standings_; }
  const std::optional<wire::Bracket>& bracket() const { return bracket_; }
  const QList<PlacementRow>& placement() const { return placement_; }
  const QString& error() const { return error_; }
  // The groups' matches, then the bracket's.
  std::vector<wire::Match> allMatches() const;

  // Reads the category and its tournament's status, its registrations and groups (a failure of these
  // ends the load with its text in error()), then its standings (with
  // groups), bracket and placement (with groups or a bracket; a failure
  // empties that field). Each field is written as its
  // answer arrives. A newer load supersedes an older one still running: the
  // older stops writing and returns when the newest has ended, so whoever
  // awaits a load finds the store up to date. A cancelled call is not an
  // error.
  QCoro::Task<> load(Api api, QString categoryID);

 signals:
  void categoryChanged();
  // allows() changed (emitted after categoryChanged).
  void allowsChanged();
  void registrationsChanged();
  void groupsChanged();
  void standingsChanged();
  void bracketChanged();
  void placementChanged();
  void errorChanged();
  // A load ran to its end or stopped on a failure (not when superseded).
  void loadFinished();

 private:
  void setError(QString e);
  // Emits loadFinished and resumes the superseded loads.
  void finish();
  static QCoro::Task<> settled(QPointer<CategoryStore> self);

  // Suspends a superseded load until the newest ends.
  struct Settled {
    CategoryStore* store;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { store->waiting_.push_back(h); }
    void await_resume() const noexcept {}
  };

  std::optional<wire::Category> category_;
  std::optional<wire::TournamentStatus> tournamentStatus_;
  CategoryAllows allows_;
  std::vector<wire::Registration> registrations_;
  std::vector<wire::Group> groups_;
  std::optional<wire::Standings> standings_;
  std::optional<wire::Bracket> bracket_;
  QList<PlacementRow> placement_;
  QString error_;
  NewestLoad loads_;
  std::vector<std::coroutine_handle<>> waiting_;
};

// How a category's bracket stands against its groups, read from the core
// (its standings and bracket): what the category's tabs and the control
// desk say of it. Nothing to say for a category without both, or when a
// read fails.
QCoro::Task<BracketDrift> readBracketDrift(Api api, QString categoryID);

}  // namespace quelvas::kit
