// Placeholder until the generator lands.
#include "tools/monstergen.h"
