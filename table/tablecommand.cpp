// The I/O around the pure table modules: the monster file is read record by
// record through the file layer, under the edit lock, into memory; the
// table goes through plain descriptors once the lock is let go; an import
// takes the lock again, finds the file as it was, and saves with the
// editor's own save.

#include "table/tablecommand.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/dospath.h"
#include "dosfile/editlock.h"
#include "dosfile/newfile.h"
#include "monsters/monsterfile.h"
#include "table/monstercheck.h"
#include "table/monstercsv.h"

namespace {

// ===== Module state ========================================================

constexpr std::size_t kChunkBytes = 64 * 1024;
// The whole export, a dry run's table of changes or the check's findings
// is built here and sent at once: room for the widest of each.
constexpr std::size_t Most(std::size_t a, std::size_t b) { return a > b ? a : b; }
constexpr std::size_t kOutputBytes =
    Most(Most(std::size_t{kMonsterSlots + 1} * kWidestExportLine,
              std::size_t{kMonsterSlots * kFieldCount + 1} * kWidestChangeLine),
         std::size_t{kMaxFindings} * (sizeof(MonsterFinding::what) + 32));

struct TableCommandState {
  MonsterRecord file_records[kMonsterSlots];  // the monster file's first 132 records, byte for byte
  MonsterRecord reread[kMonsterSlots];        // the same, read again before an import saves
  bool more_records;                          // the monster file goes on past record 132
  MonsterImport import;                       // the rows, checked against file_records
  MonsterCheck check;                         // --check's findings
  CsvReader reader;                           // the table being read
  CsvLine line;                               // the line being built
  unsigned char chunk[kChunkBytes];           // the last piece read of the table
  char output[kOutputBytes];                  // the table to send, output[0..output_length)
  std::size_t output_length;                  // bytes in output
};

TableCommandState table_command;

// Places of the file operations made here, shown in their runtime errors.
constexpr DosPlace kMonsterOpen = {0x1B6E, 0x0040};
constexpr DosPlace kMonsterRead = {0x1B6E, 0x0071};
constexpr DosPlace kMonsterAtEnd = {0x1B6E, 0x009C};
constexpr DosPlace kMonsterClose = {0x1B6E, 0x00C8};

// The table's directory is held only to make and rename a file in it,
// which needs no right to read it where O_PATH is known.
#if HAVE_O_PATH
constexpr int kHoldDirectory = O_PATH;
#else
constexpr int kHoldDirectory = O_RDONLY;
#endif

constexpr const char* kStandardInput = "standard input";
constexpr const char* kStandardOutput = "standard output";

// ===== Messages ============================================================

// A failure of the table, not of the monster file: its name and the
// system's reason, and exit code 1.
[[noreturn]] void StopOnTable(const char* name, int error) {
  (void)std::fprintf(stderr, "vmonedit: %s: %s\n", Printable(name).text, std::strerror(error));
  std::exit(1);
}

// "N things", or "1 thing".
const char* Plural(long long n) { return n == 1 ? "" : "s"; }

// ===== Descriptors =========================================================

// The file layer writes its failure line to standard output. From here on
// that goes to standard error instead, and a table for standard output is
// written to a copy of the old descriptor.
int MoveStandardOutputAside(bool keep_copy) {
  int copy = -1;
  if (keep_copy) {
    copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) StopOnTable(kStandardOutput, errno);
  }
  (void)std::fflush(stdout);
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) StopOnTable(kStandardOutput, errno);
  return copy;
}

// A reader of standard output that went away ends the program as it ends
// cat: by SIGPIPE, with nothing said. Where the caller blocked SIGPIPE the
// write fails with EPIPE instead, and the end is as quiet (SendOutput).
void EndQuietlyOnBrokenPipe() { (void)std::signal(SIGPIPE, SIG_DFL); }

