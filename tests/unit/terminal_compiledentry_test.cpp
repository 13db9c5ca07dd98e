#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/compiledentry.h"

namespace {

// ===== Filling parameters ==================================================

struct FillCase {
  const char* s;
  int p1, p2;
  const char* filled;  // nullptr: refused
};

const FillCase kFills[] = {
    {"\x1b[%i%p1%d;%p2%dH", 4, 9, "\x1b[5;10H"},
    {"\x1b[%p1%dA", 3, 0, "\x1b[3A"},
    // xterm-256color's setaf, each of its three branches.
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 1, 0, "\x1b[31m"},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 9, 0, "\x1b[91m"},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 200, 0, "\x1b[38;5;200m"},
    // A nested condition in the branch not taken is skipped whole.
    {"%?%p1%t%?%p2%tA%eB%;%eC%;", 0, 1, "C"},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;", 1, 0, "B"},
    // A character constant that is a % does not start a part when skipped.
    {"%?%p1%t%'%'%c%eN%;", 0, 0, "N"},
    // Conversions and their flags, width and precision.
    {"%p1%02d", 5, 0, "05"},
    {"%p1%:-3d|", 5, 0, "5  |"},
    {"%p1%:+d", 5, 0, "+5"},
    {"%p1%3d", -5, 0, " -5"},
    {"%p1%.3d", 7, 0, "007"},
    {"%p1%x %p1%X %p1%#x %p1%o %p1%#o", 255, 0, "ff FF 0xff 377 0377"},
    // Arithmetic, logic and variables.
    {"%p1%{32}%+%c", 1, 0, "!"},
    {"%p1%p2%*%d %p1%p2%/%d %p1%p2%m%d %p1%p2%-%d", 7, 3, "21 2 1 4"},
    {"%p1%{0}%/%d %p1%{0}%m%d", 7, 0, "0 0"},
    {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", 6, 3, "2 7 5"},
    {"%p1%p2%=%d%p1%p2%>%d%p1%p2%<%d%p1%p2%A%d%p1%p2%O%d%p1%!%d%p1%~%d", 2, 0, "010010-3"},
    {"%p1%Pa%p2%PZ%ga%gZ%+%d", 3, 4, "7"},
    {"%'x'%c%%", 0, 0, "x%"},
    // Wraps as 32-bit numbers do, without overflow.
    {"%{2147483647}%{1}%+%d", 0, 0, "-2147483648"},
    // A pop of an empty stack gives 0; a %c of 0 sends 0200.
    {"%d", 0, 0, "0"},
    {"%p1%c", 0, 0, "\200"},
    // Padding stays for the caller to take out.
    {"\x1b[K$<5>", 0, 0, "\x1b[K$<5>"},
    // Refused: a string parameter, no parameter 0, unended constants, an
    // unknown part, a % at the end.
    {"%p1%s", 1, 0, nullptr},
    {"%p0%d", 1, 0, nullptr},
    {"%{12", 0, 0, nullptr},
    {"%'x", 0, 0, nullptr},
    {"%p1%z", 0, 0, nullptr},
    {"A%", 0, 0, nullptr},
    {"%Pa%P1", 0, 0, nullptr},
};

TEST(CompiledEntry, ParametersAreFilledAsTheTerminfoLanguageSays) {
  for (const FillCase& c : kFills) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.s)));
    char out[64];
    const bool ok = FillParameters(c.s, c.p1, c.p2, out, sizeof out);
    ASSERT_EQ(ok, c.filled != nullptr);
    EXPECT_EQ(std::string(out), c.filled != nullptr ? c.filled : "");
  }
}

