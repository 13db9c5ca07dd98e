// --export and --import against real files: round trips that keep every
// byte of sample and hostile monster files, tables as spreadsheets write
// them, the refusals and their exit codes, and failures of the files on
// both sides. Each run is a child process, since a run moves standard
// output aside and a failure ends the process.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
// A run in a child of fork, and the refusals and failures that need POSIX's
// signals, limits, links, modes and times, stand behind this check. Without
// it a run is made here, in the test's own process, so only the runs that
// return rather than end the process are made there: the round trips, the
// spreadsheets, a new monster file and a bad table.
#if __has_include(<sys/wait.h>)
#define RUNS_IN_A_CHILD 1
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "console/cp437.h"
#include "dosfile/editlock.h"
#include "monsters/monsterfile.h"
#include "table/csvwriter.h"
#include "table/tablecommand.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/recordlayout.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Outcome {
  int code;         // the exit code, or 1000 + the signal that ended the child
  std::string out;  // standard output
  std::string err;  // standard error
};

enum class Command { kExport, kImport, kDryRun, kCheck };

class TableCommandTest : public ScratchDirTest {
 protected:
  // Runs the command in a child with `input` on standard input; `before`
  // runs in the child first (limits, signals).
  Outcome Run(Command command, const char* file, const std::string& input = "", void (*before)() = nullptr,
              int base_dir = AT_FDCWD) {
    const std::string in_path = root_ + "/stdin.txt", out_path = root_ + "/stdout.txt",
                      err_path = root_ + "/stderr.txt";
    EXPECT_TRUE(WriteBytes(in_path, input));
    (void)std::fflush(nullptr);
#if RUNS_IN_A_CHILD
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(in_path.c_str(), O_RDONLY),
          out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
          err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        std::_Exit(97);
      if (before != nullptr) before();
      const TableRequest request = {file, base_dir, nullptr, command == Command::kDryRun};
      int code = command == Command::kExport  ? RunExport(request)
                 : command == Command::kCheck ? RunCheck(nullptr, false)
                                              : RunImport(request);
      (void)std::fflush(nullptr);
      std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
#else
    // The run's standard descriptors are the files, and ours again after it
    // (Windows's dup2 gives 0, not the descriptor, when it succeeds). They
    // are binary, as the program makes its own: a descriptor in text mode
    // would end each line of standard error with CR LF.
    const int saved[3] = {dup(0), dup(1), dup(2)};
    const int in = open(in_path.c_str(), O_RDONLY | O_BINARY),
              out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644),
              err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    EXPECT_TRUE(in >= 0 && out >= 0 && err >= 0 && dup2(in, 0) >= 0 && dup2(out, 1) >= 0 && dup2(err, 2) >= 0);
    if (before != nullptr) before();
    const TableRequest request = {file, base_dir, nullptr, command == Command::kDryRun};
    Outcome o;
    o.code = command == Command::kExport  ? RunExport(request)
             : command == Command::kCheck ? RunCheck(nullptr, false)
                                          : RunImport(request);
    (void)std::fflush(nullptr);
    for (int fd = 0; fd < 3; ++fd) {
      EXPECT_GE(dup2(saved[fd], fd), 0);
      close(saved[fd]);
    }
    for (int fd : {in, out, err}) close(fd);
#endif
    o.out = ReadBytes(out_path);
    o.err = ReadBytes(err_path);
    return o;
  }

  // The table of the monster file as it is now.
  std::string Export() {
    Outcome o = Run(Command::kExport, nullptr);
    EXPECT_EQ(o.code, 0) << o.err;
    return o.out;
  }

  Outcome Import(const std::string& csv) { return Run(Command::kImport, "-", csv); }
};

std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

std::string GlyphsOf(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) s += Cp437Utf8(c);
  return s;
}

// ===== Hostile monster files ===============================================

// Every byte of every record from a fixed sequence: texts with any byte,
// length bytes up to 255, numbers anywhere in 32 bits, tails of leftovers.
std::string NoiseFile(std::uint32_t seed, int records) {
  std::string bytes(static_cast<std::size_t>(records) * kMonsterRecordSize, '\0');
  for (char& c : bytes) c = static_cast<char>(Next(seed));
  return bytes;
}

