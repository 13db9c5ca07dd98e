// The signals the terminal view takes over while it holds the terminal.
// Their handlers only note what came; the terminal view acts on the notes
// in its waits. The faults' handlers are the exception, as the program
// cannot go on after one: they give the terminal back at once, from what
// SetCrashGiveBack last handed over, and end the process by the signal.
#pragma once

#include <termios.h>

// Takes over every signal whose default action ends the process, and
// SIGWINCH, SIGTSTP and SIGCONT; one the program was started with ignored
// (nohup, a background job) stays ignored. Every note is forgotten first.
void TakeOverSignals();
// Gives every signal taken over its handler from before.
void GiveSignalsBack();

// ===== Notes ===============================================================

void NoteBreak();  // a break: SIGINT, SIGTERM, SIGHUP, the quit key, the terminal gone
bool BreakNoted();
bool EndNoted();        // a break or a signal that ends the process came
int EndSignalNoted();   // the signal that ends the process, or 0
void NoteResize();      // the terminal's size or contents are unknown: size anew, repaint
bool TakeResizeNote();  // true once per note
bool TakeStopNote();    // SIGTSTP came; true once per note
// The terminal's suspend key (Ctrl-Z as a rule) asks for the stop that
// SIGTSTP would; nothing when the program was started with SIGTSTP ignored
// (a shell without job control), as a terminal in cooked mode would do.
void NoteStopKey();
void NoteResume();      // continued after a stop: take the terminal again
bool TakeResumeNote();  // true once per note

// ===== Waiting and ending ==================================================

// poll() (select() where poll cannot watch a terminal) on one descriptor
// for up to timeout_ms (-1: no limit), and on the
// pipe the noted signals' handlers write to, so that one coming just before
// the wait cuts it short instead of waiting for the next event; signals are
// never blocked. A note already there (any note when any_note, else only an
// ending one) returns -1 with errno EINTR at once, as any noted signal
// during the wait does.
int WaitWakingOnSignals(int fd, short events, int timeout_ms, bool any_note);

// Whether SIGTSTP's own action would stop the process: not in an orphaned
// process group (no member has a parent in another group of the session, as
// for a session leader under setsid or ssh -t), where the kernel drops it.
bool StopWouldStop();
// SIGTSTP's own action: stops the process, and returns when it is continued.
void StopAsSignalled();
// Ends the process by sig's default action, as if nothing had caught it.
[[noreturn]] void EndAsSignalled(int sig);

// ===== What a fault gives back =============================================

constexpr int kCrashGiveBackCapacity = 320;  // bytes of the give-back a fault's handler sends

// What a fault's handler does before the process ends: writes bytes to fd
// (a terminal that takes no more gets what it takes), then gives fd the mode
// with the input queue flushed. Handed over at start and whenever the bytes
// change; a handler that comes during the change sees the old or the new
// whole. fd -1: a fault leaves the terminal alone. Bytes past the capacity
// are left out.
void SetCrashGiveBack(int fd, const termios& mode, const char* bytes, int length);
