// The monster list: every record of the file, five to a page.
#pragma once

#include <cstdint>

#include "console/shortstring.h"

// The value in decimal: no padding or separators, a leading "-" when negative.
ShortString NumberToText(std::int32_t value);

// Shows the file as it is on disk, records past the 132nd included.
void ListMonsters();
