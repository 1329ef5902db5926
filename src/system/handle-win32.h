#pragma once

// The run's files stay the C library's small numbers on Windows too, each
// wrapping a HANDLE, so that the shared code speaks of files one way on
// every system.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "system/unique_fd.h"

// The handle behind one of the run's files.
inline HANDLE HandleOf(int file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file)); }

// One of the run's files for `handle`, which it then owns; invalid when the
// handle is, or when the C library has no room for another file.
inline UniqueFd WrapHandle(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return UniqueFd();
  const int file = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (file < 0) {
    // The C library's table of files is full; its errno is not the
    // system's code, which the failure carries.
    CloseHandle(handle);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return UniqueFd(file);
}
