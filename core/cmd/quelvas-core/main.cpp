#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "core/cmd/quelvas-core/run.hpp"

int main(int argc, char** argv) {
  // The HTTP server has a pool of 32 threads; by default each that ever
  // allocates gets its own malloc arena, and each arena keeps up to twice its
  // largest freed block (an answer of a megabyte) for itself: tens of
  // megabytes that no other thread can reuse. A few shared arenas keep the
  // reuse without the waste.
  mallopt(M_ARENA_MAX, 4);
  int status = quelvas::cmd::programMain(argc, argv);
  // A request still running past the shut-down limit may be left behind on
  // purpose; end at once rather than run static destructors under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
