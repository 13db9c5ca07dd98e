// The ncurses peer on the same kind of terminal as the editor: the session's
// screens replayed through ncurses, one key per screen, and the bytes each
// screen change took.
#pragma once

#include <string>
#include <vector>

#include "bench/lowerbound.h"

struct PeerRun {
  bool ran = false;         // the peer started, drew every screen and ended
  std::vector<long> bytes;  // for each screen: what the peer sent to draw it (the first: from start)
  int missed = 0;           // screens the terminal did not show as they were given: a bench fault
};

// Replays screens[0] (drawn at start) and each following screen after a key,
// in an 80x25 UTF-8 terminal like the editor's, in a scratch directory under dir.
PeerRun RunPeer(const std::string& peer, const std::string& dir, const std::vector<BenchScreen>& screens);
