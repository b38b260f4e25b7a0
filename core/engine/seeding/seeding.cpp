/*
 * Builds the seed order by doubling a two-place bracket until it holds every entrant, then turns
 * the seeds that do not exist into byes.
 */
#include "core/engine/seeding/seeding.hpp"

#include <string>

namespace quelvas::seeding {

Result<std::vector<int64_t>> ITTF(int64_t n) {
  if (n < 2) return contract::fail(Error::plain("n must be >= 2, got " + std::to_string(n)));
  int64_t p = 1;
  while (p < n) p *= 2;
  if (p > 256) return contract::fail(Error::plain("n too large: " + std::to_string(n) + " (max 256)"));
  std::vector<int64_t> order{0, 1};
  order.reserve(static_cast<size_t>(p));
  while (static_cast<int64_t>(order.size()) < p) {
    const int64_t d = static_cast<int64_t>(order.size()) * 2;
    std::vector<int64_t> next;
    next.reserve(static_cast<size_t>(d));
    for (size_t j = 0; j < order.size(); ++j) {
      const int64_t e = order[j];
      // Each entry is paired with its complement to d - 1, the side alternating: 0, 1 becomes 0,
      // 3, 2, 1.
      if (j % 2 == 0) {
        next.push_back(e);
        next.push_back(d - 1 - e);
      } else {
        next.push_back(d - 1 - e);
        next.push_back(e);
      }
    }
    order = std::move(next);
  }
  // For n = 6 the order of 8 loses seeds 7 and 6, which gives byes to seeds 0 and 1.
  for (auto& e : order) {
    if (e >= n) e = -1;
  }
  return order;
}

}  // namespace quelvas::seeding
