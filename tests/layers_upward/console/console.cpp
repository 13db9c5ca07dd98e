// A console that reaches up into the terminal layer: the layer check must refuse it.
#include "console/console.h"
#include "terminal/terminal.h"
