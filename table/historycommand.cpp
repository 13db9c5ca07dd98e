#include "table/historycommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/printable.h"
#include "dosfile/dosfile.h"
#include "dosfile/editlock.h"
#include "dosfile/history.h"
#include "monsters/monsterfile.h"
#include "table/monstercsv.h"
#include "table/tablecommand.h"

namespace {

// ===== Module state ========================================================

constexpr int kFileBytes = kMonsterSlots * kMonsterRecordSize;

// One state of the file: a run's copy, or the file as it is now.
struct FileState {
  MonsterRecord records[kMonsterSlots];  // its first 132 records; zero past `whole`
  int whole;                             // its whole records, at most 132; -1: a copy that cannot be read
  bool there;                            // a file is there (a copy always is)
};

struct HistoryCommandState {
  HistoryList list;                      // the runs kept
  FileState now;                         // the monster file as it is
  MonsterFileShape now_shape;            // ... its length, and whether it goes on past record 132
  FileState before;                      // a run's copy
  FileState after;                       // the state after it: the next run's copy, or now
  unsigned char copy[kMaxHistoryBytes];  // --restore: the run's copy, whole
  MonsterChanges changes;                // what a run changed
};

HistoryCommandState history_command;

const char* Plural(int n) { return n == 1 ? "" : "s"; }

// What changed from one state to the next: "1 field in 1 monster" (with
// "changed" after it where `changed` is not null), "nothing", and the
// records the later state lacks or gains: "128 monsters cut off", "1 field
// in 1 monster, and 1 monster put back"; "the file gone".
void DescribeChanges(char (&out)[96], const FileState& before, const FileState& after, const char* changed) {
  if (!after.there) {
    (void)std::snprintf(out, sizeof out, "the file gone");
    return;
  }
  MonsterChanges& c = history_command.changes;
  CompareMonsters(c, before.records, after.records, before.whole, after.whole);
  char fields[48] = "";
  if (c.changed_fields > 0)
    (void)std::snprintf(fields, sizeof fields, "%d field%s in %d monster%s%s%s", c.changed_fields,
                        Plural(c.changed_fields), c.changed_monsters, Plural(c.changed_monsters),
                        changed != nullptr ? " " : "", changed != nullptr ? changed : "");
  const int moved = c.new_missing > 0 ? c.new_missing : c.old_missing;
  if (moved == 0) {
    (void)std::snprintf(out, sizeof out, "%s", c.changed_fields > 0 ? fields : "nothing");
    if (c.changed_fields == 0 && changed != nullptr)
      (void)std::snprintf(out, sizeof out, "nothing %s", changed);
    return;
  }
  (void)std::snprintf(out, sizeof out, "%s%s%d monster%s %s", fields, c.changed_fields > 0 ? ", and " : "",
                      moved, Plural(moved), c.new_missing > 0 ? "cut off" : "put back");
}

// A run's copy, its first 132 records, however many of them it holds.
void ReadRun(long number, FileState& into) {
  std::memset(into.records, 0, sizeof into.records);
  const int n =
      ReadHistory(Str(kMonsterFileName), number, reinterpret_cast<unsigned char*>(into.records), kFileBytes);
  into.whole = n < 0 ? -1 : n / kMonsterRecordSize;
  into.there = true;
}

// The number of the newest run kept, or 0.
long NewestRun() {
  char why[kHistoryWhyBytes];
  if (!ListHistory(Str(kMonsterFileName), history_command.list, why) || history_command.list.count == 0)
    return 0;
  return history_command.list.runs[history_command.list.count - 1].number;
}

}  // namespace

void SayHistoryUnread(const char* head, const MonsterFilePlace& place, int error) {
  char why[kHistoryWhyBytes];
  if (!ListHistory(Str(kMonsterFileName), history_command.list, why))
    (void)std::fprintf(stderr, "vmonedit: %sthe history of %s is not read: %s\n", head, place.name, why);
  else
    (void)std::fprintf(stderr, "vmonedit: %sno history of %s can be kept or read here: %s\n", head, place.name,
                       std::strerror(error));
}

long HistoryRunNumber(const char* text) {
  long n = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (n > 100000000L) return 0;
    n = n * 10 + (*c - '0');
  }
  return c != text && *c == '\0' ? n : 0;
}

