// The DOS file layer: failure numbers and the failure line, record reads and
// the end test, and the save that replaces a file whole or, where it must,
// in place.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
// Death tests whose child is a fork, so that its output comes back here;
// file modes, owners, links, FIFOs, limits and timer signals: the cases that
// need POSIX's stand behind this check.
#if __has_include(<sys/wait.h>)
#define POSIX_FILES 1
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#endif

#include "dosfile/dosfile.h"
#include "dosfile/trust.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs the layer in a scratch directory: reset, end test, read and close for reading, rewrite,
// write and close for saving. Only the opening call names the file, so the later ones work on the
// file the layer holds open. A failure ends the process with its number as exit code, so failing
// calls run in a child and the parent checks the code, and mostly the caught output too. Sample
// record numbers tell old contents from new, and kHere is the place each failure line must show,
// as 0ABC:0123.
constexpr DosPlace kHere = {0x0ABC, 0x0123};
const ShortString kName = Str("VENEMY.DAT");

// A whole save through the layer: records first .. first+count-1.
void SaveRecords(int first, int count) {
  DosRewrite(kName, kHere);
  // Tests compare the saved file with RecordsFrom, so SampleRecord(k) has to hold the same bytes
  // as EncodeMonster(SampleMonsterAt(k)).
  for (int k = first; k < first + count; ++k) DosWrite(SampleRecord(k).bytes, kHere);
  DosClose(kHere);
}

// ===== Failure numbers and the line ========================================

TEST(DosErrorNumber, MapsEachErrnoThroughTheOneTable) {
  struct Case {
    int error;
    DosAccess access;
    int want;
  } cases[] = {
      {ENOENT, DosAccess::kOther, 2},     {ENOTDIR, DosAccess::kOther, 3},
      {ELOOP, DosAccess::kOther, 3},      {ENAMETOOLONG, DosAccess::kOther, 3},
      {EMFILE, DosAccess::kOther, 4},     {ENFILE, DosAccess::kOther, 4},
      {EACCES, DosAccess::kOther, 5},     {EPERM, DosAccess::kWriting, 5},
      {EISDIR, DosAccess::kOther, 5},     {EBUSY, DosAccess::kOther, 5},
      {EROFS, DosAccess::kWriting, 150},  {ENOSPC, DosAccess::kWriting, 101},
      {EDQUOT, DosAccess::kWriting, 101}, {EFBIG, DosAccess::kWriting, 101},
      {ENOSPC, DosAccess::kOther, 101},   {EIO, DosAccess::kWriting, 160},
      {EIO, DosAccess::kReading, 161},    {EIO, DosAccess::kOther, 162},
      {EINVAL, DosAccess::kOther, 162},   {ENXIO, DosAccess::kOther, 162},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorNumber(c.error, c.access), c.want) << std::strerror(c.error);
}

// ===== Which links are followed ============================================

