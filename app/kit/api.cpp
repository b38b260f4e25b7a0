/*
 * Builds the HTTP request for each operation, follows it to its end and turns the answer into a
 * typed record or a ClientError. An operation goes through call() or callDone(), or calls send()
 * directly, and send() hands over to exchange(), where GETs and changes part. A GET is a plain
 * transfer() that is aborted after a silence. A change gets a flight and runs in the detached
 * fly(), which first waits for earlier flights of the same rows, while exchange() only waits for
 * that flight or for a silence. The flights share one ChangesInFlight, which counts them and
 * remembers the latest one of each row.
 */
#include "app/kit/api.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/kit/convert.hpp"
#include "app/kit/core_words.hpp"
#include "app/kit/wake.hpp"

namespace quelvas::kit {

namespace {

// An error answer is read into memory up to this size.
constexpr qint64 kMaxErrorBody = 1'048'576;
// Answers larger than this are decoded on a worker thread, so the screens
// keep painting while a big control desk is read.
constexpr qsizetype kDecodeAside = 128 * 1024;
// How long a request may wait for the core before it is given up (within
// the 30 s an organiser waits at most before pressing again).
std::chrono::milliseconds gAnswerLimit{20'000};

// Decodes on the calling thread. The reader gets a view into `bytes`, so the array has to stay
// alive until the call returns; its error text becomes the detail of a decode error.
template <class T>
Reply<T> decodeNow(const QByteArray& bytes) {
  auto r = wire::readAnswer<T>(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!r) return std::unexpected(ClientError::decode(QString::fromStdString(r.error())));
  return std::move(*r);
}

// The size decides the thread: 131,071 bytes are decoded here, 131,072 or more on a pool thread.
// The bytes are taken by value because the coroutine may be suspended long after the caller's own
// array is gone, and the worker's closure then takes them over.
template <class T>
QCoro::Task<Reply<T>> decodeAnswer(QByteArray bytes) {
  if (bytes.size() < kDecodeAside) co_return decodeNow<T>(bytes);
  // The future is named: GCC 12 destroys a temporary closure inside a
  // co_await expression twice, which frees the bytes under the worker.
  QFuture<Reply<T>> decoding = QtConcurrent::run([data = std::move(bytes)] { return decodeNow<T>(data); });
  Reply<T> decoded = co_await decoding;
  co_return decoded;
}

// The member of a list answer ({"groups": [...]} and the like).
template <class List, class Item>
QCoro::Task<Reply<std::vector<Item>>> listOf(QCoro::Task<Reply<List>> task, std::vector<Item> List::*member) {
  // The error type is the same for the list record and for its items, so a failure is handed on
  // unchanged. On success the vector is moved out of the record, and the rest of the record is
  // dropped.
  auto r = co_await std::move(task);
  if (!r) co_return std::unexpected(r.error());
  co_return std::move((*r).*member);
}

template <class R>
QByteArray json(const R& rec) {
  return QByteArray::fromStdString(wire::requestBody(rec));
}

}  // namespace

// ---- errors ----

ClientError ClientError::core(CoreFailure f) {
  // The message is copied into detail_ before `f` is moved away on the next line; with the two
  // steps swapped, description() would return an emptied string.
  ClientError e(Kind::core, f.message);
  e.failure_ = std::move(f);
  return e;
}
ClientError ClientError::transport(QString detail) { return {Kind::transport, std::move(detail)}; }
ClientError ClientError::decode(QString detail) { return {Kind::decode, std::move(detail)}; }
ClientError ClientError::unexpectedStatus(int status) { return {Kind::unexpectedStatus, QString::number(status)}; }
ClientError ClientError::bodyTooLarge() { return {Kind::bodyTooLarge, {}}; }
ClientError ClientError::pageTooLarge() { return {Kind::pageTooLarge, {}}; }
// detail_ is only a marker here: it is never shown, but description() picks the sentence saying
// that the change may still be saved when it is not empty. The flight is kept in the error so that
// the caller can go on waiting through lateAnswer().
ClientError ClientError::timedOut(bool change, std::shared_ptr<ChangeFlight> flight) {
  ClientError e(Kind::timedOut, change ? QStringLiteral("change") : QString());
  e.flight_ = std::move(flight);
  return e;
}
ClientError ClientError::cancelled() { return {Kind::cancelled, {}}; }
ClientError ClientError::noCore() { return {Kind::noCore, {}}; }
// The inner error sits behind a shared pointer because a class cannot hold itself by value. Being
// const, it can be shared by all copies of the wrapper.
ClientError ClientError::wrapping(ClientError inner) {
  ClientError e(Kind::wrapped, {});
  e.inner_ = std::make_shared<const ClientError>(std::move(inner));
  return e;
}

QString ClientError::description() const {
  switch (kind_) {
    case Kind::core: return detail_;
    case Kind::transport: return QStringLiteral("No hay conexión con el núcleo: %1").arg(detail_);
    case Kind::decode: return QStringLiteral("La respuesta del núcleo no se pudo leer: %1").arg(detail_);
    case Kind::unexpectedStatus: return QStringLiteral("Respuesta inesperada del núcleo (HTTP %1).").arg(detail_);
    case Kind::bodyTooLarge: return QStringLiteral("La respuesta de error del núcleo pasa de 1 MiB.");
    case Kind::pageTooLarge: return QStringLiteral("La página para imprimir pasa de 4 MiB.");
    case Kind::timedOut:
      return detail_.isEmpty()
                 ? QStringLiteral("El núcleo no respondió a tiempo.")
                 : QStringLiteral("El núcleo no respondió a tiempo: el cambio puede guardarse igual cuando responda.");
    case Kind::cancelled: return QStringLiteral("Cancelado.");
    case Kind::noCore: return QStringLiteral("El núcleo no está en marcha.");
    case Kind::wrapped: return inner_->description();
  }
  return detail_;
}

// Walks from the outermost error inwards and returns the first flight found, so wrapping a timeout
// does not lose the way to its late answer.
std::shared_ptr<ChangeFlight> ClientError::stillOnItsWay() const {
  for (const ClientError* at = this; at; at = at->underlying()) {
    if (at->flight_) return at->flight_;
  }
  return nullptr;
}

bool ClientError::isCancelled() const {
  return kind_ == Kind::cancelled || (inner_ && inner_->isCancelled());
}

// Returns a copy of the failure nearest the outside, and nothing when no error in the chain came
// from an answer of the core.
std::optional<CoreFailure> CoreFailure::from(const ClientError& e) {
  for (const ClientError* at = &e; at; at = at->underlying()) {
    if (at->failure()) return at->failure();
  }
  return std::nullopt;
}

namespace {

// The core's refusals of a request too long to take: the header (a search
// text travels in the address), the address, or the body.
bool tooLong(const CoreFailure& f) {
  return f.status == 413 || f.status == 414 || f.status == 431 || f.code == QLatin1String("HEADER_TOO_LARGE") ||
         f.code == QLatin1String("BODY_TOO_LARGE");
}

// The kind of the innermost error (through the client's wrappers).
ClientError::Kind innermost(const ClientError& e) {
  const ClientError* at = &e;
  while (at->underlying()) at = at->underlying();
  return at->kind();
}

}  // namespace

// The core's own refusal is looked for first, through any wrappers. Of those, OFFLINE and the
// too-long refusals get fixed sentences and the rest go through inSpanish(). Errors without a
// CoreFailure, such as a timeout or a lost connection, use their own description.
QString failureText(const ClientError& e) {
  if (auto f = CoreFailure::from(e)) {
    if (f->code == QLatin1String("OFFLINE")) return QStringLiteral("Sin conexión. Revisa el internet e inténtalo de nuevo.");
    if (tooLong(*f)) return QStringLiteral("El texto enviado es demasiado largo para el núcleo: acórtalo.");
    return inSpanish(f->message);
  }
  return e.description();
}

// A refusal by the core is judged only by its length: a 409 gives true, a 413 gives false. Without
// a CoreFailure the innermost kind decides, so a wrapped cancellation gives false just as a bare
// one does, while a timeout or a transport error gives true.
bool retryHelps(const ClientError& e) {
  if (auto f = CoreFailure::from(e)) return !tooLong(*f);
  const auto kind = innermost(e);
  return kind != ClientError::Kind::bodyTooLarge && kind != ClientError::Kind::pageTooLarge &&
         kind != ClientError::Kind::cancelled;
}

// ---- changes in flight ----

ChangeFlight::ChangeFlight(ChangesInFlight* tracker, QStringList rows, QString key, QString what)
    : tracker_(tracker), rows_(std::move(rows)), key_(std::move(key)), what_(std::move(what)) {}

// Taking the tracker out first makes leave() run at most once per flight: after end() the pointer
// is already null and nothing is counted down twice. It is also null when the tracker was
// destroyed before the flight.
ChangeFlight::~ChangeFlight() {
  if (auto t = std::exchange(tracker_, nullptr)) t->leave(this, rows_);
}

void ChangeFlight::whenEnded(std::function<void()> f) {
  if (ended()) {
    f();
    return;
  }
  endedListeners_.push_back(std::move(f));
}

void ChangeFlight::whenHeard(std::function<void()> f) { heardListeners_.push_back(std::move(f)); }

// The loop runs over the live vector, so a listener must neither add another one nor end this
// flight from inside the call; either would change the vector under the loop.
void ChangeFlight::heard() {
  for (const auto& f : heardListeners_) f();
}

// Hands the list over and leaves it empty. If a flight kept it, each change would hold the one
// before it, and with it that change's whole answer, for as long as it lived itself.
std::vector<std::shared_ptr<ChangeFlight>> ChangeFlight::takeEarlier() {
  return std::exchange(earlier_, {});
}

// Only the first end counts. The result is stored before anything else, so ended() is already true
// for whoever is told. The tracker is left next, so a listener sees the count without this flight.
// The listeners are moved out of the member before they run, and one that calls whenEnded() again
// is run at once instead of being added to the list being walked.
void ChangeFlight::end(Reply<QByteArray> r) {
  if (ended()) return;
  result_ = std::move(r);
  heardListeners_.clear();
  if (auto t = std::exchange(tracker_, nullptr)) t->leave(this, rows_);
  for (const auto& f : std::exchange(endedListeners_, {})) f();
}

ChangesInFlight::~ChangesInFlight() = default;

std::shared_ptr<ChangesInFlight::Flight> ChangesInFlight::enter(const QStringList& rows, const QString& key,
                                                                const QString& what) {
  // Empty ids and repeats are dropped: "a", "", "a", "b" becomes "a", "b". Creations pass an empty
  // id when their body has none, and unrelated changes must not queue behind each other on it. A
  // repeat would be worse: the loop below would find this very flight as the row's latest, and it
  // would wait for itself forever.
  QStringList touched;
  for (const QString& row : rows) {
    if (!row.isEmpty() && !touched.contains(row)) touched << row;
  }
  auto flight = std::make_shared<Flight>(this, touched, key, what);
  live_.push_back(flight.get());
  for (const QString& row : touched) {
    // Waiting for the latest change of a row is enough, because that one waits for its own
    // predecessor: of three changes A, B, C of one row, C holds B and B holds A. An earlier change
    // that shares two rows with this one is listed twice, which is harmless, since the second wait
    // returns at once.
    if (auto earlier = latest_.value(row).lock(); earlier && !earlier->ended()) flight->earlier_.push_back(earlier);
    latest_.insert(row, flight);
  }
  ++count_;
  return flight;
}

// `keys` and `words` run in parallel, one place per change shown. For flights named X, Y and Z
// where X and Z have the same key, the answer is Z, Y: the first place is kept and the last name
// wins. An empty key is never looked up, so two changes without a key stay two.
QStringList ChangesInFlight::waiting() const {
  QStringList keys;
  QStringList words;
  for (const Flight* f : live_) {
    // Without a key a request is a change of its own.
    const qsizetype at = f->key_.isEmpty() ? -1 : keys.indexOf(f->key_);
    if (at >= 0) {
      words[at] = f->what_;
      continue;
    }
    keys << f->key_;
    words << f->what_;
  }
  return words;
}

void ChangesInFlight::leave(const Flight* flight, const QStringList& rows) {
  std::erase(live_, flight);
  for (const QString& row : rows) {
    // A row is forgotten only if this flight is still its latest change. If a newer one has taken
    // the place, it stays, or the next change of the row would not wait for it. When the call
    // comes from the flight's destructor the weak pointer already locks to null, which counts as
    // this flight's own entry.
    auto at = latest_.find(row);
    if (at == latest_.end()) continue;
    auto latest = at->lock();
    if (!latest || latest.get() == flight) latest_.erase(at);
  }
  // When reached through end(), the signal goes out before the flight's own listeners run, though
  // its result can already be read.
  if (--count_ == 0) emit settled();
}

// ---- transport ----

QNetworkRequest apiRequest(const QUrl& url, const QByteArray& authorization) {
  QNetworkRequest req(url);
  req.setRawHeader("Authorization", authorization);
  // Nothing to gain from compression on the loopback, and the core's
  // compressor costs more than the bytes (a 0.5 MB desk took a second).
  req.setRawHeader("Accept-Encoding", "identity");
  // Answers are taken from the network even if the manager has a cache, so a screen that reloads
  // after a change does not get the old state.
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  return req;
}

Api::Api(QNetworkAccessManager* network, QUrl baseURL, QString token, ChangesInFlight* changes)
    : network_(network), baseURL_(std::move(baseURL)), authorization_("Bearer " + token.toUtf8()), changes_(changes) {}

std::chrono::milliseconds Api::answerLimit() { return gAnswerLimit; }
void Api::setAnswerLimit(std::chrono::milliseconds limit) { gAnswerLimit = limit; }

// The encoded form is plain ASCII, so the Latin-1 conversion loses nothing. "a/b" becomes "a%2Fb"
// and stays one path segment.
QString Api::escape(const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); }

QUrl Api::url(const QString& path, const QUrlQuery& query) const {
  // The path is appended as text because resolving "/tournaments" against a base that ends in
  // "/v1" would replace the "/v1". Both parts are already percent-encoded, so callers must escape
  // ids before they get here.
  QUrl u(baseURL_.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode);
  if (!query.isEmpty()) u.setQuery(query);
  return u;
}

namespace {

// Waits for a reply to finish. The coroutine is resumed at once also when
// the reply is deleted unfinished (its network manager went away), so no
// waiting call is ever left behind.
struct Finished {
  QNetworkReply* reply;
  bool await_ready() const { return reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> h) {
    // Both connections below share one handle, and whichever signal comes first empties it. A
    // reply that finishes is deleted later and then emits destroyed as well; resuming the
    // coroutine a second time would be undefined behaviour.
    auto once = std::make_shared<std::coroutine_handle<>>(h);
    auto resume = [once] {
      if (auto handle = std::exchange(*once, {})) handle.resume();
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, resume);
    // By the time destroyed is emitted the QPointers to the reply are already null, which is how
    // transfer() recognises this case after it resumes.
    QObject::connect(reply, &QObject::destroyed, resume);
  }
  void await_resume() const {}
};

// Stops `reply` once its success body is known to pass `limit` bytes (by its
// declared length or by what has arrived); whether it did.
std::shared_ptr<bool> stopOver(QNetworkReply* reply, qint64 limit) {
  auto over = std::make_shared<bool>(false);
  auto check = [reply, limit, over] {
    if (*over) return;
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || status >= 400) return;  // error answers have their own limit
    // A missing length reads as 0 and never passes the limit; then the bytes that have arrived
    // decide. Nothing reads the body before the end, so bytesAvailable() is all that was received
    // so far. With a limit of 4,194,304, a declared length of 5,000,000 stops the transfer as soon
    // as the headers are in.
    qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (declared > limit || reply->bytesAvailable() > limit) {
      *over = true;
      // abort() emits finished, which can resume the waiting transfer() inside this very call, so
      // the flag has to be set before it.
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
  QObject::connect(reply, &QIODevice::readyRead, reply, check);
  return over;
}

// Stops `reply` once the core has been silent for `limit` (nothing received
// or sent); whether it did. Qt's own transfer timeout ends a reply exactly as
// an abort does, so the two could not be told apart afterwards.
std::shared_ptr<bool> stopSilent(QNetworkReply* reply, std::chrono::milliseconds limit) {
  auto silent = std::make_shared<bool>(false);
  // As a child of the reply the timer goes away with it, so it cannot fire for a reply that no
  // longer exists.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, silent] {
    *silent = true;
    reply->abort();
  });
  // start() without an argument begins the interval again with the length given by start(limit)
  // below. The limit is therefore on each silence and not on the whole transfer: a large answer
  // may take minutes as long as bytes keep coming.
  auto heard = [timer] { timer->start(); };
  QObject::connect(reply, &QNetworkReply::downloadProgress, timer, heard);
  QObject::connect(reply, &QNetworkReply::uploadProgress, timer, heard);
  QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
  timer->start(limit);
  return silent;
}

// One request to its end: its answer's body, or why there is none. A load
// is given up after answerLimit() of silence; a change is never given up
// here (its flight tells whoever waits on screen of every sign of life).
QCoro::Task<Reply<QByteArray>> transfer(QPointer<QNetworkAccessManager> network, QNetworkRequest req,
                                        QByteArray method, std::optional<QByteArray> body, int expected,
                                        std::optional<qint64> maxBody,
                                        std::shared_ptr<ChangesInFlight::Flight> change) {
  if (!network) co_return std::unexpected(ClientError::noCore());
  // A request without a body still says so ("Content-Length: 0"), except a
  // GET, which carries none.
  if (!body && method != "GET") body = QByteArray();
  QPointer<QNetworkReply> reply(body ? network->sendCustomRequest(req, method, *body)
                                     : network->sendCustomRequest(req, method));
  // The flags are shared with the connected lambdas, so they can still be read after the abort. A
  // change gets no silence timer, but it may still be stopped by `maxBody`.
  std::shared_ptr<bool> over = maxBody ? stopOver(reply, *maxBody) : nullptr;
  std::shared_ptr<bool> silent;
  if (change) {
    // The connections own a share of the flight, so it lives at least as long as the reply that
    // reports to it.
    auto heard = [change] { change->heard(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, heard);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, heard);
  } else {
    silent = stopSilent(reply, gAnswerLimit);
  }
  Finished finished{reply};
  co_await finished;
  // The manager went away with the reply (the application is ending).
  if (!reply) co_return std::unexpected(ClientError::cancelled());
  // The coroutine may have been resumed from inside a signal of this reply, so it must not be
  // deleted directly. Deferred deletion also keeps it readable for the rest of this function,
  // which does not suspend again.
  reply->deleteLater();
  // Our own aborts are checked before the status. An answer stopped halfway may already carry its
  // status, for example 200, and its partial body would otherwise be returned as a success.
  if (over && *over) co_return std::unexpected(ClientError::pageTooLarge());
  if (silent && *silent) co_return std::unexpected(ClientError::timedOut());

  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // No status means that no HTTP answer arrived. A cancellation is kept apart from a broken
  // connection because it is not an error to show.
  if (status == 0) {
    // Ended by an abort that was not ours: someone gave up on it.
    if (reply->error() == QNetworkReply::OperationCanceledError) co_return std::unexpected(ClientError::cancelled());
    co_return std::unexpected(ClientError::transport(reply->errorString()));
  }
  if (status >= 400) {
    // One byte more than allowed is asked for, so that a body of exactly 1,048,576 bytes passes
    // and a longer one is noticed without reading all of it.
    QByteArray bytes = reply->read(kMaxErrorBody + 1);
    if (bytes.size() > kMaxErrorBody) co_return std::unexpected(ClientError::bodyTooLarge());
    // These values stand when the body is not an error record: a 502 with the text "bad gateway"
    // gives the code HTTP_502 and that text as its message. A readable record replaces both, and
    // the status stays.
    CoreFailure f{status, QStringLiteral("HTTP_%1").arg(status), QString::fromUtf8(bytes)};
    if (auto rec = wire::readAnswer<wire::ErrorBody>(std::string_view(bytes.constData(), bytes.size()))) {
      f.code = qs(rec->code);
      f.message = qs(rec->msg);
    }
    co_return std::unexpected(ClientError::core(std::move(f)));
  }
  // Another success status is a failure too: a 204 where the route expects 200 would otherwise
  // reach the decoder with an empty body.
  if (status != expected) co_return std::unexpected(ClientError::unexpectedStatus(status));
  QByteArray bytes = reply->readAll();
  if (maxBody && bytes.size() > *maxBody) co_return std::unexpected(ClientError::pageTooLarge());
  co_return bytes;
}

// Waits until `flight` has ended.
QCoro::Task<> ended(std::shared_ptr<ChangesInFlight::Flight> flight) {
  // Without this check whenEnded() would fire the wake at once, before the wait below is connected
  // to its signal, and the coroutine would never resume. After it, nothing can end the flight
  // before the wait, as there is no suspension in between.
  if (flight->ended()) co_return;
  Wake wake;
  flight->whenEnded([w = QPointer<Wake>(&wake)] {
    if (w) w->fire();
  });
  co_await qCoro(&wake, &Wake::fired);
}

// The whole life of a change: after the earlier changes of its rows, its
// request, to its answer or its closed connection, however long that takes.
QCoro::Task<> fly(std::shared_ptr<ChangesInFlight::Flight> flight, QPointer<QNetworkAccessManager> network,
                  QNetworkRequest req, QByteArray method, std::optional<QByteArray> body, int expected,
                  std::optional<qint64> maxBody, std::function<QByteArray()> makeBody) {
  // The waits run one after the other, and the request is not made before the last of them is
  // over. Each earlier flight is moved into its wait, so this list stops holding it.
  for (auto& earlier : flight->takeEarlier()) co_await ended(std::move(earlier));
  // Built only now, so the body can depend on how the earlier changes ended. It replaces the
  // placeholder given to send().
  if (makeBody) body = makeBody();
  // transfer() returns its failures as values, so end() follows for a refusal or a lost connection
  // just as for a success, and the changes queued behind this one are released.
  auto r = co_await transfer(network, std::move(req), std::move(method), std::move(body), expected, maxBody, flight);
  flight->end(std::move(r));
}

QCoro::Task<Reply<QByteArray>> exchange(QPointer<QNetworkAccessManager> network, QNetworkRequest req,
                                        QByteArray method, std::optional<QByteArray> body, int expected,
                                        std::optional<qint64> maxBody, QPointer<ChangesInFlight> changes,
                                        QStringList rows, std::function<QByteArray()> makeBody, QString what) {
  // Loads are neither counted nor ordered: `rows`, `makeBody` and `what` are ignored for them, and
  // a load may overtake a change of the same row.
  if (method == "GET") {
    co_return co_await transfer(network, std::move(req), std::move(method), std::move(body), expected, maxBody, nullptr);
  }
  // One change however often it is sent: its method and its path.
  const QString key = QString::fromLatin1(method) + u' ' + req.url().path();
  // A client without a tracker still gets a flight, since the waiting below depends on it. With no
  // tracker it has no earlier changes and is sent at once.
  auto flight = changes ? changes->enter(rows, key, what)
                        : std::make_shared<ChangesInFlight::Flight>(nullptr, QStringList{});
  // Runs on by itself: the screen stops waiting after a silence, the change
  // does not.
  fly(flight, network, std::move(req), std::move(method), std::move(body), expected, maxBody, std::move(makeBody));
  // A QCoro task starts running when it is called, so fly() may already be over here, for instance
  // when the network manager is gone. Waiting for a wake that has been missed would never end.
  if (!flight->ended()) {
    Wake wake;
    QTimer silence;
    silence.setSingleShot(true);
    QObject::connect(&silence, &QTimer::timeout, &wake, &Wake::fire);
    // The flight can outlive this frame, where the timer and the wake live. The guarded pointers
    // turn its later calls into nothing once the screen has stopped waiting.
    flight->whenHeard([t = QPointer<QTimer>(&silence)] {
      if (t) t->start();
    });
    flight->whenEnded([w = QPointer<Wake>(&wake)] {
      if (w) w->fire();
    });
    // The time runs from here, also while the change is still queued behind earlier ones. During
    // that wait nothing is heard about it, so it can time out on screen before its request has
    // been sent.
    silence.start(gAnswerLimit);
    co_await qCoro(&wake, &Wake::fired);
    // Both the timer and the end of the flight fire the same wake, so the flight itself is asked
    // which it was. If it has ended, its result wins even when the timer fired too.
    if (!flight->ended()) co_return std::unexpected(ClientError::timedOut(true, flight));
  }
  co_return flight->result();
}

template <class T>
QCoro::Task<Reply<T>> decodeReply(QCoro::Task<Reply<QByteArray>> raw) {
  auto bytes = co_await std::move(raw);
  if (!bytes) co_return std::unexpected(bytes.error());
  co_return co_await decodeAnswer<T>(std::move(*bytes));
}

// For operations whose answer has no record: the status was checked in transfer(), and whatever
// body came with it is not read as anything.
QCoro::Task<Done> dropBody(QCoro::Task<Reply<QByteArray>> raw) {
  auto bytes = co_await std::move(raw);
  if (!bytes) co_return std::unexpected(bytes.error());
  co_return Done{};
}

}  // namespace

