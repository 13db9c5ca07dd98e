// The UTF-8 decoder, fed a byte at a time as the key decoder feeds it: a
// byte that breaks a character is fed again on its own, as a new start.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/utf8.h"

namespace {

constexpr char32_t kBroken = 0xFFFFFFFF;  // stands for a kBroken step in the cases

std::vector<char32_t> Decode(std::string_view bytes) {
  std::vector<char32_t> out;
  Utf8Decoder d;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const bool inside = d.left > 0;
    char32_t cp = 0;
    Utf8Step step = FeedUtf8(d, b, cp);
    if (step == Utf8Step::kBroken) {
      out.push_back(kBroken);
      if (!inside) continue;
      step = FeedUtf8(d, b, cp);
      if (step == Utf8Step::kBroken) out.push_back(kBroken);
    }
    if (step == Utf8Step::kDone) out.push_back(cp);
  }
  if (d.left > 0) out.push_back(kBroken);  // cut off at the end
  return out;
}

struct Case {
  const char* name;
  std::string_view bytes;
  std::vector<char32_t> want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Utf8Decoding : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Decoding, GivesTheCodePointsAndBreaksWhereTheBytesDo) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().want);
}

const Case kCases[] = {
    {"Ascii", "A~\x7F", {'A', '~', 0x7F}},
    {"TwoBytes", "\xC2\x80\xC3\xA9\xDF\xBF", {0x80, 0xE9, 0x7FF}},
    {"ThreeBytes", "\xE0\xA0\x80\xE2\x96\x88\xEF\xBF\xBF", {0x800, 0x2588, 0xFFFF}},
    {"FourBytes", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", {0x10000, 0x1F600, 0x10FFFF}},
    {"BesideTheSurrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
    {"OverlongTwoBytes", "\xC0\x80\xC1\xBF", {kBroken, kBroken, kBroken, kBroken}},
    {"OverlongThreeBytes", "\xE0\x9F\xBF", {kBroken, kBroken, kBroken}},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", {kBroken, kBroken, kBroken, kBroken}},
    {"Surrogate", "\xED\xA0\x80", {kBroken, kBroken, kBroken}},
    {"PastTheLastCodePoint", "\xF4\x90\x80\x80", {kBroken, kBroken, kBroken, kBroken}},
    {"NoLeadByte", "\xF5\xFF\x80", {kBroken, kBroken, kBroken}},
    {"CutShortByAscii",
     "\xE2\x96"
     "A",
     {kBroken, 'A'}},
    {"CutShortByALead", "\xC3\xC3\xA9", {kBroken, 0xE9}},
    {"CutOffAtTheEnd", "a\xF0\x9F\x98", {'a', kBroken}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Decoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
