#pragma once

#include <signal.h>

// The signals that end a run from outside: Ctrl-C, a hang-up, kill, a timer,
// a user's or a real-time signal. While a destination is being replaced (or
// a file written directly) they are held back, so that the run can clean up
// before it ends by the same signal.
bool HoldInterrupts(sigset_t& previous);

// True once one of the held-back signals has arrived.
bool InterruptPending();

// Lets a pending signal through, which ends the process as the signal
// would have; returns only when none was pending.
bool ReleaseInterrupts(const sigset_t& previous);
