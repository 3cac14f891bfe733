#include "monitor/startup.h"
#include "platform/platform.h"

int main() {
  oculix::LineBufferStandardOutput();
  return oculix::RunOculix();
}
