// The frame renderer, checked two ways: its bytes go into a terminal emulator
// (libvterm) whose screen is read back, and the bytes themselves are checked
// for what must never or only once go out.

#include <gtest/gtest.h>
#include <vterm.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/pccolour.h"
#include "render/view.h"
#include "tests/support/terminalbytes.h"

namespace {

std::string Utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The first fault the terminal-byte check finds, or nothing: valid UTF-8,
// and of the controls only the view's own sequences, CR, LF, BS and BEL.
std::string BytesFault(const std::string& bytes) {
  const TerminalBytesVerdict v = CheckTerminalBytes(bytes.data(), bytes.size());
  return v.ok ? "" : std::string(v.what) + " at " + std::to_string(v.at);
}

class TerminalView : public ::testing::Test {
 protected:
  void TearDown() override {
    if (vt_) vterm_free(vt_);
  }

  // A terminal of the given size showing shell (text with CR LF), its cursor
  // then at terminal column, row; the view and console started on it.
  void Start(int columns, int rows, int column, int row, const std::string& shell = "", bool utf8 = true) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    Feed(shell + "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    int console_column = 0;
    int console_row = 0;
    StartView(view_, columns, rows, column, row, utf8, console_column, console_row);
    ResetConsole(console_column, console_row);
  }

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Renders a frame, feeds it to the terminal and returns its bytes.
  std::string Frame() {
    size_t n = RenderFrame(view_, TakeFrame(), *out_);
    EXPECT_EQ(n, out_->length);
    std::string bytes(out_->bytes, out_->length);
    Feed(bytes);
    return bytes;
  }

  VTermScreenCell CellAt(int row, int column) {  // 1-based terminal position
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }

  std::string TextAt(int row, int column, int length) {
    std::string s;
    for (int c = column; c < column + length; ++c) {
      uint32_t ch = CellAt(row, c).chars[0];
      s += Utf8Of(ch == 0 ? ' ' : ch);
    }
    return s;
  }

  // -1 for the terminal's default colour, else the palette index.
  int Fg(int row, int column) {
    VTermScreenCell cell = CellAt(row, column);
    return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? -1 : cell.fg.indexed.idx;
  }
  int Bg(int row, int column) {
    VTermScreenCell cell = CellAt(row, column);
    return VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? -1 : cell.bg.indexed.idx;
  }

  VTermPos Cursor() {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return VTermPos{pos.row + 1, pos.col + 1};
  }

