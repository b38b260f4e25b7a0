#pragma once
// Single-elimination brackets and the separation of
// group mates.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/error.hpp"

namespace quelvas::bracket {

// Place sources (the values of bracket_matches.p1_source / p2_source).
inline constexpr std::string_view kSourceSeed = "seed";
inline constexpr std::string_view kSourceGroupWinner = "group_winner";  // SourceRef: group id
inline constexpr std::string_view kSourceBracketWinner = "bracket_winner";
inline constexpr std::string_view kSourceBye = "bye";
inline constexpr std::string_view kSourcePlayInWinner = "play_in_winner";
inline constexpr std::string_view kSourceBracketLoser = "bracket_loser";

// Round number of the third-place match added by the bracket service.
inline constexpr int64_t kThirdPlaceRound = 999;

// One place of the first round. An empty Source counts as "seed".
struct Entrant {
  int64_t Seed = 0;       // 1 is the best; -1 for a bye and a play-in winner's place
  std::string ID;         // empty when no known player
  std::string Source;
  std::string SourceRef;  // group id or match reference; empty when none
  friend bool operator==(const Entrant&, const Entrant&) = default;
};

struct Match {
  int64_t Round = 0;     // 0 play-in, 1 .. Rounds (final)
  int64_t Position = 0;  // from 1, top of the bracket first
  std::string P1;
  std::string P2;
  std::string P1Source;
  std::string P2Source;
  std::string P1SourceRef;
  std::string P2SourceRef;
  friend bool operator==(const Match&, const Match&) = default;
};

struct Bracket {
  int64_t Rounds = 0;          // log2 of the bracket size
  std::vector<Match> Matches;  // round after round, by ascending position
};

struct MainBracketResult {
  int64_t Rounds = 0;
  std::vector<Match> Matches;  // play-in matches first, then the bracket's
  bool HasPlayIn = false;
  int64_t PlayInCount = 0;
  int64_t ByeCount = 0;  // first-round places whose source is "bye"
  int64_t ActualSize = 0;
};

// "R%dM%d".
std::string matchRef(int64_t round, int64_t position);

// The title the organiser sees over a round: "3er lugar", "Repechaje",
// "Final", "Semifinal", "Cuartos de final", "Octavos de final",
// "Dieciseisavos de final" or "Ronda %d"; `total` is the final's round.
std::string roundLabel(int64_t round, int64_t total);

// Placeholders.
Entrant byeEntrant();
Entrant playInWinnerEntrant(int64_t position);               // of R0M<position>
Entrant bracketWinnerEntrant(int64_t round, int64_t position);

// Bracket of the next power of two for entrants in seed order (list position
// decides, the Seed field is not read). Errors: "need at least 2 entrants, got
// %d" and those of seeding::ITTF.
Result<Bracket> GenerateSingleElim(const std::vector<Entrant>& entrants);

// Bracket of size targetSize (a power of two), with a play-in round 0 when
// there are more entrants and byes when fewer. Entrants are ordered by Seed.
// Errors, checked in this order: "need at least 2 entrants, got %d",
// "target_size must be >= 2, got %d", "target_size must be a power of 2, got %d",
// "too many entrants (%d) for target_size %d (max %d)".
Result<MainBracketResult> GenerateMainBracket(const std::vector<Entrant>& entrants, int64_t targetSize);

// Common builder: exactly n entrants (byes and play-in winners in place).
// Error: "internal: expected %d entrants, got %d" and those of seeding::ITTF.
Result<Bracket> generateInternal(const std::vector<Entrant>& entrants, int64_t n);

// True when n > 0 has a single bit set.
bool isPowerOf2(int64_t n);

// --- Keeping group mates apart ---

// Tier of a place from its seed index: -1 bye, 0 seed 1, else bit length.
int64_t bandaDeSeed(int64_t seedIndex);
// Smallest k >= 1 with i / 2^k == j / 2^k.
int64_t rondaDeEncuentro(int64_t i, int64_t j);
// 2^(rounds - k).
int64_t penalizacion(int64_t k, int64_t rounds);
// The group of a place: SourceRef of a "group_winner" with a SourceRef, else empty (none).
std::string_view grupoDe(const Entrant& e);
// Cost of place i: sum of penalties against every other place of its group.
int64_t costoDePuesto(const std::vector<Entrant>& places, size_t i, int64_t rounds);
// Total cost: the penalties over every pair of group mates.
int64_t costoSeparacion(const std::vector<Entrant>& places, int64_t rounds);
// Change of the total cost if places i and j swapped their entrants.
int64_t deltaIntercambio(const std::vector<Entrant>& places, size_t i, size_t j, int64_t rounds);
// True when places i and j may swap: both movable group qualifiers of the same
// tier, and either both or neither face a bye in round 1 (so byes stay put).
bool intercambiable(const std::vector<Entrant>& places, const std::vector<int64_t>& seedOrder, size_t i, size_t j);
// The local search (at most 64 passes), in place. Returns true when it ended on
// a pass without a swap.
bool mejoraLocal(std::vector<Entrant>& places, const std::vector<int64_t>& seedOrder, int64_t rounds);

// Rearranges group qualifiers within their tiers so that group mates meet as
// late as possible (local search plus kick rounds). Returns a new list.
std::vector<Entrant> separarPorGrupo(const std::vector<Entrant>& places, const std::vector<int64_t>& seedOrder,
                                     int64_t rounds);

}  // namespace quelvas::bracket
