// Bytes the terminal view sends per key while a 60-column field is edited.
//
// This program is the console's host (console/host.h): EditLine holds the
// keyboard until Enter or Escape, and each time it waits for a key the host
// takes the console's frame, renders it as the terminal would get it, and
// types the next key of the script. So the frame measured for a key is the
// one the terminal gets after it, in one run; Escape ends the run.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/host.h"
#include "input/lineeditor.h"
#include "render/view.h"

namespace {

constexpr int kColumn = 10;  // the field's first column
constexpr int kRow = 5;
constexpr int kWidth = 60;

const std::string kLeft("\0K", 2);
const std::string kRight("\0M", 2);
const std::string kInsert("\0R", 2);
const std::string kDelete("\0S", 2);

struct Scenario {
  const char* name;
  std::string initial;
  std::vector<std::string> setup;     // keys before the measured ones
  std::vector<std::string> measured;  // one entry per key
  double most = 0;                    // target: most bytes per key, 0 for none
};

// ===== Measuring ===========================================================

struct FieldBench {
  TerminalCaps caps;                               // the terminal's, for every scenario
  ViewState view;                                  // the terminal as the last frame left it
  FrameBuffer frame;                               // the latest frame's bytes
  const std::vector<std::string>* keys = nullptr;  // the measured keys, typed one at a time
  std::size_t typed = 0;                           // measured keys typed so far
  std::size_t total = 0;                           // bytes of the measured keys' frames
  std::size_t least = SIZE_MAX;                    // the smallest of them
  std::size_t most = 0;                            // the largest of them
};

FieldBench bench;

void PrintFrame(const char* label) {
  std::printf("    %s: \"", label);
  for (std::size_t i = 0; i < bench.frame.length; ++i) {
    unsigned char c = static_cast<unsigned char>(bench.frame.bytes[i]);
    if (c == 0x1b)
      std::printf("\\e");
    else if (c < 32 || c >= 127)
      std::printf("\\x%02x", c);
    else
      std::printf("%c", c);
  }
  std::printf("\"\n");
}

// Returns 1 when the scenario misses its target.
int Run(const Scenario& s) {
  int column = 1, row = 1;
  bench.view.caps = bench.caps;
  StartView(bench.view, kScreenColumns, kScreenRows, kColumn, kRow, true, column, row);
  ResetConsole(kColumn, kRow);
  bench.keys = &s.measured;
  bench.typed = 0;
  bench.total = 0;
  bench.least = SIZE_MAX;
  bench.most = 0;
  for (const std::string& key : s.setup) QueueKeyCodes(key);
  bool escaped = false;
  EditLine(Str(s.initial), kWidth, escaped);
  std::size_t count = s.measured.size();
  double per_key = static_cast<double>(bench.total) / static_cast<double>(count);
  char target[32] = "";
  bool met = s.most <= 0 || per_key <= s.most;
  if (s.most > 0) (void)std::snprintf(target, sizeof target, "<= %.0f  %s", s.most, met ? "met" : "MISSED");
  std::printf("  %-40s %3zu keys  %6zu bytes  %6.1f per key  (least %zu, most %zu)  %s\n", s.name, count,
              bench.total, per_key, bench.least, bench.most, target);
  return met ? 0 : 1;
}

std::vector<std::string> Keys(const std::string& key, int n) { return std::vector<std::string>(n, key); }

std::vector<std::string> Letters(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  return keys;
}

}  // namespace

// ===== The console's host ==================================================

// EditLine waits for a key: the frame before it goes to the terminal, and
// the next key is typed. The first frame, which draws the field after the
// setup keys, is not counted; Escape follows the last measured key.
bool HostWaitForKeys() {
  std::size_t n = RenderFrame(bench.view, TakeFrame(), bench.frame);
  if (bench.typed > 0) {
    bench.total += n;
    if (n < bench.least) bench.least = n;
    if (n > bench.most) bench.most = n;
    if (bench.typed == 2) PrintFrame("second frame");
  }
  if (bench.typed < bench.keys->size())
    QueueKeyCodes((*bench.keys)[bench.typed++]);
  else
    QueueKeyCodes("\x1b");
  return true;
}

void HostGiveBack() {}

int main() {
  const std::string text50 = "The quick brown fox jumps over the lazy dog, twice";  // 50 characters
  const Scenario scenarios[] = {
      {"typing into an empty field", "", {}, Letters(59)},
      {"typing in the full field's last column", "", Letters(60), Letters(10)},
      {"typing, insert mode, before 50 chars", text50, {kInsert}, Letters(9), 12},
      {"Right through 50 characters", text50, {kRight}, Keys(kRight, 49)},
      {"Left back through 50 characters", text50, Keys(kRight, 50), Keys(kLeft, 49)},
      {"Right past the end (adds blanks)", "abc", {kRight, kRight, kRight}, Keys(kRight, 56)},
      {"Backspace from the end of 50 chars", text50, Keys(kRight, 50), Keys("\b", 49)},
      {"Delete at the start of 50 chars", text50, {kInsert}, Keys(kDelete, 49), 12},
  };
  // xterm's entry has left and right margins as well; st's, rxvt-unicode's
  // and the Linux console's have background colour erase, ICH and DCH but no
  // margins (tmux's and screen's lack background colour erase, so they get
  // no shifts at all).
  struct Terminal {
    const char* name;
    TerminalCaps caps;
  };
  const Terminal terminals[] = {
      {"a terminal with margins, ICH and DCH (xterm, mintty)", {true, true, true, true, true}},
      {"a terminal with ICH and DCH but no margins (st, rxvt-unicode, linux)", {true, true, true, true, false}},
  };
  int misses = 0;
  for (const Terminal& t : terminals) {
    bench.caps = t.caps;
    std::printf("Bytes sent per key, %d-column field at column %d, row %d (80x25, UTF-8), %s:\n", kWidth,
                kColumn, kRow, t.name);
    for (const Scenario& s : scenarios) misses += Run(s);
  }
  std::printf("%d figure(s) off target\n", misses);
  return misses == 0 ? 0 : 3;
}
