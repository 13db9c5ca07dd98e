// Drives a program in a pseudo-terminal and reads back what a real terminal
// emulator (libvterm) makes of its output: text, colours, blink, cursor,
// the exit code, every byte written, and the terminal's mode afterwards.
//
// Positions are column first and count from 1, as the program's own do.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <optional>
#include <string>
#include <vector>

// How the child is started.
struct VtOptions {
  int columns = 80;             // terminal width
  int rows = 25;                // terminal height
  bool utf8_locale = true;      // LANG/LC_ALL C.UTF-8, else C
  std::string locale;           // LANG/LC_ALL of the child when not empty, whatever utf8_locale says
  std::string prefill;          // what the "shell" wrote before the program; '\n' ends a line
  long file_size_limit = -1;    // RLIMIT_FSIZE of the child in bytes; negative: none
  bool stdout_to_file = false;  // standard output to <scratch>/stdout instead of the terminal
  bool stderr_to_file = false;  // standard error to <scratch>/stderr instead of the terminal
  bool no_terminal = false;     // new session, no pty at all; stdin /dev/null, stdout and
                                // stderr to files
  std::optional<std::string> term = "xterm-256color";  // TERM of the child; nullopt: unset
  std::string terminfo_dir;           // TERMINFO of the child, where a test compiled an entry; else unset
  bool job_control = false;           // run the program as a shell's foreground job: its own process
                                      // group under a waiting session leader, so that it can stop
  bool shell_takes_terminal = false;  // with job_control: the leader takes the terminal's foreground
                                      // when the job stops, as a shell does; the job is then in the
                                      // background until it ends
  bool answer_mode_queries = true;    // libvterm answers DECRQM; false: as a terminal that ignores it
  // The terminal speaks the keyboard protocol, as kitty and foot do: it
  // answers CSI ? u with its flags and keeps the stack that CSI > f u pushes
  // and CSI < n u pops. libvterm does not; the driver stands in for it.
  bool keyboard_protocol = false;
  // Stand-ins for terminals that take a question for something else, or
  // cannot answer it; libvterm does none of these, the driver does.
  bool csi_u_restores_cursor = false;  // CSI ? u restores the cursor (to 1;1 where none was saved), as st does
  bool prints_mode_query = false;      // DECRQM (CSI ? n $ p) prints its final "p" and is not answered
  bool answers_status_strings = true;  // false: DECRQSS (DCS $ q ... ST) goes unanswered
  int answer_delay_ms = 0;  // the terminal's answers reach the program this late, as over a slow link
  // The terminal knows no DCS, as PuTTY, Eterm, QTerminal and
  // cool-retro-term: it drops ESC P and ST as unknown escapes and prints
  // what lies between (DECRQSS's "$q q"), and so never answers.
  bool prints_status_strings = false;
  // Variables put into the child's environment last: "NAME=value" sets,
  // "NAME" alone unsets.
  std::vector<std::string> environment;
  // Started by root, the child runs as this user (and the group of the same
  // number), with no other groups; 0: as the caller.
  uid_t user = 0;
};

// One child in one terminal. Plain data; the procedures below act on it.
struct VtSession {
  std::string scratch;                 // mkdtemp directory, removed by VtEnd
  std::string game_dir;                // scratch + "/game": the child's working directory
  std::string stdout_path;             // scratch + "/stdout" (used when redirected)
  std::string stderr_path;             // scratch + "/stderr" (used when redirected)
  VTerm* vt = nullptr;                 // the terminal emulator
  VTermScreen* screen = nullptr;       // its screen layer
  int master = -1;                     // pty master: what the terminal reads and types into
  int slave = -1;                      // pty slave, kept open to read the mode after the end
  pid_t pid = -1;                      // the child; -1 when none runs
  pid_t program_pid = -1;              // the program itself: pid, or the job under it with job_control
  bool drop_mode_answers = false;      // answers to mode queries do not reach the program
  bool keyboard_protocol = false;      // the driver answers for the keyboard protocol (VtOptions)
  bool csi_u_restores_cursor = false;  // the stand-ins of VtOptions
  bool prints_mode_query = false;
  bool drop_status_answers = false;    // answers to DECRQSS do not reach the program
  int answer_delay_ms = 0;             // the answers' delay (VtOptions)
  std::string late_answers;            // answers held back, sent at late_due
  long late_due = 0;                   // when late_answers go to the program (ms, the driver's clock)
  bool prints_status_strings = false;  // the stand-in of VtOptions
  bool escape_held = false;            // for it: an ESC that ended a read, its sequence not yet known
  std::vector<int> keyboard_stack;     // the keyboard protocol's flags pushed and not popped, the last on top
  std::string csi_sequence;    // a CSI sequence begun in the output and not yet ended, for the stand-ins
  bool exited = false;         // waitpid has reported the child's end
  int exit_code = -1;          // exit status, or 128 + signal when killed
  int term_signal = 0;         // the signal that killed the child, else 0
  std::string output;          // every byte read from the master, prefill included
  size_t program_start = 0;    // offset in output where the program's own bytes begin
  bool cursor_visible = true;  // DECTCEM as the terminal last saw it
  int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;  // as the terminal last saw it
  bool cursor_blink = true;      // and whether it blinks (libvterm's start: a blinking block)
  int bells = 0;                 // bells the terminal rang
  bool have_start_mode = false;  // start_mode holds the mode the child was given
  struct termios start_mode {};  // terminal mode when the child started
  bool have_end_mode = false;    // end_mode could be read after the end
  struct termios end_mode {};    // terminal mode after the child ended
};