#ifdef S_ISVTX  // a system with sticky directories
TEST(MayFollowLink, TheUsersAndRootsAlwaysAnothersToHisOwnAndTheKernelsRuleInSharedStickyDirectories) {
  enum Who { kMe, kRoot, kOther, kThird, kNoOne };
  const uid_t me = geteuid();
  const uid_t other = me == 4242 ? 4343 : 4242, third = other + 1;
  auto uid = [&](Who w) { return w == kMe ? me : w == kRoot ? 0 : w == kOther ? other : third; };
  struct Case {
    const char* name;
    Who link;       // the link's owner
    mode_t dir;     // its directory's mode
    Who dir_owner;  //   and owner
    Who leads_to;   // the owner of the file it ends at; kNoOne: it leads to nothing
    bool want;      // followed
    bool as_root;   // the answer when the user is root, where that differs
  } cases[] = {
      {"the user's own", kMe, 0755, kOther, kThird, true, true},
      {"root's", kRoot, 0755, kOther, kThird, true, true},
      {"another's to his own file", kOther, 0755, kThird, kOther, true, true},
      {"another's to a third's file", kOther, 0755, kThird, kThird, false, false},
      {"another's to root's file", kOther, 0755, kThird, kRoot, false, false},
      {"another's to nothing", kOther, 0755, kThird, kNoOne, false, false},
      {"the user's own to nothing", kMe, 0755, kOther, kNoOne, true, true},
      {"another's own file, in a directory all may write", kOther, 0777, kThird, kOther, true, true},
      {"another's own file, in a sticky directory all may write", kOther, 01777, kThird, kOther, false, false},
      {"the directory owner's, in his sticky one", kOther, 01777, kOther, kOther, true, true},
      {"another's own file, sticky but only the group writes", kOther, 01775, kThird, kOther, true, true},
      {"the user's own, in another's sticky one", kMe, 01777, kThird, kRoot, true, true},
      {"root's, in another's sticky one", kRoot, 01777, kThird, kRoot, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat link {
    }, dir{}, to{};
    link.st_mode = S_IFLNK | 0777;
    link.st_uid = uid(c.link);
    dir.st_mode = S_IFDIR | c.dir;
    dir.st_uid = uid(c.dir_owner);
    to.st_mode = S_IFREG | 0644;
    to.st_uid = uid(c.leads_to);
    EXPECT_EQ(MayFollowLink(link, dir, c.leads_to == kNoOne ? nullptr : &to), me == 0 ? c.as_root : c.want);
  }
}
#endif

TEST(FormatRuntimeError, ThreeDigitsAndUpperCaseHexPlaceThenCrLf) {
  char line[40];
  struct Case {
    int number;
    DosPlace place;
    const char* want;
  } cases[] = {
      {2, {0x13A4, 0x0062}, "Runtime error 002 at 13A4:0062.\r\n"},
      {100, {0x00ab, 0xcdef}, "Runtime error 100 at 00AB:CDEF.\r\n"},
      {162, {0xFFFF, 0x0000}, "Runtime error 162 at FFFF:0000.\r\n"},
  };
  for (const Case& c : cases) {
    int n = FormatRuntimeError(line, c.number, c.place);
    EXPECT_EQ(std::string(line, n), c.want);
  }
}

#if POSIX_FILES
// ===== Failures stop the program ===========================================

using DosFileDeathTest = ScratchDirTest;

// The steps are plain function pointers, so their lambdas can capture nothing and reach the files
// by relative name. The wanted number is both the exit code and the number in the printed line.
struct FailureCase {
  const char* name;
  void (*setup)();  // in the parent, in the game directory
  void (*act)();    // in the child: the operation that fails
  int want;
};

const FailureCase kFailures[] = {
    {"MissingFile", [] {}, [] { DosReset(kName, kHere); }, 2},
    {"PathThroughAFile", [] { WriteBytes("plain", "x"); }, [] { DosReset(Str("plain/VENEMY.DAT"), kHere); }, 3},
    {"LinkLoop", [] { EXPECT_EQ(symlink("VENEMY.DAT", "VENEMY.DAT"), 0); }, [] { DosReset(kName, kHere); }, 3},
    {"Directory", [] { mkdir("VENEMY.DAT", 0755); }, [] { DosReset(kName, kHere); }, 5},
    {"RewriteOverADirectory", [] { mkdir("VENEMY.DAT", 0755); }, [] { SaveRecords(1, 1); }, 5},
    {"ReadOnlyFile",
     [] {
       WriteBytes("VENEMY.DAT", RecordsFrom(1, 2));
       chmod("VENEMY.DAT", 0444);
     },
     [] {
       // Root passes over mode bits, so the child gives up its powers first. The reset opens for
       // reading and writing, which is why a file that is merely read-only already fails here.
       DropPrivileges();
       DosReset(kName, kHere);
     },
     5},
    {"RewriteReadOnlyFile",  // our own file, so only its mode forbids the save
     [] {
       WriteBytes("VENEMY.DAT", RecordsFrom(1, 2));
       chmod("VENEMY.DAT", 0444);
       if (geteuid() == 0) {
         EXPECT_EQ(chown("VENEMY.DAT", kNobody, kNobody), 0);
       }
     },
     [] {
       DropPrivileges();
       SaveRecords(3, 1);
     },
     5},
    {"ShortRecord", [] { WriteBytes("VENEMY.DAT", RecordsFrom(1, 1) + std::string(100, 'x')); },
     [] {
       unsigned char r[kDosRecordSize];
       DosReset(kName, kHere);
       DosRead(r, kHere);
       // The first read takes the whole record; this one finds just 100 bytes. The wanted 100 is
       // the error number and has nothing to do with that count.
       DosRead(r, kHere);
     },
     100},
    {"ShortRecordAfterAReadAheadsWorth",  // the part record is carried over a refill
     [] { WriteBytes("VENEMY.DAT", RecordsFrom(1, 20) + std::string(100, 'x')); },
     [] {
       unsigned char r[kDosRecordSize];
       DosReset(kName, kHere);
       for (int k = 1; k <= 20; ++k) DosRead(r, kHere);
       // A part record is not the end of the file. If the end test said so, the child would leave
       // with 0 and the case would fail.
       if (DosEof(kHere)) std::exit(0);
       DosRead(r, kHere);
     },
     100},
};

TEST_F(DosFileDeathTest, EachFailureStopsWithItsNumberAndLine) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    // Earlier rows leave a file, a directory or a link to itself under this name, and the next
    // setup needs the name free.
    std::filesystem::remove_all("VENEMY.DAT");
    c.setup();
    // The empty pattern accepts whatever is on standard error, because the failure line goes to
    // standard output and is compared below. An operation that wrongly succeeds reaches exit(0),
    // which no row wants.
    EXPECT_EXIT(
        {
          CatchStdout();
          c.act();
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.want), "");
    char want[40];
    int n = FormatRuntimeError(want, c.want, kHere);
    EXPECT_EQ(CaughtStdout(), std::string(want, n));
  }
}

