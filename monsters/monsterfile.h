// The monster file "VENEMY.DAT", its 239-byte record and the in-memory
// table of 132 monsters, with the load, the save, the search by name, the
// file test, and a record-by-record reader for the list and the edit screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/shortstring.h"
#include "dosfile/dosfile.h"
#include "monsters/monsterfields.h"

constexpr std::string_view kMonsterFileName = "VENEMY.DAT";
constexpr int kMonsterRecordSize = 239;
constexpr int kMonsterSlots = 132;

// ===== The record ==========================================================

// One monster, byte for byte as in the file: no padding, integers least
// significant byte first. Read and change it through the accessors below.
struct MonsterRecord {
  unsigned char bytes[kMonsterRecordSize];
};
static_assert(sizeof(MonsterRecord) == kMonsterRecordSize);
static_assert(kMonsterRecordSize == kDosRecordSize);
static_assert(FieldsTileRecord(kMonsterRecordSize), "the fields must cover the record exactly");

// The fields themselves are described in monsterfields.h.

inline bool IsTextField(MonsterField field) { return FieldInfo(field).kind == FieldKind::kText; }
// 60, 60 or 100 for the texts; 0 for the numbers.
inline int TextCapacity(MonsterField field) { return FieldInfo(field).capacity; }
// The text of Name, Weapon or Death; a length byte above the capacity counts
// as the capacity. Empty for a number field.
ShortString RecordText(const MonsterRecord& record, MonsterField field);
// Stores the length byte and the characters, cut to the capacity. The
// field's bytes after the new text are left as they were. Number fields
// are left alone.
void SetRecordText(MonsterRecord& record, MonsterField field, const ShortString& text);
// Strength, Gold, Experience or HitPoints; 0 for a text field.
std::int32_t RecordNumber(const MonsterRecord& record, MonsterField field);
void SetRecordNumber(MonsterRecord& record, MonsterField field, std::int32_t value);

inline ShortString RecordName(const MonsterRecord& m) { return RecordText(m, MonsterField::kName); }
inline ShortString RecordWeapon(const MonsterRecord& m) { return RecordText(m, MonsterField::kWeapon); }
inline ShortString RecordDeath(const MonsterRecord& m) { return RecordText(m, MonsterField::kDeath); }
inline std::int32_t RecordStrength(const MonsterRecord& m) { return RecordNumber(m, MonsterField::kStrength); }
inline std::int32_t RecordGold(const MonsterRecord& m) { return RecordNumber(m, MonsterField::kGold); }
inline std::int32_t RecordExperience(const MonsterRecord& m) {
  return RecordNumber(m, MonsterField::kExperience);
}
inline std::int32_t RecordHitPoints(const MonsterRecord& m) {
  return RecordNumber(m, MonsterField::kHitPoints);
}

// ===== The table and the buffer ============================================

// Slot k, 1 to 132. Any other number gives a spare record that no load fills
// and no save writes.
MonsterRecord& MonsterSlot(int k);
// The one record buffer that the load, the list and the edit screen read into.
MonsterRecord& RecordBuffer();
// Every slot and the buffer back to zero bytes, as at start-up.
void ClearMonsterTable();

// ===== Operations on the file ==============================================

// Fills slots 1 to 132 from the file's first 132 records.
void LoadMonsters();
// Writes slots 1 to 132, all 239 bytes each, as the whole new file.
void SaveMonsters();
// The first slot whose Name equals `name` with letters a to z upper-cased
// on both sides; when none does, the first whose Name equals it so and with
// the colour codes of both left out; or 0.
std::int16_t FindMonster(ShortString name);
// True when a regular file of that name can be opened for reading.
bool FileExists(ShortString name);

// ===== Reading record by record ============================================

// For the list and the edit screen. Each caller may pass its own places, so
// that a failure line tells which of them it was.
constexpr DosPlace kReaderOpen = {0x13A4, 0x0340};
constexpr DosPlace kReaderRead = {0x13A4, 0x0371};
constexpr DosPlace kReaderAtEnd = {0x13A4, 0x039C};
constexpr DosPlace kReaderClose = {0x13A4, 0x03C8};

// Opens the monster file at its first record.
void OpenMonsterFile(DosPlace place = kReaderOpen);
// For a use that only reads (the export): no write access is asked for.
void OpenMonsterFileForReading(DosPlace place);
// Reads the next record into `into` (as a rule RecordBuffer()).
void ReadMonsterRecord(MonsterRecord& into, DosPlace place = kReaderRead);
bool MonsterFileAtEnd(DosPlace place = kReaderAtEnd);
// The bytes of the next record the file holds, up to a whole record's
// (kMonsterRecordSize): fewer where it is cut short, and no stop for that.
int MonsterRecordBytesAhead(DosPlace place = kReaderAtEnd);
// The next read or end test looks at the file on disk again, not at what an
// earlier read took ahead: for a reader that has waited for the operator.
void RereadMonsterFile();
void CloseMonsterFile(DosPlace place = kReaderClose);