// The file as it is now, missing or cut short, is listed against too: the
// history is what puts such a file back. What is no file there (a
// directory, a FIFO) is said, and the runs listed all the same: a listing
// only reads.
int RunHistory(const char* game_dir) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  const int out = StartLooking();
  FileState& now = history_command.now;
  MonsterFileShape& shape = history_command.now_shape;
  if (!ReadMonstersAsTheyAre(place, "list", now.records, shape, true)) return 1;
  now.whole = shape.whole;
  now.there = shape.there;
  HistoryList& list = history_command.list;
  char why[kHistoryWhyBytes];
  const bool listed = ListHistory(Str(kMonsterFileName), list, why);
  if (!listed && shape.unread == nullptr) {
    (void)std::fprintf(stderr, "vmonedit: the history of %s is not read: %s\n", place.name, why);
    return 1;
  }
  if (!shape.there && (!listed || list.count == 0)) {
    if (shape.unread != nullptr)
      (void)std::fprintf(stderr, "vmonedit: %s: %s; nothing to list\n", place.name, shape.unread);
    else
      SayNoMonsterFile(place, "list");
    return 1;
  }
  static char answer[kMaxHistoryRuns * 128];
  std::size_t length = 0;
  long newest_whole = 0;  // the newest run whose copy holds 132 records
  for (int i = 0; i < list.count; ++i) {
    char what[96];
    FileState& before = history_command.before;
    FileState& after = history_command.after;
    ReadRun(list.runs[i].number, before);
    if (i + 1 == list.count)
      std::memcpy(&after, &now, sizeof after);
    else
      ReadRun(list.runs[i + 1].number, after);
    if (before.whole == kMonsterSlots) newest_whole = list.runs[i].number;
    if (i + 1 == list.count && shape.unread != nullptr)
      (void)std::snprintf(what, sizeof what, "not told: what is at its name is not read");
    else if (before.whole < 0 || after.whole < 0)
      (void)std::snprintf(what, sizeof what, "not told: a copy cannot be read");
    else
      DescribeChanges(what, before, after, nullptr);
    char when[32];
    const auto seconds = static_cast<std::time_t>(list.runs[i].time);
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr ||
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local) == 0)
      (void)std::snprintf(when, sizeof when, "?");
    const int n = std::snprintf(answer + length, sizeof answer - length, "%ld  %s  %s\n", list.runs[i].number,
                                when, what);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof answer - length) length += static_cast<std::size_t>(n);
  }
  char advice[128];
  if (shape.unread != nullptr) {
    // No restore replaces what is no file: moved away, it is a missing file's.
    (void)std::snprintf(
        advice, sizeof advice,
        "; with it moved away, vmonedit --restore %ld makes the file again from the newest whole copy",
        newest_whole);
    (void)std::fprintf(stderr, "vmonedit: %s: %s; no restore replaces it while it is there%s\n", place.name,
                       shape.unread, newest_whole > 0 ? advice : "");
  } else {
    (void)std::snprintf(advice, sizeof advice, "vmonedit --restore %ld %s the newest whole copy", newest_whole,
                        shape.there ? "puts back" : "makes it again from");
    SayMonsterFileShape(place, shape, newest_whole > 0 ? advice : nullptr, "those past 132 are not compared");
  }
  if (list.count == 0)
    (void)std::fprintf(stderr, "vmonedit: no run has changed %s since its history began\n", place.name);
  SendAnswer(out, answer, length);
  return 0;
}

int RunRestore(const char* number_text, const char* game_dir) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  SendFailuresToErrors();
  DosExplainOpensAsRestore();
  const long number = HistoryRunNumber(number_text);
  if (number == 0) {
    (void)std::fprintf(stderr, "vmonedit: --restore: not a run number: %s (vmonedit --history lists them)\n",
                       Printable(number_text).text);
    return 2;
  }
  long holder = 0;
  if (!TakeEditLock(kMonsterFileName, holder)) {
    WriteEditLockRefusal(place.name, holder);
    return 1;
  }
  const MonsterFilePresence presence = FindMonsterFile(place, "nothing is restored");
  if (presence == MonsterFilePresence::kUnreadable) return 1;
  const int count = ReadHistory(Str(kMonsterFileName), number, history_command.copy, kMaxHistoryBytes);
  if (count < 0 && errno == ENOENT) {
    (void)std::fprintf(stderr, "vmonedit: run %ld of %s is not kept; vmonedit --history lists those that are\n",
                       number, place.name);
    return 1;
  }
  if (count < 0) {
    SayHistoryUnread("", place, errno);
    return 1;
  }
  if (count < kFileBytes) {
    (void)std::fprintf(stderr, "vmonedit: run %ld's copy holds fewer than %d records; it is not put back\n",
                       number, kMonsterSlots);
    return 1;
  }
  // A file cut short is read as it is; a missing one is made, as an import
  // makes one: a new file of this user's beside nothing it follows.
  FileState& now = history_command.now;
  MonsterFileShape& shape = history_command.now_shape;
  if (presence == MonsterFilePresence::kThere) {
    ReadMonsterFileAsItIs(now.records, false, shape);
  } else {
    std::memset(now.records, 0, sizeof now.records);
    shape = {false, 0, 0, false, nullptr};
  }
  now.whole = shape.whole;
  now.there = shape.there;
  if (count == kFileBytes && shape.whole == kMonsterSlots && !shape.more &&
      std::memcmp(now.records, history_command.copy, kFileBytes) == 0) {
    ReleaseEditLock();
    (void)std::fprintf(stderr, "vmonedit: %s is as it was before run %ld; nothing changed\n", place.name,
                       number);
    return 0;
  }
  if (shape.there) SayMonsterFileShape(place, shape, nullptr, "this restore drops those past 132");
  for (int k = 1; k <= kMonsterSlots; ++k)
    std::memcpy(MonsterSlot(k).bytes, history_command.copy + (k - 1) * kMonsterRecordSize, kMonsterRecordSize);
  const long newest_before = NewestRun();
  SaveMonsters();
  ReleaseEditLock();
  // The run this restore kept, if it kept one: where there was no file,
  // or no history could be kept, nothing undoes it.
  const long kept = NewestRun() > newest_before ? NewestRun() : 0;
  FileState& copy = history_command.before;
  std::memcpy(copy.records, history_command.copy, kFileBytes);
  copy.whole = kMonsterSlots;
  copy.there = true;
  if (!shape.there) {
    (void)std::fprintf(stderr, "vmonedit: %s is made again as it was before run %ld\n", place.name, number);
  } else {
    char what[96];
    DescribeChanges(what, now, copy, "changed");
    (void)std::fprintf(stderr, "vmonedit: %s is back as it was before run %ld (%s)", place.name, number, what);
    if (kept != 0 && shape.whole == kMonsterSlots)
      (void)std::fprintf(stderr, "; vmonedit --restore %ld undoes this\n", kept);
    else if (kept != 0)
      (void)std::fprintf(stderr, "; run %ld keeps the file it replaced\n", kept);
    else
      (void)std::fputs("\n", stderr);
  }
  if (count > kFileBytes)
    (void)std::fprintf(stderr, "vmonedit: the copy's records past %d are not put back\n", kMonsterSlots);
  return 0;
}
