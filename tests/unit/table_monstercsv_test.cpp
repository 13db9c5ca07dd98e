// The monsters as a table, without files: texts to glyphs and back, the
// export's lines, and the import's checks, one case per kind of error,
// and what it does to the records' bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "table/csvreader.h"
#include "table/monstercsv.h"
#include "tests/support/monstergen.h"
#include "tests/support/recordlayout.h"

namespace {

// Copies the bytes as they are, zeros included. The text may hold at most 255 bytes, since the
// length is kept in a single byte: 256 would be stored as 0 while memcpy still copied the whole
// text. Bytes past the length are left unset, so only the first `length` of them may be read.
ShortString Bytes(const std::string& s) {
  ShortString t;
  t.length = static_cast<std::uint8_t>(s.size());
  std::memcpy(t.chars, s.data(), s.size());
  return t;
}

// Built from the pointer and the length, so the result does not depend on a terminator after the
// glyphs.
std::string Glyphs(const ShortString& s) {
  GlyphText g = TextAsGlyphs(s);
  return std::string(g.bytes, static_cast<std::size_t>(g.length));
}

// k is a slot number from 1, not an index. The copy takes sizeof r.bytes from the encoded monster,
// so the encoding has to be at least one whole record long.
MonsterRecord SampleRecord(int k) {
  MonsterRecord r{};
  std::string bytes = EncodeMonster(SampleMonsterAt(k));
  std::memcpy(r.bytes, bytes.data(), sizeof r.bytes);
  return r;
}

// ===== Texts and glyphs ====================================================

TEST(Glyphs, EveryCodeComesBackButZeroWhoseBlankIsThirtyTwos) {
  std::string all;
  // Starts at 1 because code 0 cannot make the round trip: it is shown as a blank, and a blank
  // reads back as 32. The counter is an int so that it can reach 256 and end the loop.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // The limit of 255 is in characters. The UTF-8 passed in is longer than that, since the glyphs
  // of the upper codes take two or three bytes each.
  GlyphDecoding d = TextFromGlyphs(Glyphs(Bytes(all)), 255);
  ASSERT_EQ(d.problem, GlyphProblem::kNone);
  EXPECT_EQ(ToStd(d.text), all);
  EXPECT_EQ(Glyphs(Bytes(std::string(1, '\0'))), " ");
  EXPECT_EQ(ToStd(TextFromGlyphs(" ", 60).text), " ") << "a blank is always 32";
}

TEST(Glyphs, CountCharactersNotBytes) {
  std::string shades;
  // Each shade is three bytes, so 60 of them make 180 bytes. A limit that counted bytes would
  // refuse this text at its twenty-first character.
  for (int i = 0; i < 60; ++i) shades += "\xE2\x96\x91";  // U+2591, code 176
  EXPECT_EQ(TextFromGlyphs(shades, 60).problem, GlyphProblem::kNone);
  GlyphDecoding d = TextFromGlyphs(shades + "a", 60);
  EXPECT_EQ(d.problem, GlyphProblem::kTooLong);
  EXPECT_EQ(d.characters, 61);
}

TEST(Glyphs, SayWhatAndWhereTheFirstBadCharacterIs) {
  struct Case {
    std::string input;
    GlyphProblem problem;
    // Counted from 1: in "ab\x80" the two letters are good and the bad byte is at 3.
    int position;
    // Compared only for kNotAGlyph. Bytes that are not UTF-8 give no code point to report, so the
    // 0 in those cases is a filler and not an expectation.
    char32_t character;
  } cases[] = {
      {"ab\x80", GlyphProblem::kNotUtf8, 3, 0},            // a lone continuation byte
      {"\xC0\xA0", GlyphProblem::kNotUtf8, 1, 0},          // an overlong blank
      {"a\xED\xA0\x80", GlyphProblem::kNotUtf8, 2, 0},     // a surrogate
      {"\xE2\x96", GlyphProblem::kNotUtf8, 1, 0},          // cut short
      {"\xF4\x90\x80\x80", GlyphProblem::kNotUtf8, 1, 0},  // past U+10FFFF
      {"\xFF", GlyphProblem::kNotUtf8, 1, 0},
      {"a\tb", GlyphProblem::kNotAGlyph, 2, 0x09},
      {"\xE2\x82\xAC", GlyphProblem::kNotAGlyph, 1, 0x20AC},  // the euro sign
      {"x\xEF\xBB\xBF", GlyphProblem::kNotAGlyph, 2, 0xFEFF},
      {"\x7F", GlyphProblem::kNotAGlyph, 1, 0x7F},
  };
  for (const Case& c : cases) {
    GlyphDecoding d = TextFromGlyphs(c.input, 60);
    EXPECT_EQ(d.problem, c.problem) << c.input;
    EXPECT_EQ(d.position, c.position) << c.input;
    if (c.problem == GlyphProblem::kNotAGlyph) {
      EXPECT_EQ(d.character, c.character) << c.input;
    }
  }
}

// ===== Export ==============================================================

std::string ExportLine(int slot, const MonsterRecord& r) {
  // Static, so one buffer serves each call. The view points into it, which is why the line is
  // returned as a string of its own: the result stays good after the next call has written over
  // the buffer.
  static CsvLine line;
  MonsterCsvLine(line, slot, r);
  return std::string(CsvLineView(line));
}

TEST(Export, HeaderAndOneLinePerSlot) {
  static CsvLine line;
  MonsterCsvHeader(line);
  EXPECT_EQ(std::string(CsvLineView(line)), "slot,name,weapon,strength,gold,hit_points,experience,death\r\n");

  MonsterRecord r{};
  // The comma and the quotes force the field into quotes, and each inner quote is doubled: "the"
  // comes out as ""the"".
  SetRecordText(r, MonsterField::kName, Str("`4Bog, \"the\" Toad"));
  // The length 7 is given because the last byte is zero, and a plain literal would end before it.
  // Control codes go out as their glyphs, so 0x1B becomes U+2190 and no raw escape reaches the
  // table; the final zero becomes the blank before the closing quote.
  SetRecordText(r, MonsterField::kWeapon, Bytes(std::string("\x1B[2J\x01\xB0\x00", 7)));
  // Holds neither comma nor quote, yet is expected in quotes: blanks at the ends of a text are
  // enough to need them.
  SetRecordText(r, MonsterField::kDeath, Str(" falls "));
  // The export writes stored numbers as they are. -7, 2147483647 and 0 all lie outside the 1 to
  // 32000 that the import asks of a new value.
  SetRecordNumber(r, MonsterField::kStrength, -7);
  SetRecordNumber(r, MonsterField::kGold, 2147483647);
  SetRecordNumber(r, MonsterField::kHitPoints, 0);
  SetRecordNumber(r, MonsterField::kExperience, 32000);
  EXPECT_EQ(ExportLine(132, r),
            "132,\"`4Bog, \"\"the\"\" Toad\",\"\xE2\x86\x90[2J\xE2\x98\xBA\xE2\x96\x91 "
            "\",-7,2147483647,0,32000,\" falls \"\r\n");
}

TEST(Export, AnOverlongLengthByteShowsTheFieldsCapacity) {
  MonsterRecord r{};
  std::memset(r.bytes + kNameOffset + 1, 'n', kNameCapacity);
  r.bytes[kNameOffset] = 255;
  // The prefix compared is "1," (2 characters), the name's full capacity, and one more for the
  // comma. The comma shows that the name stops at its capacity, though the length byte says 255,
  // and does not run on into the next field.
  EXPECT_EQ(ExportLine(1, r).substr(0, 2 + kNameCapacity + 1), "1," + std::string(kNameCapacity, 'n') + ",");
}

// ===== Import ==============================================================

constexpr const char* kHeader = "slot,name,weapon,strength,gold,hit_points,experience,death\n";

// The two tables count differently: slot k is file[k - 1] but import.records[k]. The one instance
// is shared by the import tests, so each of them has to call ImportStart, directly or through
// StartWithSamples, before it imports.
struct Fixture {
  MonsterRecord file[kMonsterSlots];
  MonsterImport import;
  CsvReader reader;
};
Fixture f;  // too large for the stack

// A test that alters f.file after this calls ImportStart again, so that the import begins from the
// altered records.
void StartWithSamples() {
  for (int k = 1; k <= kMonsterSlots; ++k) f.file[k - 1] = SampleRecord(k);
  ImportStart(f.import, &f.file);
}

// Runs the whole import and gives its errors as "LINE: column: what".
std::vector<std::string> Import(const std::string& csv) {
  // Only the reader is reset here. The errors, counts and records belong to f.import, so a second
  // import within a test needs its own ImportStart first.
  CsvStart(f.reader);
  std::int64_t last = 1;
  ImportBytes(f.import, f.reader, reinterpret_cast<const unsigned char*>(csv.data()), csv.size(), last);
  ImportEnd(f.import, f.reader, last);
  std::vector<std::string> errors;
  // Both bounds are needed: error_count goes on counting after the array is full, so it may be
  // larger than the number of errors kept.
  for (int i = 0; i < f.import.error_count && i < kMaxImportErrors; ++i) {
    const ImportError& e = f.import.errors[i];
    errors.push_back(std::to_string(e.line) + ": " + e.column + ": " + e.what);
  }
  return errors;
}

// The slot is not checked, so that bad ones such as 0 and 133 can be written. An empty rest still
// leaves the comma: Row(0, "") is "0,", a row of two fields.
std::string Row(int slot, const std::string& rest) { return std::to_string(slot) + "," + rest + "\n"; }

struct ErrorCase {
  const char* name;
  // When false, the import starts with no stored records. The table must then name each column and
  // slot, and there is no old value to excuse a number outside the range.
  bool file_exists;
  std::string csv;
  // The complete list in order: an extra error fails the case just as a missing one does.
  std::vector<std::string> want;
};

const std::string kAllSlotsButTwo = [] {
  std::string rows;
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (k != 7 && k != 50) rows += Row(k, "a,b,1,1,1,1,c");
  return rows;
}();

const ErrorCase kErrorCases[] = {
    {"EmptyInput", true, "", {"1: header: no header line: the input holds no table"}},
    {"OnlyBlankLines", true, "\n,,\n", {"2: header: no header line: the input holds no table"}},
    {"UnknownColumn",
     true,
     "slot,hitpoints\n",
     {"1: hitpoints: not a column; the columns are slot, name, weapon, strength, gold, hit_points, experience, "
      "death"}},
    {"UnknownColumnIsShownInPrintableAscii",
     true,
     "slot,\"\x1B]0;x\x07\"\n",
     {"1: ?]0;x?: not a column; the columns are slot, name, weapon, strength, gold, hit_points, experience, "
      "death"}},
    {"ColumnTwice", true, "slot,gold,Gold\n", {"1: gold: named twice in the header"}},
    {"NoSlotColumn",
     true,
     "name,gold\n1,2\n",
     {"1: header: no slot column: the rows cannot say which monster they are"}},
    {"HeaderQuotes",
     true,
     "slot,\"gold\n",
     {"1: header: its quotes are not closed before the end of the input"}},
    {"HeaderTooWide",
     true,
     "slot" + std::string(kCsvMaxFields, ',') + "\n",
     {"1: header: 17 fields, but the table has only 8 columns"}},
    {"NewFileNeedsEveryColumn",
     false,
     "slot,name,weapon,strength,gold,experience\n",
     {"1: hit_points: missing from the header; a new monster file needs every column",
      "1: death: missing from the header; a new monster file needs every column",
      "1: slot: not named: 1 to 132; a new monster file needs all 132"}},
    {"NewFileNeedsEverySlot",
     false,
     kHeader + kAllSlotsButTwo,
     {"131: slot: not named: 7, 50; a new monster file needs all 132"}},
    {"NewFileNeedsEverySlotRanges",
     false,
     std::string(kHeader) + Row(2, "a,b,1,1,1,1,c"),
     {"2: slot: not named: 1, 3 to 132; a new monster file needs all 132"}},
    {"FieldCount", true, kHeader + Row(1, "a,b,1,1,1,1"), {"2: row: 7 fields, but the header has 8"}},
    {"LoneField", true, std::string(kHeader) + "1\n", {"2: row: 1 field, but the header has 8"}},
    {"StrayAfterQuote",
     true,
     kHeader + Row(1, "\"a\"b,b,1,1,1,1,c"),
     {"2: name: text follows its closing quote"}},
    {"UnclosedQuote",
     true,
     kHeader + Row(1, "a,b,1,1,1,1,\"c"),
     {"2: death: its quotes are not closed before the end of the input"}},
    {"SlotNotANumber",
     true,
     std::string(kHeader) + "x,a,b,1,1,1,1,c\n",
     {"2: slot: not a slot number from 1 to 132: x"}},
    {"SlotZero", true, kHeader + Row(0, "a,b,1,1,1,1,c"), {"2: slot: not a slot number from 1 to 132: 0"}},
    {"SlotPastTheTable",
     true,
     kHeader + Row(133, "a,b,1,1,1,1,c"),
     {"2: slot: not a slot number from 1 to 132: 133"}},
    {"SlotTwice",
     true,
     kHeader + Row(5, "a,b,1,1,1,1,c") + Row(9, "a,b,1,1,1,1,c") + Row(5, "a,b,1,1,1,1,c"),
     {"4: slot: slot 5 is named on line 2 already"}},
    // Once: a spreadsheet that wrote one text in another character set wrote them all so.
    {"TextNotUtf8",
     true,
     kHeader + Row(1, "ab\xC3,b,1,1,1,1,c") + Row(2, "a,\xE9,1,1,1,1,c"),
     {"2: name: character 3 is not UTF-8; save the table as CSV UTF-8", "3: weapon: character 1 is not UTF-8"}},
    {"TextNotAGlyph",
     true,
     kHeader + Row(1, "a,b\tc,1,1,1,1,c"),
     {"2: weapon: character 2, U+0009, is not a glyph of the PC character set"}},
    {"TextTooLong",
     true,
     kHeader + Row(1, "a,b,1,1,1,1," + std::string(101, 'd')),
     {"2: death: 101 characters, but it holds at most 100"}},
    {"TextFarTooLong",
     true,
     kHeader + Row(1, std::string(kCsvFieldBytes + 1, 'n') + ",b,1,1,1,1,c"),
     {"2: name: longer than 60 characters"}},
    {"NumberNotWhole",
     true,
     kHeader + Row(1, "a,b,12.5,,1e3,+4,c") + Row(2, "a,b,47.0,1" + std::string(40, '0') + ",1,1,c"),
     {"2: strength: not a whole number: 12.5", "2: gold: not a whole number: (empty)",
      "2: hit_points: not a whole number: 1e3", "2: experience: not a whole number: +4",
      "3: strength: not a whole number: 47.0", "3: gold: outside 1 to 32000: 100000000000000000000000..."}},
    {"NumberOutOfRange",
     true,
     kHeader + Row(1, "a,b,0,32001,-5,99999999999999999,c"),
     {"2: strength: 0 is outside 1 to 32000", "2: gold: 32001 is outside 1 to 32000",
      "2: hit_points: -5 is outside 1 to 32000", "2: experience: outside 1 to 32000: 99999999999999999"}},
    {"NewFileHasNoStoredNumbersToKeep",
     false,
     kHeader + Row(1, "a,b,0,1,1,1,c"),
     {"2: strength: 0 is outside 1 to 32000",
      "2: slot: not named: 2 to 132; a new monster file needs all 132"}},
    {"EveryBadLineIsReported",
     true,
     kHeader + Row(1, "a,b,0,1,1,1,c") + Row(2, "a,b,1,1,1,1,c") + Row(3, "a,b,1,1,1,1,c\t"),
     {"2: strength: 0 is outside 1 to 32000",
      "4: death: character 2, U+0009, is not a glyph of the PC character set"}},
    {"ABadSlotStillHasItsFieldsChecked",
     true,
     kHeader + Row(140, "a,b,1,0,1,1,c"),
     {"2: slot: not a slot number from 1 to 132: 140", "2: gold: 0 is outside 1 to 32000"}},
    // Headers that no spreadsheet meant as this table, each with a hint at what it wrote.
    {"Utf16WithItsMark",
     true,
     std::string("\xFF\xFEs\0l\0o\0t\0,\0g\0o\0l\0d\0\n\0", 22),
     {"1: header: the table is UTF-16; save it as UTF-8"}},
    {"Utf16WithoutAMark",
     true,
     std::string("s\0l\0o\0t\0\n\0", 10),
     {"1: header: the table is UTF-16; save it as UTF-8"}},
    {"Utf16BigEndianWithoutAMark",
     true,
     std::string("\0s\0l\0o\0t\0\n", 10),
     {"1: header: the table is UTF-16; save it as UTF-8"}},
    // A spreadsheet's own file (.xlsx and .ods are zip archives; .xls is an
    // OLE2 compound file), and any other file with zero bytes, is no UTF-16.
    {"ASpreadsheetsOwnZipFile",
     true,
     std::string("PK\x03\x04\x14\0\0\0\b\0|[#^\xFE\\\n", 17),
     {"1: header: the file is a spreadsheet's own (.xlsx, .ods, .xls), not CSV; save it as CSV UTF-8"}},
    {"ASpreadsheetsOwnOldFile",
     true,
     std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\n", 11),
     {"1: header: the file is a spreadsheet's own (.xlsx, .ods, .xls), not CSV; save it as CSV UTF-8"}},
    {"ZeroBytesOfNoText",
     true,
     std::string("\x1F\x8B\b\0\0\0\0\0\0\x03\n", 11),
     {"1: header: the file holds zero bytes, as no text does; the table is CSV in UTF-8"}},
    {"NotUtf8AtTheStart", true, "slot,n\xE4me\n", {"1: header: the table is not UTF-8; save it as CSV UTF-8"}},
    {"Tabs",
     true,
     "slot\tgold\n1\t5\n",
     {"1: header: its columns are separated by tabs; vmonedit reads commas"}},
    {"Semicolons",
     true,
     "slot;name;gold\n1;a;5\n",
     {"1: header: its columns are separated by semicolons; vmonedit reads commas"}},
    {"SpreadsheetIndex",
     true,
     ",slot,gold\n0,1,5\n",
     {"1: header: the first column has no name, as a spreadsheet's index has; write the table without it"}},
    // The rest of an endless table is not read, so nothing after that row is reported.
    {"ARowLongerThanAnyTableHas",
     true,
     kHeader + Row(0, "") + std::string(kCsvMaxRecordBytes + 1, ',') + "\n" + Row(0, ""),
     {"2: row: 2 fields, but the header has 8",
      "3: row: longer than 65536 bytes, which no row of the table can be; the rest is not read"}},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of ErrorCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ImportErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImportErrors, AreReportedByLineAndColumn) {
  const ErrorCase& c = GetParam();
  if (c.file_exists)
    StartWithSamples();
  else
    ImportStart(f.import, nullptr);
  // Has to come before the check below, which reads the state this run leaves in f.import.
  EXPECT_EQ(Import(c.csv), c.want);
  EXPECT_FALSE(ImportSucceeded(f.import));
}

// The case names become parts of the test names, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Kinds, ImportErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Import, CountsErrorsPastThoseItKeeps) {
  StartWithSamples();
  std::string csv = kHeader;
  // Slot 0 is the only fault in the row, so each row adds exactly one error and the total can be
  // foretold.
  for (int i = 0; i < kMaxImportErrors + 10; ++i) csv += "0,a,b,1,1,1,1,c\n";
  EXPECT_EQ(Import(csv).size(), static_cast<std::size_t>(kMaxImportErrors));
  EXPECT_EQ(f.import.error_count, kMaxImportErrors + 10);
}