void SendOutput(int fd, const char* name) {
  if (WriteAll(fd, table_command.output, table_command.output_length)) return;
  if (errno == EPIPE && name == kStandardOutput) std::_Exit(0);
  StopOnTable(name, errno);
}

void CloseTable(int fd, const char* name) {
  if (SysClose(fd) != 0) StopOnTable(name, errno);
}

void StartOutput() { table_command.output_length = 0; }

void AddLine() {
  const auto n = static_cast<std::size_t>(table_command.line.length);
  // Room for every line is reserved above; a line past it would be a fault here.
  if (table_command.output_length + n > sizeof table_command.output) std::abort();
  std::memcpy(table_command.output + table_command.output_length, table_command.line.bytes, n);
  table_command.output_length += n;
}

// ===== The monster file ====================================================

// An editor's next save writes its whole table and would undo an import.
// A command that only reads takes the readers' lock, which writes nothing.
bool TakeLock(const MonsterFilePlace& place, bool only_reads) {
  long holder = 0;
  if (only_reads ? TakeReadLock(kMonsterFileName, holder) : TakeEditLock(kMonsterFileName, holder)) return true;
  WriteEditLockRefusal(place.name, holder);
  return false;
}

// The export, the check and the dry run only read, so they ask for no
// write access; the import opens as the editor does, since it goes on to save.
void ReadMonsterFile(MonsterRecord (&into)[kMonsterSlots], bool for_reading_only) {
  if (for_reading_only)
    OpenMonsterFileForReading(kMonsterOpen);
  else
    OpenMonsterFile(kMonsterOpen);
  for (MonsterRecord& r : into) ReadMonsterRecord(r, kMonsterRead);
  table_command.more_records = !MonsterFileAtEnd(kMonsterAtEnd);
  CloseMonsterFile(kMonsterClose);
}

void WarnOfRecordsPast132(const MonsterFilePlace& place, const char* what) {
  if (table_command.more_records)
    (void)std::fprintf(stderr, "vmonedit: %s holds more than %d records; %s\n", place.name, kMonsterSlots,
                       what);
}

