#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "keys/keydecoder.h"
#include "terminal/terminfo.h"
#include "terminal/terminfo_fillings.h"

#include <term.h>
// The header names every capability as a macro; this one is also a field of ours.
#undef erase_chars

#include "config.h"

namespace {

// What infocmp shows of each entry, written out here to check the reading.
struct EntryCase {
  const char* term;
  bool bce, ech, ich, dch, margins;
  const char* keypad_on;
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
     {{"\x1bOH", 71}, {"\x1bOF", 79}, {"\x1bOP", 59}, {"\x1b[24~", 134}}},
    {"screen-256color",
     false,
     false,
     true,
     true,
     false,
     "\x1b[?1h\x1b=",
     {{"\x1b[1~", 71}, {"\x1b[4~", 79}, {"\x1bOA", 72}}},
    {"tmux-256color", false, false, true, true, false, "\x1b[?1h\x1b=", {{"\x1b[1~", 71}, {"\x1b[5~", 73}}},
    {"st-256color", true, true, true, true, false, "\x1b[?1h\x1b=", {{"\x1b[2~", 82}, {"\x1b[3~", 83}}},
    {"rxvt-unicode-256color",
     true,
     true,
     true,
     true,
     false,
     "\x1b=",
     {{"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[11~", 59}, {"\x1b[A", 72}}},
    {"linux", true, true, true, true, false, "", {{"\x1b[[A", 59}, {"\x1b[[E", 63}, {"\x1b[1~", 71}}},
};

TEST(Terminfo, EachEntryGivesItsCapsStringsAndKeys) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(c.term);
    TerminalEntry e;
    ASSERT_EQ(ReadTerminalEntry(c.term, e), EntryStatus::kUsable);
    EXPECT_EQ(e.caps.back_colour_erase, c.bce);
    EXPECT_EQ(e.caps.erase_chars, c.ech);
    EXPECT_EQ(e.caps.insert_chars, c.ich);
    EXPECT_EQ(e.caps.delete_chars, c.dch);
    EXPECT_EQ(e.caps.margins, c.margins);
    EXPECT_STREQ(e.keypad_on, c.keypad_on);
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

// The check's table of fillings says what the library says.
TEST(Terminfo, KnownFillingsAreTheLibrarys) {
  for (const KnownFilling& k : kKnownFillings) {
    SCOPED_TRACE(testing::PrintToString(std::string(k.entry_string)));
#if HAVE_TIPARM
    const char* filled = k.m < 0 ? tiparm(k.entry_string, k.n) : tiparm(k.entry_string, k.n, k.m);
#else
    const char* filled =
        tparm(const_cast<char*>(k.entry_string), k.n, k.m < 0 ? 0L : k.m, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
#endif
    ASSERT_NE(filled, nullptr);
    EXPECT_STREQ(filled, k.filled);
  }
}

// Entries compiled for a test into a scratch TERMINFO directory, set for
// the test's length.
class CompiledEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vmonedit-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
    const char* before = std::getenv("TERMINFO");
    had_terminfo = before != nullptr;
    // Copied at once, because the pointer from getenv may no longer hold once setenv changes the
    // variable.
    if (had_terminfo) old_terminfo = before;
    ASSERT_EQ(setenv("TERMINFO", (scratch + "/db").c_str(), 1), 0);
  }
  // The environment belongs to the whole process, so later tests would go on looking in the
  // deleted directory. An unset variable is unset again, not left empty.
  void TearDown() override {
    if (had_terminfo) {
      setenv("TERMINFO", old_terminfo.c_str(), 1);
    } else {
      unsetenv("TERMINFO");
    }
    std::string rm = "rm -rf '" + scratch + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
  }
  // The braces around the stream close it, so the text is in the file before tic reads it. A
  // failed ASSERT leaves just this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Compile(const std::string& source) {
    { std::ofstream(scratch + "/entry.src") << source; }
    // The -x keeps capabilities outside the standard set, such as Se in the padding test.
    std::string tic = "tic -x -o '" + scratch + "/db' '" + scratch + "/entry.src' 2>/dev/null";
    ASSERT_EQ(std::system(tic.c_str()), 0) << source;
  }

  std::string scratch;
  bool had_terminfo = false;
  std::string old_terminfo;
};

TEST_F(CompiledEntries, EntriesThatCannotServeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Compile(
      // The cursor placed as the ADM-3A does, the rest ANSI.
      "vmonedit-adm|cursor addressing of its own,\n"
      "\tcup=\\E=%p1%' '%+%c%p2%' '%+%c, use=xterm-256color,\n"
      // Colours of another vocabulary.
      "vmonedit-colours|colours that are no SGR,\n"
      "\tsetaf=\\E/%p1%d, use=xterm-256color,\n"
      "vmonedit-hardcopy|a printing terminal,\n"
      "\thc, cols#80, cr=\\r, cud1=\\n,\n"));
  ASSERT_EQ(mkdir((scratch + "/db/v").c_str(), 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkfifo((scratch + "/db/v/vmonedit-fifo").c_str(), 0644), 0);
  // The directory named by the first letter's code, as where names differ only in case.
  ASSERT_EQ(mkdir((scratch + "/db/76").c_str(), 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkfifo((scratch + "/db/76/vmonedit-hexfifo").c_str(), 0644), 0);
  struct Case {
    const char* term;
    EntryStatus status;
  };
  const Case cases[] = {
      {"", EntryStatus::kTermUnset},
      {"dumb", EntryStatus::kCannotAddress},
      {"vmonedit-hardcopy", EntryStatus::kCannotAddress},
      {"no-such-terminal-type", EntryStatus::kUnknown},
      {"../x/xterm", EntryStatus::kUnknown},
      {"vt52", EntryStatus::kNotAnsi},
      {"vmonedit-adm", EntryStatus::kNotAnsi},
      {"vmonedit-colours", EntryStatus::kNotAnsi},
      // Never opened: it would wait for a writer for good.
      {"vmonedit-fifo", EntryStatus::kUnreadable},
      {"vmonedit-hexfifo", EntryStatus::kUnreadable},
      // Padding and no colours do not make an entry unusable.
      {"vt100", EntryStatus::kUsable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalEntry e;
    EXPECT_EQ(ReadTerminalEntry(c.term, e), c.status);
  }
}

TEST_F(CompiledEntries, PaddingIsTakenOutOfTheStringsSent) {
  ASSERT_NO_FATAL_FAILURE(
      Compile("vmonedit-padded|xterm with padding in the strings sent as they are,\n"
              "\tsmkx=\\E[?1h$<500>\\E=, rmkx=\\E[?1l$<5*>\\E>$<2/>,\n"
              "\tuse=xterm-256color,\n"));
  TerminalEntry e;
  ASSERT_EQ(ReadTerminalEntry("vmonedit-padded", e), EntryStatus::kUsable);
  EXPECT_STREQ(e.keypad_on, "\x1b[?1h\x1b=");
  EXPECT_STREQ(e.keypad_off, "\x1b[?1l\x1b>");
}

}  // namespace
