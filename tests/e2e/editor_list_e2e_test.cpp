// The monster list on a real terminal: paging to the end of files of 132 and
// 135 records, N, the keys the page prompt ignores, odd numbers, lines that
// wrap and a page that scrolls, the key wait's cursor, and a file that
// shrinks while it is listed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "game_session.h"
#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

namespace {

// ===== What a PC console shows ==============================================
// The list writes plain lines through the colour-code writer, so the screen
// it must leave is easy to work out independently: visible characters one by
// one, a wrap straight after column 80, a scroll below row 25.

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct PcScreen {
  std::string text[kRows];  // every row, kColumns characters
  int fg[kRows][kColumns];  // foreground of each written cell; -1 where nothing was written
  int column = 1;           // cursor
  int row = 1;
  int colour = 7;  // current foreground
};

void PcClear(PcScreen& p) {
  for (int r = 0; r < kRows; ++r) {
    p.text[r] = std::string(kColumns, ' ');
    for (int c = 0; c < kColumns; ++c) p.fg[r][c] = -1;
  }
  p.column = p.row = 1;
}

void PcDown(PcScreen& p) {
  if (p.row < kRows) {
    ++p.row;
    return;
  }
  for (int r = 1; r < kRows; ++r) {
    p.text[r - 1] = p.text[r];
    for (int c = 0; c < kColumns; ++c) p.fg[r - 1][c] = p.fg[r][c];
  }
  p.text[kRows - 1] = std::string(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c) p.fg[kRows - 1][c] = -1;
}

void PcPut(PcScreen& p, char ch) {
  p.text[p.row - 1][p.column - 1] = ch;
  p.fg[p.row - 1][p.column - 1] = p.colour;
  if (++p.column > kColumns) {
    p.column = 1;
    PcDown(p);
  }
}

// The foreground codes the fixtures use besides the digits 1 to 9, which
// are their own colours.
struct CodeColourCase {
  char code;
  int colour;
};
constexpr CodeColourCase kFixtureCodes[] = {{'0', 10}, {'$', 14}, {'%', 15}};

int CodeColour(char code) {
  if (code >= '1' && code <= '9') return code - '0';
  for (const CodeColourCase& c : kFixtureCodes)
    if (c.code == code) return c.colour;
  ADD_FAILURE() << "fixture uses colour code " << code;
  return 7;
}

void PcWrite(PcScreen& p, const std::string& coded) {
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '`' && i + 1 < coded.size())
      p.colour = CodeColour(coded[++i]);
    else
      PcPut(p, coded[i]);
  }
}

void PcWriteLine(PcScreen& p, const std::string& coded) {
  PcWrite(p, coded);
  p.column = 1;
  PcDown(p);
}

void PcMonster(PcScreen& p, const SampleMonster& m) {
  PcWriteLine(p, "`0" + m.name + "`%  " + m.weapon);
  PcWriteLine(p, "`6Strength: " + std::to_string(m.strength) + "  HP: " + std::to_string(m.hit_points) +
                     "  Gold: " + std::to_string(m.gold) + "  Exp:" + std::to_string(m.experience));
  PcWriteLine(p, "`$" + m.death);
  PcWriteLine(p, "");
}

// The end message with its key wait, as it stands while the key is awaited:
// the (hidden) cursor after the prompt.
void PcEndMessage(PcScreen& p) {
  PcWriteLine(p, "");
  PcWriteLine(p, "`%END OF MONSTER FILE");
  PcWriteLine(p, "");
  p.colour = 2;
  PcWrite(p, "<PRESS ANY KEY>");
}

// The key wait answered: its 15 cells blank again, the cursor where it began.
void PcEndMessageAnswered(PcScreen& p) {
  p.column -= 15;
  for (int i = 0; i < 15; ++i) PcPut(p, ' ');
  p.column -= 15;
}

void PcPagePrompt(PcScreen& p) {
  PcWriteLine(p, "");
  PcWrite(p, "`%More <y/n>: ");
}

// The screen after the page that starts with record `first` of `file`: up
// to five monsters, and the end message (unanswered) or the page prompt.
PcScreen ListPage(const std::vector<SampleMonster>& file, int first) {
  PcScreen p;
  PcClear(p);
  int last = std::min(first + 4, static_cast<int>(file.size()));
  for (int k = first; k <= last; ++k) {
    PcMonster(p, file[k - 1]);
    if (k == static_cast<int>(file.size())) {
      PcEndMessage(p);
      return p;
    }
  }
  PcPagePrompt(p);
  return p;
}

