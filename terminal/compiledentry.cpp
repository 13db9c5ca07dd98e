// Reading a compiled terminfo entry and filling in its strings' parameters.
// The file is anyone's: every count, offset and string is checked against
// the bytes there are, the filling's stack and output are bounded, and it
// reads each byte of the string once, so no entry can make it loop.

#include "terminal/compiledentry.h"

#include <cstdint>
#include <cstring>

namespace {

// ===== The sections ========================================================

constexpr int kHeaderBytes = 12;  // six 16-bit numbers
constexpr int kMagic16 = 0432;    // numbers of two bytes
constexpr int kMagic32 = 01036;   // numbers of four bytes (ncurses 6.1 on)

// The little-endian 16-bit number at p, signed, as the entry stores it.
int Short(const unsigned char* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// ===== Filling parameters ==================================================

constexpr int kStackDepth = 20;  // more than any entry's expressions use
constexpr int kParameters = 9;   // %p1 to %p9

// One filling of a string: its stack, variables and output.
struct Filling {
  int stack[kStackDepth] = {};  // pushed values, stack[depth - 1] on top
  int depth = 0;                // values on the stack
  int dynamic[26] = {};         // %Pa..%Pz
  int fixed[26] = {};           // %PA..%PZ
  char* out = nullptr;          // where the result goes
  std::size_t size = 0;         // its bytes, the NUL included
  std::size_t length = 0;       // bytes written so far
  bool ok = true;               // false after a malformed part or an overflow
};

void Push(Filling& f, int value) {
  if (f.depth == kStackDepth) {
    f.ok = false;
    return;
  }
  f.stack[f.depth++] = value;
}

// A pop of an empty stack gives 0, as the terminfo library's does.
int Pop(Filling& f) { return f.depth == 0 ? 0 : f.stack[--f.depth]; }

void Put(Filling& f, char c) {
  if (f.length + 1 >= f.size) {
    f.ok = false;
    return;
  }
  f.out[f.length++] = c;
}

// Arithmetic wraps as the terminal's 32-bit integers do, without overflow.
int Wrap(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

int Binary(char op, int a, int b) {
  switch (op) {
    case '+':
      return Wrap(static_cast<std::int64_t>(a) + b);
    case '-':
      return Wrap(static_cast<std::int64_t>(a) - b);
    case '*':
      return Wrap(static_cast<std::int64_t>(a) * b);
    case '/':
      return b == 0 ? 0 : Wrap(static_cast<std::int64_t>(a) / b);
    case 'm':
      return b == 0 ? 0 : Wrap(static_cast<std::int64_t>(a) % b);
    case '&':
      return a & b;
    case '|':
      return a | b;
    case '^':
      return a ^ b;
    case '=':
      return a == b ? 1 : 0;
    case '>':
      return a > b ? 1 : 0;
    case '<':
      return a < b ? 1 : 0;
    case 'A':
      return a != 0 && b != 0 ? 1 : 0;
    default:  // 'O'
      return a != 0 || b != 0 ? 1 : 0;
  }
}

// A printf-like conversion of %[[:]flags][width[.precision]][doxX]: its
// parts, read from the string.
struct Conversion {
  bool left = false;       // '-': padded on the right
  bool sign = false;       // '+': a sign even when positive
  bool space = false;      // ' ': a blank where a plus would be
  bool alternate = false;  // '#': 0 before octal, 0x before hexadecimal
  bool zeros = false;      // '0': padded with zeros
  int width = 0;           // the least characters
  int precision = -1;      // the least digits; -1 when not given
  char kind = 'd';         // d, o, x or X
};

// Reads a conversion's flags, width and precision from p (just after the
// %); the conversion's letter ends it. nullptr when malformed.
const char* ReadConversion(const char* p, Conversion& c) {
  if (*p == ':') ++p;
  for (;; ++p) {
    if (*p == '-') {
      c.left = true;
    } else if (*p == '+') {
      c.sign = true;
    } else if (*p == ' ') {
      c.space = true;
    } else if (*p == '#') {
      c.alternate = true;
    } else if (*p == '0') {
      c.zeros = true;
    } else {
      break;
    }
  }
  // Widths past the output's size cannot fit anyway.
  for (; *p >= '0' && *p <= '9'; ++p) c.width = c.width > 1000 ? c.width : c.width * 10 + (*p - '0');
  if (*p == '.') {
    c.precision = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p)
      c.precision = c.precision > 1000 ? c.precision : c.precision * 10 + (*p - '0');
  }
  if (*p != 'd' && *p != 'o' && *p != 'x' && *p != 'X') return nullptr;
  c.kind = *p;
  return p;
}

void PutConverted(Filling& f, const Conversion& c, int value) {
  char digits[16];
  int n = 0;
  const bool negative = c.kind == 'd' && value < 0;
  std::uint32_t u = static_cast<std::uint32_t>(value);
  if (negative) u = 0U - u;
  const std::uint32_t base = c.kind == 'd' ? 10 : (c.kind == 'o' ? 8 : 16);
  const char* glyphs = c.kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  while (u != 0) {
    digits[n++] = glyphs[u % base];
    u /= base;
  }
  int least = c.precision < 0 ? 1 : c.precision;
  if (c.alternate && c.kind == 'o' && least <= n) least = n + 1;
  const int zeros = least > n ? least - n : 0;
  char prefix[2];
  int prefix_length = 0;
  if (negative) {
    prefix[prefix_length++] = '-';
  } else if (c.kind == 'd' && (c.sign || c.space)) {
    prefix[prefix_length++] = c.sign ? '+' : ' ';
  } else if (c.alternate && value != 0 && (c.kind == 'x' || c.kind == 'X')) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = c.kind;
  }
  const int body = prefix_length + zeros + n;
  int pad = c.width > body ? c.width - body : 0;
  const bool zero_pad = c.zeros && !c.left && c.precision < 0;
  for (; pad > 0 && !c.left && !zero_pad; --pad) Put(f, ' ');
  for (int i = 0; i < prefix_length; ++i) Put(f, prefix[i]);
  for (; pad > 0 && zero_pad; --pad) Put(f, '0');
  for (int i = 0; i < zeros; ++i) Put(f, '0');
  while (n > 0) Put(f, digits[--n]);
  for (; pad > 0; --pad) Put(f, ' ');
}

// Skips from p past the part of a %? ... %; that is not taken: to the %e
// (when else_too) or the %; at this level. Returns where to go on, or the
// string's end.
const char* SkipBranch(const char* p, bool else_too) {
  int level = 0;
  while (*p != '\0') {
    if (*p++ != '%') continue;
    const char c = *p;
    if (c == '\0') break;
    ++p;
    if (c == '?') {
      ++level;
    } else if (c == ';') {
      if (level == 0) return p;
      --level;
    } else if (c == 'e' && else_too && level == 0) {
      return p;
    } else if (c == '\'') {
      // A character constant: its character may be a %.
      for (int i = 0; i < 2 && *p != '\0'; ++i) ++p;
    } else if (c == '{') {
      while (*p != '\0' && *p++ != '}') {
      }
    }
  }
  return p;
}

}  // namespace

