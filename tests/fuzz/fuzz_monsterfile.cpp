// Fuzz harness for the monster file loader. A monster file may come from
// anyone: whatever its bytes, the load and the save that follows must keep
// every number and every text (cut to its field's capacity, its tail
// zeroed), the file must hold nothing else, and the loaded texts, shown
// through the colour-code writer, must reach the terminal only as the
// view's own output with the cursor on the screen.
//
// Input: the file itself when it holds at least 132 records (cut to 134
// records and a bit); a shorter input is repeated to exactly N records of
// 239 bytes, N = 132 + byte 0 mod 3, so that files with records past the
// 132nd are tried too. A file shorter than 132 records stops the program
// with runtime error 100, which a fuzzer cannot survive; the unit tests
// cover it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "monsters/monsterfields.h"
#include "monsters/monsterfile.h"
#include "output/ansi.h"
#include "output/codedwriter.h"
#include "render/view.h"
#include "tests/support/terminalbytes.h"

namespace {

// ===== Harness state =======================================================

constexpr int kMaxRecords = kMonsterSlots + 2;
constexpr std::size_t kMaxImage = static_cast<std::size_t>(kMaxRecords) * kMonsterRecordSize + 100;
constexpr std::size_t kSavedSize = static_cast<std::size_t>(kMonsterSlots) * kMonsterRecordSize;

struct Harness {
  char scratch[64];                    // the directory the file lives in, made once per process
  int scratch_fd = -1;                 // open on scratch, to change into it
  int home_fd = -1;                    // open on the fuzzer's own directory, to change back
  unsigned char image[kMaxImage];      // the file as written for this input
  unsigned char expected[kSavedSize];  // what the save must write
  unsigned char saved[kMaxImage + 1];  // what the save wrote (one byte more, to see a longer file)
  ViewState view;                      // the terminal as the renderer believes it stands
  FrameBuffer frame;                   // the last frame's bytes
};

Harness h;  // too large for the stack

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  (void)std::fprintf(stderr, "invariant broken: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

void RemoveScratch() {
  if (h.scratch_fd < 0) return;
  unlinkat(h.scratch_fd, "VENEMY.DAT", 0);
  close(h.scratch_fd);
  rmdir(h.scratch);
}

void MakeScratch() {
  if (h.scratch_fd >= 0) return;
  std::strcpy(h.scratch, "/tmp/vmonedit-fuzz-XXXXXX");
  if (mkdtemp(h.scratch) == nullptr) Fail("mkdtemp");
  h.scratch_fd = open(h.scratch, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  h.home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h.scratch_fd < 0 || h.home_fd < 0) Fail("open directories");
  if (std::atexit(RemoveScratch) != 0) Fail("atexit");  // else every run would leave its directory
}

// ===== The file ============================================================

void WriteImage(std::size_t n) {
  int fd = openat(h.scratch_fd, "VENEMY.DAT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create the input file");
  std::size_t done = 0;
  while (done < n) {
    ssize_t k = write(fd, h.image + done, n - done);
    if (k <= 0) Fail("write the input file");
    done += static_cast<std::size_t>(k);
  }
  close(fd);
}

std::size_t ReadSaved() {
  int fd = openat(h.scratch_fd, "VENEMY.DAT", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open the saved file");
  std::size_t n = 0;
  while (n < sizeof h.saved) {
    ssize_t k = read(fd, h.saved + n, sizeof h.saved - n);
    if (k < 0) Fail("read the saved file");
    if (k == 0) break;
    n += static_cast<std::size_t>(k);
  }
  close(fd);
  return n;
}

// The save writes nothing but the monster file: no temporary is left.
void CheckOnlyTheFile() {
  int fd = dup(h.scratch_fd);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) Fail("list the scratch directory");
  rewinddir(dir);
  int others = 0;
  while (const dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
        std::strcmp(e->d_name, "VENEMY.DAT") != 0)
      ++others;
  closedir(dir);
  if (others != 0) Fail("files besides the monster file", others);
}

// Record by record from the field table: the four numbers as they are,
// each text's length byte cut to its capacity and that many characters,
// every other byte zero. Records past the 132nd are dropped.
void ComputeExpected() {
  std::memset(h.expected, 0, sizeof h.expected);
  for (int k = 0; k < kMonsterSlots; ++k) {
    const unsigned char* in = h.image + k * kMonsterRecordSize;
    unsigned char* out = h.expected + k * kMonsterRecordSize;
    for (const MonsterFieldInfo& f : kMonsterFields) {
      if (f.kind == FieldKind::kNumber) {
        std::memcpy(out + f.offset, in + f.offset, kNumberSize);
        continue;
      }
      const int length = in[f.offset] < f.capacity ? in[f.offset] : f.capacity;
      out[f.offset] = static_cast<unsigned char>(length);
      std::memcpy(out + f.offset + 1, in + f.offset + 1, static_cast<std::size_t>(length));
    }
  }
}

void LoadSaveAndCheck(std::size_t image_size) {
  WriteImage(image_size);
  ComputeExpected();
  if (fchdir(h.scratch_fd) != 0) Fail("change into the scratch directory");
  ClearMonsterTable();  // as at start-up: no tails from an earlier input
  LoadMonsters();
  SaveMonsters();
  if (fchdir(h.home_fd) != 0) Fail("change back");
  if (DosFileIsOpen()) Fail("file left open");
  const std::size_t n = ReadSaved();
  if (n != kSavedSize) Fail("saved size", static_cast<long>(n));
  for (std::size_t i = 0; i < kSavedSize; ++i)
    if (h.saved[i] != h.expected[i])
      Fail("saved byte differs (record, offset)", static_cast<long>(i / kMonsterRecordSize + 1),
           static_cast<long>(i % kMonsterRecordSize));
  CheckOnlyTheFile();
}

// ===== The texts on the terminal ===========================================

void CheckCursor() {
  if (CursorColumn() < 1 || CursorColumn() > kScreenColumns) Fail("cursor column", CursorColumn());
  if (CursorRow() < 1 || CursorRow() > kScreenRows) Fail("cursor row", CursorRow());
}

void RenderAndCheck() {
  const std::size_t n = RenderFrame(h.view, TakeFrame(), h.frame);
  const TerminalBytesVerdict v = CheckTerminalBytes(h.frame.bytes, n);
  if (!v.ok) {
    (void)std::fprintf(stderr, "frame: %s at %zu (value %u)\n", v.what, v.at, v.value);
    Fail("frame bytes", static_cast<long>(v.at), static_cast<long>(v.value));
  }
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c)
      if (!CellsLookAlike(h.view.front[r - 1][c - 1], ScreenCell(c, r))) Fail("frame left a cell stale", c, r);
}

// Each slot's three texts as the list writes them, one line each, five
// monsters to a cleared page and a frame after each page. The
// interpreter's state carries over from page to page, as in the program.
void ShowTexts(bool utf8) {
  constexpr int kPerPage = 5;
  ResetAnsiState();
  int column = 1;
  int row = 1;
  // Every erase and shift the view knows, so that all its ways of writing a
  // row are held to the checks.
  h.view.caps = TerminalCaps{true, true, true, true};
  StartView(h.view, kScreenColumns, kScreenRows, 1, kScreenRows, utf8, column, row);
  ResetConsole(column, row);
  for (int first = 1; first <= kMonsterSlots; first += kPerPage) {
    ClearScreen();
    for (int k = first; k < first + kPerPage && k <= kMonsterSlots; ++k) {
      const MonsterRecord& m = MonsterSlot(k);
      WriteCodedLine(RecordName(m));
      CheckCursor();
      WriteCodedLine(RecordWeapon(m));
      CheckCursor();
      WriteCodedLine(RecordDeath(m));
      CheckCursor();
    }
    RenderAndCheck();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  MakeScratch();
  std::size_t image_size = size;
  if (size >= kSavedSize) {
    if (image_size > kMaxImage) image_size = kMaxImage;
    std::memcpy(h.image, data, image_size);
  } else {
    const int records = kMonsterSlots + data[0] % 3;
    image_size = static_cast<std::size_t>(records) * kMonsterRecordSize;
    for (std::size_t i = 0; i < image_size; ++i) h.image[i] = data[i % size];
  }
  LoadSaveAndCheck(image_size);
  ShowTexts((data[0] & 4) == 0);
  return 0;
}
