// Holding back interrupts on Windows: the console's Ctrl-C, Ctrl-Break and
// close arrive at a handler, which the run installs the first time it holds
// them back.

#include "system/interrupt.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace {

// What console programs end with when Ctrl-C ends them.
constexpr UINT kControlCExit = 0xC000013A;

// The console calls its handler on a thread of its own and passes it nothing
// but the event: state of the program's own is the only way the Windows API
// offers for the handler and the run to tell each other what goes on.
std::atomic<bool> interrupted{false};
// How many destinations hold interrupts back now, and whether the handler is
// in place; under `guard`, so that the handler never ends the process while
// a run is between holding them back and marking its temporary.
std::mutex guard;
int holders = 0;
bool installed = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  {
    const std::lock_guard<std::mutex> lock(guard);
    // Nothing to drop: ended at once, as Windows' own handler would (wine's
    // would end it with 0, which a batch file takes for success).
    if (holders == 0) ExitProcess(kControlCExit);
    interrupted.store(true);
  }
  // A closing console, a log-off or a shutdown ends the process once the
  // handler returns: it waits here for the run to clean up and end itself
  // (and should the system end it first, the temporary is delete-pending).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

// The handler, once in place, stays for the rest of the run: between two
// tiles an interrupt then still ends the run with the status of one.
bool HoldInterrupts(HeldInterrupts& interrupts) {
  if (interrupts.holding) return true;
  const std::lock_guard<std::mutex> lock(guard);
  if (!installed) {
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return false;
    installed = true;
  }
  ++holders;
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
  {
    const std::lock_guard<std::mutex> lock(guard);
    --holders;
  }
  // Ends the process as the interrupt would have, now that the run has
  // cleaned up.
  if (interrupted.exchange(false)) ExitProcess(kControlCExit);
  return true;
}

// Windows has no signal for a closed pipe or a file size limit: those are
// failed writes already.
bool TakeWriteFailuresAsErrors() { return true; }
