// The program's host of the console on Windows, in place of terminal.cpp,
// signals.cpp and terminfo.cpp: the console's own screen and keyboard
// (CONOUT$ and CONIN$), whatever the standard handles were redirected to.
// Frames go out through the console's VT mode, rendered as on a terminal;
// keys come as the console's key events (ReadConsoleInputW), mapped to the
// codes a terminal's bytes give (keys/consolekeys.h); a window-size event
// resizes the view; Ctrl-Break comes from the console's control handler.
// The console's modes and code pages go back at every end: the normal one,
// a break, exit() from anywhere (atexit), a fault nothing handles.
//
// States: not started (nothing of the console is ours); started (our
// modes and code page set, the give-back owed); given back (as not
// started, and started may not come again but through TerminalStart).

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/host.h"
#include "keys/consolekeys.h"
#include "render/view.h"
#include "terminal/terminal.h"

namespace {

// ===== Module state ========================================================

constexpr char kResetBytes[] = "\x1b[0m\x1b[?25h";  // default colours and a visible cursor
constexpr char kShapeResetBytes[] = "\x1b[0 q";     // the console's own cursor shape
constexpr int kEventsPerRead = 64;                  // key and size events read at once

struct WindowsConsole {
  HANDLE in = INVALID_HANDLE_VALUE;   // CONIN$, the console's keyboard
  HANDLE out = INVALID_HANDLE_VALUE;  // CONOUT$, its screen
  HANDLE wake = nullptr;              // set by the control handler: a break to act on
  bool started = false;               // taken over and not yet given back
  bool gone = false;                  // the console went away: write nothing more
  bool exit_registered = false;       // HostGiveBack is registered with atexit
  bool handler_set = false;           // OnControl is the console's control handler
  DWORD saved_in_mode = 0;            // the console's own input mode, given back at the end
  DWORD saved_out_mode = 0;           // its own output mode
  UINT saved_input_cp = 0;            // its own input code page
  UINT saved_output_cp = 0;           // its own output code page
  bool resized = false;               // a window-size event came since the last frame
  char16_t pending = 0;               // the first half of a surrogate pair, between two events
  ViewState view;                     // what the console shows, and where the area lies
  FrameBuffer frame;                  // the frame being sent
};

WindowsConsole console_host;

// A Ctrl-Break seen by the control handler, which Windows runs on a thread
// of its own.
std::atomic<bool> break_seen{false};

// ===== The console's control handler =======================================

// Ctrl-Break (and Ctrl-C, should the console send it as a signal) ends the
// run as the PC's Ctrl-Break: the console notes it, as from a Unix
// signal's handler, and the key wait wakes to act on it. A close, logoff or
// shutdown is left to Windows, which ends the process.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_BREAK_EVENT && event != CTRL_C_EVENT) return FALSE;
  break_seen = true;
  RequestBreak();
  if (console_host.wake != nullptr) SetEvent(console_host.wake);
  return TRUE;
}

// ===== Console I/O =========================================================

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// Writes bytes whole; a console that fails a write is gone.
void WriteAll(const char* bytes, std::size_t n) {
  while (n > 0 && !console_host.gone) {
    DWORD chunk = n > 65536 ? 65536 : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(console_host.out, bytes, chunk, &written, nullptr) || written == 0) {
      console_host.gone = true;
      RequestBreak();
      return;
    }
    bytes += written;
    n -= written;
  }
}

// The window's size and where the cursor stands in it, 1-based.
void ReadWindow(int& columns, int& rows, int& cursor_column, int& cursor_row) {
  columns = 80;
  rows = 25;
  cursor_column = 1;
  cursor_row = 0;  // unknown
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console_host.out, &info)) return;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (width > 0 && height > 0) {
    columns = width;
    rows = height;
  }
  cursor_column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  cursor_row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  if (cursor_row < 1 || cursor_row > rows) cursor_row = 0;
  if (cursor_column < 1 || cursor_column > columns) cursor_column = 1;
}

void HandleResize(int console_row) {
  if (!console_host.resized || console_host.gone) return;
  console_host.resized = false;
  int columns = 0;
  int rows = 0;
  int column = 0;
  int row = 0;
  ReadWindow(columns, rows, column, row);
  ResizeView(console_host.view, columns, rows, row, console_row);
}

void SendFrame() {
  if (!console_host.started || console_host.gone) return;
  const ConsoleFrame frame = TakeFrame();
  HandleResize(frame.cursor_row);
  WriteAll(console_host.frame.bytes, RenderFrame(console_host.view, frame, console_host.frame));
}

// Reads the events waiting: keys into the console's queue, a size change
// noted for the next frame. False when the console cannot be read.
bool ReadEvents() {
  INPUT_RECORD records[kEventsPerRead];
  DWORD count = 0;
  if (!ReadConsoleInputW(console_host.in, records, kEventsPerRead, &count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& r = records[i];
    if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      console_host.resized = true;
      continue;
    }
    if (r.EventType != KEY_EVENT) continue;  // the mouse, focus and menu events mean nothing here
    const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
    ConsoleKeyEvent event;
    event.down = k.bKeyDown != FALSE;
    event.virtual_key = k.wVirtualKeyCode;
    event.unicode = static_cast<char16_t>(k.uChar.UnicodeChar);
    event.control_state = k.dwControlKeyState;
    event.repeat = k.wRepeatCount;
    KeyCodes codes;
    PutConsoleKey(event, console_host.pending, codes);
    QueueKeyCodes(
        std::string_view(reinterpret_cast<const char*>(codes.code), static_cast<std::size_t>(codes.count)));
  }
  return true;
}

