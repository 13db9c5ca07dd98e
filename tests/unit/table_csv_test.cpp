// The CSV reader and writer: what each kind of input gives, that the input
// may come in pieces of any size, and that what the writer writes reads
// back as the same fields.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "table/csvreader.h"
#include "table/csvwriter.h"

namespace {

// CSV text goes through the reader in pieces of a chosen size, and each row is copied into a
// Record, so that rows compare as plain strings. ReadAll keeps the order of calls the reader is
// used with: CsvStart, then CsvNext until the piece is used up, and CsvFinish for a last row that
// has no line end. The writer tests build their lines with Line, and the round trip feeds such a
// line back to ReadAll. Readers and lines are static and shared between calls, so each use starts
// them afresh.
struct Record {
  std::int64_t line;
  std::vector<std::string> fields;  // a flag of a field shows as a suffix: <quoted> <stray> <unclosed> <long>
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
  os << "line " << r.line << ":";
  for (const std::string& f : r.fields) os << " [" << f << "]";
  return os;
}

Record Take(const CsvRow& row) {
  Record r{row.line, {}};
  // row.count goes on counting past the fields that are kept, so the array's size has to bound the
  // loop too.
  for (int i = 0; i < row.count && i < kCsvMaxFields; ++i) {
    const CsvField& f = row.fields[i];
    // The length is given, not found from a NUL, because a field may hold NUL bytes as text.
    std::string s(f.bytes, static_cast<std::size_t>(f.length));
    if (f.quoted) s += "<quoted>";
    if (f.stray) s += "<stray>";
    if (f.unclosed) s += "<unclosed>";
    if (f.too_long) s += "<long>";
    r.fields.push_back(s);
  }
  // Fields past the limit become one last entry with their number: 20 fields with room for 16 give
  // "+4".
  if (row.count > kCsvMaxFields) r.fields.push_back("+" + std::to_string(row.count - kCsvMaxFields));
  return r;
}

// The records of the input, fed `piece` bytes at a time.
std::vector<Record> ReadAll(const std::string& input, std::size_t piece) {
  static CsvReader reader;  // too large for the stack
  CsvStart(reader);
  std::vector<Record> out;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  for (std::size_t start = 0; start < input.size(); start += piece) {
    std::size_t end = std::min(input.size(), start + piece);
    std::size_t at = start;
    // A call may stop at the end of a record with bytes of the piece left over, so the loop goes
    // on from the first byte not used.
    while (at < end) {
      std::size_t used = 0;
      const CsvEvent event = CsvNext(reader, data + at, end - at, used);
      EXPECT_NE(event, CsvEvent::kOverlong);
      if (event == CsvEvent::kRecord) out.push_back(Take(reader.row));
      // Every call has to use something, as the loop only ends when the used bytes add up to the
      // piece.
      EXPECT_GT(used, 0u);
      at += used;
    }
  }
  // A last record without a line end comes out only here: "a,b\r\nc," gives its second record at
  // the finish.
  if (CsvFinish(reader)) out.push_back(Take(reader.row));
  EXPECT_FALSE(CsvFinish(reader)) << "a second finish finds nothing more";
  return out;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and has to be unique in the table.
struct ReadCase {
  const char* name;
  std::string input;
  std::vector<Record> want;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// This has to stand above the table, whose entries read it while they are being initialised;
// objects in one source file are initialised in the order they are written.
const std::string kBom = "\xEF\xBB\xBF";

const ReadCase kReadCases[] = {
    {"CrLf", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
    {"Lf", "a,b\nc,d\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
    {"Cr", "a,b\rc,d\r", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
    {"NoLastLineEnd", "a,b\r\nc,", {{1, {"a", "b"}}, {2, {"c", ""}}}},
    {"EmptyInput", "", {}},
    {"EmptyLinesAreOneEmptyField", "\r\n\na\n", {{1, {""}}, {2, {""}}, {3, {"a"}}}},
    {"ByteOrderMark", kBom + "slot,name\n", {{1, {"slot", "name"}}}},
    {"OnlyAByteOrderMark", kBom, {}},
    {"ByteOrderMarkLaterIsText", "a\n" + kBom + "b\n", {{1, {"a"}}, {2, {kBom + "b"}}}},
    {"StartOfAMarkIsText", "\xEF\xBBx,y\n", {{1, {"\xEF\xBBx", "y"}}}},
    {"StartOfAMarkAtTheEnd", "\xEF", {{1, {"\xEF"}}}},
    {"StartOfAMarkThenQuote", "\xEF\"q\"\n", {{1, {"\xEF\"q\""}}}},
    {"Quoted", "\"a,b\",\"say \"\"hi\"\"\"\n", {{1, {"a,b<quoted>", "say \"hi\"<quoted>"}}}},
    {"QuotedEmpty", "\"\",x\n", {{1, {"<quoted>", "x"}}}},
    {"LineEndsInsideQuotesCountAsLines",
     "\"a\r\nb\nc\rd\",e\nf\n",
     {{1, {"a\r\nb\nc\rd<quoted>", "e"}}, {5, {"f"}}}},
    {"QuoteInsideAnUnquotedFieldIsText", "5\" blade,x\n", {{1, {"5\" blade", "x"}}}},
    {"TextAfterTheClosingQuote", "\"ab\"cd,e\n", {{1, {"abcd<quoted><stray>", "e"}}}},
    {"BlanksAroundQuotesAreStray", "\"a\" ,b\n", {{1, {"a <quoted><stray>", "b"}}}},
    {"UnclosedAtTheEnd", "a,\"bc\r\nd", {{1, {"a", "bc\r\nd<quoted><unclosed>"}}}},
    {"ClosedQuoteAtTheEnd", "a,\"bc\"", {{1, {"a", "bc<quoted>"}}}},
    {"BlanksAreKept", " a , b \n", {{1, {" a ", " b "}}}},
    {"LinesAfterACrLfAreCountedOnce", "a\r\n\r\nb\r\n", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
    {"LfCrIsTwoLineEnds", "a\n\rb\n", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
    {"NulAndHighBytesAreText", std::string("a\0b,\xFF\n", 6), {{1, {std::string("a\0b", 3), "\xFF"}}}},
};

class CsvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, GivesTheRecordsWhateverThePieces) {
  const ReadCase& c = GetParam();
  // One more than the size gives the whole input as a single piece, and keeps the step above zero
  // for the empty input.
  EXPECT_EQ(ReadAll(c.input, c.input.size() + 1), c.want) << "whole";
  // Pieces of one byte split every CR LF, doubled quote and byte order mark between calls, so the
  // reader has to carry its state from one call to the next.
  for (std::size_t piece : {1, 2, 3, 5}) EXPECT_EQ(ReadAll(c.input, piece), c.want) << "in pieces of " << piece;
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, KeepsTheFirstBytesOfAnOverlongFieldAndCountsExtraFields) {
  std::string line = std::string(kCsvFieldBytes + 7, 'x') + ",y";
  for (int i = 0; i < kCsvMaxFields + 2; ++i) line += ",z";
  std::vector<Record> got = ReadAll(line + "\n", 4096);
  ASSERT_EQ(got.size(), 1u);
  // The kept fields and the one entry that counts the rest: 16 + 1 = 17.
  ASSERT_EQ(got[0].fields.size(), static_cast<std::size_t>(kCsvMaxFields + 1));
  EXPECT_EQ(got[0].fields[0], std::string(kCsvFieldBytes, 'x') + "<long>");
  EXPECT_EQ(got[0].fields[1], "y");
  EXPECT_EQ(got[0].fields.back(), "+4") << "18 more fields after the first two, 14 of them kept";
}

// An endless record ends the read as soon as it is too long to be a row of
// any table, with the line it started on; the reader then takes nothing.
TEST(CsvReader, ARecordPastItsLimitEndsTheRead) {
  static CsvReader reader;
  // Zeros as /dev/zero gives them, and line ends inside a quote that never closes.
  for (const std::string& endless : {std::string(200000, '\0'), "\"" + std::string(200000, '\n')}) {
    const std::string head = "a\r\n" + std::string(kCsvMaxRecordBytes - 1, ',') + "\n";
    const std::string input = head + endless;
    CsvStart(reader);
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t at = 0, used = 0;
    std::vector<std::int64_t> lines;
    CsvEvent event = CsvEvent::kMore;
    while (at < input.size()) {
      event = CsvNext(reader, data + at, input.size() - at, used);
      // The bytes used are added before the break, since the call that reports the overlong record
      // has used some as well; the total is checked below.
      at += used;
      if (event == CsvEvent::kOverlong) break;
      if (event == CsvEvent::kRecord) lines.push_back(reader.row.line);
    }
    ASSERT_EQ(event, CsvEvent::kOverlong);
    EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 2})) << "a record of the limit's length is still one";
    // This is the line the record started on, also for the second input, whose quoted line ends
    // have moved the reader's line count far past 3.
    EXPECT_EQ(reader.row.line, 3);
    EXPECT_EQ(at, head.size() + kCsvMaxRecordBytes);
    // The reader stays in this state: even the start of the input, offered again, is refused with
    // nothing used, and a finish gives no cut record.
    EXPECT_EQ(CsvNext(reader, data, 1, used), CsvEvent::kOverlong);
    EXPECT_EQ(used, 0u);
    EXPECT_FALSE(CsvFinish(reader));
  }
}

TEST(CsvReader, CountsLinesPastTheRangeOfAnInt) {
  static CsvReader reader;
  CsvStart(reader);
  // Set after CsvStart, which sets up the reader, and before the first byte.
  reader.line = INT32_MAX;  // as after that many lines, which would take a minute to feed
  const std::string input = "a\nb\r\n\"c\nd\"\ne\n";
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  std::vector<std::int64_t> lines;
  std::size_t at = 0, used = 0;
  while (at < input.size()) {
    if (CsvNext(reader, data + at, input.size() - at, used) == CsvEvent::kRecord)
      lines.push_back(reader.row.line);
    at += used;
  }
  // As a 64-bit value, so that first + 1 does not overflow. The quoted record on first + 2 spans
  // two lines, which puts "e" on first + 4.
  const std::int64_t first = INT32_MAX;
  EXPECT_EQ(lines, (std::vector<std::int64_t>{first, first + 1, first + 2, first + 4}));
}

// ===== Writer ==============================================================

std::string Line(const std::vector<std::string>& fields) {
  static CsvLine line;
  CsvStartLine(line);
  for (const std::string& f : fields) CsvAddField(line, f);
  CsvEndLine(line);
  return std::string(CsvLineView(line));
}

TEST(CsvWriter, QuotesOnlyWhereAReaderNeedsIt) {
  EXPECT_EQ(Line({"slot", "name"}), "slot,name\r\n");
  EXPECT_EQ(Line({"a,b", "say \"hi\"", "x"}), "\"a,b\",\"say \"\"hi\"\"\",x\r\n");
  // A blank at either end calls for quotes, one inside does not, and an empty field is written as
  // nothing at all.
  EXPECT_EQ(Line({" lead", "trail ", "in side"}), "\" lead\",\"trail \",in side\r\n");
  EXPECT_EQ(Line({"", "", ""}), ",,\r\n");
  EXPECT_EQ(Line({"a\rb", "c\nd"}), "\"a\rb\",\"c\nd\"\r\n");
}

TEST(CsvWriter, WhatItWritesReadsBackAsTheSameFields) {
  // The last field is the longest the reader keeps, made of quotes alone, so each is doubled in
  // the line; it has to come back whole and without the <long> mark.
  const std::vector<std::string> fields = {
      "", " ", "\"", "\"\"", ",", "\r\n", "a\"b", "x y", "\xE2\x96\x91", std::string(kCsvFieldBytes, '"')};
  std::vector<Record> got = ReadAll(Line(fields), 7);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].fields.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string f = got[0].fields[i];
    const std::string tag = "<quoted>";
    // Only a <quoted> at the very end is taken off. A field that came back with <stray>,
    // <unclosed> or <long> after it keeps its marks and fails the comparison.
    if (f.size() >= tag.size() && f.compare(f.size() - tag.size(), tag.size(), tag) == 0)
      f.resize(f.size() - tag.size());
    EXPECT_EQ(f, fields[i]) << i;
  }
}

TEST(CsvWriter, ALineThatDoesNotFitIsCutAtItsRoom) {
  static CsvLine line;
  CsvStartLine(line);
  const std::string quotes(kCsvFieldBytes, '"');
  // One field more than a row keeps, each of them all quotes and so twice its length in the line.
  for (int i = 0; i < kCsvMaxFields + 1; ++i) CsvAddField(line, quotes);
  ASSERT_EQ(line.length, kCsvLineBytes);
  // The first field whole, with its quotes doubled and a pair around them, then the comma and the
  // second field's opening quote: the cut at the end leaves the start as it should be.
  const std::string first = "\"" + std::string(2 * kCsvFieldBytes, '"') + "\",\"";
  EXPECT_EQ(std::string(CsvLineView(line)).substr(0, first.size()), first);
}

}  // namespace
