#pragma once
// Group planning, snake distribution and round-robin rounds.
#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/error.hpp"

namespace quelvas::groups {

struct Player {
  std::string ID;
  int64_t RankingPoints = 0;
};

struct Member {
  std::string ID;
  int64_t Seed = 0;  // position (from 1) in the whole ranking of the category
  friend bool operator==(const Member&, const Member&) = default;
};

struct Group {
  std::string Name;             // "Grupo A", ..., "Grupo Z", "Grupo AA", ...
  std::vector<Member> Members;  // in the order dealt
};

struct Match {
  std::string P1ID;
  std::string P2ID;
  int64_t Round = 0;  // from 1
  friend bool operator==(const Match&, const Match&) = default;
};

struct GroupPlan {
  int64_t Groups = 0;
  std::vector<int64_t> Sizes;  // largest first
  int64_t QualifiersPerGroup = 0;
  int64_t BracketEntrants = 0;
  int64_t BracketSize = 0;
  int64_t Byes = 0;
};

// Chooses the number of groups for n players and the preferred size.
// Errors: "need at least 2 players, got %d", "no viable structure for %d players".
Result<GroupPlan> PlanFor(int64_t n, int64_t preferredSize);

// Deals the players, highest ranking first, into `groupsCount` groups in snake order.
// Errors: "groups_count must be >= 1, got %d", "not enough players (%d) for %d groups".
Result<std::vector<Group>> Generate(const std::vector<Player>& players, int64_t groupsCount);

// The matches of round `round` (from 1) of a group, members in seed order (circle method).
// Errors: "need at least 2 members, got %d", "round must be >= 1, got %d",
// "round %d > total rounds %d".
Result<std::vector<Match>> RoundRobinRound(const std::vector<std::string>& members, int64_t round);

// Number of rounds of a group of n members: n - 1 when n is even, n when odd (0 below 2).
int64_t TotalRounds(int64_t members);

// Group sizes for n players in g groups (the first n mod g groups get one more).
std::vector<int64_t> sizesFor(int64_t n, int64_t g);
// Smallest power of two >= n (1 for n <= 1).
int64_t nextPow2(int64_t n);
// "Grupo " followed by the spreadsheet-column letters of index i (0 -> "A", 26 -> "AA").
std::string groupName(int64_t i);

}  // namespace quelvas::groups