// ===== Interface ===========================================================

bool ParseCompiledEntry(const unsigned char* bytes, std::size_t size, CompiledEntry& entry) {
  entry = CompiledEntry{};
  if (bytes == nullptr || size < static_cast<std::size_t>(kHeaderBytes) || size > kMostEntryBytes) return false;
  const int magic = Short(bytes);
  if (magic != kMagic16 && magic != kMagic32) return false;
  const int names = Short(bytes + 2);
  const int flags = Short(bytes + 4);
  const int numbers = Short(bytes + 6);
  const int strings = Short(bytes + 8);
  const int table = Short(bytes + 10);
  if (names < 0 || flags < 0 || numbers < 0 || strings < 0 || table < 0) return false;
  const int number_bytes = magic == kMagic32 ? 4 : 2;
  // Every part within the bytes there are; the numbers start on an even byte.
  const long flag_at = kHeaderBytes + names;
  long at = flag_at + flags;
  at += at % 2;
  at += static_cast<long>(numbers) * number_bytes;
  const long string_at = at;
  const long table_at = string_at + 2L * strings;
  if (table_at + table > static_cast<long>(size)) return false;
  entry.bytes = bytes;
  entry.flag_at = static_cast<int>(flag_at);
  entry.flag_count = flags;
  entry.string_at = static_cast<int>(string_at);
  entry.string_count = strings;
  entry.table_at = static_cast<int>(table_at);
  entry.table_size = table;
  return true;
}

