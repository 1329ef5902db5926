// Random blocks anywhere in random sources, through CopyBlockAt and through
// the forward-only StreamBlock, each checked byte for byte against the
// one-byte-at-a-time model of the cut that the tests use too.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block/block_rows.h"
#include "check_cut.h"
#include "block/copy_block.h"
#include "cut_model.h"

namespace {

// An offset from one byte: mostly small, sometimes at the edge of 64 bits.
std::uint64_t Offset(std::uint8_t b) {
  if (b == 255) return UINT64_MAX;
  if (b == 254) return UINT64_MAX / 2;
  return b * std::uint64_t{37} % 4096;
}

}  // namespace

// Input: six bytes of counts (little-endian ScreenWidth, CutWidth,
// CutHeight), three bytes of offsets (skip, x, y), then the source.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  auto count = [&](int i) { return static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8); };
  BlockLayout layout;
  layout.ScreenWidth = count(0);
  // Bounded so that one input stays fast.
  layout.CutWidth = static_cast<std::uint16_t>(count(1) % 1024);
  layout.CutHeight = static_cast<std::uint16_t>(count(2) % 256);
  layout.skip = Offset(data[6]);
  layout.x = Offset(data[7]);
  layout.y = Offset(data[8]) % 512;
  const Bytes want = ModelCutAt(data + 9, size - 9, layout.skip, layout.x, layout.y, layout.ScreenWidth,
                                layout.CutWidth, layout.CutHeight);
  CheckCut(data + 9, size - 9, want, [&](int in, int out) { return CopyBlockAt(in, out, layout); });
  CheckCut(data + 9, size - 9, want, [&](int in, int out) { return StreamBlock(in, out, layout); });
  return 0;
}
