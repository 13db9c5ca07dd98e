// The editor on a terminal, measured: bytes per key against the least the
// screen changes need and against a full repaint; instructions per key
// under callgrind; start-up, Escape and a field edit with its save, timed.
//
// bench_session [--vmonedit P] [--print-menu P] [--valgrind P|none]
//               [--runs N] [--dir D] [--keys] [--dump D]

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/drive.h"
#include "bench/lowerbound.h"
#include "bench/reference.h"
#include "tests/support/monstergen.h"

namespace {

// ===== Settings ============================================================

struct Settings {
  std::string vmonedit = VMONEDIT_BINARY;      // the program measured
  std::string print_menu = PRINT_MENU_BINARY;  // the start-up yardstick
  std::string valgrind = "valgrind";           // "none": no instruction counts
  std::string dir;                             // where the game directories go
  int runs = 20;                               // repeats of each timing
  bool keys = false;                           // list every key's figures
  std::string dump;                            // a directory for each key's bytes, or none
};

Settings g_set;
std::string g_name;        // the monster edited: the first without colour codes, up to 40 characters
std::string g_menu_bytes;  // what the menu takes on the terminal, captured from the run

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kInsert = "\x1b[2~";
const std::string kDelete = "\x1b[3~";
const std::string kBackspace = "\x7f";
const std::string kEnter = "\r";
const std::string kEscape = "\x1b";

bool Fail(const char* what) {
  (void)std::fprintf(stderr, "bench_session: %s\n", what);
  return false;
}

// A game directory with the sample monster file.
std::string MakeGameDir(const char* tag) {
  std::string dir = g_set.dir + "/" + tag;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteBytes(dir + "/VENEMY.DAT", MakeMonsterFile());
  return dir;
}

// ===== Bytes per key =======================================================

struct KeyFigures {
  std::string kind;
  std::string label;
  long bytes = 0;
  LowerBound least;
  long reference = 0;  // the bench's own renderer
  long full = 0;
};

std::vector<KeyFigures> g_keys;
int g_bound_faults = 0;    // keys where the program sent fewer bytes than the bound: a bench fault
int g_repaint_faults = 0;  // full repaints or reference frames that did not give the screen

void Measure(VtSession& s, const std::string& kind, const std::string& label, const std::string& keys) {
  BenchScreen before = Snapshot(s);
  std::size_t offset = s.output.size();
  if (TypeAndWait(s, keys) < 0) (void)std::fprintf(stderr, "bench_session: no end to key %s\n", label.c_str());
  BenchScreen after = Snapshot(s);
  KeyFigures k;
  k.kind = kind;
  k.label = label;
  k.bytes = static_cast<long>(s.output.size() - offset);
  k.least = LeastBytes(before, after);
  std::string repaint = FullRepaintBytes(after);
  k.full = static_cast<long>(repaint.size());
  if (ShownDifferences(ScreenAfter(repaint), after) != 0) ++g_repaint_faults;
  std::string reference = ReferenceBytes(before, after);
  k.reference = static_cast<long>(reference.size());
  if (ShownDifferences(ScreenAfter(StateBytes(before) + reference), after) != 0) {
    ++g_repaint_faults;
    (void)std::fprintf(stderr, "bench_session: the reference frame for %s missed the screen\n", label.c_str());
  }
  if (!g_set.dump.empty()) {
    std::string name = g_set.dump + "/" + std::to_string(g_keys.size()) + "-" + kind + "-" + label;
    WriteBytes(name, s.output.substr(offset));
    WriteBytes(name + ".reference", reference);
  }
  if (k.least.total > k.bytes || k.least.total > k.reference) {
    ++g_bound_faults;
    (void)std::fprintf(stderr, "bench_session: bound %ld above the %ld bytes sent or the %ld of the reference for %s\n",
                 k.least.total, k.bytes, k.reference, label.c_str());
  }
  g_keys.push_back(k);
}

void MeasureEach(VtSession& s, const std::string& kind, const std::string& label, const std::string& key,
                 int times) {
  for (int i = 0; i < times; ++i) Measure(s, kind, label, key);
}

void MeasureText(VtSession& s, const std::string& kind, const std::string& text) {
  for (char c : text) Measure(s, kind, std::string("'") + c + "'", std::string(1, c));
}

// The scripted session: start, the list to its end, one monster's every
// field, Escape at the question, Q.
bool ByteSession() {
  std::string game = MakeGameDir("bytes");
  VtSession s;
  BenchScreen blank = ScreenAfter("");
  if (!StartIn(s, game, {g_set.vmonedit})) return Fail("cannot start the program");
  if (WaitIdle(s) < 0 || VtScreenText(s).find("Command:") == std::string::npos)
    return Fail("no menu after start");
  {
    KeyFigures k;
    k.kind = "start";
    k.label = "start";
    std::string out = VtProgramOutput(s);
    k.bytes = static_cast<long>(out.size());
    k.least = LeastBytes(blank, Snapshot(s));
    k.reference = static_cast<long>(ReferenceBytes(blank, Snapshot(s)).size());
    k.full = static_cast<long>(FullRepaintBytes(Snapshot(s)).size());
    g_keys.push_back(k);
    // The cursor report request is a question to the terminal, not part of the menu.
    std::size_t at = out.find("\x1b[6n");
    if (at != std::string::npos) out.erase(at, 4);
    g_menu_bytes = out;
  }
  Measure(s, "menu key", "A", "a");
  MeasureEach(s, "list page", "Y", "y", kSampleRecordCount / 5);
  Measure(s, "other", "any key", " ");
  Measure(s, "menu key", "B", "b");
  MeasureText(s, "type, question", g_name);
  Measure(s, "open edit", "Enter", kEnter);
  // The Name field: keep the text, walk to its end, type, walk back, insert,
  // take out again.
  Measure(s, "field key", "A", "a");
  MeasureEach(s, "move", "Right", kRight, static_cast<int>(g_name.size()));
  MeasureText(s, "type, at end", "Mighty");
  MeasureEach(s, "move", "Left", kLeft, 8);
  MeasureEach(s, "move", "Right", kRight, 3);
  Measure(s, "field key", "Insert", kInsert);
  MeasureText(s, "type, insert", "Old");
  MeasureEach(s, "delete", "Backspace", kBackspace, 3);
  MeasureEach(s, "delete", "Delete", kDelete, 3);
  Measure(s, "redraw", "Enter", kEnter);
  // Every other field once.
  const char* fields[] = {"b", "c", "d", "e", "f", "g"};
  for (const char* f : fields) {
    Measure(s, "field key", std::string(1, static_cast<char>(f[0] - 32)), f);
    bool text_field = f[0] == 'b' || f[0] == 'g';
    if (text_field) {
      Measure(s, "move", "Right", kRight);
      MeasureText(s, "type, over", "Zap");
    } else {
      MeasureText(s, "type, number", "42");
    }
    Measure(s, "redraw", "Enter", kEnter);
  }
  Measure(s, "menu key", "Q", "q");
  Measure(s, "menu key", "B", "b");
  Measure(s, "escape", "Escape", kEscape);
  VtType(s, "q");
  bool ended = VtWaitExit(s) && s.exit_code == 0;
  EndSession(s);
  return ended || Fail("the program did not end with Q");
}

struct KindRow {
  const char* kind;
  const char* what;
  double target;  // 0: none
};

const KindRow kRows[] = {
    {"type, at end", "typing at the end of the Name field", 1.5},
    {"type, insert", "typing mid-field, insert mode", 1.5},
    {"type, over", "typing over a text field's start", 1.5},
    {"type, question", "typing the name at the question", 1.5},
    {"type, number", "typing into a number field", 1.5},
    {"move", "Left and Right in a text field", 0},
    {"delete", "Backspace and Delete mid-field", 0},
    {"list page", "Y: a page of the list", 1.3},
    {"redraw", "Enter: save and redraw the edit screen", 0},
    {"open edit", "Enter: the edit screen opens", 0},
    {"field key", "A to G, Insert: a field opens", 0},
    {"menu key", "menu and edit-screen commands", 0},
    {"escape", "Escape at the question", 0},
    {"other", "the key after the list's end", 0},
    {"start", "start-up: the first menu", 0},
};

int ReportBytes() {
  int misses = 0;
  std::printf("\nBytes sent to the terminal per key (80x25, UTF-8), against the least the\n"
              "screen changes need and a full repaint of the screen:\n\n");
  std::printf("  %-38s %4s %8s %9s %6s %8s %8s  %s\n", "key", "keys", "sent/key", "least/key", "ratio",
              "ref/key", "full/key", "target");
  for (const KindRow& row : kRows) {
    long keys = 0, sent = 0, least = 0, reference = 0, full = 0;
    for (const KeyFigures& k : g_keys)
      if (k.kind == row.kind) {
        ++keys;
        sent += k.bytes;
        least += k.least.total;
        reference += k.reference;
        full += k.full;
      }
    if (keys == 0) continue;
    double ratio = least > 0 ? static_cast<double>(sent) / static_cast<double>(least) : 0;
    char target[48] = "";
    if (row.target > 0) {
      bool met = least > 0 ? ratio <= row.target : sent == 0;
      misses += !met;
      (void)std::snprintf(target, sizeof target, "<= %.1f  %s", row.target, met ? "met" : "MISSED");
    }
    std::printf("  %-38s %4ld %8.1f %9.1f %6.2f %8.1f %8.1f  %s\n", row.what, keys,
                static_cast<double>(sent) / keys, static_cast<double>(least) / keys, ratio,
                static_cast<double>(reference) / keys, static_cast<double>(full) / keys, target);
  }
  if (g_set.keys) {
    std::printf("\n  every key: kind, key, sent, least (glyphs+travel+modes+erase), changed cells, reference, full\n");
    for (const KeyFigures& k : g_keys)
      std::printf("    %-16s %-10s %6ld %6ld (%ld+%ld+%ld+%ld) %5d %6ld %6ld\n", k.kind.c_str(), k.label.c_str(),
                  k.bytes, k.least.total, k.least.glyphs, k.least.travel, k.least.modes,
                  k.least.erases, k.least.changed_cells, k.reference, k.full);
  }
  std::printf("  checks: %d keys below the bound, %d full repaints or reference frames that missed the screen\n"
              "  (both must be 0)\n",
              g_bound_faults, g_repaint_faults);
  return misses + g_bound_faults + g_repaint_faults;
}

// ===== Instructions per key ================================================

// Total instructions of one run under callgrind, or -1.
long long Instructions(const std::vector<std::string>& keys, const char* tag) {
  std::string game = MakeGameDir(tag);
  std::string out = game + "/.callgrind.out";
  VtSession s;
  if (!StartIn(s, game, {g_set.valgrind, "--tool=callgrind", "--log-file=" + game + "/.valgrind.log",
                         "--callgrind-out-file=" + out, g_set.vmonedit}))
    return -1;
  bool ok = WaitIdle(s, 60000) >= 0;
  for (const std::string& k : keys)
    if (ok) ok = TypeAndWait(s, k, 60000) >= 0;
  VtType(s, "q");
  ok = ok && VtWaitExit(s, 60000) && s.exit_code == 0;
  EndSession(s);
  std::ifstream f(out);
  std::string line;
  long long total = -1;
  while (ok && std::getline(f, line))
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::atoll(line.c_str() + line.find(':') + 1);
  return total;
}

std::vector<std::string> TypingKeys(int letters) {
  std::vector<std::string> k{"b"};
  for (char c : g_name) k.push_back(std::string(1, c));
  k.push_back(kEnter);
  k.push_back("a");
  for (std::size_t i = 0; i < g_name.size(); ++i) k.push_back(kRight);
  for (int i = 0; i < letters; ++i) k.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  k.push_back(kEscape);
  k.push_back("q");
  return k;
}

std::vector<std::string> ListKeys(int pages) {
  std::vector<std::string> k{"a"};
  for (int i = 0; i < pages; ++i) k.push_back("y");
  k.push_back("n");
  return k;
}

void ReportInstructions() {
  std::printf("\nInstructions per key under callgrind (two runs that differ only in the\n"
              "number of such keys; the difference divided by the extra keys):\n\n");
  if (g_set.valgrind == "none") {
    std::printf("  skipped (no valgrind)\n");
    return;
  }
  long long t1 = Instructions(TypingKeys(5), "cg-type-1");
  long long t1again = Instructions(TypingKeys(5), "cg-type-1b");
  long long t2 = Instructions(TypingKeys(35), "cg-type-2");
  long long l1 = Instructions(ListKeys(2), "cg-list-1");
  long long l2 = Instructions(ListKeys(22), "cg-list-2");
  if (t1 < 0 || t2 < 0 || t1again < 0 || l1 < 0 || l2 < 0) {
    std::printf("  callgrind runs failed (is valgrind installed?)\n");
    return;
  }
  std::printf("  %-40s %12.0f  (runs of %lld and %lld instructions)\n", "typing into the Name field",
              static_cast<double>(t2 - t1) / 30.0, t1, t2);
  std::printf("  %-40s %12.0f  (runs of %lld and %lld instructions)\n", "Y: a page of the list",
              static_cast<double>(l2 - l1) / 20.0, l1, l2);
  std::printf("  the same run twice: %lld and %lld instructions (difference %lld)\n", t1, t1again,
              t1again - t1);
}

// ===== Times ===============================================================

struct Spread {
  double median = 0, low = 0, high = 0;  // milliseconds
};

Spread SpreadOf(std::vector<double> ms) {
  Spread s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  std::size_t n = ms.size();
  s.median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  s.low = ms.front();
  s.high = ms.back();
  return s;
}

void PrintSpread(const char* what, const Spread& s, const char* target) {
  std::printf("  %-40s %8.2f ms  (%.2f to %.2f)  %s\n", what, s.median, s.low, s.high, target);
}

int ReportTimes() {
  int misses = 0;
  std::printf("\nTimes, %d runs each: median (least to most):\n\n", g_set.runs);
  std::string game = MakeGameDir("times");
  std::string menu_file = g_set.dir + "/menu.bytes";
  WriteBytes(menu_file, g_menu_bytes);
  std::vector<double> start_ms, print_ms;
  for (int i = 0; i < g_set.runs; ++i) {
    VtSession s;
    long long t0 = NowUs();
    StartIn(s, game, {g_set.vmonedit});
    long long t1 = WaitForBytes(s, g_menu_bytes.size() + 4);  // and the cursor report request
    if (t1 >= 0) start_ms.push_back((t1 - t0) / 1000.0);
    VtType(s, "q");
    VtWaitExit(s);
    EndSession(s);
    VtSession p;
    t0 = NowUs();
    StartIn(p, game, {g_set.print_menu, menu_file});
    t1 = WaitForBytes(p, g_menu_bytes.size());
    if (t1 >= 0) print_ms.push_back((t1 - t0) / 1000.0);
    VtWaitExit(p);
    EndSession(p);
  }
  Spread start = SpreadOf(start_ms), print = SpreadOf(print_ms);
  char target[64];
  bool met = start.median <= 2 * print.median;
  misses += !met;
  (void)std::snprintf(target, sizeof target, "%.2f x print-only; <= 2  %s", start.median / print.median,
                met ? "met" : "MISSED");
  PrintSpread("start to the menu on screen", start, target);
  PrintSpread("print-only program, same bytes", print, "");

  // Escape at the question, and the edit of the Gold field with its save,
  // repeated in one run.
  VtSession s;
  StartIn(s, game, {g_set.vmonedit});
  WaitIdle(s);
  std::vector<double> escape_ms, edit_ms;
  for (int i = 0; i < g_set.runs; ++i) {
    TypeAndWait(s, "b");
    long long t0 = NowUs();
    long long t1 = TypeAndWait(s, kEscape);
    if (t1 >= 0 && VtRowTrimmed(s, 11).find("Command:") != std::string::npos) escape_ms.push_back((t1 - t0) / 1000.0);
  }
  TypeAndWait(s, "b");
  for (char c : g_name) TypeAndWait(s, std::string(1, c));
  TypeAndWait(s, kEnter);
  for (int i = 0; i < g_set.runs; ++i) {
    TypeAndWait(s, "d");
    TypeAndWait(s, std::to_string(100 + i));
    long long t0 = NowUs();
    long long t1 = TypeAndWait(s, kEnter);
    if (t1 >= 0 && VtRowTrimmed(s, 6).find(std::to_string(100 + i)) != std::string::npos)
      edit_ms.push_back((t1 - t0) / 1000.0);
  }
  TypeAndWait(s, "q");
  VtType(s, "q");
  VtWaitExit(s);
  EndSession(s);
  Spread escape = SpreadOf(escape_ms);
  met = escape_ms.size() == static_cast<std::size_t>(g_set.runs) && escape.high <= 60;
  misses += !met;
  (void)std::snprintf(target, sizeof target, "every run <= 60 ms  %s", met ? "met" : "MISSED");
  PrintSpread("lone Escape to the menu", escape, target);
  PrintSpread("Enter in Gold: store, save, redraw", SpreadOf(edit_ms), "");
  struct statfs fs {};
  statfs(g_set.dir.c_str(), &fs);
  std::printf("  (the save writes %d records and syncs file and directory; %zu of %d edits timed;\n"
              "   the game directory lies on a file system of type 0x%lx)\n",
              kSampleRecordCount, edit_ms.size(), g_set.runs, static_cast<unsigned long>(fs.f_type));
  return misses;
}

// ===== Main ================================================================

// A program named without a slash, looked up on PATH as a shell would.
std::string OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos || name == "none") return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "none";
}

