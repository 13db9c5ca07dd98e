// The check's view of the rest of the program, held against the program
// itself: the colour codes it calls known are those the coded writer acts
// on, and the characters it calls typeable are those the name question
// takes. The check lives beside the table, which reaches neither.
#include <gtest/gtest.h>

#include "console/console.h"
#include "input/lineeditor.h"
#include "output/codedwriter.h"
#include "table/monstercheck.h"

namespace {

// A backtick, the code, then X, on black: an unknown code is dropped and X
// shows in place in black; a known one changes the colour, clears the
// screen, or (r) takes X as its digit.
bool WriterActsOn(unsigned char code) {
  ClearScreen();
  MoveCursor(1, 1);
  SetForeground(0);
  ShortString probe;
  AppendChar(probe, '`');
  AppendChar(probe, code);
  AppendChar(probe, 'X');
  WriteCoded(probe);
  return !(ScreenCell(1, 1).ch == 'X' && ScreenCell(1, 1).fg == 0);
}

TEST(CheckAgrees, ItsColourCodesAreTheCodedWritersOwn) {
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(IsKnownColourCode(static_cast<unsigned char>(code)),
              WriterActsOn(static_cast<unsigned char>(code)))
        << "code " << code;
}

TEST(CheckAgrees, ItsTypeableCharactersAreTheNameQuestionsOwn) {
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(NameQuestionTakes(static_cast<unsigned char>(code)),
              InSet(DefaultAllowedChars, static_cast<unsigned char>(code)))
        << "code " << code;
}

}  // namespace