QCoro::Task<Reply<QByteArray>> lateAnswer(std::shared_ptr<ChangeFlight> flight) {
  // The wait gets its own share of the flight, and this coroutine keeps another to read the result
  // from afterwards.
  co_await ended(flight);
  co_return flight->result();
}

QCoro::Task<Reply<QByteArray>> Api::send(QByteArray method, QString path, QUrlQuery query,
                                         std::optional<QByteArray> body, int expected,
                                         std::optional<qint64> maxBody, QStringList rows,
                                         std::function<QByteArray()> makeBody, QString what) const {
  // Without a core the failure still comes as a task, through transfer() with no network. No
  // flight is made, so such a change is never counted as waiting.
  if (!connected()) {
    return transfer(nullptr, {}, std::move(method), {}, expected, {}, nullptr);
  }
  QNetworkRequest req = apiRequest(url(path, query), authorization_);
  // What matters is that a body is given, not that it has content: an empty one still marks the
  // request as JSON, which a change with `makeBody` relies on.
  if (body) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  return exchange(network_, std::move(req), std::move(method), std::move(body), expected, maxBody, changes_,
                  std::move(rows), std::move(makeBody), what_.isEmpty() ? std::move(what) : what_);
}

// Only the copy is renamed, so the client it was called on keeps naming its changes by their
// operation. The name applies to every change sent through the copy.
Api Api::about(QString what) const {
  Api named = *this;
  named.what_ = std::move(what);
  return named;
}

