// The monster file is read through the table commands' one reading path
// (tablecommand.h); what is asked of it is answered here.

#include "table/lookcommand.h"

#include <cstdio>
#include <cstring>

#include "console/printable.h"
#include "monsters/monsterfile.h"
#include "output/codedwriter.h"
#include "table/monstercsv.h"
#include "table/tablecommand.h"

namespace {

// ===== Module state ========================================================

// The widest answer line: a slot and a name of glyphs of three bytes.
constexpr std::size_t kWidestFoundLine = 8 + 3 * kShortStringCapacity;

struct LookCommandState {
  MonsterRecord records[kMonsterSlots];           // the monster file's first 132 records
  char answer[kMonsterSlots * kWidestFoundLine];  // the answer, answer[0..answer_length)
  std::size_t answer_length;                      // bytes in answer
};

LookCommandState look;

// ===== Find ================================================================

// A text typed on the command line as the codes it names: UTF-8 glyphs
// back to their codes, or the bytes as they are when they are none.
ShortString SoughtText(const char* typed) {
  const GlyphDecoding decoded = TextFromGlyphs(typed, kShortStringCapacity);
  return decoded.problem == GlyphProblem::kNone ? decoded.text : Str(typed);
}

bool Holds(const ShortString& text, const ShortString& part) {
  if (part.length > text.length) return false;
  for (int at = 0; at + part.length <= text.length; ++at)
    if (std::memcmp(text.chars + at, part.chars, part.length) == 0) return true;
  return false;
}

// The name as the list shows it: its colour codes left out.
ShortString Shown(const MonsterRecord& record) { return StripCodes(RecordName(record)); }

void AddFound(int slot) {
  const GlyphText name = TextAsGlyphs(Shown(look.records[slot - 1]));
  char number[8];
  (void)std::snprintf(number, sizeof number, "#%d", slot);
  const std::size_t room = sizeof look.answer - look.answer_length;
  const int n =
      std::snprintf(look.answer + look.answer_length, room, "%5s  %.*s\n", number, name.length, name.bytes);
  if (n > 0 && static_cast<std::size_t>(n) < room) look.answer_length += static_cast<std::size_t>(n);
}

}  // namespace

int RunFind(const char* text, const char* game_dir) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  const int out = StartLooking();
  if (!ReadMonstersToLookAt(place, "search", "those past 132 are not searched", look.records)) return 1;
  const ShortString sought = UpperCaseText(SoughtText(text));
  bool exact[kMonsterSlots + 1] = {};
  bool holds[kMonsterSlots + 1] = {};
  for (int k = 1; k <= kMonsterSlots; ++k) {
    const ShortString stored = UpperCaseText(RecordName(look.records[k - 1]));
    const ShortString shown = UpperCaseText(Shown(look.records[k - 1]));
    exact[k] = shown == sought || stored == sought;
    holds[k] = Holds(shown, sought) || Holds(stored, sought);
  }
  look.answer_length = 0;
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (exact[k]) AddFound(k);
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (holds[k] && !exact[k]) AddFound(k);
  if (look.answer_length == 0) {
    (void)std::fprintf(stderr, "vmonedit: no monster's name in %s holds \"%s\"\n", place.name,
                       Printable(text).text);
    return 1;
  }
  SendAnswer(out, look.answer, look.answer_length);
  return 0;
}
