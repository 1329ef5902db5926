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
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

bool ReleaseInterrupts(const sigset_t& previous) {
  // A pending signal is delivered before sigprocmask() returns; with its
  // default action the process ends right here.
  return sigprocmask(SIG_SETMASK, &previous, nullptr) == 0;
}
