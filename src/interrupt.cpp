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

bool HoldInterrupts(sigset_t& previous) {
  const sigset_t set = Interrupts();
  return sigprocmask(SIG_BLOCK, &set, &previous) == 0;
}

bool InterruptPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  const sigset_t set = Interrupts();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&set, signal) != 1 || sigismember(&pending, signal) != 1) continue;
    // Held back, a signal the run ignores (nohup's SIGHUP) still shows as
    // pending, though it will be dropped unseen; it must not stop the cut.
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    return true;
  }
  return false;
}

bool ReleaseInterrupts(const sigset_t& previous) {
  // A pending signal is delivered before sigprocmask() returns; with its
  // default action the process ends right here.
  return sigprocmask(SIG_SETMASK, &previous, nullptr) == 0;
}
