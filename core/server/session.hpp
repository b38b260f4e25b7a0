#pragma once
// The records of the account session endpoints.
#include <optional>
#include <string>
#include <tuple>

#include "core/server/api.hpp"

namespace quelvas::server {

using wire::LoginBody;
using wire::Session;
using wire::SessionUser;

}  // namespace quelvas::server
