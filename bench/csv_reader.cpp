// The CSV reader over dense input, beside the plainest state machine that
// does the same work: for their instruction counts under callgrind, which
// bench/run.sh takes and divides. Dense input is what costs a reader most
// per byte: rows of empty fields, as a spreadsheet writes below a table.
//
//   bench_csv_reader reader|plain|none [MiB]
//
// "none" only makes the input, so that its cost can be taken off the others.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "table/csvreader.h"

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;  // what one read of a file gives

// The plain machine: a state per byte, the field's bytes kept up to the
// same bound, quotes undone, fields and records counted; no line numbers,
// no byte-order mark, no flags, no limits.
struct Plain {
  int state;                   // 0 outside quotes, 1 inside, 2 a quote seen inside
  int length;                  // bytes of the field kept
  long fields;                 // fields ended
  long records;                // records ended
  char field[kCsvFieldBytes];  // the field's bytes
};

void PlainFeed(Plain& p, const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    if (p.state == 2) {
      if (c == '"') {
        p.state = 1;
        if (p.length < kCsvFieldBytes) p.field[p.length++] = '"';
        continue;
      }
      p.state = 0;
    }
    if (p.state == 1) {
      if (c == '"')
        p.state = 2;
      else if (p.length < kCsvFieldBytes)
        p.field[p.length++] = static_cast<char>(c);
    } else if (c == ',') {
      ++p.fields;
      p.length = 0;
    } else if (c == '\n' || c == '\r') {
      ++p.fields;
      ++p.records;
      p.length = 0;
    } else if (c == '"') {
      p.state = 1;
    } else if (p.length < kCsvFieldBytes) {
      p.field[p.length++] = static_cast<char>(c);
    }
  }
}

CsvReader reader;  // too large for the stack
Plain plain;

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "reader";
  const long mib = argc > 2 ? std::atol(argv[2]) : 16;
  const std::string_view row = ",,,,,,,\r\n";
  std::vector<unsigned char> input(static_cast<std::size_t>(mib) << 20);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<unsigned char>(row[i % row.size()]);

  long records = 0;
  if (mode == "reader") {
    CsvStart(reader);
    for (std::size_t start = 0; start < input.size(); start += kReadBytes) {
      const std::size_t end = start + kReadBytes < input.size() ? start + kReadBytes : input.size();
      std::size_t at = start;
      while (at < end) {
        std::size_t used = 0;
        if (CsvNext(reader, input.data() + at, end - at, used) == CsvEvent::kRecord) ++records;
        at += used;
      }
    }
    if (CsvFinish(reader)) ++records;
  } else if (mode == "plain") {
    plain = Plain{};
    for (std::size_t start = 0; start < input.size(); start += kReadBytes) {
      const std::size_t n = input.size() - start < kReadBytes ? input.size() - start : kReadBytes;
      PlainFeed(plain, input.data() + start, n);
    }
    records = plain.records;
  } else if (mode != "none") {
    (void)std::fprintf(stderr, "usage: bench_csv_reader reader|plain|none [MiB]\n");
    return 2;
  }
  // The count keeps the work from being optimised away.
  std::printf("%s: %zu bytes, %ld records\n", std::string(mode).c_str(), input.size(), records);
  return 0;
}
