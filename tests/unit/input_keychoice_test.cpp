#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "input/keychoice.h"

namespace {

TEST(UpperCaseText, ChangesOnlyTheLettersAToZ) {
  std::string in = "abc xyz-09 AZ`{";
  in += static_cast<char>(0xE4);  // a letter above 127 stays
  std::string want = "ABC XYZ-09 AZ`{";
  want += static_cast<char>(0xE4);
  EXPECT_EQ(ToStd(UpperCaseText(Str(in))), want);
  EXPECT_EQ(UpperCaseText(Str("")).length, 0);
}

struct ChoiceCase {
  const char* name;
  std::string keys;     // codes queued, in order
  const char* allowed;  // the set passed
  unsigned char want;   // the choice returned
  int left;             // codes still waiting afterwards
};

// A failure names the case, not a dump of the record's bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChooseKeyTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseKeyTable, ReturnsTheUpperCasedChoiceWithoutOutput) {
  const ChoiceCase& c = GetParam();
  ResetConsole(4, 4);
  QueueKeyCodes(c.keys);
  EXPECT_EQ(ChooseKey(Str(c.allowed)), c.want);
  EXPECT_EQ(QueuedKeyCount(), c.left);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 4);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int col = 1; col <= kScreenColumns; ++col) ASSERT_EQ(ScreenCell(col, r).ch, ' ');
}

INSTANTIATE_TEST_SUITE_P(Keys, ChooseKeyTable,
                         ::testing::Values(ChoiceCase{"LowerY", "y", "YN", 'Y', 0},
                                           ChoiceCase{"UpperY", "Y", "YN", 'Y', 0},
                                           ChoiceCase{"OthersIgnored", "x\r\x1bn", "YN", 'N', 0},
                                           ChoiceCase{"LowerCaseSet", "Q", "abq", 'Q', 0},
                                           // F7 is 0 then 65: the scan code counts as A.
                                           ChoiceCase{"F7IsA", std::string("\0A", 2), "ABQ", 'A', 0},
                                           // PgDn is 0 then 81, taken for Q; the key after it stays queued.
                                           ChoiceCase{"PgDnIsQ", std::string("\0Qa", 3), "ABQ", 'Q', 1},
                                           // Left is 0 then 75 ("K"): no letter of the menu.
                                           ChoiceCase{"LeftIgnored", std::string("\0Kb", 3), "ABQ", 'B', 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
