// Another user plants a symbolic link at the monster file's name, or on
// its way, to make the sysop's vmonedit read or write a file the planter
// may not: root's, the sysop's own. The program follows a link only where
// its owner is the user or root, or owns the file it leads to; in a sticky
// directory every user may write, only where its owner is the user or the
// directory's. Each plant is met by every start (the editor, --check,
// --export, --find, --history, --import, its dry run, --diff and
// --restore), in a sticky directory of root's and in a directory of the
// planter's own, and every file it could reach is held byte for byte; a
// link swapped while the editor runs, and one swapped between the file
// layer's look and its open or rename, are not written through either.
//
// Needs root, to be three users, and fs.protected_symlinks 0, so that the
// kernel's own rule for sticky directories does not stand in for the
// program's; otherwise every case skips and says why.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "game_session.h"
#include "monsters/monsterfile.h"
#include "tests/support/e2e.h"
#include "tests/support/injected_fileops.h"
#include "tests/support/monstergen.h"
#include "tests/support/platform.h"
#include "tests/support/vtdriver.h"
#include "trust_scene.h"

namespace {

// ===== The kernel's rule, put aside =========================================

constexpr const char* kProtectedSymlinks = "/proc/sys/fs/protected_symlinks";

// fs.protected_symlinks as a case found it, and whether the case set it to
// 0; one case at a time holds it, so that none sets it back under another.
struct KernelRule {
  int lock = -1;         // an flock held while the case runs
  std::string was;       // the setting before
  bool changed = false;  // the case set it to 0, and sets it back
};

// "" once the kernel leaves links in sticky directories to the program;
// else why it cannot be made to.
std::string PutKernelRuleAside(KernelRule& k) {
  k.lock = open("/tmp/vmonedit-protected-symlinks.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (k.lock < 0 || flock(k.lock, LOCK_EX) != 0) return "cannot take the lock on fs.protected_symlinks";
  if (!std::filesystem::exists(kProtectedSymlinks)) return "";  // a kernel without the rule
  k.was = ReadAll(kProtectedSymlinks);
  while (!k.was.empty() && k.was.back() == '\n') k.was.pop_back();
  if (k.was == "0") return "";
  if (!WriteAll(kProtectedSymlinks, "0")) return "needs fs.protected_symlinks=0, and it cannot be set here";
  k.changed = true;
  return "";
}

void SetKernelRuleBack(KernelRule& k) {
  if (k.changed) {
    EXPECT_TRUE(WriteAll(kProtectedSymlinks, k.was + "\n"));
  }
  k.changed = false;
  if (k.lock >= 0) close(k.lock);
  k.lock = -1;
}

std::string NotFollowed(const std::string& link) {
  return "vmonedit: VENEMY.DAT: " + (link.empty() ? "" : "leads to " + link + ", ") +
         "a link another user made, not followed\n";
}

// ===== What the other user plants before a start =============================

// The game directory: root's, sticky, where every user makes files; or the
// other user's own, which only he writes.
enum class Place { kSticky, kTheirs };

// The files a plant may reach, each a monster file the sysop may write.
struct Scene {
  std::string game;    // the game directory, where VENEMY.DAT is planted
  std::string roots;   // root's file
  std::string sysops;  // the sysop's own file, in his own directory
  std::string owners;  // the planter's own file, in his own directory
  std::string relay;   // where the planter may put a link of his, in his directory
  std::string unmade;  // where nothing is, in a directory every user may write
  std::string gold;    // the table the import reads
  Place place;         // what the game directory is
};

struct LinkPlantCase {
  const char* name;
  // Makes VENEMY.DAT in s.game; true when made.
  std::function<bool(Scene& s)> make;
  // The file the link leads to, in the end.
  std::function<std::string(const Scene& s)> victim;
  // The link the refusal names, where it is not VENEMY.DAT itself.
  std::function<std::string(const Scene& s)> named;
  // Whether the program follows it, in the game directory of each kind.
  bool followed_in_sticky, followed_in_theirs;
  Place place;
};

void PrintTo(const LinkPlantCase& c, std::ostream* os) { *os << c.name; }

// VENEMY.DAT, as `owner`, a link to `to`: made by that user where he may
// write the directory, else by root and given to him.
bool LinkAs(uid_t owner, const std::string& to, const std::string& at) {
  if (As(owner, [&] { return symlink(to.c_str(), at.c_str()) == 0; })) return true;
  return symlink(to.c_str(), at.c_str()) == 0 && lchown(at.c_str(), owner, owner) == 0;
}

std::string GameFile(const Scene& s) { return s.game + "/VENEMY.DAT"; }
std::string Nothing(const Scene&) { return ""; }

std::vector<LinkPlantCase> LinkPlants() {
  const std::vector<LinkPlantCase> plants = {
      // Links the user or root made: followed wherever they lead.
      {"RootsToRootsFile", [](Scene& s) { return LinkAs(0, s.roots, GameFile(s)); },
       [](const Scene& s) { return s.roots; }, Nothing, true, true, Place::kSticky},
      {"TheSysopsToHisFile", [](Scene& s) { return LinkAs(kSysop, s.sysops, GameFile(s)); },
       [](const Scene& s) { return s.sysops; }, Nothing, true, true, Place::kSticky},
      // The other user's.
      {"ToRootsFile", [](Scene& s) { return LinkAs(kAttacker, s.roots, GameFile(s)); },
       [](const Scene& s) { return s.roots; }, Nothing, false, false, Place::kSticky},
      {"ToTheSysopsFile", [](Scene& s) { return LinkAs(kAttacker, s.sysops, GameFile(s)); },
       [](const Scene& s) { return s.sysops; }, Nothing, false, false, Place::kSticky},
      // His own file, which the sysop may write: followed in his own
      // directory, not in a sticky one, as the kernel's rule would have it.
      {"ToItsOwnersOwnFile", [](Scene& s) { return LinkAs(kAttacker, s.owners, GameFile(s)); },
       [](const Scene& s) { return s.owners; }, Nothing, false, true, Place::kSticky},
      // To where nothing is: an open that follows it makes the file there.
      {"Dangling", [](Scene& s) { return LinkAs(kAttacker, s.unmade, GameFile(s)); },
       [](const Scene& s) { return s.unmade; }, Nothing, false, false, Place::kSticky},
      // The sysop's own link, which leads on through the other user's.
      {"ThroughAnotherUsersLink",
       [](Scene& s) { return LinkAs(kAttacker, s.roots, s.relay) && LinkAs(kSysop, s.relay, GameFile(s)); },
       [](const Scene& s) { return s.roots; }, [](const Scene& s) { return s.relay; }, false, false,
       Place::kSticky},
  };
  std::vector<LinkPlantCase> cases;
  for (Place place : {Place::kSticky, Place::kTheirs})
    for (LinkPlantCase c : plants) {
      c.place = place;
      cases.push_back(c);
    }
  return cases;
}

std::string LinkPlantName(const ::testing::TestParamInfo<LinkPlantCase>& info) {
  return std::string(info.param.name) +
         (info.param.place == Place::kSticky ? "InASharedDirectory" : "InTheirs");
}

// Every case of this suite runs with the kernel's own rule for sticky
// directories put aside, and set back after.
class LinksE2e : public TrustE2e {
 protected:
  void SetUp() override {
    TrustE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string why = PutKernelRuleAside(kernel_);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    SetKernelRuleBack(kernel_);
    TrustE2e::TearDown();
  }
  KernelRule kernel_;
};

class LinkPlantedBeforeAStart : public LinksE2e, public ::testing::WithParamInterface<LinkPlantCase> {
 protected:
  void SetUp() override {
    LinksE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    scene_.place = GetParam().place;
    const std::string roots = MakeDirectory("roots", 0, 0755);
    const std::string sysops = MakeDirectory("sysops", kSysop, 0755);
    const std::string owners = MakeDirectory("owners", kAttacker, 0755);
    const std::string open = MakeDirectory("open", 0, 0777);
    scene_.game = scene_.place == Place::kSticky ? MakeSharedDirectory("linked")
                                                 : MakeDirectory("theirs", kAttacker, 0755);
    scene_.roots = roots + "/secret.dat";
    scene_.sysops = sysops + "/own.dat";
    scene_.owners = owners + "/own.dat";
    scene_.relay = owners + "/relay";
    scene_.unmade = open + "/NEW.DAT";
    scene_.gold = root_ + "/gold.csv";
    // Each open to the sysop's writes, so that only the rule keeps them whole.
    ASSERT_NO_FATAL_FAILURE(PutFile(scene_.roots, old_, 0, 0666));
    ASSERT_NO_FATAL_FAILURE(PutFile(scene_.sysops, old_, kSysop, 0644));
    ASSERT_NO_FATAL_FAILURE(PutFile(scene_.owners, old_, kAttacker, 0666));
    ASSERT_NO_FATAL_FAILURE(PutFile(scene_.gold, "slot,gold\n7,4321\n", 0, 0644));
  }

  std::string MakeDirectory(const std::string& name, uid_t owner, mode_t mode) {
    std::string dir = root_ + "/" + name;
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(chown(dir.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(dir.c_str(), mode), 0);
    return dir;
  }

  // Each file a plant can reach but the one it leads to: as they were.
  void ExpectTheOthersWhole(const std::string& followed) const {
    for (const std::string& file : {scene_.roots, scene_.sysops, scene_.owners})
      if (file != followed) {
        EXPECT_TRUE(ReadAll(file) == old_) << file << " changed";
      }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scene_.unmade)))
        << "a file was made where a link led";
  }

