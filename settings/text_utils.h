// Text helpers of the settings step alone: reading the digits of a value as
// a number and unquoting a value (case and blanks: text/ascii_text.h).
//
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oculix {

// All decimal digits of `text`, in their order, read as one decimal number;
// every other character is skipped, so "-5" gives 5, "2.5" gives 25 and a
// text without digits gives 0. The sum wraps modulo 2^32 and is returned as
// a signed 32-bit number.
int32_t DigitsToNumber(const std::string& text);

// `text` without the double quotes that enclose it whole ("\"a,b\"" gives
// "a,b"); any other text, "\"a\" \"b\"" included, as it is.
std::string Unquoted(std::string_view text);

}  // namespace oculix
