#include "monitor/monitor.h"
#include "platform/platform.h"

int main() {
  oculix::LineBufferStandardOutput();
  oculix::Monitor monitor(oculix::NativePlatform());
  return monitor.Run();
}
