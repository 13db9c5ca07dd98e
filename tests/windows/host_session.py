#!/usr/bin/env python3
"""host_session.py WINE_RUN PREFIX HOSTCHECK [keys|break|fault]: the Windows console host under
wine in a pseudo-terminal. wine's console turns the terminal's bytes into
key events and the program's VT output back into bytes, so what is checked
is what comes through both: the keys' codes as tests/windows/hostcheck.cpp
shows them, the PC glyphs as UTF-8, the colours given back at the end,
and its exit code. With `break`, a Ctrl-C, which wine's console sends as a
control event as Windows sends Ctrl-Break, ends the run as the PC's
Ctrl-Break does: "^C" and exit code 255. With `fault`, a fault nothing
handles gives the colours back before wine reports it."""

import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

wine_run, prefix, program = sys.argv[1:4]
mode = sys.argv[4] if len(sys.argv) > 4 else "keys"
break_run = mode == "break"
fault_run = mode == "fault"


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.execv(wine_run, [wine_run, prefix, program])
set_size(fd, 25, 80)
seen = b""  # all the program wrote
pos = 0  # where the next expectation starts looking in seen
failures = []


def read_more(timeout):
    """Adds what the program writes within timeout seconds; False at its end."""
    global seen
    ready, _, _ = select.select([fd], [], [], timeout)
    if not ready:
        return True
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        return False
    seen += chunk
    return bool(chunk)


def expect(what, wanted, timeout=10):
    """Waits for wanted to come after what the last expectation found."""
    global pos
    deadline = time.monotonic() + timeout
    while wanted not in seen[pos:]:
        left = deadline - time.monotonic()
        if left <= 0 or not read_more(left):
            failures.append(what)
            print(f"FAILED: {what}: {wanted!r} did not come")
            return
    pos = seen.index(wanted, pos) + len(wanted)


# wine's first start in a new prefix is slow: the prefix is made by
# wine-run.sh before the program runs.
expect("the first frame", b"host ready", timeout=60)
expect("the PC glyphs as UTF-8", "\u2554\u2591".encode())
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
elif fault_run:
    keys = keys[:1]
else:
    # wine's console in a terminal sends no window-size event when the
    # terminal's size changes, so the resize is not tried here.
    keys += [("Q", b"Q", b"key 51")]
for what, typed, shown in keys:
    if typed:
        os.write(fd, typed)
    expect(what, shown)
if fault_run:
    # The fault's filter gives the colours (and the console's modes) back
    # before wine reports the fault and its debugger takes the terminal.
    os.write(fd, b"X")
    expect("the colours given back before the fault's report", b"\x1b[0m")
    expect("the fault's report after them", b"Unhandled page fault")
else:
    expect("the colours given back", b"\x1b[0m")
deadline = time.monotonic() + 20
status = None
while time.monotonic() < deadline:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    read_more(0.2)
    status = None
if status is None:
    os.kill(pid, signal.SIGKILL)
    failures.append("the end: the program did not exit")
elif fault_run and os.WIFEXITED(status) and os.WEXITSTATUS(status) in (0, 255):
    failures.append(f"the end: wait status {status}, as if no fault had come")
elif not fault_run and (not os.WIFEXITED(status) or os.WEXITSTATUS(status) != (255 if break_run else 0)):
    failures.append(f"the end: wait status {status}")
if failures:
    print("output seen:", repr(seen[-2000:]))
    print(f"host session: {len(failures)} failed")
    sys.exit(1)
print("host session: as expected")
