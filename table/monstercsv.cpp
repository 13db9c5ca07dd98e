// The import starts from the file's own records, never from a loaded
// table: a load cuts over-long length bytes and drops the bytes after each
// text, and a CSV that changes nothing must leave every byte as it was.
// So a text is compared with what the export wrote for it, and only a text
// that differs is decoded and stored.

#include "table/monstercsv.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "console/cp437.h"
#include "console/printable.h"
#include "console/utf8.h"

namespace {

// ===== Columns =============================================================

// Column 0 is the slot; column c > 0 is field c - 1 of the field table.
constexpr int kSlotAt = 0;

const char* ColumnName(int column) {
  return column == kSlotAt ? kSlotColumn : kMonsterFields[column - 1].column;
}
MonsterField ColumnField(int column) { return kMonsterFields[column - 1].field; }

// ===== Small helpers =======================================================

std::string_view FieldView(const CsvField& f) { return {f.bytes, static_cast<std::size_t>(f.length)}; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool SameWordIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A whole number: blanks around it, an optional minus, digits. Values far
// outside 32-bit range are held at +-10^12, which is enough to say "outside".
constexpr long long kFarOut = 1000000000000LL;

bool ParseWhole(std::string_view s, long long& value) {
  s = TrimBlanks(s);
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (value < kFarOut) value = value * 10 + (c - '0');
  }
  if (value > kFarOut) value = kFarOut;
  if (negative) value = -value;
  return true;
}

void AddNumber(CsvLine& line, long long value) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%lld", value);
  CsvAddField(line, std::string_view(text, static_cast<std::size_t>(n)));
}

// ===== Errors ==============================================================

// Column names and values come from the input, so they pass the filter
// that keeps every byte of the CSV from the terminal that shows the error.
[[gnu::format(printf, 4, 5)]] void AddError(MonsterImport& m, std::int64_t line, std::string_view column,
                                            const char* format, ...) {
  if (m.error_count < kMaxImportErrors) {
    ImportError& e = m.errors[m.error_count];
    e.line = line;
    (void)CopyPrintable(e.column, sizeof e.column, column);
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(e.what, sizeof e.what, format, args);
    va_end(args);
  }
  ++m.error_count;
}

// A wrong value as an error quotes it: filtered, and cut with "..." where
// it is long, so that the error still fits its line.
struct QuotedValue {
  char text[32];  // the value's first bytes, filtered, then "..." if cut
};

QuotedValue Quote(const CsvField& f) {
  QuotedValue q;
  constexpr std::size_t kShown = 24;
  const std::string_view value = FieldView(f);
  if (value.empty() && !f.too_long) {
    (void)std::snprintf(q.text, sizeof q.text, "(empty)");
    return q;
  }
  std::size_t n = CopyPrintable(q.text, kShown + 1, value);
  if (value.size() > kShown || f.too_long) (void)std::snprintf(q.text + n, sizeof q.text - n, "...");
  return q;
}

// The quotes of a field went wrong: its text cannot be trusted.
bool ReportQuoting(MonsterImport& m, std::int64_t line, std::string_view column, const CsvField& f) {
  if (f.unclosed) {
    AddError(m, line, column, "its quotes are not closed before the end of the input");
    return true;
  }
  if (f.stray) {
    AddError(m, line, column, "text follows its closing quote");
    return true;
  }
  return false;
}

// ===== Header ==============================================================

// "slot, name, ..., death" into out.
void DescribeColumns(char* out, std::size_t room) {
  std::size_t n = 0;
  out[0] = '\0';
  for (int c = 0; c < kMonsterColumns && n < room; ++c) {
    const int put = std::snprintf(out + n, room - n, "%s%s", c == 0 ? "" : ", ", ColumnName(c));
    if (put < 0) return;
    n += static_cast<std::size_t>(put);
  }
}

int FindColumn(std::string_view name) {
  for (int c = 0; c < kMonsterColumns; ++c)
    if (SameWordIgnoringCase(TrimBlanks(name), ColumnName(c))) return c;
  return -1;
}

bool IsUtf8(std::string_view s) {
  Utf8Decoder decoder;
  char32_t cp = 0;
  for (const char c : s)
    if (FeedUtf8(decoder, static_cast<unsigned char>(c), cp) == Utf8Step::kBroken) return false;
  return decoder.left == 0;
}

