// Call log of the fake modules: one line per call, appended to the file
// named by FAKE_MODULE_LOG (nothing when unset).
#pragma once

#include <cstdio>
#include <cstdlib>

inline void FakeLog(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#include <cstdarg>

inline void FakeLog(const char* format, ...) {
  const char* path = std::getenv("FAKE_MODULE_LOG");
  if (path == nullptr || path[0] == '\0') return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}
