#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "core/cmd/quelvas-core/run.hpp"

int main(int argc, char** argv) {
  // Large changes (a bracket of many players) free a lot of small blocks at
  // once; handing that memory back to the kernel every time costs more than
  // the change itself. Keep it for the next request instead.
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  int status = quelvas::cmd::programMain(argc, argv);
  // A request still running past the shut-down limit may be left behind on
  // purpose; end at once rather than run static destructors under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
