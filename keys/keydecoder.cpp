// The key decoder: an explicit state machine over the bytes of one key press,
// and one table that maps every terminal family's sequences to PC keys.

#include "keys/keydecoder.h"

#include <cstring>

#include "console/cp437.h"
#include "console/shortstring.h"
#include "console/utf8.h"

namespace {

// ===== The sequence table ===================================================

enum class Form : std::uint8_t {
  kCsiLetter,    // ESC [ x     ESC [ m x     ESC [ 1 ; m x
  kSs3Letter,    // ESC O x     ESC O m x     ESC O 1 ; m x
  kLinuxLetter,  // ESC [ [ x
  kCsiNumber,    // ESC [ n ~   ESC [ n ; m ~   ESC [ n $   ESC [ n ^   ESC [ n @
};

struct KeySequence {
  Form form;
  std::uint8_t last;  // the final byte of a letter form; n of a number form
  std::uint8_t ch;    // the key's character, 0 for a key without one
  std::uint8_t scan;  // its scan code, when ch is 0
};

constexpr std::uint8_t kUp = kScanUp, kDown = kScanDown, kLeft = kScanLeft, kRight = kScanRight;
constexpr std::uint8_t kHome = kScanHome, kEnd = kScanEnd, kPageUp = kScanPageUp, kPageDown = kScanPageDown;
constexpr std::uint8_t kInsert = kScanInsert, kDelete = kScanDelete, kShiftTab = kScanShiftTab;
constexpr std::uint8_t kF1 = kScanF1, kF2 = kF1 + 1, kF3 = kF1 + 2, kF4 = kF1 + 3, kF5 = kF1 + 4;
constexpr std::uint8_t kF6 = kF1 + 5, kF7 = kF1 + 6, kF8 = kF1 + 7, kF9 = kF1 + 8, kF10 = kF1 + 9;
constexpr std::uint8_t kF11 = kScanF11, kF12 = kScanF12;

constexpr KeySequence kSequences[] = {
    // Cursor keys. xterm normal cursor mode, VT220, Linux console, rxvt, screen, tmux.
    {Form::kCsiLetter, 'A', 0, kUp},
    {Form::kCsiLetter, 'B', 0, kDown},
    {Form::kCsiLetter, 'C', 0, kRight},
    {Form::kCsiLetter, 'D', 0, kLeft},
    // xterm application cursor mode, and screen and tmux in it.
    {Form::kSs3Letter, 'A', 0, kUp},
    {Form::kSs3Letter, 'B', 0, kDown},
    {Form::kSs3Letter, 'C', 0, kRight},
    {Form::kSs3Letter, 'D', 0, kLeft},
    // rxvt: Shift+arrow as ESC [ a..d, Ctrl+arrow as ESC O a..d.
    {Form::kCsiLetter, 'a', 0, kUp},
    {Form::kCsiLetter, 'b', 0, kDown},
    {Form::kCsiLetter, 'c', 0, kRight},
    {Form::kCsiLetter, 'd', 0, kLeft},
    {Form::kSs3Letter, 'a', 0, kUp},
    {Form::kSs3Letter, 'b', 0, kDown},
    {Form::kSs3Letter, 'c', 0, kRight},
    {Form::kSs3Letter, 'd', 0, kLeft},
    // Home and End. xterm: ESC [ H / F normally, ESC O H / F in application mode.
    {Form::kCsiLetter, 'H', 0, kHome},
    {Form::kCsiLetter, 'F', 0, kEnd},
    {Form::kSs3Letter, 'H', 0, kHome},
    {Form::kSs3Letter, 'F', 0, kEnd},
    // VT220 (Find, Select), Linux console, screen and tmux: ESC [ 1 ~ and ESC [ 4 ~.
    {Form::kCsiNumber, 1, 0, kHome},
    {Form::kCsiNumber, 4, 0, kEnd},
    // rxvt: ESC [ 7 ~ and ESC [ 8 ~.
    {Form::kCsiNumber, 7, 0, kHome},
    {Form::kCsiNumber, 8, 0, kEnd},
    // The editing keypad, the same everywhere: ESC [ 2 ~, 3 ~, 5 ~, 6 ~.
    {Form::kCsiNumber, 2, 0, kInsert},
    {Form::kCsiNumber, 3, 0, kDelete},
    {Form::kCsiNumber, 5, 0, kPageUp},
    {Form::kCsiNumber, 6, 0, kPageDown},
    // F1..F4. xterm, screen, tmux: ESC O P..S; xterm with a modifier: ESC [ 1 ; m P..S.
    {Form::kSs3Letter, 'P', 0, kF1},
    {Form::kSs3Letter, 'Q', 0, kF2},
    {Form::kSs3Letter, 'R', 0, kF3},
    {Form::kSs3Letter, 'S', 0, kF4},
    {Form::kCsiLetter, 'P', 0, kF1},
    {Form::kCsiLetter, 'Q', 0, kF2},
    {Form::kCsiLetter, 'R', 0, kF3},
    {Form::kCsiLetter, 'S', 0, kF4},
    // Linux console F1..F5: ESC [ [ A..E.
    {Form::kLinuxLetter, 'A', 0, kF1},
    {Form::kLinuxLetter, 'B', 0, kF2},
    {Form::kLinuxLetter, 'C', 0, kF3},
    {Form::kLinuxLetter, 'D', 0, kF4},
    {Form::kLinuxLetter, 'E', 0, kF5},
    // rxvt and VT220-style F1..F5: ESC [ 11 ~ .. ESC [ 15 ~.
    {Form::kCsiNumber, 11, 0, kF1},
    {Form::kCsiNumber, 12, 0, kF2},
    {Form::kCsiNumber, 13, 0, kF3},
    {Form::kCsiNumber, 14, 0, kF4},
    {Form::kCsiNumber, 15, 0, kF5},
    // F6..F12 everywhere: ESC [ 17 ~ .. ESC [ 24 ~ (16 and 22 are not used).
    {Form::kCsiNumber, 17, 0, kF6},
    {Form::kCsiNumber, 18, 0, kF7},
    {Form::kCsiNumber, 19, 0, kF8},
    {Form::kCsiNumber, 20, 0, kF9},
    {Form::kCsiNumber, 21, 0, kF10},
    {Form::kCsiNumber, 23, 0, kF11},
    {Form::kCsiNumber, 24, 0, kF12},
    // rxvt and the Linux console: Shift+F3..F10 as ESC [ 25 ~ .. ESC [ 34 ~.
    {Form::kCsiNumber, 25, 0, kF3},
    {Form::kCsiNumber, 26, 0, kF4},
    {Form::kCsiNumber, 28, 0, kF5},
    {Form::kCsiNumber, 29, 0, kF6},
    {Form::kCsiNumber, 31, 0, kF7},
    {Form::kCsiNumber, 32, 0, kF8},
    {Form::kCsiNumber, 33, 0, kF9},
    {Form::kCsiNumber, 34, 0, kF10},
    // Shift+Tab (back tab): ESC [ Z.
    {Form::kCsiLetter, 'Z', 0, kShiftTab},
    // The numeric keypad in application keypad mode: ESC O M (Enter), ESC O j..y.
    {Form::kSs3Letter, 'M', 13, 0},
    {Form::kSs3Letter, 'j', '*', 0},
    {Form::kSs3Letter, 'k', '+', 0},
    {Form::kSs3Letter, 'l', ',', 0},
    {Form::kSs3Letter, 'm', '-', 0},
    {Form::kSs3Letter, 'n', '.', 0},
    {Form::kSs3Letter, 'o', '/', 0},
    {Form::kSs3Letter, 'p', '0', 0},
    {Form::kSs3Letter, 'q', '1', 0},
    {Form::kSs3Letter, 'r', '2', 0},
    {Form::kSs3Letter, 's', '3', 0},
    {Form::kSs3Letter, 't', '4', 0},
    {Form::kSs3Letter, 'u', '5', 0},
    {Form::kSs3Letter, 'v', '6', 0},
    {Form::kSs3Letter, 'w', '7', 0},
    {Form::kSs3Letter, 'x', '8', 0},
    {Form::kSs3Letter, 'y', '9', 0},
};

const KeySequence* FindSequence(Form form, int last) {
  for (const KeySequence& k : kSequences) {
    if (k.form == form && k.last == last) return &k;
  }
  return nullptr;
}

// ===== Output ===============================================================

void Put(KeyCodes& out, unsigned char c) {
  if (out.count < kKeyCodesCapacity) out.code[out.count++] = c;
}

// 0 and the scan code go in together, so a lost scan code cannot turn the
// caller's next key into one.
void PutScan(KeyCodes& out, unsigned char scan) {
  if (out.count + 2 > kKeyCodesCapacity) return;
  out.code[out.count++] = 0;
  out.code[out.count++] = scan;
}

void PutKey(KeyCodes& out, const KeySequence* k) {
  if (k == nullptr) return;  // not in the table: swallowed
  if (k->ch != 0) {
    Put(out, k->ch);
  } else {
    PutScan(out, k->scan);
  }
}

// ===== Parameters ===========================================================

constexpr int kMissing = -1;
constexpr int kMaxParamValue = 65535;

// A modifier parameter: 2 and up (1 would mean none and is never sent; a
// missing or zero one is malformed).
bool IsModifier(int p) { return p >= 2; }

// The parameters a letter form may carry: none, an old-style lone modifier,
// or 1 and a modifier.
bool LetterParamsFit(const KeyDecoder& d) {
  if (d.param_count == 0) return true;
  if (d.param_count == 1) return IsModifier(d.params[0]);
  return d.param_count == 2 && d.params[0] == 1 && IsModifier(d.params[1]);
}

// A parameter byte, 0x30..0x3F, as the body_bytes'th byte of a CSI or SS3 body.
void ParamByte(KeyDecoder& d, unsigned char b, bool csi) {
  // Several branches end the same way, each for a reason of its own.
  if (d.intermediate) {  // NOLINT(bugprone-branch-clone)
    d.malformed = true;  // parameters never follow intermediates
  } else if (b >= '<') {
    // A private marker "<=>?" is allowed first in a CSI body only.
    if (csi && d.body_bytes == 1) {
      d.private_marker = true;
      d.marker = b;
    } else {
      d.malformed = true;
    }
  } else if (b == ':') {
    d.malformed = true;  // subparameters: no key in the table has them
  } else {
    if (d.param_count == 0) {
      d.params[0] = kMissing;
      d.param_count = 1;
    }
    if (b == ';') {
      if (d.param_count == kKeyParamsCapacity) {
        d.malformed = true;
      } else {
        d.params[d.param_count++] = kMissing;
      }
    } else if (!d.malformed) {
      int& p = d.params[d.param_count - 1];
      p = (p == kMissing ? 0 : p) * 10 + (b - '0');
      if (p > kMaxParamValue) {
        d.malformed = true;
        p = kMaxParamValue;
      }
    }
  }
}

// ===== States ===============================================================

// Forgets the pending sequence; the mode, the report and the added keys stay.
void ToGround(KeyDecoder& d) {
  d.state = KeyState::kGround;
  d.introducer = 0;
  d.body_bytes = 0;
  for (int& p : d.params) p = 0;
  d.param_count = 0;
  d.private_marker = false;
  d.marker = 0;
  d.intermediate = false;
  d.last_intermediate = 0;
  d.malformed = false;
  d.utf8_char = Utf8Decoder{};
  d.sequence_length = 0;
}

// ===== Added key strings ====================================================

void AppendToSequence(KeyDecoder& d, unsigned char b) {
  if (d.sequence_length < kKeyStringCapacity) d.sequence[d.sequence_length] = b;
  if (d.sequence_length <= kKeyStringCapacity) ++d.sequence_length;
}

void StartSequence(KeyDecoder& d) {
  d.sequence_length = 0;
  AppendToSequence(d, 27);
}

bool SequenceIs(const KeyDecoder& d, const KeyString& k) {
  return k.length == d.sequence_length &&
         std::memcmp(k.bytes, d.sequence, static_cast<std::size_t>(k.length)) == 0;
}

// The pending sequence, now complete, is one of the terminal's own key
// strings: its key goes out and true comes back.
bool PutAddedKey(const KeyDecoder& d, KeyCodes& out) {
  for (int i = 0; i < d.added_count; ++i)
    if (SequenceIs(d, d.added[i])) {
      PutScan(out, d.added[i].scan);
      return true;
    }
  return false;
}

void Begin(KeyDecoder& d, KeyState state, unsigned char introducer) {
  d.state = state;
  d.introducer = introducer;
}

// A byte of 128 or more outside a sequence: a UTF-8 lead byte. Any other
// is broken input and is swallowed.
void StartUtf8(KeyDecoder& d, unsigned char b) {
  char32_t code_point = 0;
  if (FeedUtf8(d.utf8_char, b, code_point) == Utf8Step::kMore) d.state = KeyState::kUtf8;
}

// kGround: a byte that is not inside any sequence.
void GroundByte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  if (b == 27) {
    Begin(d, KeyState::kEscape, 0);
    StartSequence(d);
  } else if (b == 0) {
    PutScan(out, 3);  // Ctrl-2 / Ctrl-Space, as the PC gives it
  } else if (b == 8 || b == 127) {
    Put(out, 8);
  } else if (b == 10 || b == 13) {
    Put(out, 13);
  } else if (b < 128 || !d.utf8) {
    Put(out, b);  // Ctrl-C (3), Tab and the other controls, text, PC codes
  } else {
    StartUtf8(d, b);
  }
}

