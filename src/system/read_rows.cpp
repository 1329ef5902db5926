/*
 * Takes rows of a file one ReadAt at a time, stopping at the first row that comes back short.
 */
#include "system/file_io.h"

// The same on every system: only the gathered read differs.
std::int64_t ReadEachRowAt(int file, unsigned char* rows, std::size_t width, std::size_t step,
                           std::size_t count, std::uint64_t offset, std::uint64_t* failed_at) {
  if (count == 0) return 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t start = std::uint64_t{step} * k;
    // Subtracting from the limit keeps offset + start from wrapping; a row starting there holds no
    // bytes.
    if (start >= kPastAnyEnd || offset >= kPastAnyEnd - start) return static_cast<std::int64_t>(start);
    const std::int64_t n = ReadAt(file, rows + width * k, width, offset + start, failed_at);
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) < width) return static_cast<std::int64_t>(start) + n;
  }
  return static_cast<std::int64_t>(std::uint64_t{step} * (count - 1) + width);
}