// Each text holds the codes 0 to 255 in turn, every slot starting further on.
std::string AllCodesFile() {
  std::string bytes = MakeMonsterFile();
  int code = 0;
  for (int k = 0; k < kMonsterSlots; ++k) {
    char* r = bytes.data() + k * kMonsterRecordSize;
    for (auto [offset, capacity] : {std::pair{kNameOffset, kNameCapacity},
                                    {kWeaponOffset, kWeaponCapacity},
                                    {kDeathOffset, kDeathCapacity}}) {
      r[offset] = static_cast<char>(capacity);
      for (int i = 1; i <= capacity; ++i) r[offset + i] = static_cast<char>(code++ % 256);
    }
  }
  return bytes;
}

// Length bytes of 255 and numbers at and past the ends of the stored range.
std::string ExtremesFile() {
  std::string bytes = MakeMonsterFile();
  const std::int32_t numbers[] = {INT32_MIN, -1, 0, 32001, INT32_MAX, 1, 32000};
  for (int k = 0; k < kMonsterSlots; ++k) {
    char* r = bytes.data() + k * kMonsterRecordSize;
    for (int offset : {kNameOffset, kWeaponOffset, kDeathOffset}) r[offset] = static_cast<char>(0xFF);
    int n = 0;
    for (int offset : {kStrengthOffset, kGoldOffset, kExperienceOffset, kHitPointsOffset}) {
      auto v = static_cast<std::uint32_t>(numbers[(k + n++) % 7]);
      for (int i = 0; i < 4; ++i) r[offset + i] = static_cast<char>(v >> (8 * i));
    }
  }
  return bytes;
}

struct FileCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const FileCase kFileCases[] = {
    {"Sample", MakeMonsterFile()},
    {"EveryCodeInTheTexts", AllCodesFile()},
    {"LengthBytesOf255AndNumbersOutOfRange", ExtremesFile()},
    {"Noise", NoiseFile(7, kMonsterSlots)},
    {"NoiseWithRecordsPast132", NoiseFile(11, kMonsterSlots + 2) + "xyz"},
};

class RoundTrip : public TableCommandTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RoundTrip, TheUnchangedTableLeavesTheFileByteIdentical) {
  const std::string& old_bytes = GetParam().bytes;
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  const ino_t inode = Inode("VENEMY.DAT");
  Outcome exported = Run(Command::kExport, nullptr);
  ASSERT_EQ(exported.code, 0) << exported.err;
  const bool longer = old_bytes.size() > kSampleRecordCount * kSampleRecordSize;
  EXPECT_EQ(exported.err.find("more than 132 records") != std::string::npos, longer) << exported.err;

  Outcome imported = Import(exported.out);
  EXPECT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "");
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
  EXPECT_EQ(Inode("VENEMY.DAT"), inode) << "nothing to change: nothing saved";

  // The same table again through a file, and once more, gives the same bytes.
  ASSERT_EQ(Run(Command::kExport, "table.csv").code, 0);
  EXPECT_EQ(ReadBytes("table.csv"), exported.out);
  EXPECT_EQ(Run(Command::kImport, "table.csv").code, 0);
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
}

TEST_P(RoundTrip, AChangeToOneFieldLeavesEveryOtherByteOfTheFile) {
  const std::string& old_bytes = GetParam().bytes;
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  std::string csv = "slot,gold\r\n";
  for (int k = 1; k <= kMonsterSlots; ++k) csv += std::to_string(k) + "," + std::to_string(k * 7) + "\r\n";
  Outcome o = Import(csv);
  ASSERT_EQ(o.code, 0) << o.err;
  std::string want = old_bytes.substr(0, kSampleRecordCount * kSampleRecordSize);
  for (int k = 1; k <= kMonsterSlots; ++k) {
    const auto gold = static_cast<std::uint32_t>(k * 7);
    for (int i = 0; i < 4; ++i)
      want[(k - 1) * kMonsterRecordSize + kGoldOffset + i] = static_cast<char>(gold >> (8 * i));
  }
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), want);
  const bool longer = old_bytes.size() > want.size();
  EXPECT_EQ(o.err.find("drops those past 132") != std::string::npos, longer) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ===== Tables as spreadsheets write them ===================================

