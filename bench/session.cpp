// The editor on a terminal, measured: bytes per key against the least the
// screen changes need, a full repaint and the ncurses peer drawing the same
// screens; instructions per key under callgrind; system calls per page of
// the list under strace; start-up, Escape and a field edit with its save,
// timed.
//
// bench_session [--vmonedit P] [--print-menu P] [--ncurses-peer P]
//               [--valgrind P|none] [--strace P|none]
//               [--runs N] [--dir D] [--keys] [--dump D]

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/drive.h"
#include "bench/lowerbound.h"
#include "bench/peer.h"
#include "bench/reference.h"
#include "tests/support/monstergen.h"

namespace {

// ===== Settings ============================================================

struct Settings {
  std::string vmonedit = VMONEDIT_BINARY;      // the program measured
  std::string print_menu = PRINT_MENU_BINARY;  // the start-up yardsticks
  std::string echo = ECHO_BINARY;              // the typed key's yardstick
  // The floor and the waiting program, each reading the terminfo entry
  // first as the editor does: what the terminfo library costs on its own.
  std::string print_menu_terminfo = PRINT_MENU_TERMINFO_BINARY;
  std::string echo_terminfo = ECHO_TERMINFO_BINARY;
  std::string peer = NCURSES_PEER_BINARY;  // the same screens through ncurses
  std::string valgrind = "valgrind";       // "none": no instruction counts
  std::string strace = "strace";           // "none": no system call counts
  std::string dir;                         // where the game directories go
  int runs = 20;                           // repeats of each timing
  bool keys = false;                       // list every key's figures
  std::string dump;                        // a directory for each key's bytes, or none
};

// What a terminal sends for these keys in its ordinary mode. Backspace is the DEL byte, and Enter
// is a carriage return, not a line feed.
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kInsert = "\x1b[2~";
const std::string kDelete = "\x1b[3~";
const std::string kBackspace = "\x7f";
const std::string kEnter = "\r";
const std::string kEscape = "\x1b";

// Returns false so that a caller can report and give up in one statement.
bool Fail(const char* what) {
  (void)std::fprintf(stderr, "bench_session: %s\n", what);
  return false;
}

// A game directory with the sample monster file.
std::string MakeGameDir(const Settings& set, const char* tag) {
  // Wipes whatever an earlier run left under the same tag, so each run starts from the same
  // monster file. set.dir must be filled in before this is called, or the path would start at the
  // root.
  std::string dir = set.dir + "/" + tag;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteBytes(dir + "/VENEMY.DAT", MakeMonsterFile());
  return dir;
}

// ===== Bytes per key =======================================================

struct KeyFigures {
  // Must match a kind in kRows letter for letter; a key whose kind has no row there is missing
  // from the table, though it still counts in the checks against the peer and the bound.
  std::string kind;
  std::string label;
  long bytes = 0;
  LowerBound least;
  long reference = 0;  // the bench's own renderer
  long full = 0;
  long peer = -1;          // the ncurses peer, -1 when it did not run
  bool shifts = false;     // the bytes insert or delete characters (ICH, DCH), which the bound leaves out
  long route = 0;          // list pages: the best route found, with tab moves
  long route_no_tabs = 0;  // and without them
};

// One run of the bench: what it was asked, and what it has measured so far.
struct Bench {
  Settings set;                      // the arguments
  std::string name;                  // the monster edited: the first without colour codes, up to 40 characters
  std::string menu_bytes;            // what the menu takes on the terminal, captured from the run
  std::string questions;             // what the start sends before it: keypad transmit and its questions
  std::size_t question_bytes = 0;    // their length
  std::vector<KeyFigures> keys;      // each key's figures, in the order typed
  std::vector<BenchScreen> screens;  // the screen after each of keys, for the peer
  int bound_faults = 0;              // keys where the program sent fewer bytes than the bound: a bench fault
  int repaint_faults = 0;            // full repaints or reference frames that did not give the screen
  int field_saves = 0;               // the field commands of the byte session's one run, each a save
};

// Whether the bytes hold CSI n @ or CSI n P.
bool ShiftsCharacters(const std::string& bytes) {
  // Only a single number, or none, may stand between the bracket and the final byte. ESC [ 3 P
  // matches; ESC [ 1 ; 31 m stops at the semicolon and the search goes on with the next sequence.
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end < bytes.size() && (bytes[end] == '@' || bytes[end] == 'P')) return true;
  }
  return false;
}

void Measure(Bench& bench, VtSession& s, const std::string& kind, const std::string& label,
             const std::string& keys) {
  // The screen and the output length are both taken before the key is typed, so that the
  // difference in each belongs to this key alone. The session must therefore be idle on entry.
  BenchScreen before = Snapshot(s);
  std::size_t offset = s.output.size();
  // A key with no end is reported but still measured with what has arrived, so that keys and
  // screens stay complete.
  if (TypeAndWait(s, keys) < 0) (void)std::fprintf(stderr, "bench_session: no end to key %s\n", label.c_str());
  BenchScreen after = Snapshot(s);
  KeyFigures k;
  k.kind = kind;
  k.label = label;
  k.bytes = static_cast<long>(s.output.size() - offset);
  k.shifts = ShiftsCharacters(s.output.substr(offset));
  k.least = LeastBytes(before, after);
  if (kind == "list page") {
    k.route = RouteBytes(before, after, true);
    k.route_no_tabs = RouteBytes(before, after, false);
  }
  std::string repaint = FullRepaintBytes(after);
  k.full = static_cast<long>(repaint.size());
  // The bytes of the full repaint are played into a fresh terminal; if that does not show the
  // screen, the figure in the full column means nothing.
  if (ShownDifferences(ScreenAfter(repaint), after) != 0) ++bench.repaint_faults;
  std::string reference = ReferenceBytes(before, after);
  k.reference = static_cast<long>(reference.size());
  // The reference frame only makes sense on top of the old screen, so StateBytes first brings the
  // fresh terminal to it, pen and cursor included.
  if (ShownDifferences(ScreenAfter(StateBytes(before) + reference), after) != 0) {
    ++bench.repaint_faults;
    (void)std::fprintf(stderr, "bench_session: the reference frame for %s missed the screen\n", label.c_str());
  }
  if (!bench.set.dump.empty()) {
    // The number in front is the key's index in bench.keys, which is why the files are written
    // before the push below. It also keeps names apart when the same key is typed twice.
    std::string name = bench.set.dump + "/" + std::to_string(bench.keys.size()) + "-" + kind + "-" + label;
    WriteBytes(name, s.output.substr(offset));
    WriteBytes(name + ".reference", reference);
  }
  // The bound does not cover inserting or deleting characters, so the program may go below it with
  // those. The reference sends neither and gets no such exemption: for it, a bound above the bytes
  // sent is always a fault.
  if ((k.least.total > k.bytes && !k.shifts) || k.least.total > k.reference) {
    ++bench.bound_faults;
    (void)std::fprintf(stderr,
                       "bench_session: bound %ld above the %ld bytes sent or the %ld of the reference for %s\n",
                       k.least.total, k.bytes, k.reference, label.c_str());
  }
  // Both lists grow together; PeerSession relies on entry i of one belonging to entry i of the
  // other.
  bench.keys.push_back(k);
  bench.screens.push_back(after);
}