std::vector<SampleMonster> SampleFile(int count) {
  std::vector<SampleMonster> file;
  for (int k = 1; k <= count; ++k) file.push_back(SampleMonsterAt(k));
  return file;
}

std::string Encode(const std::vector<SampleMonster>& file) {
  std::string bytes;
  for (const SampleMonster& m : file) bytes += EncodeMonster(m);
  return bytes;
}

// ===== Comparing the terminal with it =======================================

bool ScreenIs(const VtSession& s, const PcScreen& p) {
  for (int r = 1; r <= kRows; ++r)
    if (VtRowText(s, r).substr(0, kColumns) != p.text[r - 1]) return false;
  return VtCursorColumn(s) == p.column && VtCursorRow(s) == p.row;
}

// Waits for the screen to become `p`, then checks it cell by cell, colours
// of the written cells included.
void ExpectScreen(VtSession& s, const PcScreen& p, const std::string& what) {
  SCOPED_TRACE(what);
  for (int i = 0; i < 500 && !ScreenIs(s, p); ++i) VtPump(s, 10);
  ASSERT_TRUE(VtSettle(s));
  for (int r = 1; r <= kRows; ++r) {
    ASSERT_EQ(VtRowText(s, r).substr(0, kColumns), p.text[r - 1]) << "row " << r;
    for (int c = 1; c <= kColumns; ++c) {
      VtCell cell = VtCellAt(s, c, r);
      if (p.fg[r - 1][c - 1] >= 0 && p.text[r - 1][c - 1] != ' ') {
        ASSERT_EQ(cell.fg, p.fg[r - 1][c - 1]) << "column " << c << " row " << r;
      }
      ASSERT_EQ(cell.bg, 0) << "column " << c << " row " << r;
    }
  }
  ASSERT_EQ(VtCursorColumn(s), p.column);
  ASSERT_EQ(VtCursorRow(s), p.row);
}

// The number of files the program holds open in the game directory, not
// counting the edit lock.
int OpenGameFiles(const VtSession& s) {
  std::string dir = "/proc/" + std::to_string(s.pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int count = 0;
  while (dirent* e = readdir(d)) {
    char target[4096];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).rfind(s.game_dir + "/", 0) != 0) continue;
    // The edit lock is an open file of the monster file's too, held to the end.
    std::string info = ReadBytes("/proc/" + std::to_string(s.pid) + "/fdinfo/" + e->d_name);
    if (info.find("FLOCK") == std::string::npos) ++count;
  }
  closedir(d);
  return count;
}

class List : public GameSession {
 protected:
  // From the menu, pages through `file` with Y (in both cases) to its last
  // page, checking each one; the end message then waits for its key.
  void PageToTheEnd(const std::vector<SampleMonster>& file) {
    VtType(s, "A");
    int count = static_cast<int>(file.size());
    int prompts = 0;
    for (int first = 1; first <= count; first += 5) {
      ASSERT_NO_FATAL_FAILURE(
          ExpectScreen(s, ListPage(file, first), "page from record " + std::to_string(first)));
      if (first + 4 >= count) break;
      ++prompts;
      EXPECT_TRUE(s.cursor_visible);
      VtType(s, prompts % 2 == 1 ? "Y" : "y");
    }
    EXPECT_FALSE(s.cursor_visible) << "cursor shown during <PRESS ANY KEY>";
    for (int c = 1; c <= 15; ++c) EXPECT_EQ(VtCellAt(s, c, VtCursorRow(s)).fg, 2) << "column " << c;
    EXPECT_EQ(VtRowTrimmed(s, VtCursorRow(s)), "<PRESS ANY KEY>");
  }
};

// ===== Paging to the end ====================================================

TEST_F(List, OneHundredThirtyTwoRecordsPageWithYToTheEndMessageAndBack) {
  const std::vector<SampleMonster> file = SampleFile(132);
  ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
  ASSERT_NO_FATAL_FAILURE(PageToTheEnd(file));
  // 26 prompts, then a page of records 131 and 132 with the end message.
  VtType(s, "x");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_EQ(s.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(s.bells, 0);
  EXPECT_EQ(OpenGameFiles(s), 0);
  ASSERT_TRUE(QuitsFromTheMenu(s));
  EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), Encode(file));
}

