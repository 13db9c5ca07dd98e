// Every file call of an export to a file failed in turn, and the export
// killed as it enters each one in turn, on each way its new file can be
// made, replacing a table and making one: the table is the old one or the
// new one whole, and a failure of the table is named with its reason. This
// file links injected_fileops, which counts the calls and fails or kills at
// the one chosen.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dosfile/newfile.h"
#include "table/tablecommand.h"
#include "tests/support/injected_fileops.h"
#include "tests/support/injected_scratch_dir.h"
#include "tests/support/scratch_dir.h"

namespace {

// How the export's new file is made.
enum class Way { kUnnamed, kNamed, kNoNaming };

struct ExportCase {
  const char* tag;  // the test's name
  Way way;
  bool replaces;  // an old table of that name is there
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.tag; }

constexpr ExportCase kCases[] = {
    {"UnnamedReplacing", Way::kUnnamed, true},
    {"UnnamedNew", Way::kUnnamed, false},
    {"NamedReplacing", Way::kNamed, true},
    {"UnnamedThatCannotBeNamedReplacing", Way::kNoNaming, true},
};

constexpr const char* kTable = "table.csv";
constexpr const char* kOldTable = "an old table";

// EINTR without a break is made again, and goes through.
constexpr int kErrors[] = {EIO, ENOSPC, EACCES, EINTR};

struct Outcome {
  bool hit;                     // the chosen call was reached
  int code;                     // the exit code, or -1 when killed
  std::string err;              // standard error
  std::string table;            // the table's bytes afterwards; "-" when there is none
  std::set<std::string> names;  // the directory afterwards
  std::string what;             // the call failed or killed at
};

class ExportFaultTest : public InjectedScratchDirTest, public ::testing::WithParamInterface<ExportCase> {
 protected:
  void SetUp() override {
    InjectedScratchDirTest::SetUp();
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", MakeMonsterFile()));
    // The table the export writes, made with nothing failed and no table there.
    Outcome o = Run(0, 0, 0);
    ASSERT_EQ(o.code, 0) << o.err;
    new_table_ = o.table;
    ASSERT_EQ(new_table_.rfind("slot,name,", 0), 0u);
  }

  // One export in a child, with call fail_at failed with `error` (or the
  // child killed at kill_at), from the old table or none.
  Outcome Run(int fail_at, int error, int kill_at) {
    for (const std::string& name : Listing())
      if (name != "VENEMY.DAT") (void)std::remove(name.c_str());
    if (GetParam().replaces) {
      EXPECT_TRUE(WriteBytes(kTable, kOldTable));
      EXPECT_EQ(chmod(kTable, 0640), 0);
    }
    *injection = Injection{};
    injection->fail_at = fail_at;
    injection->kill_at = kill_at;
    injection->error = error;
    injection->no_tmpfile = GetParam().way == Way::kNamed;
    injection->no_naming = GetParam().way == Way::kNoNaming;
    const std::string err_path = root_ + "/stderr.txt";
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(err, 2) < 0) std::_Exit(97);
      injection->armed = true;
      const int code = RunExport(TableRequest{kTable, AT_FDCWD, nullptr, false});
      (void)std::fflush(nullptr);
      std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.hit = injection->hit;
    o.what = injection->what;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = ReadBytes(err_path);
    o.table = access(kTable, F_OK) == 0 ? ReadBytes(kTable) : "-";
    o.names = Listing();
    return o;
  }

  // The calls an export makes when nothing fails, [1] to [made].
  std::vector<std::string> Trace() {
    Run(0, 0, 0);
    const int made = injection->calls;
    EXPECT_LE(made, kMostInjectedCalls);
    std::vector<std::string> trace(made + 2);  // [0] and [made + 1] stay empty: no call there
    for (int i = 1; i <= made && i <= kMostInjectedCalls; ++i) trace[i] = injection->trace[i - 1];
    return trace;
  }

  // The monster file is read a record a call: the first two and the last
  // of such a run stand for the rest, which take the same road. The table's
  // own calls are those after the monster file's close and the lock's,
  // from table_from on.
  std::vector<int> Points() {
    const std::vector<std::string> trace = Trace();
    const int made = static_cast<int>(trace.size()) - 2;
    for (int i = 1; i <= made; ++i)
      if (trace[i] == "pread") table_from_ = i + 3;
    EXPECT_GT(table_from_, 0) << "the monster file is read";
    std::vector<int> points;
    for (int i = 1; i <= made; ++i)
      if (!(trace[i] == trace[i - 1] && trace[i] == trace[i < 2 ? 0 : i - 2] && trace[i] == trace[i + 1]))
        points.push_back(i);
    return points;
  }