void MeasureEach(Bench& bench, VtSession& s, const std::string& kind, const std::string& label,
                 const std::string& key, int times) {
  for (int i = 0; i < times; ++i) Measure(bench, s, kind, label, key);
}

// Each byte is typed as a key of its own and measured apart, so the text must hold single-byte
// characters.
void MeasureText(Bench& bench, VtSession& s, const std::string& kind, const std::string& text) {
  for (char c : text) Measure(bench, s, kind, std::string("'") + c + "'", std::string(1, c));
}

// The scripted session: start, the list to its end, one monster's every
// field, Escape at the question, Q.
bool ByteSession(Bench& bench) {
  std::string game = MakeGameDir(bench.set, "bytes");
  VtSession s;
  BenchScreen blank = ScreenAfter("");
  if (!StartIn(s, game, {bench.set.vmonedit})) return Fail("cannot start the program");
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
    bench.keys.push_back(k);
    bench.screens.push_back(Snapshot(s));
    // What goes before the last cursor report request (the fence of the
    // start's questions) is keypad transmit and the questions, not part of
    // the menu.
    const std::size_t fence = out.rfind("\x1b[6n");
    const std::size_t asked = fence == std::string::npos ? 0 : fence + 4;
    bench.questions = out.substr(0, asked);
    bench.menu_bytes = out.substr(asked);
    bench.question_bytes = asked;
  }
  Measure(bench, s, "menu key", "A", "a");
  MeasureEach(bench, s, "list page", "Y", "y", kSampleRecordCount / 5);
  Measure(bench, s, "other", "any key", " ");
  Measure(bench, s, "menu key", "B", "b");
  MeasureText(bench, s, "type, question", bench.name);
  Measure(bench, s, "open edit", "Enter", kEnter);
  // The Name field: keep the text, walk to its end, type, walk back, insert,
  // take out again.
  Measure(bench, s, "field key", "A", "a");
  MeasureEach(bench, s, "move", "Right", kRight, static_cast<int>(bench.name.size()));
  MeasureText(bench, s, "type, at end", "Mighty");
  MeasureEach(bench, s, "move", "Left", kLeft, 8);
  MeasureEach(bench, s, "move", "Right", kRight, 3);
  Measure(bench, s, "field key", "Insert", kInsert);
  MeasureText(bench, s, "type, insert", "Old");
  MeasureEach(bench, s, "delete", "Backspace", kBackspace, 3);
  MeasureEach(bench, s, "delete", "Delete", kDelete, 3);
  Measure(bench, s, "redraw", "Enter", kEnter);
  ++bench.field_saves;
  // Every other field once.
  const char* fields[] = {"b", "c", "d", "e", "f", "g"};
  for (const char* f : fields) {
    Measure(bench, s, "field key", std::string(1, static_cast<char>(f[0] - 32)), f);
    bool text_field = f[0] == 'b' || f[0] == 'g';
    if (text_field) {
      Measure(bench, s, "move", "Right", kRight);
      MeasureText(bench, s, "type, over", "Zap");
    } else {
      MeasureText(bench, s, "type, number", "42");
    }
    Measure(bench, s, "redraw", "Enter", kEnter);
    ++bench.field_saves;
  }
  Measure(bench, s, "menu key", "Q", "q");
  Measure(bench, s, "menu key", "B", "b");
  Measure(bench, s, "escape", "Escape", kEscape);
  VtType(s, "q");
  bool ended = VtWaitExit(s) && s.exit_code == 0;
  EndSession(s);
  return ended || Fail("the program did not end with Q");
}

// The same screens through ncurses: each key's bytes beside the peer's.
bool PeerSession(Bench& bench) {
  PeerRun run = RunPeer(bench.set.peer, bench.set.dir, bench.screens);
  // The counts must agree before figures are copied over by index; a peer that stopped early would
  // otherwise leave keys with no figure.
  if (!run.ran || run.bytes.size() != bench.keys.size()) return Fail("the ncurses peer did not run");
  for (std::size_t i = 0; i < bench.keys.size(); ++i) bench.keys[i].peer = run.bytes[i];
  // A screen drawn wrongly does not end the bench, but it counts as a fault in the total.
  bench.repaint_faults += run.missed;
  if (run.missed > 0)
    (void)std::fprintf(stderr, "bench_session: the ncurses peer missed %d screens\n", run.missed);
  return true;
}

struct KindRow {
  const char* kind;
  const char* what;
  // A limit on bytes sent divided by the bound, both summed over all keys of the kind rather than
  // taken key by key.
  double target;      // most sent/least, 0: none
  double most_bytes;  // most bytes per key, 0: none
};