struct Writer {
  const char* name;
  const char* start;     // written before the table
  const char* line_end;  // after each line
  bool quote_all;        // every field in quotes; else only those that need them
  const char* below;     // what the spreadsheet leaves under the table
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

const Writer kWriters[] = {
    {"LfNoQuotes", "", "\n", false, ""},
    {"CrLfAllQuoted", "", "\r\n", true, ""},
    {"BomLfAllQuoted", "\xEF\xBB\xBF", "\n", true, "\n\n"},
    {"BomCrLfEmptyRowsBelow", "\xEF\xBB\xBF", "\r\n", false, ",,,,,,,\r\n,,,,,,,\r\n"},
};

std::string Field(const std::string& text, bool quote_all) {
  bool needs = text.find_first_of(",\"") != std::string::npos;
  if (!quote_all && !needs) return text;
  std::string s = "\"";
  for (char c : text) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

// The sample table written by a spreadsheet of its own kind, with slot 3's
// name and slot 10's gold changed, and the rows in another order.
std::string SpreadsheetTable(const Writer& w) {
  std::string csv = w.start;
  const char* columns[] = {"slot", "name", "weapon", "strength", "gold", "hit_points", "experience", "death"};
  for (int c = 0; c < 8; ++c) csv += (c ? "," : "") + Field(columns[c], w.quote_all);
  csv += w.line_end;
  for (int k = kMonsterSlots; k >= 1; --k) {
    SampleMonster m = SampleMonsterAt(k);
    if (k == 3) m.name = "Bog \"Toad\", the \xB0 one";
    if (k == 10) m.gold = 1234;
    const std::string fields[] = {std::to_string(k),
                                  GlyphsOf(m.name),
                                  GlyphsOf(m.weapon),
                                  std::to_string(m.strength),
                                  std::to_string(m.gold),
                                  std::to_string(m.hit_points),
                                  std::to_string(m.experience),
                                  GlyphsOf(m.death)};
    for (int c = 0; c < 8; ++c) csv += (c ? "," : "") + Field(fields[c], w.quote_all);
    csv += w.line_end;
  }
  return csv + w.below;
}

class Spreadsheet : public TableCommandTest, public ::testing::WithParamInterface<Writer> {};

TEST_P(Spreadsheet, ItsTableImportsAndStoresTheChangesAsTheEditorDoes) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  // What the editor writes after the same two edits.
  ClearMonsterTable();
  LoadMonsters();
  SetRecordText(MonsterSlot(3), MonsterField::kName, Str("Bog \"Toad\", the \xB0 one"));
  SetRecordNumber(MonsterSlot(10), MonsterField::kGold, 1234);
  SaveMonsters();
  const std::string want = ReadBytes("VENEMY.DAT");
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));

  Outcome o = Import(SpreadsheetTable(GetParam()));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), want);
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Writers, Spreadsheet, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

#if RUNS_IN_A_CHILD
// ===== What an import changes ==============================================

struct Stamp {
  ino_t inode;
  timespec modified, changed;
  bool operator==(const Stamp& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

Stamp StampOf(const char* path) {
  struct stat st {};
  EXPECT_EQ(stat(path, &st), 0);
  return {st.st_ino, st.st_mtim, st.st_ctim};
}

// One line as the CSV writer writes it.
std::string CsvRow(const std::vector<std::string>& fields) {
  static CsvLine line;
  CsvStartLine(line);
  for (const std::string& f : fields) CsvAddField(line, f);
  CsvEndLine(line);
  return std::string(CsvLineView(line));
}

TEST_F(TableCommandTest, ADryRunListsTheChangesAsTheImportWouldMakeThemAndTouchesNothing) {
  const std::string old_bytes = MakeMonsterFile();
  const SampleMonster three = SampleMonsterAt(3), seven = SampleMonsterAt(7), nine = SampleMonsterAt(9);
  struct Case {
    const char* name;
    std::string csv;
    std::string changes;  // after the header
    const char* would;    // the dry run's summary
    const char* did;      // the import's
  } cases[] = {
      {"ThreeFieldsOfTwo",
       "slot,name,gold\r\n" + CsvRow({"3", "Bog \"Toad\", \u2591", "5"}) +
           CsvRow({"7", GlyphsOf(seven.name), "1234"}) +
           CsvRow({"9", GlyphsOf(nine.name), std::to_string(nine.gold)}),
       CsvRow({"3", "name", GlyphsOf(three.name), "Bog \"Toad\", \u2591"}) +
           CsvRow({"3", "gold", std::to_string(three.gold), "5"}) +
           CsvRow({"7", "gold", std::to_string(seven.gold), "1234"}),
       "vmonedit: 3 fields would change in 2 monsters\n", "vmonedit: 3 fields changed in 2 monsters\n"},
      {"OneField", "slot,death\n4,\n", CsvRow({"4", "death", GlyphsOf(SampleMonsterAt(4).death), ""}),
       "vmonedit: 1 field would change in 1 monster\n", "vmonedit: 1 field changed in 1 monster\n"},
      {"Nothing", "slot,gold\n9," + std::to_string(nine.gold) + "\n", "", "vmonedit: nothing would change\n",
       "vmonedit: nothing changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "VENEMY.DAT", long_ago, 0), 0);
    const Stamp before = StampOf("VENEMY.DAT");
    Outcome dry = Run(Command::kDryRun, "-", c.csv);
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(dry.out, "slot,field,old,new\r\n" + c.changes);
    EXPECT_EQ(dry.err, c.would);
    EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
    EXPECT_TRUE(StampOf("VENEMY.DAT") == before) << "inode and times";
    EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});

    Outcome done = Import(c.csv);
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, c.did);
    EXPECT_EQ(ReadBytes("VENEMY.DAT") == old_bytes, c.changes.empty());
  }
}