bool CompiledFlag(const CompiledEntry& entry, EntryFlag flag) {
  const int index = static_cast<int>(flag);
  // A cancelled flag is stored as 0376: not set.
  return entry.bytes != nullptr && index < entry.flag_count && entry.bytes[entry.flag_at + index] == 1;
}

const char* CompiledString(const CompiledEntry& entry, int index) {
  if (entry.bytes == nullptr || index < 0 || index >= entry.string_count) return nullptr;
  const int offset = Short(entry.bytes + entry.string_at + 2 * index);
  // -1 absent, -2 cancelled, and no offset past the table.
  if (offset < 0 || offset >= entry.table_size) return nullptr;
  const char* s = reinterpret_cast<const char*>(entry.bytes + entry.table_at + offset);
  // Ended within the table, or it is not a string of it.
  if (std::memchr(s, '\0', static_cast<std::size_t>(entry.table_size - offset)) == nullptr) return nullptr;
  return s;
}

bool FillParameters(const char* s, int p1, int p2, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  Filling f;
  f.out = out;
  f.size = size;
  int param[kParameters] = {p1, p2};
  for (const char* p = s; f.ok && *p != '\0';) {
    if (*p != '%') {
      Put(f, *p++);
      continue;
    }
    ++p;
    const char c = *p == '\0' ? '\0' : *p++;
    switch (c) {
      case '%':
        Put(f, '%');
        break;
      case 'c': {
        // A NUL would end the string early: the terminfo library sends 0200.
        const int v = Pop(f);
        Put(f, v == 0 ? '\200' : static_cast<char>(v));
        break;
      }
      case 'p':
        if (*p >= '1' && *p <= '9') {
          Push(f, param[*p++ - '1']);
        } else {
          f.ok = false;
        }
        break;
      case 'P':
      case 'g': {
        int* var = nullptr;
        if (*p >= 'a' && *p <= 'z') var = &f.dynamic[*p - 'a'];
        if (*p >= 'A' && *p <= 'Z') var = &f.fixed[*p - 'A'];
        if (var == nullptr) {
          f.ok = false;
          break;
        }
        ++p;
        if (c == 'P') {
          *var = Pop(f);
        } else {
          Push(f, *var);
        }
        break;
      }
      case '\'':
        if (p[0] == '\0' || p[1] != '\'') {
          f.ok = false;
          break;
        }
        Push(f, static_cast<unsigned char>(p[0]));
        p += 2;
        break;
      case '{': {
        std::int64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) v = v > 0x7fffffff ? v : v * 10 + (*p - '0');
        if (*p != '}') {
          f.ok = false;
          break;
        }
        ++p;
        Push(f, Wrap(v));
        break;
      }
      case 'l':
        // The length of a string parameter; these are all numbers.
        (void)Pop(f);
        Push(f, 0);
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '>':
      case '<':
      case 'A':
      case 'O': {
        const int b = Pop(f);
        const int a = Pop(f);
        Push(f, Binary(c, a, b));
        break;
      }
      case '!':
        Push(f, Pop(f) == 0 ? 1 : 0);
        break;
      case '~':
        Push(f, ~Pop(f));
        break;
      case 'i':
        param[0] = Wrap(static_cast<std::int64_t>(param[0]) + 1);
        param[1] = Wrap(static_cast<std::int64_t>(param[1]) + 1);
        break;
      case '?':
      case ';':
        break;
      case 't':
        if (Pop(f) == 0) p = SkipBranch(p, true);
        break;
      case 'e':
        // The taken branch has ended: the rest up to %; is not taken.
        p = SkipBranch(p, false);
        break;
      default: {
        Conversion conversion;
        const char* end = ReadConversion(p - 1, conversion);
        if (end == nullptr) {
          // %s among them: no parameter here is a string.
          f.ok = false;
          break;
        }
        PutConverted(f, conversion, Pop(f));
        p = end + 1;
        break;
      }
    }
  }
  if (!f.ok) {
    out[0] = '\0';
    return false;
  }
  out[f.length] = '\0';
  return true;
}