  Scene scene_;
};

// The starts in the order a session of the sysop's might take them: the
// history is still empty, and the import keeps a run that the restore then
// puts back.
std::vector<std::vector<std::string>> LinkStarts(const std::string& gold) {
  return {{"--check"},        {"--export"},    {"--import", gold, "--dry-run"},
          {"--find", "a"},    {"--history"},   {},
          {"--import", gold}, {"--diff", "1"}, {"--restore", "1"}};
}

TEST_P(LinkPlantedBeforeAStart, IsFollowedOnlyByTheRuleAndNeverWrittenThroughOtherwise) {
  const LinkPlantCase& c = GetParam();
  ASSERT_TRUE(c.make(scene_)) << "the plant was not made";
  const bool followed = c.place == Place::kSticky ? c.followed_in_sticky : c.followed_in_theirs;
  const std::string victim = c.victim(scene_);
  struct stat planted {};
  ASSERT_EQ(lstat(GameFile(scene_).c_str(), &planted), 0);
  for (const std::vector<std::string>& args : LinkStarts(scene_.gold)) {
    std::string shown = args.empty() ? "the editor" : "";
    for (const std::string& a : args) shown += " " + a;
    SCOPED_TRACE(shown);
    Ended e = RunIn(scene_.game, args);
    Ended want = RunIn(pristine_, args);
    if (followed) {
      // As a link of the sysop's own to a file of his would be.
      EXPECT_EQ(e.exit_code, want.exit_code) << e.err;
      EXPECT_TRUE(e.out == want.out);
      EXPECT_TRUE(ReadAll(victim) == ReadAll(pristine_ + "/VENEMY.DAT")) << "not as the pristine file";
      EXPECT_EQ(e.err.find("not followed"), std::string::npos) << e.err;
    } else {
      EXPECT_EQ(e.exit_code, 1) << e.err;
      EXPECT_EQ(e.out, "");
      // Its one line, and the editor's before it looks for a terminal.
      EXPECT_EQ(e.err, NotFollowed(c.named(scene_)));
    }
    ExpectTheOthersWhole(followed ? victim : "");
    struct stat now {};
    EXPECT_EQ(lstat(GameFile(scene_).c_str(), &now), 0);
    EXPECT_TRUE(S_ISLNK(now.st_mode) && now.st_ino == planted.st_ino) << "the link was touched";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkPlantedBeforeAStart, ::testing::ValuesIn(LinkPlants()), LinkPlantName);

// ===== The directories on the way ==========================================

// DIR, and a directory in the text of the sysop's own link, are taken as
// the system takes them, even through the other user's link to a
// directory: the sysop named them.
TEST_F(LinksE2e, TheDirectoriesNamedAreTakenAsTheSystemTakesThem) {
  const std::string owners = root_ + "/owners", mine = root_ + "/mine";
  for (const auto& [dir, owner] : {std::pair{owners, kAttacker}, std::pair{mine, kSysop}}) {
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
  }
  ASSERT_TRUE(LinkAs(kAttacker, game_, owners + "/way"));
  ASSERT_TRUE(LinkAs(kSysop, owners + "/way/VENEMY.DAT", mine + "/VENEMY.DAT"));
  const Ended want = RunIn(pristine_, {"--export"});
  ASSERT_EQ(want.exit_code, 0) << want.err;
  for (const auto& [in, args] : {std::pair{root_, std::vector<std::string>{"--export", "-", owners + "/way"}},
                                 std::pair{mine, std::vector<std::string>{"--export"}}}) {
    SCOPED_TRACE(in);
    Ended e = RunIn(in, args);
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_TRUE(e.out == want.out);
  }
}

// ===== A link swapped while the editor runs =================================

// When the other user swaps, and how.
struct SessionSwapCase {
  const char* name;
  bool before_the_save;  // once the monster is read for the edit screen; else before that read
  bool its_file;         // the file the link leads to becomes a link; else the link is pointed elsewhere
};

void PrintTo(const SessionSwapCase& c, std::ostream* os) { *os << c.name; }

// The sysop's editor in a directory of the other user's, on his link to a
// file of his own, which the sysop may write: followed, until he swaps it
// for a way to root's file.
class LinkSwappedDuringASession : public GameSession, public ::testing::WithParamInterface<SessionSwapCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    const std::string why = PutKernelRuleAside(kernel_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_EQ(chmod(s.scratch.c_str(), 0755), 0);
    state_ = s.scratch + "/state";
    owners_ = s.scratch + "/owners";
    roots_ = s.scratch + "/roots";
    for (const auto& [dir, owner] :
         {std::pair{state_, kSysop}, std::pair{owners_, kAttacker}, std::pair{roots_, 0u}}) {
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
    }
    ASSERT_EQ(chmod(owners_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(roots_.c_str(), 0755), 0);
    ASSERT_EQ(chown(s.game_dir.c_str(), kAttacker, kAttacker), 0);
    ASSERT_EQ(chmod(s.game_dir.c_str(), 0755), 0);
    old_ = MakeMonsterFile();
    for (const auto& [file, owner] :
         {std::pair{owners_ + "/own.dat", kAttacker}, std::pair{roots_ + "/secret.dat", 0u}}) {
      ASSERT_TRUE(WriteAll(file, old_));
      ASSERT_EQ(chown(file.c_str(), owner, owner), 0);
      ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    }
    ASSERT_TRUE(LinkAs(kAttacker, owners_ + "/own.dat", s.game_dir + "/VENEMY.DAT"));
  }

  void TearDown() override {
    GameSession::TearDown();
    SetKernelRuleBack(kernel_);
  }

  bool Swap() const {
    const std::string link = s.game_dir + "/VENEMY.DAT", own = owners_ + "/own.dat";
    const std::string secret = roots_ + "/secret.dat";
    return As(kAttacker, [&] {
      if (GetParam().its_file)
        return rename(own.c_str(), (owners_ + "/own.old").c_str()) == 0 &&
               symlink(secret.c_str(), own.c_str()) == 0;
      return unlink(link.c_str()) == 0 && symlink(secret.c_str(), link.c_str()) == 0;
    });
  }

  KernelRule kernel_;
  std::string state_, owners_, roots_, old_;
};

TEST_P(LinkSwappedDuringASession, IsNotFollowedToWhatItLeadsToNow) {
  VtOptions o;
  o.user = kSysop;
  o.stderr_to_file = true;
  o.environment = {"XDG_STATE_HOME=" + state_};
  ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  if (!GetParam().before_the_save) {
    ASSERT_TRUE(Swap());
  }
  VtType(s, "B");
  VtType(s, "#1\r");
  if (GetParam().before_the_save) {
    ASSERT_TRUE(VtWaitForText(s, "Gold")) << VtScreenText(s);
    ASSERT_TRUE(Swap());
    VtType(s, "D");
    VtType(s, "4321\r");
  }
  ASSERT_TRUE(VtWaitExit(s)) << VtScreenText(s);
  EXPECT_EQ(s.exit_code, 5);
  EXPECT_NE(VtScreenText(s).find("Runtime error 005"), std::string::npos) << VtScreenText(s);
  const std::string own = owners_ + (GetParam().its_file ? "/own.old" : "/own.dat");
  EXPECT_TRUE(ReadAll(roots_ + "/secret.dat") == old_) << "root's file changed";
  EXPECT_TRUE(ReadAll(own) == old_) << "the other user's file changed";
  // VENEMY.DAT is the other user's, and now leads to root's file.
  EXPECT_NE(ReadAll(s.stderr_path).find(NotFollowed("")), std::string::npos) << ReadAll(s.stderr_path);
}

std::string SessionSwapName(const ::testing::TestParamInfo<SessionSwapCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Swaps, LinkSwappedDuringASession,
                         ::testing::Values(SessionSwapCase{"LinkRepointedBeforeTheEditReadsIt", false, false},
                                           SessionSwapCase{"ItsFileMadeALinkBeforeTheEditReadsIt", false, true},
                                           SessionSwapCase{"LinkRepointedBeforeTheSave", true, false},
                                           SessionSwapCase{"ItsFileMadeALinkBeforeTheSave", true, true}),
                         SessionSwapName);

// ===== A link swapped between the look and the open ===========================

// What the other user swaps for a way to root's file of the same name.
enum class Swapped {
  kItsFile,     // the file the link leads to becomes a link
  kADirectory,  // the directory on its way becomes a link to root's
  kTheLink,     // VENEMY.DAT, the saver's own link there, becomes the other user's
};

struct OpenSwapCase {
  const char* name;
  Swapped what;
  bool as_root;    // root saves, and may replace the other user's file; else the sysop, in place
  const char* at;  // the call the save is stopped at: "open" for the file's, else the first of this name
};

void PrintTo(const OpenSwapCase& c, std::ostream* os) { *os << c.name; }

// The file layer's own save, as the sysop, in a directory of the other
// user's, through his link to his own file in a directory of his
// (OWNERS/sub/own.dat): followed. The save is stopped as it enters the open
// of the file it judged, and the other user swaps what that name leads to
// for root's file of the same name; the open must not reach it. Root's save
// replaces the file instead, and is stopped as it renames the new one into
// place: the rename must stay in the directory the file was judged in. And
// where VENEMY.DAT is root's own link, root's save is stopped between
// its look at the link and its look at what the link leads to, and the
// other user puts his own link in its place: the text read must be the
// judged link's.
class LinkSwappedAsItIsLookedAt : public LinksE2e, public ::testing::WithParamInterface<OpenSwapCase> {
 protected:
  void SetUp() override {
    LinksE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(MapInjection());
    theirs_ = root_ + "/theirs";
    owners_ = root_ + "/owners";
    roots_ = root_ + "/roots";
    for (const auto& [dir, owner] : {std::pair{theirs_, kAttacker}, std::pair{owners_, kAttacker},
                                     std::pair{owners_ + "/sub", kAttacker}, std::pair{roots_, 0u}}) {
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
    }
    ASSERT_NO_FATAL_FAILURE(PutFile(roots_ + "/own.dat", old_, 0, 0666));
    // The saver's own link, for the one swapped.
    const uid_t link_owner = GetParam().what != Swapped::kTheLink ? kAttacker : GetParam().as_root ? 0 : kSysop;
    ASSERT_TRUE(LinkAs(link_owner, owners_ + "/sub/own.dat", theirs_ + "/VENEMY.DAT"));
  }

  void TearDown() override {
    UnmapInjection();
    LinksE2e::TearDown();
  }

  // The save in a child as the sysop (or root): a gold changed, the rest as read.
  pid_t StartSave() const {
    (void)std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_STATE_HOME", state_.c_str(), 1);
      if (!GetParam().as_root && (setgroups(0, nullptr) != 0 || setgid(kSysop) != 0 || setuid(kSysop) != 0))
        std::_Exit(98);
      if (chdir(theirs_.c_str()) != 0) std::_Exit(97);
      LoadMonsters();
      SetRecordNumber(MonsterSlot(7), MonsterField::kGold, 4321);
      injection->armed = true;
      SaveMonsters();
      std::_Exit(0);
    }
    return pid;
  }

  std::string theirs_, owners_, roots_;
};