// The table is printed in this order. A row with two zeros is shown for information and can never
// be missed.
const KindRow kRows[] = {
    {"type, at end", "typing at the end of the Name field", 1.5, 0},
    {"type, insert", "typing mid-field, insert mode", 1.5, 12},
    {"type, over", "typing over a text field's start", 1.5, 0},
    {"type, question", "typing the name at the question", 1.5, 0},
    {"type, number", "typing into a number field", 1.5, 0},
    {"move", "Left and Right in a text field", 0, 0},
    {"delete", "Backspace and Delete mid-field", 0, 12},
    {"list page", "Y: a page of the list", 1.2, 0},
    {"redraw", "Enter: save and redraw the edit screen", 0, 0},
    {"open edit", "Enter: the edit screen opens", 0, 0},
    {"field key", "A to G, Insert: a field opens", 0, 0},
    {"menu key", "menu and edit-screen commands", 0, 0},
    {"escape", "Escape at the question", 0, 0},
    {"other", "the key after the list's end", 0, 0},
    {"start", "start-up: the first menu", 0, 0},
};

// Adds up the keys by kind, prints a row for each, then the checks over single keys. The result is
// the number of missed targets plus all faults, so 0 means that everything held.
int ReportBytes(const Bench& bench) {
  int misses = 0;
  std::printf(
      "\nBytes sent to the terminal per key (80x25, UTF-8), against the least the\n"
      "screen changes need, the bench's plain renderer, a full repaint of the\n"
      "screen, and the ncurses peer drawing the same screens:\n\n");
  std::printf("  %-38s %4s %8s %9s %6s %8s %8s %8s %6s  %s\n", "key", "keys", "sent/key", "least/key", "ratio",
              "ref/key", "full/key", "ncurses", "/ncur", "target");
  for (const KindRow& row : kRows) {
    long keys = 0, sent = 0, least = 0, reference = 0, full = 0, peer = 0;
    for (const KeyFigures& k : bench.keys)
      if (k.kind == row.kind) {
        ++keys;
        sent += k.bytes;
        least += k.least.total;
        reference += k.reference;
        full += k.full;
        peer += k.peer;
      }
    // Leaving here also keeps the divisions by keys below from dividing by zero.
    if (keys == 0) continue;
    double ratio = least > 0 ? static_cast<double>(sent) / static_cast<double>(least) : 0;
    double per_key = static_cast<double>(sent) / keys;
    char target[64] = "";
    if (row.target > 0 || row.most_bytes > 0) {
      // With a bound of 0 nothing had to be sent, so the target is met only if nothing was.
      // Otherwise 30 bytes sent over a bound of 20 give 1.5, which still meets a target of 1.5.
      bool met = row.target <= 0 || (least > 0 ? ratio <= row.target : sent == 0);
      // Both limits must hold where both are set: three insert keys with 36 bytes in all give 12.0
      // per key and pass the limit of 12, but the ratio can still fail the row.
      met = met && (row.most_bytes <= 0 || per_key <= row.most_bytes);
      misses += !met;
      char ratio_part[24] = "", bytes_part[24] = "";
      if (row.target > 0) (void)std::snprintf(ratio_part, sizeof ratio_part, "<= %.1f", row.target);
      if (row.most_bytes > 0)
        (void)std::snprintf(bytes_part, sizeof bytes_part, "%s<= %.0f B", row.target > 0 ? ", " : "",
                            row.most_bytes);
      (void)std::snprintf(target, sizeof target, "%s%s  %s", ratio_part, bytes_part, met ? "met" : "MISSED");
    }
    std::printf("  %-38s %4ld %8.1f %9.1f %6.2f %8.1f %8.1f %8.1f %6.2f  %s\n", row.what, keys, per_key,
                static_cast<double>(least) / keys, ratio, static_cast<double>(reference) / keys,
                static_cast<double>(full) / keys, static_cast<double>(peer) / keys,
                peer > 0 ? static_cast<double>(sent) / static_cast<double>(peer) : 0, target);
  }
  // Every key against the peer; start-up is not a key.
  int above = 0;
  std::string which;
  for (const KeyFigures& k : bench.keys)
    if (k.kind != "start" && k.bytes > k.peer) {
      ++above;
      which +=
          " " + k.kind + " " + k.label + " (" + std::to_string(k.bytes) + " > " + std::to_string(k.peer) + ")";
    }
  // However many keys are above the peer, this adds a single miss; the line below names each of
  // them.
  misses += above > 0;
  std::printf("  keys that sent more than the ncurses peer: %d (target 0)  %s%s\n", above,
              above == 0 ? "met" : "MISSED:", which.c_str());
  long pages = 0, route = 0, route_no_tabs = 0, page_least = 0;
  for (const KeyFigures& k : bench.keys)
    if (k.kind == "list page") {
      ++pages;
      route += k.route;
      route_no_tabs += k.route_no_tabs;
      page_least += k.least.total;
    }
  // Without pages, or with a bound of 0, there is nothing to divide by and the line is left out.
  if (pages > 0 && page_least > 0)
    std::printf(
        "  a page of the list on the best route a search finds through its runs (not a bound): %.1f\n"
        "  (%.2f x least), %.1f without tab moves (%.2f x least)\n",
        static_cast<double>(route) / pages, static_cast<double>(route) / static_cast<double>(page_least),
        static_cast<double>(route_no_tabs) / pages,
        static_cast<double>(route_no_tabs) / static_cast<double>(page_least));
  // Gathers each kind and key once, by looking for it in the text built so far, so that repeated
  // keys do not fill the line.
  std::string shifting;
  for (const KeyFigures& k : bench.keys)
    if (k.shifts && shifting.find(k.kind + " " + k.label) == std::string::npos)
      shifting += " " + k.kind + " " + k.label + ";";
  std::printf("  keys sent with insert or delete character (ICH, DCH), which the least leaves out:%s\n",
              shifting.empty() ? " none" : shifting.c_str());
  if (bench.set.keys) {
    std::printf(
        "\n  every key: kind, key, sent, least (glyphs+travel+modes+erase), changed cells, reference, full, "
        "ncurses\n");
    for (const KeyFigures& k : bench.keys)
      std::printf("    %-16s %-10s %6ld %6ld (%ld+%ld+%ld+%ld) %5d %6ld %6ld %6ld%s\n", k.kind.c_str(),
                  k.label.c_str(), k.bytes, k.least.total, k.least.glyphs, k.least.travel, k.least.modes,
                  k.least.erases, k.least.changed_cells, k.reference, k.full, k.peer,
                  k.shifts ? "  ICH/DCH" : "");
  }
  std::printf(
      "  checks: %d keys below the bound (not counting ICH/DCH), %d full repaints, reference frames or\n"
      "  peer screens that missed the screen (both must be 0)\n",
      bench.bound_faults, bench.repaint_faults);
  // Unlike the peer comparison, each faulty key or screen counts by itself here.
  return misses + bench.bound_faults + bench.repaint_faults;
}

