#include "editor/monsteredit.h"

#include <cstdint>

#include "console/console.h"
#include "editor/monsterlist.h"
#include "input/keychoice.h"
#include "input/keywait.h"
#include "input/lineeditor.h"
#include "input/numberentry.h"
#include "monsters/monsterfile.h"
#include "output/codedwriter.h"

namespace {

// ===== The fields ==========================================================

// Every label is 17 characters wide on screen, so each value starts here.
constexpr int kValueColumn = 18;
constexpr int kTitleWidth = 10;  // a field's title, padded with blanks
constexpr int kNumberWidth = 5;
constexpr unsigned char kQuitKey = 'Q';

// "  `0A`2> Name      : `2": the letter, the padded title, then the value's colour.
ShortString FieldLabel(const MonsterFieldInfo& f) {
  ShortString label = Str("  `0");
  AppendChar(label, f.key);
  label = Concat(label, "`2> ");
  ShortString title = Str(f.title);
  PadWithBlanks(title, kTitleWidth);
  label = Concat(label, title);
  return Concat(label, ": `2");
}

// A text may use the columns up to the last one a field may reach, but no
// more than it can hold: Name and Weapon get 60, Death 62 of its 100.
int EditWidth(const MonsterFieldInfo& f) {
  if (f.kind == FieldKind::kNumber) return kNumberWidth;
  int room = kLastFieldColumn - kValueColumn + 1;
  return f.capacity < room ? f.capacity : room;
}

// The command letters of the fields, then Q.
ShortString CommandKeys() {
  ShortString keys;
  for (const MonsterFieldInfo& f : kMonsterFields) AppendChar(keys, f.key);
  AppendChar(keys, kQuitKey);
  return keys;
}

ShortString FieldText(const MonsterRecord& m, const MonsterFieldInfo& f) {
  if (f.kind == FieldKind::kText) return RecordText(m, f.field);
  return NumberToText(RecordNumber(m, f.field));
}

// ===== Choosing the monster ================================================

// "#N" with N from 1 to 132: slot N itself. It reaches the monsters that no
// name can: the second of two with one name, and a name with characters no
// key types. A monster that is named so is found by its name first.
int SlotByNumber(const ShortString& typed) {
  constexpr int kMostDigits = 3;
  if (typed.length < 2 || typed.length > 1 + kMostDigits || CharAt(typed, 1) != '#') return 0;
  int slot = 0;
  for (int i = 2; i <= typed.length; ++i) {
    const unsigned char c = CharAt(typed, i);
    if (c < '0' || c > '9') return 0;
    slot = slot * 10 + (c - '0');
  }
  return slot >= 1 && slot <= kMonsterSlots ? slot : 0;
}

// The slot of the monster the operator names, or 0 after Escape or a name
// that no slot holds.
int AskForMonster() {
  WriteCodedLine(Str(""));
  WriteCodedLine(Str("  `2What monster do you want to edit?: "));
  WriteCoded(Str("  "));
  bool escaped = false;
  ShortString name = EditLine(Str(""), TextCapacity(MonsterField::kName), escaped);
  if (escaped) return 0;
  int slot = FindMonster(name);
  if (slot == 0) slot = SlotByNumber(name);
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
  WriteCodedLine(CenterCoded(Str("`r1  `%EDITING A MONSTER  `r0"), kCentreWidth));
  WriteCodedLine(Str(""));
  for (const MonsterFieldInfo& f : kMonsterFields)
    WriteCodedLine(Concat(FieldLabel(f), FieldText(RecordBuffer(), f)));
  WriteCodedLine(Str(""));
  WriteCoded(Str("  `0Command (Q to quit): "));
}

std::int32_t Clamped(std::int32_t value) {
  if (value < kLowestStoredNumber) return kLowestStoredNumber;
  if (value > kHighestStoredNumber) return kHighestStoredNumber;
  return value;
}

// Edits one field of the slot in place and writes the whole table back. The
// escape flag is not looked at: an escaped field is stored back as it was.
void EditField(int slot, const MonsterFieldInfo& f) {
  MonsterRecord& m = MonsterSlot(slot);
  MoveCursor(kValueColumn, f.row);
  bool escaped = false;
  if (f.kind == FieldKind::kText) {
    ShortString working = RecordText(m, f.field);
    working = EditLine(working, EditWidth(f), escaped);
    SetRecordText(m, f.field, working);
  } else {
    std::int32_t value = EditNumber(RecordNumber(m, f.field), EditWidth(f), escaped);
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
    unsigned char command = ChooseKey(CommandKeys());
    SetBackground(0);
    if (command == kQuitKey) return;
    for (const MonsterFieldInfo& f : kMonsterFields)
      if (f.key == command) EditField(slot, f);
  }
}
