#include "copy_block.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kBufferLimit = std::size_t{1} << 20;

// Reads until `count` bytes are in or the file ends; -1 on a real error.
ssize_t ReadAt(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteAll(int fd, const unsigned char* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would make this loop spin; treat it as the failure it is.
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CopyResult CopyBlock(int source, int destination, std::uint16_t ScreenWidth,
                     std::uint16_t CutWidth, std::uint16_t CutHeight) {
  const std::size_t width = CutWidth;
  const std::size_t rows = CutHeight;
  if (width == 0 || rows == 0) return CopyResult::Copied;

  // Whole rows per write, sized to the job so a small cut stays small.
  const std::size_t rows_per_fill = std::min(rows, std::max<std::size_t>(1, kBufferLimit / width));
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[rows_per_fill * width]);

  unsigned char hold = 0;
  // Once a row comes up short, any row starting at or past that point would
  // only find the end again; they are filled without asking the file.
  std::uint64_t end_seen = UINT64_MAX;
  std::size_t row = 0;
  while (row < rows) {
    std::size_t filled = 0;
    for (std::size_t k = 0; k < rows_per_fill && row < rows; ++k, ++row) {
      unsigned char* out = buffer.get() + filled;
      const std::uint64_t start = std::uint64_t{ScreenWidth} * row;
      std::size_t got = 0;
      if (start < end_seen) {
        const ssize_t n = ReadAt(source, out, width, start);
        if (n < 0) return CopyResult::ReadFailed;
        got = static_cast<std::size_t>(n);
        if (got < width) end_seen = start + got;
      }
      if (got > 0) hold = out[got - 1];
      std::memset(out + got, hold, width - got);
      filled += width;
    }
    if (!WriteAll(destination, buffer.get(), filled)) return CopyResult::WriteFailed;
  }
  return CopyResult::Copied;
}
