#include "interrupt.h"

namespace {

// Every signal whose default ends the process and that can be held back,
// but for the faults a run raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS, SIGABRT), which cannot wait, and SIGPIPE and SIGXFSZ,
// which the run ignores to see them as failed writes.
constexpr int kInterrupts[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGSTKFLT, SIGPWR};

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterrupts) sigaddset(&set, signal);
  // The real-time signals end a process too; the C library keeps the first
  // few for itself and leaves them out of SIGRTMIN.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

}  // namespace

bool HoldInterrupts(HeldInterrupts& interrupts) {
  sigset_t before;
  if (sigprocmask(SIG_BLOCK, nullptr, &before) != 0) return false;
  const sigset_t all = Interrupts();
  sigemptyset(&interrupts.held);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&all, signal) == 1 && sigismember(&before, signal) != 1) {
      sigaddset(&interrupts.held, signal);
    }
  }
  if (sigprocmask(SIG_BLOCK, &interrupts.held, &interrupts.before) != 0) return false;
  interrupts.holding = true;
  return true;
}

bool InterruptPending(const HeldInterrupts* interrupts) {
  if (interrupts == nullptr || !interrupts->holding) return false;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&interrupts->held, signal) != 1 || sigismember(&pending, signal) != 1) continue;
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
  // A pending signal is delivered before sigprocmask() returns; with its
  // default action the process ends right here.
  return sigprocmask(SIG_SETMASK, &interrupts.before, nullptr) == 0;
}
