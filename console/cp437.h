// The PC character set (code page 437) as this terminal view shows it, and
// its way back for key input. Pure tables: no I/O, no state.
#pragma once

#include <cstdint>
#include <string_view>

// UTF-8 of the PC glyph of code 0..255: CP437 with the graphic forms for 1..31
// and 127 (smileys, card suits, arrows, the house for 127). 0 is a plain blank
// (U+0020); 255, the PC's non-breaking space, is U+00A0, so that it survives a
// round trip through Cp437FromUnicode. Every value is one code point, never a
// C0 or C1 control.
std::string_view Cp437Utf8(std::uint8_t code);

// A printable 7-bit ASCII stand-in for code 0..255: 32..126 are themselves,
// box drawing becomes + - |, blocks and shades #, accented letters their base
// letter; 0 and 255 a blank. Never a control byte.
char Cp437Ascii(std::uint8_t code);

// The CP437 code whose glyph is this Unicode code point, or -1. Code points 32
// to 126 map to themselves; U+0020 gives 32, not 0; controls give -1.
int Cp437FromUnicode(char32_t cp);
