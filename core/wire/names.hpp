#pragma once
// What a one-line name must hold to show at all, shared by the core (which
// refuses a name that shows nothing) and the application (whose forms count
// the letters that show).
#include <cstddef>
#include <string_view>

namespace quelvas::wire {

// Whether the code point draws nothing on its own: white space, a control
// character, a format character (U+200B, U+200C, U+200D, U+2060, U+FEFF,
// the direction marks, ...) or another default-ignorable code point (the
// variation selectors, the Hangul fillers, the tags), or the braille blank
// U+2800, a symbol with no dots.
bool drawsNothing(char32_t cp);

// Whether the code point draws something by itself: not one of the above and
// not a combining mark (U+0301, U+0308, U+0327, ...), which shows only on a
// base before it.
bool drawsOnItsOwn(char32_t cp);

// Whether the UTF-8 text holds a code point that draws on its own (a byte
// that is not UTF-8 counts as one), so a mark with nothing to sit on, alone
// or after spaces, shows nothing.
bool showsSomething(std::string_view utf8);

}  // namespace quelvas::wire
