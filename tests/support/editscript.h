// Keys a user types to change one monster's gold and leave, for the suites
// that check the saved file rather than the screens on the way.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/vtdriver.h"

// From the menu: B, the monster's name, D and the new gold, then Q back to
// the menu and Q to end. Each screen is waited for before the next key.
inline void EditGoldAndQuit(VtSession& s, const std::string& name, const std::string& gold) {
  VtType(s, "b");
  ASSERT_TRUE(VtWaitForText(s, "What monster do you want to edit?"));
  VtType(s, name + "\r");
  ASSERT_TRUE(VtWaitForText(s, "EDITING A MONSTER")) << VtScreenText(s);
  VtType(s, "d");
  ASSERT_TRUE(VtSettle(s));
  VtType(s, gold + "\r");
  ASSERT_TRUE(VtWaitForText(s, "Gold      : " + gold)) << VtScreenText(s);
  VtType(s, "q");
  ASSERT_TRUE(VtWaitForText(s, "List monsters"));
  VtType(s, "q");
  ASSERT_TRUE(VtWaitExit(s));
}
