// Writes comma-separated values as RFC 4180 has them: fields separated by
// commas, quoted only where a reader needs it, lines ended by CRLF. Pure:
// a line is built in a record and the caller sends it.
#pragma once

#include <cstddef>
#include <string_view>

#include "table/csvreader.h"

// Room for the longest line the reader can give back whole: every kept
// field at its longest, all quotes, plus commas and the line end. What
// goes past it is dropped; a writer of wider lines checks their width
// against this where it is known, when compiling.
constexpr int kCsvLineBytes = kCsvMaxFields * (2 * kCsvFieldBytes + 3) + 2;

// The bytes a field of `length` bytes may take at most: all quotes,
// doubled, inside quotes, and its comma.
constexpr int CsvFieldRoom(int length) { return 2 * length + 3; }

struct CsvLine {
  char bytes[kCsvLineBytes];  // the line so far, bytes[0..length)
  int length;                 // bytes in use
  int fields;                 // fields written so far
};

void CsvStartLine(CsvLine& line);
// Adds one field, in quotes when it holds a comma, a quote, a CR or a LF,
// or starts or ends with a blank.
void CsvAddField(CsvLine& line, std::string_view field);
// CR LF.
void CsvEndLine(CsvLine& line);

inline std::string_view CsvLineView(const CsvLine& line) {
  return {line.bytes, static_cast<std::size_t>(line.length)};
}
