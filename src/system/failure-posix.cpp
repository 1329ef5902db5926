#include "system/failure.h"

#include <cerrno>
#include <cstring>

int LastSystemError() { return errno; }

std::string SystemReason(int code) {
  // One thread: strerror's static buffer is never shared.
  return std::strerror(code);  // NOLINT(concurrency-mt-unsafe)
}
