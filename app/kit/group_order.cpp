/*
 * Orders groups by the number their letters spell, not by their text. Both sorts share
 * drawnBefore(), which relies on drawIndex() to tell drawn names from others.
 */
#include "app/kit/group_order.hpp"

#include <algorithm>
#include <limits>

namespace quelvas::kit {

namespace {
constexpr std::string_view kPrefix = "Grupo ";
}  // namespace

std::optional<int64_t> drawIndex(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view letters = name.substr(kPrefix.size());
  // Eight letters already count past any draw; more would overflow.
  if (letters.empty() || letters.size() > 8) return std::nullopt;
  // Letters counted as A = 1 … Z = 26 at each place ("AA" = 27).
  int64_t n = 0;
  // "BA" gives 2, then 2 * 26 + 1 = 53, so its index is 52.
  for (char c : letters) {
    if (c < 'A' || c > 'Z') return std::nullopt;
    n = n * 26 + (c - 'A' + 1);
  }
  return n - 1;
}

bool drawnBefore(std::string_view a, std::string_view b) {
  // Beyond any index eight letters can give. Two other names compare equal, and the stable sorts
  // below then keep their order.
  constexpr int64_t kOther = std::numeric_limits<int64_t>::max();
  return drawIndex(a).value_or(kOther) < drawIndex(b).value_or(kOther);
}

void putInDrawOrder(std::vector<wire::Group>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return drawnBefore(a.name, b.name); });
}

void putInDrawOrder(wire::Standings& standings) {
  std::stable_sort(standings.groups.begin(), standings.groups.end(),
                   [](const auto& a, const auto& b) { return drawnBefore(a.name, b.name); });
}

}  // namespace quelvas::kit
