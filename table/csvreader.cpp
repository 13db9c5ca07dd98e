#include "table/csvreader.h"

namespace {

constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// ===== The record being read ===============================================

void ResetField(CsvField& f) {
  f.length = 0;
  f.too_long = false;
  f.quoted = false;
  f.stray = false;
  f.unclosed = false;
}

// Where the bytes of field `index` go: past the kept fields, one spill field
// takes them all, so that appending never has to ask.
CsvField* FieldAt(CsvReader& r, int index) { return index < kCsvMaxFields ? &r.row.fields[index] : &r.spill; }

void BeginRecord(CsvReader& r) {
  r.in_record = true;
  r.row.count = 0;
  r.row.line = r.line;
  r.record_bytes = 0;
  r.field = FieldAt(r, 0);
  ResetField(*r.field);
}

// The one way a byte joins a field: kept while there is room, else only
// marked as one too many. `length` is the field's, held by the caller (the
// loop below keeps it in a local).
inline void Append(CsvField& field, int& length, unsigned char byte) {
  if (length < kCsvFieldBytes)
    field.bytes[length++] = static_cast<char>(byte);
  else
    field.too_long = true;
}

// The start of a byte-order mark that turned out not to be one is text.
void TakeMarkPrefixAsText(CsvReader& r) {
  const int matched = r.bom_matched;
  r.bom_matched = -1;
  if (matched <= 0) return;
  BeginRecord(r);
  for (int i = 0; i < matched; ++i) Append(*r.field, r.field->length, kByteOrderMark[i]);
  r.record_bytes = matched;
  r.state = CsvState::kUnquoted;
}

}  // namespace

// ===== Public ==============================================================

void CsvStart(CsvReader& reader) {
  reader.state = CsvState::kFieldStart;
  reader.line = 1;
  reader.bom_matched = 0;
  reader.in_record = false;
  reader.after_cr = false;
  reader.skip_lf = false;
  reader.record_bytes = 0;
  reader.field = &reader.row.fields[0];
  ResetField(reader.spill);
  reader.row.count = 0;
  reader.row.line = 1;
}

CsvEvent CsvNext(CsvReader& reader, const unsigned char* data, std::size_t size, std::size_t& used) {
  used = 0;
  if (reader.state == CsvState::kOverlong) return CsvEvent::kOverlong;
  std::size_t at = 0;
  while (reader.bom_matched >= 0 && at < size) {
    if (data[at] != kByteOrderMark[reader.bom_matched]) {
      TakeMarkPrefixAsText(reader);
      break;
    }
    ++at;
    if (++reader.bom_matched == 3) reader.bom_matched = -1;
  }

  // What is left of a CRLF that ended the last record, then the next
  // record's start: both once per call, not once per byte.
  if (at < size && reader.skip_lf) {
    reader.skip_lf = false;
    if (data[at] == '\n') ++at;
  }
  if (at == size) {
    used = at;
    return CsvEvent::kMore;
  }
  if (!reader.in_record) BeginRecord(reader);

  // The loop's state in locals: the field's bytes are chars, which may
  // alias anything, so a member would be reloaded after every append.
  CsvState state = reader.state;
  CsvField* field = reader.field;
  int length = field->length;
  int count = reader.row.count;
  std::int64_t line = reader.line;
  bool after_cr = reader.after_cr;
  // The record may take bytes up to `limit`; reaching it short of the
  // piece's end means it is too long.
  const std::size_t room = static_cast<std::size_t>(kCsvMaxRecordBytes - reader.record_bytes);
  const std::size_t limit = size - at > room ? at + room : size;
  const std::size_t first = at;
  CsvEvent event = CsvEvent::kMore;

  while (at < limit) {
    const unsigned char byte = data[at++];
    switch (state) {
      case CsvState::kUnquoted:
        // A quote inside an unquoted field is taken as a character, as
        // lenient writers expect.
        break;
      case CsvState::kFieldStart:
        if (byte == '"') {
          field->quoted = true;
          state = CsvState::kQuoted;
          after_cr = false;
          continue;
        }
        state = CsvState::kUnquoted;
        break;
      case CsvState::kQuoted:
        if (byte == '"') {
          state = CsvState::kQuoteSeen;
          continue;
        }
        // CR, LF and CRLF each end one line, inside quotes too.
        if (byte == '\r' || (byte == '\n' && !after_cr)) ++line;
        after_cr = byte == '\r';
        Append(*field, length, byte);
        continue;
      case CsvState::kQuoteSeen:
        if (byte == '"') {
          state = CsvState::kQuoted;
          after_cr = false;
          Append(*field, length, byte);
          continue;
        }
        if (byte != ',' && byte != '\r' && byte != '\n') {
          field->stray = true;
          state = CsvState::kUnquoted;
        }
        break;
      case CsvState::kOverlong:
        break;
    }
    // Outside quotes: a comma ends the field, a line end the record too.
    if (byte == ',') {
      field->length = length;
      ++count;
      state = CsvState::kFieldStart;
      field = FieldAt(reader, count);
      ResetField(*field);
      length = 0;
      continue;
    }
    if (byte == '\r' || byte == '\n') {
      field->length = length;
      ++count;
      state = CsvState::kFieldStart;
      reader.in_record = false;
      reader.skip_lf = byte == '\r';
      ++line;
      event = CsvEvent::kRecord;
      break;
    }
    Append(*field, length, byte);
  }
  if (event == CsvEvent::kMore && at < size) {
    state = CsvState::kOverlong;
    event = CsvEvent::kOverlong;
  }

  used = at;
  reader.state = state;
  reader.field = field;
  field->length = length;
  reader.row.count = count;
  reader.line = line;
  reader.after_cr = after_cr;
  reader.record_bytes += static_cast<int>(at - first);
  return event;
}

bool CsvFinish(CsvReader& reader) {
  if (reader.state == CsvState::kOverlong) return false;
  TakeMarkPrefixAsText(reader);
  if (!reader.in_record) return false;
  if (reader.state == CsvState::kQuoted) reader.field->unclosed = true;
  ++reader.row.count;
  reader.state = CsvState::kFieldStart;
  reader.in_record = false;
  return true;
}
