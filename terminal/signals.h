// The signals the terminal view takes over while it holds the terminal.
// Their handlers only note what came; the terminal view acts on the notes
// in its waits. The faults' handlers are the exception, as the program
// cannot go on after one: they give the terminal back at once
// (GiveTerminalBackNow) and end the process by the signal.
#pragma once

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

// SIGTSTP's own action: stops the process, and returns when it is continued.
void StopAsSignalled();
// Ends the process by sig's default action, as if nothing had caught it.
[[noreturn]] void EndAsSignalled(int sig);

// Defined by the terminal view: gives the terminal back with
// async-signal-safe calls alone.
void GiveTerminalBackNow();
