// The faults of a monster file that the editor would hide or could not
// reach: numbers it would never store, texts whose bytes say more than the
// screen shows, and monsters that the name question cannot find; and notes
// of what is no fault, since the program writes it itself (bytes after a
// text's end). Pure: the caller reads the file and writes the findings.
#pragma once

#include "monsters/monsterfile.h"

struct MonsterFinding {
  int slot;            // 1 to 132
  const char* column;  // the field's column name, as an export names it
  char what[160];      // what is wrong; printable ASCII only
  bool note;           // no fault: bytes the program itself writes, told only when asked (--strict)
};

// Room for every finding the records can give: at most three for a text
// (a note among them), two more for a name, one for a number.
constexpr int kMaxFindings = kMonsterSlots * 16;

struct MonsterCheck {
  MonsterFinding findings[kMaxFindings];  // in slot order, and in field order within a slot
  int count;                              // findings in use
};

void CheckMonsters(MonsterCheck& check, const MonsterRecord (&records)[kMonsterSlots]);

// What the rest of the program takes, as the check sees it: the codes a
// backtick starts in a text, and the characters the name question takes.
// A test holds each against the coded writer and the line editor.
bool IsKnownColourCode(unsigned char code);
bool NameQuestionTakes(unsigned char code);
