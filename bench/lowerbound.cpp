// The least bytes between two screens. Every byte of a stream belongs to one
// operation: a printed glyph, a cursor move, an SGR, an erase or a mode
// change. The bound:
// - glyphs: every changed cell that is not blank must be printed, last with
//   its final glyph and pen.
// - erases: a changed blank is printed (one byte) or erased (see Erases).
// - travel: the changed non-blank cells of a row form runs of one pen. A run
//   is printed left to right in one pen, so the cursor must come to each
//   run's first cell with that pen set, and end at its final place. Whatever
//   order a stream takes, and however it splits runs, the paths between them
//   can be spliced (shortest moves and least SGRs both obey the triangle
//   inequality) into a one-to-one assignment of {start, run ends} to {run
//   starts, end place}; the cheapest assignment, at the shortest move plus
//   the least SGR for each pair, is a bound.
// - modes: a changed cursor visibility or shape takes its sequence.

#include "bench/lowerbound.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "console/pccolour.h"

namespace {

// ===== Move graph ==========================================================
// Nodes: the 2000 cells, and for each row the "pending wrap" state after a
// glyph went into column 80, which may go on to the next row's first cell.

constexpr int kCellNodes = kBenchRows * kBenchColumns;
constexpr int kNodes = kCellNodes + kBenchRows;
constexpr int kBuckets = 64;  // distances stay far below: a CUP reaches any cell in 8

int CellNode(int row, int column) { return (row - 1) * kBenchColumns + (column - 1); }
int PendingNode(int row) { return kCellNodes + row - 1; }

int Digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// CSI n <final>, n left out when it is 1.
int CsiCount(int n) { return 3 + (n > 1 ? Digits(n) : 0); }
// CSI row;column H in its shortest form.
int CupCost(int row, int column) {
  if (column == 1) return 3 + (row > 1 ? Digits(row) : 0);
  return 4 + (row > 1 ? Digits(row) : 0) + Digits(column);
}

int NextTab(int column) { return std::min(kBenchColumns, ((column - 1) / 8 + 1) * 8 + 1); }
int PreviousTab(int column) { return column <= 1 ? 1 : ((column - 2) / 8) * 8 + 1; }

// Shortest move costs from source to every node (Dial's algorithm: costs
// are small integers). again[cell] is what writing a cell once more costs
// on the way: 1 (the least glyph), or 0 where that byte is counted already.
// Without tabs, HT, CHT and CBT are left out.
void ShortestFrom(int source, const std::uint8_t* again, int* dist, bool tabs) {
  static std::vector<int> buckets[kBuckets];
  for (auto& b : buckets) b.clear();
  std::fill(dist, dist + kNodes, INT_MAX);
  bool row_done[kBenchRows + 1] = {};
  bool column_done[kBenchColumns + 1] = {};
  auto relax = [&](int node, int d) {
    if (d < dist[node] && d < kBuckets) {
      dist[node] = d;
      buckets[d].push_back(node);
    }
  };
  relax(source, 0);
  // CUP costs the same from anywhere, so only from the source can it help.
  for (int r = 1; r <= kBenchRows; ++r)
    for (int c = 1; c <= kBenchColumns; ++c) relax(CellNode(r, c), CupCost(r, c));
  for (int d = 0; d < kBuckets; ++d) {
    for (std::size_t i = 0; i < buckets[d].size(); ++i) {
      int node = buckets[d][i];
      if (dist[node] != d) continue;
      if (node >= kCellNodes) {
        int r = node - kCellNodes + 1;
        relax(CellNode(r, kBenchColumns), d);
        if (r < kBenchRows) relax(CellNode(r + 1, 1), d);
        continue;
      }
      int r = node / kBenchColumns + 1;
      int c = node % kBenchColumns + 1;
      relax(c < kBenchColumns ? CellNode(r, c + 1) : PendingNode(r), d + again[node]);  // a glyph
      if (c > 1) relax(CellNode(r, c - 1), d + 1);                                      // BS
      relax(CellNode(r, 1), d + 1);                                                     // CR
      if (r < kBenchRows) relax(CellNode(r + 1, c), d + 1);                             // LF
      if (tabs) relax(CellNode(r, NextTab(c)), d + 1);                                  // HT
      if (r > 1) relax(CellNode(r - 1, c), d + 2);                                      // ESC M
      if (r < kBenchRows) relax(CellNode(r + 1, 1), d + 2);                             // ESC E
      for (int n = 1; n < kBenchRows; ++n) {
        if (r - n >= 1) relax(CellNode(r - n, c), d + CsiCount(n));           // CUU
        if (r + n <= kBenchRows) relax(CellNode(r + n, c), d + CsiCount(n));  // CUD
        if (r - n >= 1) relax(CellNode(r - n, 1), d + CsiCount(n));           // CPL
        if (r + n <= kBenchRows) relax(CellNode(r + n, 1), d + CsiCount(n));  // CNL
      }
      for (int n = 1; n < kBenchColumns; ++n) {
        if (c + n <= kBenchColumns) relax(CellNode(r, c + n), d + CsiCount(n));  // CUF
        if (c - n >= 1) relax(CellNode(r, c - n), d + CsiCount(n));              // CUB
      }
      int ahead = c;
      int back = c;
      for (int n = 1; tabs && n <= 10; ++n) {
        ahead = NextTab(ahead);
        back = PreviousTab(back);
        relax(CellNode(r, ahead), d + CsiCount(n));  // CHT
        relax(CellNode(r, back), d + CsiCount(n));   // CBT
      }
      // CHA and VPA cost the same from anywhere on the row or column: the
      // first node reached there gives the least.
      if (!row_done[r]) {
        row_done[r] = true;
        for (int col = 1; col <= kBenchColumns; ++col)
          relax(CellNode(r, col), d + 3 + (col > 1 ? Digits(col) : 0));
      }
      if (!column_done[c]) {
        column_done[c] = true;
        for (int row = 1; row <= kBenchRows; ++row)
          relax(CellNode(row, c), d + 3 + (row > 1 ? Digits(row) : 0));
      }
    }
  }
}

// ===== Assignment ==========================================================

// Least total of cost[i][p[i]] over permutations p (Hungarian method).
long CheapestAssignment(const std::vector<std::vector<int>>& cost) {
  int n = static_cast<int>(cost.size());
  if (n == 0) return 0;
  const long inf = LONG_MAX / 4;
  std::vector<long> u(n + 1), v(n + 1), way_min(n + 1);
  std::vector<int> match(n + 1, 0), way(n + 1, 0);
  std::vector<bool> used(n + 1);
  for (int i = 1; i <= n; ++i) {
    match[0] = i;
    int j0 = 0;
    std::fill(way_min.begin(), way_min.end(), inf);
    std::fill(used.begin(), used.end(), false);
    do {
      used[j0] = true;
      int i0 = match[j0], j1 = 0;
      long delta = inf;
      for (int j = 1; j <= n; ++j) {
        if (used[j]) continue;
        long cur = cost[i0 - 1][j - 1] - u[i0] - v[j];
        if (cur < way_min[j]) {
          way_min[j] = cur;
          way[j] = j0;
        }
        if (way_min[j] < delta) {
          delta = way_min[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= n; ++j) {
        if (used[j]) {
          u[match[j]] += delta;
          v[j] -= delta;
        } else {
          way_min[j] -= delta;
        }
      }
      j0 = j1;
    } while (match[j0] != 0);
    do {
      int j1 = way[j0];
      match[j0] = match[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  long total = 0;
  for (int j = 1; j <= n; ++j) total += cost[match[j] - 1][j - 1];
  return total;
}

// ===== Colours =============================================================

// The characters of the shortest SGR parameter that gives each attribute of
// p: colours take two (three for a bright background), a switch on one, off two.
// Unknown attributes ("other") count as one, which only lowers the bound.
struct ParamLengths {
  int fg, bg, bold, blink, underline, reverse, other;
};

ParamLengths LengthsFor(const BenchPen& p) {
  return {2, p.bg >= 8 ? 3 : 2, p.bold ? 1 : 2, p.blink ? 1 : 2, p.underline ? 1 : 2, p.reverse ? 1 : 2, 1};
}

// The least bytes of SGR that take the pen from `from` to `to`: one sequence
// setting what differs, or one that resets first (CSI ; ... m) and sets what
// is not default. A string of several SGRs is never shorter than their
// parameters joined into one, so this is the least of any.
int SgrCost(const BenchPen& from, const BenchPen& to) {
  if (SamePen(from, to)) return 0;
  ParamLengths len = LengthsFor(to);
  int sum = 0, count = 0;
  auto add = [&](bool differs, int n) {
    if (differs) {
      sum += n;
      ++count;
    }
  };
  add(from.fg != to.fg, len.fg);
  add(from.bg != to.bg, len.bg);
  add(from.bold != to.bold, len.bold);
  add(from.blink != to.blink, len.blink);
  add(from.underline != to.underline, len.underline);
  add(from.reverse != to.reverse, len.reverse);
  add(from.other != to.other, len.other);
  int change = 3 + sum + (count - 1);
  const BenchPen plain;
  sum = 0;
  count = 0;
  add(to.fg != plain.fg, len.fg);
  add(to.bg != plain.bg, len.bg);
  add(to.bold, len.bold);
  add(to.blink, len.blink);
  add(to.underline, len.underline);
  add(to.reverse, len.reverse);
  add(to.other, len.other);
  int reset = count == 0 ? 3 : 3 + 1 + sum + (count - 1);
  return std::min(change, reset);
}

// ===== Travel ==============================================================

// A run of changed, non-blank cells of one row in one pen.
struct Run {
  int row, first, last;  // columns
  BenchPen pen;
};

using CostTable = std::vector<std::vector<int>>;

// What each step between runs costs: rows are where the cursor comes from
// (its place before, then each run's end), columns where it goes (each
// run's start, then its place after), each the shortest move plus the least
// colour change. A cell marked in free_again costs nothing to write once
// more on the way (its byte is counted elsewhere, or the case allows it for
// nothing); any other costs at least one byte.
CostTable StepCosts(const BenchScreen& before, const BenchScreen& after, const std::vector<Run>& runs,
                    const bool free_again[kBenchRows][kBenchColumns], bool tabs) {
  static std::uint8_t again[kNodes];
  for (int r = 1; r <= kBenchRows; ++r)
    for (int c = 1; c <= kBenchColumns; ++c) again[CellNode(r, c)] = free_again[r - 1][c - 1] ? 0 : 1;
  // Sources: where the cursor is before, and after each run; targets: each
  // run's first cell, and where the cursor must end. Moving costs the path,
  // and the pen must change from the one before to the run's own.
  std::vector<int> from{before.cursor_column >= kBenchColumns
                            ? PendingNode(before.cursor_row)
                            : CellNode(before.cursor_row, before.cursor_column)};
  std::vector<BenchPen> from_pen{before.pen};
  for (const Run& run : runs) {
    from.push_back(run.last < kBenchColumns ? CellNode(run.row, run.last + 1) : PendingNode(run.row));
    from_pen.push_back(run.pen);
  }
  std::size_t n = from.size();
  CostTable cost(n, std::vector<int>(n));
  static int dist[kNodes];
  for (std::size_t i = 0; i < n; ++i) {
    ShortestFrom(from[i], again, dist, tabs);
    for (std::size_t j = 0; j < runs.size(); ++j)
      cost[i][j] = dist[CellNode(runs[j].row, runs[j].first)] + SgrCost(from_pen[i], runs[j].pen);
    cost[i][n - 1] = dist[CellNode(after.cursor_row, after.cursor_column)];
  }
  return cost;
}

// The least travel: the cheapest assignment of steps.
long Travel(const BenchScreen& before, const BenchScreen& after, const std::vector<Run>& runs,
            const bool free_again[kBenchRows][kBenchColumns]) {
  return CheapestAssignment(StepCosts(before, after, runs, free_again, true));
}

// ===== Routes ==============================================================
// A real stream visits the runs one after another, so it pays for one
// route through them all, which no bound can promise to find. This one
// starts in reading order and moves any stretch of runs to any other place
// in the route while that makes it cheaper (or-opt), until no move does.

long RouteCost(const CostTable& cost, const std::vector<int>& route) {
  const int end = static_cast<int>(cost.size()) - 1;
  long total = 0;
  int at = 0;  // source index: 0 the start, r + 1 after run r
  for (int r : route) {
    total += cost[static_cast<std::size_t>(at)][static_cast<std::size_t>(r)];
    at = r + 1;
  }
  return total + cost[static_cast<std::size_t>(at)][static_cast<std::size_t>(end)];
}

long RouteFound(const CostTable& cost) {
  const int n = static_cast<int>(cost.size()) - 1;  // runs
  // Step cost from the place after stop a to the start of stop b, where
  // stop 0 is the start, stops 1..n the runs and n + 1 the end.
  auto step = [&](int a, int b) {
    return cost[static_cast<std::size_t>(a)][static_cast<std::size_t>(b == n + 1 ? n : b - 1)];
  };
  std::vector<int> stops(static_cast<std::size_t>(n) + 2);
  auto stop = [&](int place) { return stops[static_cast<std::size_t>(place)]; };
  for (int i = 0; i <= n + 1; ++i) stops[static_cast<std::size_t>(i)] = i;
  bool better = true;
  while (better) {
    better = false;
    for (int i = 1; i <= n; ++i)
      for (int len = 1; i + len <= n + 1; ++len) {
        const int first = stop(i);
        const int last = stop(i + len - 1);
        const long gain =
            step(stop(i - 1), first) + step(last, stop(i + len)) - step(stop(i - 1), stop(i + len));
        for (int k = 0; k <= n; ++k) {  // between stops k and k + 1, outside the stretch
          if (k >= i - 1 && k < i + len) continue;
          const int x = stop(k);
          const int y = stop(k + 1);
          if (step(x, first) + step(last, y) - step(x, y) >= gain) continue;
          auto begin = stops.begin();
          if (k < i)
            std::rotate(begin + k + 1, begin + i, begin + i + len);
          else
            std::rotate(begin + i, begin + i + len, begin + k + 1);
          better = true;
          break;
        }
      }
  }
  std::vector<int> route;
  for (int i = 1; i <= n; ++i) route.push_back(stop(i) - 1);
  return RouteCost(cost, route);
}

}  // namespace

// ===== Erases ==============================================================
// A changed blank is printed or erased. With no erase at all, each costs a
// byte, and crossing it again costs nothing more (that byte may be the one
// counted). With an erase (3 bytes at least) every changed blank may be left
// to it, and then crossing one costs a byte like any other cell. The bound is
// the cheaper of the two.

namespace {

// What changed between the two screens: the runs to print and what they cost.
struct Changes {
  long glyphs = 0;  // the changed non-blank cells' characters
  long modes = 0;   // cursor visibility and shape
  int changed_cells = 0;
  int blanks = 0;  // changed cells that are blank
  std::vector<Run> runs;
};

Changes FindChanges(const BenchScreen& before, const BenchScreen& after,
                    bool changed_blank[kBenchRows][kBenchColumns]) {
  Changes ch;
  for (int r = 1; r <= kBenchRows; ++r)
    for (int c = 1; c <= kBenchColumns; ++c) {
      const BenchCell& cell = after.cells[r - 1][c - 1];
      bool changed = !SameShown(before.cells[r - 1][c - 1], cell);
      ch.changed_cells += changed;
      changed_blank[r - 1][c - 1] = changed && IsBlank(cell);
      ch.blanks += changed_blank[r - 1][c - 1];
      if (!changed || IsBlank(cell)) continue;
      ch.glyphs += static_cast<long>(cell.glyph.size());
      if (!ch.runs.empty() && ch.runs.back().row == r && ch.runs.back().last == c - 1 &&
          SamePen(ch.runs.back().pen, cell.pen))
        ch.runs.back().last = c;
      else
        ch.runs.push_back({r, c, c, cell.pen});
    }
  if (before.cursor_visible != after.cursor_visible) ch.modes += 6;  // CSI ? 25 h/l
  if (before.cursor_shape != after.cursor_shape) ch.modes += 4;      // CSI SP q at its shortest
  return ch;
}

}  // namespace

LowerBound LeastBytes(const BenchScreen& before, const BenchScreen& after) {
  static bool changed_blank[kBenchRows][kBenchColumns];
  static bool none[kBenchRows][kBenchColumns];
  const Changes ch = FindChanges(before, after, changed_blank);
  LowerBound b;
  b.glyphs = ch.glyphs;
  b.modes = ch.modes;
  b.changed_cells = ch.changed_cells;
  b.erases = ch.blanks;
  b.travel = Travel(before, after, ch.runs, changed_blank);
  if (ch.blanks > 0) {
    long with_erase = Travel(before, after, ch.runs, none);
    if (3 + with_erase < b.erases + b.travel) {
      b.erases = 3;
      b.travel = with_erase;
    }
  }
  b.total = b.glyphs + b.travel + b.modes + b.erases;
  return b;
}

// The same two ways with the blanks as the bound, each on its best route found.
long RouteBytes(const BenchScreen& before, const BenchScreen& after, bool tabs) {
  static bool changed_blank[kBenchRows][kBenchColumns];
  static bool none[kBenchRows][kBenchColumns];
  const Changes ch = FindChanges(before, after, changed_blank);
  long steps = ch.blanks + RouteFound(StepCosts(before, after, ch.runs, changed_blank, tabs));
  if (ch.blanks > 0) steps = std::min(steps, 3 + RouteFound(StepCosts(before, after, ch.runs, none, tabs)));
  return ch.glyphs + ch.modes + steps;
}

namespace {

// ===== Full repaint ========================================================

int ForegroundCode(int fg) { return fg < 0 ? kSgrDefaultForeground : SgrForeground(fg); }
int BackgroundCode(int bg) { return bg < 0 ? kSgrDefaultBackground : SgrBackground(bg); }

void AddParam(std::string& s, int value) {
  if (s.back() != '[') s += ';';
  s += std::to_string(value);
}

}  // namespace

// ===== Interface ===========================================================

std::string SgrBytes(const BenchPen& p, const BenchPen* from) {
  std::string reset = "\x1b[0";
  if (p.fg != -1) AddParam(reset, ForegroundCode(p.fg));
  if (p.bg != -1) AddParam(reset, BackgroundCode(p.bg));
  if (p.bold) AddParam(reset, 1);
  if (p.underline) AddParam(reset, 4);
  if (p.blink) AddParam(reset, 5);
  if (p.reverse) AddParam(reset, 7);
  reset += 'm';
  if (from == nullptr || from->other != p.other) return reset;
  std::string change = "\x1b[";
  if (from->fg != p.fg) AddParam(change, ForegroundCode(p.fg));
  if (from->bg != p.bg) AddParam(change, BackgroundCode(p.bg));
  if (from->bold != p.bold) AddParam(change, p.bold ? 1 : 22);
  if (from->underline != p.underline) AddParam(change, p.underline ? 4 : 24);
  if (from->blink != p.blink) AddParam(change, p.blink ? 5 : 25);
  if (from->reverse != p.reverse) AddParam(change, p.reverse ? 7 : 27);
  change += 'm';
  return change.size() < reset.size() ? change : reset;
}

bool SamePen(const BenchPen& a, const BenchPen& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink && a.underline == b.underline &&
         a.reverse == b.reverse && a.other == b.other;
}

bool IsBlank(const BenchCell& c) { return c.glyph == " "; }
int ShownBackground(const BenchPen& p) { return p.reverse ? p.fg : p.bg; }

bool SameShown(const BenchCell& a, const BenchCell& b) {
  if (a.glyph != b.glyph) return false;
  if (IsBlank(a)) return ShownBackground(a.pen) == ShownBackground(b.pen);
  return SamePen(a.pen, b.pen);
}

std::string FullRepaintBytes(const BenchScreen& after) {
  std::string out = "\x1b[H";
  BenchPen pen;
  bool known = false;
  for (int r = 0; r < kBenchRows; ++r)
    for (int c = 0; c < kBenchColumns; ++c) {
      const BenchCell& cell = after.cells[r][c];
      bool blank_fits = known && IsBlank(cell) && ShownBackground(pen) == ShownBackground(cell.pen);
      if (!known || (!SamePen(pen, cell.pen) && !blank_fits)) {
        out += SgrBytes(cell.pen, known ? &pen : nullptr);
        pen = cell.pen;
        known = true;
      }
      out += cell.glyph;
    }
  // Column 80 of the last row leaves the wrap pending; CUP clears it.
  out += "\x1b[";
  if (after.cursor_row != 1 || after.cursor_column != 1) out += std::to_string(after.cursor_row);
  if (after.cursor_column != 1) out += ";" + std::to_string(after.cursor_column);
  out += "H";
  if (!after.cursor_visible) out += "\x1b[?25l";
  return out;
}