// Text in UTF-16 without its mark: a zero byte beside each ASCII
// character, after it or before it.
bool LooksLikeUtf16(std::string_view s) {
  if (s.size() < 2) return false;
  for (std::size_t zero_at = 0; zero_at < 2; ++zero_at) {
    bool alternates = true;
    for (std::size_t i = 0; i < s.size() && alternates; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      alternates = i % 2 == zero_at ? c == 0 : c > 0 && c < 128;
    }
    if (alternates) return true;
  }
  return false;
}

// A header that is no table of commas in UTF-8 at all: a hint at what the
// spreadsheet wrote instead, or null. The header alone tells, since its
// names are known.
const char* WhyHeaderCannotBeRead(const CsvRow& row) {
  const int kept = row.count < kCsvMaxFields ? row.count : kCsvMaxFields;
  const std::string_view first = FieldView(row.fields[0]);
  // UTF-16's byte-order mark, or its zero bytes beside ASCII letters.
  if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF") || LooksLikeUtf16(first))
    return "the table is UTF-16; save it as UTF-8";
  // A spreadsheet saved in its own format: a zip archive (.xlsx, .ods) or
  // an OLE2 compound file (.xls).
  if (first.starts_with("PK\x03\x04") || first.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return "the file is a spreadsheet's own (.xlsx, .ods, .xls), not CSV; save it as CSV UTF-8";
  for (int i = 0; i < kept; ++i)
    if (FieldView(row.fields[i]).find('\0') != std::string_view::npos)
      return "the file holds zero bytes, as no text does; the table is CSV in UTF-8";
  for (int i = 0; i < kept; ++i)
    if (!IsUtf8(FieldView(row.fields[i]))) return "the table is not UTF-8; save it as CSV UTF-8";
  // Another separator makes the whole header one field.
  if (row.count == 1) {
    if (first.find('\t') != std::string_view::npos)
      return "its columns are separated by tabs; vmonedit reads commas";
    if (first.find(';') != std::string_view::npos)
      return "its columns are separated by semicolons; vmonedit reads commas";
  }
  return nullptr;
}

void TakeHeader(MonsterImport& m, const CsvRow& row) {
  m.header_seen = true;
  m.header_fields = row.count;
  if (const char* why = WhyHeaderCannotBeRead(row)) {
    AddError(m, row.line, "header", "%s", why);
    return;
  }
  if (row.count > kCsvMaxFields) {
    AddError(m, row.line, "header", "%d fields, but the table has only %d columns", row.count, kMonsterColumns);
    return;
  }
  bool named[kMonsterColumns] = {};
  for (int i = 0; i < row.count; ++i) {
    const CsvField& f = row.fields[i];
    m.column_at[i] = -1;
    if (ReportQuoting(m, row.line, "header", f)) continue;
    const int c = FindColumn(FieldView(f));
    if (c < 0 && i == 0 && !f.quoted && TrimBlanks(FieldView(f)).empty()) {
      AddError(m, row.line, "header",
               "the first column has no name, as a spreadsheet's index has; "
               "write the table without it");
    } else if (c < 0) {
      std::string_view name = TrimBlanks(FieldView(f));
      char columns[80];
      DescribeColumns(columns, sizeof columns);
      AddError(m, row.line, name.empty() ? "header" : name, "not a column; the columns are %s", columns);
    } else if (named[c]) {
      AddError(m, row.line, ColumnName(c), "named twice in the header");
    } else {
      named[c] = true;
      m.column_at[i] = c;
    }
  }
  if (!named[kSlotAt]) {
    AddError(m, row.line, "header", "no slot column: the rows cannot say which monster they are");
    return;
  }
  if (!m.file_exists)
    for (int c = 0; c < kMonsterColumns; ++c)
      if (!named[c])
        AddError(m, row.line, ColumnName(c), "missing from the header; a new monster file needs every column");
  m.columns_usable = true;
}

// ===== Fields of a row =====================================================

// The slot the row names, or 0 when it names none that can be used.
int TakeSlot(MonsterImport& m, std::int64_t line, const CsvField& f) {
  long long slot = 0;
  if (f.too_long || !ParseWhole(FieldView(f), slot) || slot < 1 || slot > kMonsterSlots) {
    AddError(m, line, "slot", "not a slot number from 1 to %d: %s", kMonsterSlots, Quote(f).text);
    return 0;
  }
  const int k = static_cast<int>(slot);
  if (m.slot_line[k] != 0) {
    AddError(m, line, "slot", "slot %d is named on line %" PRId64 " already", k, m.slot_line[k]);
    return 0;
  }
  m.slot_line[k] = line;
  return k;
}

// The field as a load leaves it (its length cut, nothing after the text),
// so that a changed text is stored as the editor stores an edit.
void ResetToLoaded(MonsterRecord& record, MonsterField field) {
  const ShortString loaded = RecordText(record, field);
  std::memset(record.bytes + FieldInfo(field).offset, 0, static_cast<std::size_t>(TextCapacity(field)) + 1);
  SetRecordText(record, field, loaded);
}

void MarkChanged(MonsterImport& m, int slot, MonsterField field) {
  bool any = false;
  for (const bool c : m.changed[slot]) any = any || c;
  if (!any) ++m.changed_monsters;
  m.changed[slot][static_cast<int>(field)] = true;
  ++m.changed_fields;
}

// Once per table: a spreadsheet that wrote one text in another character
// set wrote them all so.
const char* Utf8Hint(MonsterImport& m) {
  if (m.utf8_hinted) return "";
  m.utf8_hinted = true;
  return "; save the table as CSV UTF-8";
}

void TakeText(MonsterImport& m, std::int64_t line, int slot, int column, const CsvField& f) {
  const MonsterField field = ColumnField(column);
  const int capacity = TextCapacity(field);
  if (f.too_long) {
    AddError(m, line, ColumnName(column), "longer than %d characters", capacity);
    return;
  }
  const std::string_view csv = FieldView(f);
  MonsterRecord& record = m.records[slot];
  const GlyphText stored = TextAsGlyphs(RecordText(record, field));
  if (csv == std::string_view(stored.bytes, static_cast<std::size_t>(stored.length))) return;
  const GlyphDecoding d = TextFromGlyphs(csv, capacity);
  switch (d.problem) {
    case GlyphProblem::kNone:
      break;
    case GlyphProblem::kNotUtf8:
      AddError(m, line, ColumnName(column), "character %d is not UTF-8%s", d.position, Utf8Hint(m));
      return;
    case GlyphProblem::kNotAGlyph:
      AddError(m, line, ColumnName(column), "character %d, U+%04X, is not a glyph of the PC character set",
               d.position, static_cast<unsigned>(d.character));
      return;
    case GlyphProblem::kTooLong:
      AddError(m, line, ColumnName(column), "%d characters, but it holds at most %d", d.characters, capacity);
      return;
  }
  if (slot == 0) return;
  ResetToLoaded(record, field);
  SetRecordText(record, field, d.text);
  MarkChanged(m, slot, field);
}

void TakeNumber(MonsterImport& m, std::int64_t line, int slot, int column, const CsvField& f) {
  const MonsterField field = ColumnField(column);
  long long value = 0;
  if (f.too_long || !ParseWhole(FieldView(f), value)) {
    AddError(m, line, ColumnName(column), "not a whole number: %s", Quote(f).text);
    return;
  }
  // A value the editor could not have stored may stay, but not be set.
  if (slot != 0 && m.file_exists && value == RecordNumber(m.records[slot], field)) return;
  if (value < kLowestStoredNumber || value > kHighestStoredNumber) {
    if (value <= -kFarOut || value >= kFarOut)
      AddError(m, line, ColumnName(column), "outside %d to %d: %s", kLowestStoredNumber, kHighestStoredNumber,
               Quote(f).text);
    else
      AddError(m, line, ColumnName(column), "%lld is outside %d to %d", value, kLowestStoredNumber,
               kHighestStoredNumber);
    return;
  }
  if (slot == 0) return;
  SetRecordNumber(m.records[slot], field, static_cast<std::int32_t>(value));
  MarkChanged(m, slot, field);
}

// Spreadsheets write empty lines, and lines of commas, below a table.
bool IsBlankRow(const CsvRow& row) {
  const int kept = row.count < kCsvMaxFields ? row.count : kCsvMaxFields;
  if (kept < row.count) return false;
  for (int i = 0; i < kept; ++i)
    if (row.fields[i].length != 0 || row.fields[i].quoted) return false;
  return true;
}

void TakeMonsterRow(MonsterImport& m, const CsvRow& row) {
  ++m.rows;
  if (!m.columns_usable) return;
  if (row.count != m.header_fields) {
    AddError(m, row.line, "row", "%d field%s, but the header has %d", row.count, row.count == 1 ? "" : "s",
             m.header_fields);
    return;
  }
  bool usable[kCsvMaxFields];
  int slot_at = -1;
  for (int i = 0; i < row.count; ++i) {
    const int c = m.column_at[i];
    usable[i] = c >= 0 && !ReportQuoting(m, row.line, ColumnName(c), row.fields[i]);
    if (c == kSlotAt) slot_at = i;
  }
  const int slot = slot_at >= 0 && usable[slot_at] ? TakeSlot(m, row.line, row.fields[slot_at]) : 0;
  for (int i = 0; i < row.count; ++i) {
    const int c = m.column_at[i];
    if (!usable[i] || c == kSlotAt) continue;
    if (IsTextField(ColumnField(c)))
      TakeText(m, row.line, slot, c, row.fields[i]);
    else
      TakeNumber(m, row.line, slot, c, row.fields[i]);
  }
}

// "5, 9 to 132" into out, cut short with "..." when it does not fit.
void DescribeMissingSlots(const MonsterImport& m, char* out, std::size_t room) {
  std::size_t n = 0;
  out[0] = '\0';
  for (int k = 1; k <= kMonsterSlots; ++k) {
    if (m.slot_line[k] != 0) continue;
    int last = k;
    while (last < kMonsterSlots && m.slot_line[last + 1] == 0) ++last;
    char part[32];  // room for ", " and two numbers of any int
    if (last == k)
      (void)std::snprintf(part, sizeof part, "%s%d", n == 0 ? "" : ", ", k);
    else
      (void)std::snprintf(part, sizeof part, "%s%d to %d", n == 0 ? "" : ", ", k, last);
    if (n + std::strlen(part) + 5 >= room) {
      (void)std::snprintf(out + n, room - n, ", ...");
      return;
    }
    (void)std::snprintf(out + n, room - n, "%s", part);
    n += std::strlen(part);
    k = last;
  }
}

}  // namespace