TEST_F(TableCommandTest, ADryRunChecksAsTheImportDoes) {
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  Outcome bad = Run(Command::kDryRun, "-", "slot,gold\n1,47.0\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "-:2: gold: not a whole number: 47.0\nvmonedit: 1 error; VENEMY.DAT is left as it was\n");

  // Without a monster file: every field is new, and nothing is made.
  const std::string table = Export();
  ASSERT_EQ(unlink("VENEMY.DAT"), 0);
  Outcome fresh = Run(Command::kDryRun, "-", table);
  EXPECT_EQ(fresh.code, 0) << fresh.err;
  EXPECT_EQ(fresh.err, "vmonedit: VENEMY.DAT would be made with 132 monsters\n");
  EXPECT_EQ(fresh.out.rfind("slot,field,old,new\r\n1,name,," + GlyphsOf(SampleMonsterAt(1).name) + "\r\n", 0),
            0u)
      << fresh.out.substr(0, 80);
  EXPECT_EQ(Listing(), std::set<std::string>{});
  Outcome missing = Import("slot,gold\n1,5\n");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find(" errors; there is no VENEMY.DAT in the current directory, and none is made\n"),
            std::string::npos)
      << missing.err;
}

// The lock is not held while a table is awaited on a pipe; a save made in
// that time is found when the import comes to save, and is kept.
TEST_F(TableCommandTest, AnImportWaitingOnItsTableHoldsNoLockAndKeepsASaveMadeMeanwhile) {
  const std::string old_bytes = MakeMonsterFile();
  for (const bool saved_meanwhile : {false, true}) {
    SCOPED_TRACE(saved_meanwhile ? "saved meanwhile" : "left alone");
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
    int table[2];
    ASSERT_EQ(pipe(table), 0);
    const std::string err_path = root_ + "/stderr.txt";
    (void)std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(table[1]);
      dup2(table[0], 0);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      std::_Exit(RunImport(TableRequest{"-", AT_FDCWD, nullptr, false}));
    }
    // Once the first bytes are taken the monster file has been read.
    const std::string head = "slot,gold\n";
    ASSERT_EQ(write(table[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
    int unread = 1;
    for (int tries = 0; tries < 2000 && unread > 0; ++tries) {
      ASSERT_EQ(ioctl(table[0], FIONREAD, &unread), 0);
      if (unread > 0) usleep(1000);
    }
    ASSERT_EQ(unread, 0);
    long holder = 0;
    EXPECT_TRUE(TakeEditLock(kMonsterFileName, holder)) << "held by " << holder;
    std::string edited = old_bytes;
    edited[kGoldOffset] = 9;
    if (saved_meanwhile) {
      ASSERT_TRUE(WriteBytes("VENEMY.DAT", edited));
    }
    ReleaseEditLock();
    const std::string rest = "2,777\n";
    ASSERT_EQ(write(table[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(table[1]);
    close(table[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (saved_meanwhile) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(ReadBytes(err_path),
                "vmonedit: VENEMY.DAT changed while the table was read; it is left as it was\n");
      EXPECT_EQ(ReadBytes("VENEMY.DAT"), edited);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(ReadBytes(err_path), "vmonedit: 1 field changed in 1 monster\n");
    }
  }
}

#endif  // RUNS_IN_A_CHILD

// ===== A new monster file ==================================================

TEST_F(TableCommandTest, AMissingFileIsMadeFromATableOfEverySlot) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  const std::string csv = Export();
  ASSERT_EQ(unlink("VENEMY.DAT"), 0);

  Outcome partial = Import(csv.substr(0, csv.size() / 2));
  EXPECT_EQ(partial.code, 1);
  EXPECT_NE(partial.err.find("a new monster file needs all 132"), std::string::npos) << partial.err;
  EXPECT_EQ(Listing(), std::set<std::string>{}) << "nothing is created";

  Outcome whole = Import(csv);
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_EQ(whole.err, "vmonedit: VENEMY.DAT made with 132 monsters\n");
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), MakeMonsterFile());
}

// ===== Refusals ============================================================

TEST_F(TableCommandTest, ABadTableIsReportedLineByLineAndTouchesNothing) {
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  const ino_t inode = Inode("VENEMY.DAT");
  ASSERT_TRUE(WriteBytes("bad.csv", "slot,gold,name\r\n1,5,ok\r\n2,0,ok\r\n3,7,\"x\ty\"\r\n"));
  Outcome o = Run(Command::kImport, "bad.csv");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "bad.csv:3: gold: 0 is outside 1 to 32000\n"
            "bad.csv:4: name: character 2, U+0009, is not a glyph of the PC character set\n"
            "vmonedit: 2 errors; VENEMY.DAT is left as it was\n");
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
  EXPECT_EQ(Inode("VENEMY.DAT"), inode);
}

#if RUNS_IN_A_CHILD
TEST_F(TableCommandTest, ExportNeedsAMonsterFileAndNeverWritesOverIt) {
  Outcome missing = Run(Command::kExport, "-");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "vmonedit: there is no VENEMY.DAT in the current directory; nothing to export\n");

  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("venemy.dat", old_bytes));
  ASSERT_EQ(symlink("venemy.dat", "link.csv"), 0);
  for (const char* target : {"VENEMY.DAT", "./venemy.dat", "link.csv"}) {
    Outcome o = Run(Command::kExport, target);
    EXPECT_EQ(o.code, 1) << target;
    EXPECT_NE(o.err.find("is the monster file itself"), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes("venemy.dat"), old_bytes) << target;
  }
}