bool ParseArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--keys") g_set.keys = true;
    else if (a == "--vmonedit" && has_value) g_set.vmonedit = argv[++i];
    else if (a == "--print-menu" && has_value) g_set.print_menu = argv[++i];
    else if (a == "--valgrind" && has_value) g_set.valgrind = argv[++i];
    else if (a == "--runs" && has_value) g_set.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && has_value) g_set.dir = argv[++i];
    else if (a == "--dump" && has_value) g_set.dump = argv[++i];
    else return false;
  }
  g_set.valgrind = OnPath(g_set.valgrind);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseArguments(argc, argv)) {
    (void)std::fprintf(stderr, "usage: bench_session [--vmonedit P] [--print-menu P] [--valgrind P|none] "
                         "[--runs N] [--dir D] [--keys] [--dump D]\n");
    return 2;
  }
  bool own_dir = g_set.dir.empty();
  if (own_dir) {
    char dir[] = "/tmp/vmonedit-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return Fail("no scratch directory"), 1;
    g_set.dir = dir;
  }
  for (int k = 1; k <= kSampleRecordCount && g_name.empty(); ++k) {
    std::string n = SampleMonsterAt(k).name;
    if (n.find('`') == std::string::npos && n.size() <= 40) g_name = n;
  }
  int misses = 0;
  if (!ByteSession()) return 1;
  misses += ReportBytes();
  ReportInstructions();
  misses += ReportTimes();
  if (own_dir) std::filesystem::remove_all(g_set.dir);
  std::printf("\n%d figure(s) off target or failed checks\n", misses);
  return misses == 0 ? 0 : 3;
}
