#pragma once
// The id the application chooses for a row it asks the core to create. The
// same request sent again (its answer lost to a silent core, the organiser
// pressing once more) carries the same id, so the core makes the row only
// once; a request that asks for something else gets a new id.
#include <QByteArray>
#include <QString>
#include <QUuid>

namespace quelvas::kit {

class CreationID {
 public:
  // The id for a request whose body, without the id, is `body`.
  QString forBody(const QByteArray& body) {
    if (id_.isEmpty() || body != body_) {
      body_ = body;
      id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    return id_;
  }

 private:
  QByteArray body_;
  QString id_;
};

}  // namespace quelvas::kit