// ===== Instructions per key ================================================

// Runs the program under a tool (the tool's argv before the program's
// path) through the keys and Q. True when it ended with exit code 0.
bool RunUnder(const Bench& bench, const std::string& game, const std::vector<std::string>& tool,
              const std::vector<std::string>& keys) {
  // The keys must lead back to the menu, because the Q typed at the end is what ends the program.
  // After a key that fails, the remaining ones are skipped, but Q and EndSession still follow so
  // that the session is closed.
  VtSession s;
  std::vector<std::string> argv = tool;
  argv.push_back(bench.set.vmonedit);
  if (!StartIn(s, game, argv)) return false;
  // The limits here are far above the default ones, since a program runs many times slower under
  // these tools.
  bool ok = WaitIdle(s, 60000) >= 0;
  for (const std::string& k : keys)
    if (ok) ok = TypeAndWait(s, k, 60000) >= 0;
  VtType(s, "q");
  ok = ok && VtWaitExit(s, 60000) && s.exit_code == 0;
  EndSession(s);
  return ok;
}

// The total a callgrind output file holds, or -1.
long long CallgrindTotal(const std::string& out) {
  std::ifstream f(out);
  std::string line;
  // Stays -1 when the file cannot be opened or holds neither line. If it holds several, the last
  // one counts; a line "totals: 1234" gives 1234, as atoll skips the blank after the colon.
  long long total = -1;
  while (std::getline(f, line))
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::atoll(line.c_str() + line.find(':') + 1);
  return total;
}

// Total instructions of one run under callgrind, or -1.
long long Instructions(const Bench& bench, const std::vector<std::string>& keys, const char* tag) {
  // Each run gets its own directory by tag, so runs that are compared start from equal files. The
  // tool's messages go to a log file, because on the terminal they would mix with the program's
  // screen.
  std::string game = MakeGameDir(bench.set, tag);
  std::string out = game + "/.callgrind.out";
  bool ok = RunUnder(bench, game,
                     {bench.set.valgrind, "--tool=callgrind", "--log-file=" + game + "/.valgrind.log",
                      "--callgrind-out-file=" + out},
                     keys);
  return ok ? CallgrindTotal(out) : -1;
}

// The print-only program's instructions under callgrind, exec to its end, or -1.
long long PrintOnlyInstructions(const Bench& bench) {
  // Needs menu_bytes, so ByteSession must have run. No key is typed: the program prints and ends
  // by itself, and the wait for its exit is all that is needed before the total is read.
  std::string game = MakeGameDir(bench.set, "cg-print");
  std::string menu_file = game + "/.menu.bytes";
  WriteBytes(menu_file, bench.menu_bytes);
  std::string out = game + "/.callgrind.out";
  VtSession s;
  bool ok = StartIn(s, game,
                    {bench.set.valgrind, "--tool=callgrind", "--log-file=" + game + "/.valgrind.log",
                     "--callgrind-out-file=" + out, bench.set.print_menu, menu_file});
  ok = ok && VtWaitExit(s, 60000) && s.exit_code == 0;
  EndSession(s);
  return ok ? CallgrindTotal(out) : -1;
}