// What the terminal shows in one cell. Colours are PC colour numbers
// 0..15; -1 is the terminal's default colour, -2 any other colour.
struct VtCell {
  std::string text;  // the cell's character as UTF-8; " " when empty
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool bold = false;
};

// ===== Scratch directory ====================================================

// Makes the scratch and game directories. False on failure.
bool VtMakeScratch(VtSession& s);
// Writes a file into the game directory.
bool VtPutGameFile(VtSession& s, const std::string& name, const std::string& bytes);
// The names in the game directory, sorted.
std::vector<std::string> VtGameDirNames(const VtSession& s);

// ===== Running ==============================================================

// Starts argv[0] (a path) with argv in the game directory as the options say.
bool VtStart(VtSession& s, const VtOptions& o, const std::vector<std::string>& argv);
// Reads what the child wrote, for up to wait_ms. True when anything came.
bool VtPump(VtSession& s, int wait_ms);
// Waits until no output has come for quiet_ms, at most timeout_ms in all.
bool VtSettle(VtSession& s, int quiet_ms = 100, int timeout_ms = 10000);
// Waits until text shows anywhere on the screen.
bool VtWaitForText(VtSession& s, const std::string& text, int timeout_ms = 10000);
// Sends bytes as typed keys.
void VtType(VtSession& s, const std::string& bytes);
// The same for more than the terminal holds: written as the child takes
// them, reading its output meanwhile, until the child ends. True when every
// byte was written.
bool VtTypeWhileRunning(VtSession& s, const std::string& bytes, int timeout_ms = 10000);
// Sends a signal to the child.
void VtSignal(VtSession& s, int sig);
// Closes the master: the terminal is gone and the child is hung up.
void VtHangUp(VtSession& s);
// The terminal takes a new size, as a window does when dragged: the emulator
// reflows and the child gets SIGWINCH.
void VtResize(VtSession& s, int columns, int rows);
// Waits for the child's end, then reads the rest of its output and the
// terminal mode. False on timeout.
bool VtWaitExit(VtSession& s, int timeout_ms = 10000);
// Waits for the child's end without reading its output, as a terminal that
// stopped reading would. False on timeout.
bool VtWaitExitUnread(VtSession& s, int timeout_ms);
// Bytes typed that the child has not read yet (the pty's input queue).
int VtUnreadInput(const VtSession& s);
// Which parts of the terminal mode differ after the end from what the child
// was given ("c_lflag c_cc", say); empty when none, "no mode" when either
// could not be read.
std::string VtModeChanges(const VtSession& s);
// The child's state letter from /proc (R, S, T for stopped, ...), or 0.
char VtProcessState(const VtSession& s);
// Feeds bytes to the terminal emulator as if the shell wrote them next.
void VtFeed(VtSession& s, const std::string& bytes);
// Kills a child still running, frees the terminal and removes the scratch
// directory. Safe to call twice.
void VtEnd(VtSession& s);

// ===== Reading the screen ===================================================

// The bytes the program wrote to the terminal (without the prefill).
std::string VtProgramOutput(const VtSession& s);
int VtColumns(const VtSession& s);
int VtRows(const VtSession& s);
// One row as UTF-8, every column, empty cells as blanks.
std::string VtRowText(const VtSession& s, int row);
// The same without trailing blanks.
std::string VtRowTrimmed(const VtSession& s, int row);
// The whole screen, rows joined by '\n', each trimmed.
std::string VtScreenText(const VtSession& s);
VtCell VtCellAt(const VtSession& s, int column, int row);
int VtCursorColumn(const VtSession& s);
int VtCursorRow(const VtSession& s);
// A libvterm colour as a PC colour number (see VtCell).
int VtPcColour(const VtSession& s, VTermColor c, bool background);

// ===== Files ================================================================

std::string VtReadFile(const std::string& path);
// Appends the UTF-8 form of a code point.
void VtPutUtf8(std::string& out, uint32_t code_point);
// "Runtime error NNN at SSSS:OOOO." with that number and any place of four
// upper-case hexadecimal digits each.
bool VtIsFailureLine(const std::string& text, int number);