  void Write(int column, int row, const std::string& text) {
    MoveCursor(column, row);
    PutText(Str(text));
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  ViewState view_;
  std::unique_ptr<FrameBuffer> out_ = std::make_unique<FrameBuffer>();
};

// ===== What the terminal shows ==============================================

TEST_F(TerminalView, ColouredTextAndTheCursorArriveWherePlaced) {
  Start(80, 25, 1, 1);
  SetForeground(14);
  SetBackground(1);
  EraseScreen();
  Write(3, 2, "Menu");
  SetForeground(20);  // blinking red
  Write(1, 25, "end");
  MoveCursor(40, 12);
  Frame();
  EXPECT_EQ(TextAt(2, 1, 8), "  Menu  ");
  EXPECT_EQ(Fg(2, 3), 11);   // yellow: bright brown
  EXPECT_EQ(Bg(2, 3), 4);    // PC blue is ANSI 4
  EXPECT_EQ(Bg(25, 80), 4);  // a cleared screen carries the colour
  EXPECT_FALSE(CellAt(2, 3).attrs.bold);
  EXPECT_EQ(TextAt(25, 1, 3), "end");
  EXPECT_EQ(Fg(25, 1), 1);
  EXPECT_TRUE(CellAt(25, 1).attrs.blink);
  EXPECT_FALSE(CellAt(2, 3).attrs.blink);
  EXPECT_EQ(Cursor().row, 12);
  EXPECT_EQ(Cursor().col, 40);
}

TEST_F(TerminalView, EveryPcColourMapsToItsSgrAndPaletteIndex) {
  struct Case {
    int pc;
    const char* sgr;
    int index;
  } const cases[] = {{0, "30", 0},  {1, "34", 4},   {2, "32", 2},   {3, "36", 6},
                     {4, "31", 1},  {5, "35", 5},   {6, "33", 3},   {7, "37", 7},
                     {8, "90", 8},  {9, "94", 12},  {10, "92", 10}, {11, "96", 14},
                     {12, "91", 9}, {13, "95", 13}, {14, "93", 11}, {15, "97", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    Start(80, 25, 1, 1);
    SetForeground(static_cast<uint8_t>(c.pc));
    SetBackground(static_cast<uint8_t>(c.pc % 8));
    Write(1, 1, "x");
    std::string bytes = Frame();
    EXPECT_NE(bytes.find(c.sgr), std::string::npos) << bytes;
    EXPECT_EQ(Fg(1, 1), c.index);
    EXPECT_EQ(Bg(1, 1), c.index % 8);
    EXPECT_FALSE(CellAt(1, 1).attrs.bold);
    vterm_free(vt_);
    vt_ = nullptr;
  }
}

TEST_F(TerminalView, EveryCodeShowsItsGlyphAndNoTextByteIsAControl) {
  Start(80, 25, 1, 1);
  for (int code = 0; code < 256; ++code) {
    if (code == 7 || code == 8 || code == 10 || code == 13) continue;  // the console acts on these
    MoveCursor(code % 64 + 1, code / 64 + 1);
    PutChar(static_cast<uint8_t>(code));
  }
  std::string bytes = Frame();
  EXPECT_EQ(BytesFault(bytes), "");
  for (int code = 0; code < 256; ++code) {
    if (code == 7 || code == 8 || code == 10 || code == 13) continue;
    SCOPED_TRACE(code);
    EXPECT_EQ(TextAt(code / 64 + 1, code % 64 + 1, 1), std::string(Cp437Utf8(static_cast<uint8_t>(code))));
  }
}

TEST_F(TerminalView, WithoutUtf8EveryGlyphIsSevenBitAscii) {
  Start(80, 25, 1, 1, "", /*utf8=*/false);
  for (int code = 0; code < 256; ++code) {
    if (code == 7 || code == 8 || code == 10 || code == 13) continue;
    MoveCursor(code % 64 + 1, code / 64 + 1);
    PutChar(static_cast<uint8_t>(code));
  }
  std::string bytes = Frame();
  EXPECT_EQ(BytesFault(bytes), "");
  for (char c : bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(TextAt(2, 2, 1), "A");  // code 65 sits at column 2 of row 2
  EXPECT_EQ(TextAt(1, 2, 1), std::string(1, Cp437Ascii(1)));
}

// ===== Bytes: only what changed ============================================

TEST_F(TerminalView, FramesSendOnlyChangesAndColoursOnlyWhenTheyChange) {
  Start(80, 25, 1, 1);
  SetForeground(15);
  SetBackground(4);
  EraseScreen();
  std::string full = Frame();
  EXPECT_EQ(Count(full, "m"), 1u) << "one colour for the whole screen";
  EXPECT_EQ(Frame(), "") << "an unchanged frame sends nothing";

  MoveCursor(1, 1);
  EXPECT_EQ(Frame(), "") << "cursor already there";

  Write(10, 5, "A");
  std::string one = Frame();
  EXPECT_LE(one.size(), 16u) << one;
  EXPECT_EQ(Count(one, "m"), 0u) << "same colour as before";
  EXPECT_EQ(TextAt(5, 10, 1), "A");

  SetForeground(2);
  Write(10, 5, "BC");
  std::string two = Frame();
  EXPECT_EQ(Count(two, "\x1b[32m"), 1u) << two;
  EXPECT_EQ(Count(two, "4"), 0u) << "the background did not change";
  EXPECT_EQ(TextAt(5, 10, 2), "BC");
  EXPECT_EQ(Fg(5, 11), 2);
  EXPECT_EQ(Bg(5, 11), 1);

  ForceRepaint(view_);
  std::string repaint = Frame();
  RecordProperty("one_cell_bytes", static_cast<int>(one.size()));
  RecordProperty("full_repaint_bytes", static_cast<int>(repaint.size()));
  EXPECT_LT(repaint.size(), 2300u);
  EXPECT_EQ(TextAt(5, 10, 2), "BC");
}

// A row that got shorter ends in an erase; a blank's unseen foreground is
// no change. In a wider terminal the erase stops at the area's edge.
TEST_F(TerminalView, ShorterRowsAreErasedAndBlanksCompareByBackground) {
  for (int columns : {80, 100}) {
    SCOPED_TRACE(columns);
    std::string dots;
    for (int r = 1; r <= 25; ++r) dots += "\x1b[" + std::to_string(r) + ";1H" + std::string(columns, '.');
    Start(columns, 25, 1, 1, dots);
    SetForeground(7);
    SetBackground(1);
    EraseScreen();
    Write(1, 3, std::string(70, 'x'));
    Frame();
    // The same screen again, cleared in another foreground: nothing to send.
    SetForeground(14);
    EraseScreen();
    SetForeground(7);
    Write(1, 3, std::string(70, 'x'));
    EXPECT_EQ(Frame(), "");
    // Cut the row to 10 characters: one erase, not 60 blanks.
    SetForeground(14);
    EraseScreen();
    SetForeground(7);
    Write(1, 3, std::string(10, 'x'));
    std::string cut = Frame();
    EXPECT_LT(cut.size(), 16u) << cut;
    EXPECT_EQ(TextAt(3, 1, 12), std::string(10, 'x') + "  ");
    EXPECT_EQ(Bg(3, 11), 4);  // PC blue is palette index 4
    EXPECT_EQ(Bg(3, 80), 4);
    if (columns > 80) {
      EXPECT_EQ(TextAt(3, 81, 20), std::string(20, '.'));
      EXPECT_EQ(Bg(3, 81), -1);
    }
    vterm_free(vt_);
    vt_ = nullptr;
  }
}

// A terminal without background colour erase fills erased cells with its
// own default background, and one without ECH cannot erase only the area's
// part of a wider row: such rows get blanks in the right colour instead.
TEST_F(TerminalView, WithoutTheEraseTheEntryLacksBlanksAreWritten) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    int columns;
  };
  TerminalCaps no_bce;
  no_bce.back_colour_erase = false;
  TerminalCaps no_ech;
  no_ech.erase_chars = false;
  for (const Case& c :
       {Case{"no bce", no_bce, 80}, Case{"no bce, wider", no_bce, 100}, Case{"no ech, wider", no_ech, 100}}) {
    SCOPED_TRACE(c.what);
    view_.caps = c.caps;
    Start(c.columns, 25, 1, 1, std::string(c.columns, '.'));
    SetForeground(7);
    SetBackground(1);
    EraseScreen();
    Write(1, 1, "xx");
    std::string bytes = Frame();
    for (const char* erase : {"\x1b[K", "X", "\x1b[J"})
      EXPECT_EQ(bytes.find(erase), std::string::npos) << erase;
    EXPECT_EQ(TextAt(1, 1, 4), "xx  ");
    for (int column : {3, 80}) EXPECT_EQ(Bg(1, column), 4) << column;
    if (c.columns > 80) {
      EXPECT_EQ(TextAt(1, 81, 20), std::string(20, '.'));
    }
    vterm_free(vt_);
    vt_ = nullptr;
  }
  view_.caps = TerminalCaps{};
}

TEST_F(TerminalView, CursorMovesTakeTheShortestForm) {
  struct Case {
    int column, row;
    const char* bytes;
  } const cases[] = {
      {17, 5, "\b"},      {1, 5, "\r"},     {1, 6, "\r\n"},        {18, 6, "\n"},
      {14, 5, "\x1b[4D"}, {20, 5, "  "},  // the unchanged blanks again
      {19, 4, "\x1b[A "}, {1, 1, "\x1b[H"}, {5, 20, "\x1b[20;5H"}, {30, 5, "\x1b[12C"},
  };
  Start(80, 25, 1, 1);
  Write(10, 5, "ABCDEFGH");
  Frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    MoveCursor(18, 5);
    Frame();
    MoveCursor(c.column, c.row);
    EXPECT_EQ(Frame(), c.bytes);
    EXPECT_EQ(Cursor().row, c.row);
    EXPECT_EQ(Cursor().col, c.column);
  }
  EXPECT_EQ(TextAt(5, 10, 8), "ABCDEFGH");
}

// The shape goes out only where the terminal said what to give back.
TEST_F(TerminalView, BellVisibilityAndShapeGoOutOnce) {
  for (bool shape_known : {true, false}) {
    SCOPED_TRACE(shape_known ? "shape known" : "shape not known");
    view_.caps.cursor_shape = shape_known;
    Start(80, 25, 1, 1);
    PutChar(7);
    std::string bell = Frame();
    EXPECT_EQ(Count(bell, "\a"), 1u);
    EXPECT_EQ(Count(bell, "q"), 0u) << "no shape before the program sets one";

    Registers hide;
    hide.ax = 0x0100;
    hide.cx = 0x2000;
    BiosCall(0x10, hide);
    std::string hidden = Frame();
    EXPECT_EQ(Count(hidden, "\x1b[?25l"), 1u);
    EXPECT_EQ(Count(hidden, "\a"), 0u);

    Registers show;
    show.ax = 0x0100;
    show.cx = 0x0607;
    BiosCall(0x10, show);
    std::string shown = Frame();
    EXPECT_EQ(Count(shown, "\x1b[?25h"), 1u);
    EXPECT_EQ(Count(shown, "\x1b[3 q"), shape_known ? 1u : 0u);
    BiosCall(0x10, show);
    EXPECT_EQ(Count(Frame(), "q"), 0u);
    vterm_free(vt_);
    vt_ = nullptr;
  }
}

// The frame carries its bells and scroll: a render reads nothing else, so
// rendering the same frame on the same view state gives the same bytes.
TEST_F(TerminalView, ARenderDependsOnlyOnItsFrameAndView) {
  Start(80, 25, 1, 1);
  Frame();
  MoveCursor(80, 25);
  PutText(Str("x\a"));
  const ConsoleFrame frame = TakeFrame();
  ASSERT_EQ(frame.bells, 1);
  ASSERT_EQ(frame.scrolls, 1);
  auto copy = std::make_unique<ViewState>(view_);
  std::size_t n = RenderFrame(view_, frame, *out_);
  const std::string first(out_->bytes, n);
  n = RenderFrame(*copy, frame, *out_);
  EXPECT_EQ(std::string(out_->bytes, n), first);
  EXPECT_EQ(Count(first, "\a"), 1u);
  Feed(first);
  EXPECT_EQ(TextAt(24, 80, 1), "x");
  EXPECT_EQ(Frame(), "") << "the view shows this frame's version already";
}

// ===== Erase and shift as the terminal allows ==============================

// The terminal shows every cell as the console holds it: the glyph, and the
// colour wherever it can be seen (a blank shows only its background).
void ExpectTerminalShowsConsole(VTermScreen* screen, const char* when) {
  SCOPED_TRACE(when);
  auto palette = [](std::uint8_t pc) { return pc == kTerminalDefault ? -1 : (pc & 8) + AnsiOfPc(pc); };
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r - 1, c - 1}, &cell);
      const Cell& want = ScreenCell(c, r);
      std::string text = Utf8Of(cell.chars[0] == 0 ? ' ' : cell.chars[0]);
      ASSERT_EQ(text, std::string(Cp437Utf8(want.ch))) << "row " << r << " column " << c;
      int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? -1 : cell.bg.indexed.idx;
      ASSERT_EQ(bg, palette(want.bg)) << "row " << r << " column " << c;
      if (want.ch == ' ') continue;
      int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? -1 : cell.fg.indexed.idx;
      ASSERT_EQ(fg, palette(want.fg)) << "row " << r << " column " << c;
    }
}

