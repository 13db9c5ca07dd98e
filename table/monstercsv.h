// The monsters as a table: one CSV line per slot, each text byte written as
// its PC glyph in UTF-8, and the way back, which checks every row and
// collects what is wrong before anything may be written. Pure: the caller
// reads and writes the files.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/shortstring.h"
#include "monsters/monsterfile.h"
#include "table/csvreader.h"
#include "table/csvwriter.h"

// ===== Columns =============================================================

// The slot first, then one column per field, in the field table's order.
constexpr int kMonsterColumns = 1 + kFieldCount;

// ===== Texts and glyphs ====================================================

// A text of up to 255 bytes as glyphs: at most three UTF-8 bytes each.
struct GlyphText {
  char bytes[3 * kShortStringCapacity];  // UTF-8, bytes[0..length)
  int length;                            // bytes in use
};

GlyphText TextAsGlyphs(const ShortString& text);

enum class GlyphProblem {
  kNone,
  kNotUtf8,    // a byte sequence that is not UTF-8
  kNotAGlyph,  // a character that no code of the PC character set shows
  kTooLong,    // more characters than the field holds
};

struct GlyphDecoding {
  ShortString text;      // the codes, when problem is kNone
  GlyphProblem problem;  // the first thing wrong, if any
  int position;          // where, counted in characters from 1 (kNotUtf8, kNotAGlyph)
  char32_t character;    // the character that is no glyph (kNotAGlyph)
  int characters;        // characters in the whole input (kTooLong)
};

// Each character back to its code. The blank is shared by codes 0 and 32;
// it comes back as 32.
GlyphDecoding TextFromGlyphs(std::string_view utf8, int capacity);

// ===== Export ==============================================================

// The widest line an export or a change writes: a slot, and every value at
// its widest (a text of glyphs of 3 bytes, a number of 11 characters).
constexpr int WidestMonsterValue(const MonsterFieldInfo& f) {
  return CsvFieldRoom(f.kind == FieldKind::kText ? 3 * f.capacity : 11);
}
constexpr int WidestExportLine() {
  int bytes = CsvFieldRoom(3) + 2;
  for (const MonsterFieldInfo& f : kMonsterFields) bytes += WidestMonsterValue(f);
  return bytes;
}
constexpr int WidestChangeLine() {
  int widest = 0;
  for (const MonsterFieldInfo& f : kMonsterFields)
    widest = WidestMonsterValue(f) > widest ? WidestMonsterValue(f) : widest;
  return CsvFieldRoom(3) + CsvFieldRoom(16) + 2 * widest + 2;
}
constexpr int kWidestExportLine = WidestExportLine();
constexpr int kWidestChangeLine = WidestChangeLine();

void MonsterCsvHeader(CsvLine& line);
void MonsterCsvLine(CsvLine& line, int slot, const MonsterRecord& record);

// ===== What an import would change =========================================

// "slot,field,old,new": a row per changed field, each value as the export
// writes it; the old value empty where there was no monster file.
void MonsterChangeHeader(CsvLine& line);
void MonsterChangeLine(CsvLine& line, int slot, MonsterField field, const MonsterRecord* old_record,
                       const MonsterRecord& new_record);

// The fields whose values differ between two files' records, as an import
// marks what it changes: a text as the screen reads it (what lies after its
// end is no part of it), a number whole.
// A side may hold fewer records than 132 (a file cut short): a slot that
// only the new side holds has every field marked, as a new file's would be,
// and is counted apart from the fields that differ.
struct MonsterChanges {
  bool changed[kMonsterSlots + 1][kFieldCount];  // [slot][field]: its value differs, or is new
  int changed_fields;                            // fields that differ, in slots both sides hold
  int changed_monsters;                          // slots both sides hold with a field that differs
  int old_missing;                               // slots the new side holds and the old one does not
  int new_missing;                               // slots the old side holds and the new one does not
};

bool FieldValuesDiffer(const MonsterRecord& a, const MonsterRecord& b, MonsterField field);
// Slots 1 to old_count of old_records, and 1 to new_count of new_records,
// are held.
void CompareMonsters(MonsterChanges& changes, const MonsterRecord (&old_records)[kMonsterSlots],
                     const MonsterRecord (&new_records)[kMonsterSlots], int old_count = kMonsterSlots,
                     int new_count = kMonsterSlots);

// ===== Import ==============================================================

constexpr int kMaxImportErrors = 500;

struct ImportError {
  std::int64_t line;  // the CSV line it was found on, from 1
  char column[48];    // the column's name, "header" or "row"; printable ASCII only
  char what[112];     // what is wrong; printable ASCII only
};

struct MonsterImport {
  MonsterRecord records[kMonsterSlots + 1];      // [1..132]: the monster file's records with the rows applied
  bool file_exists;                              // rows change records; else every slot must be named
  bool header_seen;                              // the first row has been taken as the header
  bool columns_usable;                           // the header names a slot column: rows can be checked
  int header_fields;                             // fields in the header
  int column_at[kCsvMaxFields];                  // for each field of a row, its column (0 the slot), -1 none
  std::int64_t slot_line[kMonsterSlots + 1];     // the line that named each slot, 0 while none has
  std::int64_t rows;                             // rows taken, header and blank rows not counted
  bool changed[kMonsterSlots + 1][kFieldCount];  // [slot][field]: the rows change its bytes
  int changed_fields;                            // fields whose bytes the rows change
  int changed_monsters;                          // slots with a changed field
  bool utf8_hinted;                              // an error has said to save the table as UTF-8
  bool ended;                                    // a row too long for any table ended the read
  ImportError errors[kMaxImportErrors];          // the first errors found, in line order
  int error_count;                               // errors found, which may be more than were kept
};

// Starts from the monster file's first 132 records, byte for byte, or from
// nothing when there is no monster file (`file` null).
void ImportStart(MonsterImport& import, const MonsterRecord (*file)[kMonsterSlots]);
// The first row is the header, every later one a monster.
void ImportRow(MonsterImport& import, const CsvRow& row);
// After the last row; `end_line` is the line the input ended on.
void ImportFinish(MonsterImport& import, std::int64_t end_line);
// Feeds a piece of a table through the reader, each whole row to
// ImportRow; `last_line` follows the line of the last row taken. False
// once a row too long for any table has ended the read: nothing after it
// is taken, and the caller need read no further.
bool ImportBytes(MonsterImport& import, CsvReader& reader, const unsigned char* bytes, std::size_t size,
                 std::int64_t& last_line);
// The table's end: its last row when no line end closed it, then ImportFinish.
void ImportEnd(MonsterImport& import, CsvReader& reader, std::int64_t last_line);

inline bool ImportSucceeded(const MonsterImport& import) { return import.error_count == 0; }
