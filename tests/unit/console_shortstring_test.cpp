// Joining texts: the characters of both in order, cut at the capacity.

#include <gtest/gtest.h>

#include <string>

#include "console/shortstring.h"

namespace {

// Checks joins from a table whose results put the capacity at 255: 250 letters and 7 more keep
// only 5 of the 7. The second text is passed both as a ShortString and as a C++ string.
TEST(ShortString, ConcatKeepsBothInOrderAndCutsAtTheCapacity) {
  struct Case {
    std::string a, b;
    std::string want;
  } const cases[] = {
      {"", "", ""},
      {"Bog ", "Goblin", "Bog Goblin"},
      {std::string(250, 'a'), "bcdefgh", std::string(250, 'a') + "bcdef"},
      {std::string(255, 'a'), "b", std::string(255, 'a')},
      {"x", std::string(300, 'y'), "x" + std::string(254, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.size());
    EXPECT_EQ(ToStd(Concat(Str(c.a), Str(c.b))), c.want);
    EXPECT_EQ(ToStd(Concat(Str(c.a), c.b)), c.want) << "joined to a C++ string";
  }
}

}  // namespace
