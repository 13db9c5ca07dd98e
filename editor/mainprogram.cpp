#include "editor/mainprogram.h"

#include "console/console.h"
#include "editor/monsteredit.h"
#include "editor/monsterlist.h"
#include "input/keychoice.h"
#include "monsters/monsterfile.h"
#include "output/codedwriter.h"

namespace {

// ===== Screen texts ========================================================

constexpr const char* kTitle = "`r1  `%VARN MONSTER EDITOR  `r0";
// Who made the program; the build takes the addresses from the project's
// one setting of them (cmake/addresses.cmake).
constexpr const char* kMakerLines[] = {
    "`2A sysop's editor for the monsters of a VARN game",
    "`2Written and kept up by the vmonedit developers",
    "`0" VMONEDIT_HOMEPAGE,
    "`0" VMONEDIT_CONTACT,
};

// ===== Module state ========================================================

struct MainProgramState {
  bool file_missing;  // the start found no monster file, and the run ends with the advice
};

MainProgramState main_program;

void WriteCentredLine(const char* text) { WriteCodedLine(CenterCoded(Str(text), kCentreWidth)); }

}  // namespace

// ===== Menu ================================================================

void ShowMainMenu() {
  ClearScreen();
  WriteCentredLine(kTitle);
  for (const char* line : kMakerLines) WriteCentredLine(line);
  WriteCodedLine(Str(""));
  WriteCodedLine(Str("   `0A`2>  List monsters"));
  WriteCodedLine(Str("   `0B`2>  Edit a monster of current level"));
  WriteCodedLine(Str("   `0Q`2>  Quit"));
  WriteCodedLine(Str(""));
  WriteCoded(Str("  `0Command: "));
}

// ===== Main program ========================================================

void RunMainProgram() {
  if (!FileExists(Str(kMonsterFileName))) {
    main_program.file_missing = true;
    // Written below whatever the screen shows: the screen is not cleared.
    WriteCodedLine(Str(""));
    WriteCodedLine(Str("  `4VENEMY.DAT `2not in current directory!"));
    WriteCodedLine(Str("  Try copying VMONEDIT.EXE to a valid VARN directory."));
    WriteCodedLine(Str(""));
    EndProgram(0);
  }
  for (;;) {
    LoadMonsters();
    ShowMainMenu();
    unsigned char choice = ChooseKey(Str("ABQ"));
    if (choice == 'A') ListMonsters();
    if (choice == 'B') EditMonster();
    if (choice == 'Q') break;
  }
  // The menu stays on screen, the cursor after the prompt.
  EndProgram(0);
}

bool MonsterFileMissingAtStart() { return main_program.file_missing; }
