// Code page 437 tables. One table of code points is the truth; the UTF-8
// forms are built from it at compile time, so the two cannot disagree.

#include "console/cp437.h"

namespace {

// ===== Glyph code points ===================================================

// Codes 0..31: the PC shows these as pictures, not as controls.
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //   ☺ ☻ ♥ ♦ ♣ ♠ •
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑ ↓ → ← ∟ ↔ ▲ ▼
};

constexpr char32_t kHouse = 0x2302;  // ⌂, code 127

// Codes 128..255.
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // ° ∙ · √ ⁿ ² ■ nbsp
};

constexpr char32_t GlyphOf(int code) {
  if (code < 32) return kLowGlyphs[code];
  if (code == 127) return kHouse;
  if (code >= 128) return kHighGlyphs[code - 128];
  return static_cast<char32_t>(code);
}

// ===== UTF-8 forms ==========================================================

struct Utf8Glyphs {
  char bytes[256][3];        // the glyph's UTF-8; none needs more than three bytes
  std::uint8_t length[256];  // bytes in use, 1 to 3
};

constexpr Utf8Glyphs BuildUtf8Glyphs() {
  Utf8Glyphs g{};
  for (int code = 0; code < 256; ++code) {
    char32_t cp = GlyphOf(code);
    char* out = g.bytes[code];
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      g.length[code] = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      g.length[code] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      g.length[code] = 3;
    }
  }
  return g;
}

constexpr Utf8Glyphs kUtf8Glyphs = BuildUtf8Glyphs();

// ===== ASCII stand-ins ======================================================

// One row of sixteen codes per line; 32..126 are left to themselves.
constexpr char kAsciiLow[] =
    " oo****o#o#mfdd*"   // 0..15:  blank, faces, suits, bullets, signs, notes, sun
    "><|!PS-|^v><L-^v";  // 16..31: pointers, arrows, pilcrow, section, bar
constexpr char kAsciiHouse = '^';
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"   // 128..143
    "EaAooouuyOUcLYPf"   // 144..159
    "aiounNao?--%%!<>"   // 160..175
    "###|++++++|+++++"   // 176..191: shades, then box drawing
    "++++-++++++++-++"   // 192..207
    "+++++++++++#####"   // 208..223: box drawing, then blocks
    "aBGpSsutFTOd8fen"   // 224..239: Greek and mathematics
    "=+><||/~o..vn2# ";  // 240..255
static_assert(sizeof(kAsciiLow) == 32 + 1 && sizeof(kAsciiHigh) == 128 + 1);

}  // namespace

// ===== Public ===============================================================

std::string_view Cp437Utf8(std::uint8_t code) { return {kUtf8Glyphs.bytes[code], kUtf8Glyphs.length[code]}; }

char Cp437Ascii(std::uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  if (code == 127) return kAsciiHouse;
  if (code >= 128) return kAsciiHigh[code - 128];
  return static_cast<char>(code);
}

int Cp437FromUnicode(char32_t cp) {
  if (cp >= 32 && cp <= 126) return static_cast<int>(cp);
  if (cp < 0x80) return -1;  // controls and DEL are keys, not glyphs
  // Code 0 is skipped: its blank is code 32's.
  for (int code = 1; code < 256; ++code) {
    if (GlyphOf(code) == cp) return code;
  }
  return -1;
}
