#include "table/historycommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/printable.h"
#include "dosfile/editlock.h"
#include "dosfile/history.h"
#include "monsters/monsterfile.h"
#include "table/monstercsv.h"
#include "table/tablecommand.h"

namespace {

// ===== Module state ========================================================

constexpr int kFileBytes = kMonsterSlots * kMonsterRecordSize;

struct HistoryCommandState {
  HistoryList list;                      // the runs kept
  MonsterRecord now[kMonsterSlots];      // the monster file as it is
  bool now_more;                         // ... and it goes on past record 132
  MonsterRecord before[kMonsterSlots];   // a run's copy
  MonsterRecord after[kMonsterSlots];    // the state after it: the next run's copy, or now
  unsigned char copy[kMaxHistoryBytes];  // --restore: the run's copy, whole
  MonsterChanges changes;                // what a run changed
};

HistoryCommandState history_command;

const char* Plural(int n) { return n == 1 ? "" : "s"; }

// "1 field in 1 monster", or "nothing".
void DescribeChanges(char (&out)[64], const MonsterRecord (&before)[kMonsterSlots],
                     const MonsterRecord (&after)[kMonsterSlots]) {
  MonsterChanges& c = history_command.changes;
  CompareMonsters(c, before, after);
  if (c.changed_fields == 0)
    (void)std::snprintf(out, sizeof out, "nothing");
  else
    (void)std::snprintf(out, sizeof out, "%d field%s in %d monster%s", c.changed_fields,
                        Plural(c.changed_fields), c.changed_monsters, Plural(c.changed_monsters));
}

// A run's copy, its first 132 records; false when it is not kept whole.
bool ReadRun(long number, MonsterRecord (&into)[kMonsterSlots]) {
  return ReadHistory(Str(kMonsterFileName), number, reinterpret_cast<unsigned char*>(into), kFileBytes) ==
         kFileBytes;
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

int RunHistory(const char* game_dir) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  const int out = StartLooking();
  if (!ReadMonstersToLookAt(place, "list", "those past 132 are not compared", history_command.now)) return 1;
  HistoryList& list = history_command.list;
  char why[kHistoryWhyBytes];
  if (!ListHistory(Str(kMonsterFileName), list, why)) {
    (void)std::fprintf(stderr, "vmonedit: the history of %s is not read: %s\n", place.name, why);
    return 1;
  }
  static char answer[kMaxHistoryRuns * 96];
  std::size_t length = 0;
  for (int i = 0; i < list.count; ++i) {
    char what[64];
    const bool whole =
        ReadRun(list.runs[i].number, history_command.before) &&
        (i + 1 == list.count
             ? (std::memcpy(history_command.after, history_command.now, sizeof history_command.after), true)
             : ReadRun(list.runs[i + 1].number, history_command.after));
    if (whole)
      DescribeChanges(what, history_command.before, history_command.after);
    else
      (void)std::snprintf(what, sizeof what, "not told: a copy holds fewer than %d records", kMonsterSlots);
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
  if (list.count == 0)
    (void)std::fprintf(stderr, "vmonedit: no run has changed %s since its history began\n", place.name);
  SendAnswer(out, answer, length);
  return 0;
}

int RunRestore(const char* number_text, const char* game_dir) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  SendFailuresToErrors();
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
  if (presence == MonsterFilePresence::kMissing) {
    SayNoMonsterFile(place, "restore");
    return 1;
  }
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
  OpenMonsterFile();
  for (MonsterRecord& r : history_command.now) ReadMonsterRecord(r);
  history_command.now_more = !MonsterFileAtEnd();
  CloseMonsterFile();
  if (count == kFileBytes && !history_command.now_more &&
      std::memcmp(history_command.now, history_command.copy, kFileBytes) == 0) {
    ReleaseEditLock();
    (void)std::fprintf(stderr, "vmonedit: %s is as it was before run %ld; nothing changed\n", place.name,
                       number);
    return 0;
  }
  for (int k = 1; k <= kMonsterSlots; ++k)
    std::memcpy(MonsterSlot(k).bytes, history_command.copy + (k - 1) * kMonsterRecordSize, kMonsterRecordSize);
  SaveMonsters();
  ReleaseEditLock();
  std::memcpy(history_command.before, history_command.copy, kFileBytes);
  char what[64];
  DescribeChanges(what, history_command.now, history_command.before);
  const long undo = NewestRun();
  (void)std::fprintf(stderr, "vmonedit: %s is back as it was before run %ld (%s changed)", place.name, number,
                     what);
  if (undo > number)
    (void)std::fprintf(stderr, "; vmonedit --restore %ld undoes this\n", undo);
  else
    (void)std::fputs("\n", stderr);
  if (count > kFileBytes)
    (void)std::fprintf(stderr, "vmonedit: the copy's records past %d are not put back\n", kMonsterSlots);
  return 0;
}
