// A game directory with a monster file and vmonedit started in it, waiting
// at its freshly drawn menu: the starting point of the screen suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/vtdriver.h"

class GameSession : public ::testing::Test {
 protected:
  void TearDown() override { VtEnd(s); }

  void Start(const std::string& bytes, const VtOptions& o = {}) {
    VtEnd(s);
    s = VtSession();
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", bytes));
    ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  }

  // The menu, freshly drawn: its prompt with the cursor after it, nothing
  // below.
  bool AtMenu() {
    if (VtRowTrimmed(s, 11) != "  Command:" || VtRowTrimmed(s, 7) != "   A>  List monsters" ||
        VtRowTrimmed(s, 8) != "   B>  Edit a monster of current level")
      return false;
    for (int r = 12; r <= VtRows(s); ++r)
      if (VtRowTrimmed(s, r) != "") return false;
    return VtCursorColumn(s) == 12 && VtCursorRow(s) == 11;
  }

  void WaitForMenu() {
    for (int i = 0; i < 500 && !AtMenu(); ++i) VtPump(s, 10);
    ASSERT_TRUE(VtSettle(s));
    ASSERT_TRUE(AtMenu()) << VtScreenText(s);
    ASSERT_FALSE(s.exited);
  }

  VtSession s;
};
