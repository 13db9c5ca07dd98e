#include <gtest/gtest.h>

#include <string_view>

#include "console/cp437.h"

namespace {

// Decodes one well-formed UTF-8 character that fills the whole text, or
// gives -1: overlong forms, surrogates, stray or missing bytes.
long DecodeOne(std::string_view s) {
  if (s.empty()) return -1;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t n = b(0) < 0x80                    ? 1
                  : b(0) >= 0xC2 && b(0) <= 0xDF ? 2
                  : b(0) >= 0xE0 && b(0) <= 0xEF ? 3
                  : b(0) >= 0xF0 && b(0) <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || s.size() != n) return -1;
  long cp = n == 1 ? b(0) : b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

TEST(Cp437, SpotChecks) {
  struct {
    int code;
    std::string_view glyph;
    char ascii;
  } const cases[] = {
      {0, " ", ' '},   {1, "☺", 'o'},   {3, "♥", '*'},   {13, "♪", 'd'},  {27, "←", '<'},
      {65, "A", 'A'},  {127, "⌂", '^'}, {130, "é", 'e'}, {176, "░", '#'}, {179, "│", '|'},
      {196, "─", '-'}, {201, "╔", '+'}, {219, "█", '#'}, {225, "ß", 'B'}, {255, "\u00a0", ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437Utf8(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
    EXPECT_EQ(Cp437Ascii(static_cast<std::uint8_t>(c.code)), c.ascii) << c.code;
  }
}

TEST(Cp437, EveryGlyphIsOneCharacterAndNoControl) {
  for (int code = 0; code < 256; ++code) {
    long cp = DecodeOne(Cp437Utf8(static_cast<std::uint8_t>(code)));
    EXPECT_GE(cp, 0x20) << code;
    EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << code;
    if (code >= 32 && code <= 126) {
      EXPECT_EQ(cp, code);
    }
  }
}

TEST(Cp437, EveryAsciiStandInIsPrintable) {
  for (int code = 0; code < 256; ++code) {
    char c = Cp437Ascii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 32 && c <= 126) << code;
    if (code >= 32 && code <= 126) {
      EXPECT_EQ(c, code);
    }
  }
}

TEST(Cp437, FromUnicodeInvertsTheGlyphs) {
  for (int code = 1; code < 256; ++code) {  // 0's blank is 32's
    long cp = DecodeOne(Cp437Utf8(static_cast<std::uint8_t>(code)));
    ASSERT_GE(cp, 0) << code;
    EXPECT_EQ(Cp437FromUnicode(static_cast<char32_t>(cp)), code) << code;
  }
  EXPECT_EQ(Cp437FromUnicode(U' '), 32);
  EXPECT_EQ(Cp437FromUnicode(U'\r'), -1);
  EXPECT_EQ(Cp437FromUnicode(0x7F), -1);
  EXPECT_EQ(Cp437FromUnicode(0x85), -1);
  EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
  EXPECT_EQ(Cp437FromUnicode(0x10FFFF), -1);
}

}  // namespace