// kEscape: ESC, then this byte.
void EscapeByte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  switch (b) {
    case 27:  // ESC ESC: the first was a key of its own; the second waits
      Put(out, 27);
      StartSequence(d);
      break;
    case '[':  // ESC [   CSI
      Begin(d, KeyState::kCsi, b);
      break;
    case 'O':  // ESC O   SS3
      Begin(d, KeyState::kSs3, b);
      break;
    case ']':  // ESC ]   OSC
    case 'P':  // ESC P   DCS
    case 'X':  // ESC X   SOS
    case '^':  // ESC ^   PM
    case '_':  // ESC _   APC
      Begin(d, KeyState::kString, b);
      break;
    default:  // Alt+key: the key itself, unless the terminal sends ESC and a byte for a key
      if (PutAddedKey(d, out)) {
        ToGround(d);
        break;
      }
      ToGround(d);
      GroundByte(d, b, out);
      break;
  }
}

// ===== Keyboard protocol reports ===========================================

// Its keypad keys have numbers of their own, in this order from 57399.
constexpr int kKeypadFirst = 57399;
struct KeypadKey {
  std::uint8_t ch;    // the key's character, 0 for a key without one
  std::uint8_t scan;  // its scan code, when ch is 0; both 0: no PC key
};
constexpr KeypadKey kKeypadKeys[] = {
    {'0', 0},   {'1', 0},     {'2', 0},       {'3', 0},   {'4', 0},   {'5', 0},     {'6', 0},
    {'7', 0},   {'8', 0},     {'9', 0},       {'.', 0},   {'/', 0},   {'*', 0},     {'-', 0},
    {'+', 0},   {13, 0},      {'=', 0},       {',', 0},   {0, kLeft}, {0, kRight},  {0, kUp},
    {0, kDown}, {0, kPageUp}, {0, kPageDown}, {0, kHome}, {0, kEnd},  {0, kInsert}, {0, kDelete},
};
constexpr int kKeypadCount = sizeof kKeypadKeys / sizeof kKeypadKeys[0];

