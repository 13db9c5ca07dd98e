// The check of a monster file: each kind of fault, found in the slot and the
// field it is in, and a clean file that gives nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "table/monstercheck.h"
#include "tests/support/monstergen.h"
#include "tests/support/recordlayout.h"

namespace {

// Sized as the slots of a whole monster file, so a file's bytes can be copied straight over it.
struct Records {
  MonsterRecord slots[kMonsterSlots];
};

Records Sample() {
  Records r{};
  const std::string bytes = MakeMonsterFile();
  // The copy takes its size from the array, so MakeMonsterFile must give at least that many bytes.
  std::memcpy(r.slots, bytes.data(), sizeof r.slots);
  return r;
}

// Runs the check and writes each finding as one line, in the order the check stored them; the
// expected lists depend on that order. The static is shared between calls, so the lines are right
// only if CheckMonsters sets count afresh.
std::vector<std::string> Findings(const Records& r) {
  static MonsterCheck check;  // too large for the stack
  CheckMonsters(check, r.slots);
  std::vector<std::string> lines;
  for (int i = 0; i < check.count; ++i) {
    const MonsterFinding& f = check.findings[i];
    lines.push_back("slot " + std::to_string(f.slot) + ": " + f.column + ": " + (f.note ? "note: " : "") +
                    f.what);
  }
  return lines;
}

// The text as the editor stores it: nothing after its end.
void PutText(MonsterRecord& r, MonsterField field, const std::string& text) {
  // The text must fit the capacity. Clearing capacity + 1 bytes, the length byte included, removes
  // the sample's old text, which could otherwise show up as bytes after the end.
  const int offset = FieldInfo(field).offset;
  std::memset(r.bytes + offset, 0, static_cast<std::size_t>(FieldInfo(field).capacity) + 1);
  r.bytes[offset] = static_cast<unsigned char>(text.size());
  std::memcpy(r.bytes + offset + 1, text.data(), text.size());
}

// Stores the value low byte first: 32001 (0x7D01) becomes 01 7D 00 00. The unsigned copy keeps the
// shifts well defined for negative values.
void PutNumber(MonsterRecord& r, int offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) r.bytes[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

// One case: make damages a clean sample, and want is the complete list of lines that must result.
struct Fault {
  const char* name;
  std::function<void(Records&)> make;
  std::vector<std::string> want;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Slots are indexed from 0 here but reported from 1, so slots[131] appears as slot 132.
const Fault kFaults[] = {
    {"NumbersOutsideTheStoredRange",
     [](Records& r) {
       PutNumber(r.slots[1], kGoldOffset, 0);
       PutNumber(r.slots[1], kHitPointsOffset, 32001);
       PutNumber(r.slots[131], kStrengthOffset, INT32_MIN);
     },
     {"slot 2: gold: 0 is outside 1 to 32000", "slot 2: hit_points: 32001 is outside 1 to 32000",
      "slot 132: strength: -2147483648 is outside 1 to 32000"}},
    {"ALengthBytePastTheCapacity",
     [](Records& r) {
       // Filling all 60 characters leaves no bytes after the shown text, so the length byte is the
       // only finding.
       PutText(r.slots[2], MonsterField::kWeapon, std::string(kWeaponCapacity, 'w'));
       r.slots[2].bytes[kWeaponOffset] = 200;
     },
     {"slot 3: weapon: length byte 200 is past its capacity of 60; the editor shows 60 characters"}},
    {"BytesAfterTheEndAreANote",
     [](Records& r) {
       // "Gone" ends at byte 4, so byte 10 and the field's very last byte are the two counted.
       PutText(r.slots[3], MonsterField::kDeath, "Gone");
       r.slots[3].bytes[kDeathOffset + 10] = 'x';
       r.slots[3].bytes[kDeathOffset + kDeathCapacity] = 'y';
       // With length 0, even the first text byte lies after the end.
       PutText(r.slots[4], MonsterField::kWeapon, "");
       r.slots[4].bytes[kWeaponOffset + 1] = 1;
     },
     {"slot 4: death: note: 2 bytes after the text's end are not zero: ignored on reading, kept by an import; "
      "an editor that loads them saves zeros there",
      "slot 5: weapon: note: 1 byte after the text's end is not zero: ignored on reading, kept by an import; "
      "an "
      "editor that loads them saves zeros there"}},
    {"ColourCodes",
     [](Records& r) {
       // The codes `4 and `r1 pass; the backtick before Z is character 12, counting from 1.
       PutText(r.slots[5], MonsterField::kDeath, "`4ok`r1fine`Z");
       PutText(r.slots[6], MonsterField::kWeapon, "a`r9");
       PutText(r.slots[7], MonsterField::kDeath, "ends in `");
     },
     {"slot 6: death: unknown colour code at character 12 (`Z, code 90)",
      "slot 7: weapon: unknown colour code at character 2 (`r, code 114)",
      "slot 8: death: a colour code is cut off at character 9: nothing follows its backtick"}},
    {"NamesTheQuestionCannotReach",
     [](Records& r) {
       // Slot 1's name in lower case must still count as the same name.
       std::string first(reinterpret_cast<const char*>(r.slots[0].bytes) + 1, r.slots[0].bytes[0]);
       for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       PutText(r.slots[9], MonsterField::kName, first);
       PutText(r.slots[10], MonsterField::kName, "Caf\x82 \xB0\xB1");
     },
     {"slot 10: name: slot 1 has the same name, and the name question finds that one; #10 opens this",
      "slot 11: name: character 4 (code 130) cannot be typed at the name question; #11 opens it"}},
};

class CheckFinds : public ::testing::TestWithParam<Fault> {};

// The whole list is compared, so an extra finding fails as surely as a missing one.
TEST_P(CheckFinds, EachFaultInItsSlotAndField) {
  Records r = Sample();
  GetParam().make(r);
  EXPECT_EQ(Findings(r), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckFinds, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The baseline for the cases above: with no findings here, theirs come from the damage they do.
TEST(Check, FindsNothingInTheSampleFile) { EXPECT_EQ(Findings(Sample()), std::vector<std::string>{}); }

}  // namespace
