#pragma once
#include <span>
#include <string_view>

namespace quelvas::embed {

// One file compiled into the executable (see cmake/embed.cmake).
struct File {
  std::string_view name;
  std::string_view data;
};

}  // namespace quelvas::embed
