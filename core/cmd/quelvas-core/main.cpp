#include <cstdio>
#include <cstdlib>

#include "core/cmd/quelvas-core/run.hpp"

int main(int argc, char** argv) {
  int status = quelvas::cmd::programMain(argc, argv);
  // A request still running past the shut-down limit may be left behind on
  // purpose; end at once rather than run static destructors under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
