// Pieces of text joined into a fixed buffer, and numbers as hexadecimal
// digits: the names of files the start opens, made without the C library's
// formatting, whose code and tables would be paged in for them alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

// The pieces one after another in out (size bytes, NUL-terminated, as much
// as fits): their whole length, as snprintf counts it, so a result of size
// or more means they did not fit.
inline std::size_t JoinText(char* out, std::size_t size, std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (const std::string_view piece : pieces) {
    if (length < size) {
      const std::size_t room = size - 1 - length;
      std::memcpy(out + length, piece.data(), piece.size() < room ? piece.size() : room);
    }
    length += piece.size();
  }
  if (size > 0) out[length < size ? length : size - 1] = '\0';
  return length;
}

// Room for a 64-bit number's hexadecimal digits.
constexpr std::size_t kHexDigitsBytes = 17;

// n in lower-case hexadecimal, without leading zeros ("0" for 0), as %llx
// writes it, in digits; the text.
inline std::string_view HexDigits(unsigned long long n, char (&digits)[kHexDigitsBytes]) {
  std::size_t at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[n & 15];
    n >>= 4;
  } while (n != 0);
  return {digits + at, sizeof digits - at};
}
