#pragma once
// The one order of a category's groups: the draw's. The draw names its groups
// "Grupo A" … "Grupo Z", "Grupo AA", "Grupo AB", … (spreadsheet columns), so
// by text "Grupo AA" would come before "Grupo B". Every list, table, sheet and
// the bracket's seeding sort groups by this rule (the store offers it to SQL
// as the collation "group_order"); header-only so that the store, which links
// no engine library, can use it.
//
// The rule, a total order:
//   1. Names the draw makes ("Grupo " and upper-case letters A to Z) come
//      first, in the draw's order: fewer letters first, then by letters.
//   2. Any other name (one written on the online side, for example) comes
//      after them, in natural order: runs of digits compare by their value
//      ("Grupo 2" before "Grupo 10"), everything else byte by byte.
//   3. Names still equal by these rules ("Grupo 01" and "Grupo 1") are put in
//      byte order, so no two different names ever tie.
#include <string_view>

namespace quelvas::groups {

namespace orderdetail {

// The letters of a name the draw makes ("Grupo " then A-Z), or empty.
constexpr std::string_view drawLetters(std::string_view name) {
  constexpr std::string_view prefix = "Grupo ";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return {};
  std::string_view letters = name.substr(prefix.size());
  for (char c : letters) {
    if (c < 'A' || c > 'Z') return {};
  }
  return letters;
}

constexpr bool digit(char c) { return c >= '0' && c <= '9'; }

constexpr int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Natural order: digit runs by value (leading zeros ignored), other bytes as
// unsigned bytes; 0 when equal by that rule.
constexpr int natural(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y); c != 0) return sign(c);
      i = ei;
      j = ej;
      continue;
    }
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace orderdetail

// Negative when group name a comes before b, 0 when they are the same text,
// positive when after.
constexpr int compareNames(std::string_view a, std::string_view b) {
  using namespace orderdetail;
  std::string_view la = drawLetters(a), lb = drawLetters(b);
  if (!la.empty() || !lb.empty()) {
    if (la.empty()) return 1;
    if (lb.empty()) return -1;
    if (la.size() != lb.size()) return la.size() < lb.size() ? -1 : 1;
    return sign(la.compare(lb));
  }
  if (int c = natural(a, b); c != 0) return c;
  return sign(a.compare(b));
}

// For sorting: true when group name a comes before b.
struct NameOrder {
  constexpr bool operator()(std::string_view a, std::string_view b) const { return compareNames(a, b) < 0; }
};

}  // namespace quelvas::groups
