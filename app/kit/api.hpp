#pragma once
// The application's client of the local API: one call per operation the
// screens use, the start-up token on every request, and every answer of
// status 400 or above turned into a CoreFailure. Answers are read with the
// strict rules of the API's records (core/wire).
//
// A client is a cheap value (address, token, the application's network
// manager); make one per call through AppModel::api().
#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "app/kit/expected.hpp"
#include "core/wire/records.hpp"
#include "core/wire/routes.hpp"

namespace quelvas::kit {

class ChangeFlight;
class ClientError;

// The application's error for a failed call to the core: an answer of status
// 400 or above.
struct CoreFailure {
  int status = 0;
  QString code;     // the error record's code, else "HTTP_" + status
  QString message;  // the record's msg, else the body as text (may be empty)

  bool operator==(const CoreFailure&) const = default;

  // The CoreFailure inside an error, looking through the client's wrappers.
  static std::optional<CoreFailure> from(const ClientError& e);
};

// Every failure of a call: a CoreFailure, or the transport's, decoding's or
// an unexpected answer's error, possibly wrapped by the client.
class ClientError {
 public:
  enum class Kind {
    core,              // the core refused (a CoreFailure)
    transport,         // no answer (connection refused, reset, timed out)
    decode,            // a success answer that does not read as its record
    unexpectedStatus,  // a success status other than the operation's
    bodyTooLarge,      // an error answer over 1 MiB
    pageTooLarge,      // a printable page over Api::kMaxPage
    timedOut,          // no answer within Api::answerLimit(): a change may still land
    cancelled,         // the request was abandoned (superseded): not an error to show
    noCore,            // no core runs
    wrapped,           // the client's wrapper around another error
  };

  static ClientError core(CoreFailure f);
  static ClientError transport(QString detail);
  static ClientError decode(QString detail);
  static ClientError unexpectedStatus(int status);
  static ClientError bodyTooLarge();
  static ClientError pageTooLarge();
  // A load (GET) or a change: the change goes on and may still land (its
  // `flight`, to hear how it ends).
  static ClientError timedOut(bool change = false, std::shared_ptr<ChangeFlight> flight = {});
  static ClientError cancelled();
  static ClientError noCore();
  static ClientError wrapping(ClientError inner);

  Kind kind() const { return kind_; }
  // The error's own user-visible description.
  QString description() const;
  // Whether this (or the error it wraps) is a cancellation.
  bool isCancelled() const;
  const ClientError* underlying() const { return inner_.get(); }
  const std::optional<CoreFailure>& failure() const { return failure_; }
  // A change that timed out on screen and is still on its way: its flight,
  // which ends with the core's answer (or a closed connection); nullptr for
  // every other error.
  std::shared_ptr<ChangeFlight> stillOnItsWay() const;

 private:
  ClientError(Kind k, QString d) : kind_(k), detail_(std::move(d)) {}
  Kind kind_;
  QString detail_;
  std::optional<CoreFailure> failure_;
  std::shared_ptr<const ClientError> inner_;
  std::shared_ptr<ChangeFlight> flight_;
};

// The one line a screen shows for a failed call.
QString failureText(const ClientError& e);
// Whether asking again may mend a failed call, so a "Reintentar" is offered
// beside its text: not when the core refused the request as too long, nor
// when the answer itself is too large; the same request fails the same way.
bool retryHelps(const ClientError& e);

template <class T>
using Reply = Expected<T, ClientError>;
using Done = Expected<void, ClientError>;

// The changes (requests other than GET) not yet ended: waiting for an
// earlier change of the same row, sent, or given up on screen and still on
// their way. A quit waits for them, and two changes of one row never travel
// at once: a change is sent only once every earlier change of a row it
// touches has its answer or its connection closed, so the core applies them
// in the order they were made and the last one made is the one that stays.
class ChangesInFlight : public QObject {
  Q_OBJECT

 public:
  // One change, from the moment it is made until its request has ended.
  using Flight = ChangeFlight;

  ~ChangesInFlight() override;
  // The requests not yet ended.
  int count() const { return count_; }
  // The changes not yet ended, in the organiser's words, oldest first: a
  // change made again before the first ended (a second save of one match)
  // is one change, named as it was made last.
  QStringList waiting() const;
  // A change of `rows` (the ids of the rows it touches) is made: it counts
  // from now until it ends, and waits for the earlier changes of its rows.
  // `key` tells one change from another (its method and path), `what` names
  // it ("el resultado de …").
  std::shared_ptr<Flight> enter(const QStringList& rows, const QString& key = {}, const QString& what = {});

 signals:
  // The last change in flight ended.
  void settled();

 private:
  friend class ChangeFlight;
  void leave(const Flight* flight, const QStringList& rows);
  int count_ = 0;
  // The flights not yet ended, in the order they were made.
  std::vector<const Flight*> live_;
  // Each row's latest change.
  QHash<QString, std::weak_ptr<Flight>> latest_;
};

class ChangeFlight {
 public:
  // Counted by `tracker` (none: a change no one counts or orders).
  ChangeFlight(ChangesInFlight* tracker, QStringList rows, QString key = {}, QString what = {});
  // Gone before its end (its application ending): no longer counted.
  ~ChangeFlight();
  ChangeFlight(const ChangeFlight&) = delete;
  ChangeFlight& operator=(const ChangeFlight&) = delete;

