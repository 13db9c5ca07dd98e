// The program as the .deb installs it, under VMONEDIT_PACKAGE_ROOT (the
// package test's scratch root, or / for the autopkgtest): it starts on a
// terminal, shows the menu, saves an edit and quits with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/editscript.h"
#include "tests/support/monstergen.h"
#include "tests/support/vtdriver.h"

namespace {

// Runs the installed binary on a fresh game file in a scratch directory, driving it by typed keys
// and reading its screen. The fixture starts one session per test and waits for the menu to
// settle, so a test body can type at once. After the program has ended, the tests compare the
// saved file, as whole bytes or through GoldOf.
const std::string kInstalled = std::string(VMONEDIT_PACKAGE_ROOT) + "/usr/bin/vmonedit";

// Records count from 1. The four bytes are joined from the highest down, so 7B 00 00 00 gives 123;
// a file too short for the field gives -1.
std::int32_t GoldOf(const std::string& file, int k) {
  const std::size_t at = static_cast<std::size_t>(kSampleRecordSize) * (k - 1) + 65;
  if (file.size() < at + 4) return -1;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(file[at + i]);
  return static_cast<std::int32_t>(v);
}

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kInstalled.c_str(), X_OK), 0)
        << kInstalled << " is missing: the package_build test makes it";
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", MakeMonsterFile()));
    ASSERT_TRUE(VtStart(s, VtOptions{}, {kInstalled}));
    ASSERT_TRUE(VtWaitForText(s, "Command:")) << VtScreenText(s);
    ASSERT_TRUE(VtSettle(s));
  }
  // GoogleTest runs this even after a failed SetUp, so VtEnd may meet a session that never
  // started.
  void TearDown() override { VtEnd(s); }

  VtSession s;
};

TEST_F(InstalledProgram, ShowsTheMenuAndQuitsWithExitCode0) {
  EXPECT_EQ(VtRowTrimmed(s, 1), std::string(29, ' ') + "VARN MONSTER EDITOR");
  EXPECT_EQ(VtRowTrimmed(s, 9), "   Q>  Quit");
  VtType(s, "q");
  ASSERT_TRUE(VtWaitExit(s));
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), MakeMonsterFile());
}

TEST_F(InstalledProgram, SavesAnEditedGoldToTheFile) {
  const SampleMonster first = SampleMonsterAt(1);
  // With 123 already there, a save that changed nothing would pass.
  ASSERT_NE(first.gold, 123);
  ASSERT_NO_FATAL_FAILURE(EditGoldAndQuit(s, first.name, "123"));
  EXPECT_EQ(s.exit_code, 0);
  const std::string file = ReadBytes(s.game_dir + "/VENEMY.DAT");
  EXPECT_EQ(file.size(), static_cast<std::size_t>(kSampleRecordSize * kSampleRecordCount));
  EXPECT_EQ(GoldOf(file, 1), 123);
  // The next record's gold shows that the edit stayed within its own record.
  EXPECT_EQ(GoldOf(file, 2), SampleMonsterAt(2).gold);
}

}  // namespace
