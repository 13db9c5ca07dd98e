// The I/O around the pure table module: the monster file is read record by
// record through the file layer, the CSV goes through plain descriptors,
// and an import is saved with the editor's own save.

#include "table/tablecommand.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfile/dosfile.h"
#include "dosfile/editlock.h"
#include "monsters/monsterfile.h"
#include "table/monstercsv.h"

namespace {

// ===== Module state ========================================================

constexpr std::size_t kChunkBytes = 64 * 1024;

struct TableCommandState {
  MonsterRecord file_records[kMonsterSlots];  // the monster file's first 132 records, byte for byte
  bool more_records;                          // the monster file goes on past record 132
  MonsterImport import;                       // the rows, checked against file_records
  CsvReader reader;                           // the table being read
  CsvLine line;                               // the line being written
  unsigned char chunk[kChunkBytes];           // the last piece read of the table
};

TableCommandState table_command;

// Places of the file operations made here, shown in their runtime errors.
constexpr DosPlace kMonsterOpen = {0x1B6E, 0x0040};
constexpr DosPlace kMonsterRead = {0x1B6E, 0x0071};
constexpr DosPlace kMonsterAtEnd = {0x1B6E, 0x009C};
constexpr DosPlace kMonsterClose = {0x1B6E, 0x00C8};
constexpr DosPlace kTableOpen = {0x1B6E, 0x0112};
constexpr DosPlace kTableRead = {0x1B6E, 0x0150};
constexpr DosPlace kTableWrite = {0x1B6E, 0x018A};
constexpr DosPlace kTableClose = {0x1B6E, 0x01C4};

[[noreturn]] void StopOnErrno(int error, DosAccess access, DosPlace place) {
  StopWithRuntimeError(DosErrorNumber(error, access), place);
}

// The file layer writes its failure line to standard output. From here on
// that goes to standard error instead, and the table, when it goes to
// standard output, is written to a copy of the old descriptor.
int MoveStandardOutputAside(bool keep_copy) {
  int copy = -1;
  if (keep_copy) {
    copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) StopOnErrno(errno, DosAccess::kOther, kTableOpen);
  }
  (void)std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  return copy;
}

// ===== The monster file ====================================================

// An editor's next save writes its whole table and would undo an import;
// an export is as a rule the first half of one.
bool RefusedWhileEdited() {
  long holder = 0;
  if (TakeEditLock(kMonsterFileName, holder)) return false;
  WriteEditLockRefusal(kMonsterFileName, holder);
  return true;
}

// The export only reads, so it asks for no write access; the import opens
// as the editor does, since it goes on to save.
void ReadMonsterFile(bool for_reading_only) {
  if (for_reading_only)
    OpenMonsterFileForReading(kMonsterOpen);
  else
    OpenMonsterFile(kMonsterOpen);
  for (MonsterRecord& r : table_command.file_records) ReadMonsterRecord(r, kMonsterRead);
  table_command.more_records = !MonsterFileAtEnd(kMonsterAtEnd);
  CloseMonsterFile(kMonsterClose);
}

// kMonsterFileName views a string literal, so its bytes end in a zero.
bool SameNameAsMonsterFile(const char* name) { return DosSameName(name, kMonsterFileName.data()); }

// True when names relative to the base directory are names here.
bool RelativeIsHere(int base_dir) {
  struct stat there, here;
  return base_dir == AT_FDCWD || (fstat(base_dir, &there) == 0 && stat(".", &here) == 0 &&
                                  there.st_dev == here.st_dev && there.st_ino == here.st_ino);
}

// True when the name would be taken for the monster file's, in the current
// directory: such a new file would shadow a monster file of another case.
bool NamesTheMonsterFile(const char* file, int base_dir) {
  const char* slash = std::strrchr(file, '/');
  if (!SameNameAsMonsterFile(slash != nullptr ? slash + 1 : file)) return false;
  if (slash == nullptr) return RelativeIsHere(base_dir);
  char dir[PATH_MAX];
  const std::size_t n = slash == file ? 1 : static_cast<std::size_t>(slash - file);
  if (n >= sizeof dir) return false;
  std::memcpy(dir, file, n);
  dir[n] = '\0';
  struct stat there, here;
  return fstatat(base_dir, dir, &there, 0) == 0 && stat(".", &here) == 0 && there.st_dev == here.st_dev &&
         there.st_ino == here.st_ino;
}

// True when the open file is the monster file under any of the names the
// file layer would take for it, or another link to it.
bool IsTheMonsterFile(int fd) {
  struct stat mine;
  if (fstat(fd, &mine) != 0) return false;
  DIR* dir = opendir(".");
  if (dir == nullptr) return false;
  bool same = false;
  while (const dirent* e = readdir(dir)) {
    struct stat st;
    if (SameNameAsMonsterFile(e->d_name) && stat(e->d_name, &st) == 0 && st.st_dev == mine.st_dev &&
        st.st_ino == mine.st_ino)
      same = true;
  }
  closedir(dir);
  return same;
}

// ===== The table's descriptors =============================================

void WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) StopOnErrno(errno, DosAccess::kWriting, kTableWrite);
    if (put == 0) StopWithRuntimeError(kDosShortWrite, kTableWrite);
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
}

void CloseTable(int fd, DosAccess access) {
  if (close(fd) != 0 && errno != EINTR) StopOnErrno(errno, access, kTableClose);
}

// ===== Export ==============================================================

int RefuseMonsterFileAsTable(const char* file) {
  (void)std::fprintf(stderr, "vmonedit: %s is the monster file itself; export to another file\n", file);
  return 1;
}

void WriteTable(int fd) {
  MonsterCsvHeader(table_command.line);
  WriteAll(fd, table_command.line.bytes, static_cast<std::size_t>(table_command.line.length));
  for (int k = 1; k <= kMonsterSlots; ++k) {
    MonsterCsvLine(table_command.line, k, table_command.file_records[k - 1]);
    WriteAll(fd, table_command.line.bytes, static_cast<std::size_t>(table_command.line.length));
  }
}

// ===== Import ==============================================================

void TakeRecords(int fd, int& last_line) {
  CsvStart(table_command.reader);
  for (;;) {
    ssize_t n = read(fd, table_command.chunk, sizeof table_command.chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) StopOnErrno(errno, DosAccess::kReading, kTableRead);
    if (n == 0) break;
    ImportBytes(table_command.import, table_command.reader, table_command.chunk, static_cast<std::size_t>(n),
                last_line);
  }
}

void ReportErrors(const char* name) {
  const int kept =
      table_command.import.error_count < kMaxImportErrors ? table_command.import.error_count : kMaxImportErrors;
  for (int i = 0; i < kept; ++i) {
    const ImportError& e = table_command.import.errors[i];
    (void)std::fprintf(stderr, "%s:%d: %s: %s\n", name, e.line, e.column, e.what);
  }
  if (table_command.import.error_count > kept)
    (void)std::fprintf(stderr, "%s: %d more not shown\n", name, table_command.import.error_count - kept);
  (void)std::fprintf(stderr, "vmonedit: %d %s; %.*s is left as it was\n", table_command.import.error_count,
                     table_command.import.error_count == 1 ? "error" : "errors",
                     static_cast<int>(kMonsterFileName.size()), kMonsterFileName.data());
}

}  // namespace

// ===== Entry ===============================================================

int RunExport(const char* file, int base_dir) {
  const bool to_stdout = file == nullptr || std::strcmp(file, "-") == 0;
  // A reader that went away must give the write failure, not kill us.
  (void)std::signal(SIGPIPE, SIG_IGN);
  int out = MoveStandardOutputAside(to_stdout);
  if (RefusedWhileEdited()) return 1;
  if (!FileExists(Str(kMonsterFileName))) {
    (void)std::fputs("vmonedit: VENEMY.DAT not in current directory; nothing to export\n", stderr);
    return 1;
  }
  ReadMonsterFile(true);
  if (table_command.more_records)
    (void)std::fputs(
        "vmonedit: VENEMY.DAT holds more than 132 records; those past 132 are not exported, "
        "and the editor's first save drops them\n",
        stderr);
  if (!to_stdout) {
    // Cut only once it is known not to be the monster file itself.
    if (NamesTheMonsterFile(file, base_dir)) return RefuseMonsterFileAsTable(file);
    out = openat(base_dir, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0) StopOnErrno(errno, DosAccess::kOther, kTableOpen);
    if (IsTheMonsterFile(out)) {
      close(out);
      return RefuseMonsterFileAsTable(file);
    }
    struct stat st;
    if (fstat(out, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(out, 0) != 0)
      StopOnErrno(errno, DosAccess::kWriting, kTableOpen);
  }
  WriteTable(out);
  CloseTable(out, DosAccess::kWriting);
  return 0;
}

int RunImport(const char* file, int base_dir) {
  const bool from_stdin = std::strcmp(file, "-") == 0;
  MoveStandardOutputAside(false);
  if (RefusedWhileEdited()) return 1;
  const bool exists = FileExists(Str(kMonsterFileName));
  if (exists) ReadMonsterFile(false);
  ImportStart(table_command.import, exists ? &table_command.file_records : nullptr);
  int in = STDIN_FILENO;
  if (!from_stdin) {
    in = openat(base_dir, file, O_RDONLY | O_CLOEXEC);
    if (in < 0) StopOnErrno(errno, DosAccess::kOther, kTableOpen);
  }
  int last_line = 1;
  TakeRecords(in, last_line);
  if (!from_stdin) CloseTable(in, DosAccess::kReading);
  ImportEnd(table_command.import, table_command.reader, last_line);
  if (!ImportSucceeded(table_command.import)) {
    ReportErrors(file);
    return 1;
  }
  // Nothing to change: the file keeps its bytes, its inode and its times.
  if (exists && table_command.import.changed_fields == 0) return 0;
  if (table_command.more_records)
    (void)std::fputs("vmonedit: VENEMY.DAT held more than 132 records; this save drops those past 132\n",
                     stderr);
  for (int k = 1; k <= kMonsterSlots; ++k) MonsterSlot(k) = table_command.import.records[k];
  SaveMonsters();
  return 0;
}
