#pragma once
// The answer records of the conflict endpoints.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/server/api.hpp"

namespace quelvas::server {

using wire::Conflict;
using wire::ConflictItem;

}  // namespace quelvas::server
