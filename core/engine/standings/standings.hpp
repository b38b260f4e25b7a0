#pragma once
// Standings and tie-breaks of one round-robin group.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quelvas::standings {

// One played match: sets won by each player. Matches with a negative score or
// a non-member player are ignored.
struct MatchInput {
  std::string P1;
  std::string P2;
  int64_t P1Score = 0;
  int64_t P2Score = 0;
};

struct Standing {
  std::string UserID;
  int64_t Played = 0;
  int64_t Wins = 0;
  int64_t Losses = 0;
  int64_t SetsFor = 0;
  int64_t SetsAgainst = 0;
  int64_t SetsDiff = 0;
  int64_t Points = 0;  // 3 per win
  int64_t Rank = 0;    // from 1, never shared
  friend bool operator==(const Standing&, const Standing&) = default;
};

// One player's figures in the matches among a tied set.
struct subStats {
  int64_t Wins = 0;
  int64_t SetsFor = 0;
  int64_t SetsAgainst = 0;
  int64_t diff() const { return SetsFor - SetsAgainst; }
};

// The table of a group: one Standing per member (members in seed order), in
// rank order with Rank 1, 2, 3, ... It has no error.
std::vector<Standing> Compute(const std::vector<MatchInput>& matches, const std::vector<std::string>& members);

// Orders standings by points (stable), then resolves every run level on points.
void sortStandings(std::vector<Standing>& rows, const std::vector<MatchInput>& matches);

// Orders a run of players level on points by head-to-head results, recursively.
void resolveTie(std::span<Standing> run, const std::vector<MatchInput>& matches, int64_t depth);

}  // namespace quelvas::standings
