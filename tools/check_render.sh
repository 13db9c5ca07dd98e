#!/bin/sh
# check_render.sh RSVG_CONVERT SVG: renders a screen picture with librsvg
# and checks that every glyph lands in its own cell of the 10 by 20 grid. A
# renderer that ignores per-glyph positions draws a run at the font's own
# advance instead, and the glyphs late in a long run drift out of their cells.
#
# rsvg-convert -f svg writes what it drew as absolute outlines, one path per
# glyph, so the cells can be read off the outlines' boxes.
set -eu
rsvg=$1 svg=$2
drawn=$(mktemp)
trap 'rm -f "$drawn"' EXIT
"$rsvg" -f svg "$svg" >"$drawn"
awk '
  # The picture: the cells that hold a visible glyph, "column,row" from 0.
  FNR == NR {
    if (!match($0, /<text y="[0-9]+"/)) next
    y = substr($0, RSTART + 9, RLENGTH - 10) + 0
    row = int(y / 20)
    rest = $0
    while (match(rest, /<tspan x="[0-9]+">[^<]*<\/tspan>/)) {
      span = substr(rest, RSTART, RLENGTH)
      rest = substr(rest, RSTART + RLENGTH)
      x = span; sub(/^<tspan x="/, "", x); sub(/".*/, "", x)
      glyph = span; sub(/^<tspan x="[0-9]+">/, "", glyph); sub(/<\/tspan>$/, "", glyph)
      if (glyph != " ") { wanted[int(x / 10) "," row] = glyph; ++glyphs }
    }
    next
  }
  # What librsvg drew: each outline no bigger than a cell, by its centre.
  /<path / && match($0, /d="[^"]*"/) {
    n = split(substr($0, RSTART + 3, RLENGTH - 4), t, " ")
    minx = miny = 1e9; maxx = maxy = -1e9; k = 0
    for (i = 1; i <= n; ++i) {
      if (t[i] !~ /^-?[0-9.]+$/) continue
      v = t[i] + 0
      if (k % 2 == 0) { if (v < minx) minx = v; if (v > maxx) maxx = v }
      else { if (v < miny) miny = v; if (v > maxy) maxy = v }
      ++k
    }
    if (maxx - minx <= 12 && maxy - miny <= 20) drawn[int((minx + maxx) / 20) "," int((miny + maxy) / 40)] = 1
  }
  END {
    if (glyphs == 0) { print "no glyphs found in the picture"; exit 1 }
    bad = 0
    for (cell in wanted) if (!(cell in drawn)) {
      if (bad < 10) print "glyph \"" wanted[cell] "\" of cell " cell " (column,row from 0) is not drawn in its cell"
      ++bad
    }
    if (bad) { print bad " of " glyphs " glyphs out of their cells"; exit 1 }
    print glyphs " glyphs, each in its cell"
  }
' "$svg" "$drawn"
