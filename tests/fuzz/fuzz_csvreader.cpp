// Fuzz harness for the CSV reader and the import's checks behind it. A
// table may come from anyone. Whatever its bytes:
// - the records are the same whether the input comes whole or in pieces;
// - every record the reader gives whole (no field cut, no quoting gone
//   wrong), written again by the writer, reads back as the same fields;
// - the import's checks take every record, and each error they keep has a
//   line within the input and nothing but printable ASCII to show.
//
// Input: the table itself; byte 0 also picks the size of the pieces.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "table/csvreader.h"
#include "table/csvwriter.h"
#include "table/monstercsv.h"

namespace {

// ===== Harness state =======================================================

struct Harness {
  CsvReader reader;                   // the reader under test
  CsvReader again;                    // reads a record written again
  CsvLine line;                       // a record written again
  MonsterRecord file[kMonsterSlots];  // the monster file the rows are checked against
  MonsterImport import;               // the checks
};

Harness h;  // too large for the stack

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  (void)std::fprintf(stderr, "invariant broken: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

// A record as one string: line, then each field with its flags, then the count.
std::string Flatten(const CsvRow& row) {
  std::string s = std::to_string(row.line) + "|" + std::to_string(row.count);
  for (int i = 0; i < row.count && i < kCsvMaxFields; ++i) {
    const CsvField& f = row.fields[i];
    s += "|" + std::to_string(f.length) + ":" + std::string(f.bytes, static_cast<std::size_t>(f.length));
    s += f.quoted ? "q" : "-";
    s += f.stray ? "s" : "-";
    s += f.unclosed ? "u" : "-";
    s += f.too_long ? "l" : "-";
  }
  return s;
}

// True when the record can be written again and read back unchanged.
bool Whole(const CsvRow& row) {
  if (row.count > kCsvMaxFields) return false;
  for (int i = 0; i < row.count; ++i)
    if (row.fields[i].stray || row.fields[i].unclosed || row.fields[i].too_long) return false;
  return true;
}

// Reads the input in pieces of `piece` bytes; hands each record to `take`.
// Returns where a record too long for any table ended the read, or the
// input's size.
template <typename Take>
std::size_t ReadInPieces(CsvReader& reader, const std::uint8_t* data, std::size_t size, std::size_t piece,
                         Take take) {
  CsvStart(reader);
  for (std::size_t start = 0; start < size; start += piece) {
    const std::size_t end = size - start < piece ? size : start + piece;
    std::size_t at = start;
    while (at < end) {
      std::size_t used = 0;
      const CsvEvent e = CsvNext(reader, data + at, end - at, used);
      if (used > end - at) Fail("bytes used", static_cast<long>(used));
      at += used;
      if (e == CsvEvent::kOverlong) {
        if (CsvFinish(reader)) Fail("a finish after the end found a record");
        return at;
      }
      if (used == 0) Fail("no bytes used");
      if (e == CsvEvent::kRecord) take(reader.row);
    }
  }
  if (CsvFinish(reader)) take(reader.row);
  if (CsvFinish(reader)) Fail("a second finish found a record");
  return size;
}

// ===== Checks ==============================================================

void CheckRewrite(const CsvRow& row) {
  CsvStartLine(h.line);
  for (int i = 0; i < row.count; ++i)
    CsvAddField(h.line, std::string_view(row.fields[i].bytes, static_cast<std::size_t>(row.fields[i].length)));
  CsvEndLine(h.line);
  if (h.line.length >= kCsvLineBytes) Fail("a whole record may not have fitted its line");
  // A mark first, so that a field that starts with one keeps it.
  std::string again = "\xEF\xBB\xBF" + std::string(CsvLineView(h.line));
  int records = 0;
  ReadInPieces(
      h.again, reinterpret_cast<const std::uint8_t*>(again.data()), again.size(), again.size(),
      [&](const CsvRow& back) {
        ++records;
        if (back.count != row.count) Fail("fields read back", back.count, row.count);
        for (int i = 0; i < back.count; ++i) {
          const CsvField& a = row.fields[i];
          const CsvField& b = back.fields[i];
          if (a.length != b.length || std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.length)) != 0)
            Fail("field read back differs", i);
        }
      });
  if (records != 1) Fail("records read back", records);
}

bool Printable(const char* s) {
  for (; *s != '\0'; ++s)
    if (*s < 0x20 || *s > 0x7E) return false;
  return true;
}

void CheckErrors(std::int64_t last_line) {
  const int kept = h.import.error_count < kMaxImportErrors ? h.import.error_count : kMaxImportErrors;
  for (int i = 0; i < kept; ++i) {
    const ImportError& e = h.import.errors[i];
    if (e.line < 1 || e.line > last_line)
      Fail("error line", static_cast<long>(e.line), static_cast<long>(last_line));
    if (!Printable(e.column) || !Printable(e.what)) Fail("error text not printable ASCII", i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file's texts come from the input too, so unchanged and changed texts are both tried.
  auto* file_bytes = reinterpret_cast<unsigned char*>(h.file);
  std::memset(file_bytes, 0, sizeof h.file);
  if (size > 0) std::memcpy(file_bytes, data, size < sizeof h.file ? size : sizeof h.file);
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 7;

  std::vector<std::string> whole;
  const bool with_file = size == 0 || (data[0] & 0x80) == 0;
  ImportStart(h.import, with_file ? &h.file : nullptr);
  std::int64_t last_line = 1;
  const std::size_t ended = ReadInPieces(h.reader, data, size, size == 0 ? 1 : size, [&](const CsvRow& row) {
    whole.push_back(Flatten(row));
    if (row.line < last_line)
      Fail("records out of line order", static_cast<long>(row.line), static_cast<long>(last_line));
    last_line = row.line;
    ImportRow(h.import, row);
  });
  ImportFinish(h.import, last_line);
  CheckErrors(last_line);

  std::size_t n = 0;
  const std::size_t ended_in_pieces = ReadInPieces(h.reader, data, size, piece, [&](const CsvRow& row) {
    if (n >= whole.size() || Flatten(row) != whole[n]) Fail("records differ in pieces", static_cast<long>(n));
    ++n;
    if (Whole(row)) CheckRewrite(row);
  });
  if (n != whole.size()) Fail("record count differs in pieces", static_cast<long>(n));
  if (ended != ended_in_pieces) Fail("the read ended elsewhere in pieces", static_cast<long>(ended));
  return 0;
}