// Records past the 132nd are listed too. The 135th is the fifth of its page:
// the end message, its key wait, and then the page prompt, which either
// answer ends.
TEST_F(List, OneHundredThirtyFiveRecordsEndWithTheMessageThenThePrompt) {
  const std::vector<SampleMonster> file = SampleFile(135);
  for (const char* answer : {"Y", "n"}) {
    SCOPED_TRACE(answer);
    ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
    ASSERT_NO_FATAL_FAILURE(PageToTheEnd(file));
    PcScreen p = ListPage(file, 131);
    VtType(s, "\x1b[A");  // a key without a character: only its first code is taken
    PcEndMessageAnswered(p);
    PcPagePrompt(p);
    ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, p, "page prompt after the end message"));
    EXPECT_TRUE(s.cursor_visible);
    VtType(s, answer);
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    EXPECT_EQ(OpenGameFiles(s), 0);
    VtType(s, "q");
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 0);
  }
}

// ===== The page prompt ======================================================

TEST_F(List, NAtTheFirstPromptClearsTheScreenAndClosesTheFile) {
  const std::vector<SampleMonster> file = SampleFile(132);
  ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
  VtType(s, "a");
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, ListPage(file, 1), "first page"));
  EXPECT_EQ(OpenGameFiles(s), 1);  // the list holds the file while it waits
  VtType(s, "N");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_EQ(OpenGameFiles(s), 0);
  ASSERT_TRUE(QuitsFromTheMenu(s));
  EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), Encode(file));
}

TEST_F(List, PagePromptIgnoresEveryKeyButYAndN) {
  const std::vector<SampleMonster> file = SampleFile(132);
  ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
  VtType(s, "A");
  PcScreen first = ListPage(file, 1);
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, first, "first page"));
  // Keys without a character give 0 and a scan code; these scan codes are
  // no letter of the prompt (Up 72, Left 75, Insert 82, Delete 83, F1 59,
  // F7 65). A lone Escape needs its pause to be one.
  for (const char* key : {"x", "q", "1", " ", "\r", "\t", "\x7f", "\x03", "\x1b", "\x1b[A", "\x1b[D", "\x1b[2~",
                          "\x1b[3~", "\x1bOP", "\x1b[18~"}) {
    VtType(s, key);
    VtSettle(s, 120);
    ASSERT_FALSE(s.exited) << testing::PrintToString(std::string(key));
    ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, first, "after key " + testing::PrintToString(std::string(key))));
  }
  EXPECT_EQ(s.bells, 0);
  VtType(s, "y");
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, ListPage(file, 6), "second page"));
  VtType(s, "n");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
}

// ===== Odd records ==========================================================

// Extreme and negative numbers; a death text of exactly 80 characters (the
// PC wraps at once, so an empty row follows); a name and weapon line and a
// coded death text wider than the screen. The first page then reaches row
// 25; the second, of five long death texts, scrolls by two rows.
TEST_F(List, OddRecordsLookAsOnAPcConsole) {
  std::vector<SampleMonster> file = SampleFile(132);
  file[0].strength = -5;
  file[0].hit_points = INT_MIN;
  file[0].gold = -1;
  file[0].experience = 0;
  file[1].strength = INT_MAX;
  file[1].hit_points = -32768;
  file[2].death = std::string(78, 'e') + "!.";
  file[3].name = std::string(60, 'N');
  file[3].weapon = std::string(59, 'w') + "W";
  file[4].death = "`4" + std::string(40, 'r') + "`%" + std::string(30, 'w') + "`3" + std::string(24, 'c');
  for (int k = 6; k <= 10; ++k) file[k - 1].death = std::string(99, static_cast<char>('a' + k)) + "|";
  ASSERT_NO_FATAL_FAILURE(Start(Encode(file)));
  VtType(s, "A");
  PcScreen page1 = ListPage(file, 1);
  ASSERT_EQ(page1.row, 25);
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, page1, "first page"));
  EXPECT_EQ(VtRowTrimmed(s, 2), "Strength: -5  HP: -2147483648  Gold: -1  Exp:0");
  EXPECT_EQ(VtRowTrimmed(s, 6), "Strength: 2147483647  HP: -32768  Gold: " + std::to_string(file[1].gold) +
                                    "  Exp:" + std::to_string(file[1].experience));
  EXPECT_EQ(VtRowTrimmed(s, 12), "");  // the row the 80-character line wrapped onto
  EXPECT_EQ(VtRowTrimmed(s, 25), "More <y/n>:");

  VtType(s, "Y");
  PcScreen page2 = ListPage(file, 6);
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, page2, "second page, scrolled"));
  // Five monsters of five rows, the empty line and the prompt: 27 rows, so
  // the name of the sixth and its numbers have gone off the top.
  EXPECT_EQ(VtRowTrimmed(s, 1), std::string(80, 'g'));
  EXPECT_EQ(VtRowTrimmed(s, 25), "More <y/n>:");
  VtType(s, "N");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
}

