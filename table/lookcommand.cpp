// The monster file is read through the table commands' one reading path
// (tablecommand.h); what is asked of it is answered here.

#include "table/lookcommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/printable.h"
#include "dosfile/doscall.h"
#include "dosfile/dosfile.h"
#include "dosfile/history.h"
#include "monsters/monsterfile.h"
#include "output/codedwriter.h"
#include "table/historycommand.h"
#include "table/monstercsv.h"
#include "table/tablecommand.h"

namespace {

// ===== Module state ========================================================

// The widest answer line: a slot and a name of glyphs of three bytes.
constexpr std::size_t kWidestFoundLine = 8 + 3 * kShortStringCapacity;

struct LookCommandState {
  MonsterRecord records[kMonsterSlots];           // the monster file's first 132 records
  MonsterRecord other[kMonsterSlots];             // --diff: the other file's first 132 records
  MonsterChanges changes;                         // --diff: the fields that differ
  char answer[kMonsterSlots * kWidestFoundLine];  // the answer, answer[0..answer_length)
  std::size_t answer_length;                      // bytes in answer
};

LookCommandState look;

// ===== Find ================================================================

// A text typed on the command line as the codes it names: UTF-8 glyphs
// back to their codes, or the bytes as they are when they are none.
ShortString SoughtText(const char* typed) {
  const GlyphDecoding decoded = TextFromGlyphs(typed, kShortStringCapacity);
  return decoded.problem == GlyphProblem::kNone ? decoded.text : Str(typed);
}

bool Holds(const ShortString& text, const ShortString& part) {
  if (part.length > text.length) return false;
  for (int at = 0; at + part.length <= text.length; ++at)
    if (std::memcmp(text.chars + at, part.chars, part.length) == 0) return true;
  return false;
}

// The name as the list shows it: its colour codes left out.
ShortString Shown(const MonsterRecord& record) { return StripCodes(RecordName(record)); }

void AddFound(int slot) {
  const GlyphText name = TextAsGlyphs(Shown(look.records[slot - 1]));
  char number[8];
  (void)std::snprintf(number, sizeof number, "#%d", slot);
  const std::size_t room = sizeof look.answer - look.answer_length;
  const int n =
      std::snprintf(look.answer + look.answer_length, room, "%5s  %.*s\n", number, name.length, name.bytes);
  if (n > 0 && static_cast<std::size_t>(n) < room) look.answer_length += static_cast<std::size_t>(n);
}

// ===== Diff ================================================================

// The monster file in a directory, by the name the program takes: exactly
// VENEMY.DAT, else the first other letter case of it in byte order.
bool MonsterFileIn(int dir, char (&name)[256]) {
  const std::string_view wanted = kMonsterFileName;
  struct stat st;
  (void)std::snprintf(name, sizeof name, "%.*s", static_cast<int>(wanted.size()), wanted.data());
  if (fstatat(dir, name, &st, 0) == 0) return true;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* entries = copy >= 0 ? fdopendir(copy) : nullptr;
  if (entries == nullptr) {
    if (copy >= 0) (void)close(copy);
    return false;
  }
  bool found = false;
  while (const dirent* e = readdir(entries)) {
    if (!DosSameName(e->d_name, name) || (found && std::strcmp(e->d_name, name) >= 0)) continue;
    (void)std::snprintf(name, sizeof name, "%s", e->d_name);
    found = true;
  }
  (void)closedir(entries);
  return found;
}

// Says why the other file cannot be compared; exit code 1.
int RefuseOther(const char* other, const char* why) {
  (void)std::fprintf(stderr, "vmonedit: %s: %s\n", Printable(other).text, why);
  return 1;
}

// The other file and a directory that holds it are opened as the file
// layer opens the monster file: no terminal becomes the program's own, and
// nothing waits for a FIFO's writer; what is no plain file is then refused.
constexpr int kOpenOther = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The other file's first 132 records, read as they are; a file of fewer,
// or no regular file, is refused with its reason.
int ReadOther(int base_dir, const char* other, const MonsterFilePlace& place) {
  const long run = HistoryRunNumber(other);
  if (run != 0) {
    const int n = ReadHistory(Str(kMonsterFileName), run, reinterpret_cast<unsigned char*>(look.other),
                              static_cast<int>(sizeof look.other));
    if (n == static_cast<int>(sizeof look.other)) return 0;
    if (n >= 0) return RefuseOther(other, "that run's copy holds fewer than 132 records");
    if (errno == ENOENT)
      return RefuseOther(other, "no such run is kept; vmonedit --history lists those that are");
    const int error = errno;
    char head[32];
    (void)std::snprintf(head, sizeof head, "%ld: ", run);
    SayHistoryUnread(head, place, error);
    return 1;
  }
  int fd = SysOpenAt(base_dir, other, kOpenOther, 0);
  if (fd < 0) return RefuseOther(other, std::strerror(errno));
  struct stat st;
  if (SysFstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    char name[256];
    if (!MonsterFileIn(fd, name)) {
      (void)SysClose(fd);
      return RefuseOther(other, "there is no VENEMY.DAT in it");
    }
    const int file = SysOpenAt(fd, name, kOpenOther, 0);
    const int error = errno;
    (void)SysClose(fd);
    if (file < 0) return RefuseOther(other, std::strerror(error));
    fd = file;
  }
  if (SysFstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)SysClose(fd);
    return RefuseOther(other, "not a monster file: neither a regular file nor a game directory");
  }
  const int got = MakeBlocking(fd) ? ReadAllAt(fd, look.other, static_cast<int>(sizeof look.other)) : -1;
  if (got < 0) {
    const int error = errno;
    (void)SysClose(fd);
    return RefuseOther(other, std::strerror(error));
  }
  (void)SysClose(fd);
  if (got < static_cast<int>(sizeof look.other)) {
    char why[128];
    DosDescribeShortFile(why, static_cast<long long>(st.st_size));
    return RefuseOther(other, why);
  }
  return 0;
}