// The line names the file the read is of, though a read notes only itself:
// its open noted the name, over the one an earlier file left.
TEST_F(DosFileDeathTest, AFailedReadNamesItsFileAndTheRead) {
  WriteBytes("OTHER.DAT", RecordsFrom(1, 2));
  ASSERT_EQ(mkdir("VENEMY.DAT", 0755), 0);  // opens to read, and a read of it fails (EISDIR)
  EXPECT_EXIT(
      {
        unsigned char r[kDosRecordSize];
        DosResetForReading(Str("OTHER.DAT"), kHere);
        DosRead(r, kHere);
        DosClose(kHere);
        DosResetForReading(kName, kHere);
        DosRead(r, kHere);
        std::exit(0);
      },
      ::testing::ExitedWithCode(5),
      "vmonedit: VENEMY\\.DAT: Is a directory \\(reading it\\); a directory has the monster file's name\n");
}

#endif  // POSIX_FILES

// ===== Records and the end test ============================================

using DosFileTest = ScratchDirTest;

// Counts on both sides of the read-ahead's 16 records, and past 132.
TEST_F(DosFileTest, ReadsRecordsInOrderAndSeesTheEnd) {
  // An empty file ends at once, 16 records fill the read-ahead exactly, 17 need a second fill, and
  // 135 take eight full fills and 7 records more.
  for (int count : {0, 2, 16, 17, 135}) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, count)));
    unsigned char r[kDosRecordSize];
    DosReset(kName, kHere);
    for (int k = 1; k <= count; ++k) {
      ASSERT_FALSE(DosEof(kHere)) << "before record " << k;
      DosRead(r, kHere);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(r), sizeof r), EncodeMonster(SampleMonsterAt(k))) << k;
    }
    EXPECT_TRUE(DosEof(kHere));
    DosClose(kHere);
    EXPECT_FALSE(DosFileIsOpen());
  }
}

