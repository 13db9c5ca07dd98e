// A plain renderer of the bench's own, independent of the program's: row by
// row, only changed cells, the shortest of a few cursor moves, an erase to
// the end of the row where that is shorter, and no colour change for a blank
// that already shows the right background. What it sends is an upper bound
// on the least a screen change takes, as the lower bound is its floor.
#pragma once

#include <string>

#include "bench/lowerbound.h"

// The bytes that take a terminal showing `before` (its cells, pen, cursor)
// to `after`.
std::string ReferenceBytes(const BenchScreen& before, const BenchScreen& after);

// Bytes that bring a fresh terminal to show `screen`, pen and cursor included.
std::string StateBytes(const BenchScreen& screen);