// The modifiers' bits, one less than the parameter sent.
constexpr int kShiftBit = 1, kControlBit = 4;

// CSI key ; modifiers u: the key as its bytes would have given it.
void PutReportedKey(KeyDecoder& d, KeyCodes& out) {
  if (d.param_count < 1 || d.param_count > 2 || d.params[0] < 0) return;
  const int key = d.params[0];
  const int mods = d.param_count == 2 && d.params[1] >= 1 ? d.params[1] - 1 : 0;
  if (key >= kKeypadFirst && key < kKeypadFirst + kKeypadCount) {
    const KeypadKey& k = kKeypadKeys[key - kKeypadFirst];
    if (k.ch != 0) Put(out, k.ch);
    if (k.scan != 0) PutScan(out, k.scan);
    return;
  }
  switch (key) {
    case 27:
      Put(out, 27);  // Escape, with no wait
      return;
    case 13:
      Put(out, 13);
      return;
    case 9:
      if ((mods & kShiftBit) != 0) {
        PutScan(out, kShiftTab);
      } else {
        Put(out, 9);
      }
      return;
    case 8:
    case 127:
      Put(out, 8);
      return;
    default:
      break;
  }
  if (key >= 128) {
    const int code = Cp437FromUnicode(static_cast<char32_t>(key));
    if (code >= 32 && code != 127) Put(out, static_cast<unsigned char>(code));
    return;
  }
  if (key < 32 || key == 127) return;
  int c = key;
  if ((mods & kControlBit) != 0 && ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z') || c == ' ')) {
    const unsigned char control = static_cast<unsigned char>(c == ' ' ? 0 : c & 0x1F);
    if (control == 27) {
      Put(out, 27);  // Ctrl+[ is Escape, and begins nothing
    } else {
      GroundByte(d, control, out);  // as the control byte would
    }
    return;
  }
  if ((mods & kShiftBit) != 0) c = UpperCaseChar(static_cast<unsigned char>(c));
  Put(out, static_cast<unsigned char>(c));
}

