// Random sources and counts through CopyBlock, checked byte for byte against
// the one-byte-at-a-time model of the cut.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "copy_block.h"

namespace {

std::vector<std::uint8_t> Model(const std::uint8_t* source, std::size_t size, std::uint64_t screen_width,
                                std::uint64_t width, std::uint64_t rows) {
  std::vector<std::uint8_t> out;
  std::uint8_t hold = 0;
  for (std::uint64_t row = 0; row < rows; ++row) {
    for (std::uint64_t column = 0; column < width; ++column) {
      const std::uint64_t at = screen_width * row + column;
      if (at < size) hold = source[at];
      out.push_back(hold);
    }
  }
  return out;
}

}  // namespace

// Input: six bytes of counts (little-endian ScreenWidth, CutWidth,
// CutHeight), then the source.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  auto count = [&](int i) { return static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8); };
  const std::uint16_t screen_width = count(0);
  // Bounded so that one input stays fast; the shapes still cover overlaps,
  // zero widths and rows far past the end.
  const auto width = static_cast<std::uint16_t>(count(1) % 1024);
  const auto rows = static_cast<std::uint16_t>(count(2) % 256);
  const std::uint8_t* source = data + 6;
  const std::size_t source_size = size - 6;

  const int in = memfd_create("source", 0);
  const int out = memfd_create("block", 0);
  if (in < 0 || out < 0) std::abort();
  if (source_size > 0 && write(in, source, source_size) != static_cast<ssize_t>(source_size)) std::abort();
  if (CopyBlock(in, out, screen_width, width, rows) != CopyResult::Copied) std::abort();
  const std::vector<std::uint8_t> want = Model(source, source_size, screen_width, width, rows);
  std::vector<std::uint8_t> got(want.size() + 1);
  const ssize_t n = pread(out, got.data(), got.size(), 0);
  if (n != static_cast<ssize_t>(want.size()) ||
      (n > 0 && std::memcmp(got.data(), want.data(), want.size()) != 0)) {
    std::abort();
  }
  close(in);
  close(out);
  return 0;
}
