// Random sources and counts through CopyBlock, checked byte for byte against
// the one-byte-at-a-time model of the cut that the tests use too.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "check_cut.h"
#include "block/copy_block.h"
#include "cut_model.h"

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

  const Bytes want = ModelCutAt(source, source_size, 0, 0, 0, screen_width, width, rows);
  CheckCut(source, source_size, want,
           [&](int in, int out) { return CopyBlock(in, out, screen_width, width, rows); });
  return 0;
}