namespace {

// A change as the organiser would name it, by its operation: what a quit
// that cannot wait for it says is still on its way.
struct NamedChange {
  std::string_view method;
  std::string_view pattern;
  const char* what;
};

template <class T>
constexpr NamedChange named(const wire::Route<T>& route, const char* what) {
  return {route.method, route.pattern, what};
}

QString changeOf(std::string_view method, std::string_view pattern) {
  namespace r = wire::routes;
  static constexpr NamedChange names[] = {
      named(r::login, "el inicio de sesión"),
      named(r::logout, "el cierre de sesión"),
      named(r::syncNow, "«Sincronizar ahora»"),
      named(r::createPlayer, "una ficha de jugador nueva"),
      named(r::createTournament, "un torneo nuevo"),
      named(r::updateTournament, "un cambio del torneo"),
      named(r::resetTournament, "el reinicio del torneo"),
      named(r::createCategory, "una categoría nueva"),
      named(r::reorderCategories, "el orden de las categorías"),
      named(r::exportTournament, "la exportación del torneo"),
      named(r::updateCategory, "un cambio de una categoría"),
      named(r::deleteCategory, "el borrado de una categoría"),
      named(r::closeCategory, "el cierre de una categoría"),
      named(r::reopenCategory, "la reapertura de una categoría"),
      named(r::resetCategory, "«Borrar grupos y llave» de una categoría"),
      named(r::enroll, "una inscripción"),
      named(r::generateGroups, "el sorteo de los grupos"),
      named(r::generateBracket, "la llave de una categoría"),
      named(r::regenerateBracket, "«Regenerar la llave» de una categoría"),
      named(r::reviewRegistration, "la revisión de una inscripción"),
      named(r::deleteRegistration, "el retiro de un jugador de una categoría"),
      named(r::setResult, "un resultado"),
      named(r::scheduleMatch, "la mesa y la hora de un partido"),
      named(r::swapPlayers, "«Invertir jugadores» en un partido"),
      named(r::scheduleRound, "la programación de una ronda"),
      named(r::resolveConflict, "una decisión de «Cambios de la web»"),
  };
  // Method and pattern must both match. An operation that is not in the table falls back to a
  // general name; that includes every GET, where the name is never used.
  for (const NamedChange& n : names) {
    if (n.method == method && n.pattern == pattern) return QString::fromUtf8(n.what);
  }
  return QStringLiteral("un cambio");
}

}  // namespace

