#include "editor/monsteredit.h"

#include <cstdint>

#include "console/console.h"
#include "editor/monsterfile.h"
#include "editor/monsterlist.h"
#include "input/keychoice.h"
#include "input/keywait.h"
#include "input/lineeditor.h"
#include "input/numberentry.h"
#include "output/codedwriter.h"

namespace {

// ===== The fields ==========================================================

struct FieldCommand {
  unsigned char key;   // the command letter
  int row;             // screen row of the field's line; its value starts in column 18
  const char* label;   // the coded label in front of the value
  MonsterField field;  // which field of the record
  int width;           // columns the editor may use
};

constexpr int kValueColumn = 18;
constexpr std::int32_t kLowestNumber = 1;
constexpr std::int32_t kHighestNumber = 32000;

constexpr FieldCommand kFields[] = {
    {'A', 3, "  `0A`2> Name      : `2", MonsterField::kName, 60},
    {'B', 4, "  `0B`2> Weapon    : `2", MonsterField::kWeapon, 60},
    {'C', 5, "  `0C`2> Strength  : `2", MonsterField::kStrength, 5},
    {'D', 6, "  `0D`2> Gold      : `2", MonsterField::kGold, 5},
    {'E', 7, "  `0E`2> Hit Points: `2", MonsterField::kHitPoints, 5},
    {'F', 8, "  `0F`2> Experience: `2", MonsterField::kExperience, 5},
    {'G', 9, "  `0G`2> Death     : `2", MonsterField::kDeath, 62},
};

ShortString FieldText(const MonsterRecord& m, const FieldCommand& f) {
  if (IsTextField(f.field)) return RecordText(m, f.field);
  return NumberToText(RecordNumber(m, f.field));
}

// ===== Choosing the monster ================================================

// The slot of the monster the operator names, or 0 after Escape or a name
// that no slot holds.
int AskForMonster() {
  WriteCodedLine(Str(""));
  WriteCodedLine(Str("  `2What monster do you want to edit?: "));
  WriteCoded(Str("  "));
  bool escaped = false;
  ShortString name = EditLine(Str(""), 60, escaped);
  if (escaped) return 0;
  int slot = FindMonster(name);
  if (slot == 0) {
    WriteCodedLine(Str(""));
    WriteCodedLine(Str(""));
    WriteCodedLine(Str("`4  Enemy not found!"));
    WriteCodedLine(Str(""));
    PressAnyKey();
  }
  return slot;
}

// ===== The edit loop =======================================================

// Reads records 1 up to the slot into the buffer, so that the screen shows
// what the file holds.
void ReadSlotFromFile(int slot) {
  OpenMonsterFile();
  for (int k = 1; k <= slot; ++k) ReadMonsterRecord(RecordBuffer());
  CloseMonsterFile();
}

void ShowMonster() {
  WriteCodedLine(CenterCoded(Str("`r1  `%EDITING A MONSTER  `r0"), 79));
  WriteCodedLine(Str(""));
  for (const FieldCommand& f : kFields) WriteCodedLine(Concat(Str(f.label), FieldText(RecordBuffer(), f)));
  WriteCodedLine(Str(""));
  WriteCoded(Str("  `0Command (Q to quit): "));
}

std::int32_t Clamped(std::int32_t value) {
  if (value < kLowestNumber) return kLowestNumber;
  if (value > kHighestNumber) return kHighestNumber;
  return value;
}

// Edits one field of the slot in place and writes the whole table back. The
// escape flag is not looked at: an escaped field is stored back as it was.
void EditField(int slot, const FieldCommand& f) {
  MonsterRecord& m = MonsterSlot(slot);
  MoveCursor(kValueColumn, f.row);
  bool escaped = false;
  if (IsTextField(f.field)) {
    ShortString working = RecordText(m, f.field);
    working = EditLine(working, f.width, escaped);
    SetRecordText(m, f.field, working);
  } else {
    std::int32_t value = EditNumber(RecordNumber(m, f.field), f.width, escaped);
    SetRecordNumber(m, f.field, Clamped(value));
  }
  SaveMonsters();
}

}  // namespace

// ===== Entry ===============================================================

void EditMonster() {
  int slot = AskForMonster();
  if (slot == 0) return;
  for (;;) {
    ClearScreen();
    ReadSlotFromFile(slot);
    ShowMonster();
    unsigned char command = ChooseKey(Str("ABCDEFGQ"));
    SetBackground(0);
    if (command == 'Q') return;
    for (const FieldCommand& f : kFields)
      if (f.key == command) EditField(slot, f);
  }
}
