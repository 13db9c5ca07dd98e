#include "bench/drive.h"

#include <sys/ioctl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// ===== Where the program waits ===========================================
// /proc/<pid>/syscall names the call a sleeping process is in. The program
// waits for keys in poll; with no escape sequence pending it waits without
// a time limit, and it only does that once the frame for every key so far
// has been written. poll is syscall 7 (its timeout the third argument),
// ppoll 271 (a null timeout pointer for no limit), on x86-64.

enum class Wait { kUnknown, kForKey, kBusy };

Wait ProgramWait(const VtSession& s) {
  char path[64];
  (void)std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(s.pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return Wait::kUnknown;
  char line[512] = {};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  (void)std::fclose(f);
  if (!got) return Wait::kUnknown;
  long number = -1;
  unsigned long long a1 = 0, a2 = 0, a3 = 0;
  if (std::sscanf(line, "%ld %llx %llx %llx", &number, &a1, &a2, &a3) != 4) return Wait::kBusy;
  if (number == 7 && (a3 & 0xffffffffULL) == 0xffffffffULL) return Wait::kForKey;
  if (number == 271 && a3 == 0) return Wait::kForKey;
  return Wait::kBusy;
}

// The child has ended (a zombie, or gone), whatever else it did.
bool ProgramEnded(const VtSession& s) {
  if (s.exited || s.pid <= 0) return true;
  char path[64];
  (void)std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(s.pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return true;
  char line[512] = {};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  (void)std::fclose(f);
  const char* after_name = got ? std::strrchr(line, ')') : nullptr;
  return after_name == nullptr || after_name[1] == '\0' || after_name[2] == 'Z' || after_name[2] == 'X';
}

int PendingInput(const VtSession& s) {
  int n = 0;
  if (s.slave < 0 || ioctl(s.slave, TIOCINQ, &n) != 0) return 0;
  return n;
}

// libvterm's colours and attributes as a pen.
BenchPen PenOf(const VtSession& s, VTermColor fg, VTermColor bg, const VTermScreenCellAttrs& a) {
  BenchPen p;
  p.fg = VtPcColour(s, fg, false);
  p.bg = VtPcColour(s, bg, true);
  p.bold = a.bold;
  p.blink = a.blink;
  p.underline = a.underline != 0;
  p.reverse = a.reverse;
  p.other = a.italic || a.strike || a.font != 0;
  return p;
}

}  // namespace

// ===== Running ==============================================================

long long NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_nsec / 1000;
}

namespace {

bool StartWith(VtSession& s, const std::string& game_dir, const std::vector<std::string>& argv,
               const VtOptions& o) {
  s.scratch = game_dir;  // non-empty: the harness makes no directory of its own
  s.game_dir = game_dir;
  s.stdout_path = game_dir + "/.stdout";
  s.stderr_path = game_dir + "/.stderr";
  return VtStart(s, o, argv);
}

}  // namespace

bool StartIn(VtSession& s, const std::string& game_dir, const std::vector<std::string>& argv) {
  return StartWith(s, game_dir, argv, VtOptions{});
}

bool StartInKeyboardProtocol(VtSession& s, const std::string& game_dir, const std::vector<std::string>& argv) {
  VtOptions o;
  o.keyboard_protocol = true;
  return StartWith(s, game_dir, argv, o);
}

void EndSession(VtSession& s) {
  s.scratch.clear();  // the caller's directory stays
  VtEnd(s);
}

bool CanSeeWaits(const VtSession& s) { return ProgramWait(s) != Wait::kUnknown; }