QString routePath(std::string_view pattern, const QStringList& args) {
  std::vector<std::string> segments;
  segments.reserve(static_cast<size_t>(args.size()));
  // Each argument is escaped before it is put into the pattern, so a slash inside an id cannot add
  // a segment and reach another route.
  for (const auto& a : args) segments.push_back(ss(Api::escape(a)));
  std::string path = wire::routePath(pattern, segments);
  // The base address already ends in the root.
  if (path.starts_with(wire::kApiRoot)) path.erase(0, wire::kApiRoot.size());
  return qs(path);
}

template <class T>
QCoro::Task<Reply<T>> Api::call(const wire::Route<T>& route, QStringList args, QUrlQuery query,
                                std::optional<QByteArray> body, QStringList rows) const {
  // `args + rows` is what orders a change: updateTournament with the id "t1" waits for earlier
  // changes that touched "t1". An operation with neither, such as login, waits for nothing. For a
  // GET the list has no effect.
  const QString path = routePath(route.pattern, args);
  return decodeReply<T>(send(QByteArray(route.method.data(), static_cast<qsizetype>(route.method.size())), path,
                             std::move(query), std::move(body), route.status, std::nullopt, args + rows, {},
                             changeOf(route.method, route.pattern)));
}

QCoro::Task<Done> Api::callDone(const wire::Route<wire::NoBody>& route, QStringList args,
                                std::optional<QByteArray> body, QStringList rows) const {
  const QString path = routePath(route.pattern, args);
  return dropBody(send(QByteArray(route.method.data(), static_cast<qsizetype>(route.method.size())), path, {},
                       std::move(body), route.status, std::nullopt, args + rows, {},
                       changeOf(route.method, route.pattern)));
}