bool HasCsi(const std::string& bytes, char final_byte) {
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end < bytes.size() && bytes[end] == final_byte) return true;
  }
  return false;
}

// A field as the line editor draws it: white on blue from column 10 for 60
// cells, the text, then blue blanks; the row black around it. The cursor is
// left at column `cursor`.
void DrawField(const std::string& text, int width, int cursor) {
  MoveCursor(10, 5);
  SetForeground(15);
  SetBackground(1);
  PutText(Str(text + std::string(static_cast<size_t>(width) - text.size(), ' ')));
  SetBackground(0);
  MoveCursor(cursor, 5);
}

struct CapsCase {
  const char* name;
  TerminalCaps caps;
};

const CapsCase kCapsCases[] = {
    {"xterm-like", {true, true, true, true, true}},
    {"no margins", {true, true, true, true, false}},
    {"margins, insert only", {true, true, true, false, true}},
    {"no insert or delete character", {true, true, false, false}},
    {"insert only", {true, true, true, false}},
    {"no ECH", {true, false, false, false}},
    {"no background colour erase", {false, true, true, true}},
};

// Typing in insert mode and Delete in the middle of a field, in a field that
// ends before the row does and in one that runs to the row's end, and a long
// run of blanks inside a row: whatever the terminal allows, it ends up
// showing the console's screen, and ICH, DCH, ECH and margins go out only
// where the terminal has them. Margins set for the field go off before
// anything is written past them.
TEST_F(TerminalView, ShiftsAndErasesOnlyWhereTheTerminalHasThemAndTheScreenIsTheSame) {
  const std::string text = "The quick brown fox jumps over the lazy dog, twice";
  for (const CapsCase& caps : kCapsCases) {
    for (int width : {60, 71}) {
      SCOPED_TRACE(std::string(caps.name) + ", field of " + std::to_string(width));
      view_.caps = caps.caps;
      Start(80, 25, 1, 1);
      ASSERT_EQ(view_.caps.insert_chars, caps.caps.insert_chars) << "StartView keeps the terminal's caps";
      SetBackground(0);
      EraseScreen();
      if (width == 60) Write(78, 5, "end");  // what follows the field must stay put
      DrawField(text, width, 20);
      Frame();
      std::string bytes;
      for (int i = 0; i < 3; ++i) {  // insert mode: a letter at column 20 pushes the rest right
        std::string now = text.substr(0, 10) + std::string(static_cast<size_t>(i + 1), 'x') + text.substr(10);
        DrawField(now, width, 21 + i);
        bytes += Frame();
        ASSERT_NO_FATAL_FAILURE(ExpectTerminalShowsConsole(screen_, "after an insert"));
      }
      const bool margins = caps.caps.margins && caps.caps.back_colour_erase && width == 60;
      EXPECT_EQ(HasCsi(bytes, '@'), caps.caps.insert_chars && caps.caps.back_colour_erase &&
                                        (width == 71 || caps.caps.delete_chars || margins))
          << bytes;
      std::string all = bytes;
      bytes.clear();
      for (int i = 0; i < 3; ++i) {  // Delete at column 20 pulls the rest left
        std::string now = text.substr(0, 10) + text.substr(11 + static_cast<size_t>(i));
        DrawField(now, width, 20);
        bytes += Frame();
        ASSERT_NO_FATAL_FAILURE(ExpectTerminalShowsConsole(screen_, "after a delete"));
      }
      EXPECT_EQ(HasCsi(bytes, 'P'), caps.caps.delete_chars && caps.caps.back_colour_erase &&
                                        (width == 71 || caps.caps.insert_chars || margins))
          << bytes;
      all += bytes;
      // The field emptied to its blue blanks: inside the row one ECH where
      // the terminal has it; at the row's end an erase to the end of the line.
      DrawField("", width, 10);
      bytes = Frame();
      ASSERT_NO_FATAL_FAILURE(ExpectTerminalShowsConsole(screen_, "after emptying the field"));
      EXPECT_EQ(HasCsi(bytes, width == 60 ? 'X' : 'K'),
                caps.caps.back_colour_erase && (caps.caps.erase_chars || width == 71))
          << bytes;
      if (!caps.caps.back_colour_erase) {
        EXPECT_FALSE(HasCsi(bytes, 'K')) << bytes;
      }
      all += bytes;
      // The margins go on once, at the field's end, and stay for every key after.
      EXPECT_EQ(Count(all, "\x1b[?69h"), margins ? 1u : 0u) << all;
      EXPECT_EQ(Count(all, "\x1b[1;69s"), margins ? 1u : 0u) << all;
      EXPECT_EQ(Count(all, "\x1b[?69l"), 0u) << all;
      Write(77, 5, "END");  // past the margin
      bytes = Frame();
      ASSERT_NO_FATAL_FAILURE(ExpectTerminalShowsConsole(screen_, "after writing past the field"));
      EXPECT_EQ(Count(bytes, "\x1b[?69l"), margins ? 1u : 0u) << bytes;
      vterm_free(vt_);
      vt_ = nullptr;
    }
  }
}