// ===== Texts and glyphs ====================================================

GlyphText TextAsGlyphs(const ShortString& text) {
  GlyphText g;
  g.length = 0;
  for (int i = 0; i < text.length; ++i) {
    const std::string_view glyph = Cp437Utf8(text.chars[i]);
    std::memcpy(g.bytes + g.length, glyph.data(), glyph.size());
    g.length += static_cast<int>(glyph.size());
  }
  return g;
}

GlyphDecoding TextFromGlyphs(std::string_view utf8, int capacity) {
  GlyphDecoding d{};
  Utf8Decoder decoder;
  for (std::size_t at = 0; at <= utf8.size(); ++at) {
    char32_t cp = 0;
    Utf8Step step = Utf8Step::kMore;
    if (at < utf8.size())
      step = FeedUtf8(decoder, static_cast<unsigned char>(utf8[at]), cp);
    else if (decoder.left > 0)
      step = Utf8Step::kBroken;  // a character cut off at the end
    if (step == Utf8Step::kMore) continue;
    ++d.characters;
    if (step == Utf8Step::kBroken) {
      d.problem = GlyphProblem::kNotUtf8;
      d.position = d.characters;
      return d;
    }
    const int code = Cp437FromUnicode(cp);
    if (code < 0) {
      d.problem = GlyphProblem::kNotAGlyph;
      d.position = d.characters;
      d.character = cp;
      return d;
    }
    AppendChar(d.text, static_cast<unsigned char>(code));
  }
  if (d.characters > capacity) d.problem = GlyphProblem::kTooLong;
  return d;
}