const char* Plural(int n) { return n == 1 ? "" : "s"; }

}  // namespace

// A monster file that is missing or cut short is compared as it is: what
// taking the other file in would change there, or what a restore would.
int RunDiff(const TableRequest& request) {
  const MonsterFilePlace place = MonsterFilePlaceOf(request.game_dir);
  const int out = StartLooking();
  // The monster file first: a run's copy is found by the file's own name,
  // so what stands at that name (a link not followed, say) is the reason
  // to give, not "no such run".
  MonsterFileShape shape{};
  if (!ReadMonstersAsTheyAre(place, "compare", look.records, shape, false)) return 1;
  if (ReadOther(request.base_dir, request.file, place) != 0) return 1;
  SayMonsterFileShape(place, shape, nullptr, "those past 132 are not compared");
  const MonsterChanges& c = look.changes;
  CompareMonsters(look.changes, look.records, look.other, shape.whole, kMonsterSlots);
  SendChanges(out, c.changed, look.records, shape.whole, look.other);
  char missing[kPrintableNameBytes + 64] = "";
  if (c.old_missing > 0)
    (void)std::snprintf(missing, sizeof missing, "%d monster%s %s missing from %s", c.old_missing,
                        Plural(c.old_missing), c.old_missing == 1 ? "is" : "are", place.name);
  if (c.changed_fields == 0 && c.old_missing == 0)
    (void)std::fprintf(stderr, "vmonedit: nothing differs\n");
  else if (c.changed_fields == 0)
    (void)std::fprintf(stderr, "vmonedit: %s\n", missing);
  else
    (void)std::fprintf(stderr, "vmonedit: %d field%s differ%s in %d monster%s%s%s\n", c.changed_fields,
                       Plural(c.changed_fields), c.changed_fields == 1 ? "s" : "", c.changed_monsters,
                       Plural(c.changed_monsters), c.old_missing > 0 ? ", and " : "", missing);
  return 0;
}

int RunFind(const char* text, const char* game_dir) {
  const MonsterFilePlace place = MonsterFilePlaceOf(game_dir);
  const int out = StartLooking();
  if (!ReadMonstersToLookAt(place, "search", "those past 132 are not searched", look.records)) return 1;
  const ShortString sought = UpperCaseText(SoughtText(text));
  bool exact[kMonsterSlots + 1] = {};
  bool holds[kMonsterSlots + 1] = {};
  for (int k = 1; k <= kMonsterSlots; ++k) {
    const ShortString stored = UpperCaseText(RecordName(look.records[k - 1]));
    const ShortString shown = UpperCaseText(Shown(look.records[k - 1]));
    exact[k] = shown == sought || stored == sought;
    holds[k] = Holds(shown, sought) || Holds(stored, sought);
  }
  look.answer_length = 0;
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (exact[k]) AddFound(k);
  for (int k = 1; k <= kMonsterSlots; ++k)
    if (holds[k] && !exact[k]) AddFound(k);
  if (look.answer_length == 0) {
    (void)std::fprintf(stderr, "vmonedit: no monster's name in %s holds \"%s\"\n", place.name,
                       Printable(text).text);
    return 1;
  }
  SendAnswer(out, look.answer, look.answer_length);
  return 0;
}