TEST_F(TableCommandTest, ExportOnlyReadsSoAFileThatMayNotBeWrittenExports) {
  const std::string bytes = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", bytes));
  ASSERT_EQ(chmod("VENEMY.DAT", 0444), 0);
  Outcome o = Run(Command::kExport, "-", "", DropPrivileges);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 5), "slot,");
  // An import still needs to write it.
  Outcome in = Run(Command::kImport, "-", "slot,gold\n1,5\n", DropPrivileges);
  EXPECT_EQ(in.code, 5);
  const std::size_t end = in.err.find('\n') + 1;
  EXPECT_TRUE(IsRuntimeErrorLine(in.err.substr(0, end), 5)) << in.err;
  EXPECT_EQ(
      in.err.substr(end),
      "vmonedit: VENEMY.DAT: Permission denied (opening it to read and write); --export reads a read-only "
      "file\n");
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), bytes);
}

TEST_F(TableCommandTest, ARelativeTableNameIsTakenFromWhereTheCommandWasGiven) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  const int base = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  ASSERT_EQ(Run(Command::kExport, "t.csv", "", nullptr, base).code, 0);
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
  EXPECT_EQ(ReadBytes(root_ + "/t.csv").rfind("slot,name,", 0), 0u);
  ASSERT_TRUE(WriteBytes(root_ + "/t.csv", "slot,gold\n2,999\n"));
  Outcome o = Run(Command::kImport, "t.csv", "", nullptr, base);
  EXPECT_EQ(o.code, 0) << o.err;
  ClearMonsterTable();
  LoadMonsters();
  EXPECT_EQ(RecordGold(MonsterSlot(2)), 999);
  close(base);
}