// After a glyph in the right margin's column xterm waits to wrap there and
// libvterm moves on, so the next move must not count from either.
TEST_F(TerminalView, AfterAGlyphAtTheRightMarginTheCursorIsPlacedAbsolutely) {
  view_.caps = TerminalCaps{true, true, true, true, true};
  Start(80, 25, 1, 1);
  const std::string text = "The quick brown fox jumps over the lazy dog, twice";
  SetBackground(0);
  EraseScreen();
  DrawField(text, 60, 20);
  Frame();
  DrawField(text.substr(0, 10) + "x" + text.substr(10), 60, 21);
  ASSERT_EQ(Count(Frame(), "\x1b[1;69s"), 1u) << "the insert sets the margin at the field's end";
  DrawField(text.substr(0, 10) + "x" + text.substr(10) + std::string(8, ' ') + "z", 60, 68);
  std::string bytes = Frame();
  ASSERT_NO_FATAL_FAILURE(ExpectTerminalShowsConsole(screen_, "after the glyph at the margin"));
  EXPECT_EQ(bytes.substr(bytes.size() - 7), "\x1b[5;68H") << bytes;
  EXPECT_EQ(Count(bytes, "\x1b[?69l"), 0u) << bytes;
}

// ===== Scrolling and the shell's text =======================================