// A reader that has waited drops what it read ahead and sees the file as it
// is now, from the place it had reached; a pipe keeps its bytes.
TEST_F(DosFileTest, DroppingTheReadAheadShowsTheFileAsItIsNow) {
  unsigned char r[kDosRecordSize];
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 10)));
  DosReset(kName, kHere);
  for (int k = 1; k <= 5; ++k) DosRead(r, kHere);
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(21, 7)));  // other records, and fewer
  DosDropReadAhead();
  for (int k = 6; k <= 7; ++k) {
    ASSERT_FALSE(DosEof(kHere));
    DosRead(r, kHere);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r), sizeof r), EncodeMonster(SampleMonsterAt(20 + k)));
  }
  EXPECT_TRUE(DosEof(kHere));
  DosClose(kHere);

#if POSIX_FILES
  std::filesystem::remove("VENEMY.DAT");
  ASSERT_EQ(mkfifo("VENEMY.DAT", 0666), 0);
  DosReset(kName, kHere);  // read and write: the open does not wait for a writer
  int writer = open("VENEMY.DAT", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::string bytes = RecordsFrom(1, 3);
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  DosRead(r, kHere);
  close(writer);
  DosDropReadAhead();
  alarm(5);  // bytes dropped from a pipe never come again: the read would wait for good
  for (int k = 2; k <= 3; ++k) {
    DosRead(r, kHere);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r), sizeof r), EncodeMonster(SampleMonsterAt(k)));
  }
  alarm(0);
  DosClose(kHere);
#endif
}

// ===== Saving ==============================================================

TEST_F(DosFileTest, NewFileGetsTheUsualModeAndNoTemporaryStays) {
  SaveRecords(1, 3);
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), RecordsFrom(1, 3));
#if POSIX_FILES
  struct stat st {};
  ASSERT_EQ(stat("VENEMY.DAT", &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
#endif
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
}

#if POSIX_FILES
// Where the build cannot copy an ACL the file is rewritten in place instead.
TEST_F(DosFileTest, ReplacesTheFileWholeKeepingItsMode) {
  for (mode_t mode : {0600, 0640, 0751}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 2)));
    ASSERT_EQ(chmod("VENEMY.DAT", mode), 0);
    ino_t before = Inode("VENEMY.DAT");
    DosRewrite(kName, kHere);
    EXPECT_EQ(DosSaveReplaces(), kSavesReplaceFiles);
    if (kSavesReplaceFiles) {
      EXPECT_EQ(ReadBytes("VENEMY.DAT"), RecordsFrom(1, 2)) << "the old file is untouched until the close";
    }
    DosWrite(SampleRecord(5).bytes, kHere);
    DosClose(kHere);
    EXPECT_EQ(ReadBytes("VENEMY.DAT"), RecordsFrom(5, 1));
    struct stat st {};
    ASSERT_EQ(stat("VENEMY.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_ino != before, kSavesReplaceFiles);
    EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
    std::filesystem::remove("VENEMY.DAT");
  }
}

TEST_F(DosFileTest, ReplacementKeepsTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRootToGiveAway;
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 2)));
  ASSERT_EQ(chown("VENEMY.DAT", 1234, 5678), 0);
  ASSERT_EQ(chmod("VENEMY.DAT", 02640), 0);  // chown clears set-id bits: the mode must come after it
  SaveRecords(3, 1);
  struct stat st {};
  ASSERT_EQ(stat("VENEMY.DAT", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), RecordsFrom(3, 1));
}

