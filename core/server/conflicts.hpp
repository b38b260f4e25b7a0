#pragma once
// The answer records of the conflict endpoints.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/server/api.hpp"

namespace quelvas::server {

// One row change of a conflict: how the row stands here and what the server
// sent (each null when there is none), labelled for people.
struct conflictItem {
  std::string table;
  std::string label;
  Json local;
  Json server;
  static auto jsonFields() {
    return std::tuple{field("table", &conflictItem::table), field("label", &conflictItem::label),
                      field("local", &conflictItem::local), field("server", &conflictItem::server)};
  }
};

struct Conflict {
  std::string id;
  std::string tournament_id;
  std::string origin;  // "table", "public" or "web"
  std::string origin_label;
  std::optional<std::string> kind;
  std::string detected_at;
  std::vector<conflictItem> items;
  std::optional<std::string> decision;
  static auto jsonFields() {
    using C = Conflict;
    return std::tuple{field("id", &C::id),
                      field("tournament_id", &C::tournament_id),
                      field("origin", &C::origin),
                      field("origin_label", &C::origin_label),
                      field("kind", &C::kind),
                      field("detected_at", &C::detected_at),
                      field("items", &C::items),
                      field("decision", &C::decision)};
  }
};

}  // namespace quelvas::server
