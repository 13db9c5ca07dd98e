/*
 * Sends text with escape sequences through WriteCoded and WriteCodedLine and compares the cursor,
 * the current colour, chosen screen cells and the open-sequence state with expected values. Two
 * tables feed Check, which puts the console and the sequence state back to a known start before
 * each entry, plays the entry's writes and then compares. The last tests use a fixture with the
 * same two resets and look at CurrentAnsiState between writes. Console and ANSI state outlive a
 * single write, so bold or an unfinished sequence left by one case would alter the next without
 * those resets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "output/ansi.h"
#include "output/codedwriter.h"

// The escape character as a literal of its own, so that the text after it is
// never read as more hex digits.
#define ESC "\x1b"

namespace {

// One call to the writer. A case holds a list of these so that a sequence can be cut at a chosen
// character and go on in the next call.
struct Write {
  std::string text;
  bool line = false;  // WriteCodedLine instead of WriteCoded
};

// A table entry names just the fields that differ from the defaults. Designated initialisers have
// to follow the order of declaration, which is why the entries give fg, then blink, then bg; a new
// field must fit that order in every entry that uses it.
struct Case {
  const char* what;
  std::vector<Write> writes;
  int start_column = 1, start_row = 1;
  // These two have no default, so each entry must state them. Left out they would become 0, and
  // columns and rows count from 1 here.
  int column, row;  // cursor afterwards
  // The defaults for fg, blink and bg equal the colour Check sets before writing, so an entry that
  // gives no colour asserts that the sequence left the colour alone.
  int fg = 3;       // current colour afterwards; 3 on 5 at the start
  bool blink = false;
  int bg = 5;
  // Empty means that the screen characters are not compared. The length decides how many cells are
  // read, and many entries end in a dot to show that nothing was written past the expected text.
  std::string cells = "";               // screen characters from cells_column, cells_row on,
  int cells_column = 1, cells_row = 1;  //   in reading order across rows
  bool open = false;                    // a sequence is still being collected
};

// Rows 1 to 24 hold dots, so that erased and written cells show.
void FillWithDots() {
  // Relies on the cursor standing at the top left, so it has to come after ResetConsole. It stops
  // short of row 25, so a comparison that expects dots must stay within rows 1 to 24.
  for (int i = 0; i < 24 * kScreenColumns; ++i) PutChar('.');
}

// Turns the position into an index from 0 and back, so reading runs on from column 80 into the
// next row. From column 80, row 2 the index is 1 * 80 + 79 = 159; the next, 160, gives 160 % 80 +
// 1 = column 1 and 160 / 80 + 1 = row 3. There is no limit check: the caller keeps the whole range
// on the screen.
std::string CellsFrom(int column, int row, std::size_t count) {
  std::string out;
  for (int i = (row - 1) * kScreenColumns + column - 1; out.size() < count; ++i)
    out += static_cast<char>(ScreenCell(i % kScreenColumns + 1, i / kScreenColumns + 1).ch);
  return out;
}

// Writes the case's text from its start and holds the screen to what it says.
void Check(const Case& c) {
  // All entries of a table run inside one test, so both resets are needed for each of them: one
  // for the screen, one for bold, blink, the saved position and any sequence left open.
  ResetConsole();
  ResetAnsiState();
  FillWithDots();
  // Set after the dots are drawn. 3 on 5 differs from the 7 on 0 that a reset sequence gives, so a
  // reset can be told from a sequence that did nothing to the colour.
  SetForeground(3);
  SetBackground(5);
  MoveCursor(c.start_column, c.start_row);
  for (const Write& w : c.writes) {
    if (w.line)
      WriteCodedLine(Str(w.text));
    else
      WriteCoded(Str(w.text));
  }
  EXPECT_EQ(CursorColumn(), c.column) << c.what;
  EXPECT_EQ(CursorRow(), c.row) << c.what;
  EXPECT_EQ(CurrentColour().fg, c.fg) << c.what;
  EXPECT_EQ(CurrentColour().blink, c.blink) << c.what;
  EXPECT_EQ(CurrentColour().bg, c.bg) << c.what;
  if (!c.cells.empty()) {
    EXPECT_EQ(CellsFrom(c.cells_column, c.cells_row, c.cells.size()), c.cells) << c.what;
  }
  // With open false by default, a sequence that fails to close is caught even where the cursor and
  // the colour come out right.
  EXPECT_EQ(CaptureInProgress(), c.open) << c.what;
}

TEST(AnsiSequences, CarryOutTheirActionsOnTheScreen) {
  const std::string dots(80, '.');
  // Used for a sequence longer than the 255 characters that are kept. Of its 300 nines, 254 fit
  // behind the bracket and are shown; the other 46 and the closing H are not. As 255 = 3 * 80 +
  // 15, the shown part ends in row 4, column 15, the dots from column 16 to 80 survive, and x
  // lands at the start of row 5.
  const std::string nines(300, '9');
  // The two lengths sit on either side of the limit, with the bracket and the final m counted: 1 +
  // 253 + 1 = 255 is carried out, 1 + 254 + 1 = 256 is shown as text. Zeros make the outcome
  // visible in the colour: read in twos they are resets, so the first gives 7 on 0 while the
  // second leaves 3 on 5.
  const std::string zeros253(253, '0');
  const std::string zeros254(254, '0');

  // The colour entries rest on an ANSI foreground kept apart from the screen colour. Parameters
  // act in order: 1;31 gives 4 + 8 = 12, but 31;1 stays 4, and the bold shows from the next
  // sequence on. Without a colour parameter the kept foreground is used brightened: after 32 and
  // the colour code `5, a bare m gives 2 + 8 = 10, not 13. Digits are read in twos, so 3132 means
  // 31, then 32.
  const Case cases[] = {
      // ----- what ends a sequence
      {.what = "j is no final, H is",
       .writes = {{ESC "[2jHello"}},
       .column = 5,
       .row = 2,
       .cells = "ello.",
       .cells_column = 1,
       .cells_row = 2},
      {.what = "lower and upper case that end nothing",
       .writes = {{ESC "[3ahjMSUH"}},
       .column = 1,
       .row = 3,
       .cells = "..",
       .cells_column = 1,
       .cells_row = 1},

      // ----- save and restore
      {.what = "restore before any save",
       .writes = {{ESC "[u"}},
       .start_column = 7,
       .start_row = 7,
       .column = 7,
       .row = 7},
      {.what = "save, move, write, restore",
       .writes = {{ESC "[5;10H" ESC "[s"}, {ESC "[20;30Hx" ESC "[u"}},
       .column = 10,
       .row = 5,
       .cells = "x.",
       .cells_column = 30,
       .cells_row = 20},

      // ----- erase to the line end
      {.what = "K",
       .writes = {{ESC "[K"}},
       .start_column = 78,
       .start_row = 2,
       .column = 78,
       .row = 2,
       .cells = ".   .",
       .cells_column = 77,
       .cells_row = 2},
      {.what = "k with a parameter",
       .writes = {{ESC "[5k"}},
       .start_column = 1,
       .start_row = 3,
       .column = 1,
       .row = 3,
       .cells = "." + std::string(80, ' ') + ".",
       .cells_column = 80,
       .cells_row = 2},

      // ----- colours, bold and blink
      {.what = "red on blue", .writes = {{ESC "[31;44m"}}, .column = 1, .row = 1, .fg = 4, .bg = 1},
      {.what = "bold first", .writes = {{ESC "[1;31m"}}, .column = 1, .row = 1, .fg = 12},
      {.what = "bold after the colour", .writes = {{ESC "[31;1m"}}, .column = 1, .row = 1, .fg = 4},
      {.what = "bold stays for later sequences",
       .writes = {{ESC "[31;1m"}, {ESC "[32m"}},
       .column = 1,
       .row = 1,
       .fg = 10},
      {.what = "blink first", .writes = {{ESC "[5;31m"}}, .column = 1, .row = 1, .fg = 4, .blink = true},
      {.what = "blink after the colour", .writes = {{ESC "[32;5m"}}, .column = 1, .row = 1, .fg = 2},
      {.what = "blink stays for later sequences",
       .writes = {{ESC "[32;5m"}, {ESC "[33m"}},
       .column = 1,
       .row = 1,
       .fg = 6,
       .blink = true},
      {.what = "bold and blink", .writes = {{ESC "[1;5;32m"}}, .column = 1, .row = 1, .fg = 10, .blink = true},
      {.what = "parameters past the tables", .writes = {{ESC "[38;48;99;3m"}}, .column = 1, .row = 1, .fg = 8},
      {.what = "long digit runs cut in twos", .writes = {{ESC "[3132m"}}, .column = 1, .row = 1, .fg = 2},
      {.what = "44 then 13", .writes = {{ESC "[4413m"}}, .column = 1, .row = 1, .fg = 3, .bg = 1},
      {.what = "other characters passed over",
       .writes = {{ESC "[ 31 ;x44m"}},
       .column = 1,
       .row = 1,
       .fg = 4,
       .bg = 1},
      {.what = "colour codes leave the ANSI foreground",
       .writes = {{ESC "[32m`5" ESC "[m"}},
       .column = 1,
       .row = 1,
       .fg = 10},

      // ----- the two colour tables, every entry
      {.what = "30/40", .writes = {{ESC "[30;40m"}}, .column = 1, .row = 1, .fg = 0, .bg = 0},
      {.what = "31/41", .writes = {{ESC "[31;41m"}}, .column = 1, .row = 1, .fg = 4, .bg = 4},
      {.what = "32/42", .writes = {{ESC "[32;42m"}}, .column = 1, .row = 1, .fg = 2, .bg = 2},
      {.what = "33/43", .writes = {{ESC "[33;43m"}}, .column = 1, .row = 1, .fg = 6, .bg = 6},
      {.what = "34/44", .writes = {{ESC "[34;44m"}}, .column = 1, .row = 1, .fg = 1, .bg = 1},
      {.what = "35/45", .writes = {{ESC "[35;45m"}}, .column = 1, .row = 1, .fg = 5, .bg = 5},
      {.what = "36/46", .writes = {{ESC "[36;46m"}}, .column = 1, .row = 1, .fg = 3, .bg = 3},
      {.what = "37/47", .writes = {{ESC "[37;47m"}}, .column = 1, .row = 1, .fg = 7, .bg = 7},
      {.what = "bright 30", .writes = {{ESC "[1;30m"}}, .column = 1, .row = 1, .fg = 8},
      {.what = "bright 31", .writes = {{ESC "[1;31m"}}, .column = 1, .row = 1, .fg = 12},
      {.what = "bright 32", .writes = {{ESC "[1;32m"}}, .column = 1, .row = 1, .fg = 10},
      {.what = "bright 33", .writes = {{ESC "[1;33m"}}, .column = 1, .row = 1, .fg = 14},
      {.what = "bright 34", .writes = {{ESC "[1;34m"}}, .column = 1, .row = 1, .fg = 9},
      {.what = "bright 35", .writes = {{ESC "[1;35m"}}, .column = 1, .row = 1, .fg = 13},
      {.what = "bright 36", .writes = {{ESC "[1;36m"}}, .column = 1, .row = 1, .fg = 11},
      {.what = "bright 37", .writes = {{ESC "[1;37m"}}, .column = 1, .row = 1, .fg = 15},

      // ----- resets; J is m
      {.what = "reset", .writes = {{ESC "[0m"}}, .column = 1, .row = 1, .fg = 7, .bg = 0},
      {.what = "reset, background", .writes = {{ESC "[0;44m"}}, .column = 1, .row = 1, .fg = 7, .bg = 1},
      {.what = "reset, foreground", .writes = {{ESC "[0;33m"}}, .column = 1, .row = 1, .fg = 6, .bg = 0},
      {.what = "reset, blink", .writes = {{ESC "[0;5m"}}, .column = 1, .row = 1, .fg = 7, .blink = true, .bg = 0},
      {.what = "reset, bold", .writes = {{ESC "[0;1m"}}, .column = 1, .row = 1, .fg = 15, .bg = 0},
      // Steps 2.3 to 2.5 end on 15 blinking, but the closing bold step sets
      // steady 15 over it: bold wins over blink when no colour is given.
      {.what = "reset, bold, blink", .writes = {{ESC "[0;1;5m"}}, .column = 1, .row = 1, .fg = 15, .bg = 0},
      {.what = "blink, bold", .writes = {{ESC "[5;1m"}}, .column = 1, .row = 1, .fg = 8},
      {.what = "reset, bold, background", .writes = {{ESC "[0;1;44m"}}, .column = 1, .row = 1, .fg = 15, .bg = 1},
      {.what = "reset, bold, foreground", .writes = {{ESC "[0;1;33m"}}, .column = 1, .row = 1, .fg = 14, .bg = 0},
      {.what = "reset ends bold",
       .writes = {{ESC "[1m"}, {ESC "[0;32m"}},
       .column = 1,
       .row = 1,
       .fg = 2,
       .bg = 0},
      {.what = "J resets too",
       .writes = {{ESC "[0;44J"}},
       .column = 1,
       .row = 1,
       .fg = 7,
       .bg = 1,
       .cells = "..",
       .cells_column = 1,
       .cells_row = 1},
      {.what = "m alone: bright start colour, nothing cleared",
       .writes = {{ESC "[m"}},
       .start_column = 9,
       .start_row = 9,
       .column = 9,
       .row = 9,
       .fg = 8,
       .cells = "..",
       .cells_column = 1,
       .cells_row = 1},
      {.what = "J alone",
       .writes = {{ESC "[J"}},
       .column = 1,
       .row = 1,
       .fg = 8,
       .cells = "..",
       .cells_column = 1,
       .cells_row = 1},
      {.what = "bold alone", .writes = {{ESC "[1m"}}, .column = 1, .row = 1, .fg = 8},
      {.what = "2J clears",
       .writes = {{ESC "[2J"}},
       .start_column = 10,
       .start_row = 10,
       .column = 1,
       .row = 1,
       .cells = std::string(24 * 80, ' ')},
      {.what = "2m clears",
       .writes = {{ESC "[2m"}},
       .start_column = 10,
       .start_row = 10,
       .column = 1,
       .row = 1,
       .cells = std::string(24 * 80, ' ')},

      // ----- capture: split, cut short, abandoned
      {.what = "split after the ESC",
       .writes = {{"ab" ESC}, {"[1;33m"}, {"c"}},
       .column = 4,
       .row = 1,
       .fg = 14,
       .cells = "abc."},
      {.what = "split in the numbers", .writes = {{ESC "[1"}, {"0;1"}, {"0H"}}, .column = 10, .row = 10},
      {.what = "left open", .writes = {{"a" ESC "[5"}}, .column = 2, .row = 1, .cells = "a.", .open = true},
      {.what = "line end goes past the open sequence",
       .writes = {{"ab" ESC, true}, {"[1;33mc"}},
       .column = 2,
       .row = 2,
       .fg = 14,
       .cells = "ab." + std::string(77, '.') + "c.",
       .cells_column = 1,
       .cells_row = 1},
      {.what = "line end does not end the numbers",
       .writes = {{ESC "[5", true}, {";10H"}},
       .column = 10,
       .row = 5},
      {.what = "carriage return ends the sequence unseen",
       .writes = {{ESC "[5\rab"}},
       .start_column = 5,
       .start_row = 3,
       .column = 7,
       .row = 3,
       .cells = "ab.",
       .cells_column = 5,
       .cells_row = 3},
      {.what = "after a carriage return the next sequence works",
       .writes = {{ESC "[5\r" ESC "[10;10H"}},
       .column = 10,
       .row = 10,
       .cells = "..",
       .cells_column = 1,
       .cells_row = 1},
      {.what = "abandoned ESC shows, its follower vanishes",
       .writes = {{ESC "xy"}},
       .column = 3,
       .row = 1,
       .cells = ESC "y."},
      {.what = "abandoned ESC ends bold and blink",
       .writes = {{ESC "[1;5m"}, {ESC "x"}, {ESC "[32m"}},
       .column = 2,
       .row = 1,
       .fg = 2,
       .cells = ESC "."},
      {.what = "carriage return after the ESC is dropped",
       .writes = {{ESC "\rz"}},
       .start_column = 5,
       .start_row = 5,
       .column = 7,
       .row = 5,
       .cells = ESC "z.",
       .cells_column = 5,
       .cells_row = 5},
      {.what = "ESC after ESC waits on",
       .writes = {{ESC ESC "[H"}},
       .start_column = 5,
       .start_row = 5,
       .column = 1,
       .row = 1,
       .cells = "....",
       .cells_column = 5,
       .cells_row = 5},
      {.what = "ESC in the middle starts afresh", .writes = {{ESC "[5" ESC "[10;10H"}}, .column = 10, .row = 10},
      {.what = "form feed in the middle acts at once",
       .writes = {{"ab" ESC "[5\f;10H"}},
       .column = 10,
       .row = 5,
       .cells = "   "},
      {.what = "tab in the middle acts at once",
       .writes = {{ESC "[2\t;3H"}},
       .column = 3,
       .row = 2,
       .cells = "       ."},
      {.what = "colour code in the middle acts at once",
       .writes = {{ESC "[1`2;3H"}},
       .column = 3,
       .row = 1,
       .fg = 2},
      {.what = "final character 14 shows the sequence",
       .writes = {{ESC "[5\x0e"}},
       .column = 1,
       .row = 2,
       .cells = "[5\x0e."},
      {.what = "255 characters with the final last: carried out",
       .writes = {{ESC "["}, {zeros253 + "m"}},
       .column = 1,
       .row = 1,
       .fg = 7,
       .bg = 0,
       .cells = ".."},
      {.what = "256 characters: the kept 255 are shown",
       .writes = {{ESC "["}, {zeros254 + "m"}},
       .column = 1,
       .row = 5,
       .cells = "[" + zeros254 + "."},
      {.what = "over-long, then text",
       .writes = {{ESC "[" + nines.substr(0, 200)}, {nines.substr(0, 100) + "Hx"}},
       .column = 2,
       .row = 5,
       .cells = "[" + nines.substr(0, 254) + "." + dots.substr(0, 80 - 15 - 1) + "x."},
  };

  // The checks in Check do not stop at a failure, so one run reports every wrong entry, each by
  // its what text.
  for (const Case& c : cases) Check(c);
}

// A sequence that only moves the cursor: where it starts and where it ends.
// Nothing else may change: the colour stays, and no sequence stays open.
struct Move {
  // Entries are filled by position, and the order differs from the sequence's own: the struct
  // takes column before row, the sequence row before column. ESC [5;10H therefore ends at 10, 5.
  const char* what;
  const char* write;
  int start_column, start_row;
  int column, row;  // cursor afterwards
};

TEST(AnsiSequences, MoveTheCursorWithinTheScreen) {
  // A move that would leave the screen is dropped whole, not cut at the edge: 10 forward from
  // column 70 reaches 80, from 75 it stays at 75. A missing number counts as 1, but a written 0 is
  // taken as it stands, so 0C does not move and a position with row or column 0 is ignored.
  // Numbers have two digits at most, hence 123H goes to row 12.
  const Move moves[] = {
      // ----- cursor position, H and f
      {"row and column", ESC "[5;10H", 1, 1, 10, 5},
      {"no numbers", ESC "[H", 20, 20, 1, 1},
      {"row only", ESC "[12H", 1, 1, 1, 12},
      {"column only", ESC "[;7H", 1, 1, 7, 1},
      {"row and separator", ESC "[5;H", 1, 1, 1, 5},
      {"f is H", ESC "[5;10f", 1, 1, 10, 5},
      {"last cell", ESC "[25;80H", 1, 1, 80, 25},
      {"any one separator", ESC "[5x10H", 1, 1, 10, 5},
      {"three digits: 12, then the 3 is passed over", ESC "[123H", 1, 1, 1, 12},
      {"row 26 ignored", ESC "[26;10H", 3, 3, 3, 3},
      {"column 81 ignored", ESC "[5;81H", 3, 3, 3, 3},
      {"row 0 ignored", ESC "[0;10H", 3, 3, 3, 3},
      {"column 0 ignored", ESC "[5;0H", 3, 3, 3, 3},

      // ----- cursor moves and their limits
      {"up past row 1", ESC "[3A", 4, 2, 4, 2},
      {"up", ESC "[3A", 4, 10, 4, 7},
      {"up to row 1", ESC "[3A", 4, 4, 4, 1},
      {"forward one", ESC "[C", 5, 5, 6, 5},
      {"forward zero", ESC "[0C", 5, 5, 5, 5},
      {"forward past 80", ESC "[10C", 75, 5, 75, 5},
      {"forward to 80", ESC "[10C", 70, 5, 80, 5},
      {"back one", ESC "[D", 5, 5, 4, 5},
      {"back to 1", ESC "[4D", 5, 5, 1, 5},
      {"back past 1", ESC "[5D", 5, 5, 5, 5},
      {"down one", ESC "[B", 5, 5, 5, 6},
      {"down to 25", ESC "[2B", 5, 23, 5, 25},
      {"down past 25", ESC "[3B", 5, 23, 5, 23},
      {"99 forward", ESC "[99C", 1, 1, 1, 1},
  };
  // The fields not named here take Case's defaults, which is how the unchanged colour and the
  // closed sequence are checked; cells stays empty, so characters are not compared.
  for (const Move& m : moves)
    Check({.what = m.what,
           .writes = {{m.write}},
           .start_column = m.start_column,
           .start_row = m.start_row,
           .column = m.column,
           .row = m.row});
}

// ===== State between writes ================================================

class AnsiStateBetweenWrites : public ::testing::Test {
 protected:
  // The tests of this fixture read the state directly, so they need it clean of whatever the
  // tables above left behind.
  void SetUp() override {
    ResetConsole();
    ResetAnsiState();
  }
};

TEST_F(AnsiStateBetweenWrites, AnOpenSequenceWaitsInTheStateUntilItsEnd) {
  WriteCoded(Str(ESC));
  EXPECT_TRUE(CurrentAnsiState().Capturing);
  EXPECT_TRUE(CurrentAnsiState().AwaitingBracket);
  // The bracket ends the wait and is itself the first character kept; the ESC is not in the
  // buffer. The cut falls between the two digits of the column on purpose.
  WriteCoded(Str("[12;3"));
  EXPECT_FALSE(CurrentAnsiState().AwaitingBracket);
  EXPECT_EQ(ToStd(CurrentAnsiState().SequenceBuffer), "[12;3");
  // The numbers are read when the final character arrives, not write by write: 3 and 4 join to
  // column 34. Reading them early would give column 3.
  WriteCoded(Str("4H"));
  EXPECT_FALSE(CurrentAnsiState().Capturing);
  EXPECT_EQ(CurrentAnsiState().SequenceBuffer.length, 0);
  EXPECT_EQ(CursorColumn(), 34);
  EXPECT_EQ(CursorRow(), 12);
}

TEST_F(AnsiStateBetweenWrites, AttributesAndTheSavedPositionLastAcrossSequences) {
  // The last H moves the cursor home after the save, so the saved 9, 7 cannot be mistaken for the
  // present position.
  WriteCoded(Str(ESC "[1;5;36m" ESC "[7;9H" ESC "[s" ESC "[H"));
  // The checks after the later reset read through s again, so the test depends on this referring
  // to the live state; a snapshot would still show bold and blink.
  const AnsiState& s = CurrentAnsiState();
  EXPECT_TRUE(s.AnsiBold);
  EXPECT_TRUE(s.AnsiBlink);
  // Holds the ANSI digit, 36 - 30 = 6, and not the screen colour, which for 36 is 3 in the table
  // above.
  EXPECT_EQ(s.AnsiForeground, 6);
  EXPECT_EQ(s.SavedColumn, 9);
  EXPECT_EQ(s.SavedRow, 7);
  // The per-sequence flags are gone once the sequence is done.
  EXPECT_FALSE(s.ResetSeen || s.AttributeSeen || s.ForegroundSeen || s.BackgroundSeen);
  // A reset puts the kept foreground at 7, not back to its start value; that is why 0;1 in the
  // table above gives 7 + 8 = 15 while bold alone gives 8.
  WriteCoded(Str(ESC "[0m"));
  EXPECT_FALSE(s.AnsiBold);
  EXPECT_FALSE(s.AnsiBlink);
  EXPECT_EQ(s.AnsiForeground, 7);
}

}  // namespace
