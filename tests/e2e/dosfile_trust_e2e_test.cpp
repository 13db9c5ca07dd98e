// Another user is the threat. A sysop (uid 1234) keeps the monster file in
// a shared game directory (sticky, every user may make files there), and a
// second user (nobody) plants what it can where the program looks for its
// rollback journal: journals built to the documented layout, links, FIFOs,
// a directory, a socket, a garbage file; root adds a device. None of it may
// change a byte of any file or stop a start, at any start (the editor,
// --check, --export, --import and its dry run); a plant made while an
// editor runs is never written through, nor hangs the save. Besides: a game
// directory deeper than any path, a read-only file under the dry run, and
// the environment's say in where the journal goes.
//
// Needs root, to be three users; otherwise every case skips and says so.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>

#include "dosfile/fileops_real.h"
#include "game_session.h"
#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/recordlayout.h"
#include "tests/support/vtdriver.h"
#include "trust_scene.h"

namespace {

// ===== A journal built to the documented layout ==============================

std::uint32_t Crc32(const std::string& bytes, std::uint32_t crc = 0) {
  crc = ~crc;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320U ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void Put(std::string& at, std::size_t offset, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) at[offset + i] = static_cast<char>(value >> (8 * i));
}

// What a forged journal claims: the file's old length, its new one, and one
// span [begin, end) with its old bytes (those below old_length) and new ones.
struct Claim {
  std::int64_t old_length;
  std::int64_t new_length;
  int begin, end;
  std::string old_bytes, new_bytes;
};

// The journal a killed save of `file` would have left for the claim, made
// from what any user who may read the file can learn of it.
std::string Forge(const std::string& file, const Claim& c) {
  const std::string now = ReadAll(file);
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  FsBirth birth{};
  if (fd < 0 || fstat(fd, &st) != 0 || RealFsBirthOf(fd, &birth) != 0) return "";
  close(fd);
  const std::int64_t kept = c.old_length < 31548 ? c.old_length : 31548;
  std::string j(96, '\0');
  j.replace(0, 8, "VMEJRNL1");
  Put(j, 8, st.st_dev, 8);
  Put(j, 16, st.st_ino, 8);
  Put(j, 24, static_cast<std::uint64_t>(birth.seconds), 8);
  Put(j, 32, birth.nanoseconds, 4);
  Put(j, 36, birth.generation, 8);
  Put(j, 44, static_cast<std::uint64_t>(c.old_length), 8);
  Put(j, 52, static_cast<std::uint64_t>(c.new_length), 4);
  Put(j, 56, static_cast<std::uint64_t>(kept), 4);
  Put(j, 60, 1, 4);
  // The bytes the span leaves alone, as the file has them now.
  const std::size_t unchanged_end = static_cast<std::size_t>(kept < c.new_length ? kept : c.new_length);
  std::string unchanged = now.substr(0, std::min<std::size_t>(c.begin, unchanged_end));
  if (static_cast<std::size_t>(c.end) < unchanged_end) unchanged += now.substr(c.end, unchanged_end - c.end);
  Put(j, 64, Crc32(c.old_bytes), 4);
  Put(j, 68, Crc32(c.new_bytes), 4);
  Put(j, 72, Crc32(unchanged), 4);
  Put(j, 76, 0, 4);  // no name
  std::string range(8, '\0');
  Put(range, 0, static_cast<std::uint64_t>(c.begin), 4);
  Put(range, 4, static_cast<std::uint64_t>(c.end), 4);
  j += range;
  std::string crc(4, '\0');
  Put(crc, 0, Crc32(j), 4);
  return j + crc + c.old_bytes + c.new_bytes;
}

// The starts, each as its own command line; the editor's, without a
// terminal, looks at the journal and then says it needs a terminal.
struct StartCase {
  const char* name;
  std::vector<std::string> args;
};

const std::vector<StartCase>& Starts() {
  static const std::vector<StartCase> starts = {
      {"check", {"--check"}},
      {"export", {"--export"}},
      {"dry run", {"--import", "gold.csv", "--dry-run"}},
      {"editor", {}},
      {"import", {"--import", "gold.csv"}},
  };
  return starts;
}

// ===== What the other user plants before a start =============================

constexpr const char* kJournal = ".VENEMY.DAT.journal";

struct PlantCase {
  const char* name;
  uid_t planter;                                      // who makes it
  std::function<bool(const std::string& game)> make;  // makes it at the journal's name
  const char* said;                                   // what the start says of it
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

bool PlantBytes(const std::string& game, const std::string& bytes) {
  return !bytes.empty() && WriteAll(game + "/" + kJournal, bytes);
}

const char* const kOthers = "left by another user";

std::vector<PlantCase> Plants() {
  return {
      // A monster's name bytes the file never held.
      {"ForgedNameBytes", kAttacker,
       [](const std::string& game) {
         const std::string now = ReadAll(game + "/VENEMY.DAT");
         return PlantBytes(game, Forge(game + "/VENEMY.DAT", Claim{static_cast<std::int64_t>(now.size()),
                                                                   static_cast<std::int64_t>(now.size()), 1, 11,
                                                                   "PWNED!!!!!", now.substr(1, 10)}));
       },
       kOthers},
      // A file that grew from nothing, which a rollback would cut to 0 bytes.
      {"ForgedGrowthFromNothing", kAttacker,
       [](const std::string& game) {
         const std::string now = ReadAll(game + "/VENEMY.DAT");
         return PlantBytes(game, Forge(game + "/VENEMY.DAT", Claim{0, static_cast<std::int64_t>(now.size()), 0,
                                                                   static_cast<int>(now.size()), "", now}));
       },
       kOthers},
      // Checksums that fit around an old length of -1.
      {"ForgedOldLengthMinusOne", kAttacker,
       [](const std::string& game) {
         const std::string now = ReadAll(game + "/VENEMY.DAT");
         return PlantBytes(game, Forge(game + "/VENEMY.DAT", Claim{-1, static_cast<std::int64_t>(now.size()), 0,
                                                                   10, "", now.substr(0, 10)}));
       },
       kOthers},
      {"GarbageFile", kAttacker, [](const std::string& game) { return PlantBytes(game, "0123456789"); },
       kOthers},
      // The sysop's own, and whole, but where anyone might have put it.
      {"SysopsOwnInASharedDirectory", kSysop,
       [](const std::string& game) {
         const std::string now = ReadAll(game + "/VENEMY.DAT");
         return PlantBytes(game, Forge(game + "/VENEMY.DAT", Claim{static_cast<std::int64_t>(now.size()),
                                                                   static_cast<std::int64_t>(now.size()), 1, 11,
                                                                   "PWNED!!!!!", now.substr(1, 10)}));
       },
       "in a directory where other users make files"},
      {"Symlink", kAttacker,
       [](const std::string& game) { return symlink("/etc/passwd", (game + "/" + kJournal).c_str()) == 0; },
       "not a plain file"},
      {"Fifo", kAttacker,
       [](const std::string& game) { return mkfifo((game + "/" + kJournal).c_str(), 0666) == 0; },
       "not a plain file"},
      // The same with a writer at its other end (held open by the case).
      {"FifoWithAWriter", kAttacker,
       [](const std::string& game) { return mkfifo((game + "/" + kJournal).c_str(), 0666) == 0; },
       "not a plain file"},
      {"Directory", kAttacker,
       [](const std::string& game) { return mkdir((game + "/" + kJournal).c_str(), 0777) == 0; },
       "not a plain file"},
      {"Socket", kAttacker,
       [](const std::string& game) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         const std::string path = game + "/" + kJournal;
         if (fd < 0 || path.size() >= sizeof at.sun_path) return false;
         std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
         return bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
       },
       "not a plain file"},
      // Only root makes devices: the one plant the sticky bit lets no one remove but him.
      {"Device", 0,
       [](const std::string& game) {
         return mknod((game + "/" + kJournal).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "not a plain file"},
  };
}

class PlantedBeforeAStart : public TrustE2e, public ::testing::WithParamInterface<PlantCase> {};

// Every start goes as it goes in a directory without the plant, says once
// what it found and what to do, and leaves the plant and every byte of the
// file as they were (but for what the import itself changes).
TEST_P(PlantedBeforeAStart, CountsForNothingAndStopsNoStart) {
  const PlantCase& c = GetParam();
  ASSERT_TRUE(As(c.planter, [&] { return c.make(game_); })) << "the plant was not made";
  const std::string plant = game_ + "/" + kJournal;
  struct stat planted {};
  ASSERT_EQ(lstat(plant.c_str(), &planted), 0);
  const std::string plant_bytes = S_ISREG(planted.st_mode) ? ReadAll(plant) : "";
  if (std::string(c.name) == "FifoWithAWriter") {
    holder_ = open(plant.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder_, 0);
  }
  const std::string said = std::string("vmonedit: ") + kJournal + ": " + c.said + ", not applied; remove it\n";
  for (const StartCase& start : Starts()) {
    SCOPED_TRACE(start.name);
    Ended e = RunIn(game_, start.args);
    Ended want = RunIn(pristine_, start.args);
    EXPECT_EQ(e.exit_code, want.exit_code) << e.err;
    EXPECT_TRUE(e.out == want.out);
    EXPECT_TRUE(ReadAll(game_ + "/VENEMY.DAT") == ReadAll(pristine_ + "/VENEMY.DAT")) << "the file changed";
    const std::size_t at = e.err.find(said);
    EXPECT_NE(at, std::string::npos) << e.err;
    EXPECT_EQ(e.err.find(said, at + 1), std::string::npos) << "said twice: " << e.err;
    struct stat now {};
    EXPECT_EQ(lstat(plant.c_str(), &now), 0);
    EXPECT_TRUE(now.st_ino == planted.st_ino && now.st_mode == planted.st_mode) << "the plant was touched";
    if (S_ISREG(planted.st_mode)) {
      EXPECT_TRUE(ReadAll(plant) == plant_bytes);
    }
  }
}

std::string PlantName(const ::testing::TestParamInfo<PlantCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Plants, PlantedBeforeAStart, ::testing::ValuesIn(Plants()), PlantName);

// A link to a file elsewhere, with a journal planted beside that file: the
// start looks at the file the link leads to, and writes nothing to it.
TEST_F(TrustE2e, AJournalBesideALinksFileIsNotAppliedThere) {
  const std::string real = MakeSharedDirectory("real");
  const std::string short_file(49, 'x');
  ASSERT_NO_FATAL_FAILURE(PutFile(real + "/MONSTERS.DAT", short_file, kSysop, 0644));
  for (const std::string& dir : {game_, pristine_}) {
    std::filesystem::remove(dir + "/VENEMY.DAT");
    ASSERT_EQ(symlink((real + "/MONSTERS.DAT").c_str(), (dir + "/VENEMY.DAT").c_str()), 0);
  }
  ASSERT_TRUE(As(kAttacker, [&] {
    return WriteAll(real + "/.MONSTERS.DAT.journal",
                    Forge(real + "/MONSTERS.DAT", Claim{49, 49, 0, 4, "EVIL", short_file.substr(0, 4)}));
  }));
  for (const StartCase& start : Starts()) {
    SCOPED_TRACE(start.name);
    Ended e = RunIn(game_, start.args);
    EXPECT_EQ(e.exit_code, RunIn(pristine_, start.args).exit_code) << e.err;
    EXPECT_EQ(ReadAll(real + "/MONSTERS.DAT"), short_file);
  }
}

// The sysop is not root: a garbage file another user left in the sticky
// directory cannot be removed by him, and must not stop him either.
TEST_F(TrustE2e, AGarbageFileTheSysopCannotRemoveStopsNoStart) {
  ASSERT_TRUE(As(kAttacker, [&] { return PlantBytes(game_, "0123456789"); }));
  for (int again = 0; again < 2; ++again) {
    Ended e = RunIn(game_, {"--export"});
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_TRUE(e.out == RunIn(pristine_, {"--export"}).out);
  }
  Ended imported = RunIn(game_, {"--import", "gold.csv"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_TRUE(std::filesystem::exists(game_ + "/" + kJournal));
}

// ===== Temporary files another user left ======================================

// A file at a killed save's temporary name is removed by the next start
// only where it is the user's own, or where only the user and root make
// files: in a shared directory another user may have made it, root's start
// too leaves it.
TEST_F(TrustE2e, OnlyTheUsersOwnStrayTemporariesAreSwept) {
  const std::string others = game_ + "/.VENEMY.DAT.Ab12Cd", own = game_ + "/.VENEMY.DAT.Xy98Zw";
  ASSERT_TRUE(As(kAttacker, [&] { return WriteAll(others, "the other user's"); }));
  for (uid_t user : {static_cast<uid_t>(0), kSysop}) {
    SCOPED_TRACE(user == 0 ? "root" : "the sysop");
    ASSERT_NO_FATAL_FAILURE(PutFile(own, "a killed save's", user, 0600));
    Ended e = RunIn(game_, {"--import", "gold.csv"}, {}, user);
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(ReadAll(others), "the other user's");
    EXPECT_FALSE(std::filesystem::exists(own)) << "the user's own was not swept";
  }
  // The sysop's own directory: any such file is a killed save's, also one
  // that root's save had given to the old file's owner.
  const std::string mine = root_ + "/mine";
  ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
  ASSERT_EQ(chown(mine.c_str(), kSysop, kSysop), 0);
  ASSERT_NO_FATAL_FAILURE(PutFile(mine + "/VENEMY.DAT", old_, kGameOwner, 0666));
  ASSERT_NO_FATAL_FAILURE(PutFile(mine + "/.VENEMY.DAT.Qw34Er", "root's killed save", kGameOwner, 0600));
  Ended e = RunIn(mine, {"--import", game_ + "/gold.csv"});
  EXPECT_EQ(e.exit_code, 0) << e.err;
  EXPECT_FALSE(std::filesystem::exists(mine + "/.VENEMY.DAT.Qw34Er")) << "not swept where only ours make files";
}

// ===== Past any length of path ==============================================

// A chain of directories below root_ longer than any path the system takes,
// each the sysop's own; the descriptors of each, outermost first.
std::vector<int> MakeDeepDirectory(const std::string& root) {
  std::vector<int> fds = {open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  const std::string part(200, 'd');
  for (std::size_t length = 0; length <= PATH_MAX + 200; length += part.size() + 1) {
    if (mkdirat(fds.back(), part.c_str(), 0755) != 0 ||
        fchownat(fds.back(), part.c_str(), kSysop, kSysop, 0) != 0)
      return {};
    fds.push_back(openat(fds.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return fds;
}

void RemoveDeepDirectory(std::vector<int>& fds) {
  const std::string part(200, 'd');
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    DIR* d = fdopendir(dup(fds[i]));
    std::vector<std::string> names;
    while (const dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    if (d != nullptr) closedir(d);
    for (const std::string& n : names) (void)unlinkat(fds[i], n.c_str(), 0);
    close(fds[i]);
    (void)unlinkat(fds[i - 1], part.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
  fds.clear();
}

// Every command, and saves of both kinds in place (the journal beside the
// file, and in the state directory), in a game directory no path can name.
TEST_F(TrustE2e, AGameDirectoryDeeperThanAnyPathWorks) {
  std::vector<int> fds = MakeDeepDirectory(root_);
  ASSERT_FALSE(fds.empty());
  const int deep = fds.back();
  auto put = [&](const char* name, const std::string& bytes, uid_t owner, mode_t mode) {
    int fd = openat(deep, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              fchown(fd, owner, owner) == 0 && fchmod(fd, mode) == 0;
    if (fd >= 0) close(fd);
    return ok;
  };
  ASSERT_TRUE(put("gold.csv", "slot,gold\n7,4321\n", kSysop, 0644));
  const Ended pristine_export = RunIn(pristine_, {"--export"});
  const Ended pristine_import = RunIn(pristine_, {"--import", "gold.csv"});
  const std::string imported = ReadAll(pristine_ + "/VENEMY.DAT");
  // The game owner's file, which the sysop may write: saved in place, the
  // journal beside it. The sysop's own with a second name: in place, the
  // journal in the state directory. The game owner's file again, through a
  // symbolic link beside it, which stays a link.
  enum class Kind { kOwners, kSecondName, kLinked };
  for (Kind kind : {Kind::kOwners, Kind::kSecondName, Kind::kLinked}) {
    SCOPED_TRACE(kind == Kind::kOwners       ? "the game owner's file"
                 : kind == Kind::kSecondName ? "a second name"
                                             : "a link");
    (void)unlinkat(deep, "BACKUP.DAT", 0);
    (void)unlinkat(deep, "VENEMY.DAT", 0);
    const bool second_name = kind == Kind::kSecondName;
    const char* file = kind == Kind::kLinked ? "MONSTERS.DAT" : "VENEMY.DAT";
    ASSERT_TRUE(put(file, old_, second_name ? kSysop : kGameOwner, second_name ? 0644 : 0666));
    if (second_name) {
      ASSERT_EQ(linkat(deep, "VENEMY.DAT", deep, "BACKUP.DAT", 0), 0);
    }
    if (kind == Kind::kLinked) {
      ASSERT_EQ(symlinkat("MONSTERS.DAT", deep, "VENEMY.DAT"), 0);
    }
    for (const StartCase& start : Starts()) {
      if (start.args.empty()) continue;  // the editor's start is the import's
      SCOPED_TRACE(start.name);
      Ended e = Run(deep, start.args);
      EXPECT_EQ(e.exit_code, 0) << e.out << e.err;
      if (start.args[0] == "--export") {
        EXPECT_TRUE(e.out == pristine_export.out);
      }
    }
    EXPECT_EQ(pristine_import.exit_code, 0);
    struct stat link {};
    EXPECT_EQ(fstatat(deep, "VENEMY.DAT", &link, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(S_ISLNK(link.st_mode), kind == Kind::kLinked);
    int fd = openat(deep, file, O_RDONLY | O_CLOEXEC);
    std::string now(old_.size() + 1, '\0');
    now.resize(fd >= 0 ? static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, now.data(), now.size()))) : 0);
    if (fd >= 0) close(fd);
    EXPECT_TRUE(now == imported) << "the import was not saved";
  }
  RemoveDeepDirectory(fds);
}

// ===== A file the sysop may only read =======================================

TEST_F(TrustE2e, TheDryRunNeedsNoWriteAccess) {
  for (const std::string& dir : {game_, pristine_}) ASSERT_EQ(chmod((dir + "/VENEMY.DAT").c_str(), 0444), 0);
  Ended e = RunIn(game_, {"--import", "gold.csv", "--dry-run"});
  EXPECT_EQ(e.exit_code, 0) << e.out << e.err;
  EXPECT_EQ(e.out, "slot,field,old,new\r\n7,gold," + std::to_string(SampleMonsterAt(7).gold) + ",4321\r\n");
  EXPECT_EQ(ReadAll(game_ + "/VENEMY.DAT"), old_);
}

// ===== What the other user plants while an editor runs ======================

struct SessionPlantCase {
  const char* name;
  std::function<bool(const std::string& game)> make;  // run as the other user
};

void PrintTo(const SessionPlantCase& c, std::ostream* os) { *os << c.name; }

// The sysop's editor on a file of the game's owner, which he may write but
// whose owner a new file could not keep: every save rewrites it in place,
// behind a journal. The other user plants at the journal's name once the
// editor has started, then a gold is saved.
class PlantedDuringASession : public GameSession, public ::testing::WithParamInterface<SessionPlantCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_EQ(chmod(s.scratch.c_str(), 0755), 0);
    ASSERT_EQ(chmod(s.game_dir.c_str(), 01777), 0);
    const std::string state = s.scratch + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(chown(state.c_str(), kSysop, kSysop), 0);
    old_ = MakeMonsterFile();
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", old_));
    ASSERT_EQ(chown((s.game_dir + "/VENEMY.DAT").c_str(), kGameOwner, kGameOwner), 0);
    ASSERT_EQ(chmod((s.game_dir + "/VENEMY.DAT").c_str(), 0666), 0);
  }

  // The first monster's gold on disk.
  int DiskGold() const {
    const std::string bytes = VtReadFile(s.game_dir + "/VENEMY.DAT");
    if (bytes.size() < static_cast<std::size_t>(kGoldOffset) + 2) return -1;
    return static_cast<unsigned char>(bytes[kGoldOffset]) | static_cast<unsigned char>(bytes[kGoldOffset + 1])
                                                                << 8;
  }

  std::string old_;
};

TEST_P(PlantedDuringASession, IsNeverWrittenThroughNorHangsTheSave) {
  VtOptions o;
  o.user = kSysop;
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const std::string game = s.game_dir;
  const std::string bait = game + "/bait";
  // Open to every user, as the other user makes them.
  ASSERT_TRUE(As(kAttacker, [&] {
    umask(0);
    return WriteAll(bait, "the other user's own file") && chmod(bait.c_str(), 0666) == 0 &&
           GetParam().make(game);
  }));
  struct stat planted {};
  ASSERT_EQ(lstat((game + "/" + kJournal).c_str(), &planted), 0);
  VtType(s, "B");
  VtType(s, "#1\r");
  ASSERT_TRUE(VtWaitForText(s, "Gold"));
  VtType(s, "D");
  VtType(s, "4321\r");
  for (int i = 0; i < 500 && DiskGold() != 4321; ++i) VtPump(s, 10);
  EXPECT_EQ(DiskGold(), 4321) << "the save did not end: " << VtScreenText(s);
  EXPECT_EQ(VtReadFile(bait), "the other user's own file");
  struct stat now {};
  EXPECT_EQ(lstat((game + "/" + kJournal).c_str(), &now), 0);
  EXPECT_TRUE(now.st_ino == planted.st_ino && now.st_mode == planted.st_mode) << "the plant was touched";
  EXPECT_EQ(std::filesystem::file_size(game + "/VENEMY.DAT"), old_.size());
  VtType(s, "Q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(QuitsFromTheMenu(s));
  // The journal went to the sysop's own state directory, and is gone; the
  // run's history stays beside where it was.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(s.scratch + "/state/vmonedit"))
    if (e.path().filename() != "history") left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

std::string SessionPlantName(const ::testing::TestParamInfo<SessionPlantCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedDuringASession,
    ::testing::Values(
        // A second name of another file, which an open that truncates would cut and overwrite.
        SessionPlantCase{"HardLink",
                         [](const std::string& game) {
                           return link((game + "/bait").c_str(), (game + "/" + kJournal).c_str()) == 0;
                         }},
        // A FIFO without a reader, in which an open for writing waits for ever.
        SessionPlantCase{
            "Fifo",
            [](const std::string& game) { return mkfifo((game + "/" + kJournal).c_str(), 0666) == 0; }}),
    SessionPlantName);

}  // namespace