// kMonsterFileName views a string literal, so its bytes end in a zero.
bool SameNameAsMonsterFile(const char* name) { return DosSameName(name, kMonsterFileName.data()); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the directory `dir` (from base_dir) is the current one.
bool IsHere(int base_dir, const char* dir) {
  struct stat there, here;
  return fstatat(base_dir, dir, &there, 0) == 0 && SysStat(".", &here) == 0 && SameFile(there, here);
}

// True when `st` is the monster file under any of the names the file layer
// would take for it, or another link to it.
bool IsTheMonsterFile(const struct stat& st) {
  DIR* dir = opendir(".");
  if (dir == nullptr) return false;
  bool same = false;
  while (const dirent* e = readdir(dir)) {
    struct stat other;
    if (SameNameAsMonsterFile(e->d_name) && SysStat(e->d_name, &other) == 0 && SameFile(other, st)) same = true;
  }
  (void)closedir(dir);
  return same;
}

// ===== An export to a file =================================================

// The file a chain of symbolic links ends at, so that the new table takes
// the place of the file the link names, and the link stays.
bool FollowLinks(int base_dir, const char* file, char (&path)[PATH_MAX]) {
  (void)std::snprintf(path, sizeof path, "%s", file);
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = readlinkat(base_dir, path, target, sizeof target - 1);
    if (n < 0) return errno == EINVAL || errno == ENOENT;  // no link: the path is the file
    target[n] = '\0';
    char dir[PATH_MAX];
    DirectoryOf(path, dir);
    if (target[0] == '/') {
      (void)std::snprintf(path, sizeof path, "%s", target);
    } else if (std::snprintf(path, sizeof path, "%s/%s", dir, target) >= static_cast<int>(sizeof path)) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  errno = ELOOP;
  return false;
}

int RefuseMonsterFileAsTable(const char* file) {
  (void)std::fprintf(stderr, "vmonedit: %s is the monster file itself; export to another file\n",
                     Printable(file).text);
  return 1;
}

// An import's FILE that is the monster file (a name of it, a link to it,
// standard input read from it) holds no table: its records would be taken
// for one and told as a header of zero bytes.
bool RefusedAsImportedTable(const char* file, int base_dir) {
  struct stat st;
  const bool from_stdin = std::strcmp(file, "-") == 0;
  if ((from_stdin ? fstat(STDIN_FILENO, &st) : fstatat(base_dir, file, &st, 0)) != 0 || !S_ISREG(st.st_mode) ||
      !IsTheMonsterFile(st))
    return false;
  (void)std::fprintf(
      stderr,
      "vmonedit: %s is the monster file itself, not a table; import the table that --export FILE "
      "writes\n",
      Printable(file).text);
  return true;
}

// What the table's name leads to, and the refusals decided before anything is written.
enum class Target { kNew, kReplace, kStream, kMonsterFile };

Target LookAtTarget(const char* file, int base_dir, char (&path)[PATH_MAX], struct stat& st) {
  if (!FollowLinks(base_dir, file, path)) StopOnTable(file, errno);
  char dir[PATH_MAX];
  DirectoryOf(path, dir);
  // Such a new file would shadow a monster file of another case.
  if (SameNameAsMonsterFile(BaseOf(path)) && IsHere(base_dir, dir)) return Target::kMonsterFile;
  if (fstatat(base_dir, path, &st, 0) != 0) {
    if (errno != ENOENT) StopOnTable(file, errno);
    return Target::kNew;
  }
  if (S_ISDIR(st.st_mode)) StopOnTable(file, EISDIR);
  if (IsTheMonsterFile(st)) return Target::kMonsterFile;
  return S_ISREG(st.st_mode) ? Target::kReplace : Target::kStream;
}

// A new file beside the old one, renamed over it once it is whole and on
// disk: a failure or a kill never leaves a table cut short in its place.
// Where the directory takes no new file, the old one may still be written
// over, by the shell: the line says how.
void ReplaceFile(const char* file, int base_dir, const char* path, const struct stat* old,
                 const char* game_dir) {
  char dir_name[PATH_MAX];
  DirectoryOf(path, dir_name);
  const int dir = SysOpenAt(base_dir, dir_name, kHoldDirectory | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) StopOnTable(file, errno);
  // The table keeps the old file's permissions, as a rewrite in place would.
  const NewFileFailure failed =
      NewFileWhole(dir, BaseOf(path), table_command.output, table_command.output_length, old != nullptr,
                   old != nullptr ? (old->st_mode & 07777) : 0);
  (void)SysClose(dir);
  if (failed.error == 0) return;
  if (old != nullptr && failed.step == NewFileStep::kCreate &&
      (failed.error == EACCES || failed.error == EPERM)) {
    const PrintableName name = Printable(file);
    (void)std::fprintf(
        stderr,
        "vmonedit: %s: %s: its directory takes no new file, which an export makes first; to write "
        "over the file itself: vmonedit --export -%s%s > %s\n",
        name.text, std::strerror(failed.error), game_dir != nullptr ? " " : "",
        game_dir != nullptr ? Printable(game_dir).text : "", name.text);
    std::exit(1);
  }
  StopOnTable(file, failed.error);
}

int WriteTableFile(const char* file, int base_dir, const char* game_dir) {
  char path[PATH_MAX];
  struct stat st;
  switch (LookAtTarget(file, base_dir, path, st)) {
    case Target::kMonsterFile:
      return RefuseMonsterFileAsTable(file);
    case Target::kNew:
      ReplaceFile(file, base_dir, path, nullptr, game_dir);
      return 0;
    case Target::kReplace:
      ReplaceFile(file, base_dir, path, &st, game_dir);
      return 0;
    case Target::kStream:
      break;
  }
  // A pipe, a terminal or a device: written as it is, since nothing can
  // take its place.
  const int fd = openat(base_dir, path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) StopOnTable(file, errno);
  SendOutput(fd, file);
  CloseTable(fd, file);
  return 0;
}

// ===== Import ==============================================================

void TakeRecords(int fd, const char* name, std::int64_t& last_line) {
  CsvStart(table_command.reader);
  for (;;) {
    const ssize_t n = SysRead(fd, table_command.chunk, sizeof table_command.chunk);
    if (n < 0) StopOnTable(name, errno);
    if (n == 0) break;
    if (!ImportBytes(table_command.import, table_command.reader, table_command.chunk,
                     static_cast<std::size_t>(n), last_line))
      break;
  }
}

// The table's own file: a plain file, or a pipe, a FIFO, a terminal or a
// device, each read to its end as standard input would be. The open waits
// for nothing (a FIFO's writer, a line's carrier) and makes no terminal the
// program's own, which one run without a terminal would take; a FIFO's
// writer is then waited for, as cat waits, with no lock held.
int OpenTable(const char* file, int base_dir) {
  const int in = SysOpenAt(base_dir, file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (in < 0) StopOnTable(file, errno);
  struct stat st;
  if (SysFstat(in, &st) != 0) StopOnTable(file, errno);
  if (S_ISDIR(st.st_mode)) StopOnTable(file, EISDIR);
  if (!MakeBlocking(in) || (S_ISFIFO(st.st_mode) && SysWaitToRead(in) != 0)) StopOnTable(file, errno);
  return in;
}

void ReadTable(const char* file, int base_dir) {
  const bool from_stdin = std::strcmp(file, "-") == 0;
  const char* name = from_stdin ? kStandardInput : file;
  const int in = from_stdin ? STDIN_FILENO : OpenTable(file, base_dir);
  // A table typed by hand, or a FILE forgotten: either way the wait must
  // not look like a hang.
  if (from_stdin && isatty(STDIN_FILENO) == 1)
    (void)std::fputs("vmonedit: reading the table from the terminal; Ctrl-D on a line alone ends it\n", stderr);
  std::int64_t last_line = 1;
  TakeRecords(in, name, last_line);
  if (!from_stdin) CloseTable(in, file);
  ImportEnd(table_command.import, table_command.reader, last_line);
}

int ReportErrors(const char* file, const MonsterFilePlace& place, bool exists) {
  const MonsterImport& m = table_command.import;
  const PrintableName name = Printable(file);
  const int kept = m.error_count < kMaxImportErrors ? m.error_count : kMaxImportErrors;
  for (int i = 0; i < kept; ++i) {
    const ImportError& e = m.errors[i];
    (void)std::fprintf(stderr, "%s:%" PRId64 ": %s: %s\n", name.text, e.line, e.column, e.what);
  }
  if (m.error_count > kept)
    (void)std::fprintf(stderr, "%s: %d more not shown\n", name.text, m.error_count - kept);
  if (exists)
    (void)std::fprintf(stderr, "vmonedit: %d error%s; %s is left as it was\n", m.error_count,
                       Plural(m.error_count), place.name);
  else
    (void)std::fprintf(stderr, "vmonedit: %d error%s; there is no %.*s %s, and none is made\n", m.error_count,
                       Plural(m.error_count), static_cast<int>(kMonsterFileName.size()),
                       kMonsterFileName.data(), place.where);
  return 1;
}

void Summarise(const MonsterFilePlace& place, bool exists, bool dry_run) {
  const MonsterImport& m = table_command.import;
  if (!exists) {
    (void)std::fprintf(stderr, "vmonedit: %s %s with %d monsters\n", place.name,
                       dry_run ? "would be made" : "made", kMonsterSlots);
  } else if (m.changed_fields == 0) {
    (void)std::fprintf(stderr, "vmonedit: nothing %s\n", dry_run ? "would change" : "changed");
  } else {
    (void)std::fprintf(stderr, "vmonedit: %d field%s %s in %d monster%s\n", m.changed_fields,
                       Plural(m.changed_fields), dry_run ? "would change" : "changed", m.changed_monsters,
                       Plural(m.changed_monsters));
  }
}

// The monster file as the import was checked against, read again under the
// lock: what another command saved meanwhile must not be undone.
bool StillAsChecked(bool exists) {
  if (FileExists(Str(kMonsterFileName)) != exists) return false;
  if (!exists) return true;
  const bool more_before = table_command.more_records;
  ReadMonsterFile(table_command.reread, false);
  return more_before == table_command.more_records &&
         std::memcmp(table_command.reread, table_command.file_records, sizeof table_command.reread) == 0;
}

// The monster file read for --export or --check, under the lock only while
// it is read; false, with its line said, when the lock or the file is not
// there.
bool ReadToLookAt(const MonsterFilePlace& place, const char* what, const char* past_132) {
  return ReadMonstersToLookAt(place, what, past_132, table_command.file_records);
}

}  // namespace

void SayNoMonsterFile(const MonsterFilePlace& place, const char* what) {
  (void)std::fprintf(stderr, "vmonedit: there is no %.*s %s; nothing to %s\n",
                     static_cast<int>(kMonsterFileName.size()), kMonsterFileName.data(), place.where, what);
}

MonsterFilePresence LookForMonsterFile(const char*& unread) {
  unread = nullptr;
  if (FileExists(Str(kMonsterFileName))) return MonsterFilePresence::kThere;
  const int why = DosProbeFailure();
  const bool nowhere = (why == ENOENT || why == ENOTDIR) && DosLinkLeadsNowhere(Str(kMonsterFileName));
  if ((why == ENOENT || why == ENOTDIR) && !nowhere) return MonsterFilePresence::kMissing;
  unread = nowhere ? "a link that leads to nothing" : why == 0 ? "not a plain file" : std::strerror(why);
  return MonsterFilePresence::kUnreadable;
}

MonsterFilePresence FindMonsterFile(const MonsterFilePlace& place, const char* outcome) {
  const char* unread = nullptr;
  const MonsterFilePresence presence = LookForMonsterFile(unread);
  if (presence == MonsterFilePresence::kUnreadable)
    (void)std::fprintf(stderr, "vmonedit: %s: %s; %s\n", place.name, unread, outcome);
  return presence;
}

void ReadMonsterFileAsItIs(MonsterRecord (&into)[kMonsterSlots], bool for_reading_only,
                           MonsterFileShape& shape) {
  std::memset(into, 0, sizeof into);
  shape = {true, 0, 0, false, nullptr};
  if (for_reading_only)
    OpenMonsterFileForReading(kMonsterOpen);
  else
    OpenMonsterFile(kMonsterOpen);
  int ahead = 0;
  while (shape.whole < kMonsterSlots && (ahead = MonsterRecordBytesAhead(kMonsterAtEnd)) == kMonsterRecordSize)
    ReadMonsterRecord(into[shape.whole++], kMonsterRead);
  if (shape.whole < kMonsterSlots)
    shape.bytes = static_cast<long long>(shape.whole) * kMonsterRecordSize + ahead;
  else
    shape.more = !MonsterFileAtEnd(kMonsterAtEnd);
  CloseMonsterFile(kMonsterClose);
}

bool ReadMonstersAsTheyAre(const MonsterFilePlace& place, const char* what,
                           MonsterRecord (&into)[kMonsterSlots], MonsterFileShape& shape, bool keep_unread) {
  if (!TakeLock(place, true)) return false;
  const char* unread = nullptr;
  const MonsterFilePresence presence = LookForMonsterFile(unread);
  if (presence == MonsterFilePresence::kUnreadable && !keep_unread) {
    (void)std::fprintf(stderr, "vmonedit: %s: %s; nothing to %s\n", place.name, unread, what);
    return false;
  }
  if (presence == MonsterFilePresence::kThere) {
    ReadMonsterFileAsItIs(into, true, shape);
  } else {
    std::memset(into, 0, sizeof into);
    shape = {false, 0, 0, false, unread};
  }
  ReleaseEditLock();
  return true;
}

void SayMonsterFileShape(const MonsterFilePlace& place, const MonsterFileShape& shape, const char* then,
                         const char* past_132) {
  if (shape.more) {
    (void)std::fprintf(stderr, "vmonedit: %s holds more than %d records; %s\n", place.name, kMonsterSlots,
                       past_132);
    return;
  }
  if (shape.whole == kMonsterSlots) return;
  if (shape.there) {
    char facts[128];
    DosDescribeShortFile(facts, shape.bytes);
    (void)std::fprintf(stderr, "vmonedit: %s: %s", place.name, facts);
  } else {
    (void)std::fprintf(stderr, "vmonedit: there is no %.*s %s", static_cast<int>(kMonsterFileName.size()),
                       kMonsterFileName.data(), place.where);
  }
  (void)std::fprintf(stderr, "%s%s\n", then != nullptr ? "; " : "", then != nullptr ? then : "");
}

bool ReadMonstersToLookAt(const MonsterFilePlace& place, const char* what, const char* past_132,
                          MonsterRecord (&into)[kMonsterSlots]) {
  if (!TakeLock(place, true)) return false;
  char outcome[64];
  (void)std::snprintf(outcome, sizeof outcome, "nothing to %s", what);
  const MonsterFilePresence presence = FindMonsterFile(place, outcome);
  if (presence == MonsterFilePresence::kUnreadable) return false;
  if (presence == MonsterFilePresence::kMissing) {
    SayNoMonsterFile(place, what);
    return false;
  }
  ReadMonsterFile(into, true);
  ReleaseEditLock();
  WarnOfRecordsPast132(place, past_132);
  return true;
}

int StartLooking() {
  EndQuietlyOnBrokenPipe();
  return MoveStandardOutputAside(true);
}

void SendFailuresToErrors() { (void)MoveStandardOutputAside(false); }

void SendChanges(int out, const bool (&changed)[kMonsterSlots + 1][kFieldCount],
                 const MonsterRecord* old_records, int old_count, const MonsterRecord* new_records) {
  StartOutput();
  MonsterChangeHeader(table_command.line);
  AddLine();
  for (int k = 1; k <= kMonsterSlots; ++k)
    for (const MonsterFieldInfo& f : kMonsterFields) {
      if (!changed[k][static_cast<int>(f.field)]) continue;
      MonsterChangeLine(table_command.line, k, f.field,
                        old_records != nullptr && k <= old_count ? &old_records[k - 1] : nullptr,
                        new_records[k - 1]);
      AddLine();
    }
  SendOutput(out, kStandardOutput);
  CloseTable(out, kStandardOutput);
}

void SendAnswer(int fd, const char* bytes, std::size_t n) {
  if (WriteAll(fd, bytes, n)) return;
  if (errno == EPIPE) std::_Exit(0);
  StopOnTable(kStandardOutput, errno);
}

MonsterFilePlace MonsterFilePlaceOf(const char* game_dir) {
  MonsterFilePlace p;
  const std::string_view file = kMonsterFileName;
  if (game_dir == nullptr) {
    (void)std::snprintf(p.name, sizeof p.name, "%.*s", static_cast<int>(file.size()), file.data());
    (void)std::snprintf(p.where, sizeof p.where, "in the current directory");
    return p;
  }
  const PrintableName dir = Printable(game_dir);
  const std::size_t n = std::strlen(dir.text);
  const char* slash = n > 0 && dir.text[n - 1] == '/' ? "" : "/";
  (void)std::snprintf(p.name, sizeof p.name, "%s%s%.*s", dir.text, slash, static_cast<int>(file.size()),
                      file.data());
  (void)std::snprintf(p.where, sizeof p.where, "in %s", dir.text);
  return p;
}

// ===== Entry ===============================================================

int RunExport(const TableRequest& request) {
  const bool to_stdout = request.file == nullptr || std::strcmp(request.file, "-") == 0;
  const MonsterFilePlace place = MonsterFilePlaceOf(request.game_dir);
  EndQuietlyOnBrokenPipe();
  const int out = MoveStandardOutputAside(to_stdout);
  if (!ReadToLookAt(place, "export", "those past 132 are not exported, and the editor's first save drops them"))
    return 1;
  StartOutput();
  MonsterCsvHeader(table_command.line);
  AddLine();
  for (int k = 1; k <= kMonsterSlots; ++k) {
    MonsterCsvLine(table_command.line, k, table_command.file_records[k - 1]);
    AddLine();
  }
  if (!to_stdout) return WriteTableFile(request.file, request.base_dir, request.game_dir);
  SendOutput(out, kStandardOutput);
  CloseTable(out, kStandardOutput);
  return 0;
}

int RunImport(const TableRequest& request) {
  const MonsterFilePlace place = MonsterFilePlaceOf(request.game_dir);
  if (RefusedAsImportedTable(request.file, request.base_dir)) return 1;
  if (request.dry_run) EndQuietlyOnBrokenPipe();
  const int out = MoveStandardOutputAside(request.dry_run);
  if (!TakeLock(place, request.dry_run)) return 1;
  const MonsterFilePresence presence = FindMonsterFile(place, "the table is not imported");
  if (presence == MonsterFilePresence::kUnreadable) return 1;
  const bool exists = presence == MonsterFilePresence::kThere;
  if (exists) ReadMonsterFile(table_command.file_records, request.dry_run);
  ReleaseEditLock();
  ImportStart(table_command.import, exists ? &table_command.file_records : nullptr);
  ReadTable(request.file, request.base_dir);
  if (!ImportSucceeded(table_command.import)) return ReportErrors(request.file, place, exists);
  if (request.dry_run) {
    SendChanges(out, table_command.import.changed, exists ? table_command.file_records : nullptr,
                exists ? kMonsterSlots : 0, &table_command.import.records[1]);
    Summarise(place, exists, true);
    return 0;
  }
  // Nothing to change: the file keeps its bytes, its inode and its times.
  if (exists && table_command.import.changed_fields == 0) {
    Summarise(place, exists, false);
    return 0;
  }
  if (!TakeLock(place, false)) return 1;
  if (!StillAsChecked(exists)) {
    (void)std::fprintf(stderr, "vmonedit: %s changed while the table was read; it is left as it was\n",
                       place.name);
    return 1;
  }
  WarnOfRecordsPast132(place, "this save drops those past 132");
  for (int k = 1; k <= kMonsterSlots; ++k) MonsterSlot(k) = table_command.import.records[k];
  SaveMonsters();
  ReleaseEditLock();
  Summarise(place, exists, false);
  return 0;
}

int RunCheck(const char* game_dir, bool strict) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  EndQuietlyOnBrokenPipe();
  const int out = MoveStandardOutputAside(true);
  if (!ReadToLookAt(place, "check", "those past 132 are not checked, and the editor's first save drops them"))
    return 1;
  CheckMonsters(table_command.check, table_command.file_records);
  StartOutput();
  int faults = 0;
  for (int i = 0; i < table_command.check.count; ++i) {
    const MonsterFinding& f = table_command.check.findings[i];
    if (!f.note) ++faults;
    if (f.note && !strict) continue;
    const int room = static_cast<int>(sizeof table_command.output - table_command.output_length);
    const int n =
        std::snprintf(table_command.output + table_command.output_length, static_cast<std::size_t>(room),
                      "slot %d: %s: %s%s\n", f.slot, f.column, f.note ? "note: " : "", f.what);
    if (n > 0 && n < room) table_command.output_length += static_cast<std::size_t>(n);
  }
  SendOutput(out, kStandardOutput);
  CloseTable(out, kStandardOutput);
  return faults == 0 ? 0 : 1;
}
