#pragma once
// What the tournament service takes besides the local API's request records
// (core/wire: the bodies of creations, partial updates and schedules), and
// what the enrolment preview gives back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/contract/error.hpp"
#include "core/wire/records.hpp"

namespace quelvas::flow {

using wire::Opt;

struct EnrollOptions {
  bool ConfirmLate = false;
};

struct Warning {
  std::string Code{};
  std::string Msg{};
  bool operator==(const Warning&) const = default;
};

// The enrolment preview: whether enrolment is possible and what it causes.
struct EnrollCheck {
  std::string TournamentStatus{};
  bool Late = false;
  std::optional<Error> Blocked{};
  std::vector<Warning> Warnings{};
};

}  // namespace quelvas::flow
