#pragma once

#include <fcntl.h>

// Whether descriptor `file` is one the caller handed on. Every descriptor
// the run opens is close-on-exec (and so are the stand-ins for standard
// streams the caller left closed), while an exec closes every such
// descriptor of the caller's: one without the flag came from the caller.
// A number the caller left closed may by now be a file of the run's own,
// which must never be taken for the caller's.
inline bool HandedOn(int file) {
  const int flags = file >= 0 ? fcntl(file, F_GETFD) : -1;
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}