TEST(CompiledEntry, FillingIsBoundedInOutputAndStack) {
  char out[8];
  EXPECT_TRUE(FillParameters("1234567", 0, 0, out, sizeof out));
  EXPECT_FALSE(FillParameters("12345678", 0, 0, out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(FillParameters("%p1%1000d", 1, 0, out, sizeof out));
  std::string deep;
  for (int i = 0; i < 21; ++i) deep += "%p1";
  char wide[64];
  EXPECT_FALSE(FillParameters(deep.c_str(), 1, 0, wide, sizeof wide));
  EXPECT_TRUE(FillParameters(deep.substr(3).c_str(), 1, 0, wide, sizeof wide));
}

// ===== Reading the sections ================================================

void PutShort(std::vector<unsigned char>& b, int v) {
  b.push_back(static_cast<unsigned char>(v & 0xff));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

// A compiled entry: its names, flags, numbers (of number_bytes each),
// string offsets and table, laid out as tic lays them out.
std::vector<unsigned char> Entry(int magic, const std::string& names, const std::vector<unsigned char>& flags,
                                 int numbers, int number_bytes, const std::vector<int>& offsets,
                                 const std::string& table) {
  std::vector<unsigned char> b;
  for (int v : {magic, static_cast<int>(names.size() + 1), static_cast<int>(flags.size()), numbers,
                static_cast<int>(offsets.size()), static_cast<int>(table.size())})
    PutShort(b, v);
  b.insert(b.end(), names.begin(), names.end());
  b.push_back(0);
  b.insert(b.end(), flags.begin(), flags.end());
  if (b.size() % 2 != 0) b.push_back(0);
  for (int i = 0; i < numbers * number_bytes; ++i) b.push_back(0xff);
  for (int o : offsets) PutShort(b, o);
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

// Flags up to bce (28) with gn cancelled and hc and bce set; strings 0 to
// 4: "AB", absent, cancelled, "C", and one out of the table.
std::vector<unsigned char> Sample(int magic, int number_bytes) {
  std::vector<unsigned char> flags(29, 0);
  flags[6] = 0376;
  flags[7] = 1;
  flags[28] = 1;
  return Entry(magic, "sample|a sample", flags, 3, number_bytes, {0, -1, -2, 3, 50}, std::string("AB\0C\0", 5));
}

TEST(CompiledEntry, SectionsAreFoundInBothFormats) {
  for (const auto& [magic, number_bytes] : {std::pair{0432, 2}, std::pair{01036, 4}}) {
    SCOPED_TRACE(magic);
    const std::vector<unsigned char> b = Sample(magic, number_bytes);
    CompiledEntry e;
    ASSERT_TRUE(ParseCompiledEntry(b.data(), b.size(), e));
    EXPECT_FALSE(CompiledFlag(e, EntryFlag::kGenericType));
    EXPECT_TRUE(CompiledFlag(e, EntryFlag::kHardCopy));
    EXPECT_TRUE(CompiledFlag(e, EntryFlag::kBackColourErase));
    EXPECT_STREQ(CompiledString(e, 0), "AB");
    EXPECT_EQ(CompiledString(e, 1), nullptr);
    EXPECT_EQ(CompiledString(e, 2), nullptr);
    EXPECT_STREQ(CompiledString(e, 3), "C");
    EXPECT_EQ(CompiledString(e, 4), nullptr);
    EXPECT_EQ(CompiledString(e, 5), nullptr);
    EXPECT_EQ(CompiledString(e, -1), nullptr);
  }
}

TEST(CompiledEntry, BytesThatAreNoEntryAreRefused) {
  const std::vector<unsigned char> good = Sample(0432, 2);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"a header cut short", std::vector<unsigned char>(good.begin(), good.begin() + 11)});
  cases.push_back({"the table cut short", std::vector<unsigned char>(good.begin(), good.end() - 1)});
  std::vector<unsigned char> magic = good;
  magic[0] = 0x1b;
  cases.push_back({"another magic", magic});
  std::vector<unsigned char> negative = good;
  negative[9] = 0x80;  // a string count below 0
  cases.push_back({"a count below 0", negative});
  std::vector<unsigned char> huge = good;
  huge[10] = 0xff;
  huge[11] = 0x7f;  // a table of 32767 bytes
  cases.push_back({"a table past the end", huge});
  cases.push_back({"more than an entry may hold", std::vector<unsigned char>(kMostEntryBytes + 1, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompiledEntry e;
    EXPECT_FALSE(ParseCompiledEntry(c.bytes.data(), c.bytes.size(), e));
    EXPECT_EQ(CompiledString(e, 0), nullptr);
    EXPECT_FALSE(CompiledFlag(e, EntryFlag::kHardCopy));
  }
}

TEST(CompiledEntry, AStringNotEndedInTheTableIsAbsent) {
  const std::vector<unsigned char> b = Entry(0432, "x", {}, 0, 2, {0, 2}, "ABC");
  CompiledEntry e;
  ASSERT_TRUE(ParseCompiledEntry(b.data(), b.size(), e));
  EXPECT_EQ(CompiledString(e, 0), nullptr);
  EXPECT_EQ(CompiledString(e, 1), nullptr);
}

}  // namespace
