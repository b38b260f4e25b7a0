#pragma once
// What the application's tests share: the quelvas-core of this build on a
// temporary data folder, the local stand-in of the online services with a
// demo account, and a tiny scripted HTTP server for answers the core never
// gives.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/kit/app_model.hpp"

namespace quelvas::standin {
class Standin;
}
namespace quelvas::publish {
class Publisher;
}

namespace quelvas::kit::testing {

// The quelvas-core of this build (QUELVAS_TEST_CORE_BIN).
QString coreBinary();

// Runs `task` to its end in a nested event loop.
template <class T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// The account and publishing services on one loopback port, with a demo
// account.
class Online {
 public:
  Online();
  ~Online();
  QString base() const;  // account service
  QString api() const;   // publishing service
  QString email() const { return QStringLiteral("organizador@demo.test"); }
  QString password() const { return QStringLiteral("clave-de-prueba"); }
  standin::Standin& accounts() { return *accounts_; }
  publish::Publisher& publisher() { return *publisher_; }

 private:
  std::unique_ptr<standin::Standin> accounts_;
  std::unique_ptr<publish::Publisher> publisher_;
};

// A model with the core of this build on a fresh data folder, pointed at
// `online` when given (else at no online service).
class Running {
 public:
  explicit Running(Online* online = nullptr);
  ~Running();
  AppModel::LaunchConfig config() const;
  // Starts the core and waits for the model to be ready; whether it is.
  bool start();
  // Signs in with the demo account; whether the session has a user.
  bool signIn();
  AppModel& model() { return *model_; }
  Api api() const { return model_->api(); }
  QString dataDir() const { return dir_.path(); }

  // Stops the core where it is (SIGSTOP): it keeps its connections but
  // answers nothing until resumed (SIGCONT). Whether the signal went.
  bool pauseCore();
  bool resumeCore();
  // Kills the core where it is (SIGKILL), paused or not; whether the signal
  // went.
  bool killCore();

 private:
  // The running core's process id, from its lock file (0 when unknown).
  qint64 corePid() const;
  QTemporaryDir dir_;
  Online* online_;
  std::unique_ptr<AppModel> model_;
  bool paused_ = false;
};

// Shortens how long a request waits for the core (Api::answerLimit) while
// it lives.
class AnswerLimit {
 public:
  explicit AnswerLimit(std::chrono::milliseconds limit) : before_(Api::answerLimit()) { Api::setAnswerLimit(limit); }
  ~AnswerLimit() { Api::setAnswerLimit(before_); }
  AnswerLimit(const AnswerLimit&) = delete;
  AnswerLimit& operator=(const AnswerLimit&) = delete;

 private:
  std::chrono::milliseconds before_;
};

// A loopback HTTP server that answers every request with what `answer`
// returns for it (the whole raw response, head and body); it keeps the
// requests it received, head and body. An empty answer holds the request
// unanswered, its connection open, until release() answers it.
class ScriptedServer : public QTcpServer {
 public:
  using Answer = std::function<QByteArray(const QByteArray& request)>;
  explicit ScriptedServer(Answer answer);
  QString base() const;  // "http://127.0.0.1:<port>/v1"
  QList<QByteArray> requests;
  // Answers the oldest request held with `response`; whether one was held.
  bool release(const QByteArray& response);

 private:
  Answer answer_;
  QList<QPointer<QTcpSocket>> held_;
};

// Overwrites with junk the pages of `table` in the database file `path`,
// which no core has open (as a failing disk leaves them); whether it did.
bool damageTable(const QString& path, const char* table);

// A raw HTTP response.
QByteArray httpAnswer(int status, const QByteArray& body, const QByteArray& contentType = "application/json");

// A category as a row of the synced table, as the web panel sends it (every
// column: the core refuses server rows with one missing).
nlohmann::json categoryRow(const wire::Category& c);
// One server change that upserts `row` into `table`.
nlohmann::json upsert(const char* table, nlohmann::json row);

}  // namespace quelvas::kit::testing
