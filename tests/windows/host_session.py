#!/usr/bin/env python3
"""host_session.py WINE_RUN PREFIX HOSTCHECK [keys|break|fault]: the Windows console host under
wine in a pseudo-terminal. wine's console turns the terminal's bytes into
key events and the program's VT output back into bytes, so what is checked
is what comes through both: the keys' codes as tests/windows/hostcheck.cpp
shows them, the PC glyphs as UTF-8, the colours given back at the end,
and its exit code. With `break`, a Ctrl-C, which wine's console sends as a
control event as Windows sends Ctrl-Break, ends the run as the PC's
Ctrl-Break does: "^C" and exit code 255. With `fault`, a fault that
nothing handles gives the colours back before wine reports it."""

import os
import sys

from ptysession import expect, expect_end, start

wine_run, prefix, program = sys.argv[1:4]
mode = sys.argv[4] if len(sys.argv) > 4 else "keys"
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
if mode == "break":
    keys = keys[:1] + [("the break", b"\x03", b"^C")]
elif mode == "fault":
    keys = keys[:1] + [("the fault", b"X", b"")]
else:
    # wine's console in a terminal sends no window-size event when the
    # terminal's size changes, so the resize is not tried here.
    keys += [("Q", b"Q", b"key 51")]
for what, typed, shown in keys:
    if typed:
        os.write(session["fd"], typed)
    expect(session, what, shown)
expect(session, "the colours given back", b"\x1b[0m")
if mode == "fault":
    # The fault's filter gave them back before wine reports the fault and
    # its debugger takes the terminal; the exit status keeps the low byte
    # of the access violation's code, 0xC0000005.
    expect(session, "the fault's report after them", b"Unhandled page fault")
    expect_end(session, 5)
else:
    expect_end(session, 255 if mode == "break" else 0)
if session["failures"]:
    print("output seen:", repr(session["seen"][-2000:]))
    print(f"host session: {len(session['failures'])} failed")
    sys.exit(1)
print("host session: as expected")
