#pragma once
// Seed order of a single-elimination bracket.
#include <cstdint>
#include <vector>

#include "core/contract/error.hpp"

namespace quelvas::seeding {

// Seed order for n entrants (2 <= n <= 256): P entries, P the smallest power
// of two >= n. Entry i is the 0-based seed index placed in the i-th
// first-round place from the top, or -1 for a bye.
// Errors: "n must be >= 2, got %d", "n too large: %d (max 256)".
Result<std::vector<int64_t>> ITTF(int64_t n);

}  // namespace quelvas::seeding
