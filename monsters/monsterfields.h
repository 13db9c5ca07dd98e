// The seven fields of the monster record, described once: where each lies
// in the 239-byte record, whether it holds a text or a number, how the edit
// screen shows it and which key edits it, and its column in an exported
// table. The record's accessors, the load, the edit screen's lines and its
// command keys are all derived from this table.
#pragma once

#include <cstdint>

#include "console/shortstring.h"

// ===== The fields ==========================================================

// In the order of the edit screen's lines and of an exported table's
// columns. Their order in the record follows from the offsets.
enum class MonsterField { kName, kWeapon, kStrength, kGold, kHitPoints, kExperience, kDeath };

// A text is a length byte and `capacity` character bytes; a number is a
// 32-bit signed integer, least significant byte first.
enum class FieldKind { kText, kNumber };

struct MonsterFieldInfo {
  MonsterField field;  // the entry's own place in the table, checked below
  const char* column;  // its column name in an exported table
  int offset;          // its first byte in the record
  FieldKind kind;      // a text or a number
  int capacity;        // the characters a text holds; 0 for a number
  unsigned char key;   // the edit screen's command letter for it
  int row;             // the edit screen's row of its line
  const char* title;   // its name on the edit screen, before the colon
};

// The table reads best in columns.
// clang-format off
inline constexpr MonsterFieldInfo kMonsterFields[] = {
    // field                   column        offset kind              capacity key row title
    {MonsterField::kName,       "name",       0,    FieldKind::kText,   60,    'A', 3,  "Name"},
    {MonsterField::kWeapon,     "weapon",     69,   FieldKind::kText,   60,    'B', 4,  "Weapon"},
    {MonsterField::kStrength,   "strength",   61,   FieldKind::kNumber, 0,     'C', 5,  "Strength"},
    {MonsterField::kGold,       "gold",       65,   FieldKind::kNumber, 0,     'D', 6,  "Gold"},
    {MonsterField::kHitPoints,  "hit_points", 134,  FieldKind::kNumber, 0,     'E', 7,  "Hit Points"},
    {MonsterField::kExperience, "experience", 130,  FieldKind::kNumber, 0,     'F', 8,  "Experience"},
    {MonsterField::kDeath,      "death",      138,  FieldKind::kText,   100,   'G', 9,  "Death"},
};
// clang-format on

// An exported table's first column: the slot number, 1 to 132. It is no
// field of the record.
inline constexpr const char* kSlotColumn = "slot";

inline constexpr int kFieldCount = sizeof kMonsterFields / sizeof kMonsterFields[0];
inline constexpr int kNumberSize = 4;

// The numbers the editor stores: an edit is clamped to these, and an import
// must lie within them unless it leaves the stored number as it is.
inline constexpr std::int32_t kLowestStoredNumber = 1;
inline constexpr std::int32_t kHighestStoredNumber = 32000;

constexpr const MonsterFieldInfo& FieldInfo(MonsterField field) {
  return kMonsterFields[static_cast<int>(field)];
}

// The bytes the field takes in the record.
constexpr int FieldSize(const MonsterFieldInfo& f) {
  return f.kind == FieldKind::kText ? f.capacity + 1 : kNumberSize;
}

// ===== Checks ==============================================================

constexpr bool EachEntryInItsPlace() {
  for (int i = 0; i < kFieldCount; ++i)
    if (static_cast<int>(kMonsterFields[i].field) != i) return false;
  return true;
}
static_assert(EachEntryInItsPlace(), "kMonsterFields must follow the order of MonsterField");

// True when the fields cover bytes 0 to size - 1 exactly once.
constexpr bool FieldsTileRecord(int size) {
  int total = 0;
  for (const MonsterFieldInfo& f : kMonsterFields) {
    if (f.offset < 0 || f.offset + FieldSize(f) > size) return false;
    if ((f.kind == FieldKind::kText) != (f.capacity > 0) || f.capacity > kShortStringCapacity) return false;
    for (const MonsterFieldInfo& other : kMonsterFields)
      if (&other != &f && other.offset < f.offset + FieldSize(f) && f.offset < other.offset + FieldSize(other))
        return false;
    total += FieldSize(f);
  }
  return total == size;
}
