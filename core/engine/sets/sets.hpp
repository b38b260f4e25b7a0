#pragma once
// The rule of one finished table-tennis set, shared by the core (which checks
// every set of a result it stores) and the application (which checks each row
// of the result sheet as it is typed). Each side words the fault in its own
// language; the rule itself lives only here.
//
// A set is valid when one player reaches 11 with the other at 9 or less, or
// when the winner has more than 11 and leads by exactly 2 (12-10, 13-11 ...).
// The rule does not check the range of the points (the callers keep them
// within 0 to 99); it never overflows, whatever the values.
#include <cstdint>

namespace quelvas::sets {

// What is wrong with a set, tested in this order; the first that applies wins.
enum class Fault {
  none,           // a valid, finished set
  tie,            // both players have the same points
  winnerUnder11,  // the winner has 10 points or fewer
  elevenByOne,    // 11-10: at 11 the winner needs a lead of 2
  marginNotTwo,   // past 11 the winner must lead by exactly 2
};

// Classifies the points of one set. Symmetric: the order of the two players
// does not matter.
constexpr Fault classify(int64_t p1, int64_t p2) noexcept {
  if (p1 == p2) return Fault::tie;
  const int64_t winner = p1 > p2 ? p1 : p2;
  const int64_t loser = p1 > p2 ? p2 : p1;
  if (winner <= 10) return Fault::winnerUnder11;
  if (winner == 11) return loser <= 9 ? Fault::none : Fault::elevenByOne;
  return loser == winner - 2 ? Fault::none : Fault::marginNotTwo;
}

// The loser's points of a set (the smaller of the two), which the 11-10
// fault names.
constexpr int64_t loserPoints(int64_t p1, int64_t p2) noexcept { return p1 < p2 ? p1 : p2; }

}  // namespace quelvas::sets