TEST_F(DosFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_TRUE(WriteBytes("data/monsters.bin", RecordsFrom(1, 2)));
  ASSERT_EQ(symlink("data/monsters.bin", "VENEMY.DAT"), 0);
  SaveRecords(7, 2);
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it to the target and hide a link
  // turned into a plain file.
  ASSERT_EQ(lstat("VENEMY.DAT", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  char link[64] = {};
  // readlink adds no terminating zero; the cleared array and the one byte held back supply it.
  ASSERT_GT(readlink("VENEMY.DAT", link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "data/monsters.bin");
  EXPECT_EQ(ReadBytes("data/monsters.bin"), RecordsFrom(7, 2));
  // Both directories are listed, since a temporary could be left beside the target or beside the
  // link.
  EXPECT_EQ(Listing("data"), std::set<std::string>{"monsters.bin"});
  EXPECT_EQ(Listing(), (std::set<std::string>{"VENEMY.DAT", "data"}));
}

// A save that finds no file makes one of its own at the name: a link to
// nothing there (planted, say, after a command found no file) is written
// through by none, nor is one in a directory the save may not write.
TEST_F(DosFileDeathTest, ASaveThatFindsNoFileWritesThroughNoLink) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "a directory we may not write" : "a directory we may write");
    std::filesystem::remove_all("VENEMY.DAT");
    ASSERT_EQ(mkdir("elsewhere", 0777), 0);
    ASSERT_EQ(chmod("elsewhere", 0777), 0);
    ASSERT_EQ(symlink("elsewhere/made.bin", "VENEMY.DAT"), 0);
    if (locked) {
      ASSERT_EQ(chmod(".", 0555), 0);
    }
    EXPECT_EXIT(
        {
          CatchStdout();
          if (locked) DropPrivileges();
          SaveRecords(1, 1);
          std::exit(0);
        },
        ::testing::ExitedWithCode(162), "");
    ASSERT_EQ(chmod(".", 0777), 0);
    EXPECT_FALSE(std::filesystem::exists("elsewhere/made.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink("VENEMY.DAT"));
    std::filesystem::remove_all("elsewhere");
  }
}

TEST_F(DosFileTest, AHardLinkedFileIsRewrittenInPlace) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 2)));
  ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
  ino_t before = Inode("VENEMY.DAT");
  DosRewrite(kName, kHere);
  // Renaming a new file over one name would leave BACKUP.DAT with the old records, so a second
  // name rules out replacement in every build.
  EXPECT_FALSE(DosSaveReplaces());
  DosWrite(SampleRecord(9).bytes, kHere);
  DosClose(kHere);
  EXPECT_EQ(Inode("VENEMY.DAT"), before);
  EXPECT_EQ(ReadBytes("BACKUP.DAT"), RecordsFrom(9, 1)) << "both names are one file";
  EXPECT_EQ(Listing(), (std::set<std::string>{"BACKUP.DAT", "VENEMY.DAT"}));
}

TEST_F(DosFileTest, InPlaceOnlyChangedRecordsAreWrittenAtTheCloseAndTheCutComesLast) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 4)));
  ASSERT_EQ(link("VENEMY.DAT", "BACKUP.DAT"), 0);
  // A save of the same bytes writes nothing: the file is not even touched.
  struct stat before {};
  ASSERT_EQ(stat("VENEMY.DAT", &before), 0);
  // Lets the clock move on 20 ms, so that a write by the next save would show as a later
  // modification time.
  usleep(20000);
  SaveRecords(1, 4);
  struct stat after {};
  ASSERT_EQ(stat("VENEMY.DAT", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Two records and a cut: the records past the new end go last.
  DosRewrite(kName, kHere);
  EXPECT_FALSE(DosSaveReplaces());
  DosWrite(SampleRecord(1).bytes, kHere);
  // Record 1 equals what is already there, record 9 differs from old record 2, and old records 3
  // and 4 fall to the cut.
  DosWrite(SampleRecord(9).bytes, kHere);
  EXPECT_EQ(ReadBytes("BACKUP.DAT"), RecordsFrom(1, 4)) << "nothing is written before the close";
  DosClose(kHere);
  EXPECT_EQ(ReadBytes("BACKUP.DAT"), RecordsFrom(1, 1) + RecordsFrom(9, 1));
}

// In a child without root's powers: saves one record and exits 0.
void SaveAsNobody() {
  DropPrivileges();
  SaveRecords(4, 1);
  // Reached only when the save went through; a failed one would already have ended the child with
  // its error number.
  std::exit(0);
}

TEST_F(DosFileDeathTest, AFileWhoseOwnerCannotBeKeptIsRewrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRootToGiveAway;
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 2)));
  ASSERT_EQ(chmod("VENEMY.DAT", 0666), 0);
  ino_t before = Inode("VENEMY.DAT");
  EXPECT_EXIT(SaveAsNobody(), ::testing::ExitedWithCode(0), "");
  struct stat st {};
  ASSERT_EQ(stat("VENEMY.DAT", &st), 0);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), RecordsFrom(4, 1));
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
}

