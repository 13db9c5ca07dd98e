// Input that reaches sideways into the renderer, a room beside it on the console: the check must refuse it.
#include "console/console.h"
#include "render/view.h"
