// A set of the 256 one-byte character codes: the line editor's notion of
// which keys may be typed. A plain record, so a whole set is assigned with =.
#pragma once

struct CharSet {
  bool members[256] = {};  // members[c]: code c belongs to the set
};

constexpr bool InSet(const CharSet& set, unsigned char code) { return set.members[code]; }

// The set with the codes from lo to hi added, both included.
constexpr CharSet WithRange(CharSet set, int lo, int hi) {
  for (int c = lo; c <= hi; ++c)
    if (c >= 0 && c <= 255) set.members[c] = true;
  return set;
}

constexpr CharSet WithChar(CharSet set, unsigned char code) { return WithRange(set, code, code); }

// The codes from lo to hi, both included.
constexpr CharSet CharRange(int lo, int hi) { return WithRange(CharSet{}, lo, hi); }

constexpr bool operator==(const CharSet& a, const CharSet& b) {
  for (int c = 0; c < 256; ++c)
    if (a.members[c] != b.members[c]) return false;
  return true;
}