  std::string OldTable() const { return GetParam().replaces ? kOldTable : "-"; }

  // The directory holds the monster file, the table where there is one, and
  // nothing else.
  std::set<std::string> WantNames(const Outcome& o) const {
    std::set<std::string> want = {"VENEMY.DAT"};
    if (o.table != "-") want.insert(kTable);
    return want;
  }

  std::string new_table_;
  int table_from_ = 0;  // the first of the table's own calls
};

TEST_P(ExportFaultTest, EveryCallFailedInTurnLeavesTheOldTableOrTheNewAndSaysWhy) {
  const std::vector<int> points = Points();
  int runs = 0;
  for (int error : kErrors) {
    for (int fail_at : points) {
      Outcome o = Run(fail_at, error, 0);
      ++runs;
      SCOPED_TRACE(std::string(std::strerror(error)) + " at call " + std::to_string(fail_at) + " (" + o.what +
                   ")");
      ASSERT_TRUE(o.hit);
      EXPECT_TRUE(o.table == OldTable() || o.table == new_table_) << o.table.size() << " bytes";
      EXPECT_EQ(o.names, WantNames(o));
      if (o.code == 0) {
        // A retried call, or another way to make the file.
        EXPECT_EQ(o.table, new_table_);
        EXPECT_EQ(o.err, "");
      } else if (fail_at >= table_from_) {
        EXPECT_EQ(o.code, 1);
        const std::string said = std::string("vmonedit: ") + kTable + ": " + std::strerror(error);
        // A new file refused beside an old table the user may write: the
        // line gives the command that writes over the old one.
        const std::string over =
            said +
            ": its directory takes no new file, which an export makes first; to write over "
            "the file itself: vmonedit --export - > " +
            kTable + "\n";
        const bool may_tell_over = error == EACCES && GetParam().replaces && o.what == "openat";
        EXPECT_EQ(o.err, may_tell_over && o.err == over ? over : said + "\n");
      } else {
        // The monster file's own failures are told in their own words, and
        // the table is not touched.
        EXPECT_NE(o.err, "");
        EXPECT_EQ(o.err.find(kTable), std::string::npos) << o.err;
        EXPECT_EQ(o.table, OldTable());
      }
      if (o.table == new_table_ && GetParam().replaces) {
        struct stat st {};
        ASSERT_EQ(stat(kTable, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old table's permissions";
      }
      if (HasFailure()) return;
    }
  }
  RecordProperty("calls", static_cast<int>(Trace().size()) - 2);
  RecordProperty("table_calls", static_cast<int>(Trace().size()) - 1 - table_from_);
  RecordProperty("runs", runs);
}

// A kill leaves the old table or the new one; a named temporary file, if
// the kill came while one was there, is all that may be left beside it.
TEST_P(ExportFaultTest, AKillAtEveryCallLeavesTheOldTableOrTheNew) {
  int kills = 0, left = 0;
  for (int kill_at : Points()) {
    Outcome o = Run(0, 0, kill_at);
    ++kills;
    SCOPED_TRACE("killed at call " + std::to_string(kill_at) + " (" + o.what + ")");
    ASSERT_TRUE(o.hit);
    EXPECT_EQ(o.code, -1);
    EXPECT_TRUE(o.table == OldTable() || o.table == new_table_) << o.table.size() << " bytes";
    std::set<std::string> beside = o.names;
    for (const std::string& name : WantNames(o)) beside.erase(name);
    for (const std::string& name : beside) EXPECT_TRUE(IsNewFileTemporaryOf(name.c_str(), kTable)) << name;
    left += beside.empty() ? 0 : 1;
    if (HasFailure()) return;
  }
  RecordProperty("kills", kills);
  RecordProperty("left_a_temporary", left);
}

std::string CaseName(const ::testing::TestParamInfo<ExportCase>& info) { return info.param.tag; }
INSTANTIATE_TEST_SUITE_P(Ways, ExportFaultTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