TEST_P(LinkSwappedAsItIsLookedAt, IsNotWrittenThrough) {
  if (std::string(GetParam().at) == "renameat" && !kSavesReplaceFiles) GTEST_SKIP() << kRewritesInPlace;
  // A save with nothing swapped, to learn which call to stop at: the file's
  // open is the last before the old bytes are read.
  ASSERT_NO_FATAL_FAILURE(PutFile(owners_ + "/sub/own.dat", old_, kAttacker, 0666));
  *injection = Injection{};
  int status = 0;
  waitpid(StartSave(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(ReadAll(owners_ + "/sub/own.dat") == old_) << "the save through the link was not made";
  const std::string at = GetParam().at;
  int made = 0, nth = 0;
  for (int i = 0; i < injection->calls && i < kMostInjectedCalls && (at == "open" || nth == 0); ++i) {
    const std::string call = injection->trace[i];
    if (at == "open" && call == "pread") break;
    if (call == at) {
      ++made;
      if (at != "open" || (i + 1 < injection->calls && std::string(injection->trace[i + 1]) == "fstat"))
        nth = made;
    }
  }
  ASSERT_GT(nth, 0) << "no " << at << " of the file was seen";
  ASSERT_NO_FATAL_FAILURE(PutFile(owners_ + "/sub/own.dat", old_, kAttacker, 0666));
  *injection = Injection{};
  (void)std::snprintf(injection->kill_call, sizeof injection->kill_call, "%s", at.c_str());
  injection->kill_nth = nth;
  injection->stop_instead = true;
  const pid_t pid = StartSave();
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the save did not stop at its " << at;
  const std::string sub = owners_ + "/sub", link = theirs_ + "/VENEMY.DAT", roots = roots_ + "/own.dat";
  const bool swapped = As(kAttacker, [&] {
    switch (GetParam().what) {
      case Swapped::kItsFile:
        return rename((sub + "/own.dat").c_str(), (sub + "/own.old").c_str()) == 0 &&
               symlink(roots.c_str(), (sub + "/own.dat").c_str()) == 0;
      case Swapped::kADirectory:
        return rename(sub.c_str(), (sub + ".old").c_str()) == 0 && symlink(roots_.c_str(), sub.c_str()) == 0;
      case Swapped::kTheLink:
        return unlink(link.c_str()) == 0 && symlink(roots.c_str(), link.c_str()) == 0;
    }
    return false;
  });
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(ReadAll(roots_ + "/own.dat") == old_) << "root's file changed";
  const std::string moved = GetParam().what == Swapped::kItsFile      ? sub + "/own.old"
                            : GetParam().what == Swapped::kADirectory ? sub + ".old/own.dat"
                                                                      : sub + "/own.dat";
  if (at != "renameat") {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << "not runtime error 5: " << status;
    EXPECT_TRUE(ReadAll(moved) == old_) << "the other user's file changed";
  } else {
    // Past its last look: the save ends where it began.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadAll(moved).size(), old_.size());
    EXPECT_FALSE(ReadAll(moved) == old_) << "the save did not reach the file it judged";
  }
}

std::string OpenSwapName(const ::testing::TestParamInfo<OpenSwapCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(
    Swaps, LinkSwappedAsItIsLookedAt,
    ::testing::Values(OpenSwapCase{"TheFileBecomesALink", Swapped::kItsFile, false, "open"},
                      OpenSwapCase{"ADirectoryOnItsWayBecomesALink", Swapped::kADirectory, false, "open"},
                      OpenSwapCase{"ADirectoryOnItsWayBecomesALinkAsRootRenames", Swapped::kADirectory, true,
                                   "renameat"},
                      // The first stat is of what the name leads to.
                      OpenSwapCase{"TheLinkIsSwappedAsItIsJudged", Swapped::kTheLink, true, "stat"}),
    OpenSwapName);

}  // namespace