// System calls of one run under strace, by name, with "total"; empty when
// the run failed.
std::map<std::string, long long> SystemCalls(const Bench& bench, const std::vector<std::string>& keys,
                                             const char* tag) {
  std::string game = MakeGameDir(bench.set, tag);
  std::string out = game + "/.strace.out";
  // -D: strace runs as a grandchild, so the program is the terminal's child
  // and its waits can be seen; the summary comes when strace ends after it.
  bool ok = RunUnder(bench, game, {bench.set.strace, "-D", "-c", "-o", out}, keys);
  // The program may have ended before strace has written its table. The file is read again every
  // 10 ms until the total row is there, up to 500 times, about 5 seconds.
  for (int i = 0; ok && i < 500; ++i) {
    std::ifstream probe(out);
    if (std::string((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>()).find("total") !=
        std::string::npos)
      break;
    usleep(10000);
  }
  std::map<std::string, long long> calls;
  std::ifstream f(out);
  std::string line;
  // Each row: % time, seconds, usecs/call, calls, [errors,] the call's name;
  // the last row's name is "total".
  while (ok && std::getline(f, line)) {
    double percent = 0, seconds = 0, per_call = 0;
    long long count = 0;
    // Headings and dashed lines do not start with four numbers and are passed over. A row "25.00
    // 0.000010 5 2 1 openat" gives the count 2; the errors column is ignored, and the name is what
    // follows the last blank.
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lld", &percent, &seconds, &per_call, &count) != 4) continue;
    std::size_t name = line.find_last_of(' ');
    if (name != std::string::npos) calls[line.substr(name + 1)] = count;
  }
  // A table without its total row is incomplete, so it is reported as a failed run.
  if (calls.count("total") == 0) calls.clear();
  return calls;
}

std::vector<std::string> TypingKeys(const Bench& bench, int letters) {
  // Opens the monster by name, enters its Name field and walks to the end, then types the letters.
  // Everything but the letters is the same for any count, so it cancels out when two runs are
  // subtracted.
  std::vector<std::string> k{"b"};
  for (char c : bench.name) k.push_back(std::string(1, c));
  k.push_back(kEnter);
  k.push_back("a");
  for (std::size_t i = 0; i < bench.name.size(); ++i) k.push_back(kRight);
  // The letters run from a to z and start over: i = 26 gives a again.
  for (int i = 0; i < letters; ++i) k.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  // Escape leaves the field and Q the edit screen, which brings back the menu for the Q of
  // RunUnder.
  k.push_back(kEscape);
  k.push_back("q");
  return k;
}

std::vector<std::string> ListKeys(int pages) {
  std::vector<std::string> k{"a"};
  for (int i = 0; i < pages; ++i) k.push_back("y");
  // Leaves the list for the menu, where the Q of RunUnder ends the program.
  k.push_back("n");
  return k;
}

// Prints a section's heading; false, having said so, where the tool it
// measures with was set to "none".
bool SectionRuns(const char* heading, const std::string& tool_setting, const char* tool) {
  std::printf("%s", heading);
  if (tool_setting != "none") return true;
  std::printf("  skipped (no %s)\n", tool);
  return false;
}

int ReportInstructions(const Bench& bench) {
  if (!SectionRuns("\nInstructions per key under callgrind (two runs that differ only in the\n"
                   "number of such keys; the difference divided by the extra keys):\n\n",
                   bench.set.valgrind, "valgrind"))
    return 0;
  long long t1 = Instructions(bench, TypingKeys(bench, 5), "cg-type-1");
  long long t1again = Instructions(bench, TypingKeys(bench, 5), "cg-type-1b");
  long long t2 = Instructions(bench, TypingKeys(bench, 35), "cg-type-2");
  long long l1 = Instructions(bench, ListKeys(2), "cg-list-1");
  long long l2 = Instructions(bench, ListKeys(22), "cg-list-2");
  if (t1 < 0 || t2 < 0 || t1again < 0 || l1 < 0 || l2 < 0) {
    std::printf("  callgrind runs failed (is valgrind installed?)\n");
    return 1;
  }
  int misses = 0;
  auto row = [&](const char* what, double per_key, long long a, long long b, double most) {
    bool met = per_key <= most;
    misses += !met;
    std::printf("  %-40s %12.0f  (runs of %lld and %lld instructions)  <= %.0f  %s\n", what, per_key, a, b,
                most, met ? "met" : "MISSED");
  };
  row("typing into the Name field", static_cast<double>(t2 - t1) / 30.0, t1, t2, 6000);
  row("Y: a page of the list", static_cast<double>(l2 - l1) / 20.0, l1, l2, 90000);
  std::printf("  the same run twice: %lld and %lld instructions (difference %lld)\n", t1, t1again,
              t1again - t1);
  // Start-up: exec, the dynamic loader, the terminal taken, the first menu,
  // and straight back out.
  const long long start = Instructions(bench, {}, "cg-start");
  const long long print = PrintOnlyInstructions(bench);
  const bool met = start >= 0 && start < 1000000;
  misses += !met;
  std::printf("  %-40s %12lld  (the print-only program: %lld)  < 1000000  %s\n", "start to the menu and back",
              start, print, met ? "met" : "MISSED");
  return misses;
}

int ReportSystemCalls(const Bench& bench) {
  if (!SectionRuns("\nSystem calls per page of the list under strace (runs of 2 and 22 pages;\n"
                   "the difference divided by 20):\n\n",
                   bench.set.strace, "strace"))
    return 0;
  std::map<std::string, long long> a = SystemCalls(bench, ListKeys(2), "st-list-1");
  std::map<std::string, long long> b = SystemCalls(bench, ListKeys(22), "st-list-2");
  if (a.empty() || b.empty()) {
    std::printf("  strace runs failed\n");
    return 1;
  }
  auto per_page = [&](const char* name) { return static_cast<double>(b[name] - a[name]) / 20.0; };
  double all = per_page("total");
  bool met = all <= 4;
  std::printf("  %-40s %12.1f  (runs of %lld and %lld calls)  <= 4  %s\n", "Y: a page of the list", all,
              a["total"], b["total"], met ? "met" : "MISSED");
  std::printf("  %-40s %12.1f\n", "  of them reads of the file (pread64)", per_page("pread64"));
  std::printf("  %-40s %12.1f\n", "  of them signal mask changes", per_page("rt_sigprocmask"));
  return met ? 0 : 1;
}

// ===== The history's cost ==================================================

// What the byte session's run kept in its history (the harness gives each
// game directory its state directory): one copy of the file, however many
// saves the run made.
int ReportHistory(const Bench& bench) {
  const std::filesystem::path history = bench.set.dir + "/bytes/state/vmonedit/history";
  long copies = 0;
  long long bytes = 0;
  std::error_code error;
  for (const auto& file : std::filesystem::recursive_directory_iterator(history, error))
    if (file.is_regular_file() && file.path().extension() == ".run") {
      ++copies;
      bytes += static_cast<long long>(file.file_size());
    }
  const long long want = static_cast<long long>(kSampleRecordCount) * kSampleRecordSize;
  const bool ok = copies == 1 && bytes == want;
  std::printf("\nHistory of the session's one run of %d field saves:\n\n", bench.field_saves);
  std::printf("  %-40s %8ld copies of %lld bytes  (target: 1 of %lld a run, none a field save)  %s\n",
              "kept in the state directory", copies, copies > 0 ? bytes / copies : 0, want,
              ok ? "met" : "MISSED");
  return ok ? 0 : 1;
}

// ===== Times ===============================================================

struct Spread {
  double median = 0, low = 0, high = 0;  // milliseconds
};

// Takes a copy because it sorts. With an even count the median is the mean of the middle two: 1,
// 2, 4, 9 gives 3. An empty list gives three zeros, which would look like a very good result, so
// callers with a target must check the count as well.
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

// A process's peak resident memory (VmHWM) in kB, or -1.
// Which figure of a spread its bound holds.
enum class Bound { kMedian, kEveryRun };

// PrintSpread with its bound: met when every run was timed and the figure
// is within most_ms. 1 when missed.
int PrintBoundedSpread(const char* what, const std::vector<double>& ms, int runs, Bound bound, double most_ms) {
  const Spread spread = SpreadOf(ms);
  const bool every = bound == Bound::kEveryRun;
  const bool met =
      ms.size() == static_cast<std::size_t>(runs) && (every ? spread.high : spread.median) <= most_ms;
  char target[64];
  (void)std::snprintf(target, sizeof target, "%s <= %g ms  %s", every ? "every run" : "median", most_ms,
                      met ? "met" : "MISSED");
  PrintSpread(what, spread, target);
  return met ? 0 : 1;
}

// A process's peak resident memory (VmHWM) in kB, or -1.
long PeakResidentKb(pid_t pid) {
  // The kernel gives this line only while the process still has its memory, so the call must come
  // before the program ends. The six characters skipped are the name and its colon.
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A process's resident memory by what is mapped (kB): its own file, each
// shared library, and the rest (heap, stack, data), from /proc/<pid>/smaps.
std::map<std::string, long> ResidentParts(pid_t pid, const std::string& program) {
  std::map<std::string, long> parts;
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, what = "other";
  while (std::getline(f, line)) {
    if (line.find("Rss:") == 0) {
      parts[what] += std::atol(line.c_str() + 4);
      continue;
    }
    const std::size_t dash = line.find('-');
    if (dash == std::string::npos || dash > 16 || line.find(':') < dash) continue;  // a field, not a mapping
    const std::size_t slash = line.find('/');
    const std::string path = slash == std::string::npos ? "" : line.substr(slash);
    if (path == program)
      what = "the program's own file";
    else if (path.find("/libc.so") != std::string::npos)
      what = "the C library";
    else if (path.find("/ld-linux") != std::string::npos)
      what = "the dynamic loader";
    else if (!path.empty())
      what = "other libraries (" + path.substr(path.rfind('/') + 1) + ")";
    else
      what = "heap, stack and data";
  }
  return parts;
}

// What the resident memory at the menu is made of, beside the least a
// program waiting for a key takes here (the echo yardstick): where the C
// library's pages alone pass most of the target, the figure says so.
void ReportResidentParts(const Bench& bench, const std::string& game) {
  VtSession s;
  StartIn(s, game, {bench.set.vmonedit});
  WaitIdle(s);
  const std::map<std::string, long> program = ResidentParts(s.program_pid, bench.set.vmonedit);
  VtType(s, "q");
  VtWaitExit(s);
  EndSession(s);
  // A program waiting for a key, as it is and after reading the entry.
  auto waiting = [&](const std::string& binary) {
    VtSession e;
    StartIn(e, game, {binary});
    VtSettle(e, 50);
    std::map<std::string, long> parts = ResidentParts(e.program_pid, binary);
    VtType(e, "q");
    VtWaitExit(e);
    EndSession(e);
    return parts;
  };
  const std::map<std::string, long> echo = waiting(bench.set.echo);
  const std::map<std::string, long> reader = waiting(bench.set.echo_terminfo);
  auto total = [](const std::map<std::string, long>& parts) {
    long sum = 0;
    for (const auto& [what, kb] : parts) sum += kb;
    return sum;
  };
  auto part = [](const std::map<std::string, long>& parts, const std::string& what) {
    const auto found = parts.find(what);
    return found == parts.end() ? 0L : found->second;
  };
  std::printf(
      "    of it, at the menu (%ld kB in all; a program that only waits for a key, %ld kB;\n"
      "    the same reading the terminfo entry first, as the editor does, %ld kB):\n",
      total(program), total(echo), total(reader));
  for (const auto& [what, kb] : program) {
    std::string beside;
    if (echo.count(what) != 0) beside += "  waiting: " + std::to_string(part(echo, what)) + " kB";
    if (reader.count(what) != 0)
      beside += "  reading the entry, waiting: " + std::to_string(part(reader, what)) + " kB";
    std::printf("      %-42s %6ld kB%s\n", what.c_str(), kb, beside.c_str());
  }
  long shared = 0;
  for (const auto& [what, kb] : program)
    if (what != "heap, stack and data" && what != "the program's own file") shared += kb;
  const long own = total(program) - shared;
  std::printf(
      "    what stands in the way: the shared libraries and the loader take %ld kB, and the program's own\n"
      "    file, heap, stack and data %ld; a program that reads the terminfo entry through the library, as\n"
      "    the editor does, and waits takes %ld kB of the 2048, %ld more than one that only waits\n",
      shared, own, total(reader), total(reader) - total(echo));
}

// Whether the child has ended, without reaping it (VtWaitExit does).
bool ChildEnded(const VtSession& s) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == s.pid;
}

// Q at the menu to the process's end, with nothing typed ahead: the shell's
// prompt waits for this.
int ReportQuit(const Bench& bench, const std::string& game) {
  std::vector<double> quit_ms;
  for (int i = 0; i < bench.set.runs; ++i) {
    VtSession s;
    StartIn(s, game, {bench.set.vmonedit});
    if (WaitIdle(s) < 0) continue;
    long long t0 = NowUs();
    VtType(s, "q");
    long long t1 = -1;
    for (long long deadline = t0 + 2000000; t1 < 0 && NowUs() < deadline;)
      if (ChildEnded(s)) t1 = NowUs();
    if (t1 >= 0) quit_ms.push_back((t1 - t0) / 1000.0);
    VtWaitExit(s);
    EndSession(s);
  }
  return PrintBoundedSpread("Q at the menu to the process's end", quit_ms, bench.set.runs, Bound::kMedian, 1);
}

// A typed letter at the question to its frame's first byte, against a
// pseudo-terminal's echo done by hand (bench/echo.cpp), in pairs.
int ReportTypedKey(const Bench& bench, const std::string& game) {
  VtSession s;
  StartIn(s, game, {bench.set.vmonedit});
  WaitIdle(s);
  TypeAndWait(s, "b");
  VtSession e;
  StartIn(e, game, {bench.set.echo});
  VtSettle(e, 50);
  std::vector<double> key_ms, echo_ms, pair_ratio;
  auto first_byte = [](VtSession& v, const std::string& key) {
    const std::size_t before = v.output.size();
    long long t0 = NowUs();
    VtType(v, key);
    long long t1 = -1;
    for (long long deadline = t0 + 2000000; t1 < 0 && NowUs() < deadline;)
      if (VtPump(v, 1) && v.output.size() > before) t1 = NowUs();
    return t1 < 0 ? -1.0 : (t1 - t0) / 1000.0;
  };
  for (int i = 0; i < bench.set.runs * 20; ++i) {
    double key = -1, echo = -1;
    // Each first as often as the other.
    for (int k = 0; k < 2; ++k) {
      if ((i + k) % 2 == 0) {
        key = first_byte(s, "a");
        WaitIdle(s);
        TypeAndWait(s, kBackspace);
      } else {
        echo = first_byte(e, "a");
        VtSettle(e, 2);
      }
    }
    if (key < 0 || echo <= 0) continue;
    key_ms.push_back(key);
    echo_ms.push_back(echo);
    pair_ratio.push_back(key / echo);
  }
  TypeAndWait(s, kEscape);
  VtType(s, "q");
  VtWaitExit(s);
  EndSession(s);
  VtType(e, "q");
  VtWaitExit(e);
  EndSession(e);
  Spread key = SpreadOf(key_ms), echo = SpreadOf(echo_ms), pairs = SpreadOf(pair_ratio);
  bool met = !key_ms.empty() && key.median <= 1.1 * echo.median;
  char target[80];
  (void)std::snprintf(target, sizeof target, "%.2f x the echo (pair by pair %.2f); <= 1.1  %s",
                      key.median / echo.median, pairs.median, met ? "met" : "MISSED");
  PrintSpread("a letter typed to its frame", key, target);
  PrintSpread("  a pseudo-terminal's echo by hand", echo, "");
  return met ? 0 : 1;
}

// From the Name question ("b") back to the menu by `escape`, once a run:
// each time the menu's command line is back.
std::vector<double> BackToTheMenuTimes(VtSession& s, const Bench& bench, const std::string& escape) {
  std::vector<double> ms;
  for (int i = 0; i < bench.set.runs; ++i) {
    TypeAndWait(s, "b");
    long long t0 = NowUs();
    long long t1 = TypeAndWait(s, escape);
    if (t1 >= 0 && VtRowTrimmed(s, 11).find("Command:") != std::string::npos) ms.push_back((t1 - t0) / 1000.0);
  }
  return ms;
}

// The machine's load as /proc/loadavg has it (the last 1, 5 and 15
// minutes), beside its processors: the times below move with it.
std::string LoadNow() {
  std::ifstream f("/proc/loadavg");
  double one = -1, five = -1, fifteen = -1;
  f >> one >> five >> fifteen;
  char text[96];
  (void)std::snprintf(text, sizeof text, "load %.2f, %.2f, %.2f on %ld processors", one, five, fifteen,
                      sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

// What the reaped children have used so far: CPU time (user and system, ms)
// and page faults.
struct ChildUse {
  double cpu_ms = 0;
  double faults = 0;
};

ChildUse ChildrenSoFar() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  ChildUse c;
  c.cpu_ms =
      (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  c.faults = static_cast<double>(u.ru_minflt + u.ru_majflt);
  return c;
}

int ReportTimes(const Bench& bench) {
  int misses = 0;
  std::printf("\nTimes, %d runs each: median (least to most); at the start, %s:\n\n", bench.set.runs,
              LoadNow().c_str());
  std::string game = MakeGameDir(bench.set, "times");
  std::string menu_file = bench.set.dir + "/menu.bytes";
  WriteBytes(menu_file, bench.menu_bytes);
  // The floor: the same questions asked, the same reports waited for, then
  // the same menu.
  std::string ask_file = bench.set.dir + "/questions.bytes";
  WriteBytes(ask_file, bench.questions);
  // From the start of a program to the last byte of its menu; -1 when it did
  // not come. kb: the program's peak resident memory then, where asked.
  // use: what the whole run took of the processor and in page faults (the
  // program's run goes on to Q, which adds little).
  auto time_start = [&](const std::vector<std::string>& argv, std::size_t bytes, long* kb,
                        std::vector<double>* cpu_ms, std::vector<double>* faults) {
    VtSession v;
    const ChildUse before = ChildrenSoFar();
    long long t0 = NowUs();
    StartIn(v, game, argv);
    long long t1 = WaitForBytes(v, bytes);
    if (kb != nullptr) *kb = PeakResidentKb(v.program_pid);
    if (kb != nullptr) VtType(v, "q");
    VtWaitExit(v);
    EndSession(v);
    const ChildUse after = ChildrenSoFar();
    if (t1 >= 0 && cpu_ms != nullptr) cpu_ms->push_back(after.cpu_ms - before.cpu_ms);
    if (t1 >= 0 && faults != nullptr) faults->push_back(after.faults - before.faults);
    return t1 < 0 ? -1.0 : (t1 - t0) / 1000.0;
  };
  std::vector<double> start_ms, print_ms, floor_ms, reader_ms, start_kb;
  std::vector<double> start_cpu, floor_cpu, reader_cpu, start_faults, floor_faults, reader_faults;
  const std::size_t all = bench.menu_bytes.size() + bench.question_bytes;
  for (int i = 0; i < bench.set.runs * 3; ++i) {
    // The four in turn, each first as often as the others.
    for (int k = 0; k < 4; ++k) {
      long kb = -1;
      switch ((i + k) % 4) {
        case 0: {
          const double ms = time_start({bench.set.vmonedit}, all, &kb, &start_cpu, &start_faults);
          if (ms >= 0) start_ms.push_back(ms);
          if (kb > 0) start_kb.push_back(static_cast<double>(kb));
          break;
        }
        case 1: {
          const double ms =
              time_start({bench.set.print_menu, menu_file}, bench.menu_bytes.size(), nullptr, nullptr, nullptr);
          if (ms >= 0) print_ms.push_back(ms);
          break;
        }
        case 2: {
          const double ms =
              time_start({bench.set.print_menu, menu_file, ask_file}, all, nullptr, &floor_cpu, &floor_faults);
          if (ms >= 0) floor_ms.push_back(ms);
          break;
        }
        default: {
          const double ms = time_start({bench.set.print_menu_terminfo, menu_file, ask_file}, all, nullptr,
                                       &reader_cpu, &reader_faults);
          if (ms >= 0) reader_ms.push_back(ms);
          break;
        }
      }
    }
  }
  Spread start = SpreadOf(start_ms), print = SpreadOf(print_ms), floor = SpreadOf(floor_ms);
  char target[64];
  bool met = start.median <= 1.2 * floor.median;
  misses += !met;
  (void)std::snprintf(target, sizeof target, "%.2f x the floor; <= 1.2  %s", start.median / floor.median,
                      met ? "met" : "MISSED");
  PrintSpread("start to the menu on screen", start, target);
  (void)std::snprintf(target, sizeof target, "%.2f x print-only", start.median / print.median);
  PrintSpread("  beside a print-only program", print, target);
  PrintSpread("  the floor: the same round trip and menu", floor, "");
  const Spread reader = SpreadOf(reader_ms);
  (void)std::snprintf(target, sizeof target, "%.2f x the floor", reader.median / floor.median);
  PrintSpread("  the floor, reading the terminfo entry", reader, target);
  {
    const Spread cpu = SpreadOf(start_cpu), fcpu = SpreadOf(floor_cpu), rcpu = SpreadOf(reader_cpu);
    const Spread pf = SpreadOf(start_faults), fpf = SpreadOf(floor_faults), rpf = SpreadOf(reader_faults);
    std::printf(
        "    what stands in the way, a run's medians: %.2f ms of processor time against the floor's %.2f,\n"
        "    and %.0f page faults against %.0f; the floor reading the terminfo entry as the editor does\n"
        "    (through the terminfo library, linked as the editor is) %.2f ms and %.0f page faults\n",
        cpu.median, fcpu.median, pf.median, fpf.median, rcpu.median, rpf.median);
  }
  Spread rss = SpreadOf(start_kb);
  met = !start_kb.empty() && rss.median < 2048;
  misses += !met;
  std::printf("  %-40s %8.0f kB  (%.0f to %.0f)  < 2048 kB  %s\n", "peak resident memory at the menu",
              rss.median, rss.low, rss.high, met ? "met" : "MISSED");
  ReportResidentParts(bench, game);

  misses += ReportQuit(bench, game);
  misses += ReportTypedKey(bench, game);
  std::printf("  (after these, %s)\n", LoadNow().c_str());

  // Escape at the question, and the edit of the Gold field with its save,
  // repeated in one run.
  VtSession s;
  StartIn(s, game, {bench.set.vmonedit});
  WaitIdle(s);
  std::vector<double> escape_ms = BackToTheMenuTimes(s, bench, kEscape), edit_ms;
  TypeAndWait(s, "b");
  for (char c : bench.name) TypeAndWait(s, std::string(1, c));
  TypeAndWait(s, kEnter);
  for (int i = 0; i < bench.set.runs; ++i) {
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
  misses += PrintBoundedSpread("lone Escape to the menu", escape_ms, bench.set.runs, Bound::kEveryRun, 60);
  // The same where the terminal speaks the keyboard protocol: Escape is a
  // sequence of its own, and nothing waits for more.
  VtSession k;
  StartInKeyboardProtocol(k, game, {bench.set.vmonedit});
  WaitIdle(k);
  std::vector<double> protocol_ms = BackToTheMenuTimes(k, bench, "\x1b[27u");
  VtType(k, "q");
  VtWaitExit(k);
  EndSession(k);
  misses += PrintBoundedSpread("the same, under the keyboard protocol", protocol_ms, bench.set.runs,
                               Bound::kMedian, 1);
  PrintSpread("Enter in Gold: store, save, redraw", SpreadOf(edit_ms), "");
  struct statfs fs {};
  statfs(bench.set.dir.c_str(), &fs);
  std::printf(
      "  (the save writes %d records and syncs file and directory; %zu of %d edits timed;\n"
      "   the game directory lies on a file system of type 0x%lx)\n",
      kSampleRecordCount, edit_ms.size(), bench.set.runs, static_cast<unsigned long>(fs.f_type));
  return misses;
}

// ===== Main ================================================================

// A program named without a slash, looked up on PATH as a shell would.
std::string OnPath(const std::string& name) {
  // A name with a slash is taken as it stands, without a check that it can be run. A name found
  // nowhere becomes "none", which makes the reports skip that tool instead of failing.
  if (name.find('/') != std::string::npos || name == "none") return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  // The comparison includes the size so that an entry after a final colon is also tried. For
  // /usr/bin:/bin, 13 characters long, at goes 0, 9, 14 and the loop ends.
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "none";
}

bool ParseArguments(int argc, char** argv, Settings& set) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value but stands last matches no branch and ends in the usage
    // message.
    bool has_value = i + 1 < argc;
    if (a == "--keys")
      set.keys = true;
    else if (a == "--vmonedit" && has_value)
      set.vmonedit = argv[++i];
    else if (a == "--print-menu" && has_value)
      set.print_menu = argv[++i];
    else if (a == "--ncurses-peer" && has_value)
      set.peer = argv[++i];
    else if (a == "--valgrind" && has_value)
      set.valgrind = argv[++i];
    else if (a == "--strace" && has_value)
      set.strace = argv[++i];
    else if (a == "--runs" && has_value)
      set.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && has_value)
      set.dir = argv[++i];
    else if (a == "--dump" && has_value)
      set.dump = argv[++i];
    else
      return false;
  }
  // Done after the loop so that the default names are looked up too, not only those given as
  // arguments.
  set.valgrind = OnPath(set.valgrind);
  set.strace = OnPath(set.strace);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  if (!ParseArguments(argc, argv, bench.set)) {
    (void)std::fprintf(stderr,
                       "usage: bench_session [--vmonedit P] [--print-menu P] [--ncurses-peer P] "
                       "[--valgrind P|none] [--strace P|none] [--runs N] [--dir D] [--keys] [--dump D]\n");
    return 2;
  }
  bool own_dir = bench.set.dir.empty();
  if (own_dir) {
    char dir[] = "/tmp/vmonedit-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return Fail("no scratch directory"), 1;
    bench.set.dir = dir;
  }
  for (int k = 1; k <= kSampleRecordCount && bench.name.empty(); ++k) {
    std::string n = SampleMonsterAt(k).name;
    if (n.find('`') == std::string::npos && n.size() <= 40) bench.name = n;
  }
  int misses = 0;
  if (!ByteSession(bench) || !PeerSession(bench)) return 1;
  misses += ReportBytes(bench);
  misses += ReportInstructions(bench);
  misses += ReportSystemCalls(bench);
  misses += ReportHistory(bench);
  misses += ReportTimes(bench);
  if (own_dir) std::filesystem::remove_all(bench.set.dir);
  std::printf("\n%d figure(s) off target or failed checks\n", misses);
  return misses == 0 ? 0 : 3;
}
