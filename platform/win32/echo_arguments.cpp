// echo_arguments: a stand-in program for the checks of the Win32 platform.
// Writes its arguments, one a line, and then its working folder into
// "arguments.txt" in its working folder.
//
//   echo_arguments [ARGUMENT...]
//   echo_arguments --environment NAME   writes the variable's value instead
//   echo_arguments --sleep MS           writes nothing and ends after MS ms
//   echo_arguments --watch-stop         watches for stop requests (Ctrl+C)
//   echo_arguments --serve PIDFILE      a server: says a line on standard
//                                       error, lets go of it, writes its
//                                       process id into PIDFILE, waits
//   echo_arguments --hold PIDFILE       the same, but keeps standard error
//   echo_arguments --refuse CODE        a server that cannot serve: says
//                                       why on standard error, ends with CODE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--sleep") == 0) {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--watch-stop") == 0) {
    // Says when the first request came; the second must end us at once,
    // long before the pause is over.
    oculix::LineBufferStandardOutput();
    oculix::Platform& platform = oculix::NativePlatform();
    platform.WatchStopRequests();
    std::puts("watching");
    for (int i = 0; i < 6000 && !platform.StopRequested(); ++i) Sleep(10);
    if (!platform.StopRequested()) return 3;
    std::puts("stop requested");
    Sleep(30000);
    return 4;
  }
  const bool serve = argc == 3 && std::strcmp(argv[1], "--serve") == 0;
  if (serve || (argc == 3 && std::strcmp(argv[1], "--hold") == 0)) {
    std::fputs("Server: warming up\n", stderr);
    std::fflush(stderr);
    if (serve) std::freopen("NUL", "w", stderr);
    std::FILE* pid = std::fopen(argv[2], "wb");
    if (pid == nullptr) return 2;
    std::fprintf(pid, "%lu\n", GetCurrentProcessId());
    std::fclose(pid);
    Sleep(60000);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--refuse") == 0) {
    std::fputs("Server: first line\nServer: the port is taken\n", stderr);
    return std::atoi(argv[2]);
  }
  std::FILE* file = std::fopen("arguments.txt.tmp", "wb");
  if (file == nullptr) return 2;
  if (argc == 3 && std::strcmp(argv[1], "--environment") == 0) {
    const char* value = std::getenv(argv[2]);
    std::fprintf(file, "%s\n", value != nullptr ? value : "(unset)");
  } else {
    for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    std::fprintf(file, "%s\n", folder);
  }
  std::fclose(file);
  // Whole or not at all for the reader, who may hold the old one a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExA("arguments.txt.tmp", "arguments.txt",
                    MOVEFILE_REPLACE_EXISTING)) {
      return 0;
    }
    Sleep(20);
  }
  return 2;
}
