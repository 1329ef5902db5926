#pragma once

// The few file calls the unit tests make themselves, to set up what the
// code under test reads and writes, the same on POSIX and on Windows (where
// the C library's calls are underscored and open files as text unless told).

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

// Opens `name` as the C library does, in binary; -1 on failure.
inline int OpenFile(const std::string& name, int flags) {
#ifdef _WIN32
  return _open(name.c_str(), flags | _O_BINARY, 0644);
#else
  return open(name.c_str(), flags, 0644);
#endif
}

inline bool MakePipe(int ends[2]) {
#ifdef _WIN32
  return _pipe(ends, 1 << 16, _O_BINARY) == 0;
#else
  return pipe(ends) == 0;
#endif
}

inline long ReadSome(int file, void* buffer, std::size_t count) {
#ifdef _WIN32
  return _read(file, buffer, static_cast<unsigned>(count));
#else
  return static_cast<long>(read(file, buffer, count));
#endif
}

inline long WriteSome(int file, const void* buffer, std::size_t count) {
#ifdef _WIN32
  return _write(file, buffer, static_cast<unsigned>(count));
#else
  return static_cast<long>(write(file, buffer, count));
#endif
}

inline void CloseRaw(int file) {
#ifdef _WIN32
  _close(file);
#else
  close(file);
#endif
}

// Writes `count` bytes at `offset`, past the end of the file if need be.
inline bool WriteAtOffset(int file, const void* bytes, std::size_t count, std::int64_t offset) {
#ifdef _WIN32
  return _lseeki64(file, offset, SEEK_SET) == offset && WriteSome(file, bytes, count) == static_cast<long>(count);
#else
  return pwrite(file, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
#endif
}

inline bool SetFileSize(int file, std::int64_t size) {
#ifdef _WIN32
  // The end moved by the handle: _chsize_s writes the zeros out.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
  LARGE_INTEGER end{};
  end.QuadPart = size;
  return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
#else
  return ftruncate(file, static_cast<off_t>(size)) == 0;
#endif
}

// Whether the tests were built for Windows, where what only POSIX systems
// have (/dev/zero, /dev/shm, unnamed temporaries) is not there.
#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif
#define REQUIRE_POSIX_BUILD(what) \
  if (kWindowsBuild) GTEST_SKIP() << "not on Windows: " << (what)
