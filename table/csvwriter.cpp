#include "table/csvwriter.h"

namespace {

void Put(CsvLine& line, char c) {
  if (line.length < kCsvLineBytes) line.bytes[line.length++] = c;
}

// Blanks at either end are quoted too: some spreadsheets trim them from
// fields that are not, and a monster's text keeps every blank.
bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.front() == ' ' || field.back() == ' ') return true;
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void CsvStartLine(CsvLine& line) {
  line.length = 0;
  line.fields = 0;
}

void CsvAddField(CsvLine& line, std::string_view field) {
  if (line.fields++ > 0) Put(line, ',');
  if (!NeedsQuotes(field)) {
    for (char c : field) Put(line, c);
    return;
  }
  Put(line, '"');
  for (char c : field) {
    if (c == '"') Put(line, '"');
    Put(line, c);
  }
  Put(line, '"');
}

void CsvEndLine(CsvLine& line) {
  Put(line, '\r');
  Put(line, '\n');
}