// The import is refused beside an editor; the commands that only read are
// too where the system has no locks of an open file, and elsewhere read the
// file as it is.
TEST_F(TableCommandTest, AnImportIsRefusedWhileAnEditorHoldsTheFileAndReadersAreNot) {
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  (void)std::fflush(nullptr);
  pid_t editor = fork();
  if (editor == 0) {
    long holder = 0;
    char ok = TakeEditLock(kMonsterFileName, holder) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) std::_Exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  const std::string refusal = "vmonedit: VENEMY.DAT is being edited " + LockHolderWords(editor);

  Outcome exported = Run(Command::kExport, "-");
  Outcome imported = Import("slot,gold\n1,5\n");
  Outcome dry = Run(Command::kDryRun, "-", "slot,gold\n1,5\n");
  Outcome checked = Run(Command::kCheck, nullptr);
  kill(editor, SIGKILL);
  waitpid(editor, nullptr, 0);
  EXPECT_EQ(imported.code, 1);
  EXPECT_EQ(imported.err.rfind(refusal, 0), 0u) << imported.err;
  const Outcome alone[] = {Run(Command::kExport, "-"), Run(Command::kDryRun, "-", "slot,gold\n1,5\n"),
                           Run(Command::kCheck, nullptr)};
  const Outcome* beside[] = {&exported, &dry, &checked};
  for (int i = 0; i < 3; ++i) {
    const Outcome& o = *beside[i];
    if (kReadersBesideAnEditor) {
      EXPECT_EQ(o.code, alone[i].code) << o.err;
      EXPECT_EQ(o.out, alone[i].out);
      EXPECT_EQ(o.err, alone[i].err);
    } else {
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err.rfind(refusal, 0), 0u) << o.err;
    }
  }
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
  EXPECT_EQ(alone[0].code, 0) << "the lock ended with the editor";
}

// ===== Failures of the files ===============================================

void LimitFileSize() {
  (void)std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 5000;  // part of the way through a table or a monster file
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(TableCommandTest, ASaveThatFailsDuringAnImportLeavesTheOldFileWhole) {
  // Slot 100 lies past the limit, so that a save in place fails too; a
  // second hard link sends the save in place.
  for (bool in_place : {false, true}) {
    // A build that rewrites every file in place has no replacing save.
    if (!in_place && !kSavesReplaceFiles) continue;
    SCOPED_TRACE(in_place ? "in place" : "replaced");
    const std::string old_bytes = MakeMonsterFile();
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
    std::set<std::string> names = {"VENEMY.DAT"};
    if (in_place) {
      ASSERT_EQ(link("VENEMY.DAT", "second.dat"), 0);
      names.insert("second.dat");
    }
    Outcome o = Run(Command::kImport, "-", "slot,strength\n100,321\n", LimitFileSize);
    EXPECT_EQ(o.code, 101);
    EXPECT_EQ(o.out, "") << "standard output may carry a table: the failure line goes to standard error";
    const std::size_t end = o.err.find('\n') + 1;
    EXPECT_TRUE(IsRuntimeErrorLine(o.err.substr(0, end), 101)) << o.err;
    EXPECT_EQ(o.err.substr(end).rfind("vmonedit: VENEMY.DAT: ", 0), 0u) << o.err;
    EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
    EXPECT_EQ(Listing(), names);
    if (in_place) {
      EXPECT_EQ(ReadBytes("second.dat"), old_bytes);
      EXPECT_EQ(unlink("second.dat"), 0);
    }
  }
}

TEST_F(TableCommandTest, AFailedTableIsNamedWithItsReasonAndTheMonsterFileKeepsItsRuntimeErrors) {
  const std::string old_bytes = MakeMonsterFile();
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_TRUE(WriteBytes("old.csv", "an old table"));
  ASSERT_EQ(chmod("old.csv", 0640), 0);
  const std::set<std::string> names = {"VENEMY.DAT", "folder", "old.csv"};
  struct Failure {
    Command command;
    const char* file;
    void (*before)();
    const char* err;
  } failures[] = {
      {Command::kImport, "missing.csv", nullptr, "vmonedit: missing.csv: No such file or directory\n"},
      {Command::kImport, "folder", nullptr, "vmonedit: folder: Is a directory\n"},
      {Command::kDryRun, "missing.csv", nullptr, "vmonedit: missing.csv: No such file or directory\n"},
      {Command::kExport, "folder", nullptr, "vmonedit: folder: Is a directory\n"},
      {Command::kExport, "nowhere/x.csv", nullptr, "vmonedit: nowhere/x.csv: No such file or directory\n"},
      // A full disk, or a limit, part of the way through: nothing cut short is left in its place.
      {Command::kExport, "big.csv", LimitFileSize, "vmonedit: big.csv: File too large\n"},
      {Command::kExport, "old.csv", LimitFileSize, "vmonedit: old.csv: File too large\n"},
      {Command::kExport, "/dev/full", nullptr, "vmonedit: /dev/full: No space left on device\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.file);
    Outcome o = Run(f.command, f.file, "", f.before);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, f.err);
    EXPECT_EQ(Listing(), names);
    EXPECT_EQ(ReadBytes("old.csv"), "an old table");
  }
  // A table that replaces another keeps its permissions.
  ASSERT_EQ(Run(Command::kExport, "old.csv").code, 0);
  struct stat st;
  ASSERT_EQ(stat("old.csv", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadBytes("old.csv").rfind("slot,name,", 0), 0u);

  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes.substr(0, 100 * kMonsterRecordSize)));
  Outcome short_file = Run(Command::kExport, "-");
  EXPECT_EQ(short_file.code, 100);
  EXPECT_EQ(short_file.out, "");
  const std::size_t end = short_file.err.find('\n') + 1;
  EXPECT_TRUE(IsRuntimeErrorLine(short_file.err.substr(0, end), 100)) << short_file.err;
  EXPECT_EQ(short_file.err.substr(end),
            "vmonedit: VENEMY.DAT: 23,900 bytes hold 100 whole records; a monster file has 132\n");
}

