#include "interrupt.h"

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

bool HoldInterrupts(sigset_t& previous) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterrupts) sigaddset(&set, signal);
  return sigprocmask(SIG_BLOCK, &set, &previous) == 0;
}

bool InterruptPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal : kInterrupts) {
    if (sigismember(&pending, signal) != 1) continue;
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