// A CSI body ended by its final byte.
void FinishCsi(KeyDecoder& d, unsigned char final_byte, KeyCodes& out) {
  if (d.marker == '?' && d.last_intermediate == '$' && final_byte == 'y' && !d.malformed &&
      d.param_count == 2 && d.params[0] >= 1 && d.params[1] >= 0) {
    // ESC [ ? mode ; value $ y: the terminal's answer to a mode query.
    if (d.mode_report_count < kModeReportsKept)
      d.mode_reports[d.mode_report_count] = ModeReport{d.params[0], d.params[1]};
    ++d.mode_report_count;
    return;
  }
  if (d.marker == '?' && final_byte == 'u' && !d.intermediate && !d.malformed && d.param_count <= 1) {
    // ESC [ ? flags u: the keyboard protocol's answer.
    d.keyboard_flags_report = d.param_count == 1 && d.params[0] >= 0 ? d.params[0] : 0;
    return;
  }
  if (d.private_marker || d.intermediate || d.malformed) return;
  if (final_byte == 'u') {
    PutReportedKey(d, out);
    return;
  }
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
    // ESC [ n ~ and ESC [ n ; m ~; rxvt's modifier finals $ ^ @ carry n alone.
    int n = d.param_count >= 1 ? d.params[0] : kMissing;
    bool fits = d.param_count == 1 || (final_byte == '~' && d.param_count == 2 && IsModifier(d.params[1]));
    if (fits && n >= 1 && n <= 255) PutKey(out, FindSequence(Form::kCsiNumber, n));
    return;
  }
  bool report = final_byte == 'R' && d.param_count == 2 && d.params[0] >= 1 && d.params[1] >= 1;
  const KeySequence* k = LetterParamsFit(d) ? FindSequence(Form::kCsiLetter, final_byte) : nullptr;
  if (report && (d.reports_wanted > 0 || k == nullptr)) {
    // ESC [ row ; column R: a cursor position report, not a key.
    d.report_row = d.params[0];
    d.report_column = d.params[1];
    if (d.report_count < kReportsKept) d.reports[d.report_count] = CursorReport{d.params[0], d.params[1]};
    ++d.report_count;
    if (d.reports_wanted > 0) --d.reports_wanted;
  } else {
    PutKey(out, k);
  }
}