TEST(Import, TheStoredValueMayStayOutsideTheRange) {
  StartWithSamples();
  SetRecordNumber(f.file[3], MonsterField::kGold, -40);
  SetRecordNumber(f.file[3], MonsterField::kHitPoints, 0);
  ImportStart(f.import, &f.file);
  // -40 and 0 are both outside 1 to 32000 but equal what slot 4 already stores, so they are
  // accepted and count as no change. This lets an exported table with odd numbers be imported
  // again.
  EXPECT_EQ(Import(std::string("slot,gold,hit_points\n4,-40,0\n")), std::vector<std::string>{});
  EXPECT_EQ(f.import.changed_fields, 0);
  ImportStart(f.import, &f.file);
  // One away from the stored -40 is a new value, so the range applies to it.
  EXPECT_EQ(Import(std::string("slot,gold\n4,-41\n")),
            std::vector<std::string>{"2: gold: -41 is outside 1 to 32000"});
}

TEST(Import, TakesAnyColumnsInAnyOrderAndLeavesTheRestAlone) {
  StartWithSamples();
  // Column names match in either case, and quotes or blanks around names and numbers do not
  // matter. Gold stands before slot here, so a row's slot is not known until its second field.
  EXPECT_EQ(Import(std::string("\"GOLD\", Slot \n 77 ,3\n\"123\",4\n")), std::vector<std::string>{});
  EXPECT_EQ(f.import.rows, 2);
  EXPECT_EQ(f.import.changed_fields, 2);
  // Compares whole records over the full table, so a write to a wrong slot or to a column the
  // table did not name shows up too.
  for (int k = 1; k <= kMonsterSlots; ++k) {
    MonsterRecord want = f.file[k - 1];
    if (k == 3) SetRecordNumber(want, MonsterField::kGold, 77);
    if (k == 4) SetRecordNumber(want, MonsterField::kGold, 123);
    EXPECT_EQ(std::memcmp(f.import.records[k].bytes, want.bytes, kMonsterRecordSize), 0) << k;
  }
}

