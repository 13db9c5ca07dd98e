// Reading the terminfo entry. The library's current terminal is set up, read
// and deleted again here, so nothing of it outlives the call and no other
// file sees its header's many macros.

#include "terminal/terminfo.h"
#include "terminal/terminfo_fillings.h"

#include <sys/stat.h>
#include <term.h>

namespace {

// The header names every capability as a macro over the current terminal's
// arrays; this one is also a field of ours, so its string is taken here and
// the name given back.
const char* EraseCharsString() { return erase_chars; }

}  // namespace
#undef erase_chars

#include "config.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// ===== The keys asked for ==================================================

struct EntryKey {
  const char* text;   // the key's string in the current entry, or none
  std::uint8_t scan;  // the PC scan code it gives
};

// ===== Reading capabilities ================================================

// The entry's string, or nullptr when it has none. Capabilities are read
// through the header's names, which index the entry's arrays: asking the
// library by a capability's name makes it build and search its table of
// names first, which costs more than all the rest it is asked here.
const char* EntryString(const char* s) {
  // The library's own mark for a cancelled string.
  const char* cancelled = reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  return (s == nullptr || s == cancelled) ? nullptr : s;
}

// Padding ($<5>, $<2*/>) taken out of a control string in place: the
// terminfo library turns it into a delay, and the terminal would show it.
void StripPadding(char* s) {
  char* out = s;
  for (const char* in = s; *in != '\0';) {
    if (in[0] == '$' && in[1] == '<') {
      const char* end = in + 2;
      while (*end != '\0' && (std::strchr("0123456789.*/", *end) != nullptr)) ++end;
      if (*end == '>') {
        in = end + 1;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
}

// Copies text into a fixed buffer without its padding; a string that does
// not fit is left out whole, as a cut control string would do harm.
void CopyString(char (&to)[kEntryStringCapacity], const char* text) {
  to[0] = '\0';
  if (text != nullptr && std::strlen(text) < sizeof to) std::strcpy(to, text);
  StripPadding(to);
}

// The entry's string with its parameters filled in (n, or n and m; none
// when n is -1) and its padding taken out, in to; false when it has none.
bool Filled(const char* entry_string, int n, int m, char (&to)[kEntryStringCapacity]) {
  const char* s = EntryString(entry_string);
  if (s == nullptr) return false;
  for (const KnownFilling& k : kKnownFillings)
    if (k.n == n && k.m == m && std::strcmp(k.entry_string, s) == 0) {
      CopyString(to, k.filled);
      return true;
    }
#if HAVE_TIPARM
  const char* filled = n < 0 ? s : (m < 0 ? tiparm(s, n) : tiparm(s, n, m));
#else
  // X/Open's form: always nine parameters, as longs.
  const char* filled = n < 0 ? s : tparm(const_cast<char*>(s), n, m < 0 ? 0L : m, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
#endif
  if (filled == nullptr) return false;
  CopyString(to, filled);
  return to[0] != '\0';
}

// The entry's string, filled in, is exactly the ANSI form the renderer writes for it.
bool SendsAnsi(const char* entry_string, int n, std::string_view ansi, int m = -1) {
  char filled[kEntryStringCapacity];
  return Filled(entry_string, n, m, filled) && ansi == filled;
}

// ===== Whether the entry takes what is written =============================

bool IsSgr(std::string_view s) {
  if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm') return false;
  return s.find_first_not_of("0123456789;", 2) == s.size() - 1;
}

enum class Match : std::uint8_t {
  kExact,     // the string is the ANSI form
  kContains,  // the ANSI form is among what the string sends (cnorm may also stop blinking, say)
  kSgr,       // the string is one SGR sequence: CSI, parameters, m
};

// The entry's strings for what the renderer writes, and the ANSI forms it
// writes for them. Its own strings are not sent, so an entry whose strings
// differ is refused rather than sent sequences it does not take.
struct AnsiForm {
  const char* capability;  // the entry's string for it, as the header names it
  int n, m;                // the parameters filled in; -1 where none
  const char* ansi;        // what the renderer writes
  Match match;
};

// Every string the entry has for what is written is its ANSI form; an
// entry that lacks one (no colours, say) is not refused for that.
bool TakesAnsi() {
  const AnsiForm forms[] = {
      {cursor_address, 4, 9, "\x1b[5;10H", Match::kExact},
      {parm_up_cursor, 3, -1, "\x1b[3A", Match::kExact},
      {parm_down_cursor, 3, -1, "\x1b[3B", Match::kExact},
      {parm_right_cursor, 3, -1, "\x1b[3C", Match::kExact},
      {parm_left_cursor, 3, -1, "\x1b[3D", Match::kExact},
      {clr_eol, -1, -1, "\x1b[K", Match::kExact},
      {change_scroll_region, 2, 9, "\x1b[3;10r", Match::kExact},
      {cursor_invisible, -1, -1, "\x1b[?25l", Match::kContains},
      {cursor_normal, -1, -1, "\x1b[?25h", Match::kContains},
      {exit_attribute_mode, -1, -1, "m", Match::kSgr},
      {set_a_foreground, 1, -1, "m", Match::kSgr},
      {set_a_background, 1, -1, "m", Match::kSgr},
  };
  for (const AnsiForm& f : forms) {
    char filled[kEntryStringCapacity];
    if (!Filled(f.capability, f.n, f.m, filled)) continue;
    std::string_view s = filled;
    bool ok = false;
    switch (f.match) {
      case Match::kExact:
        ok = s == f.ansi;
        break;
      case Match::kContains:
        ok = s.find(f.ansi) != std::string_view::npos;
        break;
      case Match::kSgr:
        // sgr0 may also choose a character set: \E(B\E[m, \E[m\017.
        ok = f.n < 0
                 ? (s.find("\x1b[m") != std::string_view::npos || s.find("\x1b[0m") != std::string_view::npos)
                 : IsSgr(s);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// ===== Finding the entry's file ============================================

// The system's directories, as this system's terminfo library searches them.
constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

enum class EntryFile : std::uint8_t {
  kNotFound,  // no file of that name: the library will say so
  kPlain,     // the first one found is a plain file
  kOther,     // the first one found is a FIFO, a device, a directory
};

// The parts one after another in to, as a string; false when they do not
// fit. Formatting the names through the C library's printf costs more than
// the stat calls they are made for.
bool Join(char (&to)[4096], std::initializer_list<std::string_view> parts) {
  std::size_t length = 0;
  for (std::string_view part : parts) {
    if (part.size() >= sizeof to - length) return false;
    std::memcpy(to + length, part.data(), part.size());
    length += part.size();
  }
  to[length] = '\0';
  return true;
}

// The entry's file in dir, as the library names it: dir/x/term or dir/78/term.
EntryFile FileIn(std::string_view dir, const char* term) {
  if (dir.empty()) return EntryFile::kNotFound;
  char path[4096];
  const unsigned char first = static_cast<unsigned char>(term[0]);
  constexpr char kHexDigits[] = "0123456789abcdef";
  const char letter[] = {static_cast<char>(first)};
  const char hex[] = {kHexDigits[first >> 4], kHexDigits[first & 0xF]};
  for (std::string_view subdirectory : {std::string_view(letter, 1), std::string_view(hex, 2)}) {
    if (!Join(path, {dir, "/", subdirectory, "/", term})) continue;
    struct stat st {};
    if (stat(path, &st) != 0) continue;
    return S_ISREG(st.st_mode) ? EntryFile::kPlain : EntryFile::kOther;
  }
  return EntryFile::kNotFound;
}

EntryFile FileInSystem(const char* term) {
  for (const char* dir : kSystemDirs) {
    EntryFile f = FileIn(dir, term);
    if (f != EntryFile::kNotFound) return f;
  }
  return EntryFile::kNotFound;
}

// The file the library would open for term, found before it opens it: a
// FIFO there would hold the start up for good, and a device could be
// anything. The directories in the library's order: $TERMINFO, ~/.terminfo,
// then $TERMINFO_DIRS (an empty element there meaning the system's) or the
// system's.
EntryFile FindEntryFile(const char* term) {
  const char* terminfo = std::getenv("TERMINFO");
  if (terminfo != nullptr) {
    EntryFile f = FileIn(terminfo, term);
    if (f != EntryFile::kNotFound) return f;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    char dir[4096];
    if (Join(dir, {home, "/.terminfo"})) {
      EntryFile f = FileIn(dir, term);
      if (f != EntryFile::kNotFound) return f;
    }
  }
  const char* dirs = std::getenv("TERMINFO_DIRS");
  if (dirs == nullptr) return FileInSystem(term);
  std::string_view rest = dirs;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    EntryFile f = dir.empty() ? FileInSystem(term) : FileIn(dir, term);
    if (f != EntryFile::kNotFound) return f;
    if (colon == std::string_view::npos) return EntryFile::kNotFound;
    rest = rest.substr(colon + 1);
  }
}

void ReadCaps(TerminalCaps& caps) {
  caps.back_colour_erase = back_color_erase > 0;
  caps.erase_chars = SendsAnsi(EraseCharsString(), 5, "\x1b[5X");
  caps.insert_chars = SendsAnsi(parm_ich, 5, "\x1b[5@") || SendsAnsi(insert_character, -1, "\x1b[@");
  caps.delete_chars = SendsAnsi(parm_dch, 5, "\x1b[5P") || SendsAnsi(delete_character, -1, "\x1b[P");
  // Columns counted from 0 here, as the entry takes them.
  caps.margins =
      SendsAnsi(set_lr_margin, 0, "\x1b[?69h\x1b[1;69s", 68) && SendsAnsi(clear_margins, -1, kMarginsOffBytes);
}

void ReadKeys(TerminalEntry& out) {
  const EntryKey keys[] = {
      {key_ic, kScanInsert},    {key_dc, kScanDelete},      {key_home, kScanHome}, {key_end, kScanEnd},
      {key_ppage, kScanPageUp}, {key_npage, kScanPageDown}, {key_up, kScanUp},     {key_down, kScanDown},
      {key_left, kScanLeft},    {key_right, kScanRight},    {key_f1, kScanF1},     {key_f2, kScanF1 + 1},
      {key_f3, kScanF1 + 2},    {key_f4, kScanF1 + 3},      {key_f5, kScanF1 + 4}, {key_f6, kScanF1 + 5},
      {key_f7, kScanF1 + 6},    {key_f8, kScanF1 + 7},      {key_f9, kScanF1 + 8}, {key_f10, kScanF1 + 9},
      {key_f11, kScanF11},      {key_f12, kScanF12},
  };
  static_assert(sizeof keys / sizeof keys[0] <= kEntryKeysCapacity);
  out.key_count = 0;
  for (const EntryKey& k : keys) {
    const char* s = EntryString(k.text);
    if (s == nullptr) continue;
    std::size_t n = std::strlen(s);
    if (n < 2 || n > static_cast<std::size_t>(kKeyStringCapacity) || s[0] != '\x1b') continue;
    KeyString& key = out.keys[out.key_count++];
    std::memcpy(key.bytes, s, n);
    key.length = static_cast<int>(n);
    key.scan = k.scan;
  }
}

}  // namespace

// ===== Interface ===========================================================

EntryStatus ReadTerminalEntry(const char* term, TerminalEntry& out) {
  if (term == nullptr) term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') return EntryStatus::kTermUnset;
  // A name is a file's name in the database, never a path.
  if (std::strchr(term, '/') != nullptr) return EntryStatus::kUnknown;
  if (FindEntryFile(term) == EntryFile::kOther) return EntryStatus::kUnreadable;
  int error = 0;
  // No terminal given: the library then asks none about its mode and size
  // (four ioctls and a check), which the entry's data does not need.
  if (setupterm(term, -1, &error) != 0) {
    // A hardcopy entry is refused after it was read, and left set up.
    if (cur_term != nullptr) del_curterm(cur_term);
    // The library's own three answers: no database, no such entry (or one
    // too generic to use), a hardcopy terminal.
    if (error < 0) return EntryStatus::kNoDatabase;
    return error == 0 ? EntryStatus::kUnknown : EntryStatus::kCannotAddress;
  }
  EntryStatus status = EntryStatus::kCannotAddress;
  if (EntryString(cursor_address) != nullptr && hard_copy <= 0)
    status = TakesAnsi() ? EntryStatus::kUsable : EntryStatus::kNotAnsi;
  if (status == EntryStatus::kUsable) {
    out = TerminalEntry{};
    ReadCaps(out.caps);
    CopyString(out.keypad_on, EntryString(keypad_xmit));
    CopyString(out.keypad_off, EntryString(keypad_local));
    ReadKeys(out);
  }
  del_curterm(cur_term);
  return status;
}
