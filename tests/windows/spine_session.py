#!/usr/bin/env python3
"""spine_session.py WINE_RUN PREFIX VMONEDIT MAKE_MONSTERS: vmonedit.exe under
wine in a pseudo-terminal, from start to quit: the menu (and a second
editor refused meanwhile), a page of the list, a monster's gold edited and
saved, the menu again and Q. wine's
console re-renders what the program writes, so the screens are checked by
their texts, and the file afterwards by the program's own export (under
wine too): the edited monster's gold alone has changed."""

import os
import shutil
import subprocess
import sys
import tempfile

from ptysession import expect, expect_end, start

wine_run, prefix, vmonedit, make_monsters = sys.argv[1:5]
failures = []  # what went wrong before the session, and after it


def wine(*args, cwd=None):
    return subprocess.run([wine_run, prefix, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def export(game):
    run = wine(vmonedit, "--export", "-", ".", cwd=game)
    if run.returncode != 0:
        failures.append(f"--export: exit code {run.returncode}: {run.stderr!r}")
    return run.stdout.decode("latin-1").split("\n")


game = tempfile.mkdtemp(prefix="vmonedit-wine-")
made = wine(make_monsters, ".", cwd=game)
if made.returncode != 0:
    print(f"make-monsters failed: {made.stderr!r}")
    sys.exit(1)
before = export(game)

session = start([wine_run, prefix, vmonedit], cwd=game)


steps = [
    ("the menu", b"", b"VARN MONSTER EDITOR"),
    ("the menu's prompt", b"", b"Command:"),
    ("the list's first page", b"A", b"Bog Goblin"),
    ("the menu after the list", b"N", b"Edit a monster of current level"),
    ("the question", b"B", b"What monster do you want to edit?"),
    ("the edit screen", b"Rust Goblin\r", b"EDITING A MONSTER"),
    # wine writes only what changed on its screen: "Command" stood there.
    ("the edit screen's prompt", b"", b"(Q to quit):"),
    ("the gold's field, white on blue", b"D", b"44m"),
    ("the gold saved and shown", b"4321\r", b"4321"),
    ("the menu again", b"Q", b"Edit a monster of current level"),
]
for what, typed, shown in steps:
    if typed:
        os.write(session["fd"], typed)
    expect(session, what, shown)
    if session["failures"]:
        break
    if what == "the menu's prompt":
        # A second editor of the same file is refused while this one holds
        # its lock (LockFileEx), before it takes any terminal.
        second = wine(vmonedit, cwd=game)
        if second.returncode != 1 or b"is being edited by another process" not in second.stderr:
            session["failures"].append(f"a second editor: exit code {second.returncode}, {second.stderr!r}")
os.write(session["fd"], b"q")
expect_end(session, 0)
failures += session["failures"]

after = export(game)
changed = [i for i in range(max(len(before), len(after)))
           if i >= len(before) or i >= len(after) or before[i] != after[i]]
if changed != [9]:
    failures.append(f"the export's changed lines: {changed}, not the 9th monster's alone")
else:
    old, new = before[9].split(","), after[9].split(",")
    if new[4] != "4321" or old[:4] != new[:4] or old[5:] != new[5:]:
        failures.append(f"the 9th monster: {before[9]!r} became {after[9]!r}")
# The save in place had its journal (beside the file, or in the state
# directory), so it said nothing of going without one.
if b"without a journal" in session["seen"]:
    failures.append("the save went without a journal")
names = sorted(os.listdir(game))
if names != ["VENEMY.DAT"]:
    failures.append(f"the game directory holds {names}")
shutil.rmtree(game)
if failures:
    print("output seen:", repr(session["seen"][-3000:]))
    print(f"spine session: {len(failures)} failed: {failures}")
    sys.exit(1)
print("spine session: as expected")
