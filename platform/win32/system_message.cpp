/*
 * Asks the system for an error's text, strips its tail and falls back to the number when nothing
 * is left.
 */
#include "platform/win32/system_message.h"

#include <windows.h>

#include <string>

namespace oculix {

std::string SystemMessage(unsigned long error) {
  char* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast; inserts stay
  // unexpanded because no arguments are passed.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  // The system ends its words with a blank or a line end.
  while (!message.empty() &&
         (message.back() == ' ' || message.back() == '\r' ||
          message.back() == '\n' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(error);
  return message;
}

}  // namespace oculix
