// Turns the bytes a terminal sends for key presses into PC key codes. Pure:
// bytes and their arrival times go in, codes come out; no I/O, no clock.
//
// What comes out:
// - A key without a character gives 0 and then its scan code
//   (console/scancodes.h): the arrows, Home, End, PgUp, PgDn, Insert, Delete,
//   F1 to F12 and Shift+Tab. Modifiers are ignored.
// - Backspace (127 or 8) gives 8, Enter (13 or 10) 13, Ctrl-C 3; other control
//   bytes give their own code. A NUL (Ctrl-Space, Ctrl-2) gives 0 and 3, as on
//   the PC: a bare 0 would make the next key read as a scan code.
// - A lone Escape gives 27 once kEscapeWaitMs have passed without the rest of a
//   sequence; ESC ESC gives 27 for the first at once.
// - Alt+key (ESC, then a key) gives the key itself. Where that key is the
//   start of a sequence ('[', 'O', ']', 'P', 'X', '^', '_'), it comes out when
//   nothing follows it within the wait.
// - Unknown or malformed sequences (CSI and SS3 forms outside the table,
//   terminal strings such as OSC and DCS, over-long parameter runs, subparameters,
//   private markers) are swallowed whole. A cursor position report
//   (CSI row;column R) is swallowed too, and noted in report_row and
//   report_column, and kept in turn in reports (report_count counts them;
//   set it to 0 before asking). CSI 1;m R is also xterm's F3 with a modifier; it counts as
//   a report only while reports_wanted is above 0 (set it to the number
//   asked for; each report counts it down). An answer to a DEC private mode query
//   (CSI ? mode ; value $ y) is swallowed and kept in turn in mode_reports
//   (mode_report_count counts them; set it to 0 before asking). The answer to the keyboard protocol's query
//   (CSI ? flags u) is swallowed and noted in keyboard_flags_report, and
//   the answer to the cursor shape's query (DCS 1 $ r Ps SP q ST, or with
//   0 for 1) in cursor_shape_report.
// - A key report of the keyboard protocol, CSI key ; modifiers u (the form
//   its disambiguate flag asks for, and xterm's for modified keys), gives
//   what the key's bytes would: Escape 27 at once, Ctrl+letter its control
//   code, Shift+letter the capital, Alt+key the key, Enter 13, Tab 9 (with
//   Shift the back tab), Backspace 8, the keypad's keys their characters and
//   scan codes, other characters as typed. Lock keys and Alt are ignored;
//   a key that no PC key stands for is swallowed.
// - In UTF-8 mode a character that CP437 holds gives its code; other or broken
//   UTF-8 is swallowed. Otherwise bytes 128..255 give their own code.
// - Key strings added with AddKeyString (the terminal's own, from its
//   terminfo entry) are matched whole before the table, so an entry's
//   string wins where the two disagree.
// The wait counts from the last byte, so a sequence split over reads holds
// together as long as no gap reaches kEscapeWaitMs.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/scancodes.h"
#include "console/utf8.h"

constexpr int kEscapeWaitMs = 50;  // wait for the rest of a sequence after ESC (at most 50 ms)
constexpr int kKeyCodesCapacity = 64;
constexpr int kKeyParamsCapacity = 4;   // CSI parameters kept; more make the sequence malformed
constexpr int kKeyStringCapacity = 16;  // bytes of one added key string, ESC included
constexpr int kAddedKeysCapacity = 32;  // added key strings kept

// One cursor position report.
struct CursorReport {
  int row = 0;     // 1-based
  int column = 0;  // 1-based
};
constexpr int kReportsKept = 6;  // reports kept in turn: the start asks up to five questions and the fence

// One answer to a DEC private mode query (DECRQM).
struct ModeReport {
  int mode = 0;    // the mode asked about
  int value = -1;  // 0 unknown to the terminal, 1 set, 2 reset, 3 and 4 set or reset for good
};
constexpr int kModeReportsKept = 4;  // mode reports kept in turn: the start asks about three modes

// PC key codes appended by the decoder. A key with a scan code goes in whole
// (0 and the code) or not at all; codes that find no room are lost, so the
// caller empties this after every few bytes.
struct KeyCodes {
  unsigned char code[kKeyCodesCapacity] = {};
  int count = 0;
};

