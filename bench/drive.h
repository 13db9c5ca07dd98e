// Running the program for the benchmarks: a terminal session from the e2e
// harness, the wait until the program has handled a key, and the screen as
// plain data.
#pragma once

#include <string>
#include <vector>

#include "bench/lowerbound.h"
#include "tests/support/vtdriver.h"

// Microseconds on the monotonic clock.
long long NowUs();

// Starts argv in a new 80x25 UTF-8 terminal whose game directory is
// game_dir (made and filled by the caller; VtEnd leaves it alone).
bool StartIn(VtSession& s, const std::string& game_dir, const std::vector<std::string>& argv);
// The same in a terminal that speaks the keyboard protocol (VtOptions).
bool StartInKeyboardProtocol(VtSession& s, const std::string& game_dir, const std::vector<std::string>& argv);
void EndSession(VtSession& s);

// Waits until the program has read every key typed so far and sits waiting
// for the next with no time limit, and its output has all arrived. Returns
// when the last byte arrived (NowUs), or -1 on timeout.
long long WaitIdle(VtSession& s, int timeout_ms = 10000);
// Types keys, then WaitIdle.
long long TypeAndWait(VtSession& s, const std::string& keys, int timeout_ms = 10000);
// Waits until at least `bytes` of program output have arrived; the arrival
// time of the last, or -1 on timeout.
long long WaitForBytes(VtSession& s, std::size_t bytes, int timeout_ms = 10000);

// True when the program's state can be read from /proc (else WaitIdle falls
// back to waiting for the output to stop).
bool CanSeeWaits(const VtSession& s);

// What the terminal shows, and its pen and cursor.
BenchScreen Snapshot(const VtSession& s);
// What a fresh terminal shows after the bytes.
BenchScreen ScreenAfter(const std::string& bytes);
// Cells (and cursor) where the two differ as shown.
int ShownDifferences(const BenchScreen& a, const BenchScreen& b);