// The new table takes the place of the file a link leads to; the link stays.
TEST_F(TableCommandTest, AnExportThroughASymbolicLinkReplacesTheFileItLeadsTo) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  ASSERT_EQ(mkdir("tables", 0755), 0);
  ASSERT_TRUE(WriteBytes("tables/real.csv", "old"));
  ASSERT_EQ(symlink("tables/real.csv", "link.csv"), 0);
  ASSERT_EQ(symlink("link.csv", "link2.csv"), 0);
  ASSERT_EQ(Run(Command::kExport, "link2.csv").code, 0);
  struct stat st;
  ASSERT_EQ(lstat("link.csv", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat("link2.csv", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes("tables/real.csv"), Export());
  EXPECT_EQ(Listing("tables"), std::set<std::string>{"real.csv"});
}

// An export that waits for a slow reader holds no lock: a pipe of one page
// is full while the export is still writing, and that is after the lock.
TEST_F(TableCommandTest, AnExportWaitingForItsReaderHoldsNoLock) {
#ifndef F_SETPIPE_SZ
  GTEST_SKIP() << "a pipe's size cannot be set on this system (no F_SETPIPE_SZ)";
#else
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  const std::string table = Export();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int page = fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(page, 0);
  ASSERT_LT(static_cast<std::size_t>(page), table.size());
  (void)std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    std::_Exit(RunExport(TableRequest{nullptr, AT_FDCWD, nullptr, false}));
  }
  close(pipe_fds[1]);
  int unread = 0;
  for (int tries = 0; tries < 2000 && unread < page; ++tries) {
    ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &unread), 0);
    if (unread < page) usleep(1000);
  }
  ASSERT_EQ(unread, page);
  long holder = 0;
  EXPECT_TRUE(TakeEditLock(kMonsterFileName, holder)) << "held by " << holder;
  ReleaseEditLock();
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, table);
#endif
}

void BlockPipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// As cat and sort end: by SIGPIPE, or where it is blocked with 0, and in
// either case without a word.
TEST_F(TableCommandTest, AReaderThatWentAwayEndsTheExportQuietly) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
  for (void (*before)() : {static_cast<void (*)()>(nullptr), BlockPipeSignal}) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);  // no reader at all, before the first byte is written
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], 1);
      int err = open((root_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      (void)std::signal(SIGPIPE, SIG_IGN);  // as some shells and runners leave it
      if (before != nullptr) before();
      std::_Exit(RunExport(TableRequest{nullptr, AT_FDCWD, nullptr, false}));
    }
    close(pipe_fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (before == nullptr) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(ReadBytes(root_ + "/stderr.txt"), "");
  }
}
#endif  // RUNS_IN_A_CHILD

}  // namespace
