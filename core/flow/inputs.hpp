#pragma once
// Input records of the tournament service: what the local API decodes request
// bodies into, and (for creations) the args recorded with the operation.
//
// Optional fields are std::optional; the JSON form leaves them out when
// absent (an empty text that was given still counts as given). Partial edits
// use `Opt`, which keeps "absent", "null" and "a value" apart.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/contract/error.hpp"

namespace quelvas::flow {

// One field of a partial edit: `Set` when the field was present; a set field
// without `Val` clears the column (NULL).
template <class T>
struct Opt {
  bool Set = false;
  std::optional<T> Val{};

  static Opt of(T v) { return Opt{true, std::move(v)}; }
  static Opt null() { return Opt{true, std::nullopt}; }
};

// A new category.
struct CategoryInput {
  std::string ID{};  // empty: a new identifier is made
  std::string Name{};
  std::optional<std::string> Description{};
  std::optional<int64_t> MaxPlayers{};
  std::optional<int64_t> GroupSize{};
  std::optional<std::string> Format{};
  std::optional<int64_t> BestOfGroups{};
  std::optional<int64_t> BestOfBracket{};
  std::optional<int64_t> QualifiersPerGroup{};
  std::optional<int64_t> BracketSize{};
  std::optional<bool> ThirdPlace{};
  std::optional<bool> SelfRegistration{};
  std::optional<bool> RequiresApproval{};
};

// A new tournament with its categories.
struct TournamentInput {
  std::string ID{};  // empty: a new identifier is made
  std::string Name{};
  std::optional<std::string> Date{};       // "YYYY-MM-DD"
  std::optional<std::string> EndDate{};    // "YYYY-MM-DD"
  std::optional<std::string> StartTime{};  // "HH:MM"
  std::optional<std::string> VenueName{};
  std::optional<std::string> Address{};
  std::optional<std::string> City{};
  std::optional<std::string> Description{};
  std::string Status{};  // empty: "registration"
  std::vector<CategoryInput> Categories{};
};

// A new player record of the catalog.
struct PlayerInput {
  std::string ID{};  // empty: a new identifier is made
  std::string Name{};
  std::optional<std::string> ClubID{};
  std::optional<int64_t> RankingPoints{};
};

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

// A partial edit of a tournament, one field per editable column.
struct TournamentPatch {
  Opt<std::string> Name{};
  Opt<std::string> Description{};
  Opt<std::string> Date{};
  Opt<std::string> EndDate{};
  Opt<std::string> StartTime{};
  Opt<std::string> Status{};
  Opt<std::string> VenueName{};
  Opt<std::string> Address{};
  Opt<std::string> City{};
  Opt<std::string> MapsURL{};
  Opt<std::string> RegistrationOpensAt{};
  Opt<std::string> RegistrationClosesAt{};
  Opt<int64_t> EntryFeeCLP{};
  Opt<std::string> ContactEmail{};
  Opt<std::string> ContactPhone{};
  Opt<std::string> RulesMD{};
};

// A partial edit of a category.
struct CategoryPatch {
  Opt<std::string> Name{};
  Opt<std::string> Description{};
  Opt<int64_t> MaxPlayers{};
  Opt<int64_t> GroupSize{};
  Opt<std::string> Format{};
  Opt<int64_t> BestOfGroups{};
  Opt<int64_t> BestOfBracket{};
  Opt<int64_t> QualifiersPerGroup{};
  Opt<int64_t> BracketSize{};
  Opt<bool> ThirdPlace{};
  Opt<bool> SelfRegistration{};
  Opt<bool> RequiresApproval{};
  Opt<std::string> RegistrationOpensAt{};
  Opt<std::string> RegistrationClosesAt{};
  Opt<int64_t> EntryFeeCLP{};
};

// The time and table of one match; `ScheduledAt` is an instant.
struct ScheduleItem {
  std::string MatchID{};
  Opt<std::string> ScheduledAt{};
  Opt<int64_t> TableNo{};
};

// JSON forms (the args of the creations): optional fields left out when
// absent, "id" left out when empty.
void to_json(nlohmann::json& j, const CategoryInput& in);
void to_json(nlohmann::json& j, const TournamentInput& in);
void to_json(nlohmann::json& j, const PlayerInput& in);

}  // namespace quelvas::flow
