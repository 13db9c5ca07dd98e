/*
 * Goes through the records of a monster file slot by slot and field by field, and gathers what it
 * finds wrong or worth a note in the caller's MonsterCheck. CheckMonsters empties the list, then
 * sends text fields to one check and number fields to another; the name gets a further check
 * against the slots before it. The checks only read the records and report through Add or Note,
 * which share one function that appends to the list, so findings stand in the order of the walk.
 */
#include "table/monstercheck.h"

#include <cstdarg>
#include <cstdio>

#include "console/printable.h"
#include "output/codedwriter.h"

namespace {

constexpr unsigned char kBacktick = '`';

// A full list drops further findings without a word, and vsnprintf cuts a text too long for
// `what`, so neither array is overrun.
[[gnu::format(printf, 5, 0)]] void AddFinding(MonsterCheck& check, bool note, int slot,
                                              const MonsterFieldInfo& f, const char* format, va_list args) {
  if (check.count >= kMaxFindings) return;
  MonsterFinding& finding = check.findings[check.count++];
  finding.slot = slot;
  finding.column = f.column;
  finding.note = note;
  (void)std::vsnprintf(finding.what, sizeof finding.what, format, args);
}

// A fault.
[[gnu::format(printf, 4, 5)]] void Add(MonsterCheck& check, int slot, const MonsterFieldInfo& f,
                                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  AddFinding(check, false, slot, f, format, args);
  va_end(args);
}

// No fault: what the program itself writes.
[[gnu::format(printf, 4, 5)]] void Note(MonsterCheck& check, int slot, const MonsterFieldInfo& f,
                                        const char* format, ...) {
  va_list args;
  va_start(args, format);
  AddFinding(check, true, slot, f, format, args);
  va_end(args);
}

// A code as a finding shows it: the character where it is printable.
char Shown(unsigned char code) { return PrintableChar(code); }

void CheckText(MonsterCheck& check, int slot, const MonsterRecord& record, const MonsterFieldInfo& f) {
  const unsigned char* field = record.bytes + f.offset;
  int length = field[0];
  if (length > f.capacity) {
    Add(check, slot, f, "length byte %d is past its capacity of %d; the editor shows %d characters", length,
        f.capacity, f.capacity);
    // Keeps the loops below inside the field. With a capacity of 20, a length byte of 35 becomes
    // 20, and the count of bytes after the end then has none to look at.
    length = f.capacity;
  }
  int after = 0;
  for (int i = length + 1; i <= f.capacity; ++i)
    if (field[i] != 0) ++after;
  // The load copies a text and not what follows it, and an import keeps the
  // record's bytes: a shortened text leaves them, and no read looks at them.
  if (after > 0)
    Note(check, slot, f,
         "%d byte%s after the text's end %s not zero: ignored on reading, kept by an import; an editor that "
         "loads them saves zeros there",
         after, after == 1 ? "" : "s", after == 1 ? "is" : "are");
  // Stops at the first bad code, so a text gives at most one finding about colour codes.
  for (int i = 1; i <= length; ++i) {
    if (field[i] != kBacktick) continue;
    if (i == length) {
      Add(check, slot, f, "a colour code is cut off at character %d: nothing follows its backtick", i);
      break;
    }
    const unsigned char code = field[i + 1];
    // Zero stands for a byte past the text's end, so leftover bytes there are never taken as part
    // of a code.
    const unsigned char next = i + 2 <= length ? field[i + 2] : 0;
    if (FindColourCode(code, next) == nullptr) {
      Add(check, slot, f, "unknown colour code at character %d (`%c, code %d)", i, Shown(code), code);
      break;
    }
    // Steps over the code's own bytes: a backtick at 5 leaves i at 6 and the walk goes on at 7, or
    // at 8 after the background code, which takes one byte more.
    i += code == kBackgroundCode ? 2 : 1;
  }
}

void CheckNumber(MonsterCheck& check, int slot, const MonsterRecord& record, const MonsterFieldInfo& f) {
  const std::int32_t value = RecordNumber(record, f.field);
  if (value < kLowestStoredNumber || value > kHighestStoredNumber)
    Add(check, slot, f, "%ld is outside %d to %d", static_cast<long>(value), kLowestStoredNumber,
        kHighestStoredNumber);
}

// The name question finds the first slot of a name, letter case aside, and
// takes only what its keys can type; #N reaches the others.
void CheckName(MonsterCheck& check, int slot, const MonsterRecord (&records)[kMonsterSlots]) {
  const MonsterFieldInfo& f = FieldInfo(MonsterField::kName);
  const ShortString name = RecordName(records[slot - 1]);
  const ShortString sought = UpperCaseText(name);
  // Looks only at earlier slots and stops at the first match: with one name in slots 3, 7 and 9,
  // both 7 and 9 are told of 3, and 3 itself gets no finding.
  for (int k = 1; k < slot; ++k) {
    if (UpperCaseText(RecordName(records[k - 1])) == sought) {
      Add(check, slot, f, "slot %d has the same name, and the name question finds that one; #%d opens this", k,
          slot);
      break;
    }
  }
  for (int i = 1; i <= name.length; ++i) {
    const unsigned char c = CharAt(name, i);
    if (!NameQuestionTakes(c)) {
      Add(check, slot, f, "character %d (code %d) cannot be typed at the name question; #%d opens it", i, c,
          slot);
      break;
    }
  }
}

}  // namespace

bool IsKnownColourCode(unsigned char code) {
  for (const ColourCode& c : kColourCodes)
    if (c.code == code) return true;
  return false;
}

// Code 126, the tilde, is already outside the range.
bool NameQuestionTakes(unsigned char code) { return code >= 32 && code <= 125; }

void CheckMonsters(MonsterCheck& check, const MonsterRecord (&records)[kMonsterSlots]) {
  check.count = 0;
  for (int slot = 1; slot <= kMonsterSlots; ++slot) {
    const MonsterRecord& record = records[slot - 1];
    for (const MonsterFieldInfo& f : kMonsterFields) {
      if (f.kind == FieldKind::kText)
        CheckText(check, slot, record, f);
      else
        CheckNumber(check, slot, record, f);
      if (f.field == MonsterField::kName) CheckName(check, slot, records);
    }
  }
}