// ---- session and sync ----

namespace routes = wire::routes;

QCoro::Task<Reply<wire::Session>> Api::getSession() const { return call(routes::getSession, {}, {}, {}); }

QCoro::Task<Reply<wire::Session>> Api::login(const QString& email, const QString& password) const {
  return call(routes::login, {}, {}, json(wire::LoginBody{ss(email), ss(password)}));
}

QCoro::Task<Done> Api::logout() const { return callDone(routes::logout, {}, {}); }

QCoro::Task<Reply<wire::SyncStatus>> Api::getSyncStatus(const QString& tournamentID) const {
  QUrlQuery q;
  // An empty id leaves the parameter out altogether instead of sending it empty.
  if (!tournamentID.isEmpty()) q.addQueryItem("tournament_id", escape(tournamentID));
  return call(routes::getSyncStatus, {}, q, {});
}

QCoro::Task<Done> Api::syncNow() const { return callDone(routes::syncNow, {}, {}); }

// ---- tournaments ----

QCoro::Task<Reply<std::vector<wire::TournamentSummary>>> Api::listTournaments() const {
  return listOf(call(routes::listTournaments, {}, {}, {}), &wire::TournamentList::tournaments);
}

QCoro::Task<Reply<wire::Tournament>> Api::createTournament(const wire::TournamentBody& body) const {
  // The path of a creation names no id, so the one from the body is passed as its row. A later
  // change of the new tournament then waits until it has been created. Without an id the row is
  // empty and enter() drops it.
  return call(routes::createTournament, {}, {}, json(body), {qs(body.id.value_or(""))});
}

