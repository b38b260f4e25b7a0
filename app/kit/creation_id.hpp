#pragma once
// The id the application chooses for a row it asks the core to create: one
// per form, kept for the form's whole life, so however often the organiser
// presses, the core makes the row at most once. The same request again (its
// answer lost to a silent core) gets the row the core made; a request edited
// since, once an earlier press has landed, is refused as taken(), and the
// form then deals with the row it made (edits it, or says so and opens it).
#include <QString>
#include <QUuid>

#include "app/kit/api.hpp"

namespace quelvas::kit {

class CreationID {
 public:
  const QString& id() const { return id_; }

  // Whether a creation under the form's id failed because an earlier press
  // of the same form made the row, with what the form held then.
  static bool taken(const ClientError& e) {
    auto f = CoreFailure::from(e);
    return f && f->code == QLatin1String("ALREADY_EXISTS");
  }

 private:
  QString id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

}  // namespace quelvas::kit
