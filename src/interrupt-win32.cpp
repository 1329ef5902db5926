// Holding back interrupts on Windows: the console's Ctrl-C, Ctrl-Break and
// close arrive at a handler, which the run installs only while it holds
// them back.

#include "interrupt.h"

#include <windows.h>

#include <atomic>

namespace {

// What console programs end with when Ctrl-C ends them.
constexpr UINT kControlCExit = 0xC000013A;

// The console calls its handler on a thread of its own and passes it nothing
// but the event: a flag of the program's own is the only way the Windows API
// offers for the handler to tell the run that an interrupt came.
std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  interrupted.store(true);
  // A closing console, a log-off or a shutdown ends the process once the
  // handler returns: it waits here for the run to clean up and end itself
  // (and should the system end it first, the temporary is delete-pending).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

bool HoldInterrupts(HeldInterrupts& interrupts) {
  if (interrupts.holding) return true;
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return false;
  interrupts.held = 1;
  interrupts.holding = true;
  return true;
}

bool InterruptPending(const HeldInterrupts* interrupts) {
  return interrupts != nullptr && interrupts->holding && interrupted.load();
}

bool ReleaseInterrupts(HeldInterrupts& interrupts) {
  if (!interrupts.holding) return true;
  interrupts.holding = false;
  const bool removed = SetConsoleCtrlHandler(OnConsoleEvent, FALSE) != 0;
  // Ends the process as the interrupt would have, now that the run has
  // cleaned up.
  if (interrupted.exchange(false)) ExitProcess(kControlCExit);
  return removed;
}

// Windows has no signal for a closed pipe or a file size limit: those are
// failed writes already.
bool TakeWriteFailuresAsErrors() { return true; }
