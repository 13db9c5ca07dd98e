// Writes comma-separated values as RFC 4180 has them: fields separated by
// commas, quoted only where a reader needs it, lines ended by CRLF. Pure:
// a line is built in a record and the caller sends it.
#pragma once

#include <cstddef>
#include <string_view>

#include "table/csvreader.h"

// Room for the longest line the reader can give back whole: every kept
// field at its longest, all quotes, plus commas and the line end.
constexpr int kCsvLineBytes = kCsvMaxFields * (2 * kCsvFieldBytes + 3) + 2;

struct CsvLine {
  char bytes[kCsvLineBytes];  // the line so far, bytes[0..length)
  int length;                 // bytes in use
  int fields;                 // fields written so far
  bool overflow;              // something did not fit and was left out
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
