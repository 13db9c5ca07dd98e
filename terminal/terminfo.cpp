// Reading the terminfo entry: the compiled file found as the terminfo
// library would find it, read here, so the start loads no library for it.

#include "terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/textjoin.h"
#include "terminal/compiledentry.h"

namespace {

// The entry's file while it is read; the start reads one.
struct EntryFileState {
  unsigned char bytes[kMostEntryBytes + 1];  // the file, one byte more to tell one too large
  CompiledEntry entry;                       // its sections, once read
};

EntryFileState file_state;

// ===== The keys asked for ==================================================

// The entry's strings asked for, by their place in its string section.
enum Cap : int {
  kChangeScrollRegion = 3,  // csr
  kClrEol = 6,              // el
  kCursorAddress = 10,      // cup
  kCursorInvisible = 13,    // civis
  kCursorNormal = 16,       // cnorm
  kDeleteCharacter = 21,    // dch1
  kEraseChars = 37,         // ech
  kExitAttributeMode = 39,  // sgr0
  kInsertCharacter = 52,    // ich1
  kKeyDc = 59,              // kdch1
  kKeyDown = 61,            // kcud1
  kKeyF1 = 66,              // kf1
  kKeyF10 = 67,             // kf10
  kKeyF2 = 68,              // kf2 .. kf9 follow
  kKeyHome = 76,            // khome
  kKeyIc = 77,              // kich1
  kKeyLeft = 79,            // kcub1
  kKeyNpage = 81,           // knp
  kKeyPpage = 82,           // kpp
  kKeyRight = 83,           // kcuf1
  kKeyUp = 87,              // kcuu1
  kKeypadLocal = 88,        // rmkx
  kKeypadXmit = 89,         // smkx
  kParmDch = 105,           // dch
  kParmDownCursor = 107,    // cud
  kParmIch = 108,           // ich
  kParmLeftCursor = 111,    // cub
  kParmRightCursor = 112,   // cuf
  kParmUpCursor = 114,      // cuu
  kKeyEnd = 164,            // kend
  kKeyF11 = 216,            // kf11
  kKeyF12 = 217,            // kf12
  kClearMargins = 270,      // mgc
  kSetAForeground = 359,    // setaf
  kSetABackground = 360,    // setab
  kSetLrMargin = 368,       // smglr
};

struct EntryKey {
  Cap capability;     // the key's string
  std::uint8_t scan;  // the PC scan code it gives
};

constexpr EntryKey kEntryKeys[] = {
    {kKeyIc, kScanInsert},
    {kKeyDc, kScanDelete},
    {kKeyHome, kScanHome},
    {kKeyEnd, kScanEnd},
    {kKeyPpage, kScanPageUp},
    {kKeyNpage, kScanPageDown},
    {kKeyUp, kScanUp},
    {kKeyDown, kScanDown},
    {kKeyLeft, kScanLeft},
    {kKeyRight, kScanRight},
    {kKeyF1, kScanF1},
    {kKeyF2, kScanF1 + 1},
    {Cap(kKeyF2 + 1), kScanF1 + 2},
    {Cap(kKeyF2 + 2), kScanF1 + 3},
    {Cap(kKeyF2 + 3), kScanF1 + 4},
    {Cap(kKeyF2 + 4), kScanF1 + 5},
    {Cap(kKeyF2 + 5), kScanF1 + 6},
    {Cap(kKeyF2 + 6), kScanF1 + 7},
    {Cap(kKeyF2 + 7), kScanF1 + 8},
    {kKeyF10, kScanF1 + 9},
    {kKeyF11, kScanF11},
    {kKeyF12, kScanF12},
};
static_assert(sizeof kEntryKeys / sizeof kEntryKeys[0] <= kEntryKeysCapacity);

// ===== Reading capabilities ================================================

// The entry's string, or nullptr when it has none.
const char* EntryString(Cap capability) { return CompiledString(file_state.entry, capability); }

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
bool Filled(Cap capability, int n, int m, char (&to)[kEntryStringCapacity]) {
  const char* s = EntryString(capability);
  if (s == nullptr) return false;
  char filled[256];
  if (n < 0) {
    CopyString(to, s);
  } else {
    if (!FillParameters(s, n, m < 0 ? 0 : m, filled, sizeof filled)) return false;
    CopyString(to, filled);
  }
  return to[0] != '\0';
}

// The entry's string, filled in, is exactly the ANSI form the renderer writes for it.
bool SendsAnsi(Cap capability, int n, std::string_view ansi, int m = -1) {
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
  Cap capability;
  int n, m;          // the parameters filled in; -1 where none
  const char* ansi;  // what the renderer writes
  Match match;
};

constexpr AnsiForm kAnsiForms[] = {
    {kCursorAddress, 4, 9, "\x1b[5;10H", Match::kExact},
    {kParmUpCursor, 3, -1, "\x1b[3A", Match::kExact},
    {kParmDownCursor, 3, -1, "\x1b[3B", Match::kExact},
    {kParmRightCursor, 3, -1, "\x1b[3C", Match::kExact},
    {kParmLeftCursor, 3, -1, "\x1b[3D", Match::kExact},
    {kClrEol, -1, -1, "\x1b[K", Match::kExact},
    {kChangeScrollRegion, 2, 9, "\x1b[3;10r", Match::kExact},
    {kCursorInvisible, -1, -1, "\x1b[?25l", Match::kContains},
    {kCursorNormal, -1, -1, "\x1b[?25h", Match::kContains},
    {kExitAttributeMode, -1, -1, "m", Match::kSgr},
    {kSetAForeground, 1, -1, "m", Match::kSgr},
    {kSetABackground, 1, -1, "m", Match::kSgr},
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

// ===== Finding and reading the entry's file ================================

// The system's directories, as this system's terminfo library searches them.
constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

enum class Look : std::uint8_t {
  kNotFound,  // no entry of that name there (or a file that is no compiled entry)
  kRead,      // a plain file holding an entry, now in file_state
  kOther,     // the first one found is a FIFO, a device, a directory: not read
};

// What one search saw.
struct Search {
  const char* term;   // the entry's name
  bool saw_database;  // one of the directories looked in exists
};

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the entry's file at path into file_state. A FIFO there would hold
// the start up for good, and a device could be anything, so only a plain
// file is opened, without waiting, and looked at again once open.
Look ReadAt(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return Look::kNotFound;
  if (!S_ISREG(st.st_mode)) return Look::kOther;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Look::kNotFound;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    (void)close(fd);
    return Look::kOther;
  }
  std::size_t n = 0;
  while (n < sizeof file_state.bytes) {
    const ssize_t got = read(fd, file_state.bytes + n, sizeof file_state.bytes - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  (void)close(fd);
  // One that is no entry is passed over, as the library passes it over.
  return ParseCompiledEntry(file_state.bytes, n, file_state.entry) ? Look::kRead : Look::kNotFound;
}

// The entry's file in dir, as the library names it: dir/x/term or dir/78/term.
Look LookIn(std::string_view dir, Search& search) {
  if (dir.empty()) return Look::kNotFound;
  char path[4096];
  constexpr const char* kHex = "0123456789abcdef";
  const unsigned char first = static_cast<unsigned char>(search.term[0]);
  const char letter[1] = {static_cast<char>(first)};
  const char hex[2] = {kHex[first >> 4], kHex[first & 15]};
  for (const std::string_view sub : {std::string_view(letter, 1), std::string_view(hex, 2)}) {
    if (JoinText(path, sizeof path, {dir, "/", sub, "/", search.term}) >= sizeof path) continue;
    const Look look = ReadAt(path);
    if (look != Look::kNotFound) return look;
  }
  if (!search.saw_database && JoinText(path, sizeof path, {dir}) < sizeof path)
    search.saw_database = IsDirectory(path);
  return Look::kNotFound;
}

Look LookInSystem(Search& search) {
  for (const char* dir : kSystemDirs) {
    const Look look = LookIn(dir, search);
    if (look != Look::kNotFound) return look;
  }
  return Look::kNotFound;
}

// The directories in the library's order: $TERMINFO, ~/.terminfo, then
// $TERMINFO_DIRS (an empty element there meaning the system's), and the
// system's after them in any case, as Debian's library looks there too.
Look FindEntry(Search& search) {
  const char* terminfo = std::getenv("TERMINFO");
  if (terminfo != nullptr) {
    const Look look = LookIn(terminfo, search);
    if (look != Look::kNotFound) return look;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    char dir[4096];
    if (JoinText(dir, sizeof dir, {home, "/.terminfo"}) < sizeof dir) {
      const Look look = LookIn(dir, search);
      if (look != Look::kNotFound) return look;
    }
  }
  const char* dirs = std::getenv("TERMINFO_DIRS");
  if (dirs == nullptr) return LookInSystem(search);
  std::string_view rest = dirs;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const Look look = dir.empty() ? LookInSystem(search) : LookIn(dir, search);
    if (look != Look::kNotFound) return look;
    if (colon == std::string_view::npos) return LookInSystem(search);
    rest = rest.substr(colon + 1);
  }
}

void ReadCaps(TerminalCaps& caps) {
  caps.back_colour_erase = CompiledFlag(file_state.entry, EntryFlag::kBackColourErase);
  caps.erase_chars = SendsAnsi(kEraseChars, 5, "\x1b[5X");
  caps.insert_chars = SendsAnsi(kParmIch, 5, "\x1b[5@") || SendsAnsi(kInsertCharacter, -1, "\x1b[@");
  caps.delete_chars = SendsAnsi(kParmDch, 5, "\x1b[5P") || SendsAnsi(kDeleteCharacter, -1, "\x1b[P");
  // Columns counted from 0 here, as the entry takes them.
  caps.margins =
      SendsAnsi(kSetLrMargin, 0, "\x1b[?69h\x1b[1;69s", 68) && SendsAnsi(kClearMargins, -1, kMarginsOffBytes);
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
  Search search{term, false};
  const Look look = FindEntry(search);
  if (look == Look::kOther) return EntryStatus::kUnreadable;
  if (look == Look::kNotFound) return search.saw_database ? EntryStatus::kUnknown : EntryStatus::kNoDatabase;
  // A generic type is no terminal to use, as the library says too.
  EntryStatus status = CompiledFlag(file_state.entry, EntryFlag::kGenericType) ? EntryStatus::kUnknown
                                                                               : EntryStatus::kCannotAddress;
  if (status == EntryStatus::kCannotAddress && EntryString(kCursorAddress) != nullptr &&
      !CompiledFlag(file_state.entry, EntryFlag::kHardCopy))
    status = TakesAnsi() ? EntryStatus::kUsable : EntryStatus::kNotAnsi;
  if (status == EntryStatus::kUsable) {
    out = TerminalEntry{};
    ReadCaps(out.caps);
    CopyString(out.keypad_on, EntryString(kKeypadXmit));
    CopyString(out.keypad_off, EntryString(kKeypadLocal));
    ReadKeys(out);
  }
  file_state.entry = CompiledEntry{};
  return status;
}
