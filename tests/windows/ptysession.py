"""What the wine sessions share: a program in a pseudo-terminal, all it
wrote, the wait for a text to come after the last one found, and its end.
A session is a plain dict: pid, fd, seen (every byte written), pos (where
the next expectation starts looking in seen) and failures (what did not
come, in words)."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time


def start(argv, cwd=None, rows=25, columns=80):
    """Runs argv[0] with argv in a new pseudo-terminal of rows by columns."""
    pid, fd = pty.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.execv(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return {"pid": pid, "fd": fd, "seen": b"", "pos": 0, "failures": []}


def read_more(session, timeout):
    """Adds what the program writes within timeout seconds; False at its end."""
    ready, _, _ = select.select([session["fd"]], [], [], timeout)
    if not ready:
        return True
    try:
        chunk = os.read(session["fd"], 65536)
    except OSError:
        return False
    session["seen"] += chunk
    return bool(chunk)


def expect(session, what, wanted, timeout=15):
    """Waits for wanted to come after what the last expectation found."""
    deadline = time.monotonic() + timeout
    while wanted not in session["seen"][session["pos"]:]:
        left = deadline - time.monotonic()
        if left <= 0 or not read_more(session, left):
            session["failures"].append(what)
            print(f"FAILED: {what}: {wanted!r} did not come")
            return
    session["pos"] = session["seen"].index(wanted, session["pos"]) + len(wanted)


def expect_end(session, exit_code, timeout=20):
    """Waits for the program's end, reading what it writes, and notes a
    failure unless it exits with exit_code in time (it is killed then)."""
    deadline = time.monotonic() + timeout
    status = None
    while time.monotonic() < deadline:
        done, status = os.waitpid(session["pid"], os.WNOHANG)
        if done:
            break
        read_more(session, 0.2)
        status = None
    if status is None:
        os.kill(session["pid"], signal.SIGKILL)
        session["failures"].append("the end: the program did not exit")
    elif not os.WIFEXITED(status) or os.WEXITSTATUS(status) != exit_code:
        session["failures"].append(f"the end: wait status {status}")
