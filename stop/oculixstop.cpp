// oculixstop: asks a running oculix in this folder to shut down by creating
// the empty close control file.
#include <cstdio>
#include <fstream>

int main() {
  std::ofstream file("closeoculixfile", std::ios::out | std::ios::trunc);
  if (file.is_open()) {
    std::puts("Termination Message to Oculix Sent..!");
    file.close();
  } else {
    std::puts("Cannot Send Message to Oculix..!");
  }
  return 0;
}
