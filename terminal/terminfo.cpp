// Reading the terminfo entry. The library's current terminal is set up, read
// and deleted again here, so nothing of it outlives the call and no other
// file sees its header's many macros.

#include "terminal/terminfo.h"

#include <sys/stat.h>
#include <term.h>
// The header names every capability as a macro; this one is also a field of ours.
#undef erase_chars

#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// ===== The keys asked for ==================================================

struct EntryKey {
  const char* capability;  // terminfo name of the key's string
  std::uint8_t scan;       // the PC scan code it gives
};

constexpr EntryKey kEntryKeys[] = {
    {"kich1", kScanInsert}, {"kdch1", kScanDelete}, {"khome", kScanHome}, {"kend", kScanEnd},
    {"kpp", kScanPageUp},   {"knp", kScanPageDown}, {"kcuu1", kScanUp},   {"kcud1", kScanDown},
    {"kcub1", kScanLeft},   {"kcuf1", kScanRight},  {"kf1", kScanF1},     {"kf2", kScanF1 + 1},
    {"kf3", kScanF1 + 2},   {"kf4", kScanF1 + 3},   {"kf5", kScanF1 + 4}, {"kf6", kScanF1 + 5},
    {"kf7", kScanF1 + 6},   {"kf8", kScanF1 + 7},   {"kf9", kScanF1 + 8}, {"kf10", kScanF1 + 9},
    {"kf11", kScanF11},     {"kf12", kScanF12},
};
static_assert(sizeof kEntryKeys / sizeof kEntryKeys[0] <= kEntryKeysCapacity);

// ===== Reading capabilities ================================================

// The entry's string, or nullptr when it has none.
const char* EntryString(const char* capability) {
  const char* s = tigetstr(capability);
  // The library's own mark for a name that is no string capability.
  const char* not_a_string = reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  return (s == nullptr || s == not_a_string) ? nullptr : s;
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
bool Filled(const char* capability, int n, int m, char (&to)[kEntryStringCapacity]) {
  const char* s = EntryString(capability);
  if (s == nullptr) return false;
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
bool SendsAnsi(const char* capability, int n, std::string_view ansi, int m = -1) {
  char filled[kEntryStringCapacity];
  return Filled(capability, n, m, filled) && ansi == filled;
}

// ===== Whether the entry takes what is written =============================

enum class Match : std::uint8_t {
  kExact,     // the string is the ANSI form
  kContains,  // the ANSI form is among what the string sends (cnorm may also stop blinking, say)
  kSgr,       // the string is one SGR sequence: CSI, parameters, m
};

// The entry's strings for what the renderer writes, and the ANSI forms it
// writes for them. Its own strings are not sent, so an entry whose strings
// differ is refused rather than sent sequences it does not take.
struct AnsiForm {
  const char* capability;
  int n, m;          // the parameters filled in; -1 where none
  const char* ansi;  // what the renderer writes
  Match match;
};

constexpr AnsiForm kAnsiForms[] = {
    {"cup", 4, 9, "\x1b[5;10H", Match::kExact},
    {"cuu", 3, -1, "\x1b[3A", Match::kExact},
    {"cud", 3, -1, "\x1b[3B", Match::kExact},
    {"cuf", 3, -1, "\x1b[3C", Match::kExact},
    {"cub", 3, -1, "\x1b[3D", Match::kExact},
    {"el", -1, -1, "\x1b[K", Match::kExact},
    {"csr", 2, 9, "\x1b[3;10r", Match::kExact},
    {"civis", -1, -1, "\x1b[?25l", Match::kContains},
    {"cnorm", -1, -1, "\x1b[?25h", Match::kContains},
    {"sgr0", -1, -1, "m", Match::kSgr},
    {"setaf", 1, -1, "m", Match::kSgr},
    {"setab", 1, -1, "m", Match::kSgr},
};

bool IsSgr(std::string_view s) {
  if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm') return false;
  return s.find_first_not_of("0123456789;", 2) == s.size() - 1;
}

// Every string the entry has for what is written is its ANSI form; an
// entry that lacks one (no colours, say) is not refused for that.
bool TakesAnsi() {
  for (const AnsiForm& f : kAnsiForms) {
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

// The entry's file in dir, as the library names it: dir/x/term or dir/78/term.
EntryFile FileIn(std::string_view dir, const char* term) {
  if (dir.empty()) return EntryFile::kNotFound;
  char path[4096];
  const unsigned char first = static_cast<unsigned char>(term[0]);
  for (int hex = 0; hex < 2; ++hex) {
    int n = hex == 0 ? std::snprintf(path, sizeof path, "%.*s/%c/%s", static_cast<int>(dir.size()), dir.data(),
                                     first, term)
                     : std::snprintf(path, sizeof path, "%.*s/%02x/%s", static_cast<int>(dir.size()),
                                     dir.data(), first, term);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) continue;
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
    int n = std::snprintf(dir, sizeof dir, "%s/.terminfo", home);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof dir) {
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
  caps.back_colour_erase = tigetflag("bce") > 0;
  caps.erase_chars = SendsAnsi("ech", 5, "\x1b[5X");
  caps.insert_chars = SendsAnsi("ich", 5, "\x1b[5@") || SendsAnsi("ich1", -1, "\x1b[@");
  caps.delete_chars = SendsAnsi("dch", 5, "\x1b[5P") || SendsAnsi("dch1", -1, "\x1b[P");
  // Columns counted from 0 here, as the entry takes them.
  caps.margins = SendsAnsi("smglr", 0, "\x1b[?69h\x1b[1;69s", 68) && SendsAnsi("mgc", -1, kMarginsOffBytes);
}

void ReadKeys(TerminalEntry& out) {
  out.key_count = 0;
  for (const EntryKey& k : kEntryKeys) {
    const char* s = EntryString(k.capability);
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
  if (EntryString("cup") != nullptr && tigetflag("hc") <= 0)
    status = TakesAnsi() ? EntryStatus::kUsable : EntryStatus::kNotAnsi;
  if (status == EntryStatus::kUsable) {
    out = TerminalEntry{};
    ReadCaps(out.caps);
    CopyString(out.keypad_on, EntryString("smkx"));
    CopyString(out.keypad_off, EntryString("rmkx"));
    ReadKeys(out);
  }
  del_curterm(cur_term);
  return status;
}
