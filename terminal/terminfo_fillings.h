// Parameter strings that terminal entries share, with what the terminfo
// library makes of them for the parameters the entry's check asks: the
// check takes the filling from here instead of asking the library. Each
// filling costs the library a parse and an analysis it keeps (some 3,300
// instructions, twelve at every start); a string not listed here, or other
// parameters, is still filled by the library. The unit test fills every row
// through the library and compares.
#pragma once

struct KnownFilling {
  const char* entry_string;  // the entry's string, parameters unfilled
  int n, m;                  // the parameters filled in; -1 where none
  const char* filled;        // what the library gives for them
};

// xterm's, the Linux console's, screen's, tmux's, st's, rxvt's and VTE's.
constexpr KnownFilling kKnownFillings[] = {
    {"\x1b[%i%p1%d;%p2%dH", 4, 9, "\x1b[5;10H"},
    {"\x1b[%p1%dA", 3, -1, "\x1b[3A"},
    {"\x1b[%p1%dB", 3, -1, "\x1b[3B"},
    {"\x1b[%p1%dC", 3, -1, "\x1b[3C"},
    {"\x1b[%p1%dD", 3, -1, "\x1b[3D"},
    {"\x1b[%i%p1%d;%p2%dr", 2, 9, "\x1b[3;10r"},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 1, -1, "\x1b[31m"},
    {"\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m", 1, -1, "\x1b[41m"},
    {"\x1b[3%p1%dm", 1, -1, "\x1b[31m"},
    {"\x1b[4%p1%dm", 1, -1, "\x1b[41m"},
    {"\x1b[%p1%dX", 5, -1, "\x1b[5X"},
    {"\x1b[%p1%d@", 5, -1, "\x1b[5@"},
    {"\x1b[%p1%dP", 5, -1, "\x1b[5P"},
    {"\x1b[?69h\x1b[%i%p1%d;%p2%ds", 0, 68, "\x1b[?69h\x1b[1;69s"},
};