TEST(Import, AnUnchangedTextKeepsEveryByteOfItsField) {
  StartWithSamples();
  MonsterRecord& r = f.file[0];
  r.bytes[kNameOffset] = 255;  // over long: shown cut to 60
  std::memset(r.bytes + kNameOffset + 1, 0, kNameCapacity);
  // With the zeros shown as blanks, the name reads as four blanks, one shade and 55 blanks.
  r.bytes[kNameOffset + 5] = 0xB0;
  r.bytes[kDeathOffset] = 3;
  // The length byte says 3, so only "abc" is shown; the other 20 of these 23 bytes are leftovers
  // that the import must not clear.
  std::memcpy(r.bytes + kDeathOffset + 1, "abc tail after the text", 23);
  ImportStart(f.import, &f.file);
  // The + 1 steps over the length byte, which relies on the name being the record's first field.
  const std::string name = Glyphs(Bytes(std::string(reinterpret_cast<char*>(r.bytes + 1), kNameCapacity)));
  // The table gives both texts just as they are shown. Storing them afresh would set the length
  // byte 255 to 60 and turn the zeros into 32s, so an equal text must not be written at all.
  EXPECT_EQ(Import("slot,name,death\n1,\"" + name + "\",abc\n"), std::vector<std::string>{});
  EXPECT_EQ(f.import.changed_fields, 0);
  EXPECT_EQ(std::memcmp(f.import.records[1].bytes, r.bytes, kMonsterRecordSize), 0);
}

