// Bytes the terminal view sends per key while a 60-column field is edited.
//
// EditLine holds the keyboard until Enter or Escape, and the view sends a
// frame whenever GetKey finds no key waiting. To see the frame after key k,
// each run replays the script's first k keys from the same start and ends
// with Escape, which redraws the field unchanged (the texts here fit the
// field, so Escape's own pass cuts nothing). The view keeps its front from
// the previous run, so each frame holds just what key k changed.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/view.h"
#include "input/lineeditor.h"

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
};

// ===== Measuring ===========================================================

ViewState g_view;      // the terminal as the last frame left it
FrameBuffer g_frame;   // the latest frame's bytes

// Runs EditLine on the initial text with keys[0..count) then Escape, and
// returns the bytes of the frame that follows.
std::size_t FrameAfter(const Scenario& s, const std::vector<std::string>& keys, std::size_t count) {
  ResetConsole(kColumn, kRow);
  for (std::size_t i = 0; i < count; ++i) QueueKeyCodes(keys[i]);
  QueueKeyCodes("\x1b");
  bool escaped = false;
  EditLine(Str(s.initial), kWidth, escaped);
  // The replay starts the console's change count afresh, so the view must
  // compare the cells rather than trust the count.
  g_view.version_valid = false;
  return RenderFrame(g_view, g_frame);
}

void PrintFrame(const char* label) {
  std::printf("    %s: \"", label);
  for (std::size_t i = 0; i < g_frame.length; ++i) {
    unsigned char c = static_cast<unsigned char>(g_frame.bytes[i]);
    if (c == 0x1b)
      std::printf("\\e");
    else if (c < 32 || c >= 127)
      std::printf("\\x%02x", c);
    else
      std::printf("%c", c);
  }
  std::printf("\"\n");
}

void Run(const Scenario& s) {
  int column = 1, row = 1;
  StartView(g_view, kScreenColumns, kScreenRows, kColumn, kRow, true, column, row);
  std::vector<std::string> keys = s.setup;
  keys.insert(keys.end(), s.measured.begin(), s.measured.end());
  // Bring the terminal to the state before the first measured key.
  FrameAfter(s, keys, s.setup.size());
  std::size_t total = 0, least = SIZE_MAX, most = 0;
  for (std::size_t k = s.setup.size() + 1; k <= keys.size(); ++k) {
    std::size_t n = FrameAfter(s, keys, k);
    total += n;
    if (n < least) least = n;
    if (n > most) most = n;
    if (k == s.setup.size() + 2) PrintFrame("second frame");
  }
  std::size_t count = s.measured.size();
  std::printf("  %-40s %3zu keys  %6zu bytes  %6.1f per key  (least %zu, most %zu)\n", s.name, count,
              total, static_cast<double>(total) / static_cast<double>(count), least, most);
}

std::vector<std::string> Keys(const std::string& key, int n) { return std::vector<std::string>(n, key); }

std::vector<std::string> Letters(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  return keys;
}

}  // namespace

int main() {
  const std::string text50 = "The quick brown fox jumps over the lazy dog, twice";  // 50 characters
  const Scenario scenarios[] = {
      {"typing into an empty field", "", {}, Letters(59)},
      {"typing in the full field's last column", "", Letters(60), Letters(10)},
      {"typing, insert mode, before 50 chars", text50, {kInsert}, Letters(9)},
      {"Right through 50 characters", text50, {kRight}, Keys(kRight, 49)},
      {"Left back through 50 characters", text50, Keys(kRight, 50), Keys(kLeft, 49)},
      {"Right past the end (adds blanks)", "abc", {kRight, kRight, kRight}, Keys(kRight, 56)},
      {"Backspace from the end of 50 chars", text50, Keys(kRight, 50), Keys("\b", 49)},
      {"Delete at the start of 50 chars", text50, {kInsert}, Keys(kDelete, 49)},
  };
  std::printf("Bytes sent per key, %d-column field at column %d, row %d (80x25, UTF-8):\n", kWidth,
              kColumn, kRow);
  for (const Scenario& s : scenarios) Run(s);
  return 0;
}
