#include <cstdio>

#include "monitor/startup.h"

int main() {
  // Line-buffered even into a pipe or a log file, so that every finished
  // line is there at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return oculix::RunOculix();
}