TEST_F(DosFileDeathTest, ADirectoryWeMayNotWriteToGetsTheFileRewrittenInPlace) {
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", RecordsFrom(1, 2)));
  ASSERT_EQ(chmod("VENEMY.DAT", 0666), 0);
  // Without write permission on the directory no temporary can be created in it, while the file's
  // own mode still allows writing.
  ASSERT_EQ(chmod(".", 0555), 0);
  ino_t before = Inode("VENEMY.DAT");
  EXPECT_EXIT(SaveAsNobody(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Inode("VENEMY.DAT"), before);
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), RecordsFrom(4, 1));
  // Gives back the write permission that removing the directory's contents needs.
  ASSERT_EQ(chmod(".", 0777), 0);
}

TEST_F(DosFileDeathTest, AFailedReplacementLeavesTheOldFileAndNoTemporary) {
  std::string old_bytes = RecordsFrom(10, 132);
  ASSERT_TRUE(WriteBytes("VENEMY.DAT", old_bytes));
  EXPECT_EXIT(
      {
        CatchStdout();
        (void)std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        SaveRecords(1, 132);
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(CaughtStdout(), "Runtime error 101 at 0ABC:0123.\r\n");
  EXPECT_EQ(ReadBytes("VENEMY.DAT"), old_bytes);
  EXPECT_EQ(Listing(), std::set<std::string>{"VENEMY.DAT"});
}

TEST_F(DosFileDeathTest, WithNoReaderOnStandardOutputTheExitCodeIsStillTheFailure) {
  EXPECT_EXIT(
      {
        (void)std::signal(SIGPIPE, SIG_DFL);
        int p[2];
        if (pipe(p) != 0 || dup2(p[1], 1) < 0) std::_Exit(97);
        close(p[0]);
        DosReset(kName, kHere);  // no such file: runtime error 2
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

// ===== Signals during a read ===============================================

void NoteBreak(int) { RequestBreak(); }
// An empty handler still interrupts a blocked read, which ignoring the signal with SIG_IGN would
// not do.
void IgnoreTick(int) {}

// A timer signal that cuts a blocked read short (no SA_RESTART).
void ArmTimer(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // The handler goes in before the timer starts, because an unhandled SIGALRM ends the process.
  // The timer fires once, after 100 ms, as its interval stays zero.
  sigaction(SIGALRM, &sa, nullptr);
  itimerval t{};
  t.it_value.tv_usec = 100000;
  setitimer(ITIMER_REAL, &t, nullptr);
}

TEST_F(DosFileDeathTest, ACtrlCDuringAReadEndsWith255AndNoLine) {
  // Nothing is ever written to this pipe, so the read blocks until the timer's handler requests
  // the break.
  ASSERT_EQ(mkfifo("VENEMY.DAT", 0666), 0);
  EXPECT_EXIT(
      {
        CatchStdout();
        unsigned char r[kDosRecordSize];
        DosReset(kName, kHere);
        ArmTimer(NoteBreak);
        DosRead(r, kHere);
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(CaughtStdout(), "");
}

TEST_F(DosFileDeathTest, AnotherSignalDuringAReadOnlyDelaysIt) {
  ASSERT_EQ(mkfifo("VENEMY.DAT", 0666), 0);
  EXPECT_EXIT(
      {
        CatchStdout();
        unsigned char r[kDosRecordSize];
        DosReset(kName, kHere);
        if (fork() == 0) {  // the record arrives well after the signal
          usleep(400000);
          RawRecord rec = SampleRecord(6);
          int fd = open("VENEMY.DAT", O_WRONLY);
          _exit(write(fd, rec.bytes, sizeof rec.bytes) == kDosRecordSize ? 0 : 1);
        }
        ArmTimer(IgnoreTick);
        DosRead(r, kHere);
        std::exit(std::memcmp(r, SampleRecord(6).bytes, sizeof r) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(CaughtStdout(), "");
}
#endif  // POSIX_FILES

}  // namespace