  bool ended() const { return result_.has_value(); }
  // How the request ended; only once ended().
  const Reply<QByteArray>& result() const { return *result_; }
  // `f` runs once the change has ended (at once when it has).
  void whenEnded(std::function<void()> f);
  // `f` runs on every sign of life of the core about this request.
  void whenHeard(std::function<void()> f);
  void heard();
  // The earlier changes of its rows that had not ended when it was made.
  std::vector<std::shared_ptr<ChangeFlight>> takeEarlier();
  // The request ended: the tracker stops counting it, its rows are free.
  void end(Reply<QByteArray> r);

 private:
  friend class ChangesInFlight;
  QPointer<ChangesInFlight> tracker_;
  QStringList rows_;
  QString key_;
  QString what_;
  std::vector<std::shared_ptr<ChangeFlight>> earlier_;
  std::optional<Reply<QByteArray>> result_;
  std::vector<std::function<void()>> endedListeners_;
  std::vector<std::function<void()>> heardListeners_;
};

class Api {
 public:
  // A client without a core: every call fails with ClientError::noCore.
  Api() = default;
  // `changes`, when given, counts this client's changes while they run.
  Api(QNetworkAccessManager* network, QUrl baseURL, QString token, ChangesInFlight* changes = nullptr);

  // How long a request may go without any answer from the core (nothing
  // received or sent) before it fails as timedOut (20 s). Process-wide; the
  // tests shorten it.
  static std::chrono::milliseconds answerLimit();
  static void setAnswerLimit(std::chrono::milliseconds limit);

  bool connected() const { return network_ && baseURL_.isValid(); }
  // The same client, whose changes are named `what` ("el resultado de …")
  // while they are on their way (ChangesInFlight::waiting()); by default a
  // change is named by its operation ("un resultado").
  Api about(QString what) const;
  const QUrl& baseURL() const { return baseURL_; }

  // ---- session and sync ----
  QCoro::Task<Reply<wire::Session>> getSession() const;
  QCoro::Task<Reply<wire::Session>> login(const QString& email, const QString& password) const;
  QCoro::Task<Done> logout() const;
  // The status of one tournament, or of all when the id is empty.
  QCoro::Task<Reply<wire::SyncStatus>> getSyncStatus(const QString& tournamentID = {}) const;
  QCoro::Task<Done> syncNow() const;

  // ---- tournaments ----
  QCoro::Task<Reply<std::vector<wire::TournamentSummary>>> listTournaments() const;
  QCoro::Task<Reply<wire::Tournament>> createTournament(const wire::TournamentBody& body) const;
  QCoro::Task<Reply<wire::Tournament>> getTournament(const QString& id) const;
  QCoro::Task<Reply<wire::Tournament>> updateTournament(const QString& id, const wire::TournamentPatch& patch) const;
  QCoro::Task<Reply<wire::Tournament>> updateTournamentStatus(const QString& id, const QString& status) const;
  QCoro::Task<Reply<wire::ControlDesk>> getControlDesk(const QString& id) const;
  QCoro::Task<Done> exportTournament(const QString& id, const QString& path) const;

  // ---- categories ----
  QCoro::Task<Reply<wire::Category>> getCategory(const QString& id) const;
  QCoro::Task<Reply<std::vector<wire::Registration>>> listRegistrations(const QString& categoryID) const;
  QCoro::Task<Reply<wire::EnrollCheck>> enrollPreview(const QString& categoryID) const;
  QCoro::Task<Reply<std::vector<wire::Registration>>> enroll(const QString& categoryID, const QStringList& userIDs,
                                                             bool confirmLate) const;
  // The groups (and the standings' groups) come in the draw's order, as the
  // core lists them.
  QCoro::Task<Reply<std::vector<wire::Group>>> listGroups(const QString& categoryID) const;
  QCoro::Task<Reply<std::vector<wire::Group>>> generateGroups(const QString& categoryID, bool force) const;
  QCoro::Task<Reply<wire::Standings>> getStandings(const QString& categoryID) const;
  QCoro::Task<Reply<wire::Bracket>> getBracket(const QString& categoryID) const;
  QCoro::Task<Reply<wire::Bracket>> generateBracket(const QString& categoryID) const;
  QCoro::Task<Reply<wire::Bracket>> regenerateBracket(const QString& categoryID, const QString& confirm) const;
  QCoro::Task<Reply<wire::Placement>> getPlacement(const QString& categoryID) const;
  QCoro::Task<Reply<wire::Category>> closeCategory(const QString& categoryID) const;
  QCoro::Task<Reply<wire::Category>> reopenCategory(const QString& categoryID) const;
  QCoro::Task<Done> resetCategory(const QString& categoryID, const QString& confirm) const;

