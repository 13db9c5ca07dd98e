// make-monsters DIR: writes a sample monster file, DIR/VENEMY.DAT, for trying
// the editor out in a scratch game directory.

#include <cstdio>
#include <string>

#include "tests/support/monstergen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: make-monsters DIR\n", stderr);
    return 2;
  }
  std::string path = std::string(argv[1]) + "/VENEMY.DAT";
  if (!WriteBytes(path, MakeMonsterFile())) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