// ===== Taking and giving back ==============================================

// A fault (an access violation, a stack overflow) that nothing handles:
// the console's modes and code pages go back, with default colours and a
// visible cursor, before Windows ends the process as it would have. Only
// calls that take no lock and allocate nothing.
LONG WINAPI OnFault(EXCEPTION_POINTERS*) {
  if (console_host.started) {
    DWORD written = 0;
    (void)WriteFile(console_host.out, kResetBytes, sizeof kResetBytes - 1, &written, nullptr);
    (void)SetConsoleMode(console_host.in, console_host.saved_in_mode);
    (void)SetConsoleMode(console_host.out, console_host.saved_out_mode);
    (void)SetConsoleCP(console_host.saved_input_cp);
    (void)SetConsoleOutputCP(console_host.saved_output_cp);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// The console's own modes and code pages back, and the handles let go.
void Release() {
  console_host.started = false;
  // Keys typed ahead were meant for this program, not for the shell.
  (void)FlushConsoleInputBuffer(console_host.in);
  (void)SetConsoleMode(console_host.in, console_host.saved_in_mode);
  (void)SetConsoleMode(console_host.out, console_host.saved_out_mode);
  (void)SetConsoleCP(console_host.saved_input_cp);
  (void)SetConsoleOutputCP(console_host.saved_output_cp);
  if (console_host.handler_set) {
    (void)SetConsoleCtrlHandler(OnControl, FALSE);
    console_host.handler_set = false;
  }
  CloseHandle(console_host.in);
  CloseHandle(console_host.out);
  console_host.in = INVALID_HANDLE_VALUE;
  console_host.out = INVALID_HANDLE_VALUE;
}

}  // namespace

// ===== Interface ===========================================================

TerminalStartResult TerminalStart() {
  TerminalStartResult result = {false, false, EntryStatus::kUsable};
  if (console_host.started) {
    result.started = true;
    result.has_terminal = true;
    return result;
  }
  HANDLE in = OpenConsole(L"CONIN$");
  HANDLE out = OpenConsole(L"CONOUT$");
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &in_mode) ||
      !GetConsoleMode(out, &out_mode)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return result;
  }
  WindowsConsole& c = console_host;
  c.in = in;
  c.out = out;
  c.saved_in_mode = in_mode;
  c.saved_out_mode = out_mode;
  c.saved_input_cp = GetConsoleCP();
  c.saved_output_cp = GetConsoleOutputCP();
  c.gone = false;
  c.resized = false;
  c.pending = 0;
  // A console without VT mode (before Windows 10) cannot show the frames.
  if (!SetConsoleMode(
          out, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN)) {
    (void)SetConsoleMode(out, out_mode);
    CloseHandle(in);
    CloseHandle(out);
    return result;
  }
  // Every key reaches us as it is: no line editing, no echo, Ctrl-C a key
  // (Ctrl-Break still comes to the control handler), no mouse selection;
  // the window's size changes come as events.
  (void)SetConsoleMode(in, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  // The PC's glyphs go out as UTF-8; a console that will not take it gets
  // their ASCII stand-ins.
  const bool utf8 = SetConsoleOutputCP(CP_UTF8) != FALSE;
  (void)SetConsoleCP(CP_UTF8);
  if (c.wake == nullptr) c.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  break_seen = false;
  c.handler_set = SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
  (void)SetUnhandledExceptionFilter(OnFault);
  c.started = true;
  if (!c.exit_registered) {
    (void)std::atexit(HostGiveBack);
    c.exit_registered = true;
  }
  int columns = 0;
  int rows = 0;
  int column = 0;
  int row = 0;
  ReadWindow(columns, rows, column, row);
  if (row == 0) {
    row = rows;
    column = 1;
  }
  int console_column = 1;
  int console_row = 1;
  c.view.caps = TerminalCaps{};
  // DECSCUSR 0 gives the console's own cursor shape back, whatever it was.
  c.view.caps.cursor_shape = true;
  StartView(c.view, columns, rows, column, row, utf8, console_column, console_row);
  ResetConsole(console_column, console_row);
  if (break_seen) RequestBreak();  // the reset forgot a break that came while we started
  result.started = true;
  result.has_terminal = true;
  return result;
}

// ===== The console's host ==================================================

// Sends the frame, then waits until at least one key code is queued or a
// break is noted; false when there is no console to read from.
bool HostWaitForKeys() {
  if (!console_host.started || console_host.gone) return false;
  for (;;) {
    SendFrame();
    if (break_seen || console_host.gone || QueuedKeyCount() > 0) return true;
    HANDLE waits[2] = {console_host.in, console_host.wake};
    const DWORD r = WaitForMultipleObjects(console_host.wake != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 && !ReadEvents()) {
      console_host.gone = true;
      return false;
    }
    if (r == WAIT_FAILED) {
      console_host.gone = true;
      return false;
    }
    if (break_seen || QueuedKeyCount() > 0) return true;
  }
}

// Sends the last frame and gives back what the run changed; what the
// screen shows stays.
void HostGiveBack() {
  if (!console_host.started) return;
  if (!console_host.gone) {
    const ConsoleFrame frame = TakeFrame();
    HandleResize(frame.cursor_row);
    WriteAll(console_host.frame.bytes, RenderFrame(console_host.view, frame, console_host.frame));
    WriteAll(kResetBytes, sizeof kResetBytes - 1);
    if (console_host.view.shape_sent) WriteAll(kShapeResetBytes, sizeof kShapeResetBytes - 1);
  }
  Release();
}