QCoro::Task<Reply<wire::Tournament>> Api::getTournament(const QString& id) const {
  return call(routes::getTournament, {id}, {}, {});
}

QCoro::Task<Reply<wire::Tournament>> Api::updateTournament(const QString& id, const wire::TournamentPatch& patch) const {
  return call(routes::updateTournament, {id}, {}, json(patch));
}

QCoro::Task<Reply<wire::Tournament>> Api::updateTournamentStatus(const QString& id, const QString& status) const {
  return updateTournament(id, wire::TournamentPatch{.status = wire::Opt<std::string>::of(ss(status))});
}

QCoro::Task<Reply<wire::ControlDesk>> Api::getControlDesk(const QString& id) const {
  return call(routes::getControlDesk, {id}, {}, {});
}

QCoro::Task<Done> Api::exportTournament(const QString& id, const QString& path) const {
  return callDone(routes::exportTournament, {id}, json(wire::ExportBody{ss(path)}));
}

// ---- categories ----

QCoro::Task<Reply<wire::Category>> Api::getCategory(const QString& id) const {
  return call(routes::getCategory, {id}, {}, {});
}

QCoro::Task<Reply<std::vector<wire::Registration>>> Api::listRegistrations(const QString& categoryID) const {
  return listOf(call(routes::listRegistrations, {categoryID}, {}, {}), &wire::RegistrationList::registrations);
}

