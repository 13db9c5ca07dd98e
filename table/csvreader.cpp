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

void AppendSlowly(CsvReader& r, unsigned char byte) {
  CsvField& f = *r.field;
  if (f.length < kCsvFieldBytes)
    f.bytes[f.length++] = static_cast<char>(byte);
  else
    f.too_long = true;
}

// The start of a byte-order mark that turned out not to be one is text.
void TakeMarkPrefixAsText(CsvReader& r) {
  const int matched = r.bom_matched;
  r.bom_matched = -1;
  if (matched <= 0) return;
  BeginRecord(r);
  for (int i = 0; i < matched; ++i) AppendSlowly(r, kByteOrderMark[i]);
  r.record_bytes = matched;
  r.state = CsvState::kUnquoted;
}

// What ended the loop over a piece.
enum class Stop { kNone, kComma, kLineEnd };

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

  // The loop's state in locals: the field's bytes are chars, which may
  // alias anything, so a member would be reloaded after every append.
  CsvState state = reader.state;
  CsvField* field = reader.field;
  char* bytes = field->bytes;
  int length = field->length;
  int count = reader.row.count;
  std::int64_t line = reader.line;
  bool in_record = reader.in_record;
  bool after_cr = reader.after_cr;
  bool skip_lf = reader.skip_lf;
  int room = kCsvMaxRecordBytes - reader.record_bytes;  // bytes the record may still take
  CsvEvent event = CsvEvent::kMore;

  while (at < size) {
    const unsigned char byte = data[at];
    if (skip_lf) {
      skip_lf = false;
      if (byte == '\n') {
        ++at;
        continue;
      }
    }
    if (!in_record) {
      in_record = true;
      count = 0;
      reader.row.line = line;
      room = kCsvMaxRecordBytes;
      field = &reader.row.fields[0];
      ResetField(*field);
      bytes = field->bytes;
      length = 0;
    }
    if (room == 0) {
      state = CsvState::kOverlong;
      event = CsvEvent::kOverlong;
      break;
    }
    --room;
    ++at;

    Stop stop = Stop::kNone;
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
        if (length < kCsvFieldBytes)
          bytes[length++] = static_cast<char>(byte);
        else
          field->too_long = true;
        continue;
      case CsvState::kQuoteSeen:
        if (byte == '"') {
          state = CsvState::kQuoted;
          after_cr = false;
        } else if (byte != ',' && byte != '\r' && byte != '\n') {
          field->stray = true;
          state = CsvState::kUnquoted;
        }
        break;
      case CsvState::kOverlong:
        break;
    }
    if (byte == ',' && state != CsvState::kQuoted) {
      stop = Stop::kComma;
    } else if ((byte == '\r' || byte == '\n') && state != CsvState::kQuoted) {
      stop = Stop::kLineEnd;
    } else {
      if (length < kCsvFieldBytes)
        bytes[length++] = static_cast<char>(byte);
      else
        field->too_long = true;
      continue;
    }

    // A comma or a line end outside quotes ends the field.
    field->length = length;
    ++count;
    state = CsvState::kFieldStart;
    if (stop == Stop::kComma) {
      field = FieldAt(reader, count);
      ResetField(*field);
      bytes = field->bytes;
      length = 0;
      continue;
    }
    in_record = false;
    ++line;
    skip_lf = byte == '\r';
    event = CsvEvent::kRecord;
    break;
  }

  used = at;
  reader.state = state;
  reader.field = field;
  field->length = length;
  reader.row.count = count;
  reader.line = line;
  reader.in_record = in_record;
  reader.after_cr = after_cr;
  reader.skip_lf = skip_lf;
  reader.record_bytes = kCsvMaxRecordBytes - room;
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
