/*
 * Checks the conversion of text to 32-bit numbers and back, and the entry of a number in a field
 * on the in-memory console. The field shows the number as text, takes its keys from the console's
 * queue and converts what was typed when Enter is pressed. A text that is no number doesn't end
 * the entry: the field starts over on the same spot with 0, until a valid text or Escape ends it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "console/console.h"
#include "input/lineeditor.h"
#include "input/numberentry.h"
#include "tests/support/keyscript.h"

namespace {

constexpr int kColumn = 18;  // the field's first column
constexpr int kRow = 6;

const std::string kRight("\0M", 2);

// ===== Conversion ==========================================================

struct Conversion {
  const char* text;
  bool valid;
  // Expected in the output argument even for a refused text, where it is 0.
  std::int32_t value;
};

TEST(ConvertNumberText, AcceptsExactlyBlanksSignAndDigitsInRange) {
  // Blanks may come only before the sign, so " 42" is taken but "- 5" and "42 " are refused. The
  // range is judged by value, not by length: leading zeros before 2147483647 do no harm, while
  // 2147483648 is one too many.
  const Conversion cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {" 42", true, 42},
      {"   7", true, 7},
      {"-5", true, -5},
      {"-000", true, 0},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {"0000000000002147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {" -", false, 0},
      {"1-2", false, 0},
      {"1 2", false, 0},
      {"- 5", false, 0},
      {"--5", false, 0},
      {"+5", false, 0},
      {"12a", false, 0},
      {"42 ", false, 0},
  };
  for (const Conversion& c : cases) {
    // No row expects 99, so this shows that the call sets the value in both outcomes.
    std::int32_t value = 99;
    EXPECT_EQ(ConvertNumberText(Str(c.text), value), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  // The longest text a field can return: 255 digits, all zeros but the last.
  std::int32_t value = 0;
  EXPECT_TRUE(ConvertNumberText(Str(std::string(254, '0') + "9"), value));
  EXPECT_EQ(value, 9);
}

TEST(NumberDecimalText, ShortestFormWithLeadingMinus) {
  EXPECT_EQ(ToStd(NumberDecimalText(0)), "0");
  EXPECT_EQ(ToStd(NumberDecimalText(7)), "7");
  EXPECT_EQ(ToStd(NumberDecimalText(-42)), "-42");
  EXPECT_EQ(ToStd(NumberDecimalText(32000)), "32000");
  EXPECT_EQ(ToStd(NumberDecimalText(std::numeric_limits<std::int32_t>::max())), "2147483647");
  // The edge case: in 32 bits this value can't be negated, as the largest positive one is
  // 2147483647.
  EXPECT_EQ(ToStd(NumberDecimalText(std::numeric_limits<std::int32_t>::min())), "-2147483648");
}

TEST(NumberChars, BlankMinusAndDigitsOnly) {
  for (int c = 0; c < 256; ++c) {
    bool want = c == ' ' || c == '-' || (c >= '0' && c <= '9');
    EXPECT_EQ(InSet(NumberChars, static_cast<unsigned char>(c)), want) << c;
  }
}

// ===== Key scripts =========================================================

using Script = KeyScript<std::int32_t>;

class EditNumberScript : public ::testing::TestWithParam<Script> {
 protected:
  void SetUp() override {
    ResetConsole(kColumn, kRow);
    AllowedChars = DefaultAllowedChars;
  }
};

TEST_P(EditNumberScript, GivesValueCursorAndField) {
  const Script& s = GetParam();
  // The script may span several rounds of the field, as "1-2\r\r" does, so all its codes are
  // queued before the single call.
  QueueKeyCodes(s.keys);
  bool escaped = !s.escaped;
  EXPECT_EQ(EditNumber(s.initial, s.width, escaped), s.result);
  EXPECT_EQ(escaped, s.escaped);
  EXPECT_EQ(QueuedKeyCount(), 0) << "every key of the script is read";
  EXPECT_EQ(CursorColumn(), s.cursor);
  EXPECT_EQ(CursorRow(), kRow);
  std::string field;
  for (int c = kColumn; c < kColumn + s.width; ++c) {
    field += static_cast<char>(ScreenCell(c, kRow).ch);
    EXPECT_EQ(ScreenCell(c, kRow).bg, 1) << "column " << c;
  }
  EXPECT_EQ(field, s.field);
  EXPECT_EQ(ScreenCell(kColumn + s.width, kRow), Cell{}) << "nothing beyond the field";
  EXPECT_TRUE(AllowedChars == DefaultAllowedChars);
}

// Its text has ten digits and a minus, so the rows using it need a width of 11.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The result and the field can differ. In "EscapeAfterInvalidGivesInitial" both refused texts
// leave 0 showing, but Escape returns 42. In "WideValueRightEnterCuts" the 123456 is one character
// too long for 5 columns; Right cuts it to 12345, which Enter then converts, whereas Enter as the
// first key returns 123456. In "WidthFiveLowest" the text "-9999" fills the field, so the sixth
// character only overwrites the last 9 and the cursor stays at 18 + 5 - 1 = 22.
INSTANTIATE_TEST_SUITE_P(
    Scripts, EditNumberScript,
    ::testing::Values(Script{"EnterFirstKeepsValue", 42, 5, "\r", 42, false, 18, "42   "},
                      Script{"EscapeFirstKeepsValue", 42, 5, "\x1b", 42, true, 18, "42   "},
                      Script{"TypedNumber", 42, 5, "123\r", 123, false, 21, "123  "},
                      Script{"TypedNegative", 42, 5, "-17\r", -17, false, 21, "-17  "},
                      Script{"ClearedGivesValueBack", 42, 5, "\b\r", 42, false, 18, "     "},
                      // A letter as the first key clears the field; later ones cannot be typed.
                      Script{"LettersRefused", 42, 5, "a7x\r", 7, false, 19, "7    "},
                      Script{"LeadingBlankSkipped", 42, 5, " 42\r", 42, false, 21, " 42  "},
                      // An invalid text brings the field back on the same spot, showing 0.
                      Script{"InvalidReofferedAsZero", 42, 5, "1-2\r\r", 0, false, 18, "0    "},
                      Script{"BlankBetweenDigits", 42, 5, "1 2\r\r", 0, false, 18, "0    "},
                      Script{"MinusAlone", 42, 5, "-\r\r", 0, false, 18, "0    "},
                      Script{"BlanksAlone", 42, 5, "  \r\r", 0, false, 18, "0    "},
                      Script{"InvalidThenTyped", 42, 5,
                             "--\r"
                             "9\r",
                             9, false, 19, "9    "},
                      Script{"EscapeAfterInvalidGivesInitial", 42, 5,
                             "1-2\r"
                             "-\r"
                             "\x1b",
                             42, true, 18, "0    "},
                      // A value wider than the field is shown cut; Enter first keeps it whole.
                      Script{"WideValueEnterKeeps", 123456, 5, "\r", 123456, false, 18, "12345"},
                      Script{"WideValueRightEnterCuts", 123456, 5, kRight + "\r", 12345, false, 19, "12345"},
                      Script{"WidthFiveLowest", 0, 5, "-99999\r", -9999, false, 22, "-9999"},
                      Script{"WidthFiveHighest", 0, 5, "999999\r", 99999, false, 22, "99999"},
                      Script{"SmallestValueShown", kMin, 11, "\r", kMin, false, 18, "-2147483648"},
                      Script{"SmallestValueTyped", 0, 11, "-2147483648\r", kMin, false, 28, "-2147483648"},
                      Script{"PastLargestInvalid", 5, 11, "2147483648\r\x1b", 5, true, 18, "0          "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
