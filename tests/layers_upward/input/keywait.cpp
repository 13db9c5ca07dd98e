// Input that reaches sideways into the terminal host: only the program may, so the check must refuse it.
#include "console/console.h"
#include "terminal/view.h"