// kCsi: ESC [, then parameters 0x30..0x3F, intermediates 0x20..0x2F, a final 0x40..0x7E.
void CsiByte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  ++d.body_bytes;
  if (b == '[' && d.body_bytes == 1) {
    d.state = KeyState::kLinuxFunction;  // ESC [ [
  } else if (b >= 0x30 && b <= 0x3F) {
    ParamByte(d, b, true);
  } else if (b == '$' && !d.private_marker && !d.intermediate) {
    // rxvt's Shift form, ESC [ n $: the '$' ends it as a final would, and is
    // taken here, before the intermediates it lies among.
    if (!PutAddedKey(d, out)) FinishCsi(d, b, out);
    ToGround(d);
  } else if (b >= 0x20 && b <= 0x2F) {
    d.intermediate = true;
    d.last_intermediate = b;
  } else if (b >= 0x40 && b <= 0x7E) {
    // A report that was asked for stays a report, whatever key shares its form.
    if ((b == 'R' && d.reports_wanted > 0) || !PutAddedKey(d, out)) FinishCsi(d, b, out);
    ToGround(d);
  } else {
    // A control or a non-ASCII byte breaks the sequence off; it counts on its own.
    ToGround(d);
    GroundByte(d, b, out);
  }
}

// kLinuxFunction: ESC [ [, then one letter.
void LinuxFunctionByte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  ++d.body_bytes;
  if (b >= 0x40 && b <= 0x7E) {
    if (!PutAddedKey(d, out)) PutKey(out, FindSequence(Form::kLinuxLetter, b));
    ToGround(d);
  } else if (b >= 0x20 && b <= 0x3F) {
    d.malformed = true;  // not a Linux key: swallow up to its final byte
    d.state = KeyState::kCsi;
  } else {
    ToGround(d);
    GroundByte(d, b, out);
  }
}

