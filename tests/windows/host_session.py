#!/usr/bin/env python3
"""host_session.py WINE_RUN PREFIX HOSTCHECK [break]: the Windows console host under
wine in a pseudo-terminal. wine's console turns the terminal's bytes into
key events and the program's VT output back into bytes, so what is checked
is what comes through both: the keys' codes as tests/windows/hostcheck.cpp
shows them, the PC glyphs as UTF-8, the colours given back at the end,
and its exit code. With `break`, a Ctrl-C, which wine's console sends as a
control event as Windows sends Ctrl-Break, ends the run as the PC's
Ctrl-Break does: "^C" and exit code 255."""

import os
import sys

from ptysession import expect, expect_end, start

wine_run, prefix, program = sys.argv[1:4]
break_run = sys.argv[4:] == ["break"]
session = start([wine_run, prefix, program])

# wine's first start in a new prefix is slow: the prefix is made by
# wine-run.sh before the program runs.
expect(session, "the first frame", b"host ready", timeout=60)
expect(session, "the PC glyphs as UTF-8", "\u2554\u2591".encode())
keys = [
    ("a letter", b"a", b"key 61"),
    ("Up", b"\x1b[A", b"key 00\r"),
    ("Up's scan code", b"", b"key 48"),
    ("F1", b"\x1bOP", b"key 3b"),
    ("Delete", b"\x1b[3~", b"key 53"),
    ("Enter", b"\r", b"key 0d"),
]
if break_run:
    keys = keys[:1] + [("the break", b"\x03", b"^C")]
else:
    # wine's console in a terminal sends no window-size event when the
    # terminal's size changes, so the resize is not tried here.
    keys += [("Q", b"Q", b"key 51")]
for what, typed, shown in keys:
    if typed:
        os.write(session["fd"], typed)
    expect(session, what, shown)
expect(session, "the colours given back", b"\x1b[0m")
expect_end(session, 255 if break_run else 0)
if session["failures"]:
    print("output seen:", repr(session["seen"][-2000:]))
    print(f"host session: {len(session['failures'])} failed")
    sys.exit(1)
print("host session: as expected")