// ===== Export ==============================================================

void MonsterCsvHeader(CsvLine& line) {
  CsvStartLine(line);
  for (int c = 0; c < kMonsterColumns; ++c) CsvAddField(line, ColumnName(c));
  CsvEndLine(line);
}

namespace {

void AddValue(CsvLine& line, const MonsterRecord& record, const MonsterFieldInfo& f) {
  if (f.kind == FieldKind::kText) {
    const GlyphText g = TextAsGlyphs(RecordText(record, f.field));
    CsvAddField(line, std::string_view(g.bytes, static_cast<std::size_t>(g.length)));
  } else {
    AddNumber(line, RecordNumber(record, f.field));
  }
}

static_assert(kWidestExportLine <= kCsvLineBytes && kWidestChangeLine <= kCsvLineBytes,
              "an export line is never cut");

}  // namespace

void MonsterCsvLine(CsvLine& line, int slot, const MonsterRecord& record) {
  CsvStartLine(line);
  AddNumber(line, slot);
  for (const MonsterFieldInfo& f : kMonsterFields) AddValue(line, record, f);
  CsvEndLine(line);
}

// ===== What an import would change =========================================

void MonsterChangeHeader(CsvLine& line) {
  CsvStartLine(line);
  for (const char* name : {"slot", "field", "old", "new"}) CsvAddField(line, name);
  CsvEndLine(line);
}