// kSs3: ESC O, then optional modifier parameters, then a letter.
void Ss3Byte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  ++d.body_bytes;
  if (b >= 0x30 && b <= 0x3F) {
    ParamByte(d, b, false);
  } else if (b >= 0x20 && b <= 0x2F) {
    d.intermediate = true;
  } else if (b >= 0x40 && b <= 0x7E) {
    if (!PutAddedKey(d, out) && !d.malformed && !d.intermediate && LetterParamsFit(d)) {
      PutKey(out, FindSequence(Form::kSs3Letter, b));
    }
    ToGround(d);
  } else {
    ToGround(d);
    GroundByte(d, b, out);
  }
}

// A terminal string just ended by a terminator of that many bytes (BEL, or
// ST's ESC \): the answer to the cursor shape's query is noted. Its form is
// DCS 1 $ r Ps SP q; the flag before the "$r" is read either way, as
// terminals differ in which of 0 and 1 they send for a valid answer.
void NoteStatusString(KeyDecoder& d, int terminator) {
  if (d.introducer != 'P' || d.sequence_length > kKeyStringCapacity) return;
  const std::string_view body(reinterpret_cast<const char*>(d.sequence) + 2,
                              static_cast<std::size_t>(d.sequence_length - 2 - terminator));
  if (body.size() < 6 || (body[0] != '0' && body[0] != '1') || body.substr(1, 2) != "$r" ||
      body.substr(body.size() - 2) != " q")
    return;
  const std::string_view digits = body.substr(3, body.size() - 5);
  if (digits.size() > 2) return;
  int shape = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return;
    shape = shape * 10 + (c - '0');
  }
  d.cursor_shape_report = shape;
}

// kString: a terminal's string, swallowed up to BEL or ST (ESC \); CAN and SUB cancel it.
void StringByte(KeyDecoder& d, unsigned char b) {
  ++d.body_bytes;
  if (b == 7) NoteStatusString(d, 1);
  if (b == 7 || b == 0x18 || b == 0x1A) {
    ToGround(d);
  } else if (b == 27) {
    d.state = KeyState::kStringEscape;
  }
}

// kStringEscape: ESC inside a string. "\" completes ST; anything else ends the
// string and is read as ESC and that byte.
void StringEscapeByte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  if (b == '\\') NoteStatusString(d, 2);
  ToGround(d);
  if (b == 27) {
    Begin(d, KeyState::kEscape, 0);  // the first ESC was the string's end
    StartSequence(d);
  } else if (b != '\\') {
    Begin(d, KeyState::kEscape, 0);
    StartSequence(d);
    AppendToSequence(d, b);
    EscapeByte(d, b, out);
  }
}