// A terminal's own byte string for a key without a character.
struct KeyString {
  unsigned char bytes[kKeyStringCapacity] = {};  // ESC and what follows it
  int length = 0;                                // bytes in use
  std::uint8_t scan = 0;                         // the PC scan code it gives
};

enum class KeyState : std::uint8_t {
  kGround,         // nothing pending
  kEscape,         // ESC
  kCsi,            // ESC [ ...   parameters and intermediates, up to a final byte
  kLinuxFunction,  // ESC [ [     the Linux console's F1..F5: one letter follows
  kSs3,            // ESC O ...   optional modifier digits, then a letter
  kString,         // ESC ] ESC P ESC X ESC ^ ESC _ ...  a terminal string, up to BEL or ST
  kStringEscape,   // ESC inside a terminal string: "\" ends it
  kUtf8,           // a UTF-8 lead byte seen, continuation bytes to come
};

struct KeyDecoder {
  KeyState state = KeyState::kGround;   // where in a sequence the decoder stands
  bool utf8 = false;                    // bytes 128..255 are UTF-8, not PC codes
  std::int64_t last_byte_ms = 0;        // arrival of the last byte of pending input
  unsigned char introducer = 0;         // the byte after ESC that began the sequence
  int body_bytes = 0;                   // bytes after the introducer so far
  int params[kKeyParamsCapacity] = {};  // CSI/SS3 parameters, -1 where missing (not 0)
  int param_count = 0;                  // parameters begun, 0 when none was written
  bool private_marker = false;          // a "<=>?" byte opened the parameters
  unsigned char marker = 0;             // which, while private_marker
  unsigned char last_intermediate = 0;  // the latest intermediate byte, while intermediate
  bool intermediate = false;            // an intermediate byte (0x20..0x2F) came
  bool malformed = false;               // too many or too long parameters, or bytes out of order
  Utf8Decoder utf8_char;                // the UTF-8 character under way, in kUtf8
  int reports_wanted = 0;  // reports asked for and not yet come: the next CSI r;c R is one, even 1;5R
  int report_row = 0;      // last cursor position report: row, 0 when none came
  int report_column = 0;   // and its column
  CursorReport reports[kReportsKept];         // the reports since report_count was set to 0, in turn
  int report_count = 0;                       // reports come since then; past kReportsKept only counted
  ModeReport mode_reports[kModeReportsKept];  // DEC private mode reports since mode_report_count was set to 0
  int mode_report_count = 0;                  // reports come since then; past kModeReportsKept only counted
  int keyboard_flags_report =
      -1;  // last keyboard protocol answer (CSI ? flags u): the flags; -1 when none came
  int cursor_shape_report =
      -1;  // last answer to the cursor shape's query: its DECSCUSR number; -1 when none came
  unsigned char sequence[kKeyStringCapacity] = {};  // the pending sequence's bytes from its ESC
  int sequence_length = 0;              // bytes in sequence; past the capacity, no added key matches
  KeyString added[kAddedKeysCapacity];  // the terminal's own key strings, matched first
  int added_count = 0;                  // strings in added
};

void ResetKeyDecoder(KeyDecoder& d, bool utf8);  // utf8: the locale's codeset is UTF-8; forgets added keys
// Adds a terminal's byte string for the key with that scan code. Only strings
// of ESC and 1 to kKeyStringCapacity - 1 more bytes are taken; false when the
// string is not one, or no room is left. A later string for the same bytes wins.
bool AddKeyString(KeyDecoder& d, std::string_view bytes, std::uint8_t scan);
// One byte read from the terminal at time now_ms (milliseconds, any monotonic
// origin). Complete keys are appended to out. Pending input whose wait ran out
// before now_ms is resolved first, as KeyDecoderTick would have done.
void FeedKeyByte(KeyDecoder& d, unsigned char byte, std::int64_t now_ms, KeyCodes& out);
// Called when no byte came in time; emits a lone Escape (27) whose wait has run
// out, or resolves any other pending partial input. Does nothing before then.
void KeyDecoderTick(KeyDecoder& d, std::int64_t now_ms, KeyCodes& out);
// Milliseconds from now_ms until KeyDecoderTick is due (0 when due now, at
// most kEscapeWaitMs), or -1 when nothing is pending.
int KeyDecoderTimeout(const KeyDecoder& d, std::int64_t now_ms);
