#pragma once
// The records of the account session endpoints.
#include <optional>
#include <string>
#include <tuple>

#include "core/server/api.hpp"

namespace quelvas::server {

struct SessionUser {
  std::string id;
  std::string name;
  std::string role;
  static auto jsonFields() {
    return std::tuple{field("id", &SessionUser::id), field("name", &SessionUser::name), field("role", &SessionUser::role)};
  }
};

// What "GET /v1/session" answers and "session.changed" carries.
struct Session {
  bool online = false;
  std::optional<SessionUser> user;
  static auto jsonFields() { return std::tuple{field("online", &Session::online), field("user", &Session::user)}; }
};

// The sign-in body. The password only passes through to the account client.
struct LoginBody {
  std::string email;
  std::string password;
  static auto jsonFields() { return std::tuple{field("email", &LoginBody::email), field("password", &LoginBody::password)}; }
};

}  // namespace quelvas::server
