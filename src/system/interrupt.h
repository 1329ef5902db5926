#pragma once

#include <cstdint>

// The signals that end a run from outside: Ctrl-C, a hang-up, kill, a timer,
// a user's or a real-time signal (on Windows, the console's Ctrl-C, Ctrl-Break
// and close). While a destination is being replaced (or a file written
// directly) they are held back, so that the run can clean up before it ends
// by the same signal. Only those the run held back itself count: one the
// caller blocked stays blocked and pending, and is none of the run's
// business. One implementation per system (interrupt-posix.cpp).
struct HeldInterrupts {
  std::uint64_t held = 0;  // the signals the run blocked itself, one bit each
  bool holding = false;
};

bool HoldInterrupts(HeldInterrupts& interrupts);

// True once one of the signals held back by `interrupts` has arrived;
// false without any (nullptr, or none held).
bool InterruptPending(const HeldInterrupts* interrupts);

// Lets a pending signal through, which ends the process as the signal
// would have; returns only when none was pending.
bool ReleaseInterrupts(HeldInterrupts& interrupts);

// A closed pipe and the file size limit must show up as failed writes, with
// their status and cleanup, rather than end the run at once.
bool TakeWriteFailuresAsErrors();
