// Holding back interrupts on POSIX systems: the signals are blocked, and
// looked for among the pending ones between batches.

#include "system/interrupt.h"

#include <signal.h>

#include <csignal>

namespace {

// Every signal whose default ends the process and that can be held back,
// but for the faults a run raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS, SIGABRT), which cannot wait, and SIGPIPE and SIGXFSZ,
// which the run ignores to see them as failed writes.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                               SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU};

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterrupts) sigaddset(&set, signal);
  // Not every system has these.
#ifdef SIGIO
  sigaddset(&set, SIGIO);
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGRTMIN
  // The real-time signals end a process too; the C library keeps the first
  // few for itself and leaves them out of SIGRTMIN.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
  return set;
}

// Signals are numbered from 1; every one a run holds fits in 64 bits.
std::uint64_t Bit(int signal) { return std::uint64_t{1} << (signal - 1); }

}  // namespace

bool HoldInterrupts(HeldInterrupts& interrupts) {
  sigset_t before;
  if (sigprocmask(SIG_BLOCK, nullptr, &before) != 0) return false;
  const sigset_t all = Interrupts();
  sigset_t held;
  sigemptyset(&held);
  interrupts.held = 0;
  for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
    if (sigismember(&all, signal) == 1 && sigismember(&before, signal) != 1) {
      sigaddset(&held, signal);
      interrupts.held |= Bit(signal);
    }
  }
  if (sigprocmask(SIG_BLOCK, &held, nullptr) != 0) return false;
  interrupts.holding = true;
  return true;
}

bool InterruptPending(const HeldInterrupts* interrupts) {
  if (interrupts == nullptr || !interrupts->holding) return false;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
    if ((interrupts->held & Bit(signal)) == 0 || sigismember(&pending, signal) != 1) continue;
    // Held back, a signal the run ignores (nohup's SIGHUP) still shows as
    // pending, though it will be dropped unseen; it must not stop the cut.
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    return true;
  }
  return false;
}

bool ReleaseInterrupts(HeldInterrupts& interrupts) {
  if (!interrupts.holding) return true;
  interrupts.holding = false;
  sigset_t held;
  sigemptyset(&held);
  for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
    if ((interrupts.held & Bit(signal)) != 0) sigaddset(&held, signal);
  }
  // Only what the run blocked is unblocked. A pending signal is delivered
  // before sigprocmask() returns; with its default action the process ends
  // right here.
  return sigprocmask(SIG_UNBLOCK, &held, nullptr) == 0;
}

bool TakeWriteFailuresAsErrors() {
  return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR && std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
}
