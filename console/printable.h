// Text from outside (a table's field or column, a file or directory name,
// an argument, TERM) as a message may repeat it: printable ASCII stays and
// every other byte shows as "?", so that nothing of it reaches the terminal
// that shows the message as a control sequence. The one filter for all of
// them.
#pragma once

#include <cstddef>
#include <string_view>

// One byte as the filter shows it: itself where printable ASCII, else '?'.
inline char PrintableChar(unsigned char c) { return c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?'; }

// Fills out[0..room) with the filtered text and a closing zero, cut where
// it does not fit; returns the bytes written before the zero. room > 0.
inline std::size_t CopyPrintable(char* out, std::size_t room, std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if (n + 1 >= room) break;
    out[n++] = PrintableChar(static_cast<unsigned char>(c));
  }
  out[n] = '\0';
  return n;
}

// Room for a path as long as Linux takes one.
constexpr std::size_t kPrintableNameBytes = 4096;

// A name, filtered, to pass to printf's %s.
struct PrintableName {
  char text[kPrintableNameBytes];  // the filtered name and its zero
};

inline PrintableName Printable(std::string_view text) {
  PrintableName name;
  (void)CopyPrintable(name.text, sizeof name.text, text);
  return name;
}
