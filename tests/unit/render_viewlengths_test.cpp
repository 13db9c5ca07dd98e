// The view weighs each way of writing something by a length worked out
// apart from the bytes; each length must be what its writer then writes, or
// the view picks the wrong way. Every input each pair can meet is tried.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "render/view.h"
#include "render/viewparts.h"

namespace {

int Written(const char* start, const char* end) { return static_cast<int>(end - start); }

TEST(ViewLengths, CsiCountMatchesItsBytesForEveryCount) {
  char bytes[16];
  for (int n = 1; n <= 999; ++n) ASSERT_EQ(CsiCountLength(n), Written(bytes, CsiCountTo(bytes, n, 'C'))) << n;
}

TEST(ViewLengths, CupMatchesItsBytesForEveryRowAndColumn) {
  char bytes[16];
  for (int row = 1; row <= 999; ++row)
    for (int column = 1; column <= 999; ++column)
      ASSERT_EQ(CupLength(row, column), Written(bytes, CupTo(bytes, row, column))) << row << ";" << column;
}

TEST(ViewLengths, VerticalMatchesItsBytesForEveryDistance) {
  char bytes[16];
  for (int dr = -998; dr <= 998; ++dr)
    ASSERT_EQ(VerticalLength(dr), Written(bytes, VerticalTo(bytes, dr))) << dr;
}

// Every colour a cell can have: the sixteen foregrounds and eight
// backgrounds, each or the terminal's default, blinking or not.
std::vector<Cell> EveryColour() {
  std::vector<Cell> cells;
  for (int fg = 0; fg <= 16; ++fg)
    for (int bg = 0; bg <= 8; ++bg)
      for (bool blink : {false, true})
        cells.push_back(Cell{'A', static_cast<std::uint8_t>(fg == 16 ? kTerminalDefault : fg),
                             static_cast<std::uint8_t>(bg == 8 ? kTerminalDefault : bg), blink});
  return cells;
}

TEST(ViewLengths, SgrMatchesItsBytesForEveryColourChange) {
  char bytes[32];
  const std::vector<Cell> colours = EveryColour();
  for (const Cell& to : colours) {
    const Sgr reset = ResetSgr(to);
    ASSERT_EQ(SgrLength(reset), Written(bytes, SgrTo(bytes, reset)));
    for (const Cell& from : colours) {
      const Sgr change = ChangeSgr(ConsoleColour{from.fg, from.bg, from.blink}, to);
      if (change.count == 0) continue;  // the same colour: nothing is sent
      ASSERT_EQ(SgrLength(change), Written(bytes, SgrTo(bytes, change)));
    }
  }
}

// A screen of one-, two- and three-byte glyphs, shown on the terminal as
// it stands except for every seventh cell, so that writing the cells again
// is sometimes possible and sometimes not.
struct Screen {
  Cell cells[kScreenRows][kScreenColumns];
};

constexpr int kWidest = kScreenColumns + 40;  // past the area's last column too, as on a wider terminal

ConsoleFrame StartScreen(Screen& screen, ViewState& view) {
  int console_column = 0, console_row = 0;
  StartView(view, kScreenColumns, kScreenRows, 1, 1, true, console_column, console_row);
  constexpr std::uint8_t kGlyphs[] = {'a', 0x82 /* é */, 0xDB /* █ */, ' ', 0x15 /* § */};
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      screen.cells[r][c] = Cell{kGlyphs[(r + c) % 5], 7, 0, false};
      view.front[r][c] = screen.cells[r][c];
      if ((r * kScreenColumns + c) % 7 == 0) view.front[r][c].ch = 'x';
    }
  ConsoleFrame frame;
  frame.cells = screen.cells;
  return frame;
}

// Calls each(area_row, from, to) for every move along a row of the screen,
// with the colour known or not, on a full-width terminal and a narrow one
// scrolled right.
template <typename Each>
void ForEveryMove(ViewState& view, Each each) {
  for (bool colour_known : {false, true})
    for (int left : {1, 31}) {
      view.colour_known = colour_known;
      view.colour = ConsoleColour{7, 0, false};
      view.left_column = left;
      for (int area_row = 0; area_row <= kScreenRows; ++area_row)
        for (int from = 1; from <= kWidest; ++from)
          for (int to = 1; to <= kWidest; ++to) each(area_row, from, to);
    }
}

TEST(ViewLengths, HorizontalMatchesItsBytesForEveryMove) {
  static Screen screen;
  static ViewState view;
  const ConsoleFrame frame = StartScreen(screen, view);
  char bytes[kWidest * 4 + 16];
  int again = 0;
  ForEveryMove(view, [&](int area_row, int from, int to) {
    const Horizontal h = HorizontalMove(view, frame, area_row, from, to);
    again += h.again;
    ASSERT_EQ(h.length, Written(bytes, HorizontalTo(view, frame, bytes, area_row, from, to, h)))
        << "row " << area_row << " from " << from << " to " << to << (h.again ? " again" : "");
  });
  EXPECT_GT(again, 0) << "no move wrote the cells again, so that writer went untried";
}

// The cells written again, weighed with no bound, so that every run the
// writer may be handed is tried, not only those short enough to win.
TEST(ViewLengths, AgainMatchesItsBytesForEveryRun) {
  static Screen screen;
  static ViewState view;
  const ConsoleFrame frame = StartScreen(screen, view);
  char bytes[kWidest * 4 + 16];
  int runs = 0;
  int refused = 0;
  ForEveryMove(view, [&](int area_row, int from, int to) {
    if (to <= from) return;
    const int again = AgainLength(view, frame, area_row, from, to, kWidest + 1);
    if (again < 0) {
      ++refused;
      return;
    }
    ++runs;
    ASSERT_EQ(again,
              Written(bytes, HorizontalTo(view, frame, bytes, area_row, from, to, Horizontal{again, true})))
        << "row " << area_row << " from " << from << " to " << to;
  });
  EXPECT_GT(runs, 0) << "no run could be written again";
  EXPECT_GT(refused, 0) << "every run could be written again, so the refusals went untried";
}

}  // namespace
