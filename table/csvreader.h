// A reader of comma-separated values as spreadsheets and RFC 4180 write
// them: CRLF, LF or CR line ends, an optional UTF-8 byte-order mark, fields
// quoted or not. Pure: it is fed bytes and hands back whole records, so the
// input may arrive in pieces of any size. No I/O, no heap.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kCsvFieldBytes = 512;  // bytes kept of one field; the rest are counted as too many
constexpr int kCsvMaxFields = 16;    // fields kept of one record; the rest are only counted
// No record of a table the import can take comes near this; one that
// reaches it ends the read, so an endless line (/dev/zero) ends at once.
constexpr int kCsvMaxRecordBytes = 64 * 1024;

// One field, its quotes undone ("" inside quotes is one ").
struct CsvField {
  char bytes[kCsvFieldBytes];  // the field's text, bytes[0..length)
  int length;                  // bytes kept
  bool too_long;               // more than kCsvFieldBytes came; only the first were kept
  bool quoted;                 // the field began with a double quote
  bool stray;                  // something other than a comma or a line end followed its closing quote
  bool unclosed;               // the input ended inside its quotes
};

struct CsvRow {
  CsvField fields[kCsvMaxFields];  // the first kCsvMaxFields fields
  int count;                       // fields in the record, which may be more than were kept
  std::int64_t line;               // the line the record starts on, from 1
};

// The valid states, with what the rest of the reader holds in each:
enum class CsvState {
  kFieldStart,  // nothing of the current field read yet (in_record says whether the record has begun)
  kUnquoted,    // inside a field that did not start with a quote
  kQuoted,      // inside quotes
  kQuoteSeen,   // a quote inside quotes: it closes them, unless another follows
  kOverlong,    // the record passed kCsvMaxRecordBytes: every later byte is refused
};

struct CsvReader {
  CsvState state;     // where in a field the next byte lands
  std::int64_t line;  // the line the next byte is on, from 1
  int bom_matched;    // bytes of a leading byte-order mark matched so far; -1 once past the input's start
  bool in_record;     // the current record has begun
  bool after_cr;      // the last byte was a CR: a LF now belongs to the same line end
  bool skip_lf;       // a record just ended at a CR: a LF now ends nothing more
  int record_bytes;   // bytes of the current record so far
  CsvField* field;    // where the current field's bytes go: a field of row, or spill
  CsvField spill;     // takes the bytes of the fields past the kept ones
  CsvRow row;         // the record being read; whole after kRecord
};

enum class CsvEvent {
  kMore,      // every byte given was taken and no record is whole yet
  kRecord,    // reader.row holds a whole record; bytes after `used` are not taken yet
  kOverlong,  // the record at reader.row.line passed kCsvMaxRecordBytes; the read ends here
};

void CsvStart(CsvReader& reader);
// Takes bytes from data[0..size) until a record is whole or they run out;
// `used` says how many it took.
CsvEvent CsvNext(CsvReader& reader, const unsigned char* data, std::size_t size, std::size_t& used);
// At the end of the input: true when a last record without a line end is
// left in reader.row.
bool CsvFinish(CsvReader& reader);
// The reader is one byte-at-a-time state machine; only the byte-order mark
// at the very start and the LF of a CRLF look past the current byte, and
// both keep what they saw in the reader, so a piece may end anywhere. The
// loop over a piece keeps its state in locals and touches a field only to
// append to it, since a dense table is mostly commas.
