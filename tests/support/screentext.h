// The in-memory console's screen read back as text, for the unit tests
// that draw on it.
#pragma once

#include <string>

#include "console/console.h"

// The characters of one screen row from `from` to `to`, inclusive.
inline std::string RowText(int row, int from = 1, int to = kScreenColumns) {
  std::string out;
  for (int c = from; c <= to; ++c) out += static_cast<char>(ScreenCell(c, row).ch);
  return out;
}
