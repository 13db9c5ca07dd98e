// The monster record, the table, and the four operations on the file.

#include "monsters/monsterfile.h"

#include <cstring>

#include "output/codedwriter.h"

namespace {

// ===== Module state ========================================================

struct MonsterFileState {
  MonsterRecord table[kMonsterSlots + 1];  // slots 1 to 132; [0] is the spare for a bad slot number
  MonsterRecord buffer;                    // the record that file reads land in
};

MonsterFileState monster_file;

// Places of the file operations made here, one per call site.
constexpr DosPlace kLoadOpen = {0x13A4, 0x0062};
constexpr DosPlace kLoadRead = {0x13A4, 0x00B7};
constexpr DosPlace kLoadClose = {0x13A4, 0x0141};
constexpr DosPlace kSaveCreate = {0x13A4, 0x01D3};
constexpr DosPlace kSaveWrite = {0x13A4, 0x0215};
constexpr DosPlace kSaveClose = {0x13A4, 0x0262};
constexpr DosPlace kExistsClose = {0x13A4, 0x02F0};

ShortString MonsterFileName() { return Str(kMonsterFileName); }

}  // namespace

// ===== The record ==========================================================

ShortString RecordText(const MonsterRecord& record, MonsterField field) {
  ShortString s;
  if (!IsTextField(field)) return s;
  const unsigned char* at = record.bytes + FieldInfo(field).offset;
  int length = at[0] < TextCapacity(field) ? at[0] : TextCapacity(field);
  std::memcpy(s.chars, at + 1, static_cast<std::size_t>(length));
  s.length = static_cast<std::uint8_t>(length);
  return s;
}

void SetRecordText(MonsterRecord& record, MonsterField field, const ShortString& text) {
  if (!IsTextField(field)) return;
  unsigned char* at = record.bytes + FieldInfo(field).offset;
  int length = text.length < TextCapacity(field) ? text.length : TextCapacity(field);
  at[0] = static_cast<unsigned char>(length);
  std::memcpy(at + 1, text.chars, static_cast<std::size_t>(length));
}

std::int32_t RecordNumber(const MonsterRecord& record, MonsterField field) {
  if (IsTextField(field)) return 0;
  const unsigned char* at = record.bytes + FieldInfo(field).offset;
  std::uint32_t u = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                    static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
  return static_cast<std::int32_t>(u);
}

void SetRecordNumber(MonsterRecord& record, MonsterField field, std::int32_t value) {
  if (IsTextField(field)) return;
  unsigned char* at = record.bytes + FieldInfo(field).offset;
  std::uint32_t u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < kNumberSize; ++i) at[i] = static_cast<unsigned char>(u >> (8 * i));
}

// ===== The table and the buffer ============================================

MonsterRecord& MonsterSlot(int k) {
  if (k < 1 || k > kMonsterSlots) {
    monster_file.table[0] = MonsterRecord{};
    return monster_file.table[0];
  }
  return monster_file.table[k];
}

MonsterRecord& RecordBuffer() { return monster_file.buffer; }

void ClearMonsterTable() { monster_file = MonsterFileState{}; }

// ===== Operations on the file ==============================================

void LoadMonsters() {
  DosReset(MonsterFileName(), kLoadOpen);
  for (int k = 1; k <= kMonsterSlots; ++k) {
    DosRead(monster_file.buffer.bytes, kLoadRead);
    // Field by field, never the whole record: a text's old tail in the slot
    // stays, and a length byte past the capacity is cut back to it. The
    // bytes are copied as RecordText and SetRecordText would pass them on,
    // without a whole string made and cleared for each.
    MonsterRecord& slot = monster_file.table[k];
    for (const MonsterFieldInfo& f : kMonsterFields) {
      const unsigned char* from = monster_file.buffer.bytes + f.offset;
      unsigned char* to = slot.bytes + f.offset;
      if (f.kind == FieldKind::kText) {
        const int length = from[0] < f.capacity ? from[0] : f.capacity;
        to[0] = static_cast<unsigned char>(length);
        std::memcpy(to + 1, from + 1, static_cast<std::size_t>(length));
      } else {
        std::memcpy(to, from, kNumberSize);
      }
    }
  }
  DosClose(kLoadClose);
}

void SaveMonsters() {
  DosRewrite(MonsterFileName(), kSaveCreate);
  for (int k = 1; k <= kMonsterSlots; ++k) DosWrite(monster_file.table[k].bytes, kSaveWrite);
  DosClose(kSaveClose);
}

std::int16_t FindMonster(ShortString name) {
  ShortString sought = UpperCaseText(name);
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (UpperCaseText(RecordName(monster_file.table[k])) == sought) return static_cast<std::int16_t>(k);
  // The list shows a name with its colour codes at work, not as stored; a
  // name typed as it is shown is found too, when no name matches exactly.
  ShortString shown = StripCodes(sought);
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (StripCodes(UpperCaseText(RecordName(monster_file.table[k]))) == shown)
      return static_cast<std::int16_t>(k);
  return 0;
}

bool FileExists(ShortString name) {
  if (!DosProbe(name)) return false;
  DosClose(kExistsClose);
  return true;
}

// ===== Reading record by record ============================================

void OpenMonsterFile(DosPlace place) { DosReset(MonsterFileName(), place); }
void OpenMonsterFileForReading(DosPlace place) { DosResetForReading(MonsterFileName(), place); }
void ReadMonsterRecord(MonsterRecord& into, DosPlace place) { DosRead(into.bytes, place); }
bool MonsterFileAtEnd(DosPlace place) { return DosEof(place); }
int MonsterRecordBytesAhead(DosPlace place) { return DosBytesAhead(place); }
void RereadMonsterFile() { DosDropReadAhead(); }
void CloseMonsterFile(DosPlace place) { DosClose(place); }
