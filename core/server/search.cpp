#include "core/server/search.hpp"

#include <utf8proc.h>

namespace quelvas::server {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the character that begins at `at` ends.
size_t nextChar(std::string_view s, size_t at) {
  ++at;
  while (at < s.size() && continuation(s[at])) ++at;
  return at;
}

// Whether `run` (with "_" for any one character) matches `text` from `at`;
// where the match ends, or npos.
size_t matchAt(std::string_view run, std::string_view text, size_t at) {
  for (size_t r = 0; r < run.size();) {
    if (at >= text.size()) return std::string_view::npos;
    if (run[r] == '_') {
      at = nextChar(text, at);
      ++r;
      continue;
    }
    // A literal byte; a whole character's bytes follow one another.
    if (run[r] != text[at]) return std::string_view::npos;
    ++r;
    ++at;
  }
  return at;
}

}  // namespace

std::string fold(std::string_view s) {
  constexpr auto kOptions =
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // most of a name is plain ASCII
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++i;
      continue;
    }
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      out += s[i++];
      continue;
    }
    i += static_cast<size_t>(n);
    // The character's canonical decomposition, case folded, marks dropped
    // (a lone combining mark gives nothing).
    utf8proc_int32_t parts[8];
    int boundclass = UTF8PROC_BOUNDCLASS_START;
    auto m = utf8proc_decompose_char(cp, parts, 8, kOptions, &boundclass);
    if (m < 0 || m > 8) {
      parts[0] = cp;
      m = 1;
    }
    for (utf8proc_ssize_t k = 0; k < m; ++k) {
      utf8proc_uint8_t buf[4];
      auto len = utf8proc_encode_char(parts[k], buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    }
  }
  return out;
}

SearchPattern::SearchPattern(std::string_view folded) {
  for (size_t at = 0; at <= folded.size();) {
    size_t pct = folded.find('%', at);
    if (pct == std::string_view::npos) pct = folded.size();
    if (pct > at) runs_.emplace_back(folded.substr(at, pct - at));
    at = pct + 1;
  }
}

bool SearchPattern::matches(std::string_view text) const {
  // Each run at its first place after the one before: an earlier place never
  // leaves less room for the runs that follow.
  size_t from = 0;
  for (const auto& run : runs_) {
    size_t end = std::string_view::npos;
    if (run.find('_') == std::string::npos) {
      size_t at = text.find(run, from);
      if (at != std::string_view::npos) end = at + run.size();
    } else {
      for (size_t at = from; at < text.size() && end == std::string_view::npos; at = nextChar(text, at)) {
        end = matchAt(run, text, at);
      }
    }
    if (end == std::string_view::npos) return false;
    from = end;
  }
  return true;
}

}  // namespace quelvas::server