  // ---- registrations ----
  QCoro::Task<Reply<wire::Registration>> reviewRegistration(const QString& id, const QString& status) const;
  QCoro::Task<Done> deleteRegistration(const QString& id) const;

  // ---- catalog ----
  QCoro::Task<Reply<wire::PlayerSearch>> searchPlayers(const QString& q, int limit) const;
  QCoro::Task<Reply<std::vector<wire::Club>>> listClubs() const;
  QCoro::Task<Reply<wire::Player>> createPlayer(const wire::PlayerBody& body) const;

  // ---- matches ----
  QCoro::Task<Reply<wire::Match>> getMatch(const QString& matchID) const;
  QCoro::Task<Reply<wire::ResultAnswer>> setResult(const QString& matchID, const wire::ResultBody& body) const;
  // The same, with the body made when the request is sent: once the earlier
  // changes of the match have ended (a sheet's late save tells the next one
  // which result it stands on).
  QCoro::Task<Reply<wire::ResultAnswer>> setResult(const QString& matchID,
                                                   std::function<wire::ResultBody()> makeBody) const;
  QCoro::Task<Reply<wire::Match>> swapPlayers(const QString& matchID) const;
  QCoro::Task<Done> scheduleRound(const wire::ScheduleBody& body) const;

  // ---- printing and conflicts ----
  // The largest printable page read (4 MiB); a larger one fails.
  static constexpr qint64 kMaxPage = 4'194'304;
  // The printable page as the core sends it (HTML, UTF-8), at most kMaxPage
  // bytes.
  QCoro::Task<Reply<QByteArray>> printable(const QString& kind, const QString& categoryID,
                                           std::optional<int64_t> round) const;
  QCoro::Task<Reply<std::vector<wire::Conflict>>> listConflicts(const QString& tournamentID) const;
  // `basedOn`: the conflict's `stamp` as the card showed it (the core
  // refuses the decision with CONFLICT_CHANGED when its rows changed since);
  // `rows`: the ids of the rows the decision writes (see ChangesInFlight).
  QCoro::Task<Reply<wire::Conflict>> resolveConflict(const QString& id, const QString& decision,
                                                     const QString& basedOn, const QStringList& rows = {}) const;

  // ---- the transport ----
  // One request: the bearer header, the body as JSON when given; an answer
  // below 400 with the expected status gives its body, anything else fails.
  // A success body over `maxBody` bytes (when given) fails as pageTooLarge,
  // and its transfer stops as soon as it is known to be too large.
  // A change (any method but GET) names the `rows` it touches (their ids):
  // it is sent once the earlier changes of those rows have ended (see
  // ChangesInFlight). When the core stays silent for answerLimit() the
  // change fails on screen as timedOut but its request goes on, so that the
  // next change of its rows still waits for it; a load is given up.
  // Every argument is taken by value: the task may outlive this client.
  // A change with `makeBody` has its body made by it when it is sent; `what`
  // names it while it is on its way (else the name given by about()).
  QCoro::Task<Reply<QByteArray>> send(QByteArray method, QString path, QUrlQuery query,
                                      std::optional<QByteArray> body, int expected,
                                      std::optional<qint64> maxBody = std::nullopt, QStringList rows = {},
                                      std::function<QByteArray()> makeBody = {}, QString what = {}) const;
  // The address of a path under the base ("/tournaments" -> ".../v1/tournaments").
  QUrl url(const QString& path, const QUrlQuery& query = {}) const;
  // One path segment or query value, escaped (so "/", "&", "=", "+" and "#"
  // reach the core as typed).
  static QString escape(const QString& v);

 private:
  // The route's request with its "{name}" segments filled by `args`; the
  // answer must have the route's status and carry its record. A change
  // touches the rows named in its path and `rows` (ids its body names).
  template <class T>
  QCoro::Task<Reply<T>> call(const wire::Route<T>& route, QStringList args, QUrlQuery query,
                             std::optional<QByteArray> body, QStringList rows = {}) const;
  QCoro::Task<Done> callDone(const wire::Route<wire::NoBody>& route, QStringList args,
                             std::optional<QByteArray> body, QStringList rows = {}) const;

  QPointer<QNetworkAccessManager> network_;
  QUrl baseURL_;
  QByteArray authorization_;
  QPointer<ChangesInFlight> changes_;
  QString what_;  // about()
};

// How a change that timed out on screen ended: at once when it has, else
// once the core answers or its connection closes.
QCoro::Task<Reply<QByteArray>> lateAnswer(std::shared_ptr<ChangeFlight> flight);

// The path of a route under the client's base address ("/v1/tournaments/{id}"
// with "x" -> "/tournaments/x"), each of `args` escaped as one path segment.
QString routePath(std::string_view pattern, const QStringList& args = {});

// The request every call makes: the address, "Authorization: Bearer <token>"
// (replacing any value it had) and, with a body, the JSON content type.
QNetworkRequest apiRequest(const QUrl& url, const QByteArray& authorization);

}  // namespace quelvas::kit
