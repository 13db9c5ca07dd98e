#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keydecoder.h"
#include "terminal/terminfo.h"

namespace {

// What infocmp shows of each entry, written out here to check the reading.
struct EntryCase {
  const char* term;
  bool bce, ech, ich, dch, margins;
  const char* keypad_on;
  const char* shape_reset;
  std::vector<std::pair<std::string, int>> some_keys;  // strings and the scan codes they must give
};

const EntryCase kEntries[] = {
    {"xterm-256color",
     true,
     true,
     true,
     true,
     true,
     "\x1b[?1h\x1b=",
     "\x1b[2 q",
     {{"\x1bOH", 71}, {"\x1bOF", 79}, {"\x1bOP", 59}, {"\x1b[24~", 134}}},
    {"screen-256color",
     false,
     false,
     true,
     true,
     false,
     "\x1b[?1h\x1b=",
     "\x1b[0 q",
     {{"\x1b[1~", 71}, {"\x1b[4~", 79}, {"\x1bOA", 72}}},
    {"tmux-256color",
     false,
     false,
     true,
     true,
     false,
     "\x1b[?1h\x1b=",
     "\x1b[2 q",
     {{"\x1b[1~", 71}, {"\x1b[5~", 73}}},
    {"st-256color",
     true,
     true,
     true,
     true,
     false,
     "\x1b[?1h\x1b=",
     "\x1b[2 q",
     {{"\x1b[2~", 82}, {"\x1b[3~", 83}}},
    {"rxvt-unicode-256color",
     true,
     true,
     true,
     true,
     false,
     "\x1b=",
     "\x1b[0 q",
     {{"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[11~", 59}, {"\x1b[A", 72}}},
    {"linux", true, true, true, true, false, "", "\x1b[0 q", {{"\x1b[[A", 59}, {"\x1b[[E", 63}, {"\x1b[1~", 71}}},
};

TEST(Terminfo, EachEntryGivesItsCapsStringsAndKeys) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(c.term);
    TerminalEntry e;
    ASSERT_EQ(ReadTerminalEntry(c.term, -1, e), EntryStatus::kUsable);
    EXPECT_EQ(e.caps.back_colour_erase, c.bce);
    EXPECT_EQ(e.caps.erase_chars, c.ech);
    EXPECT_EQ(e.caps.insert_chars, c.ich);
    EXPECT_EQ(e.caps.delete_chars, c.dch);
    EXPECT_EQ(e.caps.margins, c.margins);
    EXPECT_STREQ(e.keypad_on, c.keypad_on);
    EXPECT_STREQ(e.shape_reset, c.shape_reset);
    // Every one of the 22 keys asked for, each as its scan code through a
    // decoder that was given them.
    EXPECT_EQ(e.key_count, 22);
    KeyDecoder d;
    ResetKeyDecoder(d, true);
    for (int i = 0; i < e.key_count; ++i)
      ASSERT_TRUE(AddKeyString(d,
                               std::string(reinterpret_cast<const char*>(e.keys[i].bytes),
                                           static_cast<std::size_t>(e.keys[i].length)),
                               e.keys[i].scan));
    for (int i = 0; i < e.key_count; ++i) {
      KeyCodes out;
      for (int b = 0; b < e.keys[i].length; ++b) FeedKeyByte(d, e.keys[i].bytes[b], 0, out);
      EXPECT_EQ(std::vector<int>(out.code, out.code + out.count), (std::vector<int>{0, e.keys[i].scan}))
          << testing::PrintToString(std::string(reinterpret_cast<const char*>(e.keys[i].bytes),
                                                static_cast<std::size_t>(e.keys[i].length)));
    }
    for (const auto& [bytes, scan] : c.some_keys) {
      bool found = false;
      for (int i = 0; i < e.key_count; ++i)
        found = found || (std::string(reinterpret_cast<const char*>(e.keys[i].bytes),
                                      static_cast<std::size_t>(e.keys[i].length)) == bytes &&
                          e.keys[i].scan == scan);
      EXPECT_TRUE(found) << testing::PrintToString(bytes);
    }
  }
}

TEST(Terminfo, EntriesThatCannotServeAreRefused) {
  TerminalEntry e;
  EXPECT_EQ(ReadTerminalEntry("", -1, e), EntryStatus::kTermUnset);
  EXPECT_EQ(ReadTerminalEntry("dumb", -1, e), EntryStatus::kCannotAddress);
  EXPECT_EQ(ReadTerminalEntry("no-such-terminal-type", -1, e), EntryStatus::kUnknown);
}

}  // namespace