// ===== System calls per page ================================================

// A page costs the key's read, one read of the file, the frame's write and
// the wait for the next key: the records come through a read-ahead, not a
// read and two end tests each. The wait lets the noted signals in only
// inside ppoll, so that none can come between the check and the wait: the
// two changes of the signal mask around it are the wait's, not the page's.
TEST_F(List, APageOfTheListCostsOneReadOfTheFileAndFourCallsBesidesTheSignalMask) {
  const char* strace = "/usr/bin/strace";
  if (access(strace, X_OK) != 0) GTEST_SKIP() << "needs strace";
  const std::vector<SampleMonster> file = SampleFile(132);
  VtEnd(s);
  s = VtSession();
  ASSERT_TRUE(VtMakeScratch(s));
  ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", Encode(file)));
  std::string trace = s.scratch + "/trace";
  // A sanitizer's leak check cannot run under a tracer: off for this child.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? "detect_leaks=0" : saved + ":detect_leaks=0").c_str(), 1);
  bool started = VtStart(s, VtOptions{}, {strace, "-o", trace, VMONEDIT_BINARY});
  if (asan != nullptr)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(started);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  VtType(s, "A");
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, ListPage(file, 1), "first page"));
  for (int first = 6; first <= 26; first += 5) {
    VtType(s, "y");
    ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, ListPage(file, first), "page from " + std::to_string(first)));
  }
  VtType(s, "n");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  VtType(s, "q");
  ASSERT_TRUE(VtWaitExit(s));
  ASSERT_EQ(s.exit_code, 0);

  // Each page's calls, from the read of its y to the read of the next key.
  std::vector<std::vector<std::string>> pages;
  std::string text = VtReadFile(trace);
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0) continue;  // signals, the end
    bool key = line.rfind("read(", 0) == 0 && line.find(", \"", 0) != std::string::npos &&
               (line.find("\"y\"") != std::string::npos || line.find("\"n\"") != std::string::npos);
    if (key) pages.emplace_back();
    if (!pages.empty()) pages.back().push_back(line);
  }
  ASSERT_EQ(pages.size(), 6u) << text;  // five y, then the n
  for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 2) + ":\n" + testing::PrintToString(pages[p]));
    std::size_t file_reads = 0, mask_changes = 0;
    for (const std::string& call : pages[p]) {
      file_reads += call.rfind("pread64(", 0) == 0;
      mask_changes += call.rfind("rt_sigprocmask(", 0) == 0;
    }
    EXPECT_EQ(file_reads, 1u);
    EXPECT_LE(pages[p].size() - mask_changes, 4u);
  }
}

// ===== A file that shrinks while it is listed ===============================

// Cut to whole records behind the list's place, the file ends there for the
// list and the menu's reload then fails; cut in the middle of the next
// record, the list's own read fails. Both stop with runtime error 100.
TEST_F(List, FileThatShrinksBetweenPagesStopsWithRuntimeError100) {
  struct Case {
    const char* what;
    size_t keep;             // bytes left in the file
    bool list_shows_record;  // records 6 and 7 appear, with the end message
  };
  const std::vector<SampleMonster> file = SampleFile(132);
  for (Case c : {Case{"seven whole records", 7 * 239, true}, Case{"five and a part", 5 * 239 + 100, false},
                 Case{"three whole records", 3 * 239, false}}) {
    SCOPED_TRACE(c.what);
    VtOptions o;
    o.stdout_to_file = true;
    ASSERT_NO_FATAL_FAILURE(Start(Encode(file), o));
    VtType(s, "A");
    ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, ListPage(file, 1), "first page"));
    ASSERT_EQ(truncate((s.game_dir + "/VENEMY.DAT").c_str(), static_cast<off_t>(c.keep)), 0);
    VtType(s, "y");
    if (c.list_shows_record) {
      std::vector<SampleMonster> shorter(file.begin(), file.begin() + 7);
      ASSERT_NO_FATAL_FAILURE(ExpectScreen(s, ListPage(shorter, 6), "records 6 and 7"));
      ASSERT_FALSE(s.exited);
      VtType(s, " ");
    }
    ASSERT_TRUE(VtWaitExit(s));
    EXPECT_EQ(s.exit_code, 100);
    std::string line = VtReadFile(s.stdout_path);
    EXPECT_TRUE(line.size() > 2 && line.substr(line.size() - 2) == "\r\n" &&
                VtIsFailureLine(line.substr(0, line.size() - 2), 100))
        << testing::PrintToString(line);
    EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), Encode(file).substr(0, c.keep));
  }
}

}  // namespace
