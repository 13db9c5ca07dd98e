// The program's one text type: up to 255 one-byte characters, held by value.
// Assigning or joining past the capacity keeps the first characters, as the
// game's own files expect; nothing here touches the heap.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct ShortString {
  std::uint8_t length = 0;        // characters in use, 0 to 255
  unsigned char chars[255] = {};  // chars[0] is the first character
};

constexpr int kShortStringCapacity = 255;

// Text from a C++ string, cut to the capacity.
inline ShortString Str(std::string_view text) {
  ShortString s;
  std::size_t n = text.size() < 255 ? text.size() : 255;
  std::memcpy(s.chars, text.data(), n);
  s.length = static_cast<std::uint8_t>(n);
  return s;
}

// The character at a 1-based position; 0 outside the text.
inline unsigned char CharAt(const ShortString& s, int position) {
  return (position >= 1 && position <= s.length) ? s.chars[position - 1] : 0;
}

// Appends one character; a character that would be the 256th is lost.
inline void AppendChar(ShortString& s, unsigned char c) {
  if (s.length < 255) s.chars[s.length++] = c;
}

// a followed by the n characters at b, cut at 255 characters.
inline ShortString Concat(const ShortString& a, const unsigned char* b, std::size_t n) {
  ShortString s = a;
  const std::size_t room = 255 - static_cast<std::size_t>(a.length);
  if (n > room) n = room;
  std::memcpy(s.chars + s.length, b, n);
  s.length = static_cast<std::uint8_t>(s.length + n);
  return s;
}

// a followed by b, cut at 255 characters.
inline ShortString Concat(const ShortString& a, const ShortString& b) { return Concat(a, b.chars, b.length); }

inline ShortString Concat(const ShortString& a, std::string_view b) {
  return Concat(a, reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

inline std::string_view View(const ShortString& s) {
  return {reinterpret_cast<const char*>(s.chars), s.length};
}

inline std::string ToStd(const ShortString& s) { return std::string(View(s)); }

// Equal in length and in every character; bytes past the length do not count.
inline bool operator==(const ShortString& a, const ShortString& b) { return View(a) == View(b); }

// The program's one upper-case rule: a to z become A to Z; every other code,
// 128 to 255 included, stays, as the PC's own upper-casing of names did.
inline unsigned char UpperCaseChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

inline ShortString UpperCaseText(ShortString text) {
  for (int i = 0; i < text.length; ++i) text.chars[i] = UpperCaseChar(text.chars[i]);
  return text;
}
