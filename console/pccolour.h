// The PC's eight colours and the order terminals number them in (ANSI:
// black, red, green, yellow, blue, magenta, cyan, white). Only blue and red,
// cyan and brown trade places, so the one table maps either way.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kPcAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI colour 0 to 7 of PC colour pc (its low three bits).
constexpr int AnsiOfPc(int pc) { return kPcAnsiOrder[pc & 7]; }
// PC colour 0 to 7 of ANSI colour ansi (its low three bits).
constexpr int PcOfAnsi(int ansi) { return kPcAnsiOrder[ansi & 7]; }

static_assert(PcOfAnsi(AnsiOfPc(1)) == 1 && PcOfAnsi(AnsiOfPc(3)) == 3 && PcOfAnsi(AnsiOfPc(6)) == 6,
              "one table serves both ways only while it is its own inverse");

// The SGR parameters that set PC colour pc (0 to 15) as a terminal's
// foreground or background: 30 to 37 and 40 to 47, the bright ones 90 to 97
// and 100 to 107; 39 and 49 give the terminal's own.
constexpr int SgrForeground(int pc) { return (pc < 8 ? 30 : 90) + AnsiOfPc(pc); }
constexpr int SgrBackground(int pc) { return (pc < 8 ? 40 : 100) + AnsiOfPc(pc); }
inline constexpr int kSgrDefaultForeground = 39;
inline constexpr int kSgrDefaultBackground = 49;