QCoro::Task<Reply<wire::EnrollCheck>> Api::enrollPreview(const QString& categoryID) const {
  return call(routes::enrollPreview, {categoryID}, {}, {});
}

QCoro::Task<Reply<std::vector<wire::Registration>>> Api::enroll(const QString& categoryID, const QStringList& userIDs,
                                                                bool confirmLate) const {
  // The category is the only row given, not the players. Two enrolments in one category go one
  // after the other, while the same player may be enrolled in two categories at once.
  wire::EnrollBody body;
  for (const auto& id : userIDs) body.user_ids.push_back(ss(id));
  body.confirm_late = confirmLate;
  return listOf(call(routes::enroll, {categoryID}, {}, json(body)), &wire::RegistrationList::registrations);
}

QCoro::Task<Reply<std::vector<wire::Group>>> Api::listGroups(const QString& categoryID) const {
  return listOf(call(routes::listGroups, {categoryID}, {}, {}), &wire::GroupList::groups);
}

QCoro::Task<Reply<std::vector<wire::Group>>> Api::generateGroups(const QString& categoryID, bool force) const {
  // The body always says whether to force ({"force": false} included).
  return listOf(call(routes::generateGroups, {categoryID}, {}, json(wire::GroupsBody{force})),
                &wire::GroupList::groups);
}

QCoro::Task<Reply<wire::Standings>> Api::getStandings(const QString& categoryID) const {
  return call(routes::getStandings, {categoryID}, {}, {});
}

QCoro::Task<Reply<wire::Bracket>> Api::getBracket(const QString& categoryID) const {
  return call(routes::getBracket, {categoryID}, {}, {});
}

QCoro::Task<Reply<wire::Bracket>> Api::generateBracket(const QString& categoryID) const {
  // No body is given, so the request gets no JSON content type and transfer() sends it with an
  // empty body.
  return call(routes::generateBracket, {categoryID}, {}, {});
}

QCoro::Task<Reply<wire::Bracket>> Api::regenerateBracket(const QString& categoryID, const QString& confirm) const {
  return call(routes::regenerateBracket, {categoryID}, {}, json(wire::Confirm{ss(confirm)}));
}

QCoro::Task<Reply<wire::Placement>> Api::getPlacement(const QString& categoryID) const {
  return call(routes::getPlacement, {categoryID}, {}, {});
}

