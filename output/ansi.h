// The ANSI interpreter behind the colour-code writer: collects the characters
// after an ESC, one at a time and across writes, and carries out the small set
// of sequences monster texts use (cursor moves, save and restore, erase,
// colours with bold and blink) on the console.
#pragma once

#include <array>
#include <cstdint>

#include "console/pccolour.h"
#include "console/shortstring.h"

// ===== Colour tables =======================================================

// Console colour for ANSI colour 0 to 7 (black, red, green, yellow, blue,
// magenta, cyan, white), and its bright form.
inline constexpr std::array<std::int16_t, 8> AnsiNormalColour = [] {
  std::array<std::int16_t, 8> colours{};
  for (int i = 0; i < 8; ++i) colours[i] = static_cast<std::int16_t>(PcOfAnsi(i));
  return colours;
}();
inline constexpr std::array<std::int16_t, 8> AnsiBrightColour = [] {
  std::array<std::int16_t, 8> colours{};
  for (int i = 0; i < 8; ++i) colours[i] = static_cast<std::int16_t>(PcOfAnsi(i) + 8);
  return colours;
}();

// The characters that end a sequence; case matters.
inline constexpr unsigned char FinalCharacters[13] = {14,  'A', 'B', 'C', 'D', 'H', 'J',
                                                      'K', 'f', 'k', 'm', 's', 'u'};
bool IsFinalCharacter(unsigned char c);

// ===== Interpreter state ===================================================

// Lives for the whole run, all false, zero or empty at start.
struct AnsiState {
  bool Capturing = false;           // a sequence is being collected
  bool AwaitingBracket = false;     // the ESC was the last character; "[" must follow
  ShortString SequenceBuffer;       // "[" , parameters, final character; without the ESC
  bool AnsiBold = false;            // parameter 1 seen; kept between sequences
  bool AnsiBlink = false;           // parameter 5 seen; kept between sequences
  std::int16_t AnsiForeground = 0;  // ANSI number (0 to 7) of the last foreground
  std::int16_t SavedColumn = 0;     // cursor saved by "s"; 0 (off screen) until then
  std::int16_t SavedRow = 0;
  bool ResetSeen = false;      // these four: gathered over the parameters of one
  bool AttributeSeen = false;  //   "m" or "J" sequence, cleared at its end
  bool ForegroundSeen = false;
  bool BackgroundSeen = false;
};

// Read-only view for the tests.
const AnsiState& CurrentAnsiState();
// Back to the start state, for the tests.
void ResetAnsiState();

// ===== Feeding the interpreter ==============================================

void BeginEscape();        // for every ESC the writer meets
bool CaptureInProgress();  // a sequence is open: characters go to CaptureCharacter
void CaptureCharacter(unsigned char c);

// ===== Carrying out =========================================================

// One collected sequence, "[" first and the final character last.
void ApplyAnsiSequence(ShortString sequence);
// One parameter of an "m" or "J" sequence.
void ApplyAnsiParameter(std::int16_t n);
