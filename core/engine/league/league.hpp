#pragma once
// Final placement of a category from its bracket and group tables.
#include <cstdint>
#include <string>
#include <vector>

namespace quelvas::league {

struct GroupEntry {
  std::string UserID;
  int64_t Rank = 0;  // position in the group, from 1
  int64_t Points = 0;
  int64_t SetsDiff = 0;
  int64_t SetsFor = 0;
};

struct GroupInput {
  std::string GroupID;
  std::vector<GroupEntry> Entries;
};

// One bracket match as stored (given by round, then position). Empty texts
// stand for "none".
struct BracketMatchInput {
  int64_t Round = 0;
  int64_t Position = 0;
  std::string P1;
  std::string P2;
  std::string Winner;
  std::string P1Source;
  std::string P2Source;
};

// Stages: "final", "alive", "third_place", "bracket", "play_in", "group".
struct Placement {
  std::string UserID;
  int64_t Place = 0;  // from 1; players of one tier share it
  std::string Stage;
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct PlacementResult {
  bool Complete = false;
  std::vector<Placement> Placements;  // tier by tier
};

inline constexpr int64_t kThirdPlaceRound = 999;

// Ranks every player of a category. thirdPlaceRound 0 means 999. No error.
PlacementResult FinalPlacement(const std::vector<GroupInput>& groups, const std::vector<BracketMatchInput>& matches,
                               int64_t thirdPlaceRound = kThirdPlaceRound);

// A copy of ids in ascending byte order.
std::vector<std::string> sorted(std::vector<std::string> ids);
// Equal Rank, Points, SetsDiff and SetsFor.
bool sameGroupKey(const GroupEntry& a, const GroupEntry& b);

}  // namespace quelvas::league