// kUtf8: a continuation byte, or the end of a broken character.
void Utf8Byte(KeyDecoder& d, unsigned char b, KeyCodes& out) {
  char32_t code_point = 0;
  const Utf8Step step = FeedUtf8(d.utf8_char, b, code_point);
  if (step == Utf8Step::kMore) return;
  ToGround(d);
  if (step == Utf8Step::kBroken) {  // what came so far is swallowed, this byte counts on its own
    GroundByte(d, b, out);
    return;
  }
  int code = Cp437FromUnicode(code_point);
  // The pictures of codes 1..31 and 127 are not typed: those codes are Enter,
  // Escape, Backspace and Ctrl-C here, and a pasted "♪" must not end a field.
  if (code >= 32 && code != 127) Put(out, static_cast<unsigned char>(code));
}

}  // namespace

// ===== Public ===============================================================

void ResetKeyDecoder(KeyDecoder& d, bool utf8) {
  d = KeyDecoder{};
  d.utf8 = utf8;
}

bool AddKeyString(KeyDecoder& d, std::string_view bytes, std::uint8_t scan) {
  if (bytes.size() < 2 || bytes.size() > static_cast<std::size_t>(kKeyStringCapacity) || bytes[0] != 27)
    return false;
  KeyString k;
  std::memcpy(k.bytes, bytes.data(), bytes.size());
  k.length = static_cast<int>(bytes.size());
  k.scan = scan;
  for (int i = 0; i < d.added_count; ++i)
    if (d.added[i].length == k.length && std::memcmp(d.added[i].bytes, k.bytes, bytes.size()) == 0) {
      d.added[i] = k;
      return true;
    }
  if (d.added_count == kAddedKeysCapacity) return false;
  d.added[d.added_count++] = k;
  return true;
}

void FeedKeyByte(KeyDecoder& d, unsigned char byte, std::int64_t now_ms, KeyCodes& out) {
  KeyDecoderTick(d, now_ms, out);  // a wait that ran out before this byte came
  if (d.state != KeyState::kGround && d.state != KeyState::kUtf8) AppendToSequence(d, byte);
  switch (d.state) {
    case KeyState::kGround:
      GroundByte(d, byte, out);
      break;
    case KeyState::kEscape:
      EscapeByte(d, byte, out);
      break;
    case KeyState::kCsi:
      CsiByte(d, byte, out);
      break;
    case KeyState::kLinuxFunction:
      LinuxFunctionByte(d, byte, out);
      break;
    case KeyState::kSs3:
      Ss3Byte(d, byte, out);
      break;
    case KeyState::kString:
      StringByte(d, byte);
      break;
    case KeyState::kStringEscape:
      StringEscapeByte(d, byte, out);
      break;
    case KeyState::kUtf8:
      Utf8Byte(d, byte, out);
      break;
  }
  d.last_byte_ms = now_ms;
}

void KeyDecoderTick(KeyDecoder& d, std::int64_t now_ms, KeyCodes& out) {
  if (d.state == KeyState::kGround || now_ms - d.last_byte_ms < kEscapeWaitMs) return;
  switch (d.state) {
    case KeyState::kEscape:
      Put(out, 27);  // a lone Escape
      break;
    case KeyState::kCsi:
    case KeyState::kSs3:
    case KeyState::kString:
      // Alt+[ and the like: ESC and an introducer with nothing after it.
      if (d.body_bytes == 0) Put(out, d.introducer);
      break;
    default:  // a sequence or character cut short: swallowed
      break;
  }
  ToGround(d);
}

int KeyDecoderTimeout(const KeyDecoder& d, std::int64_t now_ms) {
  if (d.state == KeyState::kGround) return -1;
  std::int64_t left = d.last_byte_ms + kEscapeWaitMs - now_ms;
  if (left < 0) return 0;
  if (left > kEscapeWaitMs) return kEscapeWaitMs;
  return static_cast<int>(left);
}
