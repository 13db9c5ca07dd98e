#include <gtest/gtest.h>

#include <string_view>

#include "console/cp437.h"
#include "console/utf8.h"

namespace {

// The code point of a text that is one whole UTF-8 character, else -1.
long DecodeOne(std::string_view s) {
  Utf8Decoder d;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = 0;
    const Utf8Step step = FeedUtf8(d, static_cast<unsigned char>(s[i]), cp);
    if (step == Utf8Step::kBroken) return -1;
    // A character that ends before the last byte has more text after it, which gives -1. "é" is
    // two bytes, C3 A9, so it ends at i = 1 with size 2 and gives 0xE9.
    if (step == Utf8Step::kDone) return i + 1 == s.size() ? static_cast<long>(cp) : -1;
  }
  return -1;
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
    // Passing for the whole loop also proves that no two codes from 1 to 255 share a glyph, since
    // one code point gives back one code.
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
