// The Windows console's key events become the codes a terminal's bytes
// become: one table of events and the codes they must give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/scancodes.h"
#include "keys/consolekeys.h"

namespace {

std::string Codes(const std::vector<ConsoleKeyEvent>& events) {
  KeyCodes out;
  char16_t pending = 0;
  for (const ConsoleKeyEvent& e : events) PutConsoleKey(e, pending, out);
  return std::string(reinterpret_cast<const char*>(out.code), static_cast<std::size_t>(out.count));
}

std::string Scan(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

ConsoleKeyEvent Key(std::uint16_t vk, char16_t ch, std::uint32_t state = 0) {
  ConsoleKeyEvent e;
  e.virtual_key = vk;
  e.unicode = ch;
  e.control_state = state;
  return e;
}

struct KeyCase {
  const char* name;
  std::vector<ConsoleKeyEvent> events;
  std::string codes;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ConsoleKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeys, GiveTheTerminalsCodes) { EXPECT_EQ(Codes(GetParam().events), GetParam().codes); }

ConsoleKeyEvent Released(ConsoleKeyEvent e) {
  e.down = false;
  return e;
}

ConsoleKeyEvent Repeated(ConsoleKeyEvent e, std::uint16_t times) {
  e.repeat = times;
  return e;
}

const KeyCase kCases[] = {
    {"Letter", {Key(0x41, u'a')}, "a"},
    {"ShiftedLetter", {Key(0x41, u'A', 0x10)}, "A"},
    {"Enter", {Key(0x0D, u'\r')}, "\r"},
    {"Escape", {Key(0x1B, 0x1B)}, "\x1b"},
    {"Backspace", {Key(0x08, 0x08)}, "\b"},
    {"Tab", {Key(0x09, u'\t')}, "\t"},
    {"ShiftTab", {Key(0x09, u'\t', 0x10)}, Scan(kScanShiftTab)},
    {"CtrlLetter", {Key(0x51, 0x11, 0x08)}, "\x11"},
    {"Up", {Key(0x26, 0)}, Scan(kScanUp)},
    {"Down", {Key(0x28, 0)}, Scan(kScanDown)},
    {"Left", {Key(0x25, 0)}, Scan(kScanLeft)},
    {"Right", {Key(0x27, 0)}, Scan(kScanRight)},
    {"Home", {Key(0x24, 0)}, Scan(kScanHome)},
    {"End", {Key(0x23, 0)}, Scan(kScanEnd)},
    {"PageUp", {Key(0x21, 0)}, Scan(kScanPageUp)},
    {"PageDown", {Key(0x22, 0)}, Scan(kScanPageDown)},
    {"Insert", {Key(0x2D, 0)}, Scan(kScanInsert)},
    {"Delete", {Key(0x2E, 0)}, Scan(kScanDelete)},
    {"F1", {Key(0x70, 0)}, Scan(kScanF1)},
    {"F10", {Key(0x79, 0)}, Scan(kScanF1 + 9)},
    {"F12", {Key(0x7B, 0)}, Scan(kScanF12)},
    // The PC's own letters come as their code page 437 codes.
    {"AccentedLetter", {Key(0xDE, u'\u00e9')}, "\x82"},
    {"BoxDrawing", {Key(0, u'\u2554')}, "\xc9"},
    // What gives nothing: a release, a shift key alone, a character the PC
    // never had, half a surrogate pair.
    {"Release", {Released(Key(0x41, u'a'))}, ""},
    {"ShiftAlone", {Key(0x10, 0, 0x10)}, ""},
    {"OutsideCodePage", {Key(0, u'\u20ac')}, ""},
    {"LoneSecondHalf", {Key(0, 0xDC00)}, ""},
    {"PairOutsideCodePage", {Key(0, 0xD83D), Key(0, 0xDE00), Key(0x41, u'a')}, "a"},
    {"HeldKeyRepeats", {Repeated(Key(0x28, 0), 3)}, Scan(kScanDown) + Scan(kScanDown) + Scan(kScanDown)},
};

INSTANTIATE_TEST_SUITE_P(Events, ConsoleKeys, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A flood of repeats fills the codes but never splits a scan code from its 0.
TEST(ConsoleKeysFlood, KeepsScanCodesWhole) {
  const std::string codes = Codes({Repeated(Key(0x28, 0), 1000)});
  ASSERT_EQ(codes.size(), static_cast<std::size_t>(kKeyCodesCapacity));
  for (std::size_t i = 0; i < codes.size(); i += 2) EXPECT_EQ(codes.substr(i, 2), Scan(kScanDown));
}

}  // namespace
