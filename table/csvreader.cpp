// The reader is one byte-at-a-time state machine; only the byte-order mark
// at the very start and the LF of a CRLF look past the current byte, and
// both keep what they saw in the reader, so a piece may end anywhere.

#include "table/csvreader.h"

#include <climits>

namespace {

constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// ===== The record being read ===============================================

// The field being read, or null past the fields that are kept.
CsvField* CurrentField(CsvReader& r) {
  return r.row.count < kCsvMaxFields ? &r.row.fields[r.row.count] : nullptr;
}

void ClearField(CsvReader& r) {
  if (CsvField* f = CurrentField(r)) *f = CsvField{};
}

void BeginRecord(CsvReader& r) {
  if (r.in_record) return;
  r.in_record = true;
  r.row.count = 0;
  r.row.line = r.line;
  ClearField(r);
}

void Append(CsvReader& r, unsigned char byte) {
  CsvField* f = CurrentField(r);
  if (f == nullptr) return;
  if (f->length < kCsvFieldBytes)
    f->bytes[f->length++] = static_cast<char>(byte);
  else
    f->too_long = true;
}

void EndField(CsvReader& r) {
  // A count that no real input reaches; it only has to stay an int.
  if (r.row.count < INT_MAX) ++r.row.count;
  ClearField(r);
  r.state = CsvState::kFieldStart;
}

void EndRecord(CsvReader& r) {
  if (r.row.count < INT_MAX) ++r.row.count;
  r.state = CsvState::kFieldStart;
  r.in_record = false;
}

// The start of a byte-order mark that turned out not to be one is text.
void TakeMarkPrefixAsText(CsvReader& r) {
  int matched = r.bom_matched;
  r.bom_matched = -1;
  if (matched <= 0) return;
  BeginRecord(r);
  for (int i = 0; i < matched; ++i) Append(r, kByteOrderMark[i]);
  r.state = CsvState::kUnquoted;
}

bool IsLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// ===== One byte ============================================================

// Outside quotes a comma ends the field and a line end the record; false
// when the byte is neither.
bool Separator(CsvReader& r, unsigned char byte, bool& ended) {
  if (byte == ',') {
    EndField(r);
    return true;
  }
  if (!IsLineEnd(byte)) return false;
  EndRecord(r);
  ended = true;
  return true;
}

// True when the byte ended a record.
bool Take(CsvReader& r, unsigned char byte) {
  bool ended = false;
  const bool rest_of_crlf = r.skip_lf && byte == '\n';
  r.skip_lf = false;
  if (!rest_of_crlf) {
    switch (r.state) {
      case CsvState::kFieldStart:
        BeginRecord(r);
        if (byte == '"') {
          if (CsvField* f = CurrentField(r)) f->quoted = true;
          r.state = CsvState::kQuoted;
        } else if (!Separator(r, byte, ended)) {
          Append(r, byte);
          r.state = CsvState::kUnquoted;
        }
        break;
      case CsvState::kUnquoted:
        // A quote inside an unquoted field is taken as a character, as
        // lenient writers expect.
        if (!Separator(r, byte, ended)) Append(r, byte);
        break;
      case CsvState::kQuoted:
        if (byte == '"')
          r.state = CsvState::kQuoteSeen;
        else
          Append(r, byte);
        break;
      case CsvState::kQuoteSeen:
        if (byte == '"') {
          Append(r, byte);
          r.state = CsvState::kQuoted;
        } else if (!Separator(r, byte, ended)) {
          if (CsvField* f = CurrentField(r)) f->stray = true;
          Append(r, byte);
          r.state = CsvState::kUnquoted;
        }
        break;
    }
    if (ended && byte == '\r') r.skip_lf = true;
  }
  // CR, LF and CRLF each end one line, inside quotes too.
  if (byte == '\r' || (byte == '\n' && !r.after_cr)) ++r.line;
  r.after_cr = byte == '\r';
  return ended;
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
  reader.row.count = 0;
  reader.row.line = 1;
}

CsvEvent CsvNext(CsvReader& reader, const unsigned char* data, std::size_t size, std::size_t& used) {
  used = 0;
  while (used < size) {
    const unsigned char byte = data[used];
    if (reader.bom_matched >= 0) {
      if (byte == kByteOrderMark[reader.bom_matched]) {
        ++used;
        if (++reader.bom_matched == 3) reader.bom_matched = -1;
        continue;
      }
      TakeMarkPrefixAsText(reader);
    }
    ++used;
    if (Take(reader, byte)) return CsvEvent::kRecord;
  }
  return CsvEvent::kMore;
}

bool CsvFinish(CsvReader& reader) {
  TakeMarkPrefixAsText(reader);
  if (!reader.in_record) return false;
  if (reader.state == CsvState::kQuoted)
    if (CsvField* f = CurrentField(reader)) f->unclosed = true;
  EndRecord(reader);
  return true;
}