TEST_F(TerminalView, AScrollMovesTheShellsTextUpAndKeepsWhatWasNeverWritten) {
  Start(80, 25, 1, 4, "$ one\r\n$ two\r\n$ run\r\n");
  EXPECT_EQ(CursorRow(), 4);
  Write(1, 10, "mine");
  Frame();
  EXPECT_EQ(TextAt(1, 1, 5), "$ one") << "never-written cells are not repainted";
  MoveCursor(1, 25);
  PutLineEnd();
  PutLineEnd();
  std::string bytes = Frame();
  EXPECT_EQ(TextAt(1, 1, 5), "$ run");
  EXPECT_EQ(TextAt(8, 1, 4), "mine");
  EXPECT_EQ(Count(bytes, "mine"), 0u) << "moved by the scroll, not repainted";
  EXPECT_EQ(Cursor().row, 25);
}

TEST_F(TerminalView, InATallWideTerminalNothingOutsideTheAreaChanges) {
  // 100 by 30, every cell dotted; the shell's cursor on row 28, so the area
  // is rows 4 to 28, columns 1 to 80.
  std::string dots;
  for (int r = 1; r <= 30; ++r) dots += "\x1b[" + std::to_string(r) + ";1H" + std::string(100, '.');
  Start(100, 30, 1, 28, dots);
  EXPECT_EQ(CursorRow(), 25);
  SetBackground(2);
  EraseScreen();
  Write(1, 1, "top");
  Write(1, 2, "second");
  Write(1, 25, "bottom");
  Frame();
  PutLineEnd();
  std::string scrolled = Frame();
  EXPECT_EQ(Count(scrolled, "bottom"), 0u) << "moved by a scroll of the area's rows";
  EXPECT_EQ(TextAt(4, 1, 6), "second");
  EXPECT_EQ(TextAt(27, 1, 6), "bottom");
  EXPECT_EQ(Bg(28, 80), 2);
  EXPECT_EQ(TextAt(3, 1, 100), std::string(100, '.'));
  EXPECT_EQ(TextAt(29, 1, 100), std::string(100, '.'));
  EXPECT_EQ(TextAt(10, 81, 20), std::string(20, '.'));
  EXPECT_EQ(Bg(10, 81), -1);
  EXPECT_EQ(Cursor().row, 28);
}

