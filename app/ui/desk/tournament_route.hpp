#pragma once
// The navigation of one tournament: the routes pushed above its control desk
// (today only a category's screen). The tournament view owns the path and
// shows one screen per route; the desk and the category screen push and pop.
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "app/kit/category_rules.hpp"

namespace quelvas::ui {

struct TournamentRoute {
  enum class Kind { category };
  Kind kind = Kind::category;
  QString id;  // the category's id
  // The tab the category's screen opens on (its summary when none).
  std::optional<kit::CategoryTab> tab;

  static TournamentRoute category(QString id, std::optional<kit::CategoryTab> tab = std::nullopt) {
    return {Kind::category, std::move(id), tab};
  }
  // Two routes are the same screen when they show the same category.
  bool operator==(const TournamentRoute& o) const { return kind == o.kind && id == o.id; }
};

class TournamentPath : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const QList<TournamentRoute>& routes() const { return routes_; }
  bool isEmpty() const { return routes_.isEmpty(); }

  void push(TournamentRoute r) {
    routes_.append(std::move(r));
    emit changed();
  }
  // Back one screen; nothing at the root.
  void pop() {
    if (routes_.isEmpty()) return;
    routes_.removeLast();
    emit changed();
  }
  void clear() {
    if (routes_.isEmpty()) return;
    routes_.clear();
    emit changed();
  }

 signals:
  void changed();

 private:
  QList<TournamentRoute> routes_;
};

}  // namespace quelvas::ui
