#pragma once
// The player catalog's search: names compared without case or accents, and
// the search text read as a pattern of LIKE between two "%".
#include <string>
#include <string_view>
#include <vector>

namespace quelvas::server {

// Text as the catalog search compares it: case folded and stripped of
// accents and other combining marks, whatever its normal form (a composed
// "Ñ" and an "N" followed by a combining tilde both give "n"). Bytes that are
// not UTF-8 are kept as they are.
std::string fold(std::string_view text);

// A folded search text as LIKE reads it within "%…%": "%" stands for any run
// of characters (none included) and "_" for exactly one.
class SearchPattern {
 public:
  explicit SearchPattern(std::string_view folded);
  // Whether the folded `text` holds the pattern.
  bool matches(std::string_view text) const;

 private:
  // The runs between "%", empty ones left out; each may hold "_".
  std::vector<std::string> runs_;
};

}  // namespace quelvas::server
