/*
 * Prints the monster file page by page, reading from disk instead of the slots the edit screen
 * changes. ListMonsters opens the file, reads one record at a time into the shared RecordBuffer(),
 * hands it to WriteMonster, and closes the file once the loop ends. NumberToText also serves the
 * edit screen.
 */
#include "editor/monsterlist.h"

#include "input/keychoice.h"
#include "input/keywait.h"
#include "input/numberentry.h"
#include "monsters/monsterfile.h"
#include "output/codedwriter.h"

namespace {

constexpr int kMonstersPerPage = 5;

// ===== One monster =========================================================

void WriteMonster(const MonsterRecord& m) {
  WriteCodedLine(Concat(Concat(Concat(Str("`0"), RecordName(m)), "`%  "), RecordWeapon(m)));
  ShortString numbers = Str("`6Strength: ");
  numbers = Concat(numbers, NumberToText(RecordStrength(m)));
  numbers = Concat(numbers, "  HP: ");
  numbers = Concat(numbers, NumberToText(RecordHitPoints(m)));
  numbers = Concat(numbers, "  Gold: ");
  numbers = Concat(numbers, NumberToText(RecordGold(m)));
  numbers = Concat(numbers, "  Exp:");
  numbers = Concat(numbers, NumberToText(RecordExperience(m)));
  WriteCodedLine(numbers);
  WriteCodedLine(Concat(Str("`$"), RecordDeath(m)));
  WriteCodedLine(Str(""));
}

}  // namespace

// ===== Numbers =============================================================

ShortString NumberToText(std::int32_t value) { return NumberDecimalText(value); }

// ===== The list ============================================================

void ListMonsters() {
  int page_position = 1;
  bool stop = false;
  ClearScreen();
  OpenMonsterFile();
  while (!MonsterFileAtEnd() && !stop) {
    ReadMonsterRecord(RecordBuffer());
    WriteMonster(RecordBuffer());
    if (MonsterFileAtEnd()) {
      WriteCodedLine(Str(""));
      WriteCodedLine(Str("`%END OF MONSTER FILE"));
      WriteCodedLine(Str(""));
      PressAnyKey();
    }
    // The count starts at 1, so the fifth record raises it to 6, past the limit of 5, and the
    // prompt appears.
    if (++page_position > kMonstersPerPage) {
      page_position = 1;
      WriteCodedLine(Str(""));
      WriteCoded(Str("`%More <y/n>: "));
      // N only sets the flag, so the screen is still cleared and the loop still leads to
      // CloseMonsterFile.
      if (ChooseKey(Str("YN")) == 'N') stop = true;
      ClearScreen();
      // The next page shows the file as it is after the wait.
      RereadMonsterFile();
    }
  }
  CloseMonsterFile();
}
