// Reading the terminfo entry. The library's current terminal is set up, read
// and deleted again here, so nothing of it outlives the call and no other
// file sees its header's many macros.

#include "terminal/terminfo.h"

#include <term.h>
// The header names every capability as a macro; this one is also a field of ours.
#undef erase_chars

#include "config.h"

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

// Copies text into a fixed buffer; a string that does not fit is left out
// whole, as a cut control string would do harm.
void CopyString(char (&to)[kEntryStringCapacity], const char* text) {
  to[0] = '\0';
  if (text != nullptr && std::strlen(text) < sizeof to) std::strcpy(to, text);
}

// The entry's string, with its parameters filled in (n, or n and m; none
// when n is -1), is exactly the ANSI form the renderer writes for it.
bool SendsAnsi(const char* capability, int n, std::string_view ansi, int m = -1) {
  const char* s = EntryString(capability);
  if (s == nullptr) return false;
#if HAVE_TIPARM
  const char* filled = n < 0 ? s : (m < 0 ? tiparm(s, n) : tiparm(s, n, m));
#else
  // X/Open's form: always nine parameters, as longs.
  const char* filled = n < 0 ? s : tparm(const_cast<char*>(s), n, m < 0 ? 0L : m, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
#endif
  return filled != nullptr && ansi == filled;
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

EntryStatus ReadTerminalEntry(const char* term, int fd, TerminalEntry& out) {
  if (term == nullptr) term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') return EntryStatus::kTermUnset;
  int error = 0;
  if (setupterm(term, fd, &error) != 0) return EntryStatus::kUnknown;
  EntryStatus status = EntryStatus::kCannotAddress;
  if (EntryString("cup") != nullptr && tigetflag("hc") <= 0) {
    status = EntryStatus::kUsable;
    out = TerminalEntry{};
    ReadCaps(out.caps);
    CopyString(out.keypad_on, EntryString("smkx"));
    CopyString(out.keypad_off, EntryString("rmkx"));
    const char* se = EntryString("Se");
    CopyString(out.shape_reset, se != nullptr ? se : "\x1b[0 q");
    ReadKeys(out);
  }
  del_curterm(cur_term);
  return status;
}