TEST(Import, AChangedTextIsStoredAsAnEditOfTheLoadedText) {
  StartWithSamples();
  MonsterRecord& r = f.file[1];
  r.bytes[kWeaponOffset] = 6;
  // 13 bytes under a length of 6: "abcdef" is the text and "GARBAGE" lies beyond it.
  std::memcpy(r.bytes + kWeaponOffset + 1, "abcdefGARBAGE", 13);
  r.bytes[kDeathOffset] = 2;
  r.bytes[kDeathOffset + 1] = 0;  // shown as a blank
  r.bytes[kDeathOffset + 2] = 'x';
  ImportStart(f.import, &f.file);
  EXPECT_EQ(Import(std::string("slot,weapon,death\n2,XY,\" y\"\n")), std::vector<std::string>{});
  EXPECT_EQ(f.import.changed_fields, 2);
  MonsterRecord want = r;
  // The load keeps only the text; the edit then writes over its start.
  std::memset(want.bytes + kWeaponOffset, 0, kWeaponCapacity + 1);
  // The length byte and six characters: XY replaces ab, cdef remains behind the new length of 2,
  // and GARBAGE is gone.
  std::memcpy(want.bytes + kWeaponOffset, "\x02XYcdef", 7);
  std::memset(want.bytes + kDeathOffset, 0, kDeathCapacity + 1);
  // Only the x was changed to y, but the whole text is stored again, so the zero that was shown as
  // a blank is now a 32.
  std::memcpy(want.bytes + kDeathOffset, "\x02 y", 3);
  EXPECT_EQ(std::memcmp(f.import.records[2].bytes, want.bytes, kMonsterRecordSize), 0);
}

TEST(Import, BuildsANewFileFromNothing) {
  ImportStart(f.import, nullptr);
  std::string csv = kHeader;
  // Rows run from the last slot to the first, so a record placed by row order instead of by its
  // slot would be found out. The four numbers differ so that swapped columns would show, and the
  // empty death is a valid text.
  for (int k = kMonsterSlots; k >= 1; --k) csv += Row(k, "n" + std::to_string(k) + ",w,1,2,3,4,\"\"");
  EXPECT_EQ(Import(csv), std::vector<std::string>{});
  for (int k = 1; k <= kMonsterSlots; ++k) {
    const MonsterRecord& r = f.import.records[k];
    EXPECT_EQ(ToStd(RecordName(r)), "n" + std::to_string(k));
    EXPECT_EQ(RecordStrength(r), 1);
    EXPECT_EQ(RecordGold(r), 2);
    EXPECT_EQ(RecordHitPoints(r), 3);
    EXPECT_EQ(RecordExperience(r), 4);
    EXPECT_EQ(RecordDeath(r).length, 0);
  }
}

}  // namespace
