/*
 * Turns a StatusCode into a short fixed name through a switch.
 */
#include "platform/status.h"

namespace oculix {

const char* StatusCodeText(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return "ok";
    case StatusCode::kNotFound:
      return "not found";
    case StatusCode::kRefused:
      return "refused";
    case StatusCode::kNoSpace:
      return "no space";
    case StatusCode::kIoError:
      return "I/O error";
    // Leaves for the final return, which also answers for values outside the enum.
    case StatusCode::kFailed:
      break;
  }
  return "failed";
}

}  // namespace oculix
