// Text helpers for the settings step: case folding of keys and reading the
// digits of a value as a number.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace oculix {

// A copy of `text` with a-z made upper case; every other byte, those from
// 128 up included, is copied unchanged. No locale is consulted.
std::string ToUpperCopy(const std::string& text);

// All decimal digits of `text`, in their order, read as one decimal number;
// every other character is skipped, so "-5" gives 5, "2.5" gives 25 and a
// text without digits gives 0. The sum wraps modulo 2^32 and is returned as
// a signed 32-bit number.
int32_t DigitsToNumber(const std::string& text);

// `text` without the blanks and tabs at its ends.
std::string TrimBlanks(const std::string& text);

// `text` without the double quotes that enclose it whole ("\"a,b\"" gives
// "a,b"); any other text, "\"a\" \"b\"" included, as it is.
std::string Unquoted(const std::string& text);

}  // namespace oculix
