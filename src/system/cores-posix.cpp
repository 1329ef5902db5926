// The processors a run may use on POSIX systems: Linux gives the run's own
// affinity; elsewhere the processors that are online.

#if defined(__linux__) && !defined(VELKRIS_PORTABLE)
#define VELKRIS_LINUX_EXTRAS 1
#include <sched.h>
#endif

#include "system/cores.h"

#include <unistd.h>

unsigned UsableCores() {
#ifdef VELKRIS_LINUX_EXTRAS
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1U;
}