// ===== Smaller terminals ===================================================

TEST_F(TerminalView, A24RowTerminalShowsThePartHoldingTheCursor) {
  Start(80, 24, 1, 24, "$ vmonedit\r\n");
  EXPECT_EQ(CursorRow(), 25) << "the shell's last row is the area's last row";
  Write(1, 25, "row25");
  Frame();
  EXPECT_EQ(TextAt(24, 1, 5), "row25");
  EXPECT_EQ(TextAt(1, 1, 10), "$ vmonedit");

  Write(1, 2, "row2");
  Write(1, 1, "row1");  // the cursor on row 1: the view moves up and repaints
  Frame();
  EXPECT_EQ(TextAt(1, 1, 10), "row1      ");
  EXPECT_EQ(TextAt(2, 1, 4), "row2");
  EXPECT_EQ(Cursor().row, 1);
  MoveCursor(1, 25);
  Frame();
  EXPECT_EQ(TextAt(1, 1, 4), "row2") << "moved down by one row";

  // A new screen drawn in colour, the cursor left on row 10: the view
  // goes to the top, as the repaint costs nothing more there.
  SetBackground(0);
  EraseScreen();
  Write(1, 1, "title");
  Write(1, 24, "row24");
  MoveCursor(3, 10);
  Frame();
  EXPECT_EQ(TextAt(1, 1, 5), "title");
  EXPECT_EQ(TextAt(24, 1, 5), "row24");
  EXPECT_EQ(Cursor().row, 10);

  Write(1, 25, "last");
  MoveCursor(1, 25);
  Frame();
  EXPECT_EQ(TextAt(24, 1, 4), "last");
  EXPECT_EQ(TextAt(23, 1, 5), "row24");
  EXPECT_EQ(Cursor().row, 24);
}

TEST_F(TerminalView, ANarrowTerminalFollowsTheCursorSideways) {
  Start(60, 25, 1, 1);
  Write(55, 3, "0123456789");
  Frame();
  EXPECT_EQ(TextAt(3, 55 - 5, 10), "0123456789") << "shifted by 5 to keep column 65 shown";
  EXPECT_EQ(Cursor().col, 60);
  MoveCursor(1, 4);
  Frame();
  EXPECT_EQ(TextAt(3, 55, 6), "012345");
  EXPECT_EQ(Cursor().col, 1);
}

TEST_F(TerminalView, AResizeRepaintsInFullAtTheReportedPlace) {
  Start(80, 25, 1, 1);
  Write(1, 1, "keep");
  MoveCursor(1, 5);
  Frame();
  MoveCursor(1, 10);  // not yet sent when the resize comes
  // The terminal grows to 30 rows and says its cursor, left on area row 5,
  // now stands on row 8.
  vterm_set_size(vt_, 30, 80);
  Feed("\x1b[2J");
  ResizeView(view_, 80, 30, 8, CursorRow());
  Frame();
  EXPECT_EQ(TextAt(4, 1, 4), "keep");
  EXPECT_EQ(Cursor().row, 13);
}

}  // namespace
