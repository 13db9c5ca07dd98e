// A path's directory and last part, as the saves, the journal and the
// export take them: a bare name lives in ".", and a name at the root in "/".

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "dosfile/dospath.h"

namespace {

struct PathCase {
  const char* name;
  const char* path;
  const char* dir;
  const char* base;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

constexpr PathCase kPaths[] = {
    {"BareName", "VENEMY.DAT", ".", "VENEMY.DAT"},
    {"Relative", "game/VENEMY.DAT", "game", "VENEMY.DAT"},
    {"Deeper", "a/b/c.csv", "a/b", "c.csv"},
    {"AtTheRoot", "/VENEMY.DAT", "/", "VENEMY.DAT"},
    {"Absolute", "/srv/varn/VENEMY.DAT", "/srv/varn", "VENEMY.DAT"},
    {"TrailingSlash", "game/", "game", ""},
    {"Empty", "", ".", ""},
};

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathParts, DirectoryAndBase) {
  const PathCase& c = GetParam();
  char dir[PATH_MAX];
  DirectoryOf(c.path, dir);
  EXPECT_EQ(std::string(dir), c.dir);
  EXPECT_EQ(std::string(BaseOf(c.path)), c.base);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathParts, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