void MonsterChangeLine(CsvLine& line, int slot, MonsterField field, const MonsterRecord* old_record,
                       const MonsterRecord& new_record) {
  const MonsterFieldInfo& f = FieldInfo(field);
  CsvStartLine(line);
  AddNumber(line, slot);
  CsvAddField(line, f.column);
  if (old_record != nullptr)
    AddValue(line, *old_record, f);
  else
    CsvAddField(line, "");
  AddValue(line, new_record, f);
  CsvEndLine(line);
}

bool FieldValuesDiffer(const MonsterRecord& a, const MonsterRecord& b, MonsterField field) {
  return IsTextField(field) ? !(RecordText(a, field) == RecordText(b, field))
                            : RecordNumber(a, field) != RecordNumber(b, field);
}

void CompareMonsters(MonsterChanges& changes, const MonsterRecord (&old_records)[kMonsterSlots],
                     const MonsterRecord (&new_records)[kMonsterSlots], int old_count, int new_count) {
  std::memset(&changes, 0, sizeof changes);
  for (int k = 1; k <= kMonsterSlots; ++k) {
    if (k > old_count && k <= new_count) {
      for (bool& field : changes.changed[k]) field = true;
      ++changes.old_missing;
    }
    if (k > new_count && k <= old_count) ++changes.new_missing;
    if (k > old_count || k > new_count) continue;
    bool any = false;
    for (const MonsterFieldInfo& f : kMonsterFields) {
      if (!FieldValuesDiffer(old_records[k - 1], new_records[k - 1], f.field)) continue;
      changes.changed[k][static_cast<int>(f.field)] = true;
      ++changes.changed_fields;
      any = true;
    }
    if (any) ++changes.changed_monsters;
  }
}

// ===== Import ==============================================================

void ImportStart(MonsterImport& import, const MonsterRecord (*file)[kMonsterSlots]) {
  // Too large to build on the stack and copy; every field starts as zero.
  static_assert(std::is_trivially_copyable_v<MonsterImport>);
  std::memset(&import, 0, sizeof import);
  import.file_exists = file != nullptr;
  if (file != nullptr)
    for (int k = 1; k <= kMonsterSlots; ++k) import.records[k] = (*file)[k - 1];
}

void ImportRow(MonsterImport& import, const CsvRow& row) {
  if (IsBlankRow(row)) return;
  if (!import.header_seen)
    TakeHeader(import, row);
  else
    TakeMonsterRow(import, row);
}

void ImportFinish(MonsterImport& import, std::int64_t end_line) {
  if (!import.header_seen) {
    AddError(import, end_line, "header", "no header line: the input holds no table");
    return;
  }
  if (!import.columns_usable || import.file_exists) return;
  char missing[80];
  DescribeMissingSlots(import, missing, sizeof missing);
  if (missing[0] != '\0')
    AddError(import, end_line, "slot", "not named: %s; a new monster file needs all %d", missing,
             kMonsterSlots);
}

bool ImportBytes(MonsterImport& import, CsvReader& reader, const unsigned char* bytes, std::size_t size,
                 std::int64_t& last_line) {
  std::size_t at = 0;
  while (at < size && !import.ended) {
    std::size_t used = 0;
    const CsvEvent event = CsvNext(reader, bytes + at, size - at, used);
    if (event == CsvEvent::kRecord) {
      ImportRow(import, reader.row);
      last_line = reader.row.line;
    } else if (event == CsvEvent::kOverlong) {
      import.ended = true;
      last_line = reader.row.line;
      AddError(import, reader.row.line, "row",
               "longer than %d bytes, which no row of the table can be; "
               "the rest is not read",
               kCsvMaxRecordBytes);
    }
    at += used;
  }
  return !import.ended;
}

void ImportEnd(MonsterImport& import, CsvReader& reader, std::int64_t last_line) {
  if (import.ended) return;
  if (CsvFinish(reader)) {
    ImportRow(import, reader.row);
    last_line = reader.row.line;
  }
  ImportFinish(import, last_line);
}
