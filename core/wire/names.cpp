/*
 * Decides whether a name would be visible by decoding its UTF-8 one code point at a time and
 * classifying each through utf8proc, stopping at the first that draws on its own.
 */
#include "core/wire/names.hpp"

#include <utf8proc.h>

namespace quelvas::wire {

bool drawsNothing(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  // Unicode files it as a symbol (So), so the category switch below would miss it.
  if (cp == 0x2800) return true;  // braille pattern blank
  auto c = static_cast<utf8proc_int32_t>(cp);
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS: return true;
    default: break;
  }
  // Default_Ignorable_Code_Point, unassigned ones included.
  return utf8proc_get_property(c)->ignorable;
}

bool drawsOnItsOwn(char32_t cp) {
  if (cp > 0x10FFFF) return true;
  if (drawsNothing(cp)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: return false;
    default: return true;
  }
}

bool showsSomething(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data() + i),
                              static_cast<utf8proc_ssize_t>(utf8.size() - i), &cp);
    // Malformed bytes give a negative count, which must not reach the advance of i.
    if (n <= 0) return true;
    if (drawsOnItsOwn(static_cast<char32_t>(cp))) return true;
    i += static_cast<size_t>(n);
  }
  // Empty text ends here too, as does a space then U+0301 (20 CC 81): i goes 0, 1, 3.
  return false;
}

}  // namespace quelvas::wire
