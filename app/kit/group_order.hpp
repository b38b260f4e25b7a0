#pragma once
// The one order of a category's groups in the window: the draw's. The draw
// names its groups "Grupo A" … "Grupo Z", "Grupo AA" … "Grupo AZ", "Grupo
// BA" …, so from the 27th group on the order of the names as text ("Grupo
// AA" before "Grupo B") is not the draw's; every list of groups the window
// reads is put in this order once, where it is read.
#include <optional>
#include <string_view>
#include <vector>

#include "core/wire/records.hpp"

namespace quelvas::kit {

// The place of a group in the draw, from 0 ("Grupo A" 0, "Grupo Z" 25,
// "Grupo AA" 26); nothing for a name the draw does not give.
std::optional<int64_t> drawIndex(std::string_view name);

// Whether the group named `a` comes before the one named `b`: drawn names by
// their place, before any other name; two other names keep their order.
bool drawnBefore(std::string_view a, std::string_view b);

// The groups (and the standings' groups) in the draw's order; names the
// draw does not give keep the order they came in, after the drawn ones.
void putInDrawOrder(std::vector<wire::Group>& groups);
void putInDrawOrder(wire::Standings& standings);

}  // namespace quelvas::kit