long long WaitIdle(VtSession& s, int timeout_ms) {
  long long deadline = NowUs() + timeout_ms * 1000LL;
  long long last = -1;
  long long quiet_since = NowUs();
  bool seen = CanSeeWaits(s);
  while (NowUs() < deadline) {
    if (VtPump(s, 1)) {
      last = NowUs();
      quiet_since = last;
      continue;
    }
    if (ProgramEnded(s)) return last;
    bool idle = seen ? (PendingInput(s) == 0 && ProgramWait(s) == Wait::kForKey)
                     : (last >= 0 && NowUs() - quiet_since > 80000);
    if (!idle) continue;
    // The pty hands bytes on through a work queue: give stragglers a moment.
    if (VtPump(s, 3)) {
      last = NowUs();
      quiet_since = last;
      continue;
    }
    return last < 0 ? NowUs() : last;
  }
  return -1;
}

long long TypeAndWait(VtSession& s, const std::string& keys, int timeout_ms) {
  VtType(s, keys);
  return WaitIdle(s, timeout_ms);
}

long long WaitForBytes(VtSession& s, std::size_t bytes, int timeout_ms) {
  long long deadline = NowUs() + timeout_ms * 1000LL;
  long long last = -1;
  while (NowUs() < deadline) {
    if (VtPump(s, 1)) last = NowUs();
    if (VtProgramOutput(s).size() >= bytes) return last;
  }
  return -1;
}

// ===== Screens ==============================================================

BenchScreen Snapshot(const VtSession& s) {
  static BenchScreen out;
  out = BenchScreen{};
  for (int r = 0; r < kBenchRows; ++r)
    for (int c = 0; c < kBenchColumns; ++c) {
      VTermScreenCell cell;
      VTermPos pos = {r, c};
      if (!vterm_screen_get_cell(s.screen, pos, &cell)) continue;
      BenchCell& b = out.cells[r][c];
      b.glyph.clear();
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        VtPutUtf8(b.glyph, cell.chars[i]);
      if (b.glyph.empty()) b.glyph.push_back(' ');
      b.pen = PenOf(s, cell.fg, cell.bg, cell.attrs);
    }
  VTermState* state = vterm_obtain_state(s.vt);
  VTermPos p;
  vterm_state_get_cursorpos(state, &p);
  out.cursor_row = p.row + 1;
  out.cursor_column = p.col + 1;
  out.cursor_visible = s.cursor_visible;
  out.cursor_shape = s.cursor_shape;
  VTermValue fg, bg, bold, blink, underline, reverse, italic, strike, font;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &underline);
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
  vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &italic);
  vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &strike);
  vterm_state_get_penattr(state, VTERM_ATTR_FONT, &font);
  out.pen.fg = VtPcColour(s, fg.color, false);
  out.pen.bg = VtPcColour(s, bg.color, true);
  out.pen.bold = bold.boolean;
  out.pen.blink = blink.boolean;
  out.pen.underline = underline.number != 0;
  out.pen.reverse = reverse.boolean;
  out.pen.other = italic.boolean || strike.boolean || font.number != 0;
  return out;
}

BenchScreen ScreenAfter(const std::string& bytes) {
  VtSession s;
  s.vt = vterm_new(kBenchRows, kBenchColumns);
  vterm_set_utf8(s.vt, 1);
  s.screen = vterm_obtain_screen(s.vt);
  vterm_screen_reset(s.screen, 1);
  vterm_input_write(s.vt, bytes.data(), bytes.size());
  BenchScreen out = Snapshot(s);
  // DECTCEM is a property the screen layer reports through a callback; the
  // bench's own bytes set it only with these two sequences.
  std::size_t hide = bytes.rfind("\x1b[?25l");
  std::size_t show = bytes.rfind("\x1b[?25h");
  out.cursor_visible = hide == std::string::npos || (show != std::string::npos && show > hide);
  vterm_free(s.vt);
  s.vt = nullptr;
  return out;
}

int ShownDifferences(const BenchScreen& a, const BenchScreen& b) {
  int n = 0;
  for (int r = 0; r < kBenchRows; ++r)
    for (int c = 0; c < kBenchColumns; ++c) n += !SameShown(a.cells[r][c], b.cells[r][c]);
  if (a.cursor_row != b.cursor_row || a.cursor_column != b.cursor_column) ++n;
  if (a.cursor_visible != b.cursor_visible) ++n;
  return n;
}
