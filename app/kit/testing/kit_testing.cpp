/*
 * Gives the application's tests real parts on loopback: the online services with a demo account, a
 * core started through AppModel on a temporary folder, and a server whose answers the test writes.
 * An Online given to a Running must outlive it, because Running keeps a plain pointer and reads
 * the addresses from it at each config(). Signals to the core go to the process id in its lock
 * file, so they need a core that has written one. The JSON and HTTP helpers build the rows and raw
 * answers that such tests feed in.
 */
#include "app/kit/testing/kit_testing.hpp"

#include <QFile>
#include <QSignalSpy>
#include <csignal>
#include <QTcpSocket>

#include "core/testing/damage.hpp"
#include "tools/publish/publish.hpp"
#include "tools/standin/standin.hpp"

namespace quelvas::kit::testing {

QString coreBinary() { return qEnvironmentVariable("QUELVAS_TEST_CORE_BIN"); }

bool damageTable(const QString& path, const char* table) {
  return quelvas::testing::damageTable(path.toStdString(), table);
}

Online::Online() : accounts_(std::make_unique<standin::Standin>()), publisher_(std::make_unique<publish::Publisher>()) {
  accounts_->addUser({"6f1c2a4e-8b3d-4e5f-9a7b-1c2d3e4f5a6b", email().toStdString(), password().toStdString(),
                      "Organizador de prueba", "admin"});
  publisher_->attach(accounts_->http(), "/api");
  accounts_->start();
}

Online::~Online() { accounts_->stop(); }

QString Online::base() const { return QString::fromStdString(accounts_->base()); }
QString Online::api() const { return base() + QStringLiteral("/api"); }

Running::Running(Online* online) : online_(online), model_(std::make_unique<AppModel>()) {}

Running::~Running() {
  // A core stopped by SIGSTOP cannot act on a request to end, so it is continued before the model
  // stops it.
  resumeCore();
  model_->stopNow();
}

qint64 Running::corePid() const {
  QFile lock(dir_.filePath(QStringLiteral("quelvas-core.lock")));
  if (!lock.open(QIODevice::ReadOnly)) return 0;
  return lock.readAll().trimmed().toLongLong();
}

bool Running::pauseCore() {
  const qint64 pid = corePid();
  // kill() takes 0 and negative ids as process groups, so the 0 that corePid() gives for a missing
  // or unreadable lock must not reach it.
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0) return false;
  paused_ = true;
  return true;
}

bool Running::killCore() {
  const qint64 pid = corePid();
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
  // SIGKILL ends a stopped process too; clearing the flag keeps the destructor's resumeCore() from
  // signalling the dead process's id.
  paused_ = false;
  return true;
}

bool Running::resumeCore() {
  // Nothing paused counts as success, so the destructor can call this unconditionally.
  if (!paused_) return true;
  const qint64 pid = corePid();
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGCONT) != 0) return false;
  paused_ = false;
  return true;
}

AppModel::LaunchConfig Running::config() const {
  AppModel::LaunchConfig c{coreBinary(), dir_.path(), {}};
  c.arguments << QStringLiteral("--cuentas") << (online_ ? online_->base() : QString());
  c.arguments << QStringLiteral("--api") << (online_ ? online_->api() : QString());
  return c;
}

bool Running::start() {
  await(model_->start(config()));
  if (model_->phase() != AppModel::Phase::ready()) qWarning("start: %s", qPrintable(model_->phase().message));
  return model_->phase() == AppModel::Phase::ready();
}

bool Running::signIn() {
  if (!online_) return false;
  auto r = await(model_->login(online_->email(), online_->password()));
  return r && !model_->needsLogin();
}

ScriptedServer::ScriptedServer(Answer answer) : answer_(std::move(answer)) {
  connect(this, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = nextPendingConnection()) {
      // One buffer per connection, kept alive by the lambda that shares it: a request may arrive
      // in several pieces.
      auto buffer = std::make_shared<QByteArray>();
      connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
        *buffer += s->readAll();
        qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : buffer->left(end).split('\n')) {
          // 15 is the length of "content-length:"; trimming also drops the "\r" that splitting at
          // "\n" leaves, so " 12\r" reads as 12.
          if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": a head of 60 bytes with a length of 12 is complete
        // at 76 bytes.
        if (buffer->size() < end + 4 + length) return;
        QByteArray request = buffer->left(end + 4 + length);
        buffer->remove(0, request.size());
        requests << request;
        const QByteArray response = answer_(request);
        if (response.isEmpty()) {
          // Held through a QPointer, since a client that hangs up has its socket deleted;
          // release() then finds null and goes on to the next.
          held_ << s;
          return;
        }
        s->write(response);
        s->disconnectFromHost();
      });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  listen(QHostAddress::LocalHost);
}

bool ScriptedServer::release(const QByteArray& response) {
  while (!held_.isEmpty()) {
    QPointer<QTcpSocket> s = held_.takeFirst();
    if (!s) continue;
    s->write(response);
    s->disconnectFromHost();
    return true;
  }
  return false;
}

QString ScriptedServer::base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(serverPort()); }

QByteArray httpAnswer(int status, const QByteArray& body, const QByteArray& contentType) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
  // An empty body gets no Content-Type, but its Content-Length of 0 is still sent.
  if (!contentType.isEmpty() && !body.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

// The columns set to nullptr stay null whatever `c` holds, so a test that needs one of them must
// set it in the returned row.
nlohmann::json categoryRow(const wire::Category& c) {
  return nlohmann::json{{"id", c.id},
               {"tournament_id", c.tournament_id},
               {"name", c.name},
               {"description", nullptr},
               {"ordinal", c.ordinal},
               {"max_players", c.max_players},
               {"group_size", c.group_size},
               {"format", c.format},
               {"best_of_groups", c.best_of_groups},
               {"best_of_bracket", c.best_of_bracket},
               {"qualifiers_per_group", c.qualifiers_per_group},
               {"bracket_size", c.bracket_size ? nlohmann::json(*c.bracket_size) : nlohmann::json(nullptr)},
               {"third_place", c.third_place},
               {"self_registration", c.self_registration},
               {"requires_approval", c.requires_approval},
               {"registration_opens_at", nullptr},
               {"registration_closes_at", nullptr},
               {"entry_fee_clp", nullptr},
               {"closed_at", nullptr}};
}

nlohmann::json upsert(const char* table, nlohmann::json row) {
  return nlohmann::json::array({{{"table", table}, {"action", "upsert"}, {"row", std::move(row)}}});
}

}  // namespace quelvas::kit::testing