QCoro::Task<Reply<wire::Category>> Api::closeCategory(const QString& categoryID) const {
  return call(routes::closeCategory, {categoryID}, {}, {});
}

QCoro::Task<Reply<wire::Category>> Api::reopenCategory(const QString& categoryID) const {
  return call(routes::reopenCategory, {categoryID}, {}, {});
}

QCoro::Task<Done> Api::resetCategory(const QString& categoryID, const QString& confirm) const {
  return callDone(routes::resetCategory, {categoryID}, json(wire::Confirm{ss(confirm)}));
}

// ---- registrations ----

QCoro::Task<Reply<wire::Registration>> Api::reviewRegistration(const QString& id, const QString& status) const {
  return call(routes::reviewRegistration, {id}, {}, json(wire::ReviewBody{ss(status)}));
}

QCoro::Task<Done> Api::deleteRegistration(const QString& id) const {
  return callDone(routes::deleteRegistration, {id}, {});
}

// ---- catalog ----

QCoro::Task<Reply<wire::PlayerSearch>> Api::searchPlayers(const QString& q, int limit) const {
  QUrlQuery query;
  // Escaped by hand because QUrlQuery leaves a plus sign as it is and it could be read as a space;
  // "a+b" travels as "a%2Bb".
  query.addQueryItem("q", escape(q));
  query.addQueryItem("limit", QString::number(limit));
  return call(routes::searchPlayers, {}, query, {});
}

QCoro::Task<Reply<std::vector<wire::Club>>> Api::listClubs() const {
  return listOf(call(routes::listClubs, {}, {}, {}), &wire::ClubList::clubs);
}

QCoro::Task<Reply<wire::Player>> Api::createPlayer(const wire::PlayerBody& body) const {
  // The id is given as a row for the same reason as in createTournament().
  return call(routes::createPlayer, {}, {}, json(body), {qs(body.id.value_or(""))});
}

// ---- matches ----

QCoro::Task<Reply<wire::Match>> Api::getMatch(const QString& matchID) const {
  return call(routes::getMatch, {matchID}, {}, {});
}

QCoro::Task<Reply<wire::ResultAnswer>> Api::setResult(const QString& matchID, const wire::ResultBody& body) const {
  return call(routes::setResult, {matchID}, {}, json(body));
}

QCoro::Task<Reply<wire::ResultAnswer>> Api::setResult(const QString& matchID,
                                                      std::function<wire::ResultBody()> makeBody) const {
  // Calls send() directly because call() has no way to pass `makeBody`. The function is kept by
  // the change and may run after the screen has stopped waiting, so it must own what it captures
  // or check that it still exists.
  const auto& route = routes::setResult;
  // The body given now only marks the request as one with a JSON body.
  return decodeReply<wire::ResultAnswer>(
      send(QByteArray(route.method.data(), static_cast<qsizetype>(route.method.size())),
           routePath(route.pattern, {matchID}), {}, QByteArray(), route.status, std::nullopt, {matchID},
           [makeBody = std::move(makeBody)] { return json(makeBody()); }, changeOf(route.method, route.pattern)));
}

QCoro::Task<Reply<wire::Match>> Api::swapPlayers(const QString& matchID) const {
  return call(routes::swapPlayers, {matchID}, {}, {});
}

QCoro::Task<Done> Api::scheduleRound(const wire::ScheduleBody& body) const {
  // The matches are named only in the body, so their ids are collected as rows. The round is sent
  // once the earlier changes of every one of them have ended, and a result entered afterwards for
  // any of them waits for the round.
  QStringList matches;
  for (const auto& item : body.items) matches << qs(item.match_id);
  return callDone(routes::scheduleRound, {}, json(body), matches);
}

// ---- printing and conflicts ----

QCoro::Task<Reply<QByteArray>> Api::printable(const QString& kind, const QString& categoryID,
                                              std::optional<int64_t> round) const {
  // The page is returned as raw bytes, without decoding. Without a round the parameter is left
  // out.
  QUrlQuery q;
  q.addQueryItem("category_id", escape(categoryID));
  if (round) q.addQueryItem("round", QString::number(*round));
  const auto& route = routes::print;
  return send(QByteArray(route.method.data(), static_cast<qsizetype>(route.method.size())),
              routePath(route.pattern, {kind}), q, {}, route.status, kMaxPage);
}

QCoro::Task<Reply<std::vector<wire::Conflict>>> Api::listConflicts(const QString& tournamentID) const {
  QUrlQuery q;
  q.addQueryItem("tournament_id", escape(tournamentID));
  return listOf(call(routes::listConflicts, {}, q, {}), &wire::ConflictList::conflicts);
}

QCoro::Task<Reply<wire::Conflict>> Api::resolveConflict(const QString& id, const QString& decision,
                                                        const QString& basedOn, const QStringList& rows) const {
  // The conflict's own id comes from the path and `rows` adds what the decision writes: "c1" with
  // "m1" and "m2" queues behind earlier changes of all three, and later changes of those matches
  // wait for the decision.
  return call(routes::resolveConflict, {id}, {}, json(wire::DecisionBody{ss(decision), ss(basedOn)}), rows);
}

}  // namespace quelvas::kit
