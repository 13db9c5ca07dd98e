// Checks bytes on their way to a terminal: valid UTF-8 and nothing a
// terminal would act on but the terminal view's own sequences. Monster files
// come from anyone, so this is what the end-to-end attack tests and the fuzz
// harnesses hold every frame to. Header only, no heap: the fuzz harnesses
// call it for every frame.
#pragma once

#include <cstddef>
#include <cstdint>

// The first fault found, or ok.
struct TerminalBytesVerdict {
  bool ok = true;
  const char* what = "";    // what was wrong
  std::size_t at = 0;       // offset of the byte that starts the fault
  std::uint32_t value = 0;  // the byte or code point concerned
};

namespace terminal_bytes_detail {

inline TerminalBytesVerdict Fault(const char* what, std::size_t at, std::uint32_t value) {
  TerminalBytesVerdict v;
  v.ok = false;
  v.what = what;
  v.at = at;
  v.value = value;
  return v;
}

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Parameters p[0..n) made only of digits and ';'.
inline bool PlainParameters(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!IsDigit(p[i]) && p[i] != ';') return false;
  return true;
}

inline bool Equals(const unsigned char* p, std::size_t n, const char* text) {
  std::size_t i = 0;
  for (; text[i] != '\0'; ++i)
    if (i >= n || p[i] != static_cast<unsigned char>(text[i])) return false;
  return i == n;
}

// The sequences the view sends: cursor moves (CUU, CUD, CUF, CUB, CUP),
// colours (SGR), erasing (EL, ECH), moving text along a row (ICH, DCH), the
// scroll region (DECSTBM), left and right margins (DECLRMM, and DECSLRM with
// the left margin at 1), the cursor shown or hidden
// (DECTCEM) and its underline shape (DECSCUSR 3), and, only where the
// caller allows the terminal code's own, what it sends at start-up, after a
// resize and at the end: the cursor position request, the questions whether
// the margins mode is known (DECRQM 69) and how the cursor keys and the
// cursor's visibility stand (DECRQM 1 and 25), the keyboard protocol's query,
// push and pop (CSI ? u, CSI > 1 u, CSI < u), the cursor shape's query
// (DECRQSS SP q, a terminal string of its own), the cursor saved and
// restored around each question (DECSC, DECRC), keypad transmit on and
// off (DECCKM), and the cursor shape given back (DECSCUSR 0 to 6, as the
// terminal said it was).
inline bool ViewSequence(const unsigned char* p, std::size_t n, unsigned char final_byte,
                         bool allow_terminal_code) {
  switch (final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'K':
    case 'X':
    case '@':
    case 'P':
    case 'm':
    case 'r':
      return PlainParameters(p, n);
    case 'h':
    case 'l':
      return Equals(p, n, "?25") || Equals(p, n, "?69") || (allow_terminal_code && Equals(p, n, "?1"));
    case 's':
      return n > 2 && p[0] == '1' && p[1] == ';' && PlainParameters(p, n);
    case 'q':
      return Equals(p, n, "3 ") || (allow_terminal_code && n == 2 && p[0] >= '0' && p[0] <= '6' && p[1] == ' ');
    case 'n':
      return allow_terminal_code && Equals(p, n, "6");
    case 'p':
      return allow_terminal_code && (Equals(p, n, "?69$") || Equals(p, n, "?1$") || Equals(p, n, "?25$"));
    case 'u':
      return allow_terminal_code && (Equals(p, n, "?") || Equals(p, n, ">1") || Equals(p, n, "<"));
    default:
      return false;
  }
}

}  // namespace terminal_bytes_detail

// Every ESC starts one of the view's CSI sequences; of the other C0
// controls only CR, LF, BS and BEL occur; no DEL; the rest is valid UTF-8
// (shortest form, no surrogates, at most U+10FFFF) without C1 code points.
// A sequence cut off at the end counts as a fault.
inline TerminalBytesVerdict CheckTerminalBytes(const char* data, std::size_t n,
                                               bool allow_terminal_code = false) {
  using namespace terminal_bytes_detail;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    if (c == 0x1B) {
      if (i + 1 >= n) return Fault("ESC at the end", i, c);
      // DECKPAM, DECKPNM, and DECSC and DECRC around each of the start's questions
      if (allow_terminal_code && (b[i + 1] == '=' || b[i + 1] == '>' || b[i + 1] == '7' || b[i + 1] == '8')) {
        i += 2;
        continue;
      }
      if (allow_terminal_code && Equals(b + i, n - i < 8 ? n - i : 8, "\x1bP$q q\x1b\\")) {  // DECRQSS SP q
        i += 8;
        continue;
      }
      if (b[i + 1] != '[') return Fault("ESC not followed by [", i, b[i + 1]);
      std::size_t j = i + 2;
      while (j < n && (IsDigit(b[j]) || b[j] == ';' || b[j] == '?' || b[j] == '<' || b[j] == '>' ||
                       b[j] == ' ' || b[j] == '$'))
        ++j;
      if (j >= n) return Fault("CSI cut off", i, 0);
      if (!ViewSequence(b + i + 2, j - (i + 2), b[j], allow_terminal_code))
        return Fault("CSI that the view does not send", i, b[j]);
      i = j + 1;
      continue;
    }
    if (c < 0x80) {
      if ((c < 0x20 && c != '\r' && c != '\n' && c != '\b' && c != '\a') || c == 0x7F)
        return Fault("control byte", i, c);
      ++i;
      continue;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return Fault("bad UTF-8 lead byte", i, c);
    }
    if (i + static_cast<std::size_t>(extra) >= n) return Fault("UTF-8 cut off", i, c);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = b[i + static_cast<std::size_t>(k)];
      if ((t & 0xC0) != 0x80) return Fault("bad UTF-8 continuation byte", i, t);
      cp = (cp << 6) | (t & 0x3Fu);
    }
    constexpr std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra]) return Fault("over-long UTF-8", i, cp);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Fault("bad code point", i, cp);
    if (cp >= 0x80 && cp <= 0x9F) return Fault("C1 control", i, cp);
    i += 1 + static_cast<std::size_t>(extra);
  }
  return TerminalBytesVerdict{};
}
