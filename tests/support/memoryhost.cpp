// The unit tests' host of the console. A test queues every key it means to
// press before it runs, so a wait for another key means it ran out of them:
// no key can ever come, and the run ends as the console ends it then, with
// the reason on standard error. Nothing is shown, so nothing is given back.

#include <cstdio>

#include "console/host.h"

bool HostWaitForKeys() {
  (void)std::fputs("vmonedit: no key to read\n", stderr);
  return false;
}

void HostGiveBack() {}
