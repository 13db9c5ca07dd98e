/*
 * Replays the bench's screens through a separate ncurses program and counts the bytes it sends for
 * each. WriteScreens puts the screens into a text file; RunPeer starts the program on that file in
 * a terminal session and types a key for each screen after the first. The growth of the session's
 * output between keys is the figure for a screen. Each picture is also compared with the screen
 * given, so a count for a wrong picture shows up in missed.
 */
#include "bench/peer.h"

#include <cstdio>
#include <filesystem>

#include "bench/drive.h"

namespace {

// ===== The screens file ====================================================

// The first code point of a UTF-8 glyph.
long CodePoint(const std::string& glyph) {
  if (glyph.empty()) return ' ';
  const auto* b = reinterpret_cast<const unsigned char*>(glyph.data());
  if (b[0] < 0x80) return b[0];
  // The lead byte gives the number of continuation bytes, and each of those adds six bits. E2 94
  // 80 has extra 2, keeps 2 from the lead byte, then goes through 0x94 to 0x2500.
  int extra = b[0] >= 0xF0 ? 3 : b[0] >= 0xE0 ? 2 : 1;
  long code = b[0] & (0x3F >> extra);
  for (int i = 1; i <= extra && i < static_cast<int>(glyph.size()); ++i) code = (code << 6) | (b[i] & 0x3F);
  return code;
}

// A colour the peer can name: a PC colour or the default (-2, a colour this
// program never sets, goes as the default).
int PeerColour(int c) { return c >= 0 && c <= 15 ? c : -1; }

bool WriteScreens(const std::string& path, const std::vector<BenchScreen>& screens) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (const BenchScreen& s : screens) {
    (void)std::fprintf(f, "screen %d %d %d\n", s.cursor_row, s.cursor_column, s.cursor_visible ? 1 : 0);
    for (const auto& row : s.cells)
      for (const BenchCell& c : row) {
        int attributes =
            (c.pen.bold ? 1 : 0) | (c.pen.blink ? 2 : 0) | (c.pen.underline ? 4 : 0) | (c.pen.reverse ? 8 : 0);
        (void)std::fprintf(f, "%d %d %d %ld\n", PeerColour(c.pen.fg), PeerColour(c.pen.bg), attributes,
                           CodePoint(c.glyph));
      }
  }
  const bool written = std::ferror(f) == 0;  // a write that failed shows here
  return std::fclose(f) == 0 && written;
}

}  // namespace

// ===== Running =============================================================

PeerRun RunPeer(const std::string& peer, const std::string& dir, const std::vector<BenchScreen>& screens) {
  PeerRun run;
  std::string game = dir + "/peer";
  std::filesystem::remove_all(game);
  std::filesystem::create_directories(game);
  std::string file = game + "/screens";
  if (screens.empty() || !WriteScreens(file, screens)) return run;
  VtSession s;
  if (!StartIn(s, game, {peer, file})) return run;
  bool ok = WaitIdle(s) >= 0;
  std::size_t offset = 0;
  for (std::size_t i = 0; ok && i < screens.size(); ++i) {
    if (i > 0) ok = TypeAndWait(s, " ") >= 0;
    run.bytes.push_back(static_cast<long>(s.output.size() - offset));
    offset = s.output.size();
    if (ShownDifferences(Snapshot(s), screens[i]) != 0) ++run.missed;
  }
  // The key after the last screen ends the peer; ran needs that clean exit too, not just the
  // drawing.
  VtType(s, " ");
  run.ran = ok && VtWaitExit(s) && s.exit_code == 0;
  EndSession(s);
  return run;
}
